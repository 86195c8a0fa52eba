// Memory manager: node frames, series frames and big blocks.
//
// A value never holds a buffer address: it holds a NodeId, an index into the
// node table whose entry is the buffer's address. The collector may move a
// buffer and a series may get a bigger one; only the node entry changes.
// So never keep a SeriesBuffer* across a call that can allocate or run user
// code: re-read node -> buffer after it.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>

#include "core/cell.hpp"

namespace zun::memory {

// Buffer flag bits.
constexpr uint32_t UNIT_MASK = 0x1F;
// Old buffers (what start-up left reachable) are never freed and count as
// marked: the collector does not walk them again. A block of cells is OLD
// until its first write, which makes it KEPT: old still, but walked at every
// collection, as are contexts' values and changed tables.
constexpr uint32_t OLD_DATA_FLAG = 0x4000;  // old buffer of bytes or text
constexpr uint32_t KEPT_FLAG = 0x10000;
constexpr uint32_t OLD_FLAG = 0x800000;     // old block of cells, unwritten since
constexpr uint32_t OLD_MASK = OLD_FLAG | OLD_DATA_FLAG;
constexpr uint32_t OWNED_FLAG = 0x20000;
// Cells before the head that the collector walks too: a method's argument
// context record ahead of its more-block, one buffer for both.
constexpr uint32_t RECORD_HEAD_FLAG = 0x8000;
constexpr uint32_t COMPLEMENTED_FLAG = 0x80000;
constexpr uint32_t MALLOC_FLAG = 0x100000;
constexpr uint32_t LIBRARY_FLAG = 0x200000;  // block made by the library loader
constexpr uint32_t ONCE_FLAG = 0x400000;     // loader block a function may take uncopied
constexpr uint32_t BIG_FLAG = 0x1000000;
// A function body nothing but its function has reached (no run, no reflect):
// a method made from it may copy it later, when first needed.
constexpr uint32_t PRIVATE_BODY_FLAG = 0x2000000;
// A body such later copies are made from: its function takes a copy of its own
// before the body is run or handed out.
constexpr uint32_t TEMPLATE_BODY_FLAG = 0x4000000;
constexpr uint32_t MARK_FLAG = 0x8000000;
constexpr uint32_t MIDDLE_HEAD_FLAG = 0x10000000;
constexpr uint32_t MADE_FLAG = 0x20000000;
// Cells a prepared program was made from: a write to them moves g_code_writes,
// so the program compares its cells again only after such a write.
constexpr uint32_t CODE_FLAG = 0x40000000;
constexpr uint32_t LIVE_FLAG = 0x80000000;

constexpr uint32_t NODES_PER_FRAME = 10000;
constexpr uint32_t FIRST_FRAME_SIZE = 1u << 20;
constexpr uint32_t BIG_THRESHOLD = 2u << 20;
constexpr uint32_t MIN_FRAME_ROOM = 0xCCCC;  // below this, a new frame beats reuse

// Header of five words (head and tail as byte offsets from the payload start),
// one spare word, then the payload: a frame spends payload + 24 bytes on it.
struct SeriesBuffer {
    uint32_t flags;
    NodeId node;    // back link; 0 once abandoned
    uint32_t size;  // payload bytes, a multiple of 16
    uint32_t head;  // offset of the first used byte
    uint32_t tail;  // offset one past the last used byte
    uint32_t spare;

    uint8_t* data() { return reinterpret_cast<uint8_t*>(this + 1); }
    const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(this + 1); }
    uint8_t* head_ptr() { return data() + head; }
    uint8_t* tail_ptr() { return data() + tail; }
    uint8_t* end_ptr() { return data() + size; }
    uint32_t unit() const { return flags & UNIT_MASK; }
    uint32_t used() const { return tail - head; }
    // What is used, in units (a power of two: cells, bytes, wider chars).
    uint32_t units() const { return used() >> std::countr_zero(unit()); }
    Cell* cells() { return reinterpret_cast<Cell*>(data()); }
    Cell* head_cell() { return reinterpret_cast<Cell*>(head_ptr()); }
    Cell* tail_cell() { return reinterpret_cast<Cell*>(tail_ptr()); }
    bool live() const { return flags & LIVE_FLAG; }
};
static_assert(sizeof(SeriesBuffer) == 24);

