#include "datatypes/context.hpp"

#include <algorithm>

#include "core/collector.hpp"
#include "core/hashtable.hpp"
#include "core/support.hpp"
#include "core/symbols.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/word.hpp"

namespace zun::symbol {
void register_type() {
    static const SlotTable slots = make_slots(
        /*  1 */ E, E, E, E, E, E, E, E,
        /*  9 */ own<A_COMPARE>(&compare), E, E, E, E, E, E, E,
        /* 17 */ E, E, E, E, E, E, E, E,
        /* 25 */ E, E, E, E, E, E, E, E,
        /* 33 */ E, E, E, E, E, E, E, E,
        /* 41 */ E, E, E, E, E, E, E, E,
        /* 49 */ E, E, E, E, E, E, E, E,
        /* 57 */ E, E, E, E, E, E);
    registry::register_type(TYPE_SYMBOL, 0, "symbol!", slots);
}
}  // namespace zun::symbol

namespace zun::context {

namespace {
NodeId g_global = 0;
}  // namespace
NodeId g_global_context = 0xFFFFFFFF;
NodeId g_global_values = 0;
namespace {
ChangeNotifier g_notifier = nullptr;

constexpr uint32_t CELL = sizeof(Cell);

Cell* store(Cell* slot, const Cell& value) {
    *slot = value;
    return slot;
}

uint32_t cells_in(NodeId node) { return memory::buffer_of(node)->used() / CELL; }
Cell* values_of(const Cell* context_cell) {
    return memory::buffer_of(context_cell->data2)->head_cell();
}

// Sets a cell series to n unset! cells, growing it when its room is short.
void set_unset_length(NodeId node, uint32_t n) {
    memory::SeriesBuffer* b = memory::buffer_of(node);
    uint64_t bytes = uint64_t(n) * CELL;
    if (b->head + bytes > b->size) b = memory::expand_series(b, int64_t(b->head + bytes));
    Cell* cells = b->head_cell();
    for (uint32_t i = b->used() / CELL; i < n; i++) cells[i] = make_cell(TYPE_UNSET);
    b->tail = b->head + uint32_t(bytes);
}

void mark_changed(NodeId context, uint32_t i) {
    if (kind_of(cell_of(context)) == OBJECT_KIND) mark_assigned(context, i);
}

[[noreturn]] void fire_not_defined_at(NodeId context, uint32_t i) {
    Cell name = word_of(context, i);
    support::fire_error(ErrorId::script_not_defined, &name);
}

// Value cell i wherever the values live; not-defined when they live nowhere.
Cell* slot_at(NodeId context, uint32_t i) {
    const Cell* c = cell_of(context);
    if (!c->data2) fire_not_defined_at(context, i);
    if (c->header & STACK_FLAG) return stack::values_cell(c->data2) + i;
    return values_of(c) + i;
}

// Assignment in an object whose owner has change handlers: the old value stays
// on the stack while the handler runs (it may run any code, so the slot is
// found again afterwards).
Cell* store_notifying(NodeId context, const Cell* word, const Cell& value, uint32_t index) {
    if (!g_notifier) not_done_raise();
    Cell* saved_top = stack::g_top;
    Cell* slot = values_of(cell_of(context)) + index;
    Cell* old_value = stack::push(slot);
    *slot = value;
    Cell owner = *owner_of(context);
    Cell name = *word;
    Cell new_value = value;
    g_notifier(&owner, &name, old_value, &new_value);
    stack::g_top = saved_top;
    return values_of(cell_of(context)) + index;
}

// Most words of a block are not in the context it is bound to (a function's
// body names natives and globals): a bit per canonical name of the
// context's words answers most of them without the table's probe.
class NameFilter {
public:
    explicit NameFilter(NodeId context) {
        const NodeId words = word_block(context);
        const uint32_t n = cells_in(words);
        m_all = n > MOST;
        if (m_all) return;
        std::fill(std::begin(m_bits), std::end(m_bits), 0);
        const Cell* cells = memory::buffer_of(words)->head_cell();
        for (uint32_t i = 0; i < n; i++) {
            const uint32_t c = symbol::canonical(cells[i].data2);
            m_bits[(c >> 6) % WORDS] |= uint64_t(1) << (c & 63);
        }
    }
    bool may_hold(uint32_t symbol) const {
        if (m_all) return true;
        return holds_canonical(symbol::canonical(symbol));
    }
    // The same given the symbol records' first cell, for a walk that
    // allocates nothing and so may keep it.
    bool may_hold(uint32_t symbol, const Cell* records) const {
        if (m_all) return true;
        const int32_t a = int32_t(records[symbol - 1].data1);
        return holds_canonical(a > 0 ? uint32_t(a) : symbol);
    }

private:
    bool holds_canonical(uint32_t c) const { return (m_bits[(c >> 6) % WORDS] >> (c & 63)) & 1; }
    static constexpr uint32_t WORDS = 64;   // 4,096 bits
    static constexpr uint32_t MOST = 1024;  // past this most bits are set
    uint64_t m_bits[WORDS];
    bool m_all;
};

struct Binding {
    NodeId context;
    bool self;
    NameFilter filter;
};

// Binding only reads the word tables, so nothing allocates below and the raw
// cell pointers stay good (too-deep throws before any pointer is taken).
struct BindWalk {
    const Binding& to;
    const Cell* records;  // the symbol records: nothing allocates meanwhile
    uint32_t self_symbol;

