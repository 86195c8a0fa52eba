#include "core/memory.hpp"

#include <sys/mman.h>

#include <time.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/runtime.hpp"
#include "core/support.hpp"

namespace zun::memory {

SeriesBuffer** g_node_table = nullptr;
uint64_t g_code_writes = 1;

namespace {

// The budget of allocation between two collections never drops below these:
// small heaps are not collected over and over.
constexpr uint64_t BYTE_BUDGET_FLOOR = 4u << 20;
// Once start-up's values are old a collection marks only the young part of
// the heap and steps over the old (about 0.3 M instructions for the
// library's 2 MB): the budget follows the young part, from a smaller floor,
// and a small program's heap stays near the library's size. Each collection
// also costs a fixed part (old records compared, caches and prepared
// programs forgotten and made again): 1.5 MB rather than 1 MB took a
// program making small objects 6 % faster for half a megabyte more.
constexpr uint64_t YOUNG_BUDGET_FLOOR = 3u << 19;
constexpr uint32_t NODE_BUDGET_FLOOR = 3 * NODES_PER_FRAME;
// Nor rises above these, unless half the live size is more: a large heap
// that makes garbage does not pile up gigabytes of it, and marking stays in
// proportion to what was allocated however large the heap grows.
constexpr uint64_t BYTE_BUDGET_CEILING = 1ull << 30;
constexpr uint64_t NODE_BUDGET_CEILING = 16ull << 20;
// Buffers up to this size take the allocation fast path.
constexpr uint64_t SMALL_BYTES = 64u << 10;

// Room for 6,553 node frames: far more series than memory can hold.
constexpr uint32_t MAX_NODE_FRAMES = 6553;
constexpr size_t NODE_TABLE_ENTRIES = size_t(MAX_NODE_FRAMES) * NODES_PER_FRAME + 1;

// Stands for the current node frame while there is none: it has no free node,
// so allocation's fast path needs no check of its own.
NodeFrame g_no_frame;

struct State {
    uint64_t total = 0;  // the OS-block accounting stats reports
    std::vector<NodeFrame> node_frames;
    int32_t first_node = -1, last_node = -1, current_node = -1;
    NodeFrame* cursor = &g_no_frame;  // the current node frame, or one with no free node
    SeriesFrame* first_series = nullptr;
    SeriesFrame* last_series = nullptr;
    SeriesFrame* current_series = nullptr;
    uint32_t next_frame_size = FIRST_FRAME_SIZE;
    BigBlock* big_first = nullptr;
    BigBlock* big_last = nullptr;
    uint32_t collections = 0;
    // What the next collection waits for: twice as much allocation as the
    // last one left live, within the floors and ceilings. Counted down; a
    // node budget used up zeroes the bytes left, so allocation leaves its
    // fast path.
    uint64_t byte_budget = BYTE_BUDGET_FLOOR;
    uint64_t held_before = 0;  // heap_bytes() as the running collection began
    uint64_t live_after = 0;   // heap_bytes() as the last collection ended
    uint64_t old_bytes = 0;    // what the old buffers take (never marked again)
    uint32_t growth_divisor = 4;      // see collect_before_growing
    bool only_grew = false;           // see growth_divisor_after
    uint64_t growth_floor = 0;        // see note_collector_share
    int64_t last_collection_end = 0;  // monotonic ns, of the last one allocation ran
    uint32_t node_budget = NODE_BUDGET_FLOOR;
    int64_t bytes_left = BYTE_BUDGET_FLOOR;
    int64_t nodes_left = NODE_BUDGET_FLOOR;
    bool keep_frames = false;  // a collection the allocation triggered runs
    CollectFn collect = nullptr;
    bool collector_on = false;
    bool ready = false;
    std::vector<NodeId> kept;  // old blocks written since they grew old
    uint64_t old_changes = 0;  // see old_changes()
#if ZUN_GC_STRESS > 0
    uint32_t stress_count = 0;
    uint32_t stress_interval = ZUN_GC_STRESS;
#endif
};
State s;

// After every change of current_node or of the frames vector.
void point_cursor() {
    s.cursor = s.current_node >= 0 ? &s.node_frames[size_t(s.current_node)] : &g_no_frame;
}

inline SeriesBuffer* free_link(NodeId next) {
    return reinterpret_cast<SeriesBuffer*>((uintptr_t(next) << 1) | 1);
}
inline NodeId free_next(SeriesBuffer* entry) {
    return NodeId(reinterpret_cast<uintptr_t>(entry) >> 1);
}

// An OS block reports (requested + 4) rounded up to a page, as the stats show it.
uint64_t os_block_figure(uint64_t requested) { return (requested + 4 + 4095) & ~uint64_t(4095); }

// Blocks up to this size are mapped with their pages in: they are filled
// from the start, and a fault for each page costs more than one call for
// all of them (an empty script's start takes 1,080 faults without, 450
// with). A bigger one (a large capacity asked for and perhaps never used)
// gets its pages as they are touched.
constexpr size_t POPULATE_LIMIT = 32u << 20;

// Blocks this big (a large table or series, grown by doubling and filled
// soon after) ask for huge pages: filling one takes a fault per 2 MB instead
// of one per 4 KB, which is most of the cost of growing a large map.
constexpr size_t HUGE_PAGE_FROM = 4u << 20;

void* os_alloc(size_t bytes) {
    const bool huge = bytes >= HUGE_PAGE_FROM;
    const int populate = bytes <= POPULATE_LIMIT && !huge ? MAP_POPULATE : 0;
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | populate, -1, 0);
    if (p == MAP_FAILED) support::fire_error(ErrorId::internal_no_memory);
#ifdef MADV_HUGEPAGE
    if (huge) (void)madvise(p, bytes, MADV_HUGEPAGE);
#endif
    return p;
}

void os_free(void* p, size_t bytes) {
    if (munmap(p, bytes) != 0) support::fire_error(ErrorId::internal_wrong_mem);
}

// Series frames and big blocks keep their mapped length in front of the header.
struct alignas(16) OsPrefix {
    size_t bytes;
    size_t pad;
};

size_t os_block_bytes(size_t user_bytes) { return (user_bytes + sizeof(OsPrefix) + 4095) & ~size_t(4095); }

// The user's part of a mapping of `bytes`, its length kept in front.
void* after_prefix(void* mapping, size_t bytes) {
    auto* prefix = static_cast<OsPrefix*>(mapping);
    prefix->bytes = bytes;
    return prefix + 1;
}

void* os_block(size_t user_bytes) {
    const size_t bytes = os_block_bytes(user_bytes);
    return after_prefix(os_alloc(bytes), bytes);
}

// Series frames take slots of one reserved range, the lowest free first, so
// that a frame made later lies higher (mmap alone hands out falling
// addresses). Compaction walks the frames in address order and moves live
// buffers into the free room of the frame before: in creation order a heap
// that only grows leaves no such room behind it and stays put, where in
// falling order each collection moved the whole heap into the newest frame.
constexpr size_t FRAME_SLOT =
    (sizeof(OsPrefix) + sizeof(SeriesFrame) + BIG_THRESHOLD + 4095) & ~size_t(4095);
constexpr size_t FRAME_SLOTS = 8192;  // 16 GB; frames past them are mapped anywhere

struct FrameRange {
    uint8_t* base = nullptr;  // none when the reservation was refused
    uint64_t used[FRAME_SLOTS / 64] = {};
};
FrameRange g_range;

void reserve_frame_range() {
    void* p = mmap(nullptr, FRAME_SLOT * FRAME_SLOTS, PROT_NONE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p != MAP_FAILED) g_range.base = static_cast<uint8_t*>(p);
}

bool in_range(const void* p) {
    const auto* at = static_cast<const uint8_t*>(p);
    return g_range.base && at >= g_range.base && at < g_range.base + FRAME_SLOT * FRAME_SLOTS;
}

// The lowest free slot, taken; FRAME_SLOTS when all are in use.
size_t take_slot() {
    for (size_t w = 0; w < FRAME_SLOTS / 64; w++)
        if (~g_range.used[w]) {
            const size_t bit = size_t(__builtin_ctzll(~g_range.used[w]));
            g_range.used[w] |= uint64_t(1) << bit;
            return w * 64 + bit;
        }
    return FRAME_SLOTS;
}

void give_back_slot(size_t slot) { g_range.used[slot / 64] &= ~(uint64_t(1) << (slot % 64)); }

// Its pages come in as the frame's limit rises (populate_pages).
void* frame_block(size_t user_bytes) {
    const size_t bytes = os_block_bytes(user_bytes);
    const size_t slot = g_range.base && bytes <= FRAME_SLOT ? take_slot() : FRAME_SLOTS;
    if (slot == FRAME_SLOTS) return os_block(user_bytes);
    void* p = mmap(g_range.base + slot * FRAME_SLOT, bytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (p == MAP_FAILED) {
        give_back_slot(slot);
        support::fire_error(ErrorId::internal_no_memory);
    }
    return after_prefix(p, bytes);
}

// A frame's slot goes back to the reservation: its pages are given up and
// no other mapping can take its place.
void os_block_free(void* user) {
    OsPrefix* prefix = static_cast<OsPrefix*>(user) - 1;
    if (!in_range(prefix)) return os_free(prefix, prefix->bytes);
    void* p = mmap(prefix, prefix->bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE,
                   -1, 0);
    if (p == MAP_FAILED) support::fire_error(ErrorId::internal_wrong_mem);
    give_back_slot(size_t(reinterpret_cast<uint8_t*>(p) - g_range.base) / FRAME_SLOT);
}

// The frame's slice of the node table is written whole at once: its pages
// in with one call (a kernel without MADV_POPULATE_WRITE faults them in).
void populate_pages(void* start, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    const uintptr_t page = 4096;
    const uintptr_t from = reinterpret_cast<uintptr_t>(start) & ~(page - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(start) + bytes + page - 1) & ~(page - 1);
    (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)start;
    (void)bytes;
#endif
}

void reserve_node_table() {
    size_t bytes = NODE_TABLE_ENTRIES * sizeof(SeriesBuffer*);
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) runtime::fatal(94);
    g_node_table = static_cast<SeriesBuffer**>(p);
}

int32_t new_node_frame() {
    int32_t index = -1;
    for (size_t i = 0; i < s.node_frames.size(); i++)
        if (!s.node_frames[i].in_list) {
            index = int32_t(i);
            break;
        }
    if (index < 0) {
        if (s.node_frames.size() >= MAX_NODE_FRAMES) support::fire_error(ErrorId::internal_no_memory);
        index = int32_t(s.node_frames.size());
        s.node_frames.emplace_back();
    }
    NodeFrame& f = s.node_frames[index];
    f = NodeFrame{};
    f.capacity = NODES_PER_FRAME;
    f.made_at = s.collections;
    f.in_list = true;
    NodeId first = f.first_node();
    populate_pages(&g_node_table[first], NODES_PER_FRAME * sizeof(SeriesBuffer*));
    // Each free node links to the next, the last to none: a loop with no
    // test in it, which the compiler widens.
    SeriesBuffer** entries = &g_node_table[first];
    for (uint32_t i = 0; i + 1 < NODES_PER_FRAME; i++) entries[i] = free_link(first + i + 1);
    entries[NODES_PER_FRAME - 1] = free_link(0);
    f.free_head = first;
    f.prev = s.last_node;
    if (s.last_node >= 0) s.node_frames[s.last_node].next = index;
    else s.first_node = index;
    s.last_node = index;
    if (s.current_node < 0) s.current_node = index;
    point_cursor();
    s.total += os_block_figure(36 + 4ull * NODES_PER_FRAME);
    return index;
}

void unlink_node_frame(int32_t index) {
    NodeFrame& f = s.node_frames[index];
    if (f.prev >= 0) s.node_frames[f.prev].next = f.next;
    else s.first_node = f.next;
    if (f.next >= 0) s.node_frames[f.next].prev = f.prev;
    else s.last_node = f.prev;
    f.in_list = false;
    s.total -= os_block_figure(36 + 4ull * f.capacity);
    if (s.current_node == index) s.current_node = s.last_node;
    point_cursor();
}

int32_t frame_of_node(NodeId node) { return int32_t((node - 1) / NODES_PER_FRAME); }

// A frame's limit rises in steps of this much (or what a buffer needs): the
// heap grows in memory by about a step past what the budget lets it reach,
// not by a whole frame.
constexpr uint64_t FRAME_STEP = 256u << 10;

uint8_t* page_up(uint8_t* at) {
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(at) + 4095) & ~uintptr_t(4095));
}

