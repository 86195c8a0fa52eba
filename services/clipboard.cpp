/*
 * Turns values into lists of clipboard targets and target data back into values, with the display
 * hidden behind Backend. For writing, offer_for picks the targets by the value's type and builds
 * all their bytes before the back end takes ownership. For reading, push_read gets the list of
 * targets and tries files, then text, then images, leaving the result on the evaluation stack.
 * Back-end answers steer both readers: refused moves on to another target, while failed ends the
 * read with false. The in-memory display keeps its single offer in g_memory, and the text-only
 * calls for the edit control share the same text conversion.
 */
#include "services/clipboard.hpp"

#include <algorithm>
#include <cstring>
#include <map>

#include "core/support.hpp"
#include "core/symbols.hpp"
#include "core/unicode.hpp"
#include "datatypes/context.hpp"
#include "datatypes/logic.hpp"
#include "datatypes/series/block.hpp"
#include "datatypes/series/file.hpp"
#include "datatypes/series/image.hpp"
#include "datatypes/series/string.hpp"
#include "interpreter/eval.hpp"
#include "interpreter/stack.hpp"
#include "platform/controls/controls.hpp"
#include "platform/display.hpp"
#include "platform/platform.hpp"
#include "platform/window.hpp"
#include "services/clipboard_formats.hpp"
#include "services/image_codecs.hpp"
#include "services/image_record.hpp"
#include "services/os_info.hpp"

