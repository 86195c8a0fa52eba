# Natives and actions made from values with wrong specs: a table over every
# index, none of which may end the process.
zun_python_test(made_natives tests/made_natives.py ARGS ${CMAKE_SOURCE_DIR}/startup/boot-specs.zun)

# Every global function called with odd arguments drawn from a pool of values
# (blocks and parens holding themselves, 32-bit extremes, images, maps...):
# errors are fine, a crash, hang or sanitizer report is not. Heavy: one seed
# takes minutes under the sanitizers with the collector stressed.
zun_python_test(odd_arguments tests/odd_arguments.py LABELS heavy ARGS 1,2,3,4 20)
