# The console's terminal on the in-memory display (registered with the other
# gui_ scripts); its tests measure text, so the fonts are pinned to the
# DejaVu files.
file(GLOB GUI_CONSOLE_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/zun/gui_console_*.zun)
foreach(script ${GUI_CONSOLE_TESTS})
  get_filename_component(name ${script} NAME_WE)
  set_tests_properties(zun.${name} PROPERTIES ENVIRONMENT
                       "ZUN_DISPLAY=memory;FONTCONFIG_FILE=${CMAKE_SOURCE_DIR}/tests/text_fonts.conf")
endforeach()

# The terminal in a window on Xvfb, typed into with xdotool (heavy, as gui_x11).
zun_x11_test(gui_x11_console ENVIRONMENT "FONTCONFIG_FILE=${CMAKE_SOURCE_DIR}/tests/text_fonts.conf")

# Which console starts: --gui, --cli, the kind of input, a script, a display.
zun_python_test(gui_console_launch tests/gui_console_launch.py)

# The console application on Xvfb: started with --gui and from a desktop
# menu, typed into, closed, its settings saved (heavy, as gui_x11).
zun_x11_test(gui_x11_console_app ENVIRONMENT "FONTCONFIG_FILE=${CMAKE_SOURCE_DIR}/tests/text_fonts.conf")

# The console's dialogs and modal windows on Xvfb with no window manager,
# openbox and twm: a line typed across each, closed each way (heavy, as gui_x11).
zun_x11_test(gui_x11_console_dialogs TIMEOUT 420 ENVIRONMENT "FONTCONFIG_FILE=${CMAKE_SOURCE_DIR}/tests/text_fonts.conf")

# Its view on Xvfb: Escape's line, the window's title, a drag released
# outside the window, zoom (heavy, as gui_x11).
zun_x11_test(gui_x11_console_view ENVIRONMENT "FONTCONFIG_FILE=${CMAKE_SOURCE_DIR}/tests/text_fonts.conf")

# Its settings and window state on Xvfb: a broken settings file, the chosen
# colours through zoom, font, dark mode and a restart, the dark scroll bar,
# close requests to disabled windows, the focus across GPU? and the menu
# bar under openbox (heavy, as gui_x11).
zun_x11_test(gui_x11_console_settings TIMEOUT 900 ENVIRONMENT "FONTCONFIG_FILE=${CMAKE_SOURCE_DIR}/tests/text_fonts.conf")