namespace zun::clipboard {

namespace ic = image_codec;

namespace {

// Loops below compare a target with these constants by pointer, as in target == LATIN1_TEXT. That
// holds because they iterate over these very pointers; a name that comes from a back end has to be
// compared as text, as has() does.
constexpr const char* UTF8_TEXT = "UTF8_STRING";
constexpr const char* MIME_TEXT = "text/plain;charset=utf-8";
constexpr const char* LATIN1_TEXT = "STRING";
constexpr const char* URI_LIST = "text/uri-list";
constexpr const char* GNOME_FILES = "x-special/gnome-copied-files";
constexpr const char* IMAGE_TARGETS[] = {"image/png", "image/jpeg", "image/gif"};
constexpr const char* BMP_TARGETS[] = {"image/bmp", "image/x-bmp"};

// The DIB layout written, and the only one read as raw pixels.
constexpr uint32_t FILE_HEADER = 14, V5_HEADER = 124;
constexpr uint32_t MASK_R = 0x00FF0000, MASK_G = 0x0000FF00, MASK_B = 0x000000FF, MASK_A = 0xFF000000;

// Little-endian whatever the machine: the pixel offset 138 (0x8A) is stored as 8A 00 00 00. The
// caller must have sized the string to hold all four bytes.
void put32(std::string& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) out[at + i] = char(v >> (8 * i));
}
uint32_t get32(std::string_view in, size_t at) {
    uint32_t v = 0;
    // The cast to uint8_t comes first so that a byte of 0x80 or more is not sign-extended over the
    // higher bytes.
    for (int i = 0; i < 4; i++) v |= uint32_t(uint8_t(in[at + i])) << (8 * i);
    return v;
}

// A BMP file: file header, BITMAPV5HEADER, top-down 32-bit pixels.
std::string dib_file(const uint32_t* pixels, uint32_t width, uint32_t height) {
    // Widened before multiplying, so the product is not cut to 32 bits.
    const size_t image = size_t(width) * height * 4;
    // Zero-filled, so each header field not set below reads as 0.
    std::string out(FILE_HEADER + V5_HEADER + image, '\0');
    out[0] = 'B';
    out[1] = 'M';
    put32(out, 2, uint32_t(out.size()));
    put32(out, 10, FILE_HEADER + V5_HEADER);
    const size_t h = FILE_HEADER;
    put32(out, h, V5_HEADER);
    put32(out, h + 4, width);
    // A negative height marks top-down rows, so the pixels can be copied without flipping: height
    // 2 is stored as 0xFFFFFFFE. push_own_dib tests this sign to recognise the layout.
    put32(out, h + 8, uint32_t(-int32_t(height)));
    out[h + 12] = 1;   // planes
    out[h + 14] = 32;  // bits per pixel
    put32(out, h + 16, 3);  // BI_BITFIELDS
    put32(out, h + 20, uint32_t(image));
    put32(out, h + 40, MASK_R);
    put32(out, h + 44, MASK_G);
    put32(out, h + 48, MASK_B);
    put32(out, h + 52, MASK_A);
    put32(out, h + 56, 0x57696E20);  // LCS_WINDOWS_COLOR_SPACE
    put32(out, h + 108, 4);          // LCS_GM_IMAGES
    // Words are copied in the machine's own order, which agrees with the masks above on a
    // little-endian machine.
    std::memcpy(out.data() + h + V5_HEADER, pixels, image);
    return out;
}

Offer text_offer(std::string text) {
    const Bytes utf8(std::move(text));
    // Pure ASCII is byte for byte the same in Latin-1, so that target can share the UTF-8 bytes;
    // only other text pays for a conversion and a second buffer.
    const bool ascii = std::all_of(utf8.str().begin(), utf8.str().end(), [](char c) { return uint8_t(c) < 0x80; });
    const Bytes latin1 = ascii ? utf8 : Bytes(utf8_to_latin1(utf8.str()));
    return {{UTF8_TEXT, utf8}, {MIME_TEXT, utf8}, {"TEXT", utf8}, {LATIN1_TEXT, latin1}};
}

Offer text_offer(Cell* str) {
    // encoded straight into the target's bytes: a copied text may be megabytes
    const uint32_t unit = string::buffer_of(str)->unit();
    const uint8_t* head = string::head_pointer(str);
    // Counted in characters, hence n * unit for the byte range below. A negative length is treated
    // as empty text.
    const size_t n = size_t(std::max(string::length_from_head(str), 0));
    // Sized in full beforehand, because write_utf8 gets a bare pointer and cannot grow the string.
    std::string text(unicode::utf8_size_of_units(head, head + n * unit, unit), '\0');
    unicode::write_utf8(str, reinterpret_cast<uint8_t*>(text.data()), int32_t(n), false);
    return text_offer(std::move(text));
}

// Offers the items from the block's current index to its end. A single item that is not a file!,
// or cannot be converted, raises an error for the whole block, so no partial list is offered.
Offer files_offer(const Cell* blk) {
    std::vector<std::string> paths;
    // Prefixed to relative paths: under /srv, a.txt becomes /srv/a.txt. In the root directory the
    // cwd already ends in a slash, and the test for that avoids //a.txt.
    const std::string cwd = platform::get_current_dir();
    for (int32_t i = block::head_index(blk); i < block::length_from_start(blk); i++) {
        Cell item = *block::cell_at(blk, i);
        std::string path;
        if (!item.is(TYPE_FILE) || !file::to_os_c_string(&item, path))
            support::fire_error(ErrorId::script_invalid_arg, blk);
        // Other programs need whole paths.
        if (path.empty() || path[0] != '/') path = cwd + (cwd.ends_with('/') ? "" : "/") + path;
        paths.push_back(std::move(path));
    }
    return {{URI_LIST, paths_to_uri_list(paths)}, {GNOME_FILES, paths_to_gnome_copied(paths)}};
}

Offer image_offer(const Cell* img) {
    const uint32_t w = image::width_of(img), h = image::height_of(img);
    const NodeId record = img->data2;
    // An image without a record or without area gives an empty offer, which still takes the
    // clipboard but holds no data.
    if (!record || !w || !h) return {};
    const uint32_t* pixels = ic::get_converted_bitmap(record, false);
    std::vector<uint8_t> png;
    if (ic::encode_pixels(pixels, w, h, ic::IMAGE_PNG, png) != ic::EncodeStatus::ok)
        support::fire_error(ErrorId::access_bad_media);
    // Asked for again, so dib_file does not depend on the first pointer staying valid through
    // encode_pixels.
    pixels = ic::get_converted_bitmap(record, false);
    return {{"image/png", std::string(png.begin(), png.end())}, {"image/bmp", dib_file(pixels, w, h)}};
}

// ---- reading ----

Cell* push_false() {
    const Cell no = logic::make_value(false);
    return stack::push(&no);
}

// Up to the first NUL; invalid UTF-8 as U+FFFD. Valid text is used as it
// lies (a clipboard may hold megabytes).
std::string_view text_of(std::string_view bytes, bool latin1, std::string* converted) {
    // With no NUL, find returns npos and the whole input is kept. The view returned points either
    // into the caller's bytes or into *converted, so both must outlive its use.
    bytes = bytes.substr(0, bytes.find('\0'));
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    if (latin1) *converted = latin1_to_utf8(bytes);
    else if (!unicode::is_valid_utf8(p, p + bytes.size())) *converted = os_info::valid_utf8(bytes.data(), bytes.size());
    else return bytes;
    return *converted;
}

Cell* push_text(std::string_view bytes, bool latin1) {
    // Declared before the view that may point into it, and alive until the text has been loaded.
    std::string converted;
    const std::string_view text = text_of(bytes, latin1, &converted);
    // the string loader takes a leading byte order mark for a file's
    if (text.size() > UINT32_MAX / 4 || text.starts_with("\xEF\xBB\xBF"))
        return os_info::push_text(text.data(), text.size());
    // The cast cannot cut the length, since larger texts have already gone the other way.
    return string::load_c_text(text.data(), uint32_t(text.size()), 0);
}

}  // namespace

