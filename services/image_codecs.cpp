/*
 * Turns BMP, PNG, GIF, JPEG and TIFF bytes into 32-bit pixels with straight alpha, alpha in the
 * top byte and blue in the lowest, and encodes such pixels back. Decoding runs from decode_frame
 * through decode_pixels, where sniff picks the decoder from the leading bytes, to a bitmap record;
 * encoding runs from encode_to_stream through encode_pixels to a binary value. The decoders here
 * check the claimed size against g_pixel_limit first, then let grow_rows extend the pixel buffer
 * as rows arrive. PNG and JPEG errors leave by longjmp, so those decoders report lost memory in
 * g_no_memory, which decode_pixels clears beforehand and turns into bad_alloc afterwards. GIF and
 * TIFF return error codes, so there destructors clean up and bad_alloc is thrown directly.
 */
#include "services/image_codecs.hpp"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include <gif_lib.h>
#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
#include <tiffio.h>

#include "core/console_out.hpp"
#include "core/support.hpp"
#include "core/symbols.hpp"
#include "datatypes/context.hpp"
#include "datatypes/series/binary.hpp"
#include "interpreter/interrupt.hpp"
#include "services/bmp.hpp"

namespace zun::image_codec {

namespace {

// Largest accepted width times height, a limit on area on top of the size_ok test of the sides.
// The BMP decoder gets it as an argument, the others consult it through acceptable.
uint64_t g_pixel_limit = uint64_t(MAX_SIDE) * MAX_SIDE;

// A zero side is refused, so later code may rely on at least one row and one column. Callers pass
// 32-bit sides, so the 64-bit product cannot wrap.
bool acceptable(uint64_t width, uint64_t height) {
    return width && height && size_ok(int64_t(width), int64_t(height)) &&
           width * height <= g_pixel_limit;
}

// A buffer the C libraries grow through malloc: nothing with a destructor
// may lie between their setjmp and the longjmp of their errors.
struct RawBuffer {
    // Owned by whoever declares the struct: with no destructor here, encode_pixels frees it by
    // hand after success and failure alike.
    uint8_t* data = nullptr;
    size_t size = 0, capacity = 0;
    bool append(const uint8_t* bytes, size_t n) {
        // Written as a subtraction because size never exceeds capacity, whereas size + n could
        // wrap.
        if (n > capacity - size) {
            // Doubling keeps the number of reallocations low, and the 4096 spare bytes serve small
            // starts: a first append of 8 bytes asks for max(0, 8 + 4096) = 4104.
            size_t want = std::max(capacity * 2, size + n + 4096);
            auto* grown = static_cast<uint8_t*>(std::realloc(data, want));
            // A failed realloc leaves the old block alone, so data stays valid and the owner can
            // still free it.
            if (!grown) return false;
            data = grown;
            capacity = want;
        }
        std::memcpy(data + size, bytes, n);
        size += n;
        return true;
    }
};

// A cursor over borrowed bytes, handed to the PNG and GIF callbacks. The callbacks keep pos at or
// below size, so size - pos is the number of bytes left.
struct Reader {
    const uint8_t* data;
    size_t size, pos;
};

// A size in a header is a claim until the data is there: the pixels grow
// with the rows decoded (the capacity doubling, up to the claimed size).
// False when the memory cannot be had.
bool grow_rows(Pixels* p, uint32_t rows) {
    // rows is the total wanted, not the number to add. With width 100, row 1 needs 100 pixels, row
    // 2 reserves 200, and row 3 needs 300 but reserves 400 if the claimed size allows. Growth may
    // move the buffer, so callers must take straight.data() again after each call.
    const size_t need = size_t(rows) * p->width;
    // Nothing shrinks: an interlaced GIF asks for early rows again after later ones exist.
    if (need <= p->straight.size()) return true;
    // The exception is stopped here because the PNG and JPEG decoders must leave through their
    // setjmp handler, which releases the library's structures.
    try {
        if (need > p->straight.capacity())
            p->straight.reserve(std::min(p->count(), std::max(need, p->straight.capacity() * 2)));
        // New pixels start as zero, so rows that an interlaced image has not reached yet hold no
        // stray memory.
        p->straight.resize(need);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The decoders that longjmp out of a C library report a failed allocation
// here, once the library's frames are gone; the caller raises no-memory.
thread_local bool g_no_memory = false;

// ================================================================ PNG

// A decoder that sees a Ctrl-C gives up as for bad data; decode_frame then
// halts instead of reporting it. Interlaced images are read in one call, so
// the reads of the data look too.
void png_read_bytes(png_structp png, png_bytep out, png_size_t n) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(png));
    // pos never passes size, so the subtraction cannot wrap. png_error does not return; control
    // resumes at the setjmp in png_decode.
    if (n > r->size - r->pos || interrupt::pending()) png_error(png, "truncated");
    std::memcpy(out, r->data + r->pos, n);
    r->pos += n;
}
void png_write_bytes(png_structp png, png_bytep bytes, png_size_t n) {
    // A failed append jumps back to the setjmp in png_encode, which then returns false; what was
    // written so far stays with the owner of the buffer.
    if (!static_cast<RawBuffer*>(png_get_io_ptr(png))->append(bytes, n)) png_error(png, "memory");
}
// libpng would otherwise use its default flush, which treats the io pointer as a FILE.
void png_flush_nothing(png_structp) {}
void png_quiet(png_structp, png_const_charp) {}
// An error handler must not return to libpng. The message is dropped, and setjmp in png_decode or
// png_encode returns 1.
[[noreturn]] void png_fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// The flag must be set before the jump, as the handler in png_decode returns the same false for
// lost memory as for bad data.
[[noreturn]] void png_fail_memory(png_structp png) {
    g_no_memory = true;
    png_longjmp(png, 1);
}

// Deflate makes at most 1032 bytes of each byte it reads: image data that
// the rest of the file cannot hold even so is a claim, refused before any
// row is allocated.
bool png_data_can_hold(const Reader* reader, png_structp png, png_infop info) {
    // Must run before png_read_update_info, while info still describes the file's own depth and
    // channels. An 8-bit RGB image of 100 by 100 has 24 bits a pixel, 300 bytes a row and 30000 in
    // total: 29 remaining bytes pass (29 * 1032 + 1024 = 30952), 28 do not (29920).
    const uint64_t bits = uint64_t(png_get_bit_depth(png, info)) * png_get_channels(png, info);
    const uint64_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    const uint64_t filtered = h * ((w * bits + 7) / 8);
    return filtered <= uint64_t(reader->size - reader->pos) * 1032 + 1024;
}

// Every colour type and depth to 8-bit BGRA, 16-bit channels scaled with
// rounding, tRNS to alpha, interlacing undone. The pixels go straight into
// the caller's buffer (declared outside this frame, so the library's longjmp
// skips no destructor).
bool png_decode(Reader* reader, Pixels* out) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // The pointer itself is volatile because it is assigned after setjmp and read in the error
    // branch; without that its value there would be indeterminate after a longjmp.
    png_bytep* volatile rows = nullptr;
    // Later libpng errors, interrupts and failed allocations land here too. Pixels already written
    // to out stay there, and decode_pixels discards them on false.
    if (!info || setjmp(png_jmpbuf(png))) {
        std::free(rows);
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return false;
    }
    png_set_read_fn(png, reader, png_read_bytes);
    png_read_info(png, info);
    uint32_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    // acceptable comes first, so the products in png_data_can_hold work on bounded sides.
    if (!acceptable(w, h) || !png_data_can_hold(reader, png, info)) png_error(png, "size");
    // Expansion turns palettes, low-depth grey and tRNS into full 8-bit channels, and grey becomes
    // three channels. The filler adds an opaque alpha where the image has none. Bytes in the order
    // B, G, R, A read as one 0xAARRGGBB word on a little-endian machine.
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    // Applies the transformations requested above to info, so the row size checked next is that of
    // the output.
    png_read_update_info(png, info);
    // png_read_row writes as many bytes as libpng computes, so anything but four per pixel would
    // overrun or misplace the rows in the pixel buffer.
    if (png_get_rowbytes(png, info) != size_t(w) * 4) png_error(png, "layout");
    out->width = w;
    out->height = h;
    if (png_get_interlace_type(png, info) == PNG_INTERLACE_NONE) {
        for (uint32_t y = 0; y < h; y++) {
            if (interrupt::pending()) png_error(png, "halted");
            if (!grow_rows(out, y + 1)) png_fail_memory(png);
            // The row address is computed after grow_rows, which may have moved the buffer.
            png_read_row(png, reinterpret_cast<png_bytep>(out->straight.data() + size_t(y) * w), nullptr);
        }
    } else {  // every pass writes across all rows
        rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * h));
        // The whole image is allocated before the row table is filled and nothing grows
        // afterwards, so the stored addresses stay valid for all passes.
        if (!rows || !grow_rows(out, h)) png_fail_memory(png);
        for (uint32_t y = 0; y < h; y++)
            rows[y] = reinterpret_cast<png_bytep>(out->straight.data() + size_t(y) * w);
        png_read_image(png, rows);
    }
    // Reads on to the end chunk, so a file cut off after its pixels still fails, and the error
    // branch frees rows.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::free(rows);
    return true;
}

