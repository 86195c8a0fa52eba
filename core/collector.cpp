#include "core/collector.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "core/externals.hpp"
#include "core/hashtable.hpp"
#include "core/ownership.hpp"
#include "core/runtime.hpp"
#include "core/symbols.hpp"
#include "core/value_slots.hpp"
#include "datatypes/context.hpp"
#include "datatypes/error.hpp"
#include "datatypes/series/series.hpp"
#include "interpreter/eval.hpp"
#include "interpreter/lexer.hpp"
#include "interpreter/stack.hpp"

namespace zun {

namespace {
GcRoot::Slot g_guards[GcRoot::CAPACITY];
uint32_t g_guard_depth = 0;
constexpr int ASSERTION_FAILED = 98;
}  // namespace

GcRoot::GcRoot(Cell* cell, uint32_t count) : m_cell(cell) {
    if (g_guard_depth >= CAPACITY) runtime::fatal(ASSERTION_FAILED);
    g_guards[g_guard_depth++] = Slot{cell, count};
}

// Guards end in reverse order of creation; any other order is a misuse.
GcRoot::~GcRoot() {
    if (g_guard_depth == 0 || g_guards[g_guard_depth - 1].cell != m_cell) runtime::fatal(ASSERTION_FAILED);
    g_guard_depth--;
}

uint32_t GcRoot::depth() { return g_guard_depth; }
const GcRoot::Slot& GcRoot::slot(uint32_t i) { return g_guards[i]; }

}  // namespace zun