    void cells(NodeId node, uint32_t head) {
        if (cycles::find(node)) return;
        cycles::push(node);
        memory::SeriesBuffer* b = memory::buffer_of(node);
        memory::written(b);
        Cell* end = b->tail_cell();
        for (Cell* cell = b->head_cell() + head; cell < end; ++cell) {
            switch (cell->type()) {
                case TYPE_BLOCK: case TYPE_PAREN: case TYPE_HASH: case TYPE_PATH: case TYPE_LIT_PATH:
                case TYPE_SET_PATH: case TYPE_GET_PATH:
                    if (cell->data2) cells(cell->data2, cell->data1);
                    break;
                case TYPE_WORD:
                    if (to.self && cell->data2 == self_symbol) {
                        cell->data1 = to.context;
                        cell->data3 = NO_INDEX;
                        break;
                    }
                    [[fallthrough]];
                case TYPE_SET_WORD: case TYPE_LIT_WORD: case TYPE_GET_WORD: case TYPE_REFINEMENT:
                    if (to.filter.may_hold(cell->data2, records)) word::bind_to(to.context, cell);
                    break;
                default:
                    break;
            }
        }
        cycles::pop();
    }
};

void bind_cells(NodeId node, uint32_t head, const Binding& to) {
    BindWalk walk{to, memory::buffer_of(symbols::g_series)->head_cell(), self_symbol()};
    walk.cells(node, head);
}
// A method body copied for a new object, bound in one pass as binding it to
// the object (self included) and then to the new function would bind it.
// Both new contexts share their sources' word tables, so a word bound to a
// source keeps its index.
struct Rebinder {
    Rebinding how;
    NameFilter object_names;
    NameFilter function_names;
    uint32_t self;
    // Set when a word bound to how.object or how.function kept that binding
    // without being bound to it here (a self lit-word, a word not located).
    mutable bool kept_binding = false;
};

void bind_at(Cell* word, NodeId context, int32_t index) {
    word->data1 = context;
    word->data3 = uint32_t(index);
}

void rebind_word(Cell* word, const Rebinder& r) {
    const uint32_t symbol = word->data2;
    if (word->data1 == r.how.source_function && word->data3 != NO_INDEX) {
        word->data1 = r.how.function;
        return;
    }
    if (r.function_names.may_hold(symbol)) {
        const int32_t i = find_word(r.how.function, symbol, true);
        if (i >= 0) return bind_at(word, r.how.function, i);
    }
    if (word->is(TYPE_WORD) && symbol == r.self) return bind_at(word, r.how.object, -1);
    if (word->data1 == r.how.source_object && word->data3 != NO_INDEX && r.how.source_object) {
        word->data1 = r.how.object;
        return;
    }
    if (r.object_names.may_hold(symbol)) {
        const int32_t i = find_word(r.how.object, symbol, true);
        if (i >= 0 && uint32_t(i) < r.how.object_words) return bind_at(word, r.how.object, i);
    }
    if (word->data1 == r.how.object || word->data1 == r.how.function) r.kept_binding = true;
}

// Words bound to one context of a pair move to the other, their index kept.
struct Mover {
    NodeId object_from, object_to, function_from, function_to;
};

void move_word(Cell* word, const Mover& m) {
    if (word->data1 == m.object_from)
        word->data1 = m.object_to;
    else if (word->data1 == m.function_from)
        word->data1 = m.function_to;
}

bool copied_block_q(uint32_t type) {
    return type == TYPE_BLOCK || type == TYPE_PAREN || (type >= TYPE_PATH && type <= TYPE_GET_PATH);
}

// Pushes a copy of the block from its head; nested blocks, parens and paths
// are copied too. Without a rebinder the words keep their bindings.
Cell* copy_rebound_block(const Cell& source, const Rebinder* r) {
    const int32_t head = std::max(int32_t(source.data1), 0);
    const int32_t total = int32_t(cells_in(source.data2));
    const uint32_t n = uint32_t(std::max(total - head, 0));
    Cell* result = stack::push_cell();
    *result = make_cell(TYPE_NONE);
    NodeId node = memory::alloc_cells(std::max<uint32_t>(n, 1));
    *result = make_cell(source.type(), 0, node, 0);
    memory::SeriesBuffer* b = memory::buffer_of(node);
    // The source buffer may have moved during the allocation.
    std::copy_n(memory::buffer_of(source.data2)->head_cell() + head, n, b->head_cell());
    b->tail = b->head + n * CELL;
    if (cycles::find(source.data2)) support::fire_error(ErrorId::internal_no_cycle);
    cycles::Guard walking(source.data2);
    bool nested = false;
    for (Cell* c = b->head_cell(); c < b->tail_cell(); ++c) {  // binding allocates nothing
        if (r && word::bindable_type_q(c->type())) rebind_word(c, *r);
        nested |= copied_block_q(c->type()) && c->data2;
    }
    if (!nested) return result;
    for (uint32_t i = 0; i < n; i++) {
        const Cell element = memory::buffer_of(node)->head_cell()[i];
        if (!copied_block_q(element.type()) || !element.data2) continue;
        stack::StackScope scope;
        Cell* copy = copy_rebound_block(element, r);
        copy->header = element.header;  // keeps the type and the new-line mark
        memory::buffer_of(node)->head_cell()[i] = *copy;
    }
    return result;
}

// copy_rebound_block for an image: a tree copy_rebound_block made (no block
// in it twice, none holding itself), copied and moved in one pass.
Cell* copy_moved_block(const Cell& source, const Mover& m) {
    const uint32_t total = cells_in(source.data2);
    const uint32_t head = std::min(source.data1, total);
    const uint32_t n = total - head;
    Cell* result = stack::push_cell();
    *result = make_cell(TYPE_NONE);
    const NodeId node = memory::alloc_cells(std::max<uint32_t>(n, 1));
    *result = make_cell(source.type(), 0, node, 0);
    memory::buffer_of(node)->flags |= memory::CODE_FLAG;  // a write tells the image's programs
    Cell* to = memory::buffer_of(node)->head_cell();
    const Cell* from = memory::buffer_of(source.data2)->head_cell() + head;  // after the allocation
    bool nested = false;
    for (uint32_t i = 0; i < n; i++) {
        Cell c = from[i];
        if (word::bindable_type_q(c.type())) move_word(&c, m);
        nested |= copied_block_q(c.type()) && c.data2;
        to[i] = c;
    }
    memory::SeriesBuffer* b = memory::buffer_of(node);
    b->tail = b->head + n * CELL;
    if (!nested) return result;
    for (uint32_t i = 0; i < n; i++) {
        const Cell element = memory::buffer_of(node)->head_cell()[i];
        if (!copied_block_q(element.type()) || !element.data2) continue;
        Cell* copy = copy_moved_block(element, m);
        copy->header = element.header;  // keeps the type and the new-line mark
        memory::buffer_of(node)->head_cell()[i] = *copy;
        stack::g_top = copy;
    }
    return result;
}
}  // namespace

void register_type() {
    g_global_context = 0xFFFFFFFF;  // a new runtime: no global context yet
    static const SlotTable slots = make_slots(
        /*  1 */ E, E, E, E, E, E, E, E,
        /*  9 */ E, E, E, E, E, E, E, E,
        /* 17 */ E, E, E, E, E, E, E, E,
        /* 25 */ E, E, E, E, E, E, E, E,
        /* 33 */ E, E, E, E, E, E, E, E,
        /* 41 */ E, E, E, E, E, E, E, E,
        /* 49 */ E, E, E, E, E, E, E, E,
        /* 57 */ E, E, E, E, E, E);
    registry::register_type(TYPE_CONTEXT, 0, "context!", slots);
}

void init_global(uint32_t size) {
    g_global = create(size, false, false, 0, GLOBAL_KIND);
    g_global_values = cell_of(g_global)->data2;
    g_global_context = g_global;
}
NodeId global() { return g_global; }
uint32_t self_symbol() { return sym::id(sym::self); }

// Each part is reachable from the held record before the next allocation: the
// word block through a block! cell in the record, then the table and values
// through the context! cell.
NodeId create(uint32_t size, bool stack_flag, bool owner_flag, NodeId words, uint32_t kind) {
    if (size == 0) size = 1;
    NodeId record = memory::alloc_unset_cells(2);
    memory::buffer_of(record)->tail = 2 * CELL;
    Cell* held = symbols::hold(make_cell(TYPE_BLOCK, 0, record, 0));
    if (!words) words = memory::alloc_cells(size);
    *cell_of(record) = make_cell(TYPE_BLOCK, 0, words, 0);
    NodeId table = hashtable::make(size, words, hashtable::KIND_WORDS, 0);
    uint32_t header = TYPE_CONTEXT | (stack_flag ? STACK_FLAG : 0) | (kind << KIND_SHIFT) |
                      (owner_flag ? OWNER_FLAG : 0);
    *cell_of(record) = make_cell(header, table, 0, 0);
    if (!stack_flag) {
        // Values stay in step with the words a given block brings.
        uint32_t n = cells_in(words);
        NodeId values = memory::alloc_unset_cells(std::max(size, n));
        memory::SeriesBuffer* b = memory::buffer_of(values);
        b->tail = b->head + n * CELL;
        cell_of(record)->data2 = values;
    }
    symbols::release(held);
    return record;
}

NodeId from_spec(const Cell* spec, bool stack_flag, bool owner_flag, uint32_t kind) {
    const Cell s = *spec;
    uint32_t total = cells_in(s.data2);
    uint32_t size = s.data1 < total ? total - s.data1 : 0;
    NodeId context = create(size, stack_flag, owner_flag, 0, kind);
    Cell* held = symbols::hold(make_cell(TYPE_BLOCK, 0, context, 0));
    uint32_t counted = 0;
    for (uint32_t i = 0; i < cells_in(s.data2); i++) {
        Cell c = memory::buffer_of(s.data2)->head_cell()[i];
        if (!c.is(TYPE_WORD) && !c.is(TYPE_GET_WORD) && !c.is(TYPE_LIT_WORD) &&
            !c.is(TYPE_REFINEMENT))
            continue;
        int32_t index;
        find_symbol(context, c.data2, true, &index);
        counted++;
    }
    // The walk starts at the buffer's first cell, not at the spec's head, so the
    // count may pass the room made for the spec's length.
    if (!stack_flag) set_unset_length(cell_of(context)->data2, counted);
    symbols::release(held);
    return context;
}

// The record holds the context! cell, the owner and the copy's marks;
// the values come next, each reachable from the record held on the stack. A
// function's context (values on the stack) keeps no words of its own: its
// words carry no marks, and its readers take names and indexes alone.
NodeId share_reachable(NodeId source, uint32_t kind) {
    const bool stack_values = cell_of(source)->header & STACK_FLAG;
    const uint32_t n = word_count(source);
    const uint32_t marks = stack_values ? 0 : mark_cells(n);
    NodeId made[2];
    if (!stack_values && memory::alloc_cells_pair(RECORD_CELLS + marks, std::max<uint32_t>(n, 1), made)) {
        // Both buffers at once: nothing collects until they are written.
        share_into(made, source, kind);
        Cell* values = memory::buffer_of(made[1])->cells();
        for (uint32_t i = 0; i < n; i++) values[i] = make_cell(TYPE_UNSET);
        return made[0];
    }
    const NodeId record = share_record(source, kind, marks, stack_values);  // every cell written below
    if (stack_values) return record;  // nothing more to allocate
    Cell* to = memory::buffer_of(record)->cells();
    for (uint32_t k = 0; k < marks; k++) to[RECORD_CELLS + k] = make_cell(TYPE_UNSET);
    // Held on the value stack while its values are made (every object made
    // from a prototype comes here: no call for the hold once the stack is up).
    const Cell hold = make_cell(TYPE_BLOCK, 0, record, 0);
    Cell* held = stack::g_bottom ? stack::push(&hold) : symbols::hold(hold);
    NodeId node = memory::alloc_unset_cells(std::max<uint32_t>(n, 1));
    memory::SeriesBuffer* b = memory::buffer_of(node);
    b->tail = b->head + n * CELL;
    cell_of(record)->data2 = node;
    if (stack::g_bottom) stack::g_top = held;
    else symbols::release(held);
    return record;
}

NodeId share(NodeId source, uint32_t kind) {
    // The source may be reachable from nothing else (a weak cache's).
    Cell* held = symbols::hold(make_cell(TYPE_BLOCK, 0, source, 0));
    const NodeId record = share_reachable(source, kind);
    symbols::release(held);
    return record;
}

void clear_assigned(NodeId context) {
    Cell* c = cell_of(context);  // nothing below allocates
    const uint32_t n = word_count(context);
    if (c->header & OWN_MARKS_FLAG) {
        for (uint32_t k = 0, cells = mark_cells(n); k < cells; k++) c[RECORD_CELLS + k] = make_cell(TYPE_UNSET);
        return;
    }
    for (uint32_t i = 0; i < n; i++) table_word(c, i)->header &= ~CHANGED_MARK;
}

void clone(Cell* value, uint32_t kind) { value->data1 = share(value->data1, kind); }

namespace {
// Word i of context, bound to it: a function's shared words are bound to
// their source.
Cell own_word_at(NodeId context, uint32_t i) {
    Cell w = word_of(context, i);
    if (w.data1 != context) {
        w.data1 = context;
        w.data3 = i;
    }
    return w;
}

// Before a context that shares its word table gains a word: a table of its
// own over a copy of its words (bound to it, marks kept); the record drops
// its word cells.
void own_table(NodeId context) {
    const uint32_t n = word_count(context);
    NodeId words = memory::alloc_cells(std::max<uint32_t>(n, 1) + 1);
    Cell* held = symbols::hold(make_cell(TYPE_BLOCK, 0, words, 0));
    Cell* to = memory::buffer_of(words)->head_cell();
    for (uint32_t i = 0; i < n; i++) to[i] = own_word_at(context, i);
    memory::buffer_of(words)->tail = memory::buffer_of(words)->head + n * CELL;
    NodeId table = hashtable::make(n + 1, words, hashtable::KIND_WORDS, 0);
    Cell* c = cell_of(context);
    c->data1 = table;
    if (c->header & OWN_MARKS_FLAG) {
        memory::SeriesBuffer* r = memory::buffer_of(context);
        r->tail = r->head + RECORD_CELLS * CELL;
    }
    c->header &= ~(OWN_MARKS_FLAG | SHARED_TABLE_FLAG);
    symbols::release(held);
}
}  // namespace

NodeId word_template(NodeId source, uint32_t kind) {
    const bool shared = cell_of(source)->header & SHARED_TABLE_FLAG;
    const NodeId made = share(source, kind);
    Cell* held = symbols::hold(make_cell(TYPE_BLOCK, 0, made, 0));
    own_table(made);
    if (!shared) cell_of(source)->header &= ~SHARED_TABLE_FLAG;  // nothing shares it now
    symbols::release(held);
    return made;
}

namespace {
// The index a name was last found at, whatever the context: objects made
// from one prototype, and the functions and objects made from one spec, keep
// their words in one order, so one look at the word there stands for the
// hash look-up. Only a guess, checked each time: the word at the index must
// be the name itself. A context other than the global one holds no two words
// that differ only in case (each word is added where its canonical form is
// not found), so the exact name found there is what either look-up finds.
struct NameHint {
    uint32_t symbol = 0;
    uint32_t index = 0;
};
constexpr uint32_t NAME_HINTS = 512;
NameHint g_name_hints[NAME_HINTS];

inline NameHint& name_hint(uint32_t symbol) { return g_name_hints[symbol % NAME_HINTS]; }
}  // namespace

int32_t find_word(NodeId context, uint32_t symbol, bool case_) {
    const NodeId table = cell_of(context)->data1;
    if (context == g_global_context) {
        int32_t unused;
        return hashtable::context_word_index(table, symbol, case_, 0, &unused);
    }
    memory::SeriesBuffer* words = memory::buffer_of(hashtable::table_of(table)->block);
    NameHint& hint = name_hint(symbol);
    if (hint.symbol == symbol && hint.index < words->used() / CELL &&
        words->head_cell()[hint.index].data2 == symbol)
        return int32_t(hint.index);
    int32_t unused;
    const int32_t found = hashtable::context_word_index(table, symbol, case_, 0, &unused);
    // (the look-up allocates nothing: words is still good)
    if (found >= 0 && words->head_cell()[found].data2 == symbol) hint = NameHint{symbol, uint32_t(found)};
    return found;
}

int32_t find_symbol(NodeId context, uint32_t symbol, bool case_, int32_t* index) {
    if (cell_of(context)->header & SHARED_TABLE_FLAG) {
        const int32_t found = find_word(context, symbol, case_);
        if (found >= 0) return *index = found;
        own_table(context);
    }
    return hashtable::context_word_index(cell_of(context)->data1, symbol, case_, context, index);
}

int32_t add_word(NodeId context, const Cell* word) {
    int32_t index;
    int32_t found = find_symbol(context, word->data2, true, &index);
    if (found >= 0) return found;
    const Cell* c = cell_of(context);
    if (!(c->header & STACK_FLAG) && c->data2) support::alloc_tail_cell(c->data2);
    return index;
}

Cell* add_word_value(NodeId context, const Cell* word, const Cell* value) {
    Cell v = *value;  // it may lie in a series the additions move
    GcRoot keep(&v);
    int32_t index;
    if (find_symbol(context, word->data2, true, &index) >= 0) return nullptr;
    const Cell* c = cell_of(context);
    if ((c->header & STACK_FLAG) || !c->data2) return nullptr;  // no values series to grow
    Cell* slot = support::alloc_tail_cell(c->data2);
    *slot = v;
    return slot;
}

Cell* put_value(NodeId context, const Cell* word, const Cell* value) {
    Cell v = *value;
    GcRoot keep(&v);
    int32_t index = add_word(context, word);
    Cell* slot = slot_at(context, uint32_t(index));
    *slot = v;
    return slot;
}

bool collect_set_words(NodeId context, const Cell* block) {
    const Cell b = *block;
    uint32_t before = word_count(context);
    for (uint32_t i = b.data1; i < cells_in(b.data2); i++) {
        Cell c = memory::buffer_of(b.data2)->head_cell()[i];
        if (c.is(TYPE_SET_WORD)) add_word(context, &c);
    }
    return word_count(context) > before;
}

Cell* bind_block(Cell* block, NodeId context, bool self) {
    // (a context of no words, a function's of no arguments, binds nothing)
    if (!block->data2 || (!self && word_count(context) == 0)) return block;
    const Binding to{context, self, NameFilter(context)};
    bind_cells(block->data2, block->data1, to);
    return block;
}

Cell* copy_rebound(const Cell* body, const Rebinding& how) {
    const Rebinder r{how, NameFilter(how.object), NameFilter(how.function), self_symbol()};
    return copy_rebound_block(*body, &r);
}

Cell* copy_image(const Cell* body, NodeId object, NodeId function, uint32_t object_words) {
    const Rebinder r{{object, object, function, function, object_words}, NameFilter(object),
                     NameFilter(function), self_symbol()};
    Cell* image = copy_rebound_block(*body, &r);
    if (r.kept_binding) *image = make_cell(TYPE_NONE);
    return image;
}

Cell* copy_moved(const Cell* image, const Rebinding& how) {
    const Mover m{how.source_object, how.object, how.source_function, how.function};
    return copy_moved_block(*image, m);
}

Cell* copy_nested(const Cell* body) { return copy_rebound_block(*body, nullptr); }

void move_bindings(const Cell& image, NodeId from, NodeId to) {
    const Mover m{from, to, 0, 0};
    memory::written(image.data2);
    Cell* c = memory::buffer_of(image.data2)->head_cell();  // nothing below allocates
    const uint32_t n = cells_in(image.data2);
    for (uint32_t i = 0; i < n; i++) {
        if (word::bindable_type_q(c[i].type()) && c[i].data1 == from) move_word(&c[i], m);
        if (copied_block_q(c[i].type()) && c[i].data2) move_bindings(c[i], from, to);
    }
}

namespace {
bool runs_shared(NodeId node, NodeId stand_in, bool evaluated) {
    const Cell* c = memory::buffer_of(node)->head_cell();
    const uint32_t n = cells_in(node);
    for (uint32_t i = 0; i < n; i++) {
        const uint32_t type = c[i].type();
        if (word::bindable_type_q(type) && c[i].data1 == stand_in &&
            !(evaluated && (type == TYPE_WORD || type == TYPE_SET_WORD)))
            return false;
        if (!copied_block_q(type) || !c[i].data2) continue;
        // A block or lit-path of the body is a value the run hands out: each
        // object's copy has its own, which may be changed, kept or compared
        // by identity, so one shared by every object will not do.
        if (type == TYPE_BLOCK || type == TYPE_LIT_PATH) return false;
        const bool inner = evaluated && (type == TYPE_PAREN || type == TYPE_PATH || type == TYPE_SET_PATH);
        if (!runs_shared(c[i].data2, stand_in, inner)) return false;
    }
    return true;
}
}  // namespace

bool image_runs_shared(const Cell& image, NodeId stand_in) { return runs_shared(image.data2, stand_in, true); }

Cell* set_word_value(Cell* word, const Cell* value, NodeId context, bool event) {
    const Cell v = *value;  // it may lie in a series an addition moves
    if (!context) support::fire_error(ErrorId::script_not_defined, word);
    uint32_t index = word->data3;
    if (index == NO_INDEX) {
        int32_t found = find_word(context, word->data2, false);
        if (found >= 0) {
            index = word->data3 = uint32_t(found);
        } else {
            // Adding allocates: the index goes back only into a word that
            // cannot move (on the value stack).
            const Cell w = *word;
            index = uint32_t(add_word(context, &w));
            if (word >= stack::g_bottom && word < stack::g_end) word->data3 = index;
        }
    }
    const Cell* c = cell_of(context);
    if (!c->data2) support::fire_error(ErrorId::script_not_defined, word);
    if (c->header & STACK_FLAG) return store(stack::values_cell(c->data2) + index, v);
    if (kind_of(c) == OBJECT_KIND) {
        mark_assigned(context, index);
        if (event && owner_of(context)->data3) return store_notifying(context, word, v, index);
    }
    return store(values_of(cell_of(context)) + index, v);
}

Cell* value_address_rest(const Cell* word, NodeId context) {
    const uint32_t index = word->data3;
    if (index != NO_INDEX && context) {
        if (Cell* first = record_values(context).first) return first + index;
    }
    return value_address_slow(word, context);
}

Cell* bound_value_rest(const Cell* word) {
    const NodeId context = word->data1;
    const uint32_t index = word->data3;
    if (!context || index == NO_INDEX) return nullptr;
    const Values v = record_values(context);
    return v.first && index < v.count ? v.first + index : nullptr;
}

Cell* value_address_slow(const Cell* word, NodeId context) {
    if (word->data3 == NO_INDEX) {
        if (word->data1 && word->data2 == self_symbol()) return owner_of(word->data1);
        support::fire_error(ErrorId::script_no_value, word);
    }
    if (!context) support::fire_error(ErrorId::script_not_defined, word);
    support::fire_error(ErrorId::script_not_in_context, word);
}

Cell* find_word_value(uint32_t symbol, NodeId context) {
    if (cell_of(context)->header & STACK_FLAG) context = g_global;
    int32_t index = find_word(context, symbol, true);
    if (index < 0) return nullptr;
    const Cell w = word_of(context, uint32_t(index));
    return value_address(&w, context);
}

Cell* global_word(uint32_t symbol, bool case_, bool variant) {
    int32_t index;
    int32_t found = find_symbol(g_global, symbol, case_, &index);
    if (found < 0) {
        uint32_t canonical = symbol::canonical(symbol);
        // Only a canonical form already present can share its value.
        int32_t shared = canonical != symbol ? find_word(g_global, canonical, false) : -1;
        if (shared >= 0) table_word(cell_of(g_global), uint32_t(index))->data3 = uint32_t(shared);
        support::alloc_tail_cell(cell_of(g_global)->data2);
        return table_word(cell_of(g_global), uint32_t(index));
    }
    Cell* w = table_word(cell_of(g_global), uint32_t(found));
    if (!(case_ && variant) || w->data2 == symbol) return w;
    Cell copy = *w;
    copy.data2 = symbol;
    return store(support::append_cell(symbols::root_block()), copy);
}

Cell resolve_symbol(NodeId context, uint32_t symbol) {
    if (context) {
        int32_t index = find_word(context, symbol, false);
        if (index >= 0) return own_word_at(context, uint32_t(index));
    }
    Cell w = *global_word(symbol, true, false);
    w.data2 = symbol;
    return w;
}

Cell* field_address(NodeId context, uint32_t i) { return slot_at(context, i); }

Cell* push_value_at(NodeId context, uint32_t i) { return stack::push(slot_at(context, i)); }

Cell* set_field(NodeId context, uint32_t i) {
    Cell* slot = slot_at(context, i);
    mark_changed(context, i);
    return support::copy_cell(stack::top(), slot);
}

Cell* swap_field(NodeId context, uint32_t i) {
    const Cell last = *stack::top();
    Cell* slot = slot_at(context, i);
    stack::push(slot);
    mark_changed(context, i);
    return store(slot, last);
}

void set_change_notifier(ChangeNotifier notifier) { g_notifier = notifier; }

}  // namespace zun::context
