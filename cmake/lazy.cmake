# Libraries opened on first use: the stubs' unit test generates a table of
# its own (libc, libm and a library that does not exist).
if(ZUN_TESTS)
  zun_lazy_stubs(tests/unit/lazy-test-symbols.txt lazy_test_stubs.inc zun_lazy_test)
  add_custom_target(zun_lazy_test_stubs_inc DEPENDS ${GEN_DIR}/lazy_test_stubs.inc)
  add_dependencies(zun_unit zun_lazy_test_stubs_inc)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/unit/lazy_stubs_test.cpp PROPERTIES
                              OBJECT_DEPENDS ${GEN_DIR}/lazy_test_stubs.inc)
endif()
# What a plain script, the image codecs, drawing and text map, through
# /proc/self/maps. No display: one opened at start-up connects to the X server.
set_tests_properties(zun.lazy_gui_libraries PROPERTIES
                     ENVIRONMENT_MODIFICATION "DISPLAY=unset:;ZUN_DISPLAY=unset:")
