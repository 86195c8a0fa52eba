#include "datatypes/function.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "core/collector.hpp"
#include "core/memory.hpp"
#include "core/runtime.hpp"
#include "core/support.hpp"
#include "core/symbols.hpp"
#include "datatypes/context.hpp"
#include "datatypes/logic.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/series/block.hpp"
#include "datatypes/series/string.hpp"
#include "datatypes/word.hpp"
#include "interpreter/actions.hpp"
#include "interpreter/stack.hpp"

namespace zun::function {

namespace {
constexpr uint32_t CELL = sizeof(Cell);
constexpr uint32_t END = 0;  // the type answered for a position past the tail

Cell* cells_of(NodeId node) { return memory::buffer_of(node)->head_cell(); }
int32_t length_of(NodeId node) { return int32_t(memory::buffer_of(node)->used() / CELL); }
Cell block_cell(NodeId node) { return make_cell(TYPE_BLOCK, 0, node, 0); }

// The cell at a position, or a cell of type END past the tail. Re-read on every
// call: checking a type block may allocate.
Cell cell_at(NodeId node, int32_t i) {
    return i >= 0 && i < length_of(node) ? cells_of(node)[i] : make_cell(END);
}

bool same_symbol(uint32_t a, uint32_t b) { return symbol::canonical(a) == symbol::canonical(b); }
bool named(const Cell& c, uint32_t symbol) { return same_symbol(c.data2, symbol); }
uint32_t local_symbol() { return refinements::get(refinements::local)->data2; }
uint32_t extern_symbol() { return refinements::get(refinements::extern_)->data2; }

bool parameter_q(uint32_t type) {
    return type == TYPE_WORD || type == TYPE_LIT_WORD || type == TYPE_GET_WORD;
}
bool context_word_q(uint32_t type) { return parameter_q(type) || type == TYPE_REFINEMENT; }

[[noreturn]] void fire_with(ErrorId id, const Cell& arg) {
    const Cell copy = arg;  // making the error allocates
    support::fire_error(id, &copy);
}

using CycleGuard = cycles::Guard;

using string::append_ascii;

bool equality_or_sort(int op) {
    switch (op) {
        case COMP_EQUAL: case COMP_NOT_EQUAL: case COMP_STRICT_EQUAL: case COMP_SORT:
        case COMP_CASE_SORT: case COMP_SAME: case COMP_FIND:
            return true;
        default:
            return false;
    }
}

// ---------------------------------------------------------------- building

// Blocks the library loader made keep their mark in the body copy a function
// makes. The copy is a tree (cloning refuses cycles), no deeper than the
// clone could walk.
void mark_library(NodeId node) {
    memory::buffer_of(node)->flags |= memory::LIBRARY_FLAG;
    for (int32_t i = 0; i < length_of(node); i++) {
        const Cell c = cells_of(node)[i];
        if (block::any_block_q(c.type()) && c.data2) mark_library(c.data2);
    }
}

// A spec or body the library loader marked as handed over once (see
// library.cpp) is taken as it stands: nothing else holds it and the code it
// came from never runs again, so a copy would only cost. Its blocks carry
// the library mark already.
bool take_once(const Cell& block) {
    if (block.data1 != 0 || !block.data2) return false;
    memory::SeriesBuffer* b = memory::buffer_of(block.data2);
    if (!(b->flags & memory::ONCE_FLAG)) return false;
    b->flags &= ~memory::ONCE_FLAG;
    return true;
}

// Functions made again from one body (by func, function, does, has),
// defined with the methods copied late below.
bool made_again_q(const Cell& spec, const Cell& body);
const Cell* earlier_function(const Cell& spec, const Cell& body);
void made_from(const Cell& body, const Cell& fn);
bool pending_again(const Cell& body, NodeId context, Cell* marker, Cell* owner);
void forget_made();
void sift_made();  // while a collection sifts: the slots whose nodes survive stay

struct Build {
    uint32_t header;
    NodeId context;   // 0: a new one from the spec
    bool bind_body;   // bind the body copy to a context made here
    Cell entry_cell;  // more-block MORE_ENTRY
    Cell last_cell;   // more-block MORE_OWNER
};

// Pushes the value; answers it with its context in *context_out. Everything
// made on the way stays on the stack above the result until the end, so the
// collector sees it.
Cell* build(const Cell* spec_in, const Cell* body_in, const Build& how, NodeId* context_out) {
    Cell spec = *spec_in;
    const Cell body = body_in ? *body_in : shared_none_cell;
    Cell* result = stack::push_cell();
    *result = make_cell(TYPE_NONE);

    // The function keeps a copy of its own: the caller may change or clear
    // its block later, and the evaluator reads the arguments from the spec.
    int32_t length = length_of(spec.data2);
    spec.data1 = uint32_t(std::clamp(int32_t(spec.data1), 0, length));
    // A function made again from the body an earlier one was made from,
    // with a spec that reads the same, takes its spec and word table.
    // (held on the stack: the slot that names it is forgotten at a collection)
    const bool again = !how.context && how.bind_body && made_again_q(spec, body);
    const Cell* earlier = again ? earlier_function(spec, body) : nullptr;
    if (earlier)
        spec = block_cell(earlier->data2);
    else if (!take_once(spec))
        spec = *block::clone(&spec, true, false);
    NodeId more = memory::alloc_unset_cells(MORE_CELLS);
    memory::buffer_of(more)->tail = memory::buffer_of(more)->head + MORE_CELLS * CELL;
    stack::push(&spec);
    Cell more_block = block_cell(more);
    stack::push(&more_block);

    NodeId context = how.context;
    bool made = !context;
    if (made)
        context = earlier ? context::share_reachable(earlier->data1, context::FUNCTION_KIND)
                          : context::from_spec(&spec, true, false, context::FUNCTION_KIND);
    Cell context_holder = block_cell(context);
    stack::push(&context_holder);

    // Made again from a body its image holds still: the body waits on the
    // image's record, copied for its object when first needed (a run of
    // the image's program needs none).
    Cell body_copy = shared_none_cell, owner = how.last_cell;
    const bool pending = earlier && how.last_cell.is(TYPE_UNSET) && how.entry_cell.is(TYPE_UNSET) &&
                         pending_again(body, context, &body_copy, &owner);
    if (!pending && block::any_block_q(body.type()) && body.data2) {
        if (take_once(body)) {
            body_copy = make_cell(body.type(), 0, body.data2, 0);
        } else {
            body_copy = *block::clone(&body, true, true);
            if (memory::buffer_of(body.data2)->flags & memory::LIBRARY_FLAG)
                mark_library(body_copy.data2);
        }
        if (made && how.bind_body) context::bind_block(&body_copy, context, false);
    }
    if (!pending && block::any_block_q(body_copy.type()) && body_copy.data2)
        memory::buffer_of(body_copy.data2)->flags |= memory::PRIVATE_BODY_FLAG;
    Cell* cells = cells_of(more);  // nothing below allocates
    cells[MORE_BODY] = body_copy;
    cells[MORE_ENTRY] = how.entry_cell;
    cells[MORE_OWNER] = owner;

    *result = make_cell(how.header, context, spec.data2, more);
    *context::owner_of(context) = *result;
    if (again && !pending) made_from(body, *result);  // may allocate
    stack::g_top = result + 1;
    *context_out = context;
    return result;
}

// ---------------------------------------------------------------- local collection

struct Collector {
    Cell* seen;    // on the stack
    Cell* locals;  // on the stack
};

bool seen_q(const Collector& c, const Cell& word) {
    NodeId node = c.seen->data2;
    for (int32_t i = 0; i < length_of(node); i++) {
        const Cell& s = cells_of(node)[i];
        if (s.is(TYPE_WORD) && same_symbol(s.data2, word.data2)) return true;
    }
    return false;
}

void collect_word(const Collector& c, const Cell& found) {
    Cell word = found;
    word.header = TYPE_WORD;  // the spec shows it without its line break
    if (seen_q(c, word)) return;
    block::append_cell(c.seen, &word);
    block::append_cell(c.locals, &word);
}

bool loop_word_q(const Cell& c, bool with_repeat) {
    if (!c.is(TYPE_WORD)) return false;
    return named(c, sym::id(sym::foreach)) || named(c, sym::id(sym::remove_each)) ||
           (with_repeat && named(c, sym::id(sym::repeat)));
}

// Appending to the collector's blocks may move every buffer: cells are read by
// position after each step.
void collect_in(const Collector& c, NodeId node, int32_t head) {
    if (cycles::find(node)) return;
    CycleGuard walking(node);
    for (int32_t i = std::max(head, 0); i < length_of(node); i++) {
        const Cell cell = cells_of(node)[i];
        const Cell next = cell_at(node, i + 1);
        switch (cell.type()) {
            case TYPE_BLOCK: case TYPE_PAREN:
                if (cell.data2) collect_in(c, cell.data2, int32_t(cell.data1));
                break;
            case TYPE_SET_WORD:
                collect_word(c, cell);
                break;
            case TYPE_WORD:
                if (loop_word_q(cell, false) && next.is(TYPE_BLOCK)) {
                    int32_t k = std::max(int32_t(next.data1), 0);
                    for (; k < length_of(next.data2); k++) {
                        const Cell w = cells_of(next.data2)[k];
                        if (parameter_q(w.type())) collect_word(c, w);
                    }
                }
                if (loop_word_q(cell, true) && (next.is(TYPE_WORD) || next.is(TYPE_SET_WORD)))
                    collect_word(c, next);
                break;
            default:
                break;
        }
    }
}

int32_t find_refinement(NodeId node, uint32_t symbol, int32_t from) {
    for (int32_t i = from; i < length_of(node); i++) {
        const Cell& c = cells_of(node)[i];
        if (c.is(TYPE_REFINEMENT) && named(c, symbol)) return i;
    }
    return -1;
}

// The seen copy names every spec entry as a word; with /extern the spec may
// hold nothing else than words, strings and blocks.
void prepare_seen(NodeId seen, bool has_extern) {
    for (int32_t i = 0; i < length_of(seen); i++) {
        Cell* c = cells_of(seen) + i;
        switch (c->type()) {
            case TYPE_SET_WORD: case TYPE_LIT_WORD: case TYPE_GET_WORD: case TYPE_REFINEMENT:
                c->set_type(TYPE_WORD);
                break;
            case TYPE_WORD: case TYPE_STRING: case TYPE_BLOCK:
                break;
            default:
                if (has_extern) fire_with(ErrorId::script_bad_func_extern, *c);
        }
    }
}

void remove_word(const Cell* blk, uint32_t symbol) {
    memory::SeriesBuffer* b = memory::buffer_of(blk->data2);
    Cell* cells = b->head_cell();
    int32_t n = int32_t(b->used() / CELL), kept = 0;
    for (int32_t i = 0; i < n; i++)
        if (!named(cells[i], symbol)) cells[kept++] = cells[i];
    b->tail = b->head + uint32_t(kept) * CELL;
}

// ---------------------------------------------------------------- text

int mold_spec(NodeId spec, Cell* buffer, bool only, bool all, bool flat, Cell* arg, int part,
              int indent) {
    Cell blk = block_cell(spec);
    return block::mold(&blk, buffer, only, all, flat, arg, part, indent);
}

}  // namespace

// ---------------------------------------------------------------- spec checks

int32_t parse_attributes(const Cell* block_in) {
    const Cell blk = *block_in;
    int32_t flags = 0;
    for (int32_t i = std::max(int32_t(blk.data1), 0); i < length_of(blk.data2); i++) {
        const Cell& c = cells_of(blk.data2)[i];
        if (!c.is(TYPE_WORD)) return -1;
        if (named(c, sym::id(sym::trace))) flags |= int32_t(TRACE_FLAG);
        else if (named(c, sym::id(sym::no_trace))) flags |= int32_t(NO_TRACE_FLAG);
    }
    return flags;
}

void check_type_block(const Cell* block_in) {
    const Cell blk = *block_in;
    for (int32_t i = std::max(int32_t(blk.data1), 0); i < length_of(blk.data2); i++) {
        const Cell entry = cells_of(blk.data2)[i];
        Cell value = entry;
        if (entry.is(TYPE_WORD)) {
            value = *word::push_value(&entry);  // no-value when unset
            stack::pop(1);
        }
        if (!value.is(TYPE_DATATYPE) && !value.is(TYPE_TYPESET) && !value.is(TYPE_WORD))
            fire_with(ErrorId::script_invalid_type_spec, entry);
    }
}

void check_duplicates(const Cell* spec_in) {
    const Cell spec = *spec_in;
    // Most specs name a few words: those are kept without the heap.
    uint32_t few[32];
    std::vector<uint32_t> more;
    uint32_t n = 0;
    for (int32_t i = std::max(int32_t(spec.data1), 0); i < length_of(spec.data2); i++) {
        const Cell c = cells_of(spec.data2)[i];
        if (!context_word_q(c.type())) continue;
        const uint32_t name = symbol::canonical(c.data2);
        const uint32_t* names = more.empty() ? few : more.data();
        if (std::find(names, names + n, name) != names + n) fire_with(ErrorId::script_dup_vars, c);
        if (n == std::size(few)) more.assign(few, few + n);
        if (more.empty()) few[n] = name;
        else more.push_back(name);
        n++;
    }
}

uint32_t validate_spec(const Cell* spec_in) {
    const Cell spec = *spec_in;
    const NodeId node = spec.data2;
    auto bad = [&]() { fire_with(ErrorId::script_bad_func_def, spec); };
    int32_t i = std::max(int32_t(spec.data1), 0);
    uint32_t flags = 0;
    if (cell_at(node, i).is(TYPE_BLOCK)) {
        Cell attributes = cell_at(node, i++);
        int32_t f = parse_attributes(&attributes);
        if (f < 0) bad();
        flags = uint32_t(f);
    }
    bool local = false, returns = false;
    while (i < length_of(node)) {
        const Cell c = cell_at(node, i);
        const uint32_t type = c.type();
        if (parameter_q(type)) {
            if ((local && type != TYPE_WORD) || (returns && !local)) bad();
            // The type block comes before the doc string, never after it.
            if (cell_at(node, i + 1).is(TYPE_STRING) && cell_at(node, i + 2).is(TYPE_BLOCK)) bad();
            i++;
            if (cell_at(node, i).is(TYPE_BLOCK)) {
                Cell types = cell_at(node, i++);
                check_type_block(&types);
            }
        } else if (type == TYPE_STRING) {
            i++;
        } else if (type == TYPE_SET_WORD) {
            if (!named(c, sym::id(sym::return_)) || returns || local) bad();
            returns = true;
            if (!cell_at(node, i + 1).is(TYPE_BLOCK)) bad();
            uint32_t after = cell_at(node, i + 2).type();
            if (after != END && after != TYPE_REFINEMENT && after != TYPE_STRING) bad();
            i += 2;
        } else if (type == TYPE_REFINEMENT) {
            if (named(c, local_symbol())) local = true;
            else if (local || returns) bad();
            uint32_t next = cell_at(node, i + 1).type();
            if (next != END && !context_word_q(next) && next != TYPE_SET_WORD &&
                next != TYPE_STRING)
                bad();
            i++;
        } else {
            bad();
        }
    }
    check_duplicates(&spec);
    return flags;
}

// ---------------------------------------------------------------- locals

Cell* collect_locals(const Cell* spec_in, const Cell* body_in) {
    Cell spec = *spec_in;
    const Cell body = *body_in;
    int32_t head = std::max(int32_t(spec.data1), 0);
    Cell* locals = block::push_new(8);
    Collector c{block::clone(&spec, false, false), locals};

    int32_t extern_at = find_refinement(spec.data2, extern_symbol(), head);
    bool has_extern = extern_at >= 0;
    if (has_extern) {
        int32_t local_at = find_refinement(spec.data2, local_symbol(), extern_at + 1);
        for (int32_t i = local_at + 1; local_at >= 0 && i < length_of(spec.data2); i++) {
            const Cell w = cells_of(spec.data2)[i];
            if (w.is(TYPE_WORD)) block::append_cell(locals, &w);
        }
        block::set_tail_at(&spec, extern_at);
    }
    prepare_seen(c.seen->data2, has_extern);
    if (block::any_block_q(body.type()) && body.data2)
        collect_in(c, body.data2, int32_t(body.data1));

    if (length_of(locals->data2) > 0) {
        if (count_locals(&spec, head, true) < 0)
            block::append_cell(&spec, refinements::get(refinements::local));
        remove_word(locals, words::get(words::local)->data2);
        block::append_block(&spec, locals);
    }
    stack::g_top = locals + 1;
    return locals;
}

int32_t count_locals(const Cell* spec, int32_t from, bool require) {
    NodeId node = spec->data2;
    int32_t at = find_refinement(node, local_symbol(), std::max(from, 0));
    if (at < 0) return require ? -1 : 0;
    int32_t n = 1;
    for (int32_t i = at + 1; i < length_of(node); i++) n += cells_of(node)[i].is(TYPE_WORD);
    return n;
}

void push_locals(int32_t n) {
    if (n <= 0) return;
    *stack::push_cell() = make_cell(TYPE_LOGIC, 0);
    for (int32_t i = 1; i < n; i++) *stack::push_cell() = make_cell(TYPE_NONE);
}

// ---------------------------------------------------------------- values

NodeId push(const Cell* spec, const Cell* body, NodeId context, int32_t entry, NodeId owner,
            uint32_t flags) {
    Build how{(flags & ~TYPE_MASK) | TYPE_FUNCTION, context, true,
              entry ? integer_cell(entry) : make_cell(TYPE_UNSET),
              owner ? integer_cell(int32_t(owner)) : make_cell(TYPE_UNSET)};
    NodeId made;
    build(spec, body, how, &made);
    return made;
}

namespace {
// The evaluator's argument-spec cache of a function, for a copy with the same
// spec: it is made from the spec alone (the copy's own marks cleared).
inline Cell shared_arguments(const Cell& fn) {
    const Cell& cache = cells_of(fn.data3)[MORE_ARGUMENTS];
    return cache.is(TYPE_BLOCK) ? make_cell(TYPE_BLOCK, 0, cache.data2, 0) : make_cell(TYPE_UNSET);
}

// A copy of fn for another owner: fn's spec and argument-spec cache, the
// given argument context, more-block body cell and owner cell (all copied:
// allocating may move what they lie in), a more-block of `length` cells.
// The caller keeps the context reachable.
Cell copy_for(const Cell fn, NodeId context, const Cell body, const Cell owner, uint32_t length) {
    const NodeId more = memory::alloc_cells(length);  // every cell written below
    memory::SeriesBuffer* b = memory::buffer_of(more);
    b->tail = b->head + length * CELL;
    Cell* cells = b->head_cell();
    cells[MORE_BODY] = body;
    cells[MORE_ARGUMENTS] = shared_arguments(fn);
    cells[MORE_OWNER] = owner;
    for (uint32_t i = MORE_OWNER + 1; i < length; i++) cells[i] = make_cell(TYPE_UNSET);
    const Cell copy = make_cell(TYPE_FUNCTION | (fn.header & (TRACE_FLAG | NO_TRACE_FLAG)), context,
                                fn.data2, more);
    *context::owner_of(context) = copy;
    return copy;
}

// The same, pushed (the context reachable from the caller until then).
Cell* push_copy(const Cell fn, NodeId context, const Cell body, const Cell owner) {
    Cell* result = stack::push_cell();
    *result = make_cell(TYPE_NONE);
    *result = copy_for(fn, context, body, owner, MORE_CELLS);
    return result;
}

// A body copied from source_body for a method of its own: the library's mark
// kept, and nothing but its function has reached it yet.
void take_body_copy(const Cell& source_body, NodeId copy) {
    if (source_body.data2 && (memory::buffer_of(source_body.data2)->flags & memory::LIBRARY_FLAG))
        mark_library(copy);
    memory::buffer_of(copy)->flags |= memory::PRIVATE_BODY_FLAG;
}
}  // namespace

Cell* push_rebound(const Cell* source, const Cell* body, NodeId context) {
    const Cell fn = *source, copy = *body;
    take_body_copy(cells_of(fn.data3)[MORE_BODY], copy.data2);
    return push_copy(fn, context, copy, make_cell(TYPE_UNSET));
}

Cell* more_cell(const Cell* value, uint32_t i) {
    memory::SeriesBuffer* b = memory::buffer_of(value->data3);
    if (i >= b->used() / CELL) [[unlikely]] {
        const uint32_t had = b->used() / CELL;
        if (b->head + MORE_CELLS * CELL > b->size) {
            // A context record before the head moves with the more-block
            // (expanding keeps the cells from the head only).
            Cell record[context::RECORD_CELLS];
            const uint32_t before = b->flags & memory::RECORD_HEAD_FLAG ? context::RECORD_CELLS : 0;
            if (before) std::memcpy(record, b->cells(), before * CELL);
            b = memory::expand_series(b, int64_t(b->head) + MORE_CELLS * CELL);
            if (before) {
                std::memmove(b->cells() + before, b->cells(), had * CELL);
                std::memcpy(b->cells(), record, before * CELL);
                b->head = before * CELL;
                b->tail = b->head + had * CELL;
            }
        }
        for (uint32_t k = had; k < MORE_CELLS; k++) b->head_cell()[k] = make_cell(TYPE_UNSET);
        b->tail = b->head + MORE_CELLS * CELL;
    }
    return b->head_cell() + i;
}

namespace {
// A more-block's compiled-body entry; unset! past a method's short block.
Cell entry_cell(const Cell& fn) {
    memory::SeriesBuffer* b = memory::buffer_of(fn.data3);
    return b->used() > MORE_ENTRY * CELL ? b->head_cell()[MORE_ENTRY] : make_cell(TYPE_UNSET);
}
// Given a compiled body (a template no longer).
bool compiled_body_q(const Cell& fn) {
    const Cell entry = entry_cell(fn);
    return entry.is(TYPE_INTEGER) && entry.as_int() != 0;
}
}  // namespace

// ---------------------------------------------------------------- methods copied late

namespace {
// The pending record's cells: one record serves every object made from the
// same prototype while its methods' bodies stay the same.
enum PendingCell : uint32_t {
    PENDING_SOURCE_OBJECT = 0,  // object! cell of the prototype's context, or none
    PENDING_WORDS = 1,          // integer!: the new objects' word count when made
    PENDING_STAND_IN = 2,       // object! cell of the images' stand-in context, or unset
    PENDING_METHODS = 3         // then per method the cells below
};
enum MethodCell : uint32_t {
    METHOD_BODY = 0,      // the body to copy
    METHOD_FUNCTION = 1,  // the prototype's function
    METHOD_IMAGE = 2,     // unset until made, then the body's image or none (copy_image)
    METHOD_SHARED = 3,    // integer!: 1 when the image may run for every object (image_runs_shared)
    METHOD_CELLS = 4
};
const Cell* method_cells(NodeId record, uint32_t k) {
    return cells_of(record) + PENDING_METHODS + METHOD_CELLS * k;
}

bool private_body_q(const Cell& body) {
    return body.data2 && (memory::buffer_of(body.data2)->flags & memory::PRIVATE_BODY_FLAG);
}

// The last record made for each prototype, until the next collection, and
// the prototype's values when the record last matched them (most makes come
// from a prototype nothing wrote since): values the same, bit for bit, and no
// template body given away since, the record matches them again.
constexpr uint32_t MATCHED_VALUES = 16;
struct RecordSlot {
    NodeId source = 0;
    uint32_t words = 0;
    NodeId record = 0;
    uint32_t matched = 0;  // values kept below; 0 when none
    uint64_t epoch = 0;
    uint64_t types = 0;
    uint32_t methods = 0;
    bool on_stack = false;  // every method's arguments kept on the stack
    uint32_t at[MATCHED_VALUES];
    Cell values[MATCHED_VALUES];
};
constexpr uint32_t RECORD_SLOTS = 64;
RecordSlot g_records[RECORD_SLOTS];
// Moves when a function's template body is replaced by a copy of its own
// (the records compare the bodies, which the kept values do not show).
uint64_t g_template_epoch = 0;

// The record last made for source_object with this word count, or 0.
NodeId last_record(NodeId source_object, uint32_t words) {
    const RecordSlot& slot = g_records[source_object % RECORD_SLOTS];
    return source_object && slot.source == source_object && slot.words == words ? slot.record : 0;
}

bool g_records_sift_due = false;  // a collection's marker has run: sift_pending_records keeps what survives
}  // namespace

void forget_pending_records() {
    g_records_sift_due = false;
    std::fill(std::begin(g_records), std::end(g_records), RecordSlot{});
    forget_made();
}

void sift_pending_records_after_marking() { g_records_sift_due = true; }

// A record, its prototype and the image made from a body are kept while
// their nodes survive (a node freed may hold another series later): objects
// made after the collection then share the methods' record, and their
// prepared programs, with those made before it.
void sift_pending_records() {
    if (!g_records_sift_due) return;
    g_records_sift_due = false;
    using collector::cell_kept;
    using collector::marked_q;
    for (RecordSlot& slot : g_records) {
        const bool survives = slot.source && marked_q(slot.source) && marked_q(slot.record) &&
                              std::all_of(slot.values, slot.values + slot.matched, cell_kept);
        if (!survives) slot = RecordSlot{};
    }
    sift_made();
}

bool template_q(const Cell& fn) {
    if (!fn.is(TYPE_FUNCTION) || !fn.data3) return false;
    if (compiled_body_q(fn)) return false;
    const Cell& b = cells_of(fn.data3)[MORE_BODY];
    return b.is(TYPE_BLOCK) && !pending_q(b) && private_body_q(b);
}

namespace {
void (*g_body_copied)(const Cell& fn) = nullptr;
}  // namespace

NodeId known_pending_record(NodeId source_object, uint32_t words, uint32_t methods) {
    const NodeId record = last_record(source_object, words);
    return record && uint32_t(length_of(record)) == PENDING_METHODS + METHOD_CELLS * methods ? record : 0;
}

namespace {
// Whether a record's method cells are fn's, with fn's body.
inline bool method_holds(const Cell* method, const Cell& fn) {
    return same_bits(method[METHOD_FUNCTION], fn) &&
           same_bits(method[METHOD_BODY], cells_of(fn.data3)[MORE_BODY]);
}
}  // namespace

bool pending_record_holds(NodeId record, uint32_t k, const Cell& fn) {
    return method_holds(method_cells(record, k), fn);
}

NodeId make_pending_record(NodeId source_object, uint32_t words, uint32_t methods) {
    const uint32_t n = PENDING_METHODS + METHOD_CELLS * methods;
    const NodeId record = memory::alloc_unset_cells(n);
    memory::SeriesBuffer* b = memory::buffer_of(record);
    b->tail = b->head + n * CELL;
    Cell* cells = b->head_cell();
    cells[PENDING_SOURCE_OBJECT] =
        source_object ? make_cell(TYPE_OBJECT, source_object, 0, 0) : make_cell(TYPE_NONE);
    cells[PENDING_WORDS] = integer_cell(int32_t(words));
    if (source_object) {
        RecordSlot& slot = g_records[source_object % RECORD_SLOTS];
        slot = RecordSlot{};
        slot.source = source_object;
        slot.words = words;
        slot.record = record;
    }
    return record;
}

void set_pending_method(NodeId record, uint32_t k, const Cell& fn) {
    const Cell body = cells_of(fn.data3)[MORE_BODY];
    memory::buffer_of(body.data2)->flags |= memory::TEMPLATE_BODY_FLAG;
    memory::written(record);
    Cell* method = const_cast<Cell*>(method_cells(record, k));
    method[METHOD_BODY] = body;
    method[METHOD_FUNCTION] = fn;
    method[METHOD_IMAGE] = make_cell(TYPE_UNSET);
}

NodeId matching_pending_record(NodeId source_object, const Cell* values, uint32_t n, uint32_t* at,
                               uint32_t most, uint32_t* count, uint64_t* types, bool* on_stack) {
    const NodeId record = last_record(source_object, n);
    if (!record) return 0;
    RecordSlot& slot = g_records[source_object % RECORD_SLOTS];
    if (n && slot.matched == n && slot.epoch == g_template_epoch && most >= MATCHED_VALUES &&
        std::memcmp(values, slot.values, size_t(n) * CELL) == 0) {
        std::memcpy(at, slot.at, sizeof slot.at);  // (all of them: a fixed copy is the cheapest)
        *count = slot.methods;
        *types = slot.types;
        if (on_stack) *on_stack = slot.on_stack;
        return record;
    }
    const uint32_t methods = (uint32_t(length_of(record)) - PENDING_METHODS) / METHOD_CELLS;
    if (methods > most) return 0;
    const Cell* method = method_cells(record, 0);
    uint32_t k = 0;
    uint64_t seen = 0;
    for (uint32_t i = 0; i < n; i++) {
        const Cell& fn = values[i];
        const uint32_t type = fn.type();
        if (type != TYPE_FUNCTION) {
            if (type < 64) seen |= uint64_t(1) << type;
            continue;
        }
        // The same function with the same body (a template's body stays
        // private while its function holds it): a template still (a
        // compiled body given since forgot the records).
        if (k == methods || !method_holds(method, fn)) return 0;
        at[k++] = i;
        method += METHOD_CELLS;
    }
    if (k != methods) return 0;
    *count = k;
    *types = seen | uint64_t(1) << TYPE_FUNCTION;
    // (a context's values stay where they were made: the answer holds while
    // the functions do)
    bool stacked = true;
    for (uint32_t j = 0; j < k; j++)
        stacked = stacked && (context::cell_of(values[at[j]].data1)->header & context::STACK_FLAG);
    if (on_stack) *on_stack = stacked;
    if (n <= MATCHED_VALUES) {
        slot.on_stack = stacked;
        slot.matched = n;
        slot.epoch = g_template_epoch;
        slot.types = *types;
        slot.methods = k;
        std::memcpy(slot.at, at, k * sizeof(uint32_t));
        std::memcpy(slot.values, values, size_t(n) * CELL);
    }
    return record;
}

namespace {
// add_pending_methods for methods whose functions keep their values on the
// stack, their buffers taken at once (nothing collects until every cell is
// written); false when the frames cannot hold them all.
constexpr uint32_t METHOD_RUN = 64;
bool add_pending_run(NodeId object, const uint32_t* at, uint32_t count, NodeId record, uint32_t first) {
    if (count > METHOD_RUN) return false;
    Cell* values = cells_of(context::cell_of(object)->data2);
    for (uint32_t k = 0; k < count; k++)
        if (!(context::cell_of(values[at[k]].data1)->header & context::STACK_FLAG)) return false;
    NodeId made[METHOD_RUN];
    if (!memory::alloc_cells_run(PENDING_METHOD_CELLS, count, made)) return false;
    fill_pending_methods(object, at, count, record, first, made);
    return true;
}
}  // namespace

static_assert(PENDING_METHOD_CELLS == context::RECORD_CELLS + METHOD_MORE_CELLS);
void fill_pending_methods(NodeId object, const uint32_t* at, uint32_t count, NodeId record, uint32_t first,
                          const NodeId* made) {
    Cell* values = cells_of(context::cell_of(object)->data2);
    const Cell owner = make_cell(TYPE_OBJECT, object, 0, 0);
    for (uint32_t k = 0; k < count; k++) {
        const Cell fn = values[at[k]];
        // One buffer: the argument context's record, then the more-block
        // from the head (as add_pending_methods makes it one at a time).
        const NodeId more = made[k];
        context::share_record_into(more, fn.data1, context::FUNCTION_KIND, METHOD_MORE_CELLS, true);
        memory::SeriesBuffer* b = memory::buffer_of(more);
        b->flags |= memory::RECORD_HEAD_FLAG;
        b->head = context::RECORD_CELLS * CELL;
        Cell* cells = b->head_cell();
        cells[MORE_BODY] = make_cell(TYPE_BLOCK, 0, record, PENDING_BODY | (first + k));
        cells[MORE_ARGUMENTS] = shared_arguments(fn);
        cells[MORE_OWNER] = owner;
        const Cell method = make_cell(TYPE_FUNCTION | (fn.header & (TRACE_FLAG | NO_TRACE_FLAG)), more,
                                      fn.data2, more);
        *context::owner_of(more) = method;
        values[at[k]] = method;
    }
}

void add_pending_methods(NodeId object, const uint32_t* at, uint32_t count, NodeId record,
                         uint32_t first) {
    if (add_pending_run(object, at, count, record, first)) return;
    // Holds each new argument context; written now, as a collection reads
    // every cell below the top (a stale cell there may name a reused node).
    Cell* slot = stack::push(&shared_none_cell);
    const NodeId values = context::cell_of(object)->data2;
    for (uint32_t k = 0; k < count; k++) {
        const Cell fn = cells_of(values)[at[k]];  // the object, on the stack, holds it
        NodeId fn_context, more;
        if (context::cell_of(fn.data1)->header & context::STACK_FLAG) {
            // One buffer: the argument context's record, then the more-block
            // from the head.
            fn_context = more = context::share_record(fn.data1, context::FUNCTION_KIND, METHOD_MORE_CELLS, true);
            memory::SeriesBuffer* b = memory::buffer_of(more);
            b->flags |= memory::RECORD_HEAD_FLAG;
            b->head = context::RECORD_CELLS * CELL;
        } else {
            fn_context = context::share_reachable(fn.data1, context::FUNCTION_KIND);
            *slot = block_cell(fn_context);
            more = memory::alloc_cells(METHOD_MORE_CELLS);  // every cell written below
            memory::SeriesBuffer* b = memory::buffer_of(more);
            b->tail = b->head + METHOD_MORE_CELLS * CELL;
        }
        Cell* cells = cells_of(more);
        cells[MORE_BODY] = make_cell(TYPE_BLOCK, 0, record, PENDING_BODY | (first + k));
        cells[MORE_ARGUMENTS] = shared_arguments(fn);
        cells[MORE_OWNER] = make_cell(TYPE_OBJECT, object, 0, 0);
        const Cell method = make_cell(TYPE_FUNCTION | (fn.header & (TRACE_FLAG | NO_TRACE_FLAG)),
                                      fn_context, fn.data2, more);
        *context::owner_of(fn_context) = method;
        cells_of(values)[at[k]] = method;
    }
    stack::g_top = slot;
}

namespace {
// A method and the prototype's function it was made from have one spec: the
// argument-spec cache either has made serves both (the next methods made
// from the prototype take it too).
void share_arguments(const Cell& fn, const Cell& source) {
    Cell& mine = cells_of(fn.data3)[MORE_ARGUMENTS];
    Cell& theirs = cells_of(source.data3)[MORE_ARGUMENTS];
    if (mine.is(TYPE_BLOCK) == theirs.is(TYPE_BLOCK)) return;
    if (mine.is(TYPE_BLOCK))
        theirs = shared_arguments(fn);
    else
        mine = shared_arguments(source);
}

const Cell& source_of(const Cell& marker) {
    return method_cells(marker.data2, marker.data3 & ~PENDING_BODY)[METHOD_FUNCTION];
}

// The context an image's words of the prototype are bound to: a stand-in
// sharing the prototype's word table, with no values of its own. A method
// whose image runs shared points it at its object for the run; copies move
// its words to their object.
NodeId stand_in_of(NodeId record, NodeId prototype) {
    const Cell held = cells_of(record)[PENDING_STAND_IN];
    if (held.is(TYPE_OBJECT)) return held.data1;
    const NodeId stand_in = context::share(prototype, context::OBJECT_KIND);
    Cell* c = context::cell_of(stand_in);
    c->data2 = 0;
    c->header |= context::STAND_IN_FLAG;
    *context::owner_of(stand_in) = make_cell(TYPE_NONE);
    memory::written(record);
    cells_of(record)[PENDING_STAND_IN] = make_cell(TYPE_OBJECT, stand_in, 0, 0);
    return stand_in;
}

// The record's k-th image, made at its first use (none when it cannot be
// made): the body bound as a copy would be, with the prototype's words
// bound to the stand-in and its function's to the prototype's function.
Cell method_image(NodeId record, uint32_t k) {
    const Cell* method = method_cells(record, k);
    const Cell image = method[METHOD_IMAGE];
    const Cell from = cells_of(record)[PENDING_SOURCE_OBJECT];
    if (!image.is(TYPE_UNSET) || !from.is(TYPE_OBJECT)) return image;
    const Cell source_body = method[METHOD_BODY];
    const NodeId source_function = method[METHOD_FUNCTION].data1;
    const uint32_t words = uint32_t(cells_of(record)[PENDING_WORDS].as_int());
    stack::StackScope scope;
    const NodeId stand_in = stand_in_of(record, from.data1);
    Cell made = *context::copy_image(&source_body, from.data1, source_function, words);
    bool shared = false;
    if (made.is(TYPE_BLOCK)) {
        context::move_bindings(made, from.data1, stand_in);
        shared = context::image_runs_shared(made, stand_in);
        made.data3 = context::cell_of(source_function)->data1;  // the table it was bound with
    }
    memory::written(record);
    Cell* cells = const_cast<Cell*>(method_cells(record, k));
    cells[METHOD_IMAGE] = made;
    cells[METHOD_SHARED] = integer_cell(shared ? 1 : 0);
    return made;
}

// The body of the record's k-th method copied for fn (pending, on the
// stack). The first copy of a method makes its image (when its source
// object is known and every word the copy binds can be moved); copies are
// made from the image while fn's argument context shares the word table of
// the prototype's function, as made (*from_image then true).
Cell copied_method_body(NodeId record, uint32_t k, const Cell& fn, bool* from_image) {
    const Cell* method = method_cells(record, k);
    const Cell source_body = method[METHOD_BODY];
    const Cell source = method[METHOD_FUNCTION];
    const Cell from = cells_of(record)[PENDING_SOURCE_OBJECT];
    const uint32_t words = uint32_t(cells_of(record)[PENDING_WORDS].as_int());
    context::Rebinding how{cells_of(fn.data3)[MORE_OWNER].data1,
                           from.is(TYPE_OBJECT) ? from.data1 : 0, fn.data1, source.data1, words};
    const Cell image = method_image(record, k);
    const bool same_table = context::cell_of(how.function)->data1 == image.data3;
    // (a record of functions made again keeps no body but the image, whose
    // function words keep their indexes in the function's context)
    const bool image_only = !source_body.is(TYPE_BLOCK);
    Cell copy;
    if (image.is(TYPE_BLOCK) && (same_table || image_only)) {
        how.source_object = cells_of(record)[PENDING_STAND_IN].data1;
        copy = *context::copy_moved(&image, how);
        *from_image = true;
    } else {
        copy = *context::copy_rebound(&source_body, how);
    }
    take_body_copy(source_body, copy.data2);
    return copy;
}
}  // namespace

Cell body(const Cell& fn) {
    const Cell marker = cells_of(fn.data3)[MORE_BODY];
    if (!pending_q(marker)) return marker;
    stack::StackScope scope;
    stack::push(&fn);  // keeps the function, its object and its record while copying
    const uint32_t k = marker.data3 & ~PENDING_BODY;
    bool from_image = false;
    const Cell copy = copied_method_body(marker.data2, k, fn, &from_image);
    Cell* more = cells_of(fn.data3);
    more[MORE_BODY] = copy;
    // A copy of the image keeps its record (and so the image) for
    // image_of_copy.
    more[MORE_OWNER] = from_image ? make_cell(TYPE_BLOCK, 0, marker.data2, COPIED_BODY | k)
                                  : make_cell(TYPE_UNSET);
    share_arguments(fn, source_of(marker));
    if (g_body_copied) g_body_copied(fn);
    return copy;
}

bool shared_key(const Cell& fn, SharedKey* out) {
    if (!fn.is(TYPE_FUNCTION) || !fn.data3) return false;
    const Cell* more = cells_of(fn.data3);
    const Cell marker = more[MORE_BODY];
    if (!pending_q(marker)) return false;
    const Cell object = more[MORE_OWNER];
    // An object with change handlers has them called with its own context.
    if (!object.is(TYPE_OBJECT) || context::owner_of(object.data1)->data3) return false;
    out->record = marker.data2;
    out->k = marker.data3 & ~PENDING_BODY;
    out->object = object.data1;
    out->table = context::cell_of(fn.data1)->data1;
    return true;
}

bool shared_body(const Cell& fn, SharedBody* out, bool copies_only) {
    SharedKey key;
    if (!shared_key(fn, &key)) return false;
    stack::StackScope scope;
    stack::push(&fn);  // keeps the record while the image is made
    const Cell image = method_image(key.record, key.k);
    const Cell* method = method_cells(key.record, key.k);
    if (!image.is(TYPE_BLOCK)) return false;
    out->copies_only = method[METHOD_SHARED].as_int() != 1;
    if (out->copies_only && !copies_only) return false;
    // The image's words of the prototype's function keep their indexes in
    // fn's frame only while fn's context shares that function's table.
    if (context::cell_of(fn.data1)->data1 != image.data3) return false;
    out->image = image;
    out->image.data3 = method[METHOD_BODY].data3;
    out->stand_in = cells_of(key.record)[PENDING_STAND_IN].data1;
    out->object = key.object;
    out->function_context = method[METHOD_FUNCTION].data1;
    return true;
}

bool image_of_copy(const Cell& fn, ImageCopy* out) {
    if (!fn.is(TYPE_FUNCTION) || !fn.data3 || memory::buffer_of(fn.data3)->used() <= MORE_OWNER * CELL)
        return false;
    const Cell mark = cells_of(fn.data3)[MORE_OWNER];
    if (!mark.is(TYPE_BLOCK) || !(mark.data3 & COPIED_BODY)) return false;
    const uint32_t k = mark.data3 & ~COPIED_BODY;
    const Cell* method = method_cells(mark.data2, k);
    const Cell image = method[METHOD_IMAGE];
    if (!image.is(TYPE_BLOCK) || context::cell_of(fn.data1)->data1 != image.data3) return false;
    out->image = image.data2;
    out->stand_in = cells_of(mark.data2)[PENDING_STAND_IN].data1;
    out->function_context = method[METHOD_FUNCTION].data1;
    return true;
}

bool pending_image(const SharedKey& key, ImageCopy* out) {
    const Cell* method = method_cells(key.record, key.k);
    const Cell image = method[METHOD_IMAGE];
    if (!image.is(TYPE_BLOCK) || key.table != image.data3) return false;
    out->image = image.data2;
    out->stand_in = cells_of(key.record)[PENDING_STAND_IN].data1;
    out->function_context = method[METHOD_FUNCTION].data1;
    return true;
}

namespace {
bool nested_cells_q(uint32_t type) {
    return type == TYPE_BLOCK || type == TYPE_PAREN || (type >= TYPE_PATH && type <= TYPE_GET_PATH);
}

// copy's cells from copy_head against image's from image_head, as
// copy_holds_image sees them; each of copy's blocks walked is marked as
// code, so that a write to it moves memory::g_code_writes. SOURCE: copy is
// the body a function is about to be copied from, its words bound as the
// spec's binding left them: a word the image binds to the frame may be
// bound to anything (the copy gets the function's binding for it), and its
// blocks are read from their heads, as a copy takes them (nothing marked).
template <bool SOURCE>
bool holds_image(NodeId copy, uint32_t copy_head, NodeId image, uint32_t image_head, const ImageCopy& from,
                 NodeId function_context, NodeId* object, uint32_t depth) {
    memory::SeriesBuffer* const cb = memory::buffer_of(copy);
    memory::SeriesBuffer* const ib = memory::buffer_of(image);
    if constexpr (!SOURCE) cb->flags |= memory::CODE_FLAG;
    if (depth > 64 || ib->used() / CELL < image_head) return false;
    const uint64_t n = ib->used() / CELL - image_head;
    const uint32_t used = cb->used() / CELL;
    if constexpr (SOURCE) copy_head = std::min(copy_head, used);
    if (used != copy_head + n) return false;
    const Cell* c = cb->head_cell() + copy_head;  // nothing below allocates
    const Cell* i = ib->head_cell() + image_head;
    for (uint32_t k = 0; k < n; k++) {
        const uint32_t type = i[k].type();
        if (word::bindable_type_q(type)) {
            if (c[k].header != i[k].header || c[k].data2 != i[k].data2) return false;
            NodeId want = i[k].data1;
            if (want == from.stand_in) {
                if (!*object) *object = c[k].data1;
                want = *object;
                if (!want) return false;
            } else if (want == from.function_context) {
                if constexpr (SOURCE) continue;
                want = function_context;
            }
            if (c[k].data1 != want || c[k].data3 != i[k].data3) return false;
        } else if (nested_cells_q(type) && i[k].data2) {
            if (c[k].header != i[k].header || !c[k].data2) return false;
            if constexpr (!SOURCE)
                if (c[k].data1 != i[k].data1 || c[k].data3 != i[k].data3) return false;
            const uint32_t head = SOURCE ? uint32_t(std::max(int32_t(c[k].data1), 0)) : c[k].data1;
            if (!holds_image<SOURCE>(c[k].data2, head, i[k].data2, i[k].data1, from, function_context, object,
                                     depth + 1))
                return false;
        } else if (!same_bits(c[k], i[k])) {
            return false;
        }
    }
    return true;
}

// An object whose words are read and set in its own values.
bool values_object_q(NodeId object) {
    const Cell* record = context::cell_of(object);
    return context::kind_of(record) == context::OBJECT_KIND && record->data2 &&
           !(record->header & (context::STACK_FLAG | context::STAND_IN_FLAG));
}
}  // namespace

bool copy_holds_image(const Cell& body, uint32_t head, const ImageCopy& from, NodeId function_context,
                      NodeId* object) {
    *object = 0;
    if (!block::any_block_q(body.type()) || !body.data2 ||
        !holds_image<false>(body.data2, head, from.image, 0, from, function_context, object, 0))
        return false;
    return !*object || values_object_q(*object);
}

void set_body_copied_hook(void (*hook)(const Cell& fn)) { g_body_copied = hook; }

// ---------------------------------------------------------------- functions made again

namespace {
// A `func` inside a function or an object's spec makes a function from the
// same body block at each run: each its own copy of the body, bound to its
// own context (and to the object the spec was bound to). The last body block
// seen by slot: the first function made from it, whose spec and word table
// the next ones take while their spec reads the same, and from the second
// one on a record of the body's image (its words of the object moved to a
// stand-in), so that the copies holding it share one prepared program, as an
// object's copies of a prototype's method do. Forgotten at each collection.
struct MadeFrom {
    NodeId body = 0;
    uint32_t head = 0;
    Cell first{};          // the first function made from it
    uint32_t table = 0;    // its word table and word count then
    uint32_t words = 0;
    NodeId record = 0;     // the image's record, once made
    NodeId stand_in = 0;
    bool refused = false;  // no image can be made
    uint32_t restarts = 0;  // started again for objects of another word table
};
constexpr uint32_t MADE_SLOTS = 64;
constexpr uint32_t MADE_RESTARTS = 4;
MadeFrom g_made[MADE_SLOTS];
MadeFrom& made_slot(const Cell& body) { return g_made[(body.data2 ^ body.data1) % MADE_SLOTS]; }
void forget_made() { std::fill(std::begin(g_made), std::end(g_made), MadeFrom{}); }
void sift_made() {
    auto kept = [](NodeId n) { return !n || collector::marked_q(n); };
    for (MadeFrom& m : g_made) {
        const bool survives = m.body && collector::marked_q(m.body) && collector::cell_kept(m.first) &&
                              kept(m.table) && kept(m.record) && kept(m.stand_in);
        if (!survives) m = MadeFrom{};
        m.restarts = 0;  // (counted by collection)
    }
}

// The cells of a and b from their heads are the same, nested blocks compared
// by their cells.
bool same_cells(NodeId a, uint32_t a_head, NodeId b, uint32_t b_head, uint32_t depth) {
    memory::SeriesBuffer* const ab = memory::buffer_of(a);
    memory::SeriesBuffer* const bb = memory::buffer_of(b);
    const uint32_t an = ab->used() / CELL, bn = bb->used() / CELL;
    if (a_head > an || b_head > bn || an - a_head != bn - b_head || depth > 8) return false;
    const Cell* x = ab->head_cell() + a_head;
    const Cell* y = bb->head_cell() + b_head;
    for (uint32_t i = 0; i < an - a_head; i++) {
        if (block::any_block_q(x[i].type()) && x[i].data2) {
            if (x[i].header != y[i].header || !y[i].data2 ||
                !same_cells(x[i].data2, x[i].data1, y[i].data2, y[i].data1, depth + 1))
                return false;
        } else if (!same_bits(x[i], y[i])) {
            return false;
        }
    }
    return true;
}

// The one object whose words the body (from head) binds, in *object; false
// when it binds words of two.
bool one_object(NodeId node, uint32_t head, NodeId* object, uint32_t depth) {
    if (depth > 64) return false;
    memory::SeriesBuffer* const b = memory::buffer_of(node);
    const uint32_t n = b->used() / CELL;
    for (uint32_t i = head; i < n; i++) {
        const Cell c = b->head_cell()[i];
        const uint32_t type = c.type();
        if (word::bindable_type_q(type) && c.data1 && c.data1 != context::g_global_context) {
            const Cell* record = context::cell_of(c.data1);
            if (context::kind_of(record) != context::OBJECT_KIND) continue;
            if (*object && *object != c.data1) return false;
            *object = c.data1;
        } else if (nested_cells_q(type) && c.data2 && !one_object(c.data2, c.data1, object, depth + 1)) {
            return false;
        }
    }
    return true;
}

// fn's body copied just now holds the image: fn is made one of its copies.
// False when it does not only because its object's word table is another
// than the stand-in's.
bool attach_image(const MadeFrom& slot, const Cell& fn) {
    Cell* more = cells_of(fn.data3);
    if (memory::buffer_of(fn.data3)->used() < MORE_CELLS * CELL || !more[MORE_OWNER].is(TYPE_UNSET)) return true;
    const Cell body = more[MORE_BODY];
    const Cell* method = method_cells(slot.record, 0);
    const ImageCopy from{method[METHOD_IMAGE].data2, slot.stand_in, method[METHOD_FUNCTION].data1};
    NodeId object;
    if (!copy_holds_image(body, body.data1, from, fn.data1, &object) || !object) return true;
    if (context::cell_of(object)->data1 != context::cell_of(slot.stand_in)->data1) return false;
    cells_of(fn.data3)[MORE_OWNER] = make_cell(TYPE_BLOCK, 0, slot.record, COPIED_BODY);
    return true;
}

// A function made again from body, its context (sharing the first one's
// word table) made: when the image of its slot holds body as it reads now,
// for one object of the stand-in's table, the function's body waits on the
// image's record (*marker), copied for that object (*owner) when needed.
bool pending_again(const Cell& body, NodeId context, Cell* marker, Cell* owner) {
    const MadeFrom& slot = made_slot(body);
    if (!slot.record || slot.refused || slot.body != body.data2 || slot.head != body.data1) return false;
    const Cell* method = method_cells(slot.record, 0);
    const Cell image = method[METHOD_IMAGE];
    if (!image.is(TYPE_BLOCK) || !image.data2 || context::cell_of(context)->data1 != image.data3) return false;
    const ImageCopy from{image.data2, slot.stand_in, method[METHOD_FUNCTION].data1};
    NodeId object = 0;
    if (!holds_image<true>(body.data2, body.data1, image.data2, image.data1, from, 0, &object, 0) || !object ||
        !values_object_q(object) || context::cell_of(object)->data1 != context::cell_of(slot.stand_in)->data1)
        return false;
    *marker = make_cell(TYPE_BLOCK, 0, slot.record, PENDING_BODY);
    *owner = make_cell(TYPE_OBJECT, object, 0, 0);
    return true;
}

// The record of the image of fn's body (the second function made from it,
// on the stack): its words of its one object moved to a stand-in sharing
// the object's word table, those of fn's context to a function of the
// image's own (fn's spec, a context sharing fn's table, the image as its
// body, never run), so that the record keeps neither fn nor its object
// alive. 0 when none can be made. Allocates.
NodeId make_image(const Cell& fn) {
    const Cell body = cells_of(fn.data3)[MORE_BODY];
    NodeId object = 0;
    if (!block::any_block_q(body.type()) || !body.data2 || !one_object(body.data2, body.data1, &object, 0) ||
        !object)
        return 0;
    // (the object stays reachable through the words of fn's body)
    const Cell* record = context::cell_of(object);
    if (!record->data2 || (record->header & (context::STACK_FLAG | context::STAND_IN_FLAG))) return 0;
    stack::StackScope scope;
    const NodeId stand_in = context::share(object, context::OBJECT_KIND);
    Cell* c = context::cell_of(stand_in);
    c->data2 = 0;
    c->header |= context::STAND_IN_FLAG;
    *context::owner_of(stand_in) = make_cell(TYPE_NONE);
    const Cell stand_in_cell = make_cell(TYPE_OBJECT, stand_in, 0, 0);
    stack::push(&stand_in_cell);
    Cell image = *context::copy_nested(&body);
    context::move_bindings(image, object, stand_in);
    const NodeId frame = context::share_reachable(fn.data1, context::FUNCTION_KIND);
    const Cell frame_cell = block_cell(frame);
    stack::push(&frame_cell);
    context::move_bindings(image, fn.data1, frame);
    image.data3 = context::cell_of(fn.data1)->data1;  // the table it was bound with
    const Cell own = *push_copy(fn, frame, make_cell(TYPE_BLOCK, 0, image.data2, 0), make_cell(TYPE_UNSET));
    const uint32_t n = uint32_t(PENDING_METHODS) + uint32_t(METHOD_CELLS);
    const NodeId made = memory::alloc_unset_cells(n);
    memory::SeriesBuffer* b = memory::buffer_of(made);
    b->tail = b->head + n * CELL;
    Cell* cells = b->head_cell();
    cells[PENDING_SOURCE_OBJECT] = make_cell(TYPE_NONE);
    cells[PENDING_WORDS] = integer_cell(0);
    cells[PENDING_STAND_IN] = stand_in_cell;
    Cell* method = cells + PENDING_METHODS;
    method[METHOD_BODY] = make_cell(TYPE_NONE);
    method[METHOD_FUNCTION] = own;
    method[METHOD_IMAGE] = image;
    method[METHOD_SHARED] = integer_cell(0);
    return made;
}

bool made_again_q(const Cell& spec, const Cell& body) {
    if (!block::any_block_q(body.type()) || !body.data2 || !spec.data2) return false;
    const uint32_t flags = memory::buffer_of(body.data2)->flags | memory::buffer_of(spec.data2)->flags;
    return !(flags & (memory::LIBRARY_FLAG | memory::ONCE_FLAG));
}

const Cell* earlier_function(const Cell& spec, const Cell& body) {
    const MadeFrom& slot = made_slot(body);
    if (slot.body != body.data2 || slot.head != body.data1) return nullptr;
    const NodeId context = slot.first.data1;
    if (context::cell_of(context)->data1 != slot.table || context::word_count(context) != slot.words ||
        !same_cells(spec.data2, spec.data1, slot.first.data2, 0, 0))
        return nullptr;
    return stack::push(&slot.first);
}

void made_from(const Cell& body, const Cell& fn) {
    MadeFrom& slot = made_slot(body);
    const uint32_t table = context::cell_of(fn.data1)->data1;
    if (slot.body != body.data2 || slot.head != body.data1 || slot.table != table ||
        same_bits(slot.first, fn)) {
        slot = MadeFrom{body.data2, body.data1, fn, table, context::word_count(fn.data1)};
        return;
    }
    if (slot.refused) return;
    if (!slot.record) {
        stack::StackScope scope;
        const Cell first = *stack::push(&slot.first);
        const NodeId record = make_image(fn);
        // a collection on the way forgot the slot: fn starts it again
        MadeFrom& now = made_slot(body);
        if (now.body != body.data2 || now.head != body.data1 || !same_bits(now.first, first)) {
            now = MadeFrom{body.data2, body.data1, fn, table, context::word_count(fn.data1)};
            return;
        }
        if (!record) {
            now.refused = true;
            return;
        }
        now.record = record;
        now.stand_in = cells_of(record)[PENDING_STAND_IN].data1;
        attach_image(now, first);
    }
    // The image was made with the second object's word table; objects made
    // from a prototype with a spec adding words may share another (the
    // first after a collection has a table of its own, the next ones a
    // template's copy of it): fn starts the slot again, so the next function
    // makes an image for its table. A few times only: objects of tables in
    // turn would make an image each.
    MadeFrom& now = made_slot(body);
    if (!attach_image(now, fn) && now.restarts < MADE_RESTARTS) {
        const uint32_t restarts = now.restarts + 1;
        now = MadeFrom{body.data2, body.data1, fn, table, context::word_count(fn.data1)};
        now.restarts = restarts;
    }
}
}  // namespace

NodeId record_of_methods(NodeId object, const Cell* values, uint32_t n, uint32_t* at, uint32_t most,
                         uint32_t* count) {
    NodeId record = 0;
    uint32_t k = 0;
    for (uint32_t i = 0; i < n; i++) {
        const Cell& fn = values[i];
        if (!fn.is(TYPE_FUNCTION)) continue;
        if (!fn.data3 || k == most || memory::buffer_of(fn.data3)->used() <= MORE_OWNER * CELL) return 0;
        const Cell* more = cells_of(fn.data3);
        const Cell marker = more[MORE_BODY];
        const Cell mark = more[MORE_OWNER];
        NodeId from;
        uint32_t method;
        if (pending_q(marker)) {
            from = marker.data2;
            method = marker.data3 & ~PENDING_BODY;
        } else if (mark.is(TYPE_BLOCK) && (mark.data3 & COPIED_BODY)) {
            from = mark.data2;
            method = mark.data3 & ~COPIED_BODY;
        } else {
            return 0;
        }
        if ((k && from != record) || method != k) return 0;
        record = from;
        at[k++] = i;
    }
    if (!record || cells_of(record)[PENDING_WORDS].as_int() != int32_t(n) ||
        (uint32_t(length_of(record)) - PENDING_METHODS) / METHOD_CELLS != k)
        return 0;
    for (uint32_t j = 0; j < k; j++) {
        const Cell& fn = values[at[j]];
        const Cell body = cells_of(fn.data3)[MORE_BODY];
        if (pending_q(body)) continue;
        ImageCopy image;
        NodeId bound = 0;
        if (!image_of_copy(fn, &image) || !copy_holds_image(body, body.data1, image, fn.data1, &bound) ||
            (bound && bound != object))
            return 0;
    }
    *count = k;
    return record;
}

Cell exposed_body(const Cell& fn) {
    Cell b = body(fn);
    if (!block::any_block_q(b.type()) || !b.data2) return b;
    memory::SeriesBuffer* buffer = memory::buffer_of(b.data2);
    if (buffer->flags & memory::TEMPLATE_BODY_FLAG) {
        // Methods still to be copied read this body: the function runs and
        // hands out a copy of its own.
        const bool library = buffer->flags & memory::LIBRARY_FLAG;
        stack::StackScope scope;
        stack::push(&fn);
        Cell copy = *context::copy_nested(&b);
        copy.header = b.header;
        if (library) mark_library(copy.data2);
        cells_of(fn.data3)[MORE_BODY] = copy;
        g_template_epoch++;
        return copy;
    }
    buffer->flags &= ~memory::PRIVATE_BODY_FLAG;
    return b;
}

Cell nth_parameter(int32_t n) {
    const Cell anon = *words::get(words::anon);
    stack::CallFrame* record = stack::top_frame();
    if (!record || !record->symbol()) return anon;
    const Cell name = context::resolve_symbol(record->name_context, record->symbol());
    // A name whose context holds no values now (a function not running) has none.
    if (!name.data1 || name.data3 == context::NO_INDEX || !context::cell_of(name.data1)->data2)
        return anon;
    const Cell value = *context::value_address(&name, name.data1);
    switch (value.type()) {
        case TYPE_NATIVE: case TYPE_ACTION: case TYPE_OP: case TYPE_FUNCTION: case TYPE_ROUTINE:
            break;
        default:
            return anon;
    }
    for (int32_t i = 0, k = 0; i < length_of(value.data2); i++) {
        const Cell& c = cells_of(value.data2)[i];
        if (!context_word_q(c.type())) continue;
        if (k++ == n) return c;
    }
    return anon;
}

// ---------------------------------------------------------------- compiled bodies

namespace {
Compiled g_compiled[16];
uint32_t g_compiled_count = 0;
}  // namespace

Compiled compiled(const Cell& fn) {
    const Cell entry = entry_cell(fn);
    if (!entry.is(TYPE_INTEGER)) return nullptr;
    const uint32_t index = uint32_t(entry.as_int());
    return index >= 1 && index <= g_compiled_count ? g_compiled[index - 1] : nullptr;
}

void set_compiled(const Cell& fn, Compiled body) {
    uint32_t index = 0;
    while (index < g_compiled_count && g_compiled[index] != body) index++;
    constexpr int ASSERTION_FAILED = 98;
    if (!body || index >= std::size(g_compiled)) runtime::fatal(ASSERTION_FAILED);
    if (index == g_compiled_count) g_compiled[g_compiled_count++] = body;
    *more_cell(&fn, MORE_ENTRY) = integer_cell(int32_t(index + 1));
    forget_pending_records();  // fn may be a method of one: a template no longer
}

// ---------------------------------------------------------------- actions

Cell* make(Cell*, Cell* spec_in, int) {
    const Cell arg = *spec_in;
    if (!arg.is(TYPE_BLOCK) || block::length_from_head(&arg) < 2)
        fire_with(ErrorId::script_bad_func_def, arg);
    const Cell* first = cells_of(arg.data2) + std::max(int32_t(arg.data1), 0);
    const Cell fspec = first[0], fbody = first[1];
    if (!fspec.is(TYPE_BLOCK) || !fbody.is(TYPE_BLOCK))
        fire_with(ErrorId::script_bad_func_def, arg);
    uint32_t flags = validate_spec(&fspec);
    push(&fspec, &fbody, 0, 0, 0, flags);
    return stack::top();
}

void reflect_spec(Cell* value) {
    const Cell spec = block_cell(value->data2);
    *value = *block::clone(&spec, true, false);
    stack::pop(1);
}

void reflect(Cell* value, uint32_t field_symbol) {
    const Cell v = *value;
    if (same_symbol(field_symbol, sym::id(sym::spec))) {
        reflect_spec(value);
    } else if (same_symbol(field_symbol, sym::id(sym::body))) {
        *value = exposed_body(v);
    } else if (same_symbol(field_symbol, sym::id(sym::words))) {
        const NodeId context = v.data1;
        uint32_t n = context::word_count(context);
        NodeId words = memory::alloc_cells(std::max<uint32_t>(n, 1));
        // The value cell (on the stack) keeps the context alive until here.
        const Cell* from = memory::buffer_of(context::word_block(context))->head_cell();
        memory::SeriesBuffer* to = memory::buffer_of(words);
        for (uint32_t i = 0; i < n; i++)
            to->head_cell()[i] = make_cell(TYPE_WORD, context, from[i].data2, i);
        to->tail = to->head + n * CELL;
        *value = block_cell(words);
    } else {
        support::fire_error(ErrorId::internal_not_done);
    }
}

int form(Cell*, Cell* buffer, Cell*, int part) { return part - append_ascii(buffer, "?function?"); }

int mold(Cell* value, Cell* buffer, bool, bool all, bool flat, Cell* arg, int part, int indent) {
    const Cell v = *value;
    part -= append_ascii(buffer, "func ");
    part = mold_spec(v.data2, buffer, false, all, flat, arg, part, indent);
    Cell body = function::body(v);
    if (body.is(TYPE_NONE)) return part - append_ascii(buffer, " none");
    return block::mold(&body, buffer, false, all, flat, arg, part, indent);
}

int compare(Cell* value1, Cell* value2, int op) {
    if (value2->type() != value1->type() || !equality_or_sort(op)) return COMPARE_UNCOMPARABLE;
    NodeId a = value1->data3, b = value2->data3;
    return a < b ? -1 : a > b ? 1 : 0;
}

void register_type() {
    static const SlotTable slots = make_slots(
        /*  1 */ own<A_MAKE>(make), E, own<A_REFLECT>(reflect), E, own<A_FORM>(form),
        /*  6 */ own<A_MOLD>(mold), E, E, own<A_COMPARE>(compare), E, E, E, E, E, E, E,
        /* 17 */ E, E, E, E, E, E, E, E,
        /* 25 */ E, E, E, E, E, E, E, E,
        /* 33 */ E, E, E, E, E, E, E, E,
        /* 41 */ E, E, E, E, E, E, E, E,
        /* 49 */ E, E, E, E, E, E, E, E,
        /* 57 */ E, E, E, E, E, E);
    registry::register_type(TYPE_FUNCTION, TYPE_CONTEXT, "function!", slots);
}

}  // namespace zun::function