// The pixels are BGRA in memory while the header declares RGBA; png_set_bgr makes libpng swap the
// channels as it writes each row. On failure the caller still has to free what out holds.
bool png_encode(const uint32_t* pixels, uint32_t w, uint32_t h, RawBuffer* out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // Reached with a null info when its creation fails, or through longjmp from a later error,
    // including a failed append in png_write_bytes.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_set_write_fn(png, out, png_write_bytes, png_flush_nothing);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_bgr(png);
    for (uint32_t y = 0; y < h; y++)
        png_write_row(png, reinterpret_cast<png_const_bytep>(pixels + size_t(y) * w));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// ================================================================ JPEG

struct JpegError {
    // Must stay the first member: jpeg_fail casts the library's err pointer, which points at
    // manager, back to the whole struct.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};
// libjpeg expects error_exit not to return. The message is dropped and the setjmp in jpeg_decode
// or jpeg_encode returns 1.
[[noreturn]] void jpeg_fail(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); }
// A warning is corrupt data the library would go on past, inventing pixels.
void jpeg_warning_fails(j_common_ptr c, int level) {
    // libjpeg passes -1 for a warning and zero or more for trace messages, which are ignored here.
    if (level < 0) jpeg_fail(c);
}
// Replaces the default, which prints to stderr.
void jpeg_quiet_output(j_common_ptr) {}
void jpeg_error_setup(JpegError* e) {
    // Fills in the library's defaults, so the three replacements have to come after it.
    jpeg_std_error(&e->manager);
    e->manager.error_exit = jpeg_fail;
    e->manager.emit_message = jpeg_warning_fails;
    e->manager.output_message = jpeg_quiet_output;
}

// Real progressive files have about ten scans; each scan walks the whole
// image again, so thousands of tiny ones cost minutes.
constexpr int MAX_JPEG_SCANS = 500;
// libjpeg calls this as its progress monitor while it works, so the limit also acts inside one
// long library call. is_decompressor is tested before the cast, since only the decompression
// struct has a scan number.
void jpeg_count_scans(j_common_ptr c) {
    if (c->is_decompressor && reinterpret_cast<j_decompress_ptr>(c)->input_scan_number > MAX_JPEG_SCANS)
        jpeg_fail(c);
}
// The library's own memory (a progressive image keeps every coefficient,
// 128 bytes a block) bounded by what the data can fill: every block costs at
// least one bit of its DC scan.
long jpeg_memory_for(size_t n) {
    // One input byte has 8 bits, so at most 8 blocks of 128 bytes, or 1024 bytes; the factor 2048
    // allows twice that on top of a fixed 64 MiB. For 10000 bytes of input the bound is 67108864 +
    // 20480000 = 87588864. The clamp matters where long has 32 bits.
    const uint64_t bound = (uint64_t(64) << 20) + uint64_t(n) * 2048;
    return long(std::min<uint64_t>(bound, uint64_t(LONG_MAX)));
}

// A source over the bytes that fails at their end (the library's own memory
// source would pad a truncated file with an end marker and go on).
void source_start(j_decompress_ptr) {}
// The whole input is in the buffer from the start, so a request for more means the data ended
// early. ERREXIT jumps away; the return merely satisfies the signature.
boolean source_fill(j_decompress_ptr c) {
    ERREXIT(c, JERR_INPUT_EOF);
    return FALSE;
}
void source_skip(j_decompress_ptr c, long n) {
    // A zero or negative count is a no-op; cast to size_t, a negative one would look huge.
    if (n <= 0) return;
    // Skipping past the end would wrap bytes_in_buffer, and there is no further data to fetch.
    if (size_t(n) > c->src->bytes_in_buffer) ERREXIT(c, JERR_INPUT_EOF);
    c->src->next_input_byte += n;
    c->src->bytes_in_buffer -= size_t(n);
}
void source_end(j_decompress_ptr) {}

// Grey, YCbCr and RGB come out as BGRA; CMYK and YCCK as CMYK, turned into
// RGB here (inverted as Adobe writes it when its marker is there).
bool jpeg_decode(const uint8_t* bytes, size_t n, Pixels* out) {
    jpeg_decompress_struct c;
    JpegError e;
    jpeg_error_setup(&e);
    // The error manager and the jump target are ready before jpeg_create_decompress, since
    // creation itself can fail through error_exit.
    c.err = &e.manager;
    if (setjmp(e.jump)) {
        jpeg_destroy_decompress(&c);
        return false;
    }
    jpeg_create_decompress(&c);
    // Set once the memory manager exists and before the header is read. The create call clears
    // most of the struct, which is why progress and src are also attached after it.
    c.mem->max_memory_to_use = jpeg_memory_for(n);
    jpeg_progress_mgr progress{};
    progress.progress_monitor = jpeg_count_scans;
    c.progress = &progress;
    jpeg_source_mgr source{};
    source.next_input_byte = bytes;
    source.bytes_in_buffer = n;
    source.init_source = source_start;
    source.fill_input_buffer = source_fill;
    source.skip_input_data = source_skip;
    source.resync_to_restart = jpeg_resync_to_restart;
    source.term_source = source_end;
    c.src = &source;
    // TRUE makes a stream that holds tables but no image an error.
    jpeg_read_header(&c, TRUE);
    uint32_t w = c.image_width, h = c.image_height;
    if (!acceptable(w, h)) ERREXIT(&c, JERR_IMAGE_TOO_BIG);
    // libjpeg turns YCCK into CMYK but does not go from CMYK to RGB, so both take the manual
    // conversion below.
    bool cmyk = c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK;
    // Both output formats take four bytes a pixel, so a scanline can be decoded straight into the
    // pixel buffer. This and the next two settings come after jpeg_read_header, which resets them
    // to defaults, and before jpeg_start_decompress, which fixes them.
    c.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    c.dct_method = JDCT_ISLOW;
    c.do_fancy_upsampling = TRUE;
    jpeg_start_decompress(&c);
    if (c.output_components != 4) ERREXIT(&c, JERR_BAD_IN_COLORSPACE);
    out->width = w;
    out->height = h;
    bool inverted = c.saw_Adobe_marker;
    while (c.output_scanline < h) {
        // Kept in a local because jpeg_read_scanlines advances output_scanline, and the CMYK
        // conversion still needs the row just read.
        uint32_t y = c.output_scanline;
        if (interrupt::pending()) jpeg_fail(reinterpret_cast<j_common_ptr>(&c));
        if (!grow_rows(out, y + 1)) {
            // Set before the jump so that decode_pixels can tell lost memory from corrupt data.
            g_no_memory = true;
            ERREXIT1(&c, JERR_OUT_OF_MEMORY, 0);
        }
        uint32_t* pixels = out->straight.data();
        JSAMPROW row = reinterpret_cast<JSAMPROW>(pixels + size_t(y) * w);
        jpeg_read_scanlines(&c, &row, 1);
        if (!cmyk) continue;
        for (uint32_t x = 0; x < w; x++) {
            const uint8_t* p = row + 4 * x;
            // k is the light the black ink lets through, 255 for no black. Inverted samples
            // already count light; plain ones are subtracted from 255. With an inverted sample of
            // 200 and k = 128 the channel is (200 * 128 + 127) / 255 = 100.
            uint32_t k = inverted ? p[3] : 255 - p[3];
            auto ink = [&](uint8_t v) { return ((inverted ? v : 255 - v) * k + 127) / 255; };
            // p points into the very pixel being written: the right side reads all its samples
            // before the store replaces them.
            pixels[size_t(y) * w + x] = 0xFF000000u | ink(p[0]) << 16 | ink(p[1]) << 8 | ink(p[2]);
        }
    }
    // Reads on to the end marker, so a file that lacks it fails in source_fill.
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    return true;
}

// Quality 90, 4:2:0, baseline; alpha dropped.
bool jpeg_encode(const uint32_t* pixels, uint32_t w, uint32_t h, unsigned char** out,
                 unsigned long* size) {
    jpeg_compress_struct c;
    JpegError e;
    jpeg_error_setup(&e);
    c.err = &e.manager;
    if (setjmp(e.jump)) {
        jpeg_destroy_compress(&c);
        return false;
    }
    jpeg_create_compress(&c);
    // The caller passes a null pointer and zero size, so the library allocates the buffer with
    // malloc. The final address and length arrive at jpeg_finish_compress, and the caller frees
    // the buffer.
    jpeg_mem_dest(&c, out, size);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 4;
    // BGRX has libjpeg skip the fourth byte, which is how alpha is dropped. It must be set before
    // jpeg_set_defaults, which derives the file's colour space from it.
    c.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    c.dct_method = JDCT_ISLOW;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < h) {
        // The library takes a non-const row but only reads it when compressing.
        JSAMPROW row = reinterpret_cast<JSAMPROW>(const_cast<uint32_t*>(pixels + size_t(c.next_scanline) * w));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return true;
}

// ================================================================ GIF

int gif_read(GifFileType* g, GifByteType* out, int n) {
    // At the end of the data the count comes back short, which giflib reports as a read error.
    auto* r = static_cast<Reader*>(g->UserData);
    size_t k = std::min(size_t(n), r->size - r->pos);
    std::memcpy(out, r->data + r->pos, k);
    r->pos += k;
    return int(k);
}
int gif_write(GifFileType* g, const GifByteType* bytes, int n) {
    // A return below n makes giflib fail the write, so lost memory shows up as GIF_ERROR in
    // gif_encode.
    return static_cast<RawBuffer*>(g->UserData)->append(bytes, size_t(n)) ? n : 0;
}

// Closes the file on each of gif_decode's many returns and when bad_alloc is thrown. giflib
// returns error codes instead of jumping, so destructors can be relied on here.
struct GifFile {
    GifFileType* file = nullptr;
    ~GifFile() {
        int error;
        if (file) DGifCloseFile(file, &error);
    }
};

// Skips the data blocks of an extension or of an image's codes.
bool gif_skip_extension(GifFileType* g, GifByteType* block) {
    // giflib sets block to null at the terminator, so an extension without data blocks ends the
    // loop at once.
    while (block)
        if (DGifGetExtensionNext(g, &block) == GIF_ERROR) return false;
    return true;
}

// Frame 0 at its own size; the transparent index of its control block gives
// stored alpha 0. The rest of the file is walked so a truncated one fails.
std::optional<Pixels> gif_decode(const uint8_t* bytes, size_t n) {
    Reader reader{bytes, n, 0};
    int error = 0;
    GifFile gif;
    gif.file = DGifOpen(&reader, gif_read, &error);
    GifFileType* g = gif.file;
    if (!g) return std::nullopt;
    // -1 equals no pixel index, as those come from bytes; giflib uses the same value for a control
    // block without transparency.
    int transparent = -1;
    std::optional<Pixels> frame;
    std::vector<GifByteType> line;
    while (true) {
        GifRecordType type;
        if (DGifGetRecordType(g, &type) == GIF_ERROR) return std::nullopt;
        if (type == TERMINATE_RECORD_TYPE) break;
        if (type == EXTENSION_RECORD_TYPE) {
            int code;
            GifByteType* block = nullptr;
            if (DGifGetExtension(g, &code, &block) == GIF_ERROR) return std::nullopt;
            // Control blocks after the first image are ignored, since they describe later frames.
            // block[0] is the length byte and the data follows it.
            if (code == GRAPHICS_EXT_FUNC_CODE && block && !frame) {
                GraphicsControlBlock gcb;
                if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK)
                    transparent = gcb.TransparentColor;
            }
            if (!gif_skip_extension(g, block)) return std::nullopt;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) return std::nullopt;
        if (DGifGetImageDesc(g) == GIF_ERROR) return std::nullopt;
        const GifImageDesc& d = g->Image;
        // Later frames are walked as raw code blocks without being decompressed: enough to find a
        // truncated file, at little cost.
        if (frame) {
            int size;
            GifByteType* code = nullptr;
            if (DGifGetCode(g, &size, &code) == GIF_ERROR) return std::nullopt;
            while (code)
                if (DGifGetCodeNext(g, &code) == GIF_ERROR) return std::nullopt;
            continue;
        }
        if (d.Width <= 0 || d.Height <= 0 || !acceptable(uint32_t(d.Width), uint32_t(d.Height)))
            return std::nullopt;
        // The image's own colour table wins over the shared one; with neither, the indices have no
        // meaning and decoding fails.
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : g->SColorMap;
        if (!map) return std::nullopt;
        Pixels p;
        p.width = uint32_t(d.Width);
        p.height = uint32_t(d.Height);
        line.resize(p.width);
        // Start row and row step of the four interlace passes. At a height of 10 they visit rows 0
        // and 8, then 4, then 2 and 6, then 1, 3, 5, 7 and 9.
        static constexpr int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
        int passes = d.Interlace ? 4 : 1;
        for (int pass = 0; pass < passes; pass++) {
            for (uint32_t y = d.Interlace ? start[pass] : 0; y < p.height; y += d.Interlace ? step[pass] : 1) {
                if (interrupt::pending() || DGifGetLine(g, line.data(), d.Width) == GIF_ERROR)
                    return std::nullopt;
                // y may jump ahead of rows not yet read; those stay zero until a later pass fills
                // them.
                if (!grow_rows(&p, y + 1)) throw std::bad_alloc();
                uint32_t* out = p.straight.data() + size_t(y) * p.width;
                for (uint32_t x = 0; x < p.width; x++) {
                    int i = line[x];
                    // A transparent pixel keeps its palette colour under alpha 0. The index may
                    // lie beyond the table, and then the colour is black.
                    if (i == transparent) {
                        GifColorType c = i < map->ColorCount ? map->Colors[i] : GifColorType{0, 0, 0};
                        out[x] = uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
                    } else if (i < map->ColorCount) {
                        const GifColorType& c = map->Colors[i];
                        out[x] = 0xFF000000u | uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
                    } else {
                        // An index beyond the colour table becomes opaque black instead of reading
                        // past the table.
                        out[x] = 0xFF000000u;
                    }
                }
            }
        }
        if (!grow_rows(&p, p.height)) throw std::bad_alloc();
        frame = std::move(p);
    }
    // Still empty when the file ended without an image, which the caller sees as a failed decode.
    return frame;
}

