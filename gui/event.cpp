/*
 * Turns event! cells into script values and script specs into event! cells. Path access and pick
 * resolve a word or number to a field and end in push_field, which answers type, flags and the
 * flag predicates from the cell itself, sends the other fields of an OS event to
 * detail::push_os_field, and reads those of a made event from its four-cell block. make builds
 * such events by folding key/value pairs into a MadeSpec. All event/flags reads share one block,
 * refilled each time; bind_routines creates it at start-up, along with the words and the routines.
 */
#include "gui/event.hpp"

#include <cstring>

#include "core/collector.hpp"
#include "core/support.hpp"
#include "core/symbols.hpp"
#include "datatypes/char.hpp"
#include "datatypes/context.hpp"
#include "datatypes/function.hpp"
#include "datatypes/logic.hpp"
#include "datatypes/pair.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/series/block.hpp"
#include "datatypes/series/string.hpp"
#include "datatypes/word.hpp"
#include "gui/event_internal.hpp"
#include "gui/event_os.hpp"
#include "interpreter/stack.hpp"
#include "startup/boot_texts.hpp"

namespace zun::event {

namespace {

// Indexed by type code minus one, so the order must follow enum Code: code 1 is "down" and code 38
// is "restore". type_code searches the same table, which keeps both directions in step.
constexpr const char* k_type_names[TYPE_CODES] = {
    "down",    "up",        "mid-down", "mid-up",   "alt-down",  "alt-up",    "aux-down",
    "aux-up",  "click",     "dbl-click", "wheel",   "over",      "key",       "key-down",
    "key-up",  "ime",       "focus",    "unfocus",  "enter",     "zoom",      "pan",
    "rotate",  "two-tap",   "press-tap", "select",  "change",    "menu",      "close",
    "move",    "resize",    "moving",   "resizing", "time",      "drawing",   "scroll",
    "minimize", "maximize", "restore",
};

struct FlagWord {
    uint32_t bit;
    const char* name;
};
// In the order event/flags lists them; `command` only make accepts.
constexpr FlagWord k_flag_words[] = {
    {F_AWAY, "away"},         {F_DOWN, "down"},       {F_MID_DOWN, "mid-down"},
    {F_ALT_DOWN, "alt-down"}, {F_AUX_DOWN, "aux-down"}, {F_CONTROL, "control"},
    {F_SHIFT, "shift"},       {F_ALT, "alt"},         {F_COMMAND, "command"},
};
// Stops push_flags one short of the nine table entries, so "command" is never listed. A new listed
// flag has to go before that entry, with this count raised.
constexpr int LISTED_FLAGS = 8;

struct KeyWord {
    uint32_t code;
    const char* name;
};
// Keys that event/key answers with a word instead of a character. Shift, control and alt appear
// only as left and right variants, because special_key_code replaces the generic codes before the
// lookup.
constexpr KeyWord k_key_words[] = {
    {0x21, "page-up"},   {0x22, "page-down"},  {0x23, "end"},         {0x24, "home"},
    {0x25, "left"},      {0x26, "up"},         {0x27, "right"},       {0x28, "down"},
    {0x2D, "insert"},    {0x2E, "delete"},     {0x13, "pause"},       {0x91, "scroll-lock"},
    {0x70, "F1"},        {0x71, "F2"},         {0x72, "F3"},          {0x73, "F4"},
    {0x74, "F5"},        {0x75, "F6"},         {0x76, "F7"},          {0x77, "F8"},
    {0x78, "F9"},        {0x79, "F10"},        {0x7A, "F11"},         {0x7B, "F12"},
    {0xA0, "left-shift"}, {0xA1, "right-shift"}, {0xA2, "left-control"}, {0xA3, "right-control"},
    {0x14, "caps-lock"}, {0x90, "num-lock"},   {0xA4, "left-alt"},    {0xA5, "right-alt"},
    {0x5B, "left-command"}, {0x5C, "right-command"},
};

// The field words in field-number order.
constexpr sym::Name k_field_words[FIELD_COUNT] = {
    sym::type,       sym::face,       sym::window,     sym::offset,     sym::key,
    sym::picked,     sym::flags,      sym::away_q,     sym::down_q,     sym::mid_down_q,
    sym::alt_down_q, sym::aux_down_q, sym::ctrl_q,     sym::shift_q,    sym::orientation,
};
// Indexed by field minus FIELD_AWAY_Q, so the order must match fields 8 to 14: shift? is 14 - 8 =
// 6, the last entry.
constexpr uint32_t k_predicate_bits[] = {F_AWAY,     F_DOWN,    F_MID_DOWN, F_ALT_DOWN,
                                         F_AUX_DOWN, F_CONTROL, F_SHIFT};

// Ignores case for ASCII letters only; other bytes must match exactly. Both sides are folded, so
// table names may hold capitals. The length test comes first because the view need not end in a
// zero byte.
bool same_name(std::string_view a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; i++) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Compares canonical symbol ids, so spellings that share one count as the same word. The caller
// must already know the cell is a word, since data2 is read as a symbol id.
bool named(const Cell* word, sym::Name name) {
    return symbol::canonical(word->data2) == symbol::canonical(sym::id(name));
}

// 1-15 for a field word, 0 for any other value.
int field_of(const Cell* element) {
    if (!word::any_word_type_q(element->type())) return 0;
    for (int i = 0; i < FIELD_COUNT; i++)
        if (named(element, k_field_words[i])) return i + 1;
    return 0;
}

// An unknown word gives 0, which changes nothing when take_flags ORs it in.
uint32_t flag_bit(const Cell* word) {
    std::string_view name = symbol::name(word->data2);
    for (const FlagWord& f : k_flag_words)
        if (same_name(name, f.name)) return f.bit;
    return 0;
}

// The one flags block every event/flags answers, made once per runtime.
collector::Anchor g_flags_anchor;
Cell g_flags_block = make_cell(TYPE_NONE);

// The anchor test keeps a block left over from an earlier runtime from being marked; the datatype
// test skips the cell while it still holds none.
void mark_flags_block() {
    if (g_flags_anchor.current() && g_flags_block.is(TYPE_BLOCK))
        collector::mark_cells(&g_flags_block, &g_flags_block + 1);
}

Cell* flags_block() {
    if (!g_flags_anchor.current()) {
        // The local static registers the marker on the first call only, while the block below is
        // made again whenever the anchor is not current.
        static const bool marked = (collector::register_marker(mark_flags_block), true);
        (void)marked;
        g_flags_anchor.make();
        // Cleared before the block is made: the anchor is already current here, so a collection
        // during make_at would otherwise mark the old block.
        g_flags_block = make_cell(TYPE_NONE);
        block::make_at(&g_flags_block, 4);
    }
    return &g_flags_block;
}

[[noreturn]] void fire_not_event_type(const Cell* word) {
    support::fire_error(ErrorId::script_not_event_type, word);
}

// Turns the 0 of an unknown word into a script error, so callers can store the result without a
// check.
uint32_t checked_type_code(const Cell* word) {
    uint32_t code = type_code(word);
    if (!code) fire_not_event_type(word);
    return code;
}

// A spec value: a bound word or a get-word stands for its value.
Cell spec_value(const Cell* value) {
    // A plain word or get-word with data1 at 0 has no binding and stands for itself. A lit-word
    // passes through untouched, so 'down reaches take_field as a lit-word, which it accepts.
    if ((value->is(TYPE_WORD) || value->is(TYPE_GET_WORD)) && value->data1)
        return *word::get_value(value);
    return *value;
}

// What make reads from a spec block.
struct MadeSpec {
    uint32_t code = 0;
    uint32_t bits = 0;
    // Set once one of the four slots is filled. While it is false, make allocates no block and
    // leaves data2 at 0.
    bool has_values = false;
    // In block order: face, window, offset, picked. push_field takes its defaults from here too
    // when a made event has no block.
    Cell values[4] = {make_cell(TYPE_NONE), make_cell(TYPE_NONE), pair::make_value(0, 0),
                      integer_cell(0)};
};

// Only plain words count; other values, and words that name no flag, are passed over without an
// error.
void take_flags(const Cell* flags, uint32_t* bits) {
    const int32_t n = block::length_from_head(flags);
    for (int32_t i = 0; i < n; i++) {
        const Cell* c = block::cell_at(flags, block::head_index(flags) + i);
        if (c->is(TYPE_WORD)) *bits |= flag_bit(c);
    }
}

// A value of the wrong datatype is ignored and the field keeps its default; a word that names no
// event type is an error. The key fills the low 21 bits and the flags start at bit 22, so they can
// be ORed in either order: key #"A" with flags [shift] gives 0x20000041.
void take_field(MadeSpec& made, const Cell* key, const Cell& value) {
    if (named(key, sym::type)) {
        if (value.is(TYPE_WORD) || value.is(TYPE_LIT_WORD)) made.code = checked_type_code(&value);
    } else if (named(key, sym::key)) {
        if (value.is(TYPE_CHAR)) made.bits |= value.data2 & KEY_MASK;
    } else if (named(key, sym::flags)) {
        if (value.is(TYPE_BLOCK)) take_flags(&value, &made.bits);
    } else {
        int slot = -1;
        if (named(key, sym::face) && value.is(TYPE_OBJECT)) slot = 0;
        else if (named(key, sym::window) && value.is(TYPE_OBJECT)) slot = 1;
        else if (named(key, sym::offset) && (value.is(TYPE_PAIR) || value.is(TYPE_POINT2D))) slot = 2;
        else if (named(key, sym::picked) && value.is(TYPE_INTEGER)) slot = 3;
        // Reached for an unknown key as well as for a known one with an unsuitable value.
        if (slot < 0) return;
        made.values[slot] = value;
        made.has_values = true;
    }
}

// ---------------------------------------------------------------- routines

using routine::MachineResult;

MachineResult event_q(Cell* args) { return MachineResult{args[0].is(TYPE_EVENT) ? 1 : 0, 0.0}; }

MachineResult send_event_os_routine(Cell* args) {
    return MachineResult{send_event_os(&args[0], logic::get(&args[1]) == 1) ? 1 : 0, 0.0};
}

// The facet may be a single word or a block. In a block, lit-words match as well as words; a facet
// of another datatype, such as none, gives false.
bool flag_in_q(const Cell* facet, const Cell* flag) {
    const uint32_t wanted = symbol::canonical(flag->data2);
    auto same = [&](const Cell* c) {
        return (c->is(TYPE_WORD) || c->is(TYPE_LIT_WORD)) && symbol::canonical(c->data2) == wanted;
    };
    if (facet->is(TYPE_WORD)) return symbol::canonical(facet->data2) == wanted;
    if (!facet->is(TYPE_BLOCK)) return false;
    const int32_t n = block::length_from_head(facet);
    for (int32_t i = 0; i < n; i++)
        if (same(block::cell_at(facet, block::head_index(facet) + i))) return true;
    return false;
}

// Answers through args[0] and not through the MachineResult, which is why its table entry says
// NO_RETURN_TYPE.
MachineResult find_flag_q(Cell* args) {
    args[0] = logic::make_value(flag_in_q(&args[0], &args[1]));
    return MachineResult{};
}

struct RoutineEntry {
    const char* name;
    const char* spec;
    routine::Entry entry;
    int32_t return_type;
};
constexpr RoutineEntry k_routines[] = {
    {"event?", "\"Returns true if the value is this type\" value [any-type!] return: [logic!]",
     event_q, TYPE_LOGIC},
    {"send-event-os", "event [event!] queued? [logic!] return: [logic!]", send_event_os_routine,
     TYPE_LOGIC},
    {"find-flag?", "\"Checks a flag in a face object\" facet [any-type!] flag [word!]",
     find_flag_q, routine::NO_RETURN_TYPE},
};

// The loaded spec and the routine value sit on the stack only until the global word has been set,
// so one scope covers both.
void bind_routine(const RoutineEntry& r) {
    stack::StackScope scope;
    Cell* spec = stack::push_cell();
    boot_texts::load(spec, r.spec, std::strlen(r.spec));
    Cell* value = routine::push(spec, nullptr, routine::register_entry(r.entry), r.return_type, false);
    Cell word = *word::make_global(r.name);
    word::set_value(&word, value);
}

}  // namespace

// ---------------------------------------------------------------- words

const char* type_name(uint32_t code) {
    // Code 0, a made event without a type, gives nullptr, which push_field turns into none.
    return code >= 1 && code <= TYPE_CODES ? k_type_names[code - 1] : nullptr;
}

// Table position i stands for code i + 1, which leaves 0 free to mean no match: "up" at position 1
// gives 2.
uint32_t type_code(const Cell* word) {
    std::string_view name = symbol::name(word->data2);
    for (uint32_t i = 0; i < TYPE_CODES; i++)
        if (same_name(name, k_type_names[i])) return i + 1;
    return 0;
}

const char* special_key_name(uint32_t virtual_key) {
    for (const KeyWord& k : k_key_words)
        if (k.code == virtual_key) return k.name;
    return nullptr;
}

namespace detail {

Cell* push_word(const char* name) { return word::push_global(symbol::make(name)); }

// Empties the shared block before refilling it, so a block obtained from an earlier event/flags
// changes with each read. A payload of 0x12000000 gives [down control].
Cell* push_flags(uint32_t payload3) {
    Cell* block = flags_block();
    block::set_tail_at(block, 0);
    for (int i = 0; i < LISTED_FLAGS; i++)
        if (payload3 & k_flag_words[i].bit) word::append_global(symbol::make(k_flag_words[i].name), block);
    return stack::push(block);
}

// On false, out is left as it was, so a caller either presets a default or supplies one
// afterwards. The index is not checked here.
bool made_value(const Cell* event, int i, Cell* out) {
    if (!made_q(event) || !event->data2) return false;
    *out = memory::buffer_of(event->data2)->head_cell()[i];
    return true;
}

}  // namespace detail

Cell* push_field(const Cell* event, int field) {
    const uint32_t code = event->data1, payload3 = event->data3;
    // A menu event's payload 3 is an item id, not flags.
    if (field >= FIELD_FLAGS && field <= FIELD_SHIFT_Q && code == MENU)
        return field == FIELD_FLAGS ? block::push_new(1) : logic::push(false);
    // These fields need only the cell's own words, so they still read correctly after an OS
    // event's message record has been overwritten.
    switch (field) {
        case FIELD_TYPE: {
            const char* name = type_name(code);
            return name ? detail::push_word(name) : stack::push(&shared_none_cell);
        }
        case FIELD_FLAGS: return detail::push_flags(payload3);
        case FIELD_AWAY_Q: case FIELD_DOWN_Q: case FIELD_MID_DOWN_Q: case FIELD_ALT_DOWN_Q:
        case FIELD_AUX_DOWN_Q: case FIELD_CTRL_Q: case FIELD_SHIFT_Q:
            return logic::push((payload3 & k_predicate_bits[field - FIELD_AWAY_Q]) != 0);
        default: break;
    }
    if (!made_q(event)) return detail::push_os_field(event, field);
    Cell value;
    switch (field) {
        case FIELD_FACE: case FIELD_WINDOW: case FIELD_OFFSET: case FIELD_PICKED: {
            // Face, window and offset are consecutive fields and map to cells 0 to 2 by
            // subtraction; picked is field 6 and needs its index given.
            const int i = field == FIELD_PICKED ? 3 : field - FIELD_FACE;
            if (!detail::made_value(event, i, &value)) value = MadeSpec{}.values[i];
            return stack::push(&value);
        }
        case FIELD_KEY:
            // All 21 bits: a made key above U+FFFF reads back whole.
            if (payload3 & KEY_MASK) return char_::push(payload3 & KEY_MASK);
            return stack::push(&shared_none_cell);
        // Orientation ends here: a made event has no place to store one.
        default:
            return stack::push(&shared_none_cell);
    }
}

// ---------------------------------------------------------------- actions

Cell* make(Cell*, Cell* spec, int) {
    // A spec that is not a block leaves these defaults, giving an event of type 0 with no key or
    // flags.
    MadeSpec made;
    if (spec->is(TYPE_BLOCK)) {
        const int32_t n = block::length_from_head(spec), head = block::head_index(spec);
        // Steps by pairs, so a key that is not a word is skipped together with its value, and a
        // last key without a value is dropped: seven cells give three pairs.
        for (int32_t i = 0; i + 1 < n; i += 2) {
            const Cell key = *block::cell_at(spec, head + i);
            if (!word::any_word_type_q(key.type())) continue;
            const Cell value = spec_value(block::cell_at(spec, head + i + 1));
            take_field(made, &key, value);
        }
    }
    // Pushed before the values block, so that popping the block leaves the event on top as the
    // result.
    Cell* result = stack::push_cell();
    *result = make_cell(TYPE_EVENT | MADE_FLAG, made.code, 0, made.bits);
    if (made.has_values) {
        // The spec's values stay reachable through the spec while the block is made.
        Cell* values = block::push_new(4);
        for (const Cell& v : made.values) block::append_cell(values, &v);
        result->data2 = values->data2;
        stack::pop(1);
    }
    return result;
}

int form(Cell*, Cell* buffer, Cell*, int part) {
    string::append_c_string(buffer, "event");
    // "event" has five characters; the result is what remains of the part limit and may be
    // negative.
    return part - 5;
}

int mold(Cell* value, Cell* buffer, bool, bool, bool, Cell* arg, int part, int) {
    return form(value, buffer, arg, part);
}

// Any two events are equal; they have no order.
int compare(Cell*, Cell* value2, int op) {
    if (!value2->is(TYPE_EVENT)) return COMPARE_UNCOMPARABLE;
    // The listed operators answer 0 whatever the two events hold; the remaining ones are refused
    // as uncomparable.
    switch (op) {
        case COMP_EQUAL: case COMP_NOT_EQUAL: case COMP_STRICT_EQUAL: case COMP_SAME:
        case COMP_FIND: case COMP_SORT: case COMP_CASE_SORT:
            return 0;
        default:
            return COMPARE_UNCOMPARABLE;
    }
}

// Reads the field when there is no value and writes it otherwise. Only type can be written, and
// only with a plain word.
Cell* eval_path(Cell* parent, Cell* element, Cell* value, Cell* path, Cell* container,
                Cell* previous, int, bool, bool, bool, bool notify) {
    const Cell* where = path ? path : &shared_none_cell;
    const int field = field_of(element);
    if (!value) {
        if (!field) support::fire_error(ErrorId::script_invalid_path, where, element);
        return push_field(parent, field);
    }
    if (field != FIELD_TYPE || !value->is(TYPE_WORD))
        support::fire_error(ErrorId::script_bad_path_set, where, element);
    // Copied before the write because the report passes both the old and the new event. An unknown
    // type word raises its error before parent is assigned, so the event stays unchanged.
    const Cell old = *parent;
    parent->data1 = checked_type_code(value);
    if (notify) pair::report_set_path(container, previous, &old, parent, value, field);
    return value;
}

// A word in index_cell selects by name and the number is then ignored: index 5 and the word key
// both reach FIELD_KEY.
Cell* pick(Cell* value, int index, Cell* index_cell) {
    int field = index;
    if (index_cell && word::any_word_type_q(index_cell->type())) {
        field = field_of(index_cell);
        if (!field) {
            const Cell event = *value;
            support::fire_error(ErrorId::script_cannot_use, index_cell, &event);
        }
    } else if (index < 1 || index > FIELD_COUNT) {
        const Cell n = index_cell ? *index_cell : integer_cell(index);
        support::fire_error(ErrorId::script_out_of_range, &n);
    }
    return push_field(value, field);
}

void register_type() {
    // An entry's position is its action number, which the row comments count: pick is seventh in
    // the row starting at 33, so 39. Adding or dropping an entry shifts all those after it.
    static const SlotTable slots = make_slots(
        /*  1 */ own<A_MAKE>(make), E, E, E, own<A_FORM>(form), own<A_MOLD>(mold),
        /*  7 */ own<A_EVAL_PATH>(eval_path), E,
        /*  9 */ own<A_COMPARE>(compare), E, E, E, E, E, E, E,
        /* 17 */ E, E, E, E, E, E, E, E,
        /* 25 */ E, E, E, E, E, E, E, E,
        /* 33 */ E, E, E, E, E, E, own<A_PICK>(pick), E,
        /* 41 */ E, E, E, E, E, E, E, E,
        /* 49 */ E, E, E, E, E, E, E, E,
        /* 57 */ E, E, E, E, E, E);
    registry::register_type(TYPE_EVENT, 0, "event!", slots);
}

void bind_routines() {
    // Made now, while start-up keeps its words: the type, flag and key words.
    for (const char* name : k_type_names) word::make_global(name);
    for (const FlagWord& f : k_flag_words) word::make_global(f.name);
    for (const KeyWord& k : k_key_words) word::make_global(k.name);
    // Clears key, gesture and surrogate state left by an earlier runtime.
    reset_state();
    flags_block();
    for (const RoutineEntry& r : k_routines) bind_routine(r);
}

}  // namespace zun::event
