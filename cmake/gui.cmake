# The window layer's X11 display, and its tests: the keysym table against
# libxkbcommon, a smoke test under Xvfb.
find_package(PkgConfig REQUIRED)
pkg_check_modules(X11LIBS REQUIRED IMPORTED_TARGET x11 xext xrandr xrender)
# Opened on the first use of the X display, through the stubs of
# platform/lazy_stubs.cpp.
zun_lazy_stub_module(X11LIBS X11 ZUN_SONAME_X11)
zun_lazy_stub_module(X11LIBS Xext ZUN_SONAME_XEXT)
zun_lazy_stub_module(X11LIBS Xrandr ZUN_SONAME_XRANDR)
zun_lazy_stub_module(X11LIBS Xrender ZUN_SONAME_XRENDER)
if(ZUN_TESTS AND TARGET zun_unit)
  pkg_check_modules(XKBCOMMON REQUIRED IMPORTED_TARGET xkbcommon)
  target_link_libraries(zun_unit PRIVATE PkgConfig::XKBCOMMON)
  # Its X test reads the server back through Xlib functions zun never calls.
  target_link_libraries(zun_unit PRIVATE PkgConfig::X11LIBS)
endif()
