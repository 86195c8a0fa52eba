// The GUI's and the image codecs' libraries (cairo, pango, GLib's object
// system, Xlib and its extensions, libpng, libjpeg, giflib), opened on first
// use: an empty script maps none of them. The stubs are generated from
// platform/lazy-symbols.txt by tools/gen_lazy_stubs.py; callers keep calling
// cairo_create or XOpenDisplay as declared. Unlike the forwarders of
// lazy_library.hpp they need no signatures, so variadic functions work too.
// A stub forwards calls only: no variable may be taken from these libraries.
#include "lazy_stubs.inc"