// Room for need past the heap, a step at least, its pages in at once.
void raise_limit(SeriesFrame* f, uint64_t need) {
    uint8_t* limit = std::min(f->end, page_up(f->heap + std::max(need + MIN_FRAME_ROOM, FRAME_STEP)));
    if (limit <= f->limit) return;
    populate_pages(f->limit, size_t(limit - f->limit));
    f->limit = limit;
}

SeriesFrame* new_series_frame_sized(uint32_t size, uint64_t need) {
    auto* frame = static_cast<SeriesFrame*>(frame_block(sizeof(SeriesFrame) + size));
    frame->size = size + 20;
    frame->heap = frame->data();
    frame->end = frame->data() + size;
    frame->limit = frame->data();
    raise_limit(frame, need);
    // Keep the list in address order.
    SeriesFrame* after = nullptr;
    for (SeriesFrame* f = s.first_series; f && f < frame; f = f->next) after = f;
    frame->prev = after;
    frame->next = after ? after->next : s.first_series;
    if (frame->next) frame->next->prev = frame;
    else s.last_series = frame;
    if (after) after->next = frame;
    else s.first_series = frame;
    s.total += os_block_figure(uint64_t(size) + 20);
    return frame;
}

SeriesFrame* new_series_frame(uint64_t need) {
    uint32_t size = s.next_frame_size;
    if (s.next_frame_size < BIG_THRESHOLD) s.next_frame_size *= 2;
    return new_series_frame_sized(size, need);
}

