# Images: libpng, libjpeg-turbo, giflib and libtiff for the codecs (BMP is our
# own); ImageMagick is the tests' oracle.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(GIF REQUIRED)
find_package(TIFF REQUIRED)
# libpng, libjpeg and giflib are opened on the first image of their format,
# through the stubs of platform/lazy_stubs.cpp.
zun_lazy_stub_library(ZUN_SONAME_PNG ${PNG_LIBRARY} "${PNG_INCLUDE_DIRS}" "${PNG_DEFINITIONS}")
zun_lazy_stub_library(ZUN_SONAME_JPEG ${JPEG_LIBRARY} "${JPEG_INCLUDE_DIRS}" "")
zun_lazy_stub_library(ZUN_SONAME_GIF ${GIF_LIBRARY} "${GIF_INCLUDE_DIR}" "")
# libtiff (with its codecs' libraries) is opened on the first TIFF.
zun_lazy_library(services/tiff_lazy.cpp ZUN_SONAME_TIFF ${TIFF_LIBRARY} "${TIFF_INCLUDE_DIRS}")

# Decoders and encoders against ImageMagick, the bad-file table.
zun_python_test(image_codecs tests/image_codecs.py)
# Arbitrary bytes through every decoder.
zun_fuzzer(image_fuzz tests/fuzz/image_fuzz.cpp)
# Claimed sizes under an address-space limit set in the child (images and
# HTTP bodies); the sanitizers cannot run under such a limit.
if(NOT ZUN_SANITIZE)
  zun_python_test(memory_limits tests/memory_limits.py)
  set_tests_properties(zun.memory_limits PROPERTIES TIMEOUT 300)
endif()
