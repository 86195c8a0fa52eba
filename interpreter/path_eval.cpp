#include "interpreter/path_eval.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "core/memory.hpp"
#include "core/ownership.hpp"
#include "core/support.hpp"
#include "core/symbols.hpp"
#include "datatypes/context.hpp"
#include "datatypes/logic.hpp"
#include "datatypes/object.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/series/block.hpp"
#include "datatypes/series/map.hpp"
#include "datatypes/word.hpp"
#include "interpreter/actions.hpp"
#include "interpreter/eval.hpp"
#include "interpreter/fast_paths.hpp"
#include "interpreter/stack.hpp"
#include "interpreter/trace.hpp"

namespace zun::interpreter {

namespace {

constexpr uint32_t CELL = sizeof(Cell);

inline memory::SeriesBuffer* buf(NodeId node) { return memory::buffer_of(node); }
inline const Cell* cells_of(NodeId node) { return buf(node)->head_cell(); }
inline uint32_t length_of(NodeId node) { return buf(node)->used() / CELL; }
inline uint32_t head_of(const Cell& series) {
    int32_t h = int32_t(series.data1);
    return h > 0 ? uint32_t(h) : 0;
}

inline bool object_type_q(uint32_t type) {
    return type == TYPE_OBJECT || type == TYPE_ERROR || type == TYPE_PORT;
}
// Containers whose steps answer cells of their own buffer.
inline bool cell_series_q(uint32_t type) { return block::any_block_q(type) || type == TYPE_MAP; }
inline bool notifying_series_q(uint32_t type) {
    return type == TYPE_BLOCK || type == TYPE_PAREN || type == TYPE_HASH ||
           (type >= TYPE_PATH && type <= TYPE_GET_PATH);
}

[[noreturn]] void fire(ErrorId id, Cell a1) { support::fire_error(id, &a1); }
[[noreturn]] void fire(ErrorId id, Cell a1, Cell a2) { support::fire_error(id, &a1, &a2); }

// Field indexes of object paths by word table and word symbol. Objects made
// from one prototype share its table until one of them gains a word, so one
// entry serves them all. A table only grows, its words never moving, and
// only a collection frees its node for reuse: a hit holds until the next
// collection (or a fresh start), which empties the table.
struct FieldHit {
    NodeId table = 0;
    uint32_t symbol = 0;
    uint32_t index = 0;
};
constexpr uint32_t FIELD_HITS = 256;
FieldHit g_field_hits[FIELD_HITS];

inline FieldHit& field_hit(NodeId table, uint32_t symbol) {
    return g_field_hits[(table * 31u + symbol) % FIELD_HITS];
}

// The field's index as the context's look-up finds it (its name's hint
// first), remembered for the table; -1 when the object lacks the word.
[[gnu::noinline]] int32_t find_field(NodeId context, uint32_t symbol) {
    const int32_t index = context::find_word(context, symbol, true);
    if (index < 0) return -1;
    const NodeId table = context::cell_of(context)->data1;
    field_hit(table, symbol) = FieldHit{table, symbol, uint32_t(index)};
    return index;
}

// The remembered index, else the one find_field finds; -1 when the object
// lacks the word. After a collection has emptied the entries, or where two
// tables' entries fall on one place, a field costs one look-up, not a walk.
inline int32_t remembered_field(NodeId context, uint32_t symbol) {
    const NodeId table = context::cell_of(context)->data1;
    const FieldHit& h = field_hit(table, symbol);
    if (h.table != table || h.symbol != symbol) [[unlikely]]
        return find_field(context, symbol);
    return int32_t(h.index);
}

// object/word in get modes, its field remembered: the field's value, or
// nullptr when the walk must raise or decide.
// An object's context is neither the running function's nor the global one:
// its record tells where its values are.
[[gnu::always_inline]] inline const Cell* object_path_field(const Cell& object, const Cell& element) {
    if (!object.is(TYPE_OBJECT) || !element.is(TYPE_WORD)) return nullptr;
    const NodeId context = object.data1;
    const int32_t index = remembered_field(context, element.data2);
    if (index < 0) return nullptr;
    const context::Values values = context::record_values(context);
    if (!values.first || uint32_t(index) >= values.count) return nullptr;
    const Cell* field = values.first + index;
    return field->is(TYPE_UNSET) ? nullptr : field;
}

// map/word: what the map's own step answers (none for a key it lacks), or
// nullptr for an unset value, which the walk decides on. The look-up
// allocates nothing.
[[gnu::noinline]] const Cell* map_path_value(const Cell& map, const Cell& element) {
    Cell m = map, key = element;
    const Cell* found =
        map::eval_path(&m, &key, nullptr, nullptr, nullptr, nullptr, 0, false, true, true, false);
    return found->is(TYPE_UNSET) ? nullptr : found;
}

// The keys a map step may take from a get-word with nothing to raise: their
// hash and compare cannot fail, and a new one is a valid key.
inline bool plain_key_q(uint32_t type) {
    switch (type) {
        case TYPE_STRING: case TYPE_FILE: case TYPE_URL: case TYPE_EMAIL: case TYPE_TAG:
        case TYPE_BINARY: case TYPE_INTEGER: case TYPE_CHAR: case TYPE_WORD:
            return true;
        default:
            return false;
    }
}

// The key a map/:word step looks up: the get-word's value, as the walk
// reads it; nullptr when the walk must decide (unbound, unset, another type).
inline const Cell* map_key_of(const Cell& element) {
    const Cell* key = context::bound_value(&element);
    return key && plain_key_q(key->type()) ? key : nullptr;
}

// map/:word: the map's answer for the key the word holds, or nullptr for the
// walk to decide. The look-up allocates nothing.
[[gnu::noinline]] const Cell* map_key_value(const Cell& map, const Cell& element) {
    const Cell* key = map_key_of(element);
    if (!key) return nullptr;
    Cell m = map, k = *key;
    const Cell* found =
        map::eval_path(&m, &k, nullptr, nullptr, nullptr, nullptr, 0, false, true, true, false);
    return found->is(TYPE_UNSET) ? nullptr : found;
}

// A word step: an object's remembered field or a map's value; else nullptr.
[[gnu::always_inline]] inline const Cell* word_step(const Cell& first, const Cell& element) {
    if (const Cell* field = object_path_field(first, element)) return field;
    return first.is(TYPE_MAP) && element.is(TYPE_WORD) ? map_path_value(first, element) : nullptr;
}

// word/integer on a block and word/word on an object, the hot reads and
// method calls: what the walk's one step gives, with no walk state.
enum class Short : uint8_t { walk, pushed, call };

// The word and the element of a path of two, else nullptr.
inline const Cell* two_steps(const Cell& path) {
    const NodeId node = path.data2;
    if (!node) return nullptr;
    memory::SeriesBuffer* b = buf(node);
    const uint32_t head = head_of(path);
    if (b->used() != (uint64_t(head) + 2) * CELL) return nullptr;
    const Cell* cells = b->head_cell() + head;
    return cells[0].is(TYPE_WORD) ? cells : nullptr;
}

// The index a block step gives: an integer in the path, the value of a
// get-word, or a paren's pure value (in *worked); nullptr when the walk must
// work it out. Good until the next allocation.
inline const Cell* step_index(const Cell& element, Cell* worked) {
    if (element.is(TYPE_GET_WORD)) return context::bound_value(&element);
    if (!element.is(TYPE_PAREN)) return &element;
    return pure_paren_value(element, worked) ? worked : nullptr;
}

// The cell one step from first reaches with nothing to raise or decide: an
// item of a block by an integer given, held by a get-word or worked out by
// a pure paren, an object's remembered field, a map's value by a word; else
// nullptr. Good until the next allocation.
[[gnu::always_inline]] inline const Cell* step_value(const Cell& first, const Cell& element) {
    if (element.is(TYPE_WORD)) return word_step(first, element);
    if (!first.is(TYPE_BLOCK)) {
        if (first.is(TYPE_MAP) && element.is(TYPE_GET_WORD)) return map_key_value(first, element);
        return nullptr;
    }
    Cell worked;
    const Cell* index = step_index(element, &worked);
    return index && index->is(TYPE_INTEGER) ? actions::block_pick(first, index->as_int()) : nullptr;
}

// The cells of a path of three steps or more from its head, the first a
// word, and how many in *n; nullptr for any other path.
inline const Cell* long_steps(const Cell& path, uint32_t* n) {
    const NodeId node = path.data2;
    if (!node) return nullptr;
    memory::SeriesBuffer* b = buf(node);
    const uint32_t head = head_of(path);
    const uint64_t used = b->used() / CELL;
    if (head + 3 > used) return nullptr;
    const Cell* cells = b->head_cell() + head;
    if (!cells[0].is(TYPE_WORD)) return nullptr;
    *n = uint32_t(used - head);
    return cells;
}

// A get walk of three or more words, get-words and integers, each step one
// of step_value's: the value reached when that is no function; else
// nullptr, and the walk decides (nothing was changed). Good until the next
// allocation.
[[gnu::noinline]] const Cell* long_path_value(const Cell& path) {
    uint32_t n;
    const Cell* cells = long_steps(path, &n);
    if (!cells) return nullptr;
    const Cell* at = context::any_bound_value(&cells[0]);
    for (uint32_t k = 1; at && k < n; k++) at = step_value(*at, cells[k]);
    return at && !function_type_q(at->type()) ? at : nullptr;
}

// Pushes the value read, or answers the function to call in *field with its
// name in *name (both in buffers, read before anything allocates); walk when
// the walk must decide (another shape or type, an unset field, a function
// picked from a block), having changed nothing.
[[gnu::always_inline]] inline Short short_path(const Cell& path, bool call, const Cell** field,
                                               const Cell** name) {
    const Cell* cells = two_steps(path);
    if (!cells) return Short::walk;
    // No error to raise here: the value of a word bound to a context that has values.
    const Cell* first = context::any_bound_value(&cells[0]);
    if (!first) return Short::walk;
    const Cell& element = cells[1];
    const Cell* found = step_value(*first, element);
    if (!found) return Short::walk;
    if (call && function_type_q(found->type())) {
        if (!element.is(TYPE_WORD)) return Short::walk;  // named <anon>: the walk calls it
        *field = found;
        *name = &element;
        return Short::call;
    }
    stack::push(found);
    return Short::pushed;
}

// Where the current value lives, so that it can be read again after a paren
// element has run arbitrary code.
enum class Place : uint8_t { head_word, series, field, none };

// The walk's state, on the value stack: the collector sees it, and its
// addresses stay good whatever the code in a paren does.
enum Slot : uint32_t {
    PATH,      // the path itself
    CURRENT,   // the value reached so far
    PARENT,    // the container of the current value
    PREVIOUS,  // the element that reached the current value (or its field word)
    ELEMENT,   // the value of the element being applied
    ASSIGN,    // the value to assign (set mode)
    OUTER,     // the container of the previous value
    REACHED,   // the element value that reached the current value
    SLOTS
};

struct Walk {
    Cell* s;  // SLOTS cells
    Cell head;
    Place place = Place::head_word;
    uint32_t place_index = 0;
    Place parent_place = Place::none;  // where the previous value lives, in OUTER
    uint32_t parent_index = 0;
};

// Classifies the step's answer against the container it came from.
void locate_result(Walk& w, const Cell& container, const Cell* answer) {
    w.place = Place::none;
    if (cell_series_q(container.type()) && container.data2) {
        memory::SeriesBuffer* b = buf(container.data2);
        if (answer >= b->head_cell() && answer < b->tail_cell()) {
            w.place = Place::series;
            w.place_index = uint32_t(answer - b->head_cell());
        }
    } else if (object_type_q(container.type())) {
        const Cell* base = object::values_base(&container);
        if (answer >= base && answer < base + object::field_count(&container)) {
            w.place = Place::field;
            w.place_index = uint32_t(answer - base);
        }
    }
}

// After a paren: the current value again, from where it lives.
void refind_current(Walk& w) {
    Cell* s = w.s;
    switch (w.place) {
        case Place::head_word:
            s[CURRENT] = *word::get_value(&w.head);
            break;
        case Place::series:
            if (s[PARENT].data2 && w.place_index < length_of(s[PARENT].data2))
                s[CURRENT] = cells_of(s[PARENT].data2)[w.place_index];
            break;
        case Place::field:
            if (w.place_index < object::field_count(&s[PARENT]))
                s[CURRENT] = object::values_base(&s[PARENT])[w.place_index];
            break;
        case Place::none:
            break;
    }
}

Flow element_value(Walk& w, const Cell& element) {
    Cell* s = w.s;
    switch (element.type()) {
        case TYPE_GET_WORD:
            s[ELEMENT] = *word::get_value(&element);
            return Flow::normal;
        case TYPE_PAREN: {
            Cell* slot = stack::push(&element);
            const ParenTraceScope scope(g_trace_switch ? element.data2 : g_traced_paren);
            if (Flow flow = eval_block(slot, false); flow != Flow::normal) return flow;
            s[ELEMENT] = slot[1];
            stack::g_top = slot;
            refind_current(w);
            return Flow::normal;
        }
        default:
            s[ELEMENT] = element;
            return Flow::normal;
    }
}

// Set mode, last step, at least the third element: whether the container
// hears of the change; an object's field word, or the series element's value
// (a paren evaluated), becomes the previous element.
bool notify_flag(Walk& w) {
    Cell* s = w.s;
    const Cell& container = s[PARENT];
    if (notifying_series_q(container.type())) {
        s[PREVIOUS] = s[REACHED];
        return true;
    }
    if (!container.is(TYPE_OBJECT) || !container.data3 || w.place != Place::field) return false;
    if (!s[PREVIOUS].is(TYPE_WORD)) {
        Cell word = object::word_at(container.data1, w.place_index);
        word.header = TYPE_WORD;
        s[PREVIOUS] = word;
    }
    return true;
}

// One step through the eval-path action of the current value's type. A
// change handler it runs may leave a status.
Flow apply_step(Walk& w, uint32_t step, bool case_, bool get, bool last, bool notify, bool set,
                Cell* answer) {
    Cell* s = w.s;
    const AnyHandler handler = actions::lookup_or_error(&s[CURRENT], A_EVAL_PATH, &s[PATH],
                                                        &s[ELEMENT], int(step - 1));
    const auto fn = reinterpret_cast<SlotFnT<A_EVAL_PATH>>(handler);
    const Cell container = s[CURRENT];
    try {
        const Cell* r = fn(&s[CURRENT], &s[ELEMENT], set ? &s[ASSIGN] : nullptr, &s[PATH],
                           &s[PARENT], &s[PREVIOUS], int(step - 1), case_, get, last, notify);
        *answer = *r;  // r may lie in a series: copied before anything allocates
        locate_result(w, container, r);
    } catch (const PendingFlow& pending) {
        return pending.code;
    }
    return Flow::normal;
}

// Values held whole in their cell: a step that sets one of their fields
// changes a copy, which must go back where the value came from.
inline bool held_in_cell_q(uint32_t type) {
    switch (type) {
        case TYPE_PAIR: case TYPE_TUPLE: case TYPE_TIME: case TYPE_DATE: case TYPE_POINT2D:
        case TYPE_POINT3D: case TYPE_MONEY: case TYPE_TRIPLE: case TYPE_EVENT:
            return true;
        default:
            return false;
    }
}

// After the last step of a set-path: the changed value back into the word,
// series cell or object field that held it. A place that code run by the
// step has removed is left alone.
void store_back(Walk& w, Place place, uint32_t index, const Cell& changed, const Cell& container) {
    switch (place) {
        case Place::head_word: {
            Cell* word = stack::push(&w.head);  // on the stack, as the setter wants
            context::set_word_value(word, &changed, word->data1, false);
            stack::pop(1);
            break;
        }
        case Place::series:
            if (container.data2 && index < length_of(container.data2)) {
                memory::written(container.data2);
                buf(container.data2)->head_cell()[index] = changed;
            }
            break;
        case Place::field:
            if (index < object::field_count(&container))
                object::values_base(&container)[index] = changed;
            break;
        case Place::none:
            break;
    }
}

// The value a set step changed goes back where it came from. A value made
// by the step before (a date's time) has no place: it is set into the value
// it came from, which then goes back to its own place.
Flow write_back(Walk& w, Place from, uint32_t from_index, bool case_, uint32_t step) {
    Cell* s = w.s;
    if (from != Place::none) {
        store_back(w, from, from_index, s[CURRENT], s[PARENT]);
        return Flow::normal;
    }
    if (step < 2 || !held_in_cell_q(s[PARENT].type()) || w.parent_place == Place::none)
        return Flow::normal;
    const AnyHandler handler = registry::entry(s[PARENT].type(), A_EVAL_PATH);
    if (!handler) return Flow::normal;
    Cell* cells = stack::push(&s[REACHED]);
    stack::push(&s[CURRENT]);
    try {
        reinterpret_cast<SlotFnT<A_EVAL_PATH>>(handler)(&s[PARENT], &cells[0], &cells[1], &s[PATH],
                                                         nullptr, nullptr, int(step - 2), case_,
                                                         false, true, false);
    } catch (const PendingFlow& pending) {
        return pending.code;
    }
    stack::g_top = cells;
    store_back(w, w.parent_place, w.parent_index, s[PARENT], s[OUTER]);
    return Flow::normal;
}

// The walk's own events, with the path as their code.
inline void trace_path(uint32_t event, const Cell& path, uint32_t at, const Cell* value) {
    if (g_trace_switch) [[unlikely]]
        trace_event_in(event, path, int32_t(at), nullptr, value);
}

// The end of a walk that ended normally, its result on top.
inline Flow path_exit(Flow flow, const Cell& path) {
    if (flow == Flow::normal)
        trace_path(TRACE_EXIT, path, length_of(path.data2), stack::g_top - 1);
    return flow;
}

// The walk, step by step through the eval-path actions.
[[gnu::noinline]] Flow walk_steps(const Cell& path, const Code& code, uint32_t& pos, PathMode mode,
                                  bool case_) {
    Cell* const start = stack::g_top;
    const bool set = mode == PathMode::set;
    const Cell assign = *stack::g_base;  // set mode: slot 0 of the current frame
    const NodeId node = path.data2;
    const uint32_t head = head_of(path);
    if (!node || head >= length_of(node)) support::fire_error(ErrorId::script_empty_path);
    Walk w;
    w.head = cells_of(node)[head];
    if (g_trace_switch) [[unlikely]] {
        trace_event_in(TRACE_ENTER, path, int32_t(head), nullptr, nullptr);
        trace_event_in(TRACE_FETCH, path, int32_t(head), nullptr, &w.head);
    }
    if (!w.head.is(TYPE_WORD)) fire(ErrorId::script_word_first, path);
    const Cell first = *word::get_value(&w.head);

    if (function_type_q(first.type())) {
        if (set) fire(ErrorId::script_invalid_path_set, path);
        if (mode == PathMode::get_no_call) fire(ErrorId::script_invalid_path_get, path);
        CallOptions o;
        o.path = &path;
        o.path_index = head + 1;
        o.name = &w.head;
        return path_exit(call_value(first, code, pos, o, false), path);
    }
    if (first.is(TYPE_UNSET)) fire(ErrorId::script_unset_path, path, w.head);
    trace_path(TRACE_PUSH, path, head, &first);
    w.s = stack::g_top;
    for (uint32_t i = 0; i < SLOTS; i++) *stack::push_cell() = make_cell(TYPE_NONE);
    Cell* s = w.s;
    s[PATH] = path;
    s[CURRENT] = first;
    s[PREVIOUS] = w.head;
    s[ASSIGN] = assign;
    // A word of a function's context: the function is the first container.
    const NodeId context = w.head.data1;
    if (context != context::global() && !context::owner_of(context)->is(TYPE_OBJECT))
        s[PARENT] = *context::owner_of(context);

    for (uint32_t k = head + 1; k < length_of(node); k++) {  // a paren may change the path
        const uint32_t step = k - head;
        const Cell element = cells_of(node)[k];
        trace_path(TRACE_FETCH, path, k, &element);
        if (Flow flow = element_value(w, element); flow != Flow::normal) return flow;
        trace_path(TRACE_PUSH, path, k, &s[ELEMENT]);
        if (s[ELEMENT].is(TYPE_UNSET)) fire(ErrorId::script_invalid_path, path, element);
        const bool last = k + 1 >= length_of(node);
        const bool notify = set && last && step >= 2 && notify_flag(w);
        Cell answer;
        const Place from = w.place;  // where the current value lives
        const uint32_t from_index = w.place_index;
        const Cell before = s[CURRENT];
        if (Flow flow = apply_step(w, step, case_, mode == PathMode::get_no_call, last, notify,
                                   set && last, &answer);
            flow != Flow::normal)
            return flow;
        // A step that notified has stored the value before the handler ran,
        // and the handler may have changed it since.
        if (set && last && !notify && held_in_cell_q(before.type()) &&
            std::memcmp(&before, &s[CURRENT], sizeof(Cell)) != 0)
            if (Flow flow = write_back(w, from, from_index, case_, step); flow != Flow::normal)
                return flow;
        if (mode == PathMode::get && function_type_q(answer.type())) {
            stack::g_top = start;
            // Nothing after the function: called as its word would be.
            if (last && word::any_word_type_q(element.type()))
                return path_exit(call_named(answer, element, code, pos), path);
            // A method gets the object it was reached through.
            const Cell owner = s[CURRENT];
            CallOptions o;
            o.path = &path;
            o.path_index = k + 1;
            o.name = &element;
            o.owner = &owner;
            return path_exit(call_value(answer, code, pos, o, false), path);
        }
        s[OUTER] = s[PARENT];
        w.parent_place = from;
        w.parent_index = from_index;
        s[PARENT] = s[CURRENT];
        s[CURRENT] = answer;
        s[PREVIOUS] = element;
        s[REACHED] = s[ELEMENT];
    }
    const Cell result = s[CURRENT];
    stack::g_top = start;
    stack::push(&result);
    return path_exit(Flow::normal, path);
}

}  // namespace

void forget_remembered_fields() { std::fill(std::begin(g_field_hits), std::end(g_field_hits), FieldHit{}); }

const Cell* path_value(const Cell& path) {
    const Cell* cells = two_steps(path);
    if (!cells) return long_path_value(path);
    const Cell* first = context::any_bound_value(&cells[0]);
    if (!first) return nullptr;
    const Cell* found = step_value(*first, cells[1]);
    return found && !function_type_q(found->type()) ? found : nullptr;
}

namespace {
// A field of an object with no change handler, found by a remembered
// index, set to value, which is pushed; false when the walk must decide.
[[gnu::always_inline]] inline bool store_field(const Cell* object, const Cell& element, const Cell& value) {
    if (!element.is(TYPE_WORD) || !object || !object->is(TYPE_OBJECT) || object->data3) return false;
    const NodeId context = object->data1;
    const int32_t index = remembered_field(context, element.data2);
    if (index < 0) return false;
    const Cell* record = context::cell_of(context);
    if (!record->data2 || (record->header & context::STACK_FLAG) ||
        context::kind_of(record) != context::OBJECT_KIND)
        return false;
    const context::Values values = context::record_values(context);
    if (!values.first || uint32_t(index) >= values.count) return false;
    context::mark_assigned(context, uint32_t(index));  // as set_word_value marks it
    values.first[index] = value;
    stack::push(&value);
    return true;
}

// An item of a block that no owner watches, by an integer given or held by
// a get-word, inside the block, set to value, which is pushed; false when
// the walk must decide.
[[gnu::always_inline]] inline bool store_item(const Cell* block, const Cell& element, const Cell& value) {
    if (!block || !block->is(TYPE_BLOCK) || !block->data2) return false;
    Cell worked;
    const Cell* index = step_index(element, &worked);
    if (!index || !index->is(TYPE_INTEGER) || index->as_int() <= 0) return false;
    const NodeId node = block->data2;
    memory::SeriesBuffer* b = buf(node);
    const uint64_t at = uint64_t(int64_t(int32_t(block->data1))) + uint64_t(index->as_int()) - 1;
    if (int32_t(block->data1) < 0 || at >= b->used() / CELL || !ownership::unwatched_block(node))
        return false;
    memory::written(b);
    b->head_cell()[at] = value;
    stack::push(&value);
    return true;
}

// A map's key given by a word set to value, which is pushed, as the map's
// own step sets it (a new key added); false for anything else.
[[gnu::noinline]] bool store_key(const Cell* map, const Cell& element, const Cell& value,
                                 const Cell& path) {
    if (!map || !map->is(TYPE_MAP)) return false;
    const Cell* given = &element;  // a word is the key; a get-word holds it
    if (!element.is(TYPE_WORD) && (!element.is(TYPE_GET_WORD) || !(given = map_key_of(element))))
        return false;
    // Copies: adding a key allocates, and the cells may lie in series.
    Cell m = *map, key = *given, v = value, p = path;
    map::eval_path(&m, &key, &v, &p, nullptr, nullptr, 0, false, false, true, false);
    stack::push(&v);
    return true;
}

// A set-path of three steps or more: the steps before the last read as
// long_path_value reads them, then the last one stored as store_field or
// store_item stores it. An object with a change handler holding the
// container is left to the walk, which tells it.
[[gnu::noinline]] bool set_long(const Cell& path, const Cell& value) {
    uint32_t n;
    const Cell* cells = long_steps(path, &n);
    if (!cells) return false;
    const uint32_t last = n - 1;
    const Cell* holder = nullptr;
    const Cell* at = context::any_bound_value(&cells[0]);
    for (uint32_t k = 1; at && k < last; k++) {
        holder = at;
        at = step_value(*at, cells[k]);
    }
    if (!at || (holder->is(TYPE_OBJECT) && holder->data3)) return false;
    return store_field(at, cells[last], value) || store_item(at, cells[last], value) ||
           store_key(at, cells[last], value, path);
}
}  // namespace

bool set_path_value(const Cell& path, const Cell& value) {
    if (const Cell* cells = two_steps(path)) {
        const Cell* first = context::any_bound_value(&cells[0]);
        return store_field(first, cells[1], value) || store_item(first, cells[1], value) ||
               store_key(first, cells[1], value, path);
    }
    return set_long(path, value);
}

Flow walk_path(const Cell& path, const Code& code, uint32_t& pos, PathMode mode, bool case_) {
    // The short ways compare keys as the plain walk does: /case takes the walk.
    if (mode == PathMode::set) {
        if (!g_trace_switch && !case_ && set_path_value(path, *stack::g_base))
            return Flow::normal;  // slot 0: the value
    } else if (!g_trace_switch && !case_) {
        const Cell *field, *name;
        switch (short_path(path, mode == PathMode::get, &field, &name)) {
            case Short::pushed: return Flow::normal;
            case Short::call: return call_named(*field, *name, code, pos);
            case Short::walk: break;
        }
    }
    return walk_steps(path, code, pos, mode, case_);
}

namespace {
// block_pick, a positive index tested against both ends at once.
inline const Cell* pick_item(const Cell& block, int32_t index) {
    if (index <= 0) return actions::block_pick(block, index);
    memory::SeriesBuffer* b = buf(block.data2);
    const uint64_t at = uint64_t(int64_t(int32_t(block.data1)) + index - 1);
    return at < b->used() / CELL ? b->head_cell() + at : &shared_none_cell;
}

// object/word or map/word met in code: the value pushed or its function
// called.
[[gnu::noinline]] Flow object_get_path(const Cell& object, const Cell& element, const Cell& path,
                                       const Code& code, uint32_t& pos) {
    const Cell* found = word_step(object, element);
    if (!found) return walk_steps(path, code, pos, PathMode::get, false);
    if (function_type_q(found->type())) return call_named(*found, element, code, pos);
    stack::push(found);
    return Flow::normal;
}

// word/:word or word/(paren) on a block, the get-word holding an integer or
// the paren's pure value one: the item pushed when it is no function, else
// the walk.
[[gnu::noinline]] Flow pick_by_index(const Cell& path, const Cell& first, const Cell& element,
                                     const Code& code, uint32_t& pos) {
    if (first.is(TYPE_MAP) && element.is(TYPE_GET_WORD)) {
        if (const Cell* found = map_key_value(first, element); found && !function_type_q(found->type())) {
            stack::push(found);
            return Flow::normal;
        }
        return walk_steps(path, code, pos, PathMode::get, false);
    }
    Cell worked;
    const Cell* index = first.is(TYPE_BLOCK) ? step_index(element, &worked) : nullptr;
    if (index && index->is(TYPE_INTEGER)) {
        const Cell* item = pick_item(first, index->as_int());
        if (!function_type_q(item->type())) {
            stack::push(item);
            return Flow::normal;
        }
    }
    return walk_steps(path, code, pos, PathMode::get, false);
}

// word/integer on a block, word/:word on a block and word/word on an
// object, the value of the word known: the item pushed, the field pushed or
// called, else the walk.
// A path whose first word holds a function (`take/last`, `append/only`):
// the call the walk makes at once, its other elements the refinements, with
// no walk state. Only while no tracer is installed (the walk's events).
[[gnu::noinline]] Flow call_refined(const Cell& path, const Cell& function, const Code& code,
                                    uint32_t& pos) {
    const uint32_t head = head_of(path);
    const Cell name = cells_of(path.data2)[head];
    return call_refined_value(function, name, path, head + 1, code, pos);
}

[[gnu::always_inline]] inline Flow short_get(const Cell& path, const Cell& first, const Cell& element,
                                             const Code& code, uint32_t& pos) {
    if (element.is(TYPE_INTEGER) && first.is(TYPE_BLOCK)) {
        const Cell* item = pick_item(first, element.as_int());
        if (!function_type_q(item->type())) {  // a function: the walk calls it
            stack::push(item);
            return Flow::normal;
        }
    } else if (element.is(TYPE_WORD)) {
        if (function_type_q(first.type())) return call_refined(path, first, code, pos);
        return object_get_path(first, element, path, code, pos);
    } else if (element.is(TYPE_GET_WORD) || element.is(TYPE_PAREN)) {
        return pick_by_index(path, first, element, code, pos);
    }
    return walk_steps(path, code, pos, PathMode::get, false);
}

}  // namespace

// The reads of short_path, with the block's item read inline: every call
// here is a tail call, so the hot read saves no registers. An object's
// field, the commonest two-step path, is read or its method called here.
Flow walk_get_path(const Cell& path, const Code& code, uint32_t& pos) {
    const NodeId node = path.data2;
    if (!g_trace_switch && node) {
        memory::SeriesBuffer* b = buf(node);
        const uint32_t head = head_of(path);
        const Cell* cells = b->head_cell() + head;
        if (b->used() == (uint64_t(head) + 2) * CELL && cells[0].is(TYPE_WORD)) {
            if (const Cell* first = context::any_bound_value(&cells[0])) {
                const Cell& element = cells[1];
                // `f/refinement`: the call the walk makes, made at once (the
                // name and the function are copied before anything runs)
                if (element.is(TYPE_WORD) && function_type_q(first->type()))
                    return call_refined_value(*first, cells[0], path, head + 1, code, pos);
                if (!first->is(TYPE_OBJECT) || !element.is(TYPE_WORD))
                    return short_get(path, *first, element, code, pos);
                if (const Cell* found = object_path_field(*first, element)) {
                    if (function_type_q(found->type())) return call_named(*found, element, code, pos);
                    stack::push(found);
                    return Flow::normal;
                }
            }
        } else if (const Cell* value = long_path_value(path)) {
            stack::push(value);
            return Flow::normal;
        } else if (cells[0].is(TYPE_WORD) && b->used() > uint64_t(head) * CELL) {
            const Cell* first = context::bound_value(&cells[0]);
            if (first && function_type_q(first->type())) return call_refined(path, *first, code, pos);
        }
    }
    return walk_steps(path, code, pos, PathMode::get, false);
}

Flow eval_path(const Cell* path, const Cell* code, uint32_t* index, PathMode mode, bool push_mode,
               bool case_) {
    const Code source{code ? code->data2 : 0, UINT32_MAX};
    uint32_t pos = code && index ? *index : 0;
    const Cell p = *path;
    Cell* start = stack::g_top;
    if (Flow flow = walk_path(p, source, pos, mode, case_); flow != Flow::normal) return flow;
    if (code && index) *index = pos;
    if (!push_mode) {
        *stack::g_base = *start;
        stack::g_top = start;
    }
    return Flow::normal;
}

}  // namespace zun::interpreter