SeriesFrame* frame_with_room(uint64_t need) {
    for (SeriesFrame* f = s.first_series; f; f = f->next)
        if (uint64_t(f->limit - f->heap) > need) return f;
    return nullptr;
}

// The first frame, in address order, whose untouched pages past its limit
// give need and a good deal more: its limit raised.
SeriesFrame* raised_frame(uint64_t need) {
    for (SeriesFrame* f = s.first_series; f; f = f->next)
        if (f->limit < f->end && uint64_t(f->end - f->heap) >= need + MIN_FRAME_ROOM) {
            raise_limit(f, need);
            return f;
        }
    return nullptr;
}

// A frame worth switching to: one with a good deal of room before one that
// merely fits, so that frames a collection emptied are used before new ones.
SeriesFrame* roomy_frame(uint64_t need) {
    if (SeriesFrame* f = frame_with_room(std::max<uint64_t>(need, MIN_FRAME_ROOM))) return f;
    return frame_with_room(need);
}

bool frame_fits(SeriesFrame* f, uint64_t need) {
    return f && uint64_t(f->limit - f->heap) > need;
}

SeriesBuffer* carve(SeriesFrame* frame, uint64_t need) {
    auto* buffer = reinterpret_cast<SeriesBuffer*>(frame->heap);
    frame->heap += need;
    return buffer;
}

// The thread's own time: a loaded machine does not make collections look long.
int64_t thread_cpu_ns() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// A collection that took more than a quarter of the time since the last one
// ended (a small heap and a program that makes garbage fast: each collection
// marks the library's values for little new garbage) lets the heap grow by a
// frame's size past what the collection left before the next one, as it did
// when frames came whole: the collector's share of the time stays in bounds
// where a tighter heap would be collected over and over.
void note_collector_share(int64_t start, int64_t end) {
    const bool busy = s.last_collection_end && (end - start) * 4 > end - s.last_collection_end;
    s.growth_floor = busy ? BIG_THRESHOLD : 0;
    s.last_collection_end = end;
}

// Past a part of its budget (a quarter of it, half the live size, as a
// rule: growth_divisor_after), an allocation that needs more memory from the
// OS (a new frame, a big block, a frame's limit raised) collects first: a
// program that makes garbage reuses what the last collection emptied before
// the heap grows.
bool collect_before_growing() {
    const uint64_t allowed = std::max<uint64_t>(s.byte_budget / s.growth_divisor, s.growth_floor);
    return s.bytes_left <= int64_t(s.byte_budget) - int64_t(allowed);
}

bool roomy(const SeriesFrame* f) { return f && uint64_t(f->limit - f->heap) >= MIN_FRAME_ROOM; }

SeriesBuffer* alloc_big(uint64_t need) {
    if (collect_before_growing()) maybe_collect();
    auto* block = static_cast<BigBlock*>(os_block(sizeof(BigBlock) + need));
    block->next = nullptr;
    block->prev = nullptr;
    block->size = uint32_t(need);
    if (s.big_last) s.big_last->next = block;
    else s.big_first = block;
    s.big_last = block;
    s.total += os_block_figure(need + 12);
    return block->buffer();
}

SeriesBuffer* alloc_in_frames(uint64_t need) {
    if (frame_fits(s.current_series, need)) return carve(s.current_series, need);
    SeriesFrame* frame = roomy_frame(need);
    if (!roomy(frame) && collect_before_growing()) {
        maybe_collect();
        frame = roomy_frame(need);
    }
    if (!roomy(frame)) frame = raised_frame(need);
    if (!frame) {
        if (need >= s.next_frame_size) s.next_frame_size = BIG_THRESHOLD;
        frame = new_series_frame(need);
    }
    s.current_series = frame;
    return carve(frame, need);
}