namespace zun::collector {

using memory::SeriesBuffer;
using memory::SeriesFrame;

namespace {

constexpr uint32_t HEADER_BYTES = sizeof(SeriesBuffer);
// Below this much free room a frame takes no more buffers from the next one.
constexpr uint64_t GIVE_MIN_ROOM = 52428;
constexpr uint32_t EVENT_BLOCK_FLAG = 0x1000;

inline SeriesBuffer* at(uint8_t* p) { return reinterpret_cast<SeriesBuffer*>(p); }
inline uint64_t step_of(const SeriesBuffer* b) { return HEADER_BYTES + uint64_t(b->size); }

// How the mark loop treats a cell, by type: most cells name nothing, or one
// block, or (words) a context that the words before them named already, or
// an object, a context, text or bytes; the others go through mark_value,
// which must agree with this table.
enum Kind : uint8_t { KIND_NONE, KIND_BLOCK, KIND_WORD, KIND_OBJECT, KIND_CONTEXT, KIND_TEXT, KIND_BYTES, KIND_OTHER };

constexpr std::array<uint8_t, TYPE_MASK + 1> default_kinds() {
    std::array<uint8_t, TYPE_MASK + 1> kinds{};
    for (uint32_t t : {TYPE_BLOCK, TYPE_PAREN, TYPE_PATH, TYPE_LIT_PATH, TYPE_SET_PATH, TYPE_GET_PATH})
        kinds[t] = KIND_BLOCK;
    for (uint32_t t : {TYPE_WORD, TYPE_SET_WORD, TYPE_LIT_WORD, TYPE_GET_WORD, TYPE_REFINEMENT})
        kinds[t] = KIND_WORD;
    for (uint32_t t : {TYPE_OP, TYPE_NATIVE, TYPE_ACTION, TYPE_FUNCTION, TYPE_ROUTINE, TYPE_ERROR, TYPE_HASH,
                       TYPE_MAP, TYPE_HANDLE, TYPE_EVENT})
        kinds[t] = KIND_OTHER;
    for (uint32_t t : {TYPE_OBJECT, TYPE_PORT}) kinds[t] = KIND_OBJECT;
    kinds[TYPE_CONTEXT] = KIND_CONTEXT;
    for (uint32_t t : {TYPE_STRING, TYPE_FILE, TYPE_URL, TYPE_TAG, TYPE_EMAIL, TYPE_REF, TYPE_SYMBOL})
        kinds[t] = KIND_TEXT;
    for (uint32_t t : {TYPE_BITSET, TYPE_VECTOR, TYPE_BINARY, TYPE_IMAGE}) kinds[t] = KIND_BYTES;
    return kinds;
}

// A block whose cells from `from` on wait to be marked. A long block is
// walked a stretch at a time, its rest waiting under what the stretch named:
// the list holds a stretch's worth of entries for each level of nesting, not
// one for each value of a wide block (a million objects in one block).
// Nothing moves while marking: the cells are held by address.
struct Pending {
    const Cell* from;
    const Cell* end;
    NodeId node;  // the block's, for the checking mode's report
};
constexpr uint32_t MARK_STRETCH = 512;

// The marked blocks whose cells wait: pushed and popped inline on the mark
// loop's path, grown out of it.
class WorkList {
public:
    bool empty() const { return m_top == 0; }
    void push(Pending p) {
        if (m_top == m_capacity) [[unlikely]]
            grow();
        m_items[m_top++] = p;
    }
    Pending pop() { return m_items[--m_top]; }
    void clear() { m_top = 0; }

private:
    [[gnu::noinline]] void grow() {
        m_storage.resize(std::max<size_t>(256, m_storage.size() * 2));
        m_items = m_storage.data();
        m_capacity = m_storage.size();
    }
    std::vector<Pending> m_storage;
    Pending* m_items = nullptr;
    size_t m_top = 0;
    size_t m_capacity = 0;
};

struct WatchedTable {
    NodeId table, flags, buckets, block;
};

// An old block changed in place with no write seen (a context's values or
// record, a function's more-block, a hash's block): a copy of its cells as
// they grew old, all naming old buffers, tells which stretches changed since.
struct ShadowedBlock {
    NodeId node;
    uint32_t first;  // in State::shadow
    uint32_t count;
};
constexpr uint32_t SHADOW_STRETCH = 32;  // cells compared, and walked when changed, at once

struct State {
    bool active = false;
    bool draining = false;
    bool check = std::getenv("ZUN_GC_CHECK") != nullptr;
    // Old blocks checked against what they name: at every collection of a
    // stress build, where marking everything was the cost anyway.
    bool check_old_blocks = ZUN_GC_STRESS > 0 || std::getenv("ZUN_GC_CHECK") != nullptr;
    bool stress = ZUN_GC_STRESS > 0;
    bool keep_unreached = false;
    NodeId node_limit = 1;                // one past the highest node of a live frame (1: none)
    WorkList work;                        // marked blocks whose cells wait
    std::vector<SeriesBuffer*> outside;   // marked buffers outside the frames
    // Nodes of unreached buffers, one bit per node: freed in node order
    // without a sort.
    std::vector<uint64_t> dead;
    uint32_t dead_count = 0;
    MarkFn markers[MAX_MARKERS] = {};
    int marker_count = 0;
    static constexpr int MAX_SIFTERS = 4;
    MarkFn sifters[MAX_SIFTERS] = {};
    int sifter_count = 0;
    CellMarker cell_markers[TYPE_COUNT_MAX + 1] = {};
    std::array<uint8_t, TYPE_MASK + 1> kinds = default_kinds();  // by type, see Kind
    NodeId last_word_context = 0;  // marked already in this collection
    Report report;
    // Start-up's values grow old at the next collection; while it marks, the
    // tables it meets and the buffers C++ markers walk themselves are noted.
    bool promote_next = false;
    bool promoting = false;
    bool promoted = false;  // some buffer is old
    // Where start-up's buffers end: each frame's heap, and the big blocks,
    // as start-up ended. Nothing is allocated below a frame's heap until a
    // collection compacts it.
    std::vector<std::pair<SeriesFrame*, uint8_t*>> start_up_heaps;
    std::vector<memory::BigBlock*> start_up_bigs;
    // Old tables of words and maps, with the nodes they named when they grew
    // old: one that names others since is walked from then on.
    std::vector<WatchedTable> watched_tables;
    std::vector<ShadowedBlock> shadowed;
    std::vector<Cell> shadow;
    std::vector<NodeId> tables_seen;
    std::vector<NodeId> changing_seen;  // blocks whose cells change with no write seen
    std::vector<NodeId> walked_by_markers;
    // ZUN_GC_CHECK=writes: the old blocks' cells as they grew old, to find
    // any write to them that was not seen, whatever it stored.
    bool check_writes = std::getenv("ZUN_GC_CHECK") && std::strcmp(std::getenv("ZUN_GC_CHECK"), "writes") == 0;
    struct OldCopy {
        NodeId node;
        uint32_t head, tail, first;
    };
    std::vector<OldCopy> old_copies;
    std::vector<Cell> old_cells;
    // The frames' stretches of old buffers, in address order: compaction
    // steps over one that stays put rather than reading each header (the
    // library's values are most of a small heap). Good while no old buffer
    // changed (memory::old_changes) and every stretch stayed where it was.
    struct OldRun {
        uint8_t* start;
        uint8_t* end;
    };
    std::vector<OldRun> old_runs;
    uint64_t runs_changes = 0;  // memory::old_changes() when they were found
    bool runs_good = false;
    size_t next_run = 0;       // while compacting: the next stretch to meet
    uint8_t* runs_at = nullptr;  // its start, nullptr when none
    size_t runs_stepped = 0;
};
State g;

// A node that holds a buffer of the current memory manager.
bool valid_node(NodeId node) {
    return node && node < g.node_limit && !memory::node_free(node) && memory::buffer_of(node);
}

NodeId compute_node_limit() {
    NodeId limit = 1;
    for (int32_t i = memory::first_node_frame(); i >= 0; i = memory::node_frame(i).next) {
        const memory::NodeFrame& f = memory::node_frame(i);
        limit = std::max<NodeId>(limit, f.first_node() + f.capacity);
    }
    return limit;
}

// ---------------------------------------------------------------- marking

void mark_value(const Cell* c);

// The buffer of a node that holds one and is not marked yet, else nullptr.
[[gnu::always_inline]] inline SeriesBuffer* unmarked_buffer(NodeId node) {
    if (node - 1 >= g.node_limit - 1) return nullptr;  // node 0 wraps round
    SeriesBuffer* b = memory::g_node_table[node];
    if ((reinterpret_cast<uintptr_t>(b) & 1) || !b || (b->flags & (memory::MARK_FLAG | memory::OLD_MASK)))
        return nullptr;
    return b;
}

[[gnu::always_inline]] inline void set_mark(SeriesBuffer* b) {
    b->flags |= memory::MARK_FLAG;
    if (b->flags & memory::MALLOC_FLAG) [[unlikely]]
        g.outside.push_back(b);
}

[[gnu::always_inline]] inline bool mark_buffer(NodeId node) {
    SeriesBuffer* b = unmarked_buffer(node);
    if (!b) return false;
    set_mark(b);
    return true;
}

// Where a block's walk starts: a method's context record lies before its
// more-block's head.
inline const Cell* walk_start(SeriesBuffer* b) {
    return b->flags & memory::RECORD_HEAD_FLAG ? b->cells() : b->head_cell();
}

// The cells wait on the work list: deep nesting costs no machine stack.
[[gnu::always_inline]] inline void queue_block(NodeId node) {
    SeriesBuffer* b = unmarked_buffer(node);
    if (!b) return;
    set_mark(b);
    if (b->unit() == sizeof(Cell) && b->tail != b->head) g.work.push(Pending{walk_start(b), b->tail_cell(), node});
}

// A word's context; runs of words bound to one context look it up once.
inline void queue_word_context(NodeId context) {
    if (context == g.last_word_context) return;
    g.last_word_context = context;
    queue_block(context);
}

// ZUN_GC_CHECK set: a cell in a series that names a freed node, or a buffer
// of the wrong unit for its type, is a value some code failed to keep
// reachable across an allocation. Reported with the series holding it.
void check_reference(NodeId holder, const Cell* c) {
    uint32_t type = c->type();
    bool cells = type == TYPE_BLOCK || type == TYPE_PAREN || (type >= TYPE_PATH && type <= TYPE_GET_PATH) ||
                 type == TYPE_HASH || type == TYPE_MAP;
    bool text = type == TYPE_STRING || type == TYPE_FILE || type == TYPE_URL || type == TYPE_TAG ||
                type == TYPE_EMAIL || type == TYPE_REF;
    if ((!cells && !text) || !c->data2) return;
    bool bad = !valid_node(c->data2);
    if (!bad) {
        uint32_t unit = memory::buffer_of(c->data2)->unit();
        bad = cells ? unit != sizeof(Cell) : (unit != 1 && unit != 2 && unit != 4);
    }
    if (!bad) return;
    std::fprintf(stderr, "collector check: cell type %u naming node %u (%s) in series %u at cell %ld\n", type,
                 c->data2, valid_node(c->data2) ? "wrong unit" : "freed", holder,
                 long(c - memory::buffer_of(holder)->head_cell()));
    std::abort();
}

bool series_fn(NodeId node) { return mark_buffer(node); }
void block_fn(NodeId node) { queue_block(node); }
const hashtable::Marker k_marker{series_fn, block_fn};

// Only a table record is walked as one: a stale or made-up node must not
// send the walk through another buffer's bytes. A table shared by many
// contexts is found marked at once.
inline void mark_table(NodeId table) {
    if (g.promoting) [[unlikely]]
        g.tables_seen.push_back(table);
    const SeriesBuffer* b = unmarked_buffer(table);
    if (b && b->unit() == 1 && b->used() == sizeof(hashtable::Table)) hashtable::mark(table, k_marker);
}

// While start-up's values grow old: a block that C++ code changes in place,
// the values of a context, the block of a hash or map, a function's
// more-block (the evaluator's caches), is walked at every collection.
inline void note_changing(NodeId node) {
    if (g.promoting) [[unlikely]]
        g.changing_seen.push_back(node);
}

inline void mark_context_cell(const Cell* c) {
    if (!(c->header & context::STACK_FLAG)) note_changing(c->data2);
    mark_table(c->data1);
    if (!(c->header & context::STACK_FLAG)) queue_block(c->data2);
}

bool string_family(uint32_t type) {
    return type == TYPE_STRING || type == TYPE_FILE || type == TYPE_URL || type == TYPE_TAG ||
           type == TYPE_EMAIL || type == TYPE_REF;
}

[[gnu::always_inline]] inline void mark_object(const Cell* c) {
    queue_block(c->data1);
    if (c->data3) mark_buffer(c->data3);
}

[[gnu::always_inline]] inline void mark_text(const Cell* c) {
    mark_buffer(c->data2);
    mark_buffer(c->data3);  // a string's conversion buffer, a symbol's name
}

// Roots (mark_value) queue every buffer they name, as a block would be: a
// stale root (a stack cell pushed and not yet written) of a kind whose
// buffers are not walked (text, bytes, an object's handler info) may name a
// node since made again for a block, which must be walked, else what only
// it holds would be freed while it lives. (Buffers of no cells are marked
// alone, as before.)
void mark_object_root(const Cell* c) {
    queue_block(c->data1);
    if (c->data3) queue_block(c->data3);
}
void mark_text_root(const Cell* c) {
    queue_block(c->data2);
    queue_block(c->data3);
}

[[gnu::always_inline]] inline void mark_cell(const Cell* c) {
    switch (g.kinds[c->type()]) {
    case KIND_NONE: return;
    case KIND_BLOCK: queue_block(c->data2); return;
    case KIND_WORD: queue_word_context(c->data1); return;
    case KIND_OBJECT: mark_object(c); return;
    case KIND_CONTEXT: mark_context_cell(c); return;
    case KIND_TEXT: mark_text(c); return;
    case KIND_BYTES: mark_buffer(c->data2); return;
    case KIND_OTHER: mark_value(c); return;
    default: __builtin_unreachable();  // the table holds kinds only: no range check per cell
    }
}

template <bool CHECK>
void drain_list() {
    while (!g.work.empty()) {
        const Pending next = g.work.pop();
        const Cell* from = next.from;
        const Cell* end = next.end;
        if (end - from > MARK_STRETCH) [[unlikely]] {
            end = from + MARK_STRETCH;
            g.work.push(Pending{end, next.end, next.node});
        }
        if constexpr (CHECK)
            for (const Cell* c = from; c < end; ++c) check_reference(next.node, c);
        for (const Cell* c = from; c < end; ++c) mark_cell(c);
    }
}

void drain() {
    if (g.draining) return;
    g.draining = true;
    if (g.check) [[unlikely]]
        drain_list<true>();
    else
        drain_list<false>();
    g.draining = false;
}

void mark_value(const Cell* c) {
    uint32_t type = c->type();
    if (type <= TYPE_COUNT_MAX && g.cell_markers[type]) return g.cell_markers[type](c);
    switch (type) {
    case TYPE_BLOCK: case TYPE_PAREN: case TYPE_PATH: case TYPE_LIT_PATH: case TYPE_SET_PATH:
    case TYPE_GET_PATH:
        queue_block(c->data2);
        return;
    case TYPE_SYMBOL: mark_text_root(c); return;
    case TYPE_CONTEXT: mark_context_cell(c); return;
    case TYPE_WORD: case TYPE_SET_WORD: case TYPE_LIT_WORD: case TYPE_GET_WORD:
    case TYPE_REFINEMENT:
        queue_word_context(c->data1);
        return;
    case TYPE_OP: {
        uint32_t wrapped = (c->header >> 16) & 0xFF;
        if (wrapped == TYPE_FUNCTION || wrapped == TYPE_ROUTINE) queue_block(c->data1);
        queue_block(c->data2);
        note_changing(c->data3);
        queue_block(c->data3);
        return;
    }
    case TYPE_NATIVE: case TYPE_ACTION:
        queue_block(c->data2);
        note_changing(c->data3);
        queue_block(c->data3);
        return;
    case TYPE_FUNCTION: case TYPE_ROUTINE:
        note_changing(c->data3);
        queue_block(c->data1);
        queue_block(c->data2);
        queue_block(c->data3);
        return;
    case TYPE_BITSET: case TYPE_VECTOR: case TYPE_BINARY: case TYPE_IMAGE:
        queue_block(c->data2);  // (see mark_text_root)
        return;
    case TYPE_OBJECT: case TYPE_PORT: mark_object_root(c); return;
    case TYPE_ERROR:
        // An interim error (no catalogue yet) keeps its arguments in a block.
        if (error::real_q(c)) mark_object(c);
        else queue_block(c->data2);
        return;
    case TYPE_HASH: case TYPE_MAP:
        note_changing(c->data2);
        queue_block(c->data2);
        mark_table(c->data3);
        return;
    case TYPE_HANDLE:
        if (int32_t(c->data3) >= 0) externals::mark(int32_t(c->data3), 0);
        return;
    case TYPE_EVENT:
        if ((c->header & EVENT_BLOCK_FLAG) && c->data2) queue_block(c->data2);
        return;
    default:
        if (string_family(type)) mark_text_root(c);
        return;
    }
}

// ---------------------------------------------------------------- old values

// Tables in the kept list carry this bit: they are walked as tables.
constexpr NodeId KEPT_TABLE_BIT = 0x80000000u;

// The nodes a cell names, as the mark loop follows them; false for a cell
// whose marking runs code of its own (handles, custom markers), which must
// run at every collection.
template <typename F> bool cell_references(const Cell* c, F&& f) {
    const uint32_t type = c->type();
    switch (g.kinds[type]) {
    case KIND_NONE: return true;
    case KIND_BLOCK: f(c->data2); return true;
    case KIND_WORD: f(c->data1); return true;
    case KIND_OBJECT: f(c->data1); f(c->data3); return true;
    case KIND_CONTEXT:
        f(c->data1);
        if (!(c->header & context::STACK_FLAG)) f(c->data2);
        return true;
    case KIND_TEXT: f(c->data2); f(c->data3); return true;
    case KIND_BYTES: f(c->data2); return true;
    default: break;
    }
    if (type <= TYPE_COUNT_MAX && g.cell_markers[type]) return false;
    switch (type) {
    case TYPE_OP:
        if (uint32_t wrapped = (c->header >> 16) & 0xFF; wrapped == TYPE_FUNCTION || wrapped == TYPE_ROUTINE)
            f(c->data1);
        f(c->data2);
        f(c->data3);
        return true;
    case TYPE_NATIVE: case TYPE_ACTION: f(c->data2); f(c->data3); return true;
    case TYPE_FUNCTION: case TYPE_ROUTINE: f(c->data1); f(c->data2); f(c->data3); return true;
    case TYPE_ERROR:
        if (error::real_q(c)) { f(c->data1); f(c->data3); }
        else f(c->data2);
        return true;
    case TYPE_HASH: case TYPE_MAP: f(c->data2); f(c->data3); return true;
    case TYPE_HANDLE: return int32_t(c->data3) < 0;
    case TYPE_EVENT:
        if ((c->header & EVENT_BLOCK_FLAG) && c->data2) f(c->data2);
        return true;
    default: return true;
    }
}

inline bool is_context_record(const SeriesBuffer* b) {
    return (b->head == 0 || (b->flags & memory::RECORD_HEAD_FLAG)) && b->tail >= 2 * sizeof(Cell) &&
           reinterpret_cast<const Cell*>(b->data())->type() == TYPE_CONTEXT;
}

// An old buffer that must be walked at every collection from now on.
void keep_old(NodeId node, bool table = false) {
    if (!valid_node(node)) return;
    SeriesBuffer* b = memory::buffer_of(node);
    if (!(b->flags & memory::OLD_MASK)) return;  // young, or kept already
    b->flags = (b->flags & ~memory::OLD_MASK) | memory::KEPT_FLAG;
    memory::add_kept_node(table ? node | KEPT_TABLE_BIT : node);
}

// The marks just made, on the buffers live when start-up ended, become
// lasting. Old blocks of cells must name old buffers only (the collector
// no longer walks them): those that name a young one, and those whose cells
// change with no write seen (contexts' records and values, tables, the
// blocks of hashes and maps) are kept instead, walked at each collection.
template <typename F> void each_buffer(F&& f) {
    for (SeriesFrame* fr = memory::first_series_frame(); fr; fr = fr->next)
        for (uint8_t* p = fr->data(); p < fr->heap; p += step_of(at(p))) f(at(p));
    for (memory::BigBlock* b = memory::first_big_block(); b; b = b->next) f(b->buffer());
}

template <typename F> void each_start_up_buffer(F&& f) {
    for (SeriesFrame* fr = memory::first_series_frame(); fr; fr = fr->next)
        for (const auto& [frame, heap] : g.start_up_heaps)
            if (frame == fr)
                for (uint8_t* p = fr->data(); p < heap && p < fr->heap; p += step_of(at(p))) f(at(p));
    for (memory::BigBlock* b = memory::first_big_block(); b; b = b->next)
        if (std::find(g.start_up_bigs.begin(), g.start_up_bigs.end(), b) != g.start_up_bigs.end()) f(b->buffer());
}

// A table of words or a map's, whose nodes are old, is watched rather than
// walked: its buffers hold no other node.
bool watch_table(NodeId node) {
    const SeriesBuffer* b = memory::buffer_of(node);
    if (!(b->flags & memory::OLD_DATA_FLAG)) return false;
    const hashtable::Table& t = *hashtable::table_of(node);
    if (t.kind != hashtable::KIND_WORDS && t.kind != hashtable::KIND_MAP) return false;
    for (NodeId n : {t.flags, t.buckets, t.block})
        if (n && (!valid_node(n) || !(memory::buffer_of(n)->flags & (memory::OLD_MASK | memory::KEPT_FLAG))))
            return false;
    g.watched_tables.push_back({node, t.flags, t.buckets, t.block});
    return true;
}

void promote() {
    g.promoted = true;
    // Old blocks are walked again from the frames rather than listed: the
    // list would add its size to the peak of a small program.
    auto each_old_block = [](auto&& f) {
        each_start_up_buffer([&](SeriesBuffer* b) {
            if ((b->flags & memory::OLD_FLAG) && b->node && memory::buffer_of(b->node) == b) f(b);
        });
    };
    each_start_up_buffer([&](SeriesBuffer* b) {
        if (!(b->flags & memory::MARK_FLAG) || !b->node || memory::buffer_of(b->node) != b) return;
        b->flags |= b->unit() == sizeof(Cell) ? memory::OLD_FLAG : memory::OLD_DATA_FLAG;
    });
    for (NodeId node : g.walked_by_markers)
        if (valid_node(node)) memory::buffer_of(node)->flags &= ~memory::OLD_MASK;
    // Blocks changed with no write seen: kept, and compared with a copy.
    std::vector<NodeId> changing;
    auto keep_changing = [&](NodeId node) {
        if (!valid_node(node)) return;
        SeriesBuffer* b = memory::buffer_of(node);
        if (!(b->flags & memory::OLD_FLAG)) return;
        b->flags = (b->flags & ~memory::OLD_MASK) | memory::KEPT_FLAG;
        changing.push_back(node);
    };
    for (NodeId node : g.changing_seen) keep_changing(node);
    each_old_block([&](SeriesBuffer* b) {
        if (is_context_record(b)) keep_changing(b->node);
    });
    std::sort(g.tables_seen.begin(), g.tables_seen.end());
    g.tables_seen.erase(std::unique(g.tables_seen.begin(), g.tables_seen.end()), g.tables_seen.end());
    for (NodeId node : g.tables_seen)
        if (!watch_table(node)) keep_old(node, true);
    auto names_young = [](SeriesBuffer* b) {
        bool young = false;
        auto note = [&](NodeId n) {
            if (valid_node(n) && !(memory::buffer_of(n)->flags & (memory::OLD_MASK | memory::KEPT_FLAG)))
                young = true;
        };
        for (const Cell* c = walk_start(b); c < b->tail_cell() && !young; ++c)
            if (!cell_references(c, note)) young = true;  // its marker must run at each collection
        return young;
    };
    each_old_block([&](SeriesBuffer* b) {
        if (names_young(b)) keep_old(b->node);
    });
    size_t shadow_cells = 0;
    for (NodeId& node : changing) {
        SeriesBuffer* b = memory::buffer_of(node);
        if (names_young(b)) {
            memory::add_kept_node(node);
            node = 0;
            continue;
        }
        shadow_cells += b->used() / sizeof(Cell);
    }
    g.shadow.reserve(g.shadow.size() + shadow_cells);
    for (NodeId node : changing) {
        if (!node) continue;
        SeriesBuffer* b = memory::buffer_of(node);
        g.shadowed.push_back({node, uint32_t(g.shadow.size()), b->used() / uint32_t(sizeof(Cell))});
        g.shadow.insert(g.shadow.end(), b->head_cell(), b->tail_cell());
    }
    uint64_t old_bytes = 0;
    each_start_up_buffer([&](SeriesBuffer* b) {
        if (b->flags & (memory::OLD_MASK | memory::KEPT_FLAG)) old_bytes += step_of(b);
    });
    memory::set_old_bytes(old_bytes);
    if (g.check_writes)
        each_old_block([](SeriesBuffer* b) {
            g.old_copies.push_back({b->node, b->head, b->tail, uint32_t(g.old_cells.size())});
            g.old_cells.insert(g.old_cells.end(), b->head_cell(), b->tail_cell());
        });
    g.tables_seen = {};
    g.walked_by_markers = {};
    g.changing_seen = {};
    g.start_up_heaps.clear();
    g.start_up_bigs.clear();
}

// An old block whose cells changed while it stayed old: some C++ path wrote
// it with no memory::written. Harmless only while what it stored is old.
void check_old_writes() {
    for (const State::OldCopy& o : g.old_copies) {
        if (!valid_node(o.node)) continue;
        const SeriesBuffer* b = memory::buffer_of(o.node);
        if (!(b->flags & memory::OLD_FLAG)) continue;
        const uint32_t from = std::max(b->head, o.head), to = std::min(b->tail, o.tail);
        long changed = b->tail > o.tail || b->head < o.head ? long(o.tail - o.head) / 16 : -1;
        const Cell* now = reinterpret_cast<const Cell*>(b->data());
        // The evaluator keeps flags of its own in a cell's header: only the
        // type and the data say what a cell names.
        for (uint32_t i = from / 16; i < to / 16 && changed < 0; i++) {
            const Cell& was = g.old_cells[o.first + i - o.head / 16];
            if (now[i].type() != was.type() || now[i].data1 != was.data1 || now[i].data2 != was.data2 ||
                now[i].data3 != was.data3)
                changed = long(i - b->head / 16);
        }
        if (changed < 0) continue;
        std::fprintf(stderr, "collector check: old block %u written with no write seen at cell %ld (%u cells, were %u)\n",
                     o.node, changed, b->used() / 16, (o.tail - o.head) / 16);
        const Cell* first = reinterpret_cast<const Cell*>(b->data() + b->head);
        for (long i = 0; i < long(b->used() / 16) && i < 64; i++) {
            const long was_i = long(b->head / 16) + i - long(o.head / 16);
            const Cell* w = was_i >= 0 && was_i < long((o.tail - o.head) / 16) ? &g.old_cells[o.first + was_i] : nullptr;
            std::fprintf(stderr, "  %2ld now %08x %u %u %u", i, first[i].header, first[i].data1, first[i].data2,
                         first[i].data3);
            if (w) std::fprintf(stderr, "  was %08x %u %u %u", w->header, w->data1, w->data2, w->data3);
            std::fputc('\n', stderr);
        }
        std::abort();
    }
}

// ZUN_GC_CHECK set: an old block that names a young buffer was written with
// no write seen, and that buffer could be freed while still named.
void check_old() {
    each_buffer([](SeriesBuffer* b) {
        if (!(b->flags & memory::OLD_FLAG) || !b->node || memory::buffer_of(b->node) != b) return;
        for (const Cell* c = b->head_cell(); c < b->tail_cell(); ++c) {
            NodeId young = 0;
            bool plain = cell_references(c, [&](NodeId n) {
                if (valid_node(n) && !(memory::buffer_of(n)->flags & (memory::OLD_MASK | memory::KEPT_FLAG)))
                    young = n;
            });
            if (plain && !young) continue;
            std::fprintf(stderr, "collector check: old block %u, cell %ld of type %u, names young node %u\n",
                         b->node, long(c - b->head_cell()), c->type(), young);
            for (const Cell* d = b->head_cell(); d < b->tail_cell() && d < b->head_cell() + 8; ++d)
                std::fprintf(stderr, "  cell type %u %08x %u %u %u\n", d->type(), d->header, d->data1, d->data2, d->data3);
            std::abort();
        }
    });
}

// Before the roots: the shadowed blocks count as marked, and only their
// stretches that changed since they grew old, and what they gained, are walked.
void mark_shadowed() {
    // The blocks are old and cold: their node entries and headers are
    // fetched some blocks ahead.
    constexpr size_t AHEAD = 8;
    const size_t count = g.shadowed.size();
    for (size_t i = 0; i < count; i++) {
        const ShadowedBlock& s = g.shadowed[i];
        if (i + 2 * AHEAD < count) __builtin_prefetch(memory::g_node_table + g.shadowed[i + 2 * AHEAD].node);
        if (i + AHEAD < count) {
            const auto* ahead = reinterpret_cast<const uint8_t*>(memory::buffer_of(g.shadowed[i + AHEAD].node));
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + 64);
        }
        SeriesBuffer* b = memory::buffer_of(s.node);
        if (b->flags & memory::MARK_FLAG) continue;
        set_mark(b);
        const Cell* cells = b->head_cell();
        const uint32_t n = b->used() / sizeof(Cell);
        if (n < s.count) {
            if (n) g.work.push(Pending{cells, cells + n, s.node});
            continue;
        }
        const Cell* was = g.shadow.data() + s.first;
        for (uint32_t i = 0; i < s.count; i += SHADOW_STRETCH) {
            const uint32_t k = std::min(SHADOW_STRETCH, s.count - i);
            if (std::memcmp(cells + i, was + i, k * sizeof(Cell)) != 0)
                g.work.push(Pending{cells + i, cells + i + k, s.node});
        }
        if (n > s.count) g.work.push(Pending{cells + s.count, cells + n, s.node});
    }
    drain();
}

// Old blocks written since, contexts and tables: their cells may name
// anything, so they are walked as roots.
void mark_kept() {
    for (size_t i = 0; i < g.watched_tables.size();) {
        const WatchedTable w = g.watched_tables[i];
        const hashtable::Table& t = *hashtable::table_of(w.table);
        if (t.flags == w.flags && t.buckets == w.buckets && t.block == w.block) {
            i++;
            continue;
        }
        g.watched_tables[i] = g.watched_tables.back();
        g.watched_tables.pop_back();
        keep_old(w.table, true);
    }
    size_t count;
    const NodeId* nodes = memory::kept_nodes(&count);
    for (size_t i = 0; i < count; i++)
        if (nodes[i] & KEPT_TABLE_BIT) mark_table(nodes[i] & ~KEPT_TABLE_BIT);
        else queue_block(nodes[i]);
    drain();
}

void mark_context_fn(NodeId context) { mark_context(context); }
void mark_cells_fn(Cell* first, Cell* end) { mark_cells(first, end); }

// The roots, in their fixed order. The public marking routines empty the
// work list themselves; after the others it is emptied here.
void mark_roots() {
    mark_shadowed();
    if (symbols::ready()) {
        mark_cells(symbols::root_block(), symbols::root_block() + 1);
        mark_table(symbols::table());
        drain();
    }
    ownership::mark_for_collector();
    // The two stack blocks lie outside the frames and are never swept: only
    // their live cells need marking.
    if (stack::initialised()) {
        mark_cells(stack::g_bottom, stack::g_top);
        stack::mark_for_collector(mark_context_fn, block_fn);
        drain();
    }
    if (symbols::ready()) mark_context(context::global());
    mark_block(series::take_scratch());
    mark_cells(interpreter::code_position(), interpreter::code_position() + 1);
    lexer::mark_for_collector(mark_cells_fn);
    value_slots::mark_for_collector();
    for (uint32_t i = 0; i < GcRoot::depth(); i++) {
        const GcRoot::Slot& s = GcRoot::slot(i);
        mark_cells(s.cell, s.cell + s.count);
    }
    for (int i = 0; i < g.marker_count; i++)
        if (g.markers[i]) {
            g.markers[i]();
            drain();
        }
    mark_kept();
}

// ---------------------------------------------------------------- compaction

inline bool is_marked(const SeriesBuffer* b) { return b->flags & (memory::MARK_FLAG | memory::OLD_MASK); }
// Room within the frame's limit: moving buffers past it would touch new pages.
inline uint64_t room(const SeriesFrame* f) { return uint64_t(f->limit - f->heap); }

// The run of live buffers now at [to, to + length) had its start at from:
// marks go, nodes follow.
void settle(uint8_t* to, uint64_t length, const uint8_t* from) {
    for (uint8_t* p = to; p < to + length; p += step_of(at(p))) {
        SeriesBuffer* b = at(p);
        b->flags &= ~memory::MARK_FLAG;
        if (to != from) {
            memory::g_node_table[b->node] = b;
            g.report.buffers_moved++;
        }
    }
}

// Slides the frame's live buffers down; while `give` holds, runs may go to the
// end of the previous frame instead. Answers true when some run stayed put.
bool compact_frame(SeriesFrame* f, SeriesFrame* prev, bool moving) {
    uint8_t* p = f->data();
    uint8_t* write = f->data();  // the lowest freed address
    bool stayed = false;
    bool give = moving && prev && room(prev) > GIVE_MIN_ROOM;
    uint8_t* const heap = f->heap;
    while (p < heap) {
        if (!is_marked(at(p))) {
            // Unreached buffers, a stretch at a time (most of a young frame):
            // each node that still maps to its buffer goes (node 0 maps to
            // nothing and a free node to an odd value), and a buffer left in
            // place forgets it, so that it is never freed twice. A frame that
            // is compacted writes over its dead buffers or leaves them past
            // its heap: their headers are not written.
            uint64_t* const dead = g.dead.data();
            uint32_t buried = 0;
            do {
                SeriesBuffer* b = at(p);
                // Each header's address comes from the one before: the
                // stretch ahead is fetched while this one is read.
                __builtin_prefetch(p + 2048);
                const NodeId node = b->node;
                if (memory::buffer_of(node) == b) {
                    dead[node >> 6] |= uint64_t(1) << (node & 63);
                    buried++;
                }
                if (!moving) {
                    b->node = 0;
                    b->flags &= ~memory::LIVE_FLAG;
                }
                p += step_of(b);
            } while (p < heap && !is_marked(at(p)));
            g.dead_count += buried;
            continue;
        }
        uint8_t* start = p;
        uint8_t* last = p;
        uint64_t length = 0;
        uint64_t limit = give ? room(prev) : UINT64_MAX;
        // A run that stays put loses its marks on this walk: a long run's
        // headers would be out of the cache by a second one.
        const bool stays = !give && (!moving || write == start);
        if (stays) {
            // Not giving: no limit to the run.
            while (p < f->heap && is_marked(at(p))) {
                if (p == g.runs_at) [[unlikely]] {
                    // A stretch of old buffers: no marks to clear.
                    const State::OldRun& r = g.old_runs[g.next_run++];
                    g.runs_stepped++;
                    g.runs_at = g.next_run < g.old_runs.size() ? g.old_runs[g.next_run].start : nullptr;
                    last = p;
                    length += uint64_t(r.end - p);
                    p = r.end;
                    continue;
                }
                SeriesBuffer* b = at(p);
                b->flags &= ~memory::MARK_FLAG;
                last = p;
                length += step_of(b);
                p += step_of(b);
            }
        } else {
            while (p < f->heap && is_marked(at(p))) {
                SeriesBuffer* b = at(p);
                last = p;
                length += step_of(b);
                p += step_of(b);
                if (length >= limit) break;
            }
        }
        if (give) {
            uint64_t shorter = uint64_t(last - start);
            uint64_t taken = length <= limit ? length : shorter <= limit ? shorter : 0;
            if (taken) {
                std::memcpy(prev->heap, start, taken);
                settle(prev->heap, taken, start);
                prev->heap += taken;
                if (taken < length) p = last;  // walked again as the next run's start
                if (room(prev) <= GIVE_MIN_ROOM) give = false;
                continue;
            }
        }
        if (!moving || write == start) {
            if (!stays) settle(start, length, start);
            stayed = true;
            give = false;
        } else {
            std::memmove(write, start, length);
            settle(write, length, start);
        }
        // Without moving, dead buffers before this run stay as they are.
        write = moving ? write + length : p;
    }
    f->heap = write;
    return stayed;
}

// Stress: every buffer of the frame moves up by one header, behind a dead
// placeholder that the next collection drops (moving them all down again).
void shift_frame(SeriesFrame* f) {
    uint64_t used = uint64_t(f->heap - f->data());
    if (used == 0 || room(f) < HEADER_BYTES) return;
    uint8_t* from = f->data();
    std::memmove(from + HEADER_BYTES, from, used);
    SeriesBuffer* placeholder = at(from);
    std::memset(placeholder, 0, HEADER_BYTES);
    f->heap += HEADER_BYTES;
    for (uint8_t* p = from + HEADER_BYTES; p < f->heap; p += step_of(at(p))) {
        memory::g_node_table[at(p)->node] = at(p);
        g.report.buffers_moved++;
    }
}

// Every stretch of old buffers gets a record, however short: stepping over
// one is a compare, walking it a cache miss for each header, at every
// collection (start-up's frames hold hundreds of short stretches between
// the blocks written since).
constexpr uint32_t OLD_RUN_MIN = 1;

void find_old_runs() {
    g.old_runs.clear();
    for (SeriesFrame* f = memory::first_series_frame(); f; f = f->next) {
        uint8_t* start = nullptr;
        uint32_t count = 0;
        for (uint8_t* p = f->data();; p += step_of(at(p))) {
            const bool old = p < f->heap && (at(p)->flags & memory::OLD_MASK) && at(p)->node &&
                             memory::buffer_of(at(p)->node) == at(p);
            if (old) {
                if (!count++) start = p;
                continue;
            }
            if (count >= OLD_RUN_MIN) g.old_runs.push_back({start, p});
            count = 0;
            if (p >= f->heap) break;
        }
    }
    g.runs_changes = memory::old_changes();
    g.runs_good = true;
}

void compact_frames() {
    bool moving = memory::compaction_allowed();
    uint64_t reserve = memory::empty_frame_reserve();
    // Marks everywhere (keep_unreached) must be cleared by a walk of each header.
    const bool step_runs = g.runs_good && g.runs_changes == memory::old_changes() && !g.keep_unreached;
    g.next_run = 0;
    g.runs_stepped = 0;
    g.runs_at = step_runs && !g.old_runs.empty() ? g.old_runs[0].start : nullptr;
    SeriesFrame* prev = nullptr;
    for (SeriesFrame* f = memory::first_series_frame(); f;) {
        SeriesFrame* next = f->next;
        bool stayed = compact_frame(f, prev, moving);
        if (f->heap == f->data() && next && reserve >= f->size) {
            reserve -= f->size;
            prev = f;
        } else if (f->heap == f->data() && next) {
            memory::release_empty_series_frame(f);
            g.report.frames_released++;
        } else {
            if (moving && g.stress && stayed) {
                shift_frame(f);
                g.runs_good = false;
            }
            prev = f;
        }
        f = next;
    }
    g.runs_at = nullptr;
    if (!step_runs || g.runs_stepped != g.old_runs.size()) g.runs_good = false;
    if (!g.runs_good && g.promoted) find_old_runs();
}

// The dead nodes go back to their frames from the highest down, so each
// frame's free list hands them out in ascending order.
void free_dead_nodes() {
    if (!g.dead_count) return;
    g.report.nodes_freed += memory::free_nodes(g.dead.data(), g.dead.size());
    g.dead_count = 0;
}

void clear_outside_marks() {
    for (SeriesBuffer* b : g.outside) b->flags &= ~memory::MARK_FLAG;
    g.outside.clear();
}

// Big blocks: the memory manager frees the unmarked ones and their nodes.
void sweep_big() {
    uint32_t before = 0;
    for (memory::BigBlock* b = memory::first_big_block(); b; b = b->next)
        if (!is_marked(b->buffer()) && b->buffer()->node &&
            memory::buffer_of(b->buffer()->node) == b->buffer())
            before++;
    memory::sweep_big_blocks();
    g.report.nodes_freed += before;
}

// A collection cut short (a release callback raised) must not leave marks:
// the next one would take those buffers as walked already.
void clear_all_marks() {
    for (SeriesFrame* f = memory::first_series_frame(); f; f = f->next)
        for (uint8_t* p = f->data(); p < f->heap; p += step_of(at(p))) at(p)->flags &= ~memory::MARK_FLAG;
    for (memory::BigBlock* b = memory::first_big_block(); b; b = b->next)
        b->buffer()->flags &= ~memory::MARK_FLAG;
}

// Every buffer that still has its node counts as reached (abandoned ones go).
void mark_everything() {
    for (SeriesFrame* f = memory::first_series_frame(); f; f = f->next)
        for (uint8_t* p = f->data(); p < f->heap; p += step_of(at(p)))
            if (at(p)->node && memory::buffer_of(at(p)->node) == at(p)) at(p)->flags |= memory::MARK_FLAG;
    for (memory::BigBlock* b = memory::first_big_block(); b; b = b->next) {
        SeriesBuffer* buffer = b->buffer();
        if (buffer->node && memory::buffer_of(buffer->node) == buffer) buffer->flags |= memory::MARK_FLAG;
    }
}

class ActiveScope {
public:
    ActiveScope() { g.active = true; }
    ~ActiveScope() {
        if (std::uncaught_exceptions() > m_unwinding) {
            clear_all_marks();
            g.runs_good = false;
        }
        g.work.clear();
        g.draining = false;
        if (g.dead_count) std::fill(g.dead.begin(), g.dead.end(), 0);
        g.dead_count = 0;
        clear_outside_marks();
        g.promoting = false;
        g.active = false;
    }
    ActiveScope(const ActiveScope&) = delete;
    ActiveScope& operator=(const ActiveScope&) = delete;

private:
    int m_unwinding = std::uncaught_exceptions();
};

}  // namespace