// Each path through to-zun-file (a file! made directly when the library
// does not define it).
Cell* push_files(const std::vector<std::string>& paths) {
    // Pushed before the per-path scopes open, so it stays on the stack as the result while each
    // path's temporaries come and go.
    Cell* blk = block::push_new(int32_t(paths.size()));
    const uint32_t symbol = symbol::make("to-zun-file");
    for (const std::string& path : paths) {
        stack::StackScope scope;
        // Looked up afresh for each path, so a call that redefines the word affects the paths
        // after it.
        const Cell* fn = context::find_word_value(symbol, context::global());
        Cell* text = os_info::push_text(path.data(), path.size());
        if (fn && fn->is(TYPE_FUNCTION)) {
            // A copy of the function is called, not the cell in the context, which the called code
            // could change. The argument has to be pushed right after it, and the result is then
            // read from the top of the stack.
            Cell* held = stack::push(fn);
            Cell* arg = stack::push(text);
            const Cell name = context::resolve_symbol(context::global(), symbol);
            // Anything but a normal return is passed on at once, so an error or other early exit
            // in to-zun-file abandons the whole block.
            if (Flow flow = interpreter::call_function(held, arg, 1, true, &name); flow != Flow::normal)
                interpreter::raise_pending(flow);
            block::append_cell(blk, stack::top());
        } else {
            // Retypes the string cell in place, which relies on string! and file! having the same
            // cell layout.
            text->set_type(TYPE_FILE);
            block::append_cell(blk, text);
        }
    }
    return blk;
}