void init_header(SeriesBuffer* b, uint32_t unit, uint32_t payload, int32_t head_offset,
                 uint32_t extra_flags) {
    b->flags = unit | LIVE_FLAG | MADE_FLAG | extra_flags;
    b->node = 0;
    b->size = payload;
    if (head_offset < 0) {
        b->flags |= MIDDLE_HEAD_FLAG;
        head_offset = int32_t(payload / 2);
    }
    b->head = b->tail = uint32_t(head_offset);
    b->spare = 0;
}

uint32_t payload_for(uint64_t bytes) {
    uint64_t payload = (bytes + 15) & ~uint64_t(15);
    if (payload > 0x7FFFFFF0ull) support::fire_error(ErrorId::internal_no_memory);
    return uint32_t(payload);
}

}  // namespace

NodeId NodeFrame::first_node() const {
    size_t index = this - s.node_frames.data();
    return NodeId(index * NODES_PER_FRAME + 1);
}

void init() {
    if (!g_node_table) {
        reserve_node_table();
        reserve_frame_range();
    }
    release_all();
    s.total = 0;
    s.next_frame_size = FIRST_FRAME_SIZE;
    s.collections = 0;
    s.byte_budget = BYTE_BUDGET_FLOOR;
    s.growth_divisor = 4;
    s.only_grew = false;
    s.growth_floor = 0;
    s.live_after = 0;
    s.old_bytes = 0;
    s.last_collection_end = 0;
    s.node_budget = NODE_BUDGET_FLOOR;
    s.bytes_left = s.byte_budget;
    s.nodes_left = s.node_budget;
    s.collector_on = false;
    new_node_frame();
    s.current_series = new_series_frame(0);
    s.ready = true;
}

bool initialised() { return s.ready; }

void release_all() {
    for (SeriesFrame* f = s.first_series; f;) {
        SeriesFrame* next = f->next;
        os_block_free(f);
        f = next;
    }
    for (BigBlock* b = s.big_first; b;) {
        BigBlock* next = b->next;
        os_block_free(b);
        b = next;
    }
    s.first_series = s.last_series = s.current_series = nullptr;
    s.big_first = s.big_last = nullptr;
    // Clear the nodes handed out, so no stale buffer address outlives its frame.
    for (size_t i = 0; i < s.node_frames.size(); i++)
        std::memset(&g_node_table[i * NODES_PER_FRAME + 1], 0,
                    NODES_PER_FRAME * sizeof(SeriesBuffer*));
    s.node_frames.clear();
    s.kept.clear();
    s.old_changes++;
    s.first_node = s.last_node = s.current_node = -1;
    point_cursor();
    s.total = 0;
    s.ready = false;
}

namespace {
// The current frame ran out of nodes: the first with free ones, else a new
// one. A new one that takes node-table pages never used before is growth:
// past the point where the heap would collect before growing, the buffer
// allocation that follows collects (not this one: the caller may hold a
// buffer no value refers to yet).
[[gnu::noinline]] NodeFrame* frame_with_free_nodes() {
    int32_t found = -1;
    for (int32_t i = s.first_node; i >= 0; i = s.node_frames[i].next) {
        const NodeFrame& c = s.node_frames[i];
        if (c.free_head && !c.retired) {
            found = i;
            break;
        }
    }
    if (found < 0) {
        const bool table_grows =
            std::all_of(s.node_frames.begin(), s.node_frames.end(), [](const NodeFrame& f) { return f.in_list; });
        if (table_grows && s.collector_on &&
            s.nodes_left <= int64_t(s.node_budget - s.node_budget / s.growth_divisor))
            s.bytes_left = std::min<int64_t>(s.bytes_left, 0);
        found = new_node_frame();
    }
    s.current_node = found;
    point_cursor();
    return s.cursor;
}
}  // namespace

NodeId alloc_node() {
    NodeFrame* f = s.cursor;
    if (!f->free_head) [[unlikely]]
        f = frame_with_free_nodes();
    NodeId node = f->free_head;
    f->free_head = free_next(g_node_table[node]);
    g_node_table[node] = nullptr;
    f->used++;
    if (--s.nodes_left < 0) [[unlikely]]
        s.bytes_left = std::min<int64_t>(s.bytes_left, 0);
    return node;
}

namespace {
inline void push_free(NodeFrame& f, NodeId node) {
    g_node_table[node] = free_link(f.free_head);
    f.free_head = node;
    f.used--;
}
}  // namespace

void free_node(NodeId node) { push_free(s.node_frames[frame_of_node(node)], node); }

uint32_t free_nodes(uint64_t* bits, size_t words) {
    uint32_t freed = 0;
    NodeFrame* frames = s.node_frames.data();
    for (size_t w = words; w-- > 0;) {
        uint64_t word = bits[w];
        if (!word) continue;
        bits[w] = 0;
        const NodeId base = NodeId(w * 64);
        const int32_t low_frame = frame_of_node(base ? base : 1);  // node 0 is never freed
        // (a library call where the target lacks the instruction: once a word)
        const uint32_t dead = uint32_t(__builtin_popcountll(word));
        freed += dead;
        if (frame_of_node(base + 63) != low_frame) [[unlikely]] {
            // The 64 nodes straddle two frames.
            do {
                const uint32_t bit = 63 - uint32_t(__builtin_clzll(word));
                word ^= uint64_t(1) << bit;
                const NodeId node = base + bit;
                push_free(frames[frame_of_node(node)], node);
            } while (word);
            continue;
        }
        NodeFrame& f = frames[low_frame];
        f.used -= dead;
        NodeId head = f.free_head;
        if (word == ~uint64_t(0)) {
            // 64 dead in a row, the usual case where a young stretch died.
            for (NodeId node = base + 64; node-- > base;) {
                g_node_table[node] = free_link(head);
                head = node;
            }
            f.free_head = head;
            continue;
        }
        do {
            const uint32_t bit = 63 - uint32_t(__builtin_clzll(word));
            word ^= uint64_t(1) << bit;
            g_node_table[base + bit] = free_link(head);
            head = base + bit;
        } while (word);
        f.free_head = head;
    }
    return freed;
}

