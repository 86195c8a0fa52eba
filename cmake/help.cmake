# Help and completion.

# The download page `about/debug` names when the build carries no
# version-control data.
set(ZUN_DOWNLOAD_PAGE "https://example.org/zun/download/" CACHE STRING
    "Address of the download page shown by about/debug")
target_compile_definitions(zunrt PRIVATE ZUN_DOWNLOAD_PAGE="${ZUN_DOWNLOAD_PAGE}")

# Help output against golden transcripts, and the global listings' shape.
zun_python_test(help_transcripts tests/help_transcripts.py)
# to-UTC-date and to-local-date against python's datetime under fixed zones.
zun_python_test(date_zones tests/date_zones.py)
# The terminal console's line editor on a pseudo-terminal; its keystroke
# timing is too tight for the sanitizer and collector-stress run.
zun_python_test(line_editor_pty tests/line_editor_pty.py LABELS heavy)
# Ctrl-C on a pseudo-terminal: a printing loop that fills the terminal, and
# natives that run long (parse, base 58, a large PNG, /dev/zero), each back at
# the prompt within the bound; a cut UTF-8 sequence before Enter. The bound is
# wider under the sanitizers with the collector stressed.
if(ZUN_SANITIZE)
  set(CONSOLE_INTERRUPT_ARGS 2 --sanitized)
else()
  set(CONSOLE_INTERRUPT_ARGS 0.5)
endif()
zun_python_test(console_interrupt_pty tests/console_interrupt_pty.py ARGS ${CONSOLE_INTERRUPT_ARGS})
set_tests_properties(zun.console_interrupt_pty PROPERTIES TIMEOUT 600)