namespace {

Cell* push_image(NodeId record) {
    // The slot is set to none before anything can fail, so the stack holds a proper value while
    // the error is raised or the image is made. A zero record, as from a failed load, raises the
    // error instead of giving none.
    Cell* cell = stack::push_cell();
    *cell = make_cell(TYPE_NONE);
    if (!record) support::fire_error(ErrorId::access_bad_media);
    return image::make_at(cell, record);
}

// The top-down 32-bit bit-field DIB we write is taken as it lies; a short one
// is refused like any corrupt image.
std::optional<Cell*> push_own_dib(std::string_view bmp) {
    // Has three outcomes: nullopt leaves the data to the general decoder, a cell is the finished
    // answer, and an error is raised for data in this layout that is damaged.
    if (bmp.size() < FILE_HEADER + V5_HEADER || bmp[0] != 'B' || bmp[1] != 'M') return std::nullopt;
    const size_t h = FILE_HEADER;
    // Header size, depth, compression, masks and the sign of the height must all match dib_file;
    // any difference sends the data to the general decoder.
    const bool ours = get32(bmp, h) == V5_HEADER && uint8_t(bmp[h + 14]) == 32 && get32(bmp, h + 16) == 3 &&
                      get32(bmp, h + 40) == MASK_R && get32(bmp, h + 44) == MASK_G &&
                      get32(bmp, h + 48) == MASK_B && get32(bmp, h + 52) == MASK_A &&
                      int32_t(get32(bmp, h + 8)) < 0;
    if (!ours) return std::nullopt;
    // Negated in 64 bits, because the lowest 32-bit value has no positive counterpart there. A
    // stored 0xFFFFFFFE gives height 2.
    const int64_t width = int32_t(get32(bmp, h + 4)), height = -int64_t(int32_t(get32(bmp, h + 8)));
    if (width <= 0) return stack::push(&shared_none_cell);
    // The size test runs first, so the byte count is worked out only for dimensions it has
    // accepted. A 2 by 2 image needs 138 + 16 = 154 bytes; extra bytes at the end are allowed.
    if (!ic::size_ok(width, height) ||
        uint64_t(FILE_HEADER + V5_HEADER) + uint64_t(width) * uint64_t(height) * 4 > bmp.size())
        support::fire_error(ErrorId::access_bad_media);
    const auto* pixels = reinterpret_cast<const uint8_t*>(bmp.data() + FILE_HEADER + V5_HEADER);
    return push_image(ic::bitmap_from_memory(uint32_t(width), uint32_t(height), 0, pixels));
}

bool has(const std::vector<std::string>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// An owner that refuses TARGETS is asked for text directly.
Cell* push_text_asked(Backend& from) {
    std::string bytes;
    // UTF-8 comes first because Latin-1 can carry fewer characters. If both are refused the answer
    // is none, while a failed transfer ends with false.
    for (const char* target : {UTF8_TEXT, LATIN1_TEXT}) {
        Backend::Got got = from.fetch(target, &bytes);
        if (got == Backend::Got::failed) return push_false();
        if (got == Backend::Got::data) return push_text(bytes, target == LATIN1_TEXT);
    }
    return stack::push(&shared_none_cell);
}

}  // namespace

Offer offer_for(const Cell* value) {
    Cell v = *value;
    switch (v.type()) {
        // Writing none therefore takes the clipboard with no targets, which drops whatever was
        // there.
        case TYPE_NONE: return {};
        case TYPE_STRING: return text_offer(&v);
        case TYPE_BLOCK: return files_offer(&v);
        case TYPE_IMAGE: return image_offer(&v);
        default: support::fire_error(ErrorId::script_invalid_arg, &v);
    }
}

// The order of the loops is the order of preference, and the first target that yields a value ends
// the read. Text thus wins over an image when an owner offers both.
Cell* push_read(Backend& from) {
    std::vector<std::string> targets;
    switch (from.targets(&targets)) {
        case Backend::Got::failed: return push_false();
        case Backend::Got::refused: return push_text_asked(from);
        case Backend::Got::data: break;
    }
    // One buffer serves all fetches, so each result has to be used up before the next target is
    // asked for.
    std::string bytes;
    // Asks for a listed target: nullopt when the transfer failed, false when
    // the owner would not give it after all.
    auto fetch = [&](std::string_view target) -> std::optional<bool> {
        // An unlisted target costs no request to the owner.
        if (!has(targets, target)) return false;
        Backend::Got got = from.fetch(std::string(target), &bytes);
        if (got == Backend::Got::failed) return std::nullopt;
        return got == Backend::Got::data;
    };
    // File managers offer the names as text too: local files win.
    for (const char* target : {URI_LIST, GNOME_FILES}) {
        std::optional<bool> got = fetch(target);
        // An empty optional means a failed transfer and ends the read; a false inside it only
        // moves on to the next target.
        if (!got) return push_false();
        if (!*got) continue;
        auto paths = target == URI_LIST ? uri_list_to_paths(bytes) : gnome_copied_to_paths(bytes);
        // A list that gives no paths value is not an error: the loop goes on, and the same copy
        // can still be read as text.
        if (paths) return push_files(*paths);
    }
    for (const char* target : {UTF8_TEXT, MIME_TEXT, LATIN1_TEXT}) {
        std::optional<bool> got = fetch(target);
        if (!got) return push_false();
        if (*got) return push_text(bytes, target == LATIN1_TEXT);
    }
    for (const char* target : IMAGE_TARGETS) {
        std::optional<bool> got = fetch(target);
        if (!got) return push_false();
        // Data that arrives but cannot be decoded raises an error in push_image; the remaining
        // image targets are not tried.
        if (*got) return push_image(ic::load_binary(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    }
    for (const char* target : BMP_TARGETS) {
        std::optional<bool> got = fetch(target);
        if (!got) return push_false();
        if (!*got) continue;
        // Tried before the general loader, so an image written by dib_file comes back without a
        // decoding pass.
        if (std::optional<Cell*> dib = push_own_dib(bytes)) return *dib;
        return push_image(ic::load_binary(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    }
    // Reached when the owner listed targets but none of the known ones gave a value, as after
    // writing none.
    return stack::push(&shared_none_cell);
}

// ---- the in-memory display's clipboard ----

namespace {

// Plays both sides of the clipboard: the program writes through own, and the memory functions
// below act as another program on the same state.
struct MemoryClipboard final : Backend {
    bool owned = false, refuse_targets = false;
    Offer offer;

    bool own(Offer o) override {
        owned = true;
        // Reset by each new owner, which is why memory::put has to set the flag after calling own.
        refuse_targets = false;
        offer = std::move(o);
        return true;
    }
    Got targets(std::vector<std::string>* out) override {
        // No owner and an owner that hides its list look the same here. push_read then asks for
        // text directly, and only in the second case can that succeed.
        if (!owned || refuse_targets) return Got::refused;
        *out = memory::targets();
        return Got::data;
    }
    Got fetch(const std::string& target, std::string* out) override {
        // Ignores refuse_targets, so data can still be fetched when the list is withheld. This
        // back end never answers failed.
        std::optional<std::string> data = memory::get(target);
        if (!data) return Got::refused;
        *out = std::move(*data);
        return Got::data;
    }
};

MemoryClipboard g_memory;

}  // namespace

namespace memory {
void put(Offer offer, bool refuse_targets) {
    // Must come before the flag is set, since own clears it.
    g_memory.own(std::move(offer));
    g_memory.refuse_targets = refuse_targets;
}
void clear() {
    // Ownership is what the readers test; a refuse_targets left over from before has no effect
    // until own resets it.
    g_memory.owned = false;
    g_memory.offer.clear();
}
bool owned() { return g_memory.owned; }
std::vector<std::string> targets() {
    if (!g_memory.owned) return {};
    // These three are listed as an owner would list them but carry no data: get("TARGETS") finds
    // nothing unless the offer itself has such an entry.
    std::vector<std::string> out{"TARGETS", "TIMESTAMP", "MULTIPLE"};
    for (const Target& t : g_memory.offer) out.push_back(t.name);
    return out;
}
std::optional<std::string> get(std::string_view target) {
    if (!g_memory.owned) return std::nullopt;
    // The first entry of that name wins, and the caller gets its own copy of the bytes.
    for (const Target& t : g_memory.offer)
        if (t.name == target) return t.bytes.str();
    return std::nullopt;
}
}  // namespace memory

// ---- the routines ----

Backend* current_backend() {
    // Tried on each call while no display is open, so clipboard use alone can open one.
    if (!win::is_open() && !win::open_from_environment()) return nullptr;
    if (win::display()->name() == "memory") return &g_memory;
    return x11_backend();
}

Cell* push_read_clipboard() {
    Backend* b = current_backend();
    return b ? push_read(*b) : push_false();
}

bool write_clipboard(const Cell* value) {
    Offer offer = offer_for(value);  // bad values raise with or without a display
    Backend* b = current_backend();
    return b && b->own(std::move(offer));
}

namespace {

// Has no branch for the in-memory store, so selecting text there cannot replace what was copied.
Backend* primary_backend() {
    if (!win::is_open() && !win::open_from_environment()) return nullptr;
    return x11_primary_backend();
}

// Reads text only, so copied files arrive as whatever text their owner offers for them. On false,
// *out is left untouched.
bool read_text_from(Backend* b, std::string* out) {
    if (!b) return false;
    std::vector<std::string> targets;
    const Backend::Got listed = b->targets(&targets);
    if (listed == Backend::Got::failed) return false;
    std::string bytes;
    for (const char* target : {UTF8_TEXT, MIME_TEXT, LATIN1_TEXT}) {
        // An owner that refuses TARGETS is asked for each directly.
        if (listed == Backend::Got::data && !has(targets, target)) continue;
        // A refusal moves on to the next encoding, but a failed transfer gives up at once, as in
        // push_read.
        const Backend::Got got = b->fetch(target, &bytes);
        if (got == Backend::Got::failed) return false;
        if (got == Backend::Got::data) {
            // Has to live until the assignment below has copied the text, because the view may
            // point into it.
            std::string converted;
            *out = text_of(bytes, target == LATIN1_TEXT, &converted);
            return true;
        }
    }
    return false;
}

// The view is copied into a string of its own, so the offer stays valid after the caller's buffer
// is gone.
bool write_text_to(Backend* b, std::string_view utf8) { return b && b->own(text_offer(std::string(utf8))); }

}  // namespace

bool read_text(std::string* out) { return read_text_from(current_backend(), out); }
bool write_text(std::string_view utf8) { return write_text_to(current_backend(), utf8); }
bool read_primary_text(std::string* out) { return read_text_from(primary_backend(), out); }
bool write_primary_text(std::string_view utf8) { return write_text_to(primary_backend(), utf8); }

void install_edit_clipboard() {
    // Only the functions are handed over; the back end is looked up at each call, so the display
    // need not be settled when this runs.
    win::set_edit_clipboard(read_text, write_text);
    win::set_edit_primary(read_primary_text, write_primary_text);
}

}  // namespace zun::clipboard