namespace {
[[gnu::noinline]] SeriesBuffer* alloc_buffer_slow(uint64_t bytes, uint32_t unit, int32_t head_offset) {
    uint32_t payload = payload_for(bytes);
    uint64_t need = uint64_t(payload) + sizeof(SeriesBuffer);
    // A collection once the allocation since the last one passes its budget
    // (or a quarter of it, where the heap would grow: alloc_in_frames and
    // alloc_big), not at every frame filled: a heap that only grows is not
    // marked again for every 2 MB it gains.
    if (s.bytes_left < int64_t(need) || s.nodes_left < 0) maybe_collect();
    s.bytes_left -= int64_t(need);
    bool big = need >= BIG_THRESHOLD;
    SeriesBuffer* b = big ? alloc_big(need) : alloc_in_frames(need);
    init_header(b, unit, payload, head_offset, big ? BIG_FLAG : 0);
    return b;
}
}  // namespace

SeriesBuffer* alloc_buffer(uint32_t count, uint32_t unit, int32_t head_offset) {
#if ZUN_GC_STRESS > 0
    if (++s.stress_count >= s.stress_interval) {
        s.stress_count = 0;
        maybe_collect();
    }
#endif
    const uint64_t bytes = uint64_t(count) * unit;
    // Most buffers are small and fit the current frame within the budget:
    // a pointer bump.
    if (bytes <= SMALL_BYTES) [[likely]] {
        const uint32_t payload = payload_for(bytes);
        const int64_t need = int64_t(payload) + int64_t(sizeof(SeriesBuffer));
        if (s.bytes_left >= need && frame_fits(s.current_series, uint64_t(need))) [[likely]] {
            s.bytes_left -= need;
            SeriesBuffer* b = carve(s.current_series, uint64_t(need));
            init_header(b, unit, payload, head_offset, 0);
            return b;
        }
    }
    return alloc_buffer_slow(bytes, unit, head_offset);
}

namespace {
// A free node of the current node frame and room in the current series frame
// within both budgets give a small series without the general path's steps
// (blocks, texts and binaries alike); nullptr otherwise.
[[gnu::always_inline]] inline SeriesBuffer* carve_series(uint64_t bytes, uint32_t unit) {
#if ZUN_GC_STRESS == 0
    const uint64_t payload = (bytes + 15) & ~uint64_t(15);
    const uint64_t need = payload + sizeof(SeriesBuffer);
    SeriesFrame* frame = s.current_series;
    NodeFrame* f = s.cursor;
    const NodeId node = f->free_head;
    if (bytes <= SMALL_BYTES && node && s.nodes_left > 0 && s.bytes_left >= int64_t(need) &&
        frame_fits(frame, need)) [[likely]] {
        f->free_head = free_next(g_node_table[node]);
        f->used++;
        s.nodes_left--;
        s.bytes_left -= int64_t(need);
        SeriesBuffer* b = carve(frame, need);
        init_header(b, unit, uint32_t(payload), 0, 0);
        b->node = node;
        g_node_table[node] = b;
        return b;
    }
#else
    (void)bytes;
    (void)unit;
#endif
    return nullptr;
}
}  // namespace

NodeId alloc_series(uint32_t count, uint32_t unit, int32_t head_offset) {
    if (head_offset == 0)
        if (SeriesBuffer* b = carve_series(uint64_t(count) * unit, unit)) [[likely]]
            return b->node;
    // The node first: a collection inside the buffer allocation must not see a
    // buffer without its node.
    NodeId node = alloc_node();
    SeriesBuffer* b;
    try {
        b = alloc_buffer(count, unit, head_offset);
    } catch (...) {
        free_node(node);
        throw;
    }
    b->node = node;
    g_node_table[node] = b;
    return node;
}

namespace {
[[gnu::always_inline]] inline SeriesBuffer* carve_cells(uint32_t n) {
    return carve_series(uint64_t(n) * sizeof(Cell), sizeof(Cell));
}

[[gnu::noinline]] SeriesBuffer* cells_slow(uint32_t n) { return buffer_of(alloc_series(n, 16, 0)); }
}  // namespace

NodeId alloc_cells(uint32_t n) {
    if (SeriesBuffer* b = carve_cells(n)) [[likely]]
        return b->node;
    return cells_slow(n)->node;
}

namespace {
// count buffers, buffer k of cells(k) cells, from the current frames within
// the budgets, or none.
// all: their bytes with headers, when the caller knows it (the largest of
// them no more than SMALL_BYTES); 0 to count them here.
template <typename Cells>
[[gnu::always_inline]] inline bool carve_cells_run(Cells cells, uint32_t count, NodeId* out, uint64_t all = 0) {
#if ZUN_GC_STRESS == 0
    if (!all) {
        for (uint32_t k = 0; k < count; k++) {
            if (uint64_t(cells(k)) * sizeof(Cell) > SMALL_BYTES) return false;
            all += uint64_t(cells(k)) * sizeof(Cell) + sizeof(SeriesBuffer);
        }
    }
    SeriesFrame* frame = s.current_series;
    NodeFrame* f = s.cursor;
    if (s.nodes_left < int64_t(count) || s.bytes_left < int64_t(all) || !frame_fits(frame, all)) return false;
    NodeId next = f->free_head;
    uint32_t k = 0;
    for (; k < count && next; k++) {
        out[k] = next;
        next = free_next(g_node_table[next]);
    }
    if (k < count) return false;  // the frame's free nodes ran out: none taken
    f->free_head = next;
    f->used += count;
    s.nodes_left -= count;
    s.bytes_left -= int64_t(all);
    // One bump of the frame for all of them (an object and its methods' buffers).
    auto* at = reinterpret_cast<uint8_t*>(carve(frame, all));
    for (k = 0; k < count; k++) {
        auto* b = reinterpret_cast<SeriesBuffer*>(at);
        const uint32_t payload = cells(k) * uint32_t(sizeof(Cell));
        b->flags = uint32_t(sizeof(Cell)) | LIVE_FLAG | MADE_FLAG;
        b->node = out[k];
        b->size = payload;
        b->head = b->tail = 0;
        b->spare = 0;
        g_node_table[out[k]] = b;
        at += payload + sizeof(SeriesBuffer);
    }
    return true;
#else
    (void)cells;
    (void)count;
    (void)out;
    (void)all;
    return false;
#endif
}
}  // namespace

