/*
 * Keeps images as two linked parts: a small record in collected memory and a heap-allocated Pixels
 * object reached through the record's external-resource entry. The makers fill a complete Pixels
 * first and pass it to new_record, which charges its bytes, allocates the record and registers the
 * pixels. Later access starts from the node: get_bitmap and get_converted_bitmap return one of the
 * two pixel buffers, first rebuilding it from the other when the record's flags call for it.
 * File-level counters, shared by all records, decide when pixel memory should prompt a collection.
 */
#include "services/image_record.hpp"

#include <algorithm>
#include <cstring>

#include "core/collector.hpp"
#include "core/externals.hpp"
#include "core/memory.hpp"

namespace zun::image_codec {

namespace {

// The words are 32 bits wide, so the heap address cannot be kept here; resource holds the entry's
// index instead, and pixels_of turns it back into a pointer.
struct Record {
    uint32_t flags;
    uint32_t source;
    uint32_t bitmap;
    uint32_t size;
    uint32_t resource;
    uint32_t attached;
};
static_assert(sizeof(Record) == 24);

int g_kind = 0;
size_t g_live = 0;

// Pixels live outside the series frames, so their allocations would never
// prompt a collection on their own: once more pixel bytes were made since
// the last collection than survived it (and at least COLLECT_AFTER), one runs.
// A few pages of a drawing's size: pixels dropped by the page go back soon.
constexpr size_t COLLECT_AFTER = size_t(8) << 20;
// Bytes held now, bytes made since the last collection seen, and bytes that were held just after
// it.
size_t g_live_bytes = 0, g_made_bytes = 0, g_survivors = 0;
uint32_t g_collections_seen = 0;

size_t bytes_of(const Pixels& p) { return (p.straight.capacity() + p.premultiplied.capacity()) * 4; }

// Called before the record is allocated. With few survivors the limit is 8388608 bytes: three 1000
// x 1000 images charge 4000000 each, and the third brings the sum to 12000000 and prompts a
// collection. With 20 MiB surviving, more than 20 MiB must be made first.
void account(size_t bytes) {
    // A collection may also have run for other reasons; its survivors then become the new baseline
    // before these bytes are charged.
    if (memory::collection_count() != g_collections_seen) {
        g_collections_seen = memory::collection_count();
        g_made_bytes = 0;
        g_survivors = g_live_bytes;
    }
    g_made_bytes += bytes;
    if (g_made_bytes > std::max(COLLECT_AFTER, g_survivors)) {
        memory::maybe_collect();
        g_collections_seen = memory::collection_count();
        g_made_bytes = 0;
        g_survivors = g_live_bytes;
    }
}
collector::Anchor g_anchor;

void release_pixels(uintptr_t resource) {
    Pixels* p = reinterpret_cast<Pixels*>(resource);
    if (!p) return;
    if (p->attached) release(p->attached);
    // Clamped because refresh_straight can grow a buffer without adding to the counter; a plain
    // subtraction could wrap around to a huge value.
    g_live_bytes -= std::min(g_live_bytes, bytes_of(*p));
    delete p;
    g_live--;
}

// The kind is registered again on a new memory manager (the tables are new).
int kind() {
    if (!g_anchor.current()) {
        g_anchor.make();
        g_kind = externals::register_kind("image", release_pixels);
    }
    return g_kind;
}

Record* record_of(NodeId node) { return reinterpret_cast<Record*>(memory::buffer_of(node)->head_ptr()); }

void drop_attached(Record* r, Pixels* p) {
    if (p->attached) release(p->attached);
    p->attached = nullptr;
    r->attached = 0;
}

// The straight buffer rebuilt from the premultiplied one after drawing.
void refresh_straight(Record* r, Pixels* p) {
    // Drawing made the premultiplied copy the newer one, so the straight buffer loses its valid
    // mark here and falls through to the rebuild below.
    if (r->flags & DRAWN) r->flags &= ~(DRAWN | BITMAP_VALID);
    if (r->flags & BITMAP_VALID) return;
    if (!p->premultiplied.empty()) {
        p->straight.resize(p->count());
        std::transform(p->premultiplied.begin(), p->premultiplied.end(), p->straight.begin(),
                       unpremultiply);
    }
    r->bitmap = 1;
    r->flags |= BITMAP_VALID;
}

// Starts as opaque white, which is what make_bitmap leaves wherever its input bytes run out.
Pixels blank(uint32_t width, uint32_t height) {
    Pixels p;
    p.width = width;
    p.height = height;
    p.straight.assign(p.count(), 0xFFFFFFFFu);
    return p;
}

}  // namespace

size_t live_records() { return g_live; }

// Zero sides pass. The side limit keeps each side within its 16-bit half of the size word, and the
// byte limit is tested in 64 bits: 23170 x 23170 needs 2147395600 bytes and passes, 23171 x 23171
// needs 2147580964 and does not.
bool size_ok(int64_t width, int64_t height) {
    if (width < 0 || height < 0 || width > MAX_SIDE || height > MAX_SIDE) return false;
    return uint64_t(width) * uint64_t(height) * 4 <= MAX_BYTES;
}

Attached* make_attached(void* object, void (*release_fn)(void*)) {
    return new Attached{object, release_fn, 1};
}
void retain(Attached* a) {
    if (a) a->references++;
}
void release(Attached* a) {
    if (!a || --a->references) return;
    if (a->release) a->release(a->object);
    delete a;
}

// Rounds to nearest: alpha 128 with component 200 gives (25600 + 127) / 255 = 100. Going back
// gives (25500 + 64) / 128 = 199, so a round trip can lose a step, and at alpha 0 the colour is
// lost entirely.
uint32_t premultiply(uint32_t pixel) {
    uint32_t a = pixel >> 24;
    if (a == 255) return pixel;
    auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
    return a << 24 | mul((pixel >> 16) & 255) << 16 | mul((pixel >> 8) & 255) << 8 |
           mul(pixel & 255);
}
uint32_t unpremultiply(uint32_t pixel) {
    uint32_t a = pixel >> 24;
    if (a == 255) return pixel;
    if (a == 0) return 0;
    // A component larger than its alpha would exceed a byte: 120 at alpha 100 gives 306, cut to
    // 255 so that it does not spill into the neighbouring channel.
    auto div = [a](uint32_t p) { return std::min<uint32_t>(255, (p * 255 + a / 2) / a); };
    return a << 24 | div((pixel >> 16) & 255) << 16 | div((pixel >> 8) & 255) << 8 |
           div(pixel & 255);
}

// Nothing global to set up: the libraries are used per call, and the kind is
// registered with the first record of each memory manager.
void init_factory() {}

NodeId new_record(Pixels&& pixels, uint32_t flags) {
    // The record first: its allocation may collect, and nothing is registered yet.
    account(bytes_of(pixels));
    NodeId node = memory::alloc_bytes(sizeof(Record));
    memory::SeriesBuffer* b = memory::buffer_of(node);
    // Marks the record's 24 bytes as the buffer's content.
    b->tail = b->head + sizeof(Record);
    Pixels* p = new Pixels(std::move(pixels));
    g_live++;
    g_live_bytes += bytes_of(*p);
    Record* r = record_of(node);
    r->flags = flags;
    r->source = p->premultiplied.empty() ? 0 : 1;
    r->bitmap = p->straight.empty() ? 0 : 1;
    // 640 x 480 is stored as 640 + 480 * 65536 = 31457920. A width above 65535 would run into the
    // height bits.
    r->size = p->width | p->height << 16;
    r->resource = uint32_t(externals::add(reinterpret_cast<uintptr_t>(p), kind()));
    r->attached = 0;
    return node;
}

uint32_t bitmap_width(NodeId node) { return record_of(node)->size & 0xFFFF; }
uint32_t bitmap_height(NodeId node) { return record_of(node)->size >> 16; }
uint32_t record_flags(NodeId node) { return record_of(node)->flags; }
Pixels* pixels_of(NodeId node) {
    return reinterpret_cast<Pixels*>(externals::resource(int32_t(record_of(node)->resource)));
}

void attach_bitmap(NodeId node, Attached* object) {
    Record* r = record_of(node);
    Pixels* p = pixels_of(node);
    if (p->attached && p->attached != object) release(p->attached);
    p->attached = object;
    r->attached = object ? 1 : 0;
}

Attached* get_attached_bitmap(NodeId node) {
    Record* r = record_of(node);
    Pixels* p = pixels_of(node);
    // Buys the object one more collection: sweep_attached_bitmap clears the flag the first time
    // and drops the object the next time unless it was asked for again.
    r->flags |= HANDED_OUT;
    retain(p->attached);
    return p->attached;
}

void drop_attached_bitmap(NodeId node) { drop_attached(record_of(node), pixels_of(node)); }

void invalidate_attached(NodeId node) {
    record_of(node)->flags |= DRAWN;
    drop_attached_bitmap(node);
}

void sweep_attached_bitmap(NodeId node) {
    Record* r = record_of(node);
    // An image reachable from several cells is visited several times in one collection. Without
    // this return, the second visit would find HANDED_OUT already cleared and drop an object still
    // in use.
    if (!externals::mark(int32_t(r->resource), 0)) return;
    if (r->flags & HANDED_OUT) r->flags &= ~HANDED_OUT;
    else if (Pixels* p = pixels_of(node); p && p->attached) drop_attached(r, p);
}

// The Pixels object and its entry stay registered, and the size word keeps the dimensions; the
// buffers go now rather than at the collector's sweep.
void release_bitmaps(NodeId node) {
    Record* r = record_of(node);
    Pixels* p = pixels_of(node);
    if (!p) return;
    drop_attached(r, p);
    // Must come before the swaps, since bytes_of reads the capacities they reset.
    g_live_bytes -= std::min(g_live_bytes, bytes_of(*p));
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<uint32_t>().swap(p->straight);
    std::vector<uint32_t>().swap(p->premultiplied);
    r->source = r->bitmap = 0;
    r->flags &= ~(BITMAP_VALID | SHARED | PREMULTIPLIED);
}

const uint32_t* get_converted_bitmap(NodeId node, bool premultiplied) {
    Record* r = record_of(node);
    Pixels* p = pixels_of(node);
    if (!premultiplied) return get_bitmap(node);
    // DRAWN is not a reason to rebuild: after drawing, the premultiplied copy is itself the newest
    // version.
    bool stale = p->premultiplied.empty() || (r->flags & MODIFIED) || !(r->flags & PREMULTIPLIED);
    if (stale && p->count()) {
        // Brings any drawing into the straight buffer before the premultiplied copy is overwritten
        // from it.
        refresh_straight(r, p);
        if (p->premultiplied.empty()) g_live_bytes += p->count() * 4;
        p->premultiplied.resize(p->count());
        std::transform(p->straight.begin(), p->straight.end(), p->premultiplied.begin(),
                       premultiply);
        // The attached object may wrap the buffer just rewritten, which resize may also have
        // moved.
        drop_attached(r, p);
        r->flags = (r->flags & ~(MODIFIED | SHARED)) | PREMULTIPLIED;
        r->source = 1;
    }
    return p->premultiplied.data();
}

// Converting first brings pending pixel writes into the copy. The flags are then replaced as a
// whole, which clears MODIFIED, DRAWN and HANDED_OUT, so drawing has to be announced with
// invalidate_attached after this call.
uint32_t* make_shared_bitmap(NodeId node) {
    Record* r = record_of(node);
    const uint32_t* data = get_converted_bitmap(node, true);
    // The straight buffer stays valid until something draws (DRAWN).
    r->flags = (r->flags & BITMAP_VALID) | SHARED | PREMULTIPLIED;
    return const_cast<uint32_t*>(data);
}

// Whoever writes through this pointer must also set MODIFIED, as set_pixel and a write lock do, or
// an existing premultiplied copy stays out of date.
uint32_t* get_bitmap(NodeId node) {
    Record* r = record_of(node);
    Pixels* p = pixels_of(node);
    refresh_straight(r, p);
    return p->straight.data();
}

// MODIFIED is set when the lock is taken, and unlocking just empties the handle. Finish writing
// before asking for the premultiplied copy: a conversion in between clears the flag, and later
// writes through the same lock go unnoticed.
Lock lock_bitmap(NodeId node, bool write) {
    Lock lock{node, get_bitmap(node), bitmap_width(node) * 4};
    if (write) record_of(node)->flags |= MODIFIED;
    return lock;
}
uint32_t* lock_data(const Lock& lock, uint32_t* stride) {
    if (stride) *stride = lock.stride;
    return lock.data;
}
void unlock_bitmap(Lock& lock) { lock = Lock{}; }

// The index counts pixels row by row (y * width + x) and must be below width * height.
uint32_t get_pixel(NodeId node, uint32_t index) { return get_bitmap(node)[index]; }
void set_pixel(NodeId node, uint32_t index, uint32_t pixel) {
    get_bitmap(node)[index] = pixel;
    record_of(node)->flags |= MODIFIED;
}

NodeId make_bitmap(uint32_t width, uint32_t height, const uint8_t* colour, int colour_length,
                   const uint8_t* rgb, size_t rgb_length, const uint8_t* alpha,
                   size_t alpha_length) {
    Pixels p = blank(width, height);
    size_t n = p.count();
    if (colour) {
        // The fourth byte is transparency, so 55 becomes a stored alpha of 200. The first three
        // bytes are read whatever colour_length says.
        uint32_t a = colour_length > 3 ? 255u - colour[3] : 255u;
        std::fill(p.straight.begin(), p.straight.end(),
                  a << 24 | uint32_t(colour[0]) << 16 | uint32_t(colour[1]) << 8 | colour[2]);
    } else {
        // Ten RGB bytes for a 2 x 2 image give three triples; the tenth byte is ignored and the
        // fourth pixel stays white.
        size_t triples = rgb ? std::min(n, rgb_length / 3) : 0;
        for (size_t i = 0; i < triples; i++)
            p.straight[i] = 0xFF000000u | uint32_t(rgb[3 * i]) << 16 |
                            uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
        size_t alphas = alpha ? std::min(n, alpha_length) : 0;
        for (size_t i = 0; i < alphas; i++)
            p.straight[i] = (p.straight[i] & 0xFFFFFF) | uint32_t(255 - alpha[i]) << 24;
    }
    return new_record(std::move(p), BITMAP_VALID | MODIFIED);
}

NodeId bitmap_from_memory(uint32_t width, uint32_t height, uint32_t stride,
                          const uint8_t* pixels) {
    Pixels p = blank(width, height);
    // Rows are copied one by one so that padding is skipped: width 3 with stride 16 copies 12
    // bytes and steps over 4.
    if (!stride) stride = width * 4;
    for (uint32_t y = 0; y < height; y++)
        std::memcpy(p.straight.data() + size_t(y) * width, pixels + size_t(y) * stride,
                    size_t(width) * 4);
    return new_record(std::move(p), BITMAP_VALID);
}

NodeId flip_vertical(NodeId node) {
    uint32_t w = bitmap_width(node), h = bitmap_height(node);
    Pixels p = blank(w, h);
    const uint32_t* src = get_bitmap(node);
    for (uint32_t y = 0; y < h; y++)
        std::copy_n(src + size_t(h - 1 - y) * w, w, p.straight.data() + size_t(y) * w);
    return new_record(std::move(p), BITMAP_VALID);
}

// Each target pixel takes the source pixel under its centre: shrinking 4 columns to 2 picks
// columns 1 and 3, growing 2 to 4 picks 0, 0, 1, 1. The products can pass 32 bits at large sides,
// hence the 64-bit operands.
NodeId resize(NodeId node, uint32_t width, uint32_t height) {
    uint64_t sw = bitmap_width(node), sh = bitmap_height(node);
    Pixels p = blank(width, height);
    const uint32_t* src = get_bitmap(node);
    std::vector<uint32_t> columns(width);
    for (uint64_t x = 0; x < width; x++) columns[x] = uint32_t(((2 * x + 1) * sw) / (2 * width));
    for (uint64_t y = 0; y < height; y++) {
        // The division yields a whole row number before it is multiplied by the row width;
        // multiplying first would land in the middle of a row.
        const uint32_t* row = src + ((2 * y + 1) * sh) / (2 * height) * sw;
        uint32_t* out = p.straight.data() + y * width;
        for (uint32_t x = 0; x < width; x++) out[x] = row[columns[x]];
    }
    return new_record(std::move(p), BITMAP_VALID);
}

NodeId crop(NodeId node, int64_t x, int64_t y, int64_t width, int64_t height) {
    int64_t w = bitmap_width(node), h = bitmap_height(node);
    // The rectangle is cut, not shifted: on a width of 100, x -10 with width 30 keeps columns 0 to
    // 19. Using x0 as the lower bound for x1 turns a negative width into an empty result.
    int64_t x0 = std::clamp<int64_t>(x, 0, w), y0 = std::clamp<int64_t>(y, 0, h);
    int64_t x1 = std::clamp<int64_t>(x + width, x0, w), y1 = std::clamp<int64_t>(y + height, y0, h);
    if (x1 <= x0 || y1 <= y0) return 0;
    uint32_t cw = uint32_t(x1 - x0), ch = uint32_t(y1 - y0);
    Pixels p = blank(cw, ch);
    const uint32_t* src = get_bitmap(node);
    for (uint32_t row = 0; row < ch; row++)
        std::copy_n(src + (y0 + row) * w + x0, cw, p.straight.data() + size_t(row) * cw);
    return new_record(std::move(p), BITMAP_VALID | MODIFIED);
}

// Reads through get_bitmap, so earlier drawing is included; the premultiplied copy and the
// attached object are not carried over.
NodeId copy_bitmap(NodeId node) {
    Pixels p;
    p.width = bitmap_width(node);
    p.height = bitmap_height(node);
    const uint32_t* src = get_bitmap(node);
    p.straight.assign(src, src + p.count());
    return new_record(std::move(p), BITMAP_VALID | MODIFIED);
}

}  // namespace zun::image_codec