// A palette of at most 255 colours by median cut; index[i] is the palette
// entry of colours[i].
struct Cut {
    // Entries are 0xRRGGBB without alpha. index holds bytes, so a palette must not exceed 256
    // entries.
    std::vector<uint32_t> palette;
    std::vector<uint8_t> index;
};
Cut median_cut(const std::vector<uint32_t>& colours, const std::vector<uint32_t>& counts, size_t limit) {
    struct Box {
        size_t first, last;  // into order
    };
    // A permutation of colour numbers. The boxes are adjacent ranges that together cover it, so a
    // box is split by sorting its own range and choosing a cut point.
    std::vector<uint32_t> order(colours.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = uint32_t(i);
    auto channel = [&](uint32_t i, int c) { return (colours[i] >> (16 - 8 * c)) & 255; };
    // Finds the channel with the largest spread in a box; on a tie the earlier one in red, green,
    // blue order stays.
    auto widest = [&](const Box& b, int* which) {
        uint32_t lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
        for (size_t k = b.first; k < b.last; k++)
            for (int c = 0; c < 3; c++) {
                lo[c] = std::min(lo[c], channel(order[k], c));
                hi[c] = std::max(hi[c], channel(order[k], c));
            }
        int best = 0;
        for (int c = 1; c < 3; c++)
            if (hi[c] - lo[c] > hi[best] - lo[best]) best = c;
        *which = best;
        return hi[best] - lo[best];
    };
    std::vector<Box> boxes{{0, order.size()}};
    // Stops at the limit, or earlier once no box with two or more colours has any spread left.
    while (boxes.size() < limit) {
        int pick = -1, axis = 0;
        uint32_t best = 0;
        for (size_t b = 0; b < boxes.size(); b++) {
            if (boxes[b].last - boxes[b].first < 2) continue;
            int which;
            uint32_t range = widest(boxes[b], &which);
            if (range > best) best = range, pick = int(b), axis = which;
        }
        if (pick < 0) break;
        Box box = boxes[size_t(pick)];
        // Reorders this box's range alone, so the ranges of the other boxes stay valid.
        std::sort(order.begin() + long(box.first), order.begin() + long(box.last),
                  [&](uint32_t a, uint32_t b) { return channel(a, axis) < channel(b, axis); });
        uint64_t total = 0, half = 0;
        for (size_t k = box.first; k < box.last; k++) total += counts[order[k]];
        // Cuts where half the pixels, not half the colours, are reached. Counts 5, 1, 1, 1 total 8
        // and split after the first colour, as 5 * 2 >= 8. Counts 1, 1, 1, 5 split after the
        // third: the loop stops before the last colour, so neither half is empty.
        size_t split = box.first + 1;
        for (size_t k = box.first; k < box.last - 1; k++) {
            half += counts[order[k]];
            split = k + 1;
            if (half * 2 >= total) break;
        }
        // One half takes the old slot and the other goes to the end. The final position in boxes
        // becomes the palette index.
        boxes[size_t(pick)] = Box{box.first, split};
        boxes.push_back(Box{split, box.last});
    }
    Cut cut;
    cut.index.resize(colours.size());
    for (size_t b = 0; b < boxes.size(); b++) {
        uint64_t sum[3] = {}, weight = 0;
        for (size_t k = boxes[b].first; k < boxes[b].last; k++) {
            uint32_t i = order[k];
            for (int c = 0; c < 3; c++) sum[c] += uint64_t(channel(i, c)) * counts[i];
            weight += counts[i];
            cut.index[i] = uint8_t(b);
        }
        uint32_t rgb = 0;
        // Mean weighted by pixel count and rounded: 10 seen three times and 20 once give (50 + 2)
        // / 4 = 13. weight is not zero, because no box is empty and each colour was counted at
        // least once.
        for (int c = 0; c < 3; c++) rgb = rgb << 8 | uint32_t((sum[c] + weight / 2) / weight);
        cut.palette.push_back(rgb);
    }
    return cut;
}

// GIF89a: exact with at most 256 colours (stored alpha below 128 shares one
// transparent index), else median cut to 255 plus the transparent index.
bool gif_encode(const uint32_t* pixels, uint32_t w, uint32_t h, RawBuffer* out) {
    size_t n = size_t(w) * h;
    std::unordered_map<uint32_t, uint32_t> seen;  // colour -> slot in colours
    std::vector<uint32_t> colours, counts;
    bool transparent = false;
    for (size_t i = 0; i < n; i++) {
        // GIF has no partial transparency: alpha 127 becomes transparent and 128 opaque.
        // Transparent pixels stay out of the colour count, so their hidden colours cost no palette
        // entries.
        if ((pixels[i] >> 24) < 128) {
            transparent = true;
            continue;
        }
        uint32_t rgb = pixels[i] & 0xFFFFFF;
        auto [it, fresh] = seen.try_emplace(rgb, uint32_t(colours.size()));
        if (fresh) {
            colours.push_back(rgb);
            counts.push_back(0);
        }
        counts[it->second]++;
    }
    Cut cut;
    // The bool counts as one entry: 256 colours alone fit exactly, but 256 plus transparency make
    // 257 and go to median_cut, whose 255 entries leave room for the transparent one.
    if (colours.size() + transparent <= 256) {
        cut.palette = colours;
        cut.index.resize(colours.size());
        for (size_t i = 0; i < colours.size(); i++) cut.index[i] = uint8_t(i);
    } else {
        cut = median_cut(colours, counts, 255);
    }
    // The transparent index sits just after the colours, so it is at most 255. Without transparent
    // pixels -1 is never written to a line.
    int clear = transparent ? int(cut.palette.size()) : -1;
    size_t entries = cut.palette.size() + transparent;
    // A GIF colour table has a power of two entries and at least two. Five entries give bits = 3
    // and a table of 8, the unused ones black.
    int bits = 1;
    while ((size_t(1) << bits) < entries) bits++;
    std::vector<GifColorType> table(size_t(1) << bits, GifColorType{0, 0, 0});
    for (size_t i = 0; i < cut.palette.size(); i++)
        table[i] = GifColorType{GifByteType(cut.palette[i] >> 16), GifByteType(cut.palette[i] >> 8),
                                GifByteType(cut.palette[i])};
    int error = 0;
    GifFileType* g = EGifOpen(out, gif_write, &error);
    if (!g) return false;
    ColorMapObject* map = GifMakeMapObject(1 << bits, table.data());
    // From here on a failure clears ok instead of returning, so the map is freed and the file
    // closed on the common path below.
    bool ok = map != nullptr;
    // Must precede the screen descriptor, which writes the version; the control extension for
    // transparency belongs to 89a.
    EGifSetGifVersion(g, true);
    ok = ok && EGifPutScreenDesc(g, int(w), int(h), bits, 0, map) == GIF_OK;
    if (ok && transparent) {
        GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, clear};
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        ok = EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_OK;
    }
    ok = ok && EGifPutImageDesc(g, 0, 0, int(w), int(h), false, nullptr) == GIF_OK;
    std::vector<GifPixelType> line(w);
    for (uint32_t y = 0; ok && y < h; y++) {
        for (uint32_t x = 0; x < w; x++) {
            uint32_t px = pixels[size_t(y) * w + x];
            // Every opaque colour was entered in seen by the counting pass, so this lookup inserts
            // nothing.
            line[x] = (px >> 24) < 128 ? GifPixelType(clear) : cut.index[seen[px & 0xFFFFFF]];
        }
        ok = EGifPutLine(g, line.data(), int(w)) == GIF_OK;
    }
    if (map) GifFreeMapObject(map);
    // Closing still writes the end of the file, so its failure makes the whole encode fail.
    if (EGifCloseFile(g, &error) == GIF_ERROR) ok = false;
    return ok;
}