bool alloc_cells_run(uint32_t n, uint32_t count, NodeId* out) {
    return carve_cells_run([n](uint32_t) { return n; }, count, out);
}

bool alloc_cells_pair(uint32_t first, uint32_t second, NodeId* out) {
    return carve_cells_run([first, second](uint32_t k) { return k ? second : first; }, 2, out);
}

bool alloc_cells_pair_run(uint32_t first, uint32_t second, uint32_t n, uint32_t count, NodeId* out) {
    if (uint64_t(std::max({first, second, n})) * sizeof(Cell) > SMALL_BYTES) return false;
    const uint64_t all = (uint64_t(first) + second + uint64_t(n) * count) * sizeof(Cell) +
                         uint64_t(count + 2) * sizeof(SeriesBuffer);
    return carve_cells_run([first, second, n](uint32_t k) { return k > 1 ? n : k ? second : first; },
                           count + 2, out, all);
}

bool alloc_cells_list(const uint32_t* cells, uint32_t count, NodeId* out) {
    return carve_cells_run([cells](uint32_t k) { return cells[k]; }, count, out);
}

NodeId alloc_cells_holding(uint32_t n, const Cell* from, uint32_t count) {
    SeriesBuffer* b = carve_cells(n);
    if (!b) [[unlikely]]
        b = cells_slow(n);
    // A cell at a time, each one 16-byte move: most blocks made here are short.
    Cell* to = b->cells();
    for (uint32_t i = 0; i < count; i++) __builtin_memcpy(to + i, from + i, sizeof(Cell));
    b->tail = count * uint32_t(sizeof(Cell));
    return b->node;
}

NodeId alloc_unset_cells(uint32_t n) {
    NodeId node = alloc_cells(n);
    SeriesBuffer* b = buffer_of(node);
    Cell* cells = b->cells();
    for (uint32_t i = 0; i < b->size / 16; i++) cells[i] = Cell{TYPE_UNSET, 0, 0, 0};
    return node;
}

NodeId alloc_bytes(uint32_t n) { return alloc_series(n ? n : 16, 1, 0); }

NodeId alloc_units(uint32_t n, uint32_t unit) { return alloc_series(n ? n : 16 / unit, unit, 0); }

NodeId alloc_bytes_filled(uint32_t n, uint8_t byte) {
    NodeId node = alloc_bytes(n);
    SeriesBuffer* b = buffer_of(node);
    std::memset(b->data(), byte, b->size);
    return node;
}

NodeId alloc_series_malloc(uint32_t count, uint32_t unit, int32_t head_offset, bool zeroed) {
    uint32_t payload = payload_for(uint64_t(count) * unit);
    const size_t bytes = sizeof(SeriesBuffer) + payload;
    auto* b = static_cast<SeriesBuffer*>(zeroed ? runtime::allocate_zeroed(bytes) : runtime::allocate(bytes));
    init_header(b, unit, payload, head_offset < 0 ? 0 : head_offset, MALLOC_FLAG);
    NodeId node = alloc_node();
    b->node = node;
    g_node_table[node] = b;
    return node;
}

void set_buffer_flags(SeriesBuffer* buffer, uint32_t bits) { buffer->flags |= bits; }

void note_write(SeriesBuffer* b) {
    if (b->flags & CODE_FLAG) g_code_writes++;
    if (b->flags & OLD_FLAG) {
        b->flags = (b->flags & ~OLD_FLAG) | KEPT_FLAG;
        add_kept_node(b->node);
    }
}

NodeId* kept_nodes(size_t* count) {
    *count = s.kept.size();
    return s.kept.data();
}

void add_kept_node(NodeId node) {
    s.kept.push_back(node);
    s.old_changes++;
}

uint64_t old_changes() { return s.old_changes; }

namespace {
// Gives the series a new buffer; *abandoned receives the old one's address as
// it is after any collection the allocation ran.
SeriesBuffer* replace_keeping_old(SeriesBuffer* old, int64_t new_size, SeriesBuffer** abandoned) {
    // Doubling an empty payload must still make room.
    if (new_size == 0) new_size = old->size ? int64_t(old->size) * 2 : 16;
    if (new_size < 1) support::fire_error(ErrorId::internal_no_memory);
    uint32_t unit = old->unit();
    NodeId node = old->node;
    written(old);
    if (old->flags & (OLD_MASK | KEPT_FLAG)) s.old_changes++;
    uint32_t used = old->tail - old->head;
    SeriesBuffer* fresh = alloc_buffer(uint32_t(new_size / unit), unit, 0);
    old = buffer_of(node);  // the allocation may have moved it
    fresh->flags = (old->flags & ~BIG_FLAG) | (fresh->flags & BIG_FLAG);
    fresh->node = node;
    fresh->tail = fresh->head + used;
    g_node_table[node] = fresh;
    old->node = 0;
    old->flags &= ~(LIVE_FLAG | OLD_MASK | KEPT_FLAG);
    *abandoned = old;
    return fresh;
}
}  // namespace

SeriesBuffer* replace_buffer(SeriesBuffer* buffer, int64_t new_size) {
    SeriesBuffer* abandoned;
    return replace_keeping_old(buffer, new_size, &abandoned);
}

