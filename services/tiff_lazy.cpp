// libtiff, opened on the first TIFF read or write (see
// platform/lazy_library.hpp): the functions services/image_codecs.cpp calls.
#include <tiffio.h>

#include <cstdarg>

#include "platform/lazy_library.hpp"

namespace {
// One handle serves all the wrappers below, so a single opened copy of libtiff answers both the
// calls that create an object and those that later use or free it.
zun::lazy::Library g_tiff(ZUN_SONAME_TIFF);
}

extern "C" {

// The wrappers carry libtiff's own names, signatures and C linkage, so code compiled against
// tiffio.h links to them unchanged. A signature must keep matching the header: the arguments go on
// exactly as received, and the callbacks and client handle given here are the ones libtiff will
// call back with.
ZUN_LAZY_EXPORT TIFF* TIFFClientOpenExt(const char* name, const char* mode, thandle_t client,
                                        TIFFReadWriteProc read, TIFFReadWriteProc write,
                                        TIFFSeekProc seek, TIFFCloseProc close, TIFFSizeProc size,
                                        TIFFMapFileProc map, TIFFUnmapFileProc unmap,
                                        TIFFOpenOptions* options) {
    return ZUN_LAZY_CALL(g_tiff, TIFFClientOpenExt)(name, mode, client, read, write, seek, close,
                                                    size, map, unmap, options);
}
ZUN_LAZY_EXPORT void TIFFClose(TIFF* tif) { ZUN_LAZY_CALL(g_tiff, TIFFClose)(tif); }
ZUN_LAZY_EXPORT uint32_t TIFFDefaultStripSize(TIFF* tif, uint32_t request) {
    return ZUN_LAZY_CALL(g_tiff, TIFFDefaultStripSize)(tif, request);
}
ZUN_LAZY_EXPORT int TIFFIsTiled(TIFF* tif) { return ZUN_LAZY_CALL(g_tiff, TIFFIsTiled)(tif); }
// The options block is libtiff's own allocation, so it has to go back through TIFFOpenOptionsFree
// and not through free or delete.
ZUN_LAZY_EXPORT TIFFOpenOptions* TIFFOpenOptionsAlloc() {
    return ZUN_LAZY_CALL(g_tiff, TIFFOpenOptionsAlloc)();
}
ZUN_LAZY_EXPORT void TIFFOpenOptionsFree(TIFFOpenOptions* options) {
    ZUN_LAZY_CALL(g_tiff, TIFFOpenOptionsFree)(options);
}
ZUN_LAZY_EXPORT void TIFFOpenOptionsSetErrorHandlerExtR(TIFFOpenOptions* options,
                                                        TIFFErrorHandlerExtR handler, void* data) {
    ZUN_LAZY_CALL(g_tiff, TIFFOpenOptionsSetErrorHandlerExtR)(options, handler, data);
}
ZUN_LAZY_EXPORT void TIFFOpenOptionsSetWarningHandlerExtR(TIFFOpenOptions* options,
                                                          TIFFErrorHandlerExtR handler, void* data) {
    ZUN_LAZY_CALL(g_tiff, TIFFOpenOptionsSetWarningHandlerExtR)(options, handler, data);
}
ZUN_LAZY_EXPORT int TIFFRGBAImageBegin(TIFFRGBAImage* image, TIFF* tif, int stop, char* message) {
    return ZUN_LAZY_CALL(g_tiff, TIFFRGBAImageBegin)(image, tif, stop, message);
}
ZUN_LAZY_EXPORT int TIFFRGBAImageGet(TIFFRGBAImage* image, uint32_t* raster, uint32_t width,
                                     uint32_t height) {
    return ZUN_LAZY_CALL(g_tiff, TIFFRGBAImageGet)(image, raster, width, height);
}
ZUN_LAZY_EXPORT void TIFFRGBAImageEnd(TIFFRGBAImage* image) {
    ZUN_LAZY_CALL(g_tiff, TIFFRGBAImageEnd)(image);
}
ZUN_LAZY_EXPORT int TIFFReadScanline(TIFF* tif, void* buffer, uint32_t row, uint16_t sample) {
    return ZUN_LAZY_CALL(g_tiff, TIFFReadScanline)(tif, buffer, row, sample);
}
ZUN_LAZY_EXPORT int TIFFWriteScanline(TIFF* tif, void* buffer, uint32_t row, uint16_t sample) {
    return ZUN_LAZY_CALL(g_tiff, TIFFWriteScanline)(tif, buffer, row, sample);
}
ZUN_LAZY_EXPORT tmsize_t TIFFScanlineSize(TIFF* tif) {
    return ZUN_LAZY_CALL(g_tiff, TIFFScanlineSize)(tif);
}

// The variadic field calls, each through its va_list form.
#define ZUN_TIFF_FIELD_CALL(va_form)                     \
    {                                                    \
        auto call = ZUN_LAZY_CALL(g_tiff, va_form);      \
        va_list args;                                    \
        va_start(args, tag);                             \
        const int ok = call(tif, tag, args);             \
        va_end(args);                                    \
        return ok;                                       \
    }
// C has no way to pass a "..." on to another variadic function, hence the va_list forms. The macro
// is the whole function body and relies on the parameters being named tif and tag. The function
// pointer is fetched before va_start, and the result is kept in ok so that va_end runs before the
// return.
ZUN_LAZY_EXPORT int TIFFSetField(TIFF* tif, uint32_t tag, ...) ZUN_TIFF_FIELD_CALL(TIFFVSetField)
ZUN_LAZY_EXPORT int TIFFGetField(TIFF* tif, uint32_t tag, ...) ZUN_TIFF_FIELD_CALL(TIFFVGetField)
ZUN_LAZY_EXPORT int TIFFGetFieldDefaulted(TIFF* tif, uint32_t tag, ...)
    ZUN_TIFF_FIELD_CALL(TIFFVGetFieldDefaulted)

}  // extern "C"