// ================================================================ TIFF

struct TiffStream {
    // Reading sets in and writing sets out, and the callbacks pick their side by which one is not
    // null. pos may lie beyond size after a seek.
    const uint8_t* in = nullptr;
    std::vector<uint8_t>* out = nullptr;
    uint64_t size = 0, pos = 0;
};
tmsize_t tiff_read(thandle_t h, void* buf, tmsize_t n) {
    auto* s = static_cast<TiffStream*>(h);
    const uint8_t* data = s->in ? s->in : s->out->data();
    // A position at or past the end gives zero bytes, which libtiff takes as a short read.
    uint64_t k = s->pos < s->size ? std::min<uint64_t>(uint64_t(n), s->size - s->pos) : 0;
    if (k) std::memcpy(buf, data + s->pos, k);
    s->pos += k;
    return tmsize_t(k);
}
tmsize_t tiff_write(thandle_t h, void* buf, tmsize_t n) {
    auto* s = static_cast<TiffStream*>(h);
    if (!s->out) return -1;
    // An exception must not travel through libtiff's C frames, so failure to grow becomes its
    // error value. Growing to pos + n also fills with zeros a gap left by seeking past the end.
    try {
        if (s->pos + uint64_t(n) > s->out->size()) s->out->resize(s->pos + uint64_t(n));
    } catch (...) {
        return -1;
    }
    std::memcpy(s->out->data() + s->pos, buf, size_t(n));
    s->pos += uint64_t(n);
    s->size = std::max<uint64_t>(s->size, s->pos);
    return n;
}
toff_t tiff_seek(thandle_t h, toff_t off, int whence) {
    auto* s = static_cast<TiffStream*>(h);
    uint64_t base = whence == SEEK_CUR ? s->pos : whence == SEEK_END ? s->size : 0;
    // The sum is unsigned and wraps, so a negative relative offset still lands in the right place:
    // from 100, an offset of -20 gives 80.
    s->pos = base + off;
    return s->pos;
}
// The stream belongs to the caller, so there is nothing to release.
int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t h) { return static_cast<TiffStream*>(h)->size; }
// Zero says that mapping is not available, so libtiff goes through tiff_read.
int tiff_map(thandle_t, void**, toff_t*) { return 0; }
void tiff_unmap(thandle_t, void*, toff_t) {}
// A return of 1 tells libtiff that the message is handled, so the global handlers do not print it.
int tiff_quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The handlers are attached to this one handle, leaving libtiff's process-wide ones untouched. The
// options can be freed once the file is open.
TIFF* tiff_open(TiffStream* s, const char* mode) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, tiff_quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, tiff_quiet, nullptr);
    TIFF* t = TIFFClientOpenExt("memory", mode, s, tiff_read, tiff_write, tiff_seek, tiff_close,
                                tiff_size, tiff_map, tiff_unmap, options);
    TIFFOpenOptionsFree(options);
    return t;
}

