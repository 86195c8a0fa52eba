# Natives and actions made from values with wrong specs: a table over every
# index, none of which may end the process.
zun_python_test(made_natives tests/made_natives.py ARGS ${CMAKE_SOURCE_DIR}/startup/boot-specs.zun)

# Every global function called with odd arguments drawn from a pool of values
# (blocks and parens holding themselves, 32-bit extremes, images, maps...):
# errors are fine, a crash, hang or sanitizer report is not. Heavy: one seed
# takes minutes under the sanitizers with the collector stressed.
zun_python_test(odd_arguments tests/odd_arguments.py LABELS heavy ARGS 1,2,3,4 20)

# The stress build collects at every allocation once the library is in; this
# start runs the library's load under the same stress (the others collect at
# every 61st allocation while it loads, to keep each start short).
if(NOT ZUN_GC_STRESS STREQUAL "0")
  add_test(NAME zun.library_load_stressed
           COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tests/run_zun_test.py
                   $<TARGET_FILE:zun> ${CMAKE_SOURCE_DIR}/tests/zun/recycle.zun)
  set_tests_properties(zun.library_load_stressed PROPERTIES LABELS script
                       ENVIRONMENT "ZUN_GC_STRESS_LOAD=1")
endif()

# GUI scripts that run the whole console or dialog for many steps over a
# large heap: under the collector stress they collect at every 64th
# allocation (the colour picker: 139 s of CPU at every 16th, 37 s at every
# 64th), else they alone outlast the rest of the sanitized run.
if(NOT ZUN_GC_STRESS STREQUAL "0")
  set_tests_properties(zun.gui_color_picker zun.gui_console_start PROPERTIES
                       ENVIRONMENT_MODIFICATION "ZUN_GC_STRESS_INTERVAL=set:64")
endif()