void init() {
    memory::set_collector(recycle);
    memory::set_collector_enabled(false);
    g.stress = ZUN_GC_STRESS > 0;
    g.keep_unreached = false;
    g.report = Report{};
    g.promote_next = false;
    g.promoted = false;
    g.watched_tables.clear();
    g.shadowed.clear();
    g.shadow.clear();
    g.old_copies.clear();
    g.old_cells.clear();
    g.old_runs.clear();
    g.runs_good = false;
}

void age_start_up() {
    if (!memory::initialised()) return;
    g.start_up_heaps.clear();
    g.start_up_bigs.clear();
    for (SeriesFrame* f = memory::first_series_frame(); f; f = f->next) g.start_up_heaps.emplace_back(f, f->heap);
    for (memory::BigBlock* b = memory::first_big_block(); b; b = b->next) g.start_up_bigs.push_back(b);
    g.promote_next = true;
}

void recycle() {
    if (g.active || !memory::initialised()) return;
    ActiveScope scope;
    memory::begin_collection();
    g.report = Report{};
    g.last_word_context = 0;
    g.node_limit = compute_node_limit();
    if (g.dead.size() * 64 < g.node_limit) g.dead.resize(g.node_limit / 64 + 1);
    g.promoting = g.promote_next && !g.keep_unreached;
    g.tables_seen.clear();
    g.walked_by_markers.clear();
    g.changing_seen.clear();
    mark_roots();
    g.promoting = false;
    if (g.keep_unreached) {
        mark_everything();
    } else {
        g.report.owner_entries_dropped = ownership::sweep_for_collector();
        externals::sweep();
    }
    for (int i = 0; i < g.sifter_count; i++) g.sifters[i]();
    if (g.promote_next && !g.keep_unreached) {
        g.promote_next = false;
        promote();
    }
    if (g.promote_next) {
        // Kept unreached: start-up's values stay young, and compaction is
        // about to move what the snapshot knew.
        g.promote_next = false;
        g.start_up_heaps.clear();
        g.start_up_bigs.clear();
    }
    if (g.check_old_blocks && g.promoted) [[unlikely]] {
        check_old();
        if (g.check_writes) check_old_writes();
    }
    compact_frames();
    sweep_big();
    free_dead_nodes();
    memory::after_collection_node_frames();
    memory::note_collection();
}