namespace {
// The buffer carved last in the current frame grows where it lies when the
// frame's room and the budget allow: no copy and no dead buffer left behind
// (a block copied and then given one more item, a block filled by appends).
// Since growing there again costs nothing, it grows by a quarter past what
// it needs (least) rather than to the caller's doubled size.
SeriesBuffer* grown_in_place(SeriesBuffer* b, int64_t new_size, int64_t least) {
    constexpr uint32_t FIXED = BIG_FLAG | MALLOC_FLAG | MIDDLE_HEAD_FLAG | RECORD_HEAD_FLAG | OLD_MASK | KEPT_FLAG;
    SeriesFrame* const f = s.current_series;
    if ((b->flags & FIXED) || b->head != 0 || !f || b->end_ptr() != f->heap) return nullptr;
    const int64_t wanted = least > 0 ? std::min(new_size, least + least / 4) : new_size;
    const int64_t size = int64_t((uint64_t(std::max(wanted, int64_t(b->tail))) + 15) & ~uint64_t(15));
    if (size <= int64_t(b->size) || size > int64_t(SMALL_BYTES)) return nullptr;
    const int64_t extra = size - int64_t(b->size);
    if (s.bytes_left < extra || !frame_fits(f, uint64_t(extra))) return nullptr;
    s.bytes_left -= extra;
    f->heap += extra;
    b->size = uint32_t(size);
    written(b);
    return b;
}
}  // namespace

SeriesBuffer* expand_series(SeriesBuffer* buffer, int64_t new_size, int64_t least) {
    if (new_size > 0)
        if (SeriesBuffer* b = grown_in_place(buffer, new_size, least)) return b;
    SeriesBuffer* old;
    SeriesBuffer* fresh = replace_keeping_old(buffer, new_size, &old);
    // The abandoned buffer keeps its bytes until the next compaction.
    uint32_t bytes = old->size - old->head;
    if (bytes > fresh->size) bytes = fresh->size;
    std::memcpy(fresh->head_ptr(), old->head_ptr(), bytes);
    return fresh;
}

SeriesBuffer* expand_series_filled(SeriesBuffer* buffer, int64_t new_size, uint8_t byte) {
    uint32_t old_size = buffer->size;
    SeriesBuffer* fresh = expand_series(buffer, new_size);
    if (fresh->flags & COMPLEMENTED_FLAG) byte = 0xFF;
    uint32_t from = fresh->head + old_size;
    if (from < fresh->size) std::memset(fresh->data() + from, byte, fresh->size - from);
    return fresh;
}

void trim_buffer(SeriesBuffer* buffer, uint32_t keep) {
    if (buffer->flags & (BIG_FLAG | MALLOC_FLAG | MIDDLE_HEAD_FLAG)) return;
    keep = std::max<uint32_t>((keep + 15) & ~15u, 16);
    if (buffer->tail > keep || buffer->size < keep + sizeof(SeriesBuffer)) return;
    if (buffer->flags & (OLD_MASK | KEPT_FLAG)) s.old_changes++;
    // The stretch given up reads as a dead buffer, as the frame walk expects.
    auto* dead = reinterpret_cast<SeriesBuffer*>(buffer->data() + keep);
    std::memset(dead, 0, sizeof(SeriesBuffer));
    dead->size = buffer->size - keep - uint32_t(sizeof(SeriesBuffer));
    buffer->size = keep;
}

NodeId clone_buffer(SeriesBuffer* buffer) {
    NodeId src_node = buffer->node;
    NodeId node = alloc_bytes(buffer->size);
    SeriesBuffer* src = buffer_of(src_node);
    SeriesBuffer* dst = buffer_of(node);
    dst->flags = (src->flags & ~(BIG_FLAG | ONCE_FLAG | PRIVATE_BODY_FLAG | TEMPLATE_BODY_FLAG | OLD_MASK |
                                 KEPT_FLAG)) |
                 (dst->flags & BIG_FLAG);
    std::memcpy(dst->data(), src->data(), src->size);
    // The whole payload is copied, so the head keeps its offset with it.
    dst->head = src->head;
    dst->tail = src->tail;
    return node;
}

void set_collector(CollectFn collect) { s.collect = collect; }
void set_collector_enabled(bool on) { s.collector_on = on; }
bool collector_enabled() { return s.collector_on; }
bool collection_due() {
    return s.bytes_left <= 0 || s.nodes_left < 0 || (!roomy(s.current_series) && collect_before_growing());
}

bool well_past_due() {
    return s.bytes_left < -int64_t(s.byte_budget / 8) || s.nodes_left < -int64_t(s.node_budget / 8);
}

void maybe_collect() {
    if (!s.collect || !s.collector_on) return;
    // Empty frames kept for the allocation to come are reused, not mapped
    // anew: fresh pages fault on first touch.
    s.keep_frames = true;
    struct Reset {
        ~Reset() { s.keep_frames = false; }
    } reset;
    const int64_t start = thread_cpu_ns();
    s.collect();
    note_collector_share(start, thread_cpu_ns());
}

void restart_budget() {
    s.byte_budget = YOUNG_BUDGET_FLOOR;
    s.growth_divisor = 2;
    s.bytes_left = int64_t(s.byte_budget);
    s.nodes_left = s.node_budget;
}

uint32_t set_stress_interval(uint32_t n) {
#if ZUN_GC_STRESS > 0
    const uint32_t was = s.stress_interval;
    s.stress_interval = n > 0 ? n : 1;
    s.stress_count = 0;
    return was;
#else
    (void)n;
    return 0;
#endif
}

uint64_t empty_frame_reserve() { return s.keep_frames ? s.byte_budget : 0; }

