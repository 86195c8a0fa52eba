# The standard control classes of the window layer, drawn with cairo and pango.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PANGOCAIRO REQUIRED IMPORTED_TARGET pangocairo)
file(GLOB ZUN_CONTROL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/controls/*.cpp)
target_sources(zunrt PRIVATE ${ZUN_CONTROL_SOURCES})
# pango and cairo are opened on first use (platform/lazy_stubs.cpp; cmake/text.cmake).
