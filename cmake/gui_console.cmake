# The console's terminal on the in-memory display (registered with the other
# gui_ scripts); its tests measure text, so the fonts are pinned to the
# DejaVu files.
file(GLOB GUI_CONSOLE_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/zun/gui_console_*.zun)
foreach(script ${GUI_CONSOLE_TESTS})
  get_filename_component(name ${script} NAME_WE)
  set_tests_properties(zun.${name} PROPERTIES ENVIRONMENT
                       "ZUN_DISPLAY=memory;FONTCONFIG_FILE=${CMAKE_SOURCE_DIR}/tests/text_fonts.conf")
endforeach()