SeriesFrame* first_series_frame() { return s.first_series; }
SeriesFrame* current_series_frame() { return s.current_series; }
int32_t first_node_frame() { return s.first_node; }
NodeFrame& node_frame(int32_t index) { return s.node_frames[index]; }
BigBlock* first_big_block() { return s.big_first; }
uint32_t collection_count() { return s.collections; }
uint32_t next_frame_size() { return s.next_frame_size; }
namespace {
// Twice what the collection left live: the marking a collection does is then
// at most half the allocation that led to it.
uint64_t budget_for(uint64_t live, uint64_t floor, uint64_t ceiling) {
    return std::clamp<uint64_t>(2 * live, floor, std::max(ceiling, live / 2));
}

// Bytes the frames' buffers and the big blocks take, dead ones included
// until a collection drops them.
uint64_t heap_bytes() {
    uint64_t bytes = 0;
    for (SeriesFrame* f = s.first_series; f; f = f->next) bytes += uint64_t(f->heap - f->data());
    for (BigBlock* b = s.big_first; b; b = b->next) bytes += b->size;
    return bytes;
}

// The part of its budget the heap may allocate before it collects rather
// than grows (collect_before_growing). Where little allocated since the
// last collection died (under an eighth: a block that grows leaves its
// old buffers behind, up to half of what it holds), twice in a row, the program only
// grows: the whole budget, the heap may triple, and the values it keeps are
// marked again about once for every two bytes it gains rather than twice for
// each. Not on one such collection alone: a churning program caught while
// its newest structure is alive (a text made from another, both about to be
// dropped) would pile up garbage to the whole budget. Nor while the young
// part is smaller than WHOLE_BUDGET_FROM: a structure that size, built and
// then dropped (a temporary tree, a table loaded again), would leave the
// whole budget to garbage, twice its size on top of the process's own few
// megabytes, while marking a heap that small again costs little. Where the
// collection freed a quarter of what it kept or more, an eighth: such a
// collection is likely to free again what would otherwise become the heap's
// new peak. grew: whether the collection before this one saw the heap only
// grow.
constexpr uint32_t WHOLE_BUDGET = 1, QUARTER_BUDGET = 4, EIGHTH_BUDGET = 8;
constexpr uint64_t WHOLE_BUDGET_FROM = 8u << 20;
uint32_t growth_divisor_after(uint64_t live, uint64_t young, uint64_t freed, uint64_t allocated, bool* grew) {
    const bool grows = freed * 8 < allocated;
    const bool grew_before = *grew;
    *grew = grows;
    if (grows && grew_before && young >= WHOLE_BUDGET_FROM) return WHOLE_BUDGET;
    return freed >= live / 4 ? EIGHTH_BUDGET : QUARTER_BUDGET;
}
}  // namespace

void begin_collection() { s.held_before = heap_bytes(); }

void note_collection() {
    s.collections++;
    const uint64_t live = heap_bytes();
    const uint64_t freed = s.held_before > live ? s.held_before - live : 0;
    const uint64_t allocated = s.held_before > s.live_after ? s.held_before - s.live_after : 0;
    const uint64_t young = live > s.old_bytes ? live - s.old_bytes : 0;
    s.growth_divisor = growth_divisor_after(live, young, freed, allocated, &s.only_grew);
    s.live_after = live;
    uint64_t nodes = 0;
    for (int32_t i = s.first_node; i >= 0; i = s.node_frames[i].next) nodes += s.node_frames[i].used;
    s.byte_budget = s.old_bytes ? budget_for(young, YOUNG_BUDGET_FLOOR, BYTE_BUDGET_CEILING)
                                : budget_for(live, BYTE_BUDGET_FLOOR, BYTE_BUDGET_CEILING);
    s.node_budget = uint32_t(std::min<uint64_t>(budget_for(nodes, NODE_BUDGET_FLOOR, NODE_BUDGET_CEILING), UINT32_MAX / 2));
    s.bytes_left = int64_t(s.byte_budget);
    s.nodes_left = s.node_budget;
}

void after_collection_node_frames() {
    for (int32_t i = s.first_node; i >= 0;) {
        NodeFrame& f = s.node_frames[i];
        int32_t next = f.next;
        if (f.used == 0 || f.retired) {
            unlink_node_frame(i);
        } else {
            f.history = (f.history << 1) | (f.used == f.prev_used ? 1 : 0);
            f.prev_used = f.used;
        }
        i = next;
    }
    for (int32_t i = s.first_node; i >= 0; i = s.node_frames[i].next)
        if (s.node_frames[i].free_head) {
            s.current_node = i;
            point_cursor();
            break;
        }
    if (s.first_node < 0) new_node_frame();
}

void sweep_big_blocks() {
    BigBlock* prev = nullptr;
    for (BigBlock* b = s.big_first; b;) {
        BigBlock* next = b->next;
        SeriesBuffer* buf = b->buffer();
        if (buf->flags & (MARK_FLAG | OLD_MASK)) {
            buf->flags &= ~MARK_FLAG;
            prev = b;
        } else {
            if (buf->node && buffer_of(buf->node) == buf) free_node(buf->node);
            if (prev) prev->next = next;
            else s.big_first = next;
            if (s.big_last == b) s.big_last = prev;
            s.total -= os_block_figure(uint64_t(b->size) + 12);
            os_block_free(b);
        }
        b = next;
    }
}

void release_empty_series_frame(SeriesFrame* frame) {
    if (frame == s.last_series) return;
    if (frame->prev) frame->prev->next = frame->next;
    else s.first_series = frame->next;
    if (frame->next) frame->next->prev = frame->prev;
    if (s.current_series == frame) s.current_series = s.last_series;
    s.total -= os_block_figure(uint64_t(frame->size));
    os_block_free(frame);
}

uint64_t total_os_bytes() { return s.total; }

void set_old_bytes(uint64_t bytes) { s.old_bytes = bytes; }

double bytes_in_use() {
    double bytes = 0;
    for (int32_t i = s.first_node; i >= 0; i = s.node_frames[i].next)
        bytes += 4.0 * s.node_frames[i].used;
    return bytes + double(heap_bytes());
}

}  // namespace zun::memory