// The node table; entry 0 is unused. A free node holds an odd value.
extern SeriesBuffer** g_node_table;

inline SeriesBuffer* buffer_of(NodeId node) { return g_node_table[node]; }

// Moved by every write to a buffer marked CODE_FLAG (and by each collection).
extern uint64_t g_code_writes;
// Every write to a block's cells comes here: prepared programs and the
// collector's old blocks must see it.
void note_write(SeriesBuffer* b);
inline void written(const SeriesBuffer* b) {
    if (b->flags & (CODE_FLAG | OLD_FLAG)) [[unlikely]]
        note_write(const_cast<SeriesBuffer*>(b));
}
// Old blocks written since they grew old: the collector walks them at each
// collection, for the values they may now hold.
NodeId* kept_nodes(size_t* count);
void add_kept_node(NodeId node);
// Moves whenever an old buffer stops being one (written, kept, given a new
// buffer or trimmed): the collector's record of the frames' stretches of
// old buffers holds only while it stays put.
uint64_t old_changes();
inline void written(NodeId node) { written(g_node_table[node]); }
inline bool node_free(NodeId node) {
    return reinterpret_cast<uintptr_t>(g_node_table[node]) & 1;
}

void init();
void release_all();
bool initialised();

// Nodes.
NodeId alloc_node();
void free_node(NodeId node);  // only the collector frees nodes
// Frees the nodes whose bits are set (bit n of word n / 64 for node n),
// from the highest down so that each frame hands them out in ascending
// order, and clears the bits; answers how many were freed.
uint32_t free_nodes(uint64_t* bits, size_t words);

// Buffers. head_offset -1 puts the head in the middle of the payload.
SeriesBuffer* alloc_buffer(uint32_t count, uint32_t unit, int32_t head_offset);
NodeId alloc_series(uint32_t count, uint32_t unit, int32_t head_offset);
NodeId alloc_cells(uint32_t n);
NodeId alloc_unset_cells(uint32_t n);
// count buffers of n cells each (their nodes in out) where the current
// frames and budgets hold them all, else none (false); nothing collects, and
// the caller writes every cell before anything else allocates.
bool alloc_cells_run(uint32_t n, uint32_t count, NodeId* out);
// The same for two buffers of first and second cells.
bool alloc_cells_pair(uint32_t first, uint32_t second, NodeId* out);
// The same for count buffers of cells[k] cells each.
bool alloc_cells_list(const uint32_t* cells, uint32_t count, NodeId* out);
// Buffers of first and second cells, then count of n cells each, into
// out[0..count + 2), as alloc_cells_list would take them.
bool alloc_cells_pair_run(uint32_t first, uint32_t second, uint32_t n, uint32_t count, NodeId* out);
// alloc_cells(n) holding copies of `count` cells from outside the frames
// (count <= n).
NodeId alloc_cells_holding(uint32_t n, const Cell* from, uint32_t count);
NodeId alloc_bytes(uint32_t n);
NodeId alloc_units(uint32_t n, uint32_t unit);
NodeId alloc_bytes_filled(uint32_t n, uint8_t byte);
// Outside the frames, on the runtime heap; `zeroed` gives a zero-filled payload
// whose untouched pages cost nothing (the stacks).
NodeId alloc_series_malloc(uint32_t count, uint32_t unit, int32_t head_offset, bool zeroed = false);

void set_buffer_flags(SeriesBuffer* buffer, uint32_t bits);
// new_size 0 means twice the old payload.
SeriesBuffer* replace_buffer(SeriesBuffer* buffer, int64_t new_size);
// A buffer of new_size bytes holding the series' data (from offset 0). One
// that can grow where it lies does so, by a quarter past `least` (the bytes it
// needs, when the caller knows them) rather than to new_size.
SeriesBuffer* expand_series(SeriesBuffer* buffer, int64_t new_size, int64_t least = 0);
SeriesBuffer* expand_series_filled(SeriesBuffer* buffer, int64_t new_size, uint8_t byte);
NodeId clone_buffer(SeriesBuffer* buffer);
// Gives the payload past `keep` bytes (rounded up to 16) of a buffer in a
// series frame back to the frame, where the next compaction reclaims it;
// nothing happens to big, outside and middle-head buffers, nor when the
// data reaches past keep or too little would be freed.
void trim_buffer(SeriesBuffer* buffer, uint32_t keep);

