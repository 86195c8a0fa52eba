/*
 * Implements words and the types built on them: set-word!, lit-word!, get-word!, refinement! and
 * issue!. They share one cell layout, with the context in data1, the symbol in data2 and the index
 * within the context in data3, so a cell changes kind by changing its type alone. The actions are
 * written once for word!; the others inherit them and mostly replace only the mold, while issue!
 * also has its own make and compare. Conversions build a local cell from the spec, going through
 * the lexer where text must prove to be a word, then stamp the wanted type on it and push it.
 */
#include "datatypes/word.hpp"

#include <cstring>
#include <string>

#include "core/support.hpp"
#include "core/symbols.hpp"
#include "core/unicode.hpp"
#include "datatypes/logic.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/series/string.hpp"
#include "interpreter/lexer.hpp"
#include "interpreter/stack.hpp"

namespace zun::word {

namespace {
Cell* store(Cell* slot, const Cell& value) {
    *slot = value;
    return slot;
}

Cell* push_retyped(const Cell* cell, uint32_t type) {
    // The type is changed on the pushed copy, so the source cell stays what it was. Symbol and
    // binding carry over.
    Cell* pushed = stack::push(cell);
    pushed->set_type(type);
    return pushed;
}

Cell global_word_of(uint32_t symbol) {
    Cell w = make_value(TYPE_WORD, context::global(), symbol, context::NO_INDEX);
    // The cell starts without an index because add_word needs it to enter the symbol; the index it
    // answers then completes the binding.
    w.data3 = uint32_t(context::add_word(context::global(), &w));
    return w;
}

// Appends the written form; answers the characters added.
int append_name(Cell* buffer, uint32_t symbol) {
    std::string text(symbol::name(symbol));  // the name buffer may move as the string grows
    string::append_utf8(buffer, text.data(), uint32_t(text.size()));
    int chars = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so a two-byte letter
    // such as C3 A9 adds 1 to the count, not 2.
    for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
    return chars;
}

int mold_affixed(const Cell* value, Cell* buffer, int part, const char* prefix, const char* suffix) {
    uint32_t symbol = value->data2;
    string::append_c_string(buffer, prefix);
    part -= append_name(buffer, symbol);
    string::append_c_string(buffer, suffix);
    // Each affix counts as one character when present, so it must not be longer than that. A
    // three-letter lit-word molded with part 10 leaves 10 - 3 - 1 = 6. Nothing is cut here, so the
    // result may be negative.
    return part - int(*prefix != 0) - int(*suffix != 0);
}

// A zero for P or S makes an empty string, which means no affix on that side. The fixed template
// arguments give each word type a mold function with the signature its slot needs.
template <char P, char S>
int mold_as(Cell* value, Cell* buffer, bool, bool, bool, Cell*, int part, int) {
    const char prefix[2] = {P, 0};
    const char suffix[2] = {S, 0};
    return mold_affixed(value, buffer, part, prefix, suffix);
}

[[noreturn]] void fire_bad_to(int type, const Cell* spec) {
    Cell target = make_cell(TYPE_DATATYPE, uint32_t(type));
    support::fire_error(ErrorId::script_bad_to_arg, &target, spec);
}

Cell word_of_datatype(const Cell* spec, int type) {
    uint32_t t = spec->data1;
    // The id is checked before it indexes the name table. A type without a word of its own there
    // gets a global word made from its name.
    if (!registry::type_registered(t)) fire_bad_to(type, spec);
    if (const Cell* w = registry::g_name_table[t].word) return *w;
    return *make_global(registry::type_name(t));
}

bool literal_pair(uint32_t t1, uint32_t t2) {
    return (t1 == TYPE_WORD && t2 == TYPE_LIT_WORD) || (t1 == TYPE_LIT_WORD && t2 == TYPE_WORD);
}
}  // namespace

// Finds the slot where a word's value can be written directly. Null means there is no such slot:
// the context has no values, the index lies past the used part, or the object's owner has data3
// set.
Cell* record_target(NodeId context, uint32_t index) {
    const Cell* record = context::cell_of(context);
    if (!record->data2) return nullptr;
    // With this flag data2 locates the values on the stack instead of naming a buffer. The index
    // is not checked on this path, so it must already be valid for the context.
    if (record->header & context::STACK_FLAG) return stack::values_cell(record->data2) + index;
    memory::SeriesBuffer* b = memory::buffer_of(record->data2);
    if (index >= b->used() / sizeof(Cell)) return nullptr;
    // Only an object's fields can have a change handler.
    if (context::kind_of(record) == context::OBJECT_KIND) {
        // The order matters: the field is marked as assigned only once the slot is sure to be
        // handed out, so a caller that gets a slot is expected to write to it.
        if (context::owner_of(context)->data3) return nullptr;
        context::mark_assigned(context, index);
    }
    return b->cells() + index;
}

Cell* make_global(const char* name) { return make_global_from_symbol(symbol::make(name)); }

Cell* make_global_from_symbol(uint32_t symbol) {
    Cell* w = context::global_word(symbol, true, true);
    if (!symbols::keep_words()) return w;
    // Copied first, so that nothing is read through w after append_cell has run. When words are
    // kept, the caller gets the cell in the root block, not the context's own.
    const Cell copy = *w;
    return store(support::append_cell(symbols::root_block()), copy);
}

Cell* init_global(uint32_t symbol, Cell* cell) {
    *cell = global_word_of(symbol);
    return cell;
}

Cell* append_global(uint32_t symbol, const Cell* block) {
    const Cell w = global_word_of(symbol);
    return store(support::append_cell(block), w);
}

Cell* append_global_name(const char* name, const Cell* block) {
    return append_global(symbol::make(name), block);
}

Cell* push_global(uint32_t symbol) {
    const Cell w = global_word_of(symbol);
    return stack::push(&w);
}

Cell* push_cell(const Cell* cell) { return stack::push(cell); }

Cell* push_context_word(NodeId context, uint32_t i) {
    const Cell w = context_word_at(context, i);
    return stack::push(&w);
}

Cell* symbol_record(const Cell* word) { return symbol::get_record(word->data2); }

int32_t bind_to(NodeId context, Cell* word) {
    int32_t index = context::find_word(context, word->data2, true);
    // A negative index means the context does not have the symbol; the word then keeps the binding
    // it had.
    if (index >= 0) {
        word->data1 = context;
        word->data3 = uint32_t(index);
    }
    return index;
}

Cell* set_value(Cell* word, const Cell* value) {
    return context::set_word_value(word, value, word->data1, true);
}

Cell* push_value(const Cell* word) {
    const Cell* value = get_value(word);
    // An unset value raises here, unlike in get_word::push_value, which pushes it as it is.
    if (value->is(TYPE_UNSET)) support::fire_error(ErrorId::script_no_value, word);
    return stack::push(value);
}

void set_from_args() {
    Cell* word = stack::argument(0);
    // A copy, because the value is needed twice: once for the word and again as the result, after
    // set_value has run.
    const Cell value = *stack::argument(1);
    if (value.is(TYPE_UNSET)) support::fire_error(ErrorId::script_need_value, word);
    set_value(word, &value);
    stack::set_result(&value);
}

// A string of its own: sharing the symbol's cached form would let a change to
// the string rename the symbol.
Cell* push_as_string(const Cell* word) {
    std::string text(symbol::name(word->data2));
    return string::load_c_text(text.data(), uint32_t(text.size()), 0);
}

uint32_t scan_name(const Cell* word) {
    // a copy: the symbol table may move while the lexer makes new words
    std::string text(symbol::name(word->data2));
    // The lexer writes its value into this stack slot, which starts as none!. Only the type is
    // wanted, and it must be read before the slot is popped.
    Cell* out = stack::push_cell();
    *out = make_cell(TYPE_NONE);
    lexer::Options options;
    options.one_value = true;
    uint32_t consumed = 0;
    lexer::transcode(out, reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), options,
                     &consumed);
    uint32_t type = out->type();
    stack::pop(1);
    return type;
}