// Closes the handle on each return and on bad_alloc. tiff_encode closes it by hand and clears t so
// that this does not close it twice.
struct TiffFile {
    TIFF* t = nullptr;
    ~TiffFile() {
        if (t) TIFFClose(t);
    }
};

// Whether the first directory and the values it points at lie within the
// bytes: libtiff would pass over a cut-off tag value with a warning.
bool tiff_complete(const uint8_t* b, size_t n) {
    if (n < 8 || b[2] == 43 || b[3] == 43) return n >= 8;  // BigTIFF: left to libtiff
    bool little = b[0] == 'I';
    auto u16 = [&](size_t at) { return little ? uint32_t(b[at]) | uint32_t(b[at + 1]) << 8
                                              : uint32_t(b[at]) << 8 | b[at + 1]; };
    auto u32 = [&](size_t at) { return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2); };
    uint64_t ifd = u32(4);
    // ifd is 64 bits wide, so adding to an offset near 2^32 does not wrap and slip past the test.
    if (ifd + 2 > n) return false;
    uint32_t entries = u16(size_t(ifd));
    // Two bytes of count, 12 for each entry and 4 for the offset of the next directory must all be
    // there before the loop reads entries.
    if (ifd + 2 + 12ull * entries + 4 > n) return false;
    static constexpr uint8_t type_size[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 0, 0, 8, 8, 8};
    for (uint32_t k = 0; k < entries; k++) {
        size_t at = size_t(ifd) + 2 + 12 * k;
        uint32_t type = u16(at + 2);
        // A field type past the end of the table counts as zero bytes, so such an entry passes
        // this test.
        uint64_t bytes = uint64_t(u32(at + 4)) * (type < sizeof type_size ? type_size[type] : 0);
        // Values of up to 4 bytes sit in the entry itself; longer ones lie at the offset it holds.
        // Three values of 2 bytes take 6, so with an offset of 100 the file needs at least 106
        // bytes.
        if (bytes > 4 && uint64_t(u32(at + 8)) + bytes > n) return false;
    }
    return true;
}