void set_enabled(bool on) { memory::set_collector_enabled(on); }
bool enabled() { return memory::collector_enabled(); }
bool active() { return g.active; }
void set_stress(bool on) { g.stress = on; }
void set_keep_unreached(bool on) { g.keep_unreached = on; }
const Report& last_report() { return g.report; }

bool mark_series(NodeId node) {
    // What C++ markers walk for themselves must stay young: an old buffer
    // answers false, and its walk would be skipped.
    if (g.promoting) [[unlikely]]
        g.walked_by_markers.push_back(node);
    return mark_buffer(node);
}

void mark_block(NodeId node) {
    // Blocks C++ code holds and may write with no write seen stay young.
    if (g.promoting) [[unlikely]]
        g.walked_by_markers.push_back(node);
    queue_block(node);
    drain();
}

// The record's cells are the context! cell (word table, values) and the owner.
// Records, values and tables may grow old: their changes are found by the
// comparisons and watches the collector keeps for them.
void mark_context(NodeId context) {
    queue_block(context);
    drain();
}

void mark_cells(const Cell* first, const Cell* end) {
    // Blocks C++ code holds (and may write with no write seen) stay young;
    // what a word, object or function names is seen through its context's
    // comparisons like any other.
    if (g.promoting) [[unlikely]]
        for (const Cell* c = first; c < end; ++c)
            if (g.kinds[c->type()] == KIND_BLOCK || c->is(TYPE_HASH) || c->is(TYPE_MAP))
                g.walked_by_markers.push_back(c->data2);
    for (const Cell* c = first; c < end; ++c) mark_value(c);
    drain();
}

