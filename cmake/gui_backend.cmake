# The GUI backend's script tests run on the in-memory display; gui_nodisplay
# checks the behaviour without any display.
file(GLOB GUI_SCRIPT_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/zun/gui_*.zun)
foreach(script ${GUI_SCRIPT_TESTS})
  get_filename_component(name ${script} NAME_WE)
  if(name STREQUAL "gui_nodisplay")
    set_tests_properties(zun.${name} PROPERTIES ENVIRONMENT "ZUN_DISPLAY=;DISPLAY=")
  elseif(name STREQUAL "gui_paint" OR name STREQUAL "gui_widgets_theme")
    # a second monitor at 144 DPI; fonts pinned to the DejaVu files
    set_tests_properties(zun.${name} PROPERTIES ENVIRONMENT
                        "ZUN_DISPLAY=memory:1024x768@96,1280x1024+1024+0@144;FONTCONFIG_FILE=${CMAKE_SOURCE_DIR}/tests/text_fonts.conf")
  else()
    set_tests_properties(zun.${name} PROPERTIES ENVIRONMENT
                        "ZUN_DISPLAY=memory:1024x768@96,1280x1024+1024+0@96")
  endif()
endforeach()

# Windows and events end to end on Xvfb (tests/xvfb_harness.py), bounded;
# heavy: one start-up under the sanitizers with a moving collector takes most
# of a minute on a loaded machine.
zun_x11_test(gui_x11)
# Screens, DPI, desktop settings and the window manager on Xvfb: xrdb,
# xrandr, xsettingsd and openbox drive the server (heavy, as gui_x11).
zun_x11_test(gui_x11_screens)
# Faces changed by event handlers reach the X window (heavy, as gui_x11).
zun_x11_test(gui_x11_faces)
# Event functions, actors and dragging end to end on Xvfb (heavy, as gui_x11).
zun_x11_test(gui_x11_events)
# view, show, unview and the loop end to end (heavy, as gui_x11).
zun_x11_test(gui_x11_windows)
# Tab and Shift+Tab move the keyboard focus through a window (heavy, as gui_x11).
zun_x11_test(gui_x11_focus)
# A window laid out with the layout dialect: placement, pixels, a button's action.
zun_x11_test(gui_x11_vid)
# The colour requester and alert drawn, clicked and closed on Xvfb (heavy, as gui_x11).
zun_x11_test(gui_x11_requesters)
# The error box of an error that ends a windowed script (heavy, as gui_x11).
zun_x11_test(error_box_x11)
# The colour requester's HSV and RGB conversions against python's colorsys.
zun_python_test(gui_color_conversions tests/color_conversions.py)
# Some six hundred faces laid out, captured and read pixel by pixel: minutes
# under the sanitizers, so heavy there (it runs in the release suite).
set_tests_properties(zun.gui_text_sizing PROPERTIES LABELS "script;heavy")