// Everything else through the RGBA interface, a strip or tile row at a
// time in the file's own row order (so the pixels grow with what is read),
// turned to top-left order at the end.
bool tiff_read_rgba(TIFF* t, Pixels* p) {
    char message[1024];
    TIFFRGBAImage image;
    if (!TIFFRGBAImageBegin(&image, t, 1, message)) return false;
    // Releases the image state on each return and on bad_alloc, before the caller's TiffFile
    // closes the handle.
    struct End {
        TIFFRGBAImage* image;
        ~End() { TIFFRGBAImageEnd(image); }
    } end{&image};
    const int orientation = image.orientation;
    // Asking for the stored orientation stops libtiff from flipping within each band, which would
    // leave the bands themselves in the wrong order. The turn is done once on the whole image
    // below.
    image.req_orientation = uint16_t(orientation);  // rows as they are stored
    uint32_t band = 0;
    if (!TIFFGetField(t, TIFFIsTiled(t) ? TIFFTAG_TILELENGTH : TIFFTAG_ROWSPERSTRIP, &band) || !band)
        band = p->height;
    // The rows per strip may be far above the height, so the band is capped. A height of 100 with
    // bands of 32 is read as 32, 32, 32 and 4 rows.
    band = std::min(band, p->height);
    for (uint32_t y = 0; y < p->height; y += band) {
        const uint32_t rows = std::min(band, p->height - y);
        if (interrupt::pending()) return false;
        // May move the buffer, so the destination below is computed after it.
        if (!grow_rows(p, y + rows)) throw std::bad_alloc();
        image.row_offset = int(y);
        image.col_offset = 0;
        if (!TIFFRGBAImageGet(&image, p->straight.data() + size_t(y) * p->width, p->width, rows))
            return false;
    }
    const bool flip = orientation == ORIENTATION_BOTLEFT || orientation == ORIENTATION_BOTRIGHT ||
                      orientation == ORIENTATION_LEFTBOT || orientation == ORIENTATION_RIGHTBOT;
    const bool mirror = orientation == ORIENTATION_TOPRIGHT || orientation == ORIENTATION_BOTRIGHT ||
                        orientation == ORIENTATION_RIGHTTOP || orientation == ORIENTATION_RIGHTBOT;
    uint32_t* pixels = p->straight.data();
    const size_t w = p->width;
    // Swaps rows from both ends towards the middle: with 5 rows, 0 with 4 and 1 with 3, while row
    // 2 stays. A bottom-right image is flipped and mirrored, a half turn.
    if (flip)
        for (uint32_t y = 0, z = p->height - 1; y < z; y++, z--)
            std::swap_ranges(pixels + y * w, pixels + (y + 1) * w, pixels + z * w);
    if (mirror)
        for (uint32_t y = 0; y < p->height; y++) std::reverse(pixels + y * w, pixels + (y + 1) * w);
    return true;
}

// A palette entry of 16 bits (8 for old files whose entries all fit 8 bits),
// rounded to 8.
uint32_t palette_channel(uint16_t v, bool wide) { return wide ? (uint32_t(v) * 255 + 32767) / 65535 : v; }