namespace {
// Text that surely scans as one word of its own letters: ASCII, a letter
// first, then letters, digits and - _ ? !, not ending in h (uppercase hex
// digits and h scan as an integer), short enough to copy on the machine
// stack. Anything else goes to the lexer.
constexpr int32_t PLAIN_WORD_MOST = 64;
// On success start points into the string's own buffer and the text has no terminator, so the
// caller must use length and copy before the string can change. For example "size?" passes, "2nd"
// fails on its first character, "a/b" fails on the slash, and "width" fails for its final h
// although the lexer may well accept it.
bool plain_word_text(const Cell* text, const char** start, size_t* length) {
    Cell t = *text;
    // The loop below reads one byte per character, so strings stored in wider units are turned
    // away.
    if (string::buffer_of(&t)->unit() != 1) return false;
    // Only the text from the string's current index on counts, not what lies before it. Empty text
    // is refused here, which keeps p[0] and p[n - 1] valid.
    const int32_t n = string::length_from_start(text) - string::head_index(text);
    if (n < 1 || n > PLAIN_WORD_MOST) return false;
    const auto* p = reinterpret_cast<const char*>(string::head_pointer(&t));
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(p[0]) || p[n - 1] == 'h' || p[n - 1] == 'H') return false;
    for (int32_t i = 1; i < n; i++) {
        const char c = p[i];
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '-' && c != '_' && c != '?' && c != '!') return false;
    }
    *start = p;
    *length = size_t(n);
    return true;
}