bool marked_q(NodeId node) {
    return valid_node(node) && (memory::buffer_of(node)->flags & (memory::MARK_FLAG | memory::OLD_MASK));
}

void register_marker(MarkFn fn) {
    if (g.marker_count >= MAX_MARKERS) runtime::fatal(ASSERTION_FAILED);
    g.markers[g.marker_count++] = fn;
}

void register_sifter(MarkFn fn) {
    if (g.sifter_count >= State::MAX_SIFTERS) runtime::fatal(ASSERTION_FAILED);
    g.sifters[g.sifter_count++] = fn;
}

bool names_nodes(const Cell& cell) {
    bool any = false;
    return !cell_references(&cell, [&any](NodeId n) { any = any || n; }) || any;
}

bool cell_kept(const Cell& cell) {
    bool kept = true;
    return cell_references(&cell, [&kept](NodeId n) { kept = kept && (!n || marked_q(n)); }) && kept;
}

void unregister_marker(MarkFn fn) {
    for (int i = 0; i < g.marker_count; i++)
        if (g.markers[i] == fn) g.markers[i] = nullptr;
}

void set_cell_marker(uint32_t type, CellMarker marker) {
    if (type > TYPE_COUNT_MAX) return;
    g.cell_markers[type] = marker;
    g.kinds[type] = marker ? uint8_t(KIND_OTHER) : default_kinds()[type];
}

// ---------------------------------------------------------------- anchors

void Anchor::make() {
    if (current()) return;
    if (m_buffer) runtime::free(m_buffer);  // left by an earlier memory manager
    m_node = memory::alloc_series_malloc(1, sizeof(Cell), 0);
    m_buffer = memory::buffer_of(m_node);
}

bool Anchor::current() const {
    if (!m_buffer || !memory::initialised()) return false;
    // The node table keeps old entries of frames no longer in use.
    for (int32_t i = memory::first_node_frame(); i >= 0; i = memory::node_frame(i).next) {
        const memory::NodeFrame& f = memory::node_frame(i);
        if (m_node >= f.first_node() && m_node < f.first_node() + f.capacity)
            return !memory::node_free(m_node) && memory::buffer_of(m_node) == m_buffer;
    }
    return false;
}

}  // namespace zun::collector