// 8-bit RGB and RGBA strips and 1- to 8-bit palettes read as they are;
// everything else through the RGBA interface, whose premultiplied colour is
// turned back into straight.
std::optional<Pixels> tiff_decode(const uint8_t* bytes, size_t n) {
    if (!tiff_complete(bytes, n)) return std::nullopt;
    TiffStream s{bytes, nullptr, n, 0};
    TiffFile file;
    // The m turns off memory mapping, since the stream has no file behind it.
    file.t = tiff_open(&s, "rm");
    TIFF* t = file.t;
    if (!t) return std::nullopt;
    uint32_t w = 0, h = 0;
    // The defaulted getters below supply the standard values for absent tags. Photometric is
    // fetched plainly instead, and has_photometric guards the two direct paths.
    uint16_t bits = 0, samples = 0, photometric = 0, planar = PLANARCONFIG_CONTIG, extras = 0;
    uint16_t* extra_kinds = nullptr;
    if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h))
        return std::nullopt;
    if (!acceptable(w, h)) return std::nullopt;
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_EXTRASAMPLES, &extras, &extra_kinds);
    bool has_photometric = TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
    Pixels p;
    p.width = w;
    p.height = h;
    bool associated = extras > 0 && extra_kinds && extra_kinds[0] == EXTRASAMPLE_ASSOCALPHA;
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (has_photometric && photometric == PHOTOMETRIC_PALETTE && bits <= 8 && samples == 1 &&
        !TIFFIsTiled(t) && TIFFGetField(t, TIFFTAG_COLORMAP, &red, &green, &blue)) {
        uint32_t entries = 1u << bits;
        // One entry above 255 marks the whole map as 16-bit. Then 32768 scales to (32768 * 255 +
        // 32767) / 65535 = 128; in an 8-bit map 200 stays 200.
        bool wide = false;
        for (uint32_t i = 0; i < entries; i++) wide |= red[i] > 255 || green[i] > 255 || blue[i] > 255;
        uint32_t palette[256];
        for (uint32_t i = 0; i < entries; i++)
            palette[i] = 0xFF000000u | palette_channel(red[i], wide) << 16 |
                         palette_channel(green[i], wide) << 8 | palette_channel(blue[i], wide);
        tmsize_t line = TIFFScanlineSize(t);
        // Guards the pixel loop against reading past the row. At 4 bits a pixel, 10 pixels need
        // (40 + 7) / 8 = 5 bytes.
        if (line < tmsize_t((uint64_t(w) * bits + 7) / 8)) return std::nullopt;
        std::vector<uint8_t> row(static_cast<size_t>(line));
        for (uint32_t y = 0; y < h; y++) {
            if (TIFFReadScanline(t, row.data(), y, 0) < 0) return std::nullopt;
            if (!grow_rows(&p, y + 1)) throw std::bad_alloc();
            uint32_t* out = p.straight.data() + size_t(y) * w;
            for (uint32_t x = 0; x < w; x++) {
                uint64_t bit = uint64_t(x) * bits;
                // The first pixel of a byte is in its high bits. At 4 bits, pixel 2 starts at bit
                // 8 and is byte 1 shifted by 4; pixel 3 starts at bit 12 and is the same byte
                // shifted by 0.
                uint32_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & (entries - 1);
                out[x] = palette[index];
            }
        }
        return p;
    }
    if (has_photometric && photometric == PHOTOMETRIC_RGB && bits == 8 &&
        planar == PLANARCONFIG_CONTIG && !TIFFIsTiled(t) && (samples == 3 || samples == 4)) {
        tmsize_t line = TIFFScanlineSize(t);
        // As in the palette path, the line must cover what the pixel loop reads.
        if (line < tmsize_t(w) * samples) return std::nullopt;
        std::vector<uint8_t> row(static_cast<size_t>(line));
        for (uint32_t y = 0; y < h; y++) {
            if (TIFFReadScanline(t, row.data(), y, 0) < 0) return std::nullopt;
            if (!grow_rows(&p, y + 1)) throw std::bad_alloc();
            uint32_t* out = p.straight.data() + size_t(y) * w;
            for (uint32_t x = 0; x < w; x++) {
                const uint8_t* s4 = row.data() + size_t(x) * samples;
                uint32_t a = samples == 4 ? s4[3] : 255;
                uint32_t px = a << 24 | uint32_t(s4[0]) << 16 | uint32_t(s4[1]) << 8 | s4[2];
                // Associated alpha means the stored colour was already multiplied by alpha; the
                // pixels kept here are straight.
                out[x] = associated ? unpremultiply(px) : px;
            }
        }
        return p;
    }
    if (!tiff_read_rgba(t, &p)) return std::nullopt;
    bool alpha = extras > 0;
    for (uint32_t& v : p.straight) {  // A, B, G, R from the top byte down
        // Swaps red and blue and leaves alpha and green in place: 0x80112233 becomes 0x80332211.
        uint32_t px = (v & 0xFF00FF00u) | (v & 0xFF) << 16 | (v >> 16 & 0xFF);
        v = alpha ? unpremultiply(px) : px;
    }
    return p;
}

// 8-bit RGBA, unassociated alpha, LZW.
bool tiff_encode(const uint32_t* pixels, uint32_t w, uint32_t h, std::vector<uint8_t>& out) {
    // Writing starts at position 0 with size 0, so out has to arrive empty; encode_pixels clears
    // it.
    TiffStream s{nullptr, &out, 0, 0};
    TiffFile file;
    file.t = tiff_open(&s, "w");
    TIFF* t = file.t;
    if (!t) return false;
    uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    // The chain stops at the first refused tag. Rows per strip comes last because
    // TIFFDefaultStripSize works from the dimensions and sample layout set before it.
    bool ok = TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w) && TIFFSetField(t, TIFFTAG_IMAGELENGTH, h) &&
              TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8) && TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4) &&
              TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra) &&
              TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
              TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW) &&
              TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
              TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    std::vector<uint8_t> row(size_t(w) * 4);
    for (uint32_t y = 0; ok && y < h; y++) {
        for (uint32_t x = 0; x < w; x++) {
            uint32_t px = pixels[size_t(y) * w + x];
            uint8_t* o = row.data() + 4 * size_t(x);
            o[0] = uint8_t(px >> 16), o[1] = uint8_t(px >> 8), o[2] = uint8_t(px), o[3] = uint8_t(px >> 24);
        }
        ok = TIFFWriteScanline(t, row.data(), y, 0) >= 0;
    }
    // Closing writes the pending data and the directory through tiff_write, so s.size is final
    // only after this and the resize must follow.
    TIFFClose(file.t);
    file.t = nullptr;
    out.resize(size_t(s.size));
    return ok;
}

}  // namespace