// Text becomes a word only when all of it scans as one word of the family.
Cell scan_word_text(const Cell* text) {
    const char* start;
    size_t length;
    if (plain_word_text(text, &start, &length)) {
        // (as the lexer makes a word: named, bound to the global context;
        // a copy, as the symbol table may move the text)
        char name[PLAIN_WORD_MOST];
        // The length limit in plain_word_text guarantees that the text fits in name.
        std::memcpy(name, start, length);
        Cell w = make_value(TYPE_WORD, context::global(), symbol::make_from_buffer(name, length), context::NO_INDEX);
        w.data3 = uint32_t(context::add_word(context::global(), &w));
        return w;
    }
    // The value is copied before its stack cell is popped. Other members of the word family are
    // accepted too, since make sets the final type; text that scans as an integer, such as "12",
    // raises.
    Cell scanned = *support::scan_one_value(text);
    stack::pop(1);
    if (!any_word_type_q(scanned.type())) support::fire_error(ErrorId::script_invalid_chars, text);
    return scanned;
}

Cell named_by(const Cell* spec, int type) {
    // An issue or refinement can carry a name that is no word, so the name is scanned again: #abc
    // can become a word, but the name of #123 scans as an integer and is refused.
    uint32_t t = scan_name(spec);
    if (t != TYPE_WORD && t != TYPE_SET_WORD && t != TYPE_LIT_WORD && t != TYPE_GET_WORD)
        fire_bad_to(type, spec);
    Cell result = *spec;
    // Binds to the global context only if that already has the symbol; otherwise the binding
    // copied from the spec remains.
    bind_to(context::global(), &result);
    return result;
}
}  // namespace

// Serves both make and to, and through inheritance the other word types as well, so type and not
// TYPE_WORD decides what comes out. Every case either fills result or raises.
Cell* make(Cell*, Cell* spec, int type) {
    Cell result;
    switch (spec->type()) {
        case TYPE_DATATYPE:
            result = word_of_datatype(spec, type);
            break;
        case TYPE_LOGIC:
            result = context::resolve_symbol(0, sym::id(logic::get(spec) == 1 ? sym::true_ : sym::false_));
            break;
        case TYPE_WORD: case TYPE_SET_WORD: case TYPE_LIT_WORD: case TYPE_GET_WORD:
            // The copy keeps its context and index, so converting between kinds of word does not
            // lose the binding.
            result = *spec;
            break;
        case TYPE_STRING:
            result = scan_word_text(spec);
            break;
        case TYPE_CHAR: {
            uint8_t text[4];
            // One character is treated as a string of one: encoded as UTF-8, loaded as a temporary
            // string on the stack, scanned, and popped again once the word has been copied into
            // result.
            uint32_t n = unicode::encode_utf8_char(spec->data2, text);
            Cell* str = string::load_c_text(reinterpret_cast<const char*>(text), n, 0);
            result = scan_word_text(str);
            stack::pop(1);
            break;
        }
        case TYPE_REFINEMENT: case TYPE_ISSUE:
            result = named_by(spec, type);
            break;
        default:
            fire_bad_to(type, spec);
    }
    // Replaces the whole header, so flags copied from the spec do not reach the new word.
    result.header = uint32_t(type);
    return stack::push(&result);
}

