// symbol! and context!: the internal types under every word and object.
//
// A context record is a block of two cells reached through its node: the
// context! cell (word 1 the word table, word 2 the values series node, or, with
// the stack flag, the value-stack cell index + 1 of the running call's first
// argument, 0 while no call runs) and the owner value (an object or function,
// unset! until one claims it). Contexts are passed by node: their cells move.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/cell.hpp"
#include "core/memory.hpp"
#include "core/hashtable.hpp"
#include "interpreter/stack.hpp"

namespace zun::symbols {
extern NodeId g_series;  // the symbol series: one symbol! record per id
}  // namespace zun::symbols

namespace zun::symbol {
void register_type();
// The id of the first-registered written form that differs only in case (the
// symbol's own id when it is the first). Words hash and bind by it; binding
// asks for it once a word, hence inline.
inline uint32_t canonical(uint32_t id) {
    const int32_t a = int32_t(memory::buffer_of(symbols::g_series)->head_cell()[id - 1].data1);
    return a > 0 ? uint32_t(a) : id;
}
}  // namespace zun::symbol

namespace zun::context {

constexpr uint32_t KIND_SHIFT = 11;
constexpr uint32_t KIND_MASK = 3u << KIND_SHIFT;
constexpr uint32_t STACK_FLAG = 1u << 22;  // values live on the value stack
constexpr uint32_t OWNER_FLAG = 1u << 24;  // cell 2 holds the owner value
constexpr uint32_t CHANGED_MARK = 1u << 13;  // on an object's word once assigned
// A copied context shares its word table with its source until either gains
// a word: both carry SHARED_TABLE_FLAG and copy the table before adding. An
// object's copy keeps the marks of its fields' assignments in a bitmap after
// the owner cell of its record (OWN_MARKS_FLAG): 64 fields a cell, in words
// 2-3 of an unset! cell, which no walk reads. A function's copy has none.
// Every other context keeps the marks on its own table's word cells.
constexpr uint32_t OWN_MARKS_FLAG = 1u << 20;
constexpr uint32_t MARKS_PER_CELL = 64;
inline uint32_t mark_cells(uint32_t words) { return (words + MARKS_PER_CELL - 1) / MARKS_PER_CELL; }
constexpr uint32_t SHARED_TABLE_FLAG = 1u << 21;
// A method image's stand-in for the objects made from a prototype: its
// values and owner are those of the object a shared method body runs for.
constexpr uint32_t STAND_IN_FLAG = 1u << 23;
constexpr uint32_t RECORD_CELLS = 2;  // the context! cell and the owner
constexpr uint32_t NO_INDEX = 0xFFFFFFFF;    // a word not yet located
enum Kind : uint32_t { GLOBAL_KIND = 0, FUNCTION_KIND = 1, OBJECT_KIND = 2 };

void register_type();

// The global context: made once at start-up, a collector root.
void init_global(uint32_t size);
NodeId global();

// A context's record and values series never have room before their first
// cell, so their cells start at the buffer's data.
// The record's cells; good until the next allocation.
inline Cell* cell_of(NodeId context) { return memory::buffer_of(context)->cells(); }
// The global context and its values series, whose node stays for its life.
extern NodeId g_global_context;
extern NodeId g_global_values;
inline Cell* owner_of(NodeId context) { return cell_of(context) + 1; }
inline uint32_t kind_of(const Cell* context_cell) {
    return (context_cell->header & KIND_MASK) >> KIND_SHIFT;
}
// The word table's key block: the symbols by index. The words of a shared
// table are bound to the context that made it: read an object's words
// through word_of.
inline NodeId word_block(NodeId context) { return hashtable::table_of(cell_of(context)->data1)->block; }
// Word i of the table of a context given by its record's first cell; good
// until the next allocation.
inline Cell* table_word(Cell* context_cell, uint32_t i) {
    return memory::buffer_of(hashtable::table_of(context_cell->data1)->block)->head_cell() + i;
}
// The word of the bitmap that holds field i's mark.
inline uint32_t* mark_word(Cell* context_cell, uint32_t i) {
    return &context_cell[RECORD_CELLS + i / MARKS_PER_CELL].data2 + (i / 32) % 2;
}
// Where the mark of an assignment to field i lives: a bit of the record's
// bitmap or the table word's CHANGED_MARK. A stand-in's is its object's.
// Good until the next allocation.
struct Mark {
    uint32_t* at = nullptr;
    uint32_t bit = 0;
    Mark() = default;
    Mark(std::nullptr_t) {}
    Mark(uint32_t* word, uint32_t mask) : at(word), bit(mask) {}
    explicit operator bool() const { return at != nullptr; }
    void set() const {
        if (at) *at |= bit;
    }
};
inline Mark assigned_mark(NodeId context, uint32_t i) {
    Cell* c = cell_of(context);
    if (c->header & STAND_IN_FLAG) [[unlikely]]
        c = cell_of(owner_of(context)->data1);
    if (c->header & OWN_MARKS_FLAG) return {mark_word(c, i), 1u << (i % 32)};
    return {&table_word(c, i)->header, CHANGED_MARK};
}
inline void mark_assigned(NodeId context, uint32_t i) { assigned_mark(context, i).set(); }
// Every field of the context unmarked.
void clear_assigned(NodeId context);
// Word i of a context, bound to it, carrying CHANGED_MARK when field i of an
// object was assigned.
inline Cell word_of(NodeId context, uint32_t i) {
    Cell* c = cell_of(context);
    Cell w = *table_word(c, i);
    if (c->header & OWN_MARKS_FLAG) {
        const bool on = (*mark_word(c, i) >> (i % 32)) & 1;
        w.header = (w.header & ~CHANGED_MARK) | (on ? CHANGED_MARK : 0);
        w.data1 = context;
        w.data3 = i;
    }
    return w;
}
inline uint32_t word_count(NodeId context) {
    return memory::buffer_of(word_block(context))->used() / sizeof(Cell);
}

NodeId create(uint32_t size, bool stack, bool owner, NodeId word_block, uint32_t kind);
NodeId from_spec(const Cell* spec, bool stack, bool owner, uint32_t kind);
// The value (word 1 a context node, outside any series) gets a context of its own.
void clone(Cell* value, uint32_t kind);
// A new context with the source's words, sharing its word table until one of
// them gains a word; values (without the stack flag) all unset!.
NodeId share(NodeId source, uint32_t kind);
// The same for a source the caller keeps reachable (from a value on the
// stack): no hold of its own, as for every method of every object made.
NodeId share_reachable(NodeId source, uint32_t kind);
// The record written into a buffer of RECORD_CELLS + own cells taken for it.
inline void share_record_into(NodeId record, NodeId source, uint32_t kind, uint32_t own, bool stack_values) {
    memory::SeriesBuffer* r = memory::buffer_of(record);
    Cell* from = cell_of(source);
    const uint32_t from_header = from->header;
    from->header = from_header | SHARED_TABLE_FLAG;
    Cell* to = r->cells();
    to[0] = make_cell(TYPE_CONTEXT | (from_header & (STACK_FLAG | OWNER_FLAG)) | (kind << KIND_SHIFT) |
                          SHARED_TABLE_FLAG | (stack_values ? 0 : OWN_MARKS_FLAG),
                      from->data1, 0, 0);
    to[1] = make_cell(TYPE_UNSET);
    r->tail = r->head + (RECORD_CELLS + own) * sizeof(Cell);
}
// share_reachable's record and values written into buffers the caller took
// (made[0] of RECORD_CELLS + mark_cells(n) cells, made[1] of max(n, 1)) for
// a source whose values are not on the stack; the values left unwritten
// past the tail (n of them) for the caller to fill. Answers made[0].
inline NodeId share_into(const NodeId* made, NodeId source, uint32_t kind) {
    const uint32_t n = word_count(source);
    const uint32_t marks = mark_cells(n);
    share_record_into(made[0], source, kind, marks, false);
    Cell* to = memory::buffer_of(made[0])->cells();
    for (uint32_t k = 0; k < marks; k++) to[RECORD_CELLS + k] = make_cell(TYPE_UNSET);
    memory::SeriesBuffer* b = memory::buffer_of(made[1]);
    Cell* values = b->cells();
    for (uint32_t i = n, all = b->size / sizeof(Cell); i < all; i++) values[i] = make_cell(TYPE_UNSET);
    b->tail = b->head + n * sizeof(Cell);
    to[0].data2 = made[1];
    return made[0];
}
// The record of a context sharing source's word table, with room for own
// cells after its two cells (an object's marks) (none when source's values are on the
// stack: stack_values, which the caller knows), its owner unset for the
// caller to set; source is marked shared. Inline: every method of every
// object made from a prototype takes one.
inline NodeId share_record(NodeId source, uint32_t kind, uint32_t own, bool stack_values) {
    const NodeId record = memory::alloc_cells(RECORD_CELLS + own);  // the caller writes the own cells
    share_record_into(record, source, kind, own, stack_values);
    return record;
}
// A context of the given kind holding a table of its own with source's words
// (bound to it) and unset values, for others to share: sharing it keeps
// nothing of source alive.
NodeId word_template(NodeId source, uint32_t kind);

// Look-ups and additions. The case flag compares canonical symbols.
int32_t find_word(NodeId context, uint32_t symbol, bool case_);
// Find-or-add: -1 when the symbol was added, its index then in *index.
int32_t find_symbol(NodeId context, uint32_t symbol, bool case_, int32_t* index);
int32_t add_word(NodeId context, const Cell* word);
Cell* add_word_value(NodeId context, const Cell* word, const Cell* value);
Cell* put_value(NodeId context, const Cell* word, const Cell* value);
bool collect_set_words(NodeId context, const Cell* block);

// Binds the words of a block, and of the blocks and paths inside it, in place.
Cell* bind_block(Cell* block, NodeId context, bool self);

// A deep copy of a method body (nested blocks, parens and paths copied) for
// a new object and its new function, made by sharing (see share) the source
// object's and function's contexts; words are bound as binding the copy to
// the object with self and then to the function would bind them. The source
// object may be 0 (unknown). Only the object's first object_words words are
// looked at (a copy made later binds as the copy made with the object would).
// Pushes the copy.
struct Rebinding {
    NodeId object, source_object, function, source_function;
    uint32_t object_words = UINT32_MAX;
};
Cell* copy_rebound(const Cell* body, const Rebinding& how);
// The copies of one body for many objects made from one prototype. The
// image: the body copied once and bound as copy_rebound binds it, but for
// the prototype object itself and its function; none when some word would
// keep a binding to either without being bound there (moving would carry
// it off). Each copy: the image copied with the words bound to
// how.source_object and how.source_function moved to how.object and
// how.function, their indexes kept, no word looked up; its blocks are marked
// as code (memory::CODE_FLAG), so that a write to them is counted. Both push
// the copy.
Cell* copy_image(const Cell* body, NodeId object, NodeId function, uint32_t object_words);
Cell* copy_moved(const Cell* image, const Rebinding& how);
// Moves the words of an image (a tree copy_image made) bound to `from` to
// `to`, in place, their indexes kept.
void move_bindings(const Cell& image, NodeId from, NodeId to);
// Whether an image bound to stand_in may run for any object with stand_in
// pointed at it: the stand-in's words only where the body's own run
// evaluates them (its cells, and parens and paths among them), none as a
// lit-word, get-word or get path; and no block or lit-path (a value the run
// hands out, which each object's copy has its own of).
bool image_runs_shared(const Cell& image, NodeId stand_in);
// The same deep copy with every binding kept. Pushes the copy.
Cell* copy_nested(const Cell* body);

// Assignment. A word with index -1 is located first; when that adds it to the
// context (which allocates and may move the word's series) the index is written
// back only into a word on the value stack, so the others locate it next time.
// With the event flag an object's on-change* handler runs, and may run any code.
Cell* set_word_value(Cell* word, const Cell* value, NodeId context, bool event);
// The symbol of "self": a self word with index -1 means the context's owner.
uint32_t self_symbol();
// The rare cases: index -1 (self means the owner), no values, no binding.
Cell* value_address_slow(const Cell* word, NodeId context);
// The hottest path of the interpreter: no allocation, a few loads.
// A context's values: where they start (nullptr when it has none) and how
// many there are (ANY_COUNT for a stack context, whose values are the running
// call's). The global context and the running function's are found without
// reading their record. Good until the next allocation.
constexpr uint32_t ANY_COUNT = 0xFFFFFFFF;
struct Values {
    Cell* first;
    uint32_t count;
};
// A context's values as its record tells them (the running function's and
// the global context are found faster by values_of).
[[gnu::always_inline]] inline Values record_values(NodeId context) {
    const Cell* c = cell_of(context);
    if (!c->data2) return {nullptr, 0};
    if (c->header & STACK_FLAG) return {stack::values_cell(c->data2), ANY_COUNT};
    memory::SeriesBuffer* b = memory::buffer_of(c->data2);
    return {b->cells(), uint32_t(b->used() / sizeof(Cell))};
}
inline Values values_of(NodeId context) {
    if (context == stack::g_values_context) return {stack::values_cell(stack::g_values_word), ANY_COUNT};
    if (context != g_global_context) return record_values(context);
    memory::SeriesBuffer* b = memory::buffer_of(g_global_values);
    return {b->cells(), uint32_t(b->used() / sizeof(Cell))};
}
// The running function's value at index: only while its context is
// g_values_context, whose values word is then never 0.
inline Cell* running_value(uint32_t index) {
    return stack::g_bottom + (size_t(stack::g_values_word) - 1 + index);
}
// The global values' cells, and how many (their head is their data).
inline memory::SeriesBuffer* global_values() { return memory::buffer_of(g_global_values); }
// The cases value_address leaves out of line: a context other than the
// running function's and the global one, and the errors.
Cell* value_address_rest(const Cell* word, NodeId context);
// Inline for the running function's words and the global ones; the calling
// paths are too big for the compiler to inline this on its own.
[[gnu::always_inline]] inline Cell* value_address(const Cell* word, NodeId context) {
    const uint32_t index = word->data3;
    if (index != NO_INDEX) [[likely]] {
        if (context == stack::g_values_context) return running_value(index);
        if (context == g_global_context) return global_values()->cells() + index;
    }
    return value_address_rest(word, context);
}
// The value of a word bound to a context that has values, else nullptr;
// never raises.
Cell* bound_value_rest(const Cell* word);
[[gnu::always_inline]] inline Cell* bound_value(const Cell* word) {
    const NodeId context = word->data1;
    const uint32_t index = word->data3;
    if (context == stack::g_values_context && index != NO_INDEX) return running_value(index);
    if (context == g_global_context) {
        memory::SeriesBuffer* b = global_values();
        return index < b->used() / sizeof(Cell) ? b->cells() + index : nullptr;
    }
    return bound_value_rest(word);
}
// bound_value with its out-of-line case read inline, for the hottest reads
// of words of any context: a path's first word, an operand.
[[gnu::always_inline]] inline Cell* any_bound_value(const Cell* word) {
    const NodeId context = word->data1;
    const uint32_t index = word->data3;
    if (context == stack::g_values_context && index != NO_INDEX) return running_value(index);
    if (!context || index == NO_INDEX) return nullptr;
    if (context == g_global_context) {
        memory::SeriesBuffer* b = global_values();
        return index < b->used() / sizeof(Cell) ? b->cells() + index : nullptr;
    }
    const Values values = record_values(context);
    return values.first && index < values.count ? values.first + index : nullptr;
}
// nullptr when the context (the global one for a stack context) lacks the symbol.
Cell* find_word_value(uint32_t symbol, NodeId context);
// The global context's word for the symbol, added with an unset! value when
// missing; good until the next allocation.
Cell* global_word(uint32_t symbol, bool case_, bool variant);
// The context's word for the symbol (exact), else the global one.
Cell resolve_symbol(NodeId context, uint32_t symbol);

// Values by index, as compiled code addresses fields and locals.
Cell* field_address(NodeId context, uint32_t i);
Cell* push_value_at(NodeId context, uint32_t i);
Cell* set_field(NodeId context, uint32_t i);
Cell* swap_field(NodeId context, uint32_t i);

// The object! module installs the call of an object's on-change* handler.
using ChangeNotifier = void (*)(Cell* owner, Cell* word, Cell* old_value, Cell* new_value);
void set_change_notifier(ChangeNotifier notifier);

}  // namespace zun::context