namespace zun::routine {

namespace {
Entry g_entries[TABLE_SIZE];
uint32_t g_count = 0;

using string::append_ascii;
}  // namespace

uint32_t register_entry(Entry fn) {
    for (uint32_t i = 0; i < g_count; i++)
        if (g_entries[i] == fn) return i + 1;
    constexpr int ASSERTION_FAILED = 98;
    if (!fn || g_count >= TABLE_SIZE) runtime::fatal(ASSERTION_FAILED);
    g_entries[g_count++] = fn;
    return g_count;
}

Entry entry(uint32_t index) {
    return index >= 1 && index <= g_count ? g_entries[index - 1] : nullptr;
}

namespace {
struct TypeTestEntry {
    Entry fn;
    uint32_t type;
};
TypeTestEntry g_type_tests[64];
uint32_t g_type_test_count = 0;
}  // namespace

void register_type_test(Entry fn, uint32_t type) {
    if (tested_type(fn) >= 0 || g_type_test_count >= std::size(g_type_tests)) return;
    g_type_tests[g_type_test_count++] = {fn, type};
}

struct TypesetTestEntry {
    Entry fn;
    uint32_t symbol;
};
TypesetTestEntry g_typeset_tests[32];
uint32_t g_typeset_test_count = 0;

void register_typeset_test(Entry fn, uint32_t symbol) {
    if (tested_typeset(fn) || g_typeset_test_count >= std::size(g_typeset_tests)) return;
    g_typeset_tests[g_typeset_test_count++] = {fn, symbol};
}

uint32_t tested_typeset(Entry fn) {
    for (uint32_t i = 0; i < g_typeset_test_count; i++)
        if (g_typeset_tests[i].fn == fn) return g_typeset_tests[i].symbol;
    return 0;
}

int32_t tested_type(Entry fn) {
    for (uint32_t i = 0; i < g_type_test_count; i++)
        if (g_type_tests[i].fn == fn) return int32_t(g_type_tests[i].type);
    return -1;
}

Cell* push(const Cell* spec, const Cell* body, uint32_t entry, int32_t return_type, bool flag) {
    function::Build how{TYPE_ROUTINE | (flag ? CELL_ARGUMENTS_FLAG : 0), 0, false,
                        integer_cell(int32_t(entry)), integer_cell(return_type)};
    NodeId context;
    Cell* result = function::build(spec, body, how, &context);
    set_arity(result);
    *context::owner_of(context) = *result;
    return result;
}

void set_arity(Cell* value) {
    memory::SeriesBuffer* b = memory::buffer_of(value->data2);
    uint32_t n = 0;
    for (const Cell* c = b->head_cell(); c < b->tail_cell(); ++c) n += c->is(TYPE_WORD);
    n = std::min<uint32_t>(n, ARITY_MASK >> ARITY_SHIFT);
    value->header = (value->header & ~ARITY_MASK) | (n << ARITY_SHIFT);
}

int form(Cell*, Cell* buffer, Cell*, int part) { return part - append_ascii(buffer, "?routine?"); }

int mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* arg, int part,
         int indent) {
    const Cell v = *value;
    part -= append_ascii(buffer, "routine ");
    Cell spec = make_cell(TYPE_BLOCK, 0, v.data2, 0);
    part = block::mold(&spec, buffer, only, all, flat, arg, part, indent);
    Cell body = *function::more_cell(&v, function::MORE_BODY);
    if (!body.is(TYPE_BLOCK)) part -= append_ascii(buffer, " ");
    return actions::mold_direct(&body, buffer, only, all, flat, arg, part, indent);
}

int compare(Cell* value1, Cell* value2, int op) { return function::compare(value1, value2, op); }

void register_type() {
    static const SlotTable slots = make_slots(
        /*  1 */ E, E, inherit<A_REFLECT>(), E, own<A_FORM>(form), own<A_MOLD>(mold), E, E,
        /*  9 */ own<A_COMPARE>(compare), E, E, E, E, E, E, E,
        /* 17 */ E, E, E, E, E, E, E, E,
        /* 25 */ E, E, E, E, E, E, E, E,
        /* 33 */ E, E, E, E, E, E, E, E,
        /* 41 */ E, E, E, E, E, E, E, E,
        /* 49 */ E, E, E, E, E, E, E, E,
        /* 57 */ E, E, E, E, E, E);
    registry::register_type(TYPE_ROUTINE, TYPE_FUNCTION, "routine!", slots);
}

}  // namespace zun::routine