int form(Cell* value, Cell* buffer, Cell*, int part) {
    return part - append_name(buffer, value->data2);
}

int mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* arg, int part, int indent) {
    return mold_as<0, 0>(value, buffer, only, all, flat, arg, part, indent);
}

// Answers 0 for equal and 1 for different in the equality modes. For the word a and the lit-word
// 'a with the same symbol, COMP_EQUAL and COMP_STRICT_LIT give 0, while COMP_STRICT_EQUAL gives 1
// because the types differ.
int compare(Cell* value1, Cell* value2, int op) {
    uint32_t t1 = value1->type(), t2 = value2->type();
    // An issue on the right matches only another issue. The reverse, an issue on the left and a
    // word on the right, is turned away by issue::compare.
    if ((t2 == TYPE_ISSUE && t1 != TYPE_ISSUE) || !any_word_type_q(t2)) return COMPARE_UNCOMPARABLE;
    uint32_t s1 = value1->data2, s2 = value2->data2;
    bool same_canonical = symbol::canonical(s1) == symbol::canonical(s2);
    switch (op) {
        case COMP_SAME:
            // The strictest mode also wants the same context, so equal names bound to different
            // contexts are not the same.
            return s1 == s2 && value1->data1 == value2->data1 && t1 == t2 ? 0 : 1;
        case COMP_STRICT_LIT:
            if (literal_pair(t1, t2)) return s1 == s2 ? 0 : 1;
            return t1 == t2 && s1 == s2 ? 0 : 1;
        case COMP_STRICT_EQUAL:
            return t1 == t2 && s1 == s2 ? 0 : 1;
        case COMP_LOOSE_LIT:
            if (literal_pair(t1, t2)) return same_canonical ? 0 : 1;
            return t1 == t2 && same_canonical ? 0 : 1;
        case COMP_EQUAL: case COMP_NOT_EQUAL: case COMP_FIND:
            return same_canonical ? 0 : 1;
        // The remaining codes, sorting among them, go by the names of the symbols; types and
        // bindings play no part.
        default:
            return symbol::compare_names(s1, s2, op);
    }
}

void index_q() {
    uint32_t index = stack::argument(0)->data3;
    // Indexes are stored from 0 and shown from 1: a stored 4 answers 5. A word without an index
    // answers none!.
    Cell result = index == context::NO_INDEX ? make_cell(TYPE_NONE) : integer_cell(int32_t(index + 1));
    stack::set_result(&result);
}

// word! has the symbol type as its parent, and the types below name TYPE_WORD as theirs. Their
// inherit entries stand for the functions given here, so a change to make, form, compare or
// index_q reaches them too.
void register_type() {
    static const SlotTable slots = make_slots(
        /*  1 */ own<A_MAKE>(&make), E, E, own<A_TO>(&make), own<A_FORM>(&form), own<A_MOLD>(&mold), E, E,
        /*  9 */ own<A_COMPARE>(&compare), E, E, E, E, E, E, E,
        /* 17 */ E, E, E, E, E, E, E, E,
        /* 25 */ E, E, E, E, E, E, E, E,
        /* 33 */ E, own<A_INDEX_Q>(&index_q), E, E, E, E, E, E,
        /* 41 */ E, E, E, E, E, E, E, E,
        /* 49 */ E, E, E, E, E, E, E, E,
        /* 57 */ E, E, E, E, E, E);
    registry::register_type(TYPE_WORD, TYPE_SYMBOL, "word!", slots);
}

}  // namespace zun::word

namespace zun::set_word {
Cell* push_from(const Cell* cell) { return word::push_retyped(cell, TYPE_SET_WORD); }

void register_type() {
    // Only the mold differs from word!: the colon goes after the name. form is inherited and
    // writes the name alone.
    static const SlotTable slots = make_slots(
        /*  1 */ inherit<A_MAKE>(), E, E, inherit<A_TO>(), inherit<A_FORM>(), own<A_MOLD>(&word::mold_as<0, ':'>), E, E,
        /*  9 */ inherit<A_COMPARE>(), E, E, E, E, E, E, E,
        /* 17 */ E, E, E, E, E, E, E, E,
        /* 25 */ E, E, E, E, E, E, E, E,
        /* 33 */ E, inherit<A_INDEX_Q>(), E, E, E, E, E, E,
        /* 41 */ E, E, E, E, E, E, E, E,
        /* 49 */ E, E, E, E, E, E, E, E,
        /* 57 */ E, E, E, E, E, E);
    registry::register_type(TYPE_SET_WORD, TYPE_WORD, "set-word!", slots);
}
}  // namespace zun::set_word