// The collector plugs in here; until it does, nothing is collected.
using CollectFn = void (*)();
void set_collector(CollectFn collect);
void set_collector_enabled(bool on);
bool collector_enabled();
// The collector kept from running while it lives (when off), then put back
// as it was: for code that holds cells' addresses across allocations.
class CollectorOff {
public:
    explicit CollectorOff(bool off = true) : m_was(collector_enabled()), m_off(off) {
        if (off) set_collector_enabled(false);
    }
    CollectorOff(const CollectorOff&) = delete;
    CollectorOff& operator=(const CollectorOff&) = delete;
    ~CollectorOff() {
        if (m_off) set_collector_enabled(m_was);
    }

private:
    bool m_was;
    bool m_off;
};
void maybe_collect();  // runs the collector when it is present and enabled
// The allocation since the last collection has used up its budget: the next
// one collects (when the collector is enabled), or one that needs a new
// frame would.
bool collection_due();
// An eighth of a budget and more allocated past the whole of it: what a
// run that cannot stop for a collection may go on making until then (its
// garbage waits for the run's end: the heap's peak grows by as much).
bool well_past_due();
// Start-up is over: what it made grows old at the next collection, which
// waits for the young part's smallest budget of allocation from now.
void restart_budget();
// What the old buffers take: the budget between collections follows the
// young part of the heap, the part a collection marks.
void set_old_bytes(uint64_t bytes);
// In a ZUN_GC_STRESS build: collect at every n-th allocation (n >= 1) from
// now on; answers the interval it replaces. No effect in other builds.
uint32_t set_stress_interval(uint32_t n);
// Bytes of emptied frames the running collection keeps mapped for the
// allocation that follows: the budget when allocation triggered it, 0 for a
// collection asked for (recycle), which gives every empty frame back.
uint64_t empty_frame_reserve();

// Walking frames, for the collector and stats.
struct SeriesFrame {
    SeriesFrame* next;
    SeriesFrame* prev;
    uint32_t size;  // data bytes + 20, as the frame reports it
    uint32_t pad;
    uint8_t* heap;  // first free byte
    uint8_t* end;
    // Allocation stops here until the frame grows toward its end: the pages
    // past it are not touched, so a frame costs memory only as it is used.
    uint8_t* limit;
    uint64_t pad2;
    uint8_t* data() { return reinterpret_cast<uint8_t*>(this + 1); }
};

struct NodeFrame {
    int32_t next = -1;
    int32_t prev = -1;
    uint32_t capacity = 0;
    NodeId free_head = 0;
    uint32_t used = 0;
    uint32_t made_at = 0;  // collection count when made
    uint32_t prev_used = 0;
    uint32_t history = 0;
    bool retired = false;
    bool in_list = false;
    NodeId first_node() const;
};

struct BigBlock {
    BigBlock* next;
    BigBlock* prev;  // stays null
    uint32_t size;   // payload + 24
    uint32_t pad[3];
    SeriesBuffer* buffer() { return reinterpret_cast<SeriesBuffer*>(this + 1); }
};

SeriesFrame* first_series_frame();
SeriesFrame* current_series_frame();
int32_t first_node_frame();
NodeFrame& node_frame(int32_t index);
BigBlock* first_big_block();
uint32_t collection_count();
uint32_t next_frame_size();

// Bookkeeping the collector runs after a collection.
void after_collection_node_frames();
void sweep_big_blocks();
void release_empty_series_frame(SeriesFrame* frame);
void begin_collection();  // before marking
void note_collection();

// The accounting the stats native reports.
uint64_t total_os_bytes();
double bytes_in_use();  // stats mode 1
// Modes 2 and 3 append blocks and totals to a block; see stats.cpp.

}  // namespace zun::memory

// ---------------------------------------------------------------------------
// No-compaction scopes: while one is open the collector must not move
// buffers. A sort whose comparator runs user code holds its records' address
// across the calls.
namespace zun::memory {
inline uint32_t g_no_compaction = 0;
inline bool compaction_allowed() { return g_no_compaction == 0; }
class NoCompaction {
public:
    NoCompaction() { ++g_no_compaction; }
    NoCompaction(const NoCompaction&) = delete;
    NoCompaction& operator=(const NoCompaction&) = delete;
    ~NoCompaction() { --g_no_compaction; }
};
}  // namespace zun::memory