// The position in the table is the format number; numbers outside 0 to 4 give an empty string.
const char* format_name(int format) {
    static const char* names[] = {"BMP", "PNG", "GIF", "JPEG", "TIFF"};
    return format >= 0 && format <= 4 ? names[format] : "";
}

// Looks at leading bytes alone, so a match promises nothing about the rest. The length is tested
// before the comparison, so short input yields -1 without reading past n.
int sniff(const uint8_t* b, size_t n) {
    auto starts = [&](std::initializer_list<uint8_t> s) {
        return n >= s.size() && std::equal(s.begin(), s.end(), b);
    };
    if (starts({0x89, 'P', 'N', 'G'})) return IMAGE_PNG;
    if (starts({0xFF, 0xD8, 0xFF})) return IMAGE_JPEG;
    if (starts({'B', 'M'})) return IMAGE_BMP;
    if (n >= 6 && starts({'G', 'I', 'F', '8'}) && (b[4] == '7' || b[4] == '9') && b[5] == 'a')
        return IMAGE_GIF;
    if (starts({'I', 'I', 0x2A, 0}) || starts({'M', 'M', 0, 0x2A})) return IMAGE_TIFF;
    return -1;
}

void set_pixel_limit(uint64_t pixels) { g_pixel_limit = pixels; }

std::optional<Pixels> decode_pixels(const uint8_t* bytes, size_t n) {
    Pixels p;
    bool ok = false;
    // The flag survives from an earlier failed decode on this thread; left set, it would turn a
    // merely bad image into no-memory.
    g_no_memory = false;
    switch (sniff(bytes, n)) {
        case IMAGE_PNG: {
            // reader and p live in this frame, below the setjmp in png_decode, so a longjmp does
            // not skip their destructors.
            Reader reader{bytes, n, 0};
            ok = png_decode(&reader, &p);
            break;
        }
        case IMAGE_JPEG: ok = jpeg_decode(bytes, n, &p); break;
        case IMAGE_GIF: return gif_decode(bytes, n);
        case IMAGE_TIFF: return tiff_decode(bytes, n);
        case IMAGE_BMP: return bmp::decode(bytes, n, g_pixel_limit);
        default: return std::nullopt;
    }
    // Thrown here, where no C library frame is left on the stack.
    if (g_no_memory) throw std::bad_alloc();
    if (!ok) return std::nullopt;
    return p;
}

NodeId decode_frame(const uint8_t* bytes, size_t n) {
    std::optional<Pixels> p = support::no_memory_guard([&] { return decode_pixels(bytes, n); });
    // Decoders report a Ctrl-C the same way as bad data, so this must come before the return of 0
    // that means the bytes are not a usable image.
    if (!p) interrupt::check();  // the decoder gave up for a Ctrl-C
    if (!p) return 0;
    return new_record(std::move(*p), BITMAP_VALID);
}

NodeId load_binary(const uint8_t* bytes, size_t n) { return decode_frame(bytes, n); }

// Returns 0 when the file cannot be opened, reading fails, or the bytes do not decode.
NodeId load_file(const std::string& path) {
    std::vector<uint8_t> data;
    {
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) return 0;
        uint8_t chunk[65536];
        size_t got;
        // a device such as /dev/zero never ends: a Ctrl-C stops it
        while (!interrupt::pending() && (got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            data.insert(data.end(), chunk, chunk + got);
        bool failed = std::ferror(f);
        std::fclose(f);
        // Comes after fclose, so a halt does not leave the file open. ferror was read earlier
        // because the stream is gone after closing.
        interrupt::check();
        if (failed) return 0;
    }
    return decode_frame(data.data(), data.size());
}

// out holds a finished image only when the status is ok; a failed TIFF can leave partial bytes in
// it.
EncodeStatus encode_pixels(const uint32_t* pixels, uint32_t w, uint32_t h, int format,
                           std::vector<uint8_t>& out) {
    out.clear();
    RawBuffer raw;
    bool ok = false;
    switch (format) {
        case IMAGE_BMP:
            bmp::encode(pixels, w, h, out);
            return EncodeStatus::ok;
        case IMAGE_TIFF: ok = tiff_encode(pixels, w, h, out); return ok ? EncodeStatus::ok : EncodeStatus::failed;
        case IMAGE_PNG: ok = png_encode(pixels, w, h, &raw); break;
        case IMAGE_GIF: ok = gif_encode(pixels, w, h, &raw); break;
        case IMAGE_JPEG: {
            unsigned char* buffer = nullptr;
            unsigned long size = 0;
            ok = jpeg_encode(pixels, w, h, &buffer, &size);
            if (ok) out.assign(buffer, buffer + size);
            // The JPEG buffer comes from the library's malloc, so it is released here separately
            // from raw.
            std::free(buffer);
            return ok ? EncodeStatus::ok : EncodeStatus::failed;
        }
        default: return EncodeStatus::no_encoder;
    }
    if (ok) out.assign(raw.data, raw.data + raw.size);
    // Shared by PNG and GIF, after failure too; freeing a null pointer is harmless if nothing was
    // written.
    std::free(raw.data);
    return ok ? EncodeStatus::ok : EncodeStatus::failed;
}

// Returns 0, with a message, for a format number outside 0 to 4, and otherwise 1. A null record or
// a bitmap with a zero side is not an error: it gives an empty binary.
int encode_to_stream(Cell* out, NodeId record, int format) {
    if (format < 0 || format > 4) {
        console_out::write_cstring("Cannot find image encoder\n");
        return 0;
    }
    uint32_t w = record ? bitmap_width(record) : 0, h = record ? bitmap_height(record) : 0;
    std::vector<uint8_t> bytes;
    if (w && h) {
        EncodeStatus status = encode_pixels(get_converted_bitmap(record, false), w, h, format, bytes);
        if (status != EncodeStatus::ok) {
            // The error carries the format's name as a word, so the user sees which codec failed.
            Cell name = make_cell(TYPE_WORD, 0, symbol::make(format_name(format)), context::NO_INDEX);
            support::fire_error(ErrorId::access_no_codec, &name);
        }
    }
    binary::make_at(out, uint32_t(bytes.size()));
    if (!bytes.empty()) binary::append_bytes(out, bytes.data(), uint32_t(bytes.size()));
    return 1;
}

}  // namespace zun::image_codec