namespace zun::lit_word {
Cell* push_from(const Cell* cell) { return word::push_retyped(cell, TYPE_LIT_WORD); }

void register_type() {
    static const SlotTable slots = make_slots(
        /*  1 */ inherit<A_MAKE>(), E, E, inherit<A_TO>(), inherit<A_FORM>(), own<A_MOLD>(&word::mold_as<'\'', 0>), E, E,
        /*  9 */ inherit<A_COMPARE>(), E, E, E, E, E, E, E,
        /* 17 */ E, E, E, E, E, E, E, E,
        /* 25 */ E, E, E, E, E, E, E, E,
        /* 33 */ E, inherit<A_INDEX_Q>(), E, E, E, E, E, E,
        /* 41 */ E, E, E, E, E, E, E, E,
        /* 49 */ E, E, E, E, E, E, E, E,
        /* 57 */ E, E, E, E, E, E);
    registry::register_type(TYPE_LIT_WORD, TYPE_WORD, "lit-word!", slots);
}
}  // namespace zun::lit_word

namespace zun::get_word {
Cell* push_from(const Cell* cell) { return word::push_retyped(cell, TYPE_GET_WORD); }

Cell* push_context_word(NodeId context, uint32_t i) {
    const Cell w = word::context_word_at(context, i);
    return word::push_retyped(&w, TYPE_GET_WORD);
}

// No check for unset!: a get-word may fetch such a value without an error.
Cell* push_value(const Cell* word) { return stack::push(word::get_value(word)); }

void register_type() {
    static const SlotTable slots = make_slots(
        /*  1 */ inherit<A_MAKE>(), E, E, inherit<A_TO>(), inherit<A_FORM>(), own<A_MOLD>(&word::mold_as<':', 0>), E, E,
        /*  9 */ inherit<A_COMPARE>(), E, E, E, E, E, E, E,
        /* 17 */ E, E, E, E, E, E, E, E,
        /* 25 */ E, E, E, E, E, E, E, E,
        /* 33 */ E, inherit<A_INDEX_Q>(), E, E, E, E, E, E,
        /* 41 */ E, E, E, E, E, E, E, E,
        /* 49 */ E, E, E, E, E, E, E, E,
        /* 57 */ E, E, E, E, E, E);
    registry::register_type(TYPE_GET_WORD, TYPE_WORD, "get-word!", slots);
}
}  // namespace zun::get_word

namespace zun::refinement {
Cell* push_from(const Cell* cell) { return word::push_retyped(cell, TYPE_REFINEMENT); }

Cell* push_context_word(NodeId context, uint32_t i) {
    const Cell w = word::context_word_at(context, i);
    return word::push_retyped(&w, TYPE_REFINEMENT);
}

Cell* append_from_cstring(const char* name) {
    // Context 0 and no index: the refinement is a bare name without a binding. It is stored in the
    // root block, not on the stack, so there is nothing for the caller to pop.
    const Cell r = word::make_value(TYPE_REFINEMENT, 0, symbol::make(name), context::NO_INDEX);
    return word::store(support::append_cell(symbols::root_block()), r);
}

void register_type() {
    // Unlike the set-, lit- and get-word tables, this one leaves the index action empty.
    static const SlotTable slots = make_slots(
        /*  1 */ inherit<A_MAKE>(), E, E, inherit<A_TO>(), inherit<A_FORM>(), own<A_MOLD>(&word::mold_as<'/', 0>), E, E,
        /*  9 */ inherit<A_COMPARE>(), E, E, E, E, E, E, E,
        /* 17 */ E, E, E, E, E, E, E, E,
        /* 25 */ E, E, E, E, E, E, E, E,
        /* 33 */ E, E, E, E, E, E, E, E,
        /* 41 */ E, E, E, E, E, E, E, E,
        /* 49 */ E, E, E, E, E, E, E, E,
        /* 57 */ E, E, E, E, E, E);
    registry::register_type(TYPE_REFINEMENT, TYPE_WORD, "refinement!", slots);
}
}  // namespace zun::refinement

namespace zun::issue {

namespace {
Cell issue_of(uint32_t symbol) {
    // Names the global context but has no index, and the symbol is not added to that context: an
    // issue is used for its name, not for a value.
    return word::make_value(TYPE_ISSUE, context::global(), symbol, context::NO_INDEX);
}

// Encodes the code point as UTF-8 and makes a symbol of the bytes. For 0x20AC the three-byte
// branch gives E0 | 2 = E2, 80 | 02 = 82 and 80 | 2C = AC.
uint32_t symbol_of_char(uint32_t cp) {
    char text[4];
    size_t n;
    if (cp < 0x80) {
        text[0] = char(cp);
        n = 1;
    } else if (cp < 0x800) {
        text[0] = char(0xC0 | cp >> 6);
        text[1] = char(0x80 | (cp & 0x3F));
        n = 2;
    } else if (cp < 0x10000) {
        text[0] = char(0xE0 | cp >> 12);
        text[1] = char(0x80 | (cp >> 6 & 0x3F));
        text[2] = char(0x80 | (cp & 0x3F));
        n = 3;
    } else {
        text[0] = char(0xF0 | (cp >> 18 & 0x07));
        text[1] = char(0x80 | (cp >> 12 & 0x3F));
        text[2] = char(0x80 | (cp >> 6 & 0x3F));
        text[3] = char(0x80 | (cp & 0x3F));
        n = 4;
    }
    return symbol::make_from_buffer(text, n);
}
}  // namespace

Cell* push_from(const Cell* cell) { return word::push_retyped(cell, TYPE_ISSUE); }

Cell* init_from_cstring(Cell* cell, const char* name) {
    *cell = issue_of(symbol::make(name));
    return cell;
}

Cell* push_from_cstring(const char* name) {
    const Cell i = issue_of(symbol::make(name));
    // When words are kept, the issue goes to the root block and the stack is left alone; otherwise
    // it is pushed. Callers have to know which mode they run in before they pop.
    if (symbols::keep_words()) return word::store(support::append_cell(symbols::root_block()), i);
    return stack::push(&i);
}

// Text becomes the issue's name as it stands, without scanning.
Cell* make(Cell* proto, Cell* spec, int type) {
    Cell result;
    if (spec->is(TYPE_STRING)) {
        result = issue_of(symbol::from_string(spec));
    } else if (spec->is(TYPE_CHAR)) {
        result = issue_of(symbol_of_char(spec->data2));
    } else if (word::any_word_type_q(spec->type())) {
        // Taken over without a scan, together with its context and index; only the header changes
        // below.
        result = *spec;
    } else {
        // Other specs go through word::make, which raises on those it cannot convert. It pushes
        // its result, so the cell is copied and popped here, leaving one push in total.
        result = *word::make(proto, spec, type);
        stack::pop(1);
    }
    result.header = TYPE_ISSUE;
    return stack::push(&result);
}

int compare(Cell* value1, Cell* value2, int op) {
    // word::compare would let an issue on the left match a word on the right by name; this check
    // makes issues comparable with issues only.
    if (!value2->is(TYPE_ISSUE)) return COMPARE_UNCOMPARABLE;
    return word::compare(value1, value2, op);
}

void register_type() {
    // make and to differ from word! because any text may name an issue. The inherited form writes
    // the name without the # that mold puts in front.
    static const SlotTable slots = make_slots(
        /*  1 */ own<A_MAKE>(&make), E, E, own<A_TO>(&make), inherit<A_FORM>(), own<A_MOLD>(&word::mold_as<'#', 0>), E, E,
        /*  9 */ own<A_COMPARE>(&compare), E, E, E, E, E, E, E,
        /* 17 */ E, E, E, E, E, E, E, E,
        /* 25 */ E, E, E, E, E, E, E, E,
        /* 33 */ E, E, E, E, E, E, E, E,
        /* 41 */ E, E, E, E, E, E, E, E,
        /* 49 */ E, E, E, E, E, E, E, E,
        /* 57 */ E, E, E, E, E, E);
    registry::register_type(TYPE_ISSUE, TYPE_WORD, "issue!", slots);
}
}  // namespace zun::issue
