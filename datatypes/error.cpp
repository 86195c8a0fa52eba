/*
 * Turns a raised code, or a spec given to make, into an error object and later prints that object
 * as a report. Both making routes start in new_error, which copies the standard error, and then
 * fill code, type and id from the live catalogue, either from the code or from two words. A raise
 * then adds its frame position, which record_stack turns into a block of call names while the
 * frames are still there. Printing goes through write_report, shared by form, report and the C
 * text former. Calls that allocate may move series, so cells are copied to locals before such
 * calls and fields are looked up again afterwards. Interim cells, made before the system data is
 * ready, have no fields and are sorted out by real_q first.
 */
#include "datatypes/error.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/memory.hpp"
#include "core/symbols.hpp"
#include "core/unicode.hpp"
#include "datatypes/context.hpp"
#include "datatypes/logic.hpp"
#include "datatypes/object.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/series/block.hpp"
#include "datatypes/series/string.hpp"
#include "datatypes/word.hpp"
#include "interpreter/actions.hpp"
#include "interpreter/stack.hpp"
#include "startup/system_data.hpp"

namespace zun::error {

namespace {

constexpr int32_t ARGUMENT_LIMIT = 80;
// Caps both the Near and the Files line of a report.
constexpr int32_t NEAR_LIMIT = 40;
// Given as the part count where nothing is to be cut.
constexpr int UNLIMITED = 0x7FFFFFFF;

// The cell is read anew for each error made, so it must outlive its use here; while the pointer is
// null, near becomes none.
const Cell* g_code_position = nullptr;
TraceLevelReader g_trace_level = nullptr;
SourceFilesReader g_source_files = nullptr;

// Cell i belongs to word i of the context. The pointer goes straight into the values buffer, so
// use it at once and fetch it again after an allocation.
Cell* values_of(NodeId context) {
    return memory::buffer_of(context::cell_of(context)->data2)->head_cell();
}
uint32_t count_of(NodeId context) { return context::word_count(context); }
NodeId catalog() { return system_data::catalog_errors()->data1; }

// Word i of a context, as a word! bound to it.
Cell bound_word(NodeId context, uint32_t i) {
    // Overwriting the whole header, not just the type, leaves a plain word! with no flags from the
    // stored word.
    Cell w = object::word_at(context, i);
    w.header = TYPE_WORD;
    return w;
}

Cell unbound_word(const char* name) {
    return make_cell(TYPE_WORD, 0, symbol::make(name), context::NO_INDEX);
}

// The value the word names in the object, none when the object lacks it.
Cell value_in(const Cell& object, const Cell& word) {
    // Anything that is not an object or not a word gives none, and none is itself accepted as
    // input. Lookups can therefore be chained, as write_report does with category and message,
    // with one test at the end.
    bool object_q = object.is(TYPE_OBJECT) || object.is(TYPE_ERROR) || object.is(TYPE_PORT);
    if (!object_q || !word::any_word_type_q(word.type())) return shared_none_cell;
    int32_t i = context::find_word(object.data1, word.data2, true);
    return i < 0 ? shared_none_cell : values_of(object.data1)[i];
}

int32_t trace_level() { return g_trace_level ? g_trace_level() : 1; }

[[noreturn]] void fire_spec_field(sym::Name name) {
    Cell word = make_cell(TYPE_WORD, 0, sym::id(name), context::NO_INDEX);
    support::fire_error(ErrorId::script_invalid_spec_field, &word);
}
[[noreturn]] void fire_spec_field_id() {
    Cell word = *words::get(words::id);
    support::fire_error(ErrorId::script_invalid_spec_field, &word);
}

// ---------------------------------------------------------------- making

// A copy of system/standard/error as an error! of class 1, at *result (a
// stack cell).
void new_error(Cell* result) {
    // The type and class words set after the copy are what real_q tests. The write to the
    // context's owner cell comes last, so that it holds the finished error and not the object the
    // copy began as.
    object::copy_into(system_data::standard_error(), result, false, nullptr);
    result->set_type(TYPE_ERROR);
    result->data2 = CLASS_ID;
    result->data3 = 0;
    *context::owner_of(result->data1) = *result;
}

void set_near(const Cell* error) {
    *field(error, NEAR) = g_code_position ? *g_code_position : shared_none_cell;
}

// code, type and id from a code of the live catalogue. Strict: a code the
// catalogue lacks raises out-of-range; else the answer is false.
bool set_from_code(const Cell* error, int32_t code, bool strict) {
    // The code is stored before the lookup, so it survives even when the catalogue has no such
    // entry and type and id stay as they were.
    const Cell code_cell = integer_cell(code);
    *field(error, CODE) = code_cell;
    NodeId errors = catalog();
    // The hundreds pick the category and the rest picks the entry, past the two leading fields
    // code and type: 312 gives category 3 and word index 14.
    uint32_t c = uint32_t(code / 100), i = uint32_t(code % 100) + 2;
    // The sign needs its own test: -5 / 100 truncates to 0, which would otherwise pass as the
    // first category.
    const Cell category = code >= 0 && c < count_of(errors) ? values_of(errors)[c] : shared_none_cell;
    if (!category.is(TYPE_OBJECT) || i >= count_of(category.data1)) {
        if (strict) support::fire_error(ErrorId::script_out_of_range, &code_cell);
        return false;
    }
    *field(error, TYPE) = bound_word(errors, c);
    *field(error, ID) = bound_word(category.data1, i);
    return true;
}

// type and id given as words: their indexes in the catalogue give the code.
// The fields code and type of a category are no ids.
void set_from_words(const Cell* error, const Cell& type, const Cell& id) {
    // The inverse of set_from_code: category index 3 and word index 14 give 3 * 100 + 14 - 2 =
    // 312.
    NodeId errors = catalog();
    int32_t c = type.is(TYPE_WORD) ? context::find_word(errors, type.data2, true) : -1;
    const Cell category = c < 0 ? shared_none_cell : values_of(errors)[c];
    if (!category.is(TYPE_OBJECT)) fire_spec_field(sym::type);
    int32_t i = id.is(TYPE_WORD) ? context::find_word(category.data1, id.data2, true) : -1;
    // Below 2 covers both -1 for a word not found and the indexes 0 and 1 of code and type.
    if (i < 2) fire_spec_field_id();
    // The copies keep the caller's symbols and are only rebound to the catalogue, so the stored
    // words can be looked up there.
    Cell type_word = type, id_word = id;
    type_word.data1 = errors;
    type_word.data3 = uint32_t(c);
    id_word.data1 = category.data1;
    id_word.data3 = uint32_t(i);
    *field(error, TYPE) = type_word;
    *field(error, ID) = id_word;
    *field(error, CODE) = integer_cell(c * 100 + i - 2);
}

void make_from_block(Cell* result, const Cell& spec) {
    // Two shapes are taken: a category word followed by an id word, or a body of set-words
    // evaluated inside the new error. An empty block, or one that starts with something else,
    // raises invalid-error.
    if (block::length_from_head(&spec) == 0) support::fire_error(ErrorId::internal_invalid_error);
    const Cell first = *block::cell_at(&spec, block::head_index(&spec));
    if (first.is(TYPE_WORD)) {
        // The category is checked before the length, so a block holding a single unknown word
        // complains of type and one holding a single known word complains of id.
        if (context::find_word(catalog(), first.data2, true) < 0) fire_spec_field(sym::type);
        if (block::length_from_head(&spec) < 2) fire_spec_field_id();
        const Cell second = *block::cell_at(&spec, block::head_index(&spec) + 1);
        if (!second.is(TYPE_WORD)) support::fire_error(ErrorId::script_invalid_arg, &second);
        set_from_words(result, first, second);
    } else if (first.is(TYPE_SET_WORD)) {
        // The body runs as an object spec bound to the new error. Type and id are then read back
        // and validated, and the code is computed from them, so a code the body sets itself is
        // replaced.
        Cell* body = stack::push(&spec);
        context::bind_block(body, result->data1, true);
        object::evaluate(body);
        const Cell type = *field(result, TYPE), id = *field(result, ID);
        set_from_words(result, type, id);
    } else {
        support::fire_error(ErrorId::internal_invalid_error);
    }
}

// Making an error takes a few value-stack cells. On a full stack (the
// overflow error itself) the top cells are lent meanwhile: parked in the root
// block, where they stay reachable, and put back afterwards.
class StackRoom {
public:
    StackRoom() {
        // With 10 free cells the shortfall is 22: the top 22 cells go to the root block and the
        // top drops by 22, which leaves the 32 wanted. A stack holding fewer cells than the
        // shortfall lends all it has.
        int64_t short_by = MAKER_ROOM - (stack::g_end - stack::g_top);
        // On this return m_count stays 0, which makes the destructor do nothing.
        if (!stack::initialised() || short_by <= 0) return;
        m_count = int32_t(std::min<int64_t>(short_by, stack::g_top - stack::g_bottom));
        m_from = stack::g_top - m_count;
        Cell* root = symbols::root_block();
        // An index, not a pointer, marks where the parked cells start, because appending may move
        // the root block.
        m_root_at = block::length_from_start(root);
        for (int32_t i = 0; i < m_count; i++) *support::append_cell(root) = m_from[i];
        stack::g_top = m_from;
    }
    // A copy would put the cells back and cut the root block a second time.
    StackRoom(const StackRoom&) = delete;
    StackRoom& operator=(const StackRoom&) = delete;
    ~StackRoom() {
        if (!m_count) return;
        Cell* root = symbols::root_block();
        // The values return to their old addresses, so pointers into the lent part of the stack
        // are good again once the maker is done.
        for (int32_t i = 0; i < m_count; i++) m_from[i] = *block::cell_at(root, m_root_at + i);
        block::set_tail_at(root, m_root_at);
        stack::g_top = m_from + m_count;
    }

private:
    static constexpr int64_t MAKER_ROOM = 32;
    Cell* m_from = nullptr;
    int32_t m_count = 0;
    int32_t m_root_at = 0;
};

// The installed maker: never raises for the catalogue's state, so an error
// can always be made.
void make_value(Cell* result, ErrorId id, const Cell* a1, const Cell* a2, const Cell* a3) {
    // Without a catalogue there is no prototype to copy, so the id and arguments are kept in an
    // interim cell.
    if (!system_data::ready()) {
        support::make_interim_error(result, id, a1, a2, a3);
        return;
    }
    // Copied first: an argument inside a series may move when we allocate.
    const Cell* given[3] = {a1, a2, a3};
    Cell args[3];
    for (int i = 0; i < 3; i++)
        if (given[i]) args[i] = *given[i];
    // Declared before saved is read, so saved is the lowered top. The destructor runs after the
    // top has been set back to saved and then raises it to its original place.
    StackRoom room;
    Cell* saved = stack::g_top;
    Cell* error = stack::push_cell();
    *error = shared_none_cell;
    new_error(error);
    const ErrorInfo& info = error_info(id);
    // Not strict, because raising here would need another error. When the lookup fails, the names
    // from the C++ table still go in as unbound words, and the report can show them.
    if (!set_from_code(error, info.code, false)) {
        *field(error, TYPE) = unbound_word(info.category_name);
        *field(error, ID) = unbound_word(info.id_name);
    }
    set_near(error);
    for (int i = 0; i < 3; i++)
        if (given[i]) *field(error, Field(ARG1 + i)) = args[i];
    *result = *error;
    stack::g_top = saved;
}

// ---------------------------------------------------------------- forming

void append_string(Cell* buffer, const Cell& text) {
    // Starts at the string's own position, not at the start of its series.
    for (int32_t i = std::max(string::head_index(&text), 0); i < string::length_from_start(&text); i++)
        string::append_char(string::buffer_of(buffer), string::char_at(&text, i));
}

// Limits a form or mold to `limit` characters, as /part does.
void append_limited(Cell* buffer, const Cell& value, bool formed, bool only, int32_t limit) {
    // The formers take a mutable cell, so they get a copy and the caller's value stays as it is.
    Cell v = value;
    Cell part = integer_cell(limit);
    int32_t start = string::length_from_start(buffer);
    Cell* saved = stack::g_top;
    // walk_calls skips frames named body, so this helper frame stays out of call traces.
    stack::push_native_frame(words::get(words::body));
    if (formed) actions::form_direct(&v, buffer, &part, limit);
    else actions::mold_direct(&v, buffer, only, false, true, &part, limit, 0);
    stack::pop_frame();
    stack::g_top = saved;
    // The part count does not by itself stop a former exactly at the limit, so the overshoot is
    // cut here: with 50 characters already in the buffer and a limit of 40, it ends at 90.
    string::truncate_buffer(string::buffer_of(buffer), uint32_t(start + limit));
}

// The callee words of the frames below a recorded position, outermost first:
// those naming functions, or every named frame above trace level 1.
template <typename F> void walk_calls(int32_t level, uint32_t position, F each) {
    // Frames with these two names are left out at every trace level, as are those without a symbol
    // and library frames.
    uint32_t hidden1 = words::get(words::body)->data2, hidden2 = words::get(words::anon)->data2;
    // The position is capped at the number of records the frame stack holds, so a deeper one does
    // not read past the array.
    stack::CallFrame* end = stack::g_frame_bottom + std::min(position, stack::FRAME_STACK_RECORDS);
    for (stack::CallFrame* record = stack::g_frame_bottom; record < end; ++record) {
        uint32_t symbol = record->symbol();
        if (!symbol || symbol == hidden1 || symbol == hidden2 || record->library()) continue;
        NodeId names = record->name_context ? record->name_context : context::global();
        const Cell* value = context::find_word_value(symbol, names);
        // At level 1 the name is judged by what it holds now, not at the time of the call: a word
        // that no longer holds a function is dropped.
        if (level > 1 || (value && value->is(TYPE_FUNCTION))) each(context::resolve_symbol(0, symbol));
    }
}

// Call names as the report shows them: a run of one name once, with its count
// ("f (x 3412)"), so the report of a deep recursion fits a screen. Entries
// are separated by single spaces.
class CallRuns {
public:
    explicit CallRuns(Cell* buffer) : m_buffer(buffer) {}
    void add(const Cell& name) {
        // Only neighbouring words with the same symbol merge. For f g g g the first g writes f,
        // the count then climbs to 3, and the final flush adds the rest: "f g (x 3)".
        if (m_count && name.is(TYPE_WORD) && m_name.is(TYPE_WORD) && name.data2 == m_name.data2) {
            m_count++;
            return;
        }
        flush();
        m_name = name;
        m_count = 1;
    }
    // Writes the pending run; answers whether anything was written at all.
    bool flush() {
        // The last run is still pending after the last add, so the caller must flush once more.
        // With nothing pending, the answer tells whether an earlier flush wrote something.
        if (!m_count) return m_written;
        if (m_written) string::append_c_string(m_buffer, " ");
        Cell name = m_name;
        actions::form_direct(&name, m_buffer, nullptr, UNLIMITED);
        if (m_count > 1) {
            // Large enough for the longest count: " (x 2147483647)" is 15 characters and the NUL.
            char text[24];
            std::snprintf(text, sizeof text, " (x %d)", m_count);
            string::append_c_string(m_buffer, text);
        }
        m_count = 0;
        m_written = true;
        return true;
    }

private:
    Cell* m_buffer;
    Cell m_name{};
    int32_t m_count = 0;
    bool m_written = false;
};

// The template rule: strings as they are, argument words formed (syntax) or
// molded flat, each at most 80 characters, pieces joined by single spaces.
void append_template(Cell* buffer, const Cell& error, const Cell& pieces, const Cell* arg1) {
    // Canonical symbols are compared, so another spelling of the same word still counts as syntax.
    bool syntax = symbol::canonical(get_type(&error)) ==
                  symbol::canonical(words::get(words::syntax)->data2);
    uint32_t arg1_symbol = symbol::canonical(object::word_at(error.data1, ARG1).data2);
    int32_t head = std::max(block::head_index(&pieces), 0);
    int32_t n = block::length_from_start(&pieces);
    for (int32_t i = head; i < n; i++) {
        // Copied out, because forming an argument may allocate and move the block.
        const Cell piece = *block::cell_at(&pieces, i);
        if (piece.is(TYPE_STRING)) {
            append_string(buffer, piece);
        } else if (piece.is(TYPE_WORD) || piece.is(TYPE_GET_WORD)) {
            // When the report stands in for an unknown type or id, the template's arg1 must show
            // that word and not the error's own arg1 field.
            bool substituted = arg1 && symbol::canonical(piece.data2) == arg1_symbol;
            const Cell value = substituted ? *arg1 : value_in(error, piece);
            append_limited(buffer, value, syntax, false, ARGUMENT_LIMIT);
        }
        if (i + 1 < n) string::append_c_string(buffer, " ");
    }
}

// The report. A type or id the catalogue lacks reads as internal invalid-error
// with that word as arg1; the error itself is left as it is.
void write_report(Cell* buffer, const Cell& error) {
    string::append_c_string(buffer, "*** ");
    const Cell errors = *system_data::catalog_errors();
    const Cell type = *field(&error, TYPE), id = *field(&error, ID);
    Cell category = value_in(errors, type);
    // An unknown category is none here, so the message becomes none too without a separate test.
    Cell message = value_in(category, id);
    Cell arg1;
    bool substituted = !category.is(TYPE_OBJECT) || message.is(TYPE_NONE);
    if (substituted) {
        // A known category means the id was at fault; otherwise the type was.
        arg1 = category.is(TYPE_OBJECT) ? id : type;
        category = value_in(errors, *words::get(words::internal));
        message = value_in(category, *words::get(words::invalid_error));
    }
    // A message given as a word names a field of the error itself: arg1 prints the text held in
    // its first argument.
    if (message.is(TYPE_WORD) || message.is(TYPE_LIT_WORD)) message = value_in(error, message);
    // The category's type field holds the title text that opens the report.
    Cell title = value_in(category, *words::get(words::type));
    if (title.is(TYPE_STRING)) append_string(buffer, title);
    string::append_c_string(buffer, ": ");
    if (message.is(TYPE_STRING)) append_string(buffer, message);
    else if (message.is(TYPE_BLOCK)) append_template(buffer, error, message, substituted ? &arg1 : nullptr);

    string::append_c_string(buffer, "\n*** Where: ");
    Cell where = *field(&error, WHERE);
    if (word::any_word_type_q(where.type())) word::form(&where, buffer, nullptr, UNLIMITED);
    else if (where.is(TYPE_STRING)) append_string(buffer, where);
    else string::append_c_string(buffer, "???");

    string::append_c_string(buffer, "\n*** Near : ");
    append_limited(buffer, *field(&error, NEAR), false, true, NEAR_LIMIT);

    int32_t level = trace_level();
    Cell stack_value = *field(&error, STACK);
    // An integer is a frame position not yet turned into names, so the live frame stack is walked.
    // A block holds names already recorded and needs no frames. Level 0 or below leaves the line
    // out.
    if (level > 0 && stack_value.is(TYPE_INTEGER)) {
        string::append_c_string(buffer, "\n*** Stack: ");
        CallRuns runs(buffer);
        walk_calls(level, stack_value.data2, [&runs](Cell word) { runs.add(word); });
        if (runs.flush()) string::append_c_string(buffer, " ");
    } else if (level > 0 && stack_value.is(TYPE_BLOCK)) {
        string::append_c_string(buffer, "\n*** Stack: ");
        CallRuns runs(buffer);
        for (int32_t i = std::max(block::head_index(&stack_value), 0);
             i < block::length_from_start(&stack_value); i++) {
            const Cell name = *block::cell_at(&stack_value, i);  // forming may move the block
            runs.add(name);
        }
        runs.flush();
    }
    Cell files = *field(&error, FILES);
    if (files.is(TYPE_BLOCK)) {
        string::append_c_string(buffer, "\n*** Files: ");
        append_limited(buffer, files, false, true, NEAR_LIMIT);
    }
}

void put_utf8(std::string& out, uint32_t cp) {
    // Four bytes are the most UTF-8 needs for one character; the encoder answers how many it used.
    uint8_t bytes[4];
    out.append(reinterpret_cast<const char*>(bytes), unicode::encode_utf8_char(cp, bytes));
}

// The report goes out as C text: a NUL in a message is written as mold
// writes it, so the lines after it are not lost.
void form_value(const Cell* error, char* out, size_t size) {
    const std::string text = report(error);
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        if (c == '\0') escaped += "^@";
        else escaped += c;
    }
    // Text that does not fit is cut at size - 1 characters, and the result ends in a NUL as long
    // as size is not 0.
    std::snprintf(out, size, "%s", escaped.c_str());
}

int appended_since(const Cell* buffer, int32_t start) {
    return string::length_from_start(buffer) - start;
}

}  // namespace

bool known_code(int32_t code) {
    // The same split of the code as in set_from_code; the two must change together.
    NodeId errors = catalog();
    uint32_t c = uint32_t(code / 100), i = uint32_t(code % 100) + 2;
    if (code < 0 || c >= count_of(errors)) return false;
    const Cell category = values_of(errors)[c];
    return category.is(TYPE_OBJECT) && i < count_of(category.data1);
}


// ---------------------------------------------------------------- queries

bool real_q(const Cell* value) {
    // The class id and the zero in word 3 are what new_error writes. Test this before calling
    // field, which follows word 1 as a context, while an interim cell keeps an ErrorId there.
    return value->is(TYPE_ERROR) && value->data2 == CLASS_ID && value->data3 == 0 &&
           value->data1 != 0 && system_data::ready();
}

// The enum value is used directly as the word index, so the order of Field must match the field
// order of system/standard/error.
Cell* field(const Cell* error, Field f) { return values_of(error->data1) + f; }

ErrorId id_of(const Cell* error) {
    const Cell code = *field(error, CODE);
    // The binary search below finds the first entry whose code is not less than the wanted one,
    // which needs the C++ table sorted by ascending code.
    if (!code.is(TYPE_INTEGER)) return ErrorId::count_;
    uint32_t low = 0, high = uint32_t(ErrorId::count_);
    while (low < high) {
        uint32_t mid = (low + high) / 2;
        if (error_info(ErrorId(mid)).code < code.as_int()) low = mid + 1;
        else high = mid;
    }
    // low can end at count_, one past the last entry, so that is ruled out before the entry is
    // read.
    bool found = low < uint32_t(ErrorId::count_) && error_info(ErrorId(low)).code == code.as_int();
    return found ? ErrorId(low) : ErrorId::count_;
}

uint32_t get_type(const Cell* error) {
    const Cell* type = field(error, TYPE);
    return word::any_word_type_q(type->type()) ? type->data2 : 0;
}

uint32_t get_id(const Cell* error) {
    const Cell* id = field(error, ID);
    return word::any_word_type_q(id->type()) ? id->data2 : 0;
}

// ---------------------------------------------------------------- making

Cell* create(const Cell* category, const Cell* id, const Cell* arg1, const Cell* arg2,
             const Cell* arg3) {
    // Goes through make with a two-word block, so category and id get the same checks as a
    // script's own spec and an unknown one raises. The arguments are filled in afterwards, because
    // make starts from a fresh prototype.
    const Cell* given[3] = {arg1, arg2, arg3};
    Cell args[3];
    for (int i = 0; i < 3; i++)
        if (given[i]) args[i] = *given[i];
    const Cell type = *category, name = *id;
    Cell* spec = block::push_new(2);
    block::append_cell(spec, &type);
    block::append_cell(spec, &name);
    Cell proto = make_cell(TYPE_DATATYPE, TYPE_ERROR);
    Cell* error = make(&proto, spec, TYPE_ERROR);
    for (int i = 0; i < 3; i++)
        if (given[i]) *field(error, Field(ARG1 + i)) = args[i];
    *spec = *error;
    // The error takes over the slot of the spec, so the caller finds exactly one new cell on the
    // stack.
    stack::g_top = spec + 1;
    return spec;
}

Cell* make(Cell*, Cell* spec, int) {
    // Copied before the push and the allocations that follow.
    const Cell s = *spec;
    Cell* result = stack::push_cell();
    *result = shared_none_cell;
    if (s.is(TYPE_STRING)) {
        const Cell category = *words::get(words::user), id = unbound_word("message");
        // A string becomes a user message error with the string as arg1. create calls make again,
        // but with a block, so the recursion ends there.
        Cell* made = create(&category, &id, &s);
        *result = *made;
        stack::g_top = result + 1;
        return result;
    }
    new_error(result);
    switch (s.type()) {
        case TYPE_INTEGER:
            // Strict, unlike in the installed maker: a code the catalogue lacks raises
            // out-of-range.
            set_from_code(result, s.as_int(), true);
            break;
        case TYPE_BLOCK:
            make_from_block(result, s);
            break;
        default: {
            Cell type = make_cell(TYPE_DATATYPE, TYPE_ERROR);
            support::fire_error(ErrorId::script_bad_make_arg, &type, &s);
        }
    }
    // Runs after the body of a block spec, so a near set there is replaced by the current code
    // position.
    set_near(result);
    stack::g_top = result + 1;
    return result;
}

void set_where(const Cell* error, const Cell* value) {
    Cell* where = field(error, WHERE);
    if (where->is(TYPE_NONE)) *where = *value;
}

void set_stack_position(const Cell* error, uint32_t position) {
    Cell* slot = field(error, STACK);
    // A later raise replaces an integer position, but names already recorded stay.
    if (!slot->is(TYPE_BLOCK)) *slot = integer_cell(int32_t(position));
}

void record_stack(Cell* value) {
    // Call this before the frames under the recorded position are reused, since walk_calls reads
    // them live. A second call does nothing, because stack then holds a block.
    if (!real_q(value)) return;
    const Cell error = *value;
    const Cell position = *field(&error, STACK);
    if (!position.is(TYPE_INTEGER)) return;
    int32_t level = trace_level();
    Cell* saved = stack::g_top;
    Cell* names = block::push_new(20);
    // At least level 1, so function names are kept even while tracing is off and can be shown if
    // it is turned on later.
    walk_calls(level > 0 ? level : 1, position.data2,
               [names](Cell word) { block::append_cell(names, &word); });
    *field(&error, STACK) = *names;
    if (g_source_files) {
        const Cell files = g_source_files();
        if (block::any_block_q(files.type()) && !block::at_tail_q(&files)) {
            // A copy, so later changes to the list of source files do not alter what this error
            // recorded.
            Cell* copy = block::clone(&files, false, false);
            *field(&error, FILES) = *copy;
        }
    }
    stack::g_top = saved;
}

void set_code_position(const Cell* cell) { g_code_position = cell; }
void set_trace_level_reader(TraceLevelReader reader) { g_trace_level = reader; }
void set_source_files_reader(SourceFilesReader reader) { g_source_files = reader; }

std::string report(const Cell* error) {
    if (!real_q(error)) return support::interim_report(error);
    const Cell e = *error;
    Cell* saved = stack::g_top;
    Cell* buffer = string::make_empty_at(stack::push_cell(), 256);
    write_report(buffer, e);
    std::string out;
    // Read out before the stack top is set back, while the buffer cell is still on the stack.
    for (int32_t i = 0; i < string::length_from_start(buffer); i++)
        put_utf8(out, string::char_at(buffer, i));
    stack::g_top = saved;
    return out;
}

// ---------------------------------------------------------------- actions

int form(Cell* value, Cell* buffer, Cell*, int part) {
    int32_t start = string::length_from_start(buffer);
    if (real_q(value)) {
        write_report(buffer, *value);
    } else {
        std::string text = support::interim_report(value);
        string::append_utf8(buffer, text.data(), uint32_t(text.size()));
    }
    // The report is written whole whatever part is; the answer is what remains of part and may be
    // negative.
    return part - appended_since(buffer, start);
}

int mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* arg, int part,
         int indent) {
    // An interim error has no fields to mold, so it reads the same molded as formed.
    if (!real_q(value)) return form(value, buffer, arg, part);
    if (!only) {
        string::append_c_string(buffer, "make error! [");
        // The length of "make error! [", which counts against the limit like the fields do.
        part -= 13;
    }
    // Fields are indented one level deeper than the error; the closing bracket goes back to the
    // error's own indent.
    part = object::mold_fields(value, buffer, only, all, flat, arg, part, true, indent + 1, true);
    if (indent > 0) part = support::mold_indent(buffer, indent, part);
    if (!only) {
        string::append_c_string(buffer, "]");
        part -= 1;
    }
    return part;
}

Cell* eval_path(Cell* parent, Cell* element, Cell* value, Cell* path, Cell* grandparent,
                Cell* previous, int index, bool case_, bool get, bool last, bool notify) {
    // An interim error has no context in which a path element could be looked up.
    if (!real_q(parent)) not_done_raise();
    return object::eval_path(parent, element, value, path, grandparent, previous, index, case_,
                             get, last, notify);
}

// Compared as objects; the operands are not retyped in place.
int compare(Cell* value1, Cell* value2, int op) {
    if (!value2->is(TYPE_ERROR)) return COMPARE_UNCOMPARABLE;
    // If either side is interim, the two are equal only when both payload words match, that is the
    // same id and the very same argument block, not merely equal arguments.
    if (!real_q(value1) || !real_q(value2))
        return value1->data1 == value2->data1 && value1->data2 == value2->data2 ? 0 : COMPARE_UNCOMPARABLE;
    Cell a = *value1, b = *value2;
    b.set_type(TYPE_OBJECT);
    return object::compare(&a, &b, op);
}

void register_type() {
    // From here on, raised errors are built by make_value and turned into C text by form_value.
    support::set_error_maker(&make_value);
    support::set_error_former(&form_value);
    // The actions marked inherit come from object!, the parent type given below, which works
    // because an error shares its cell layout.
    static const SlotTable slots = make_slots(
        /*  1 */ own<A_MAKE>(&make), E, inherit<A_REFLECT>(), E, own<A_FORM>(&form),
        /*  6 */ own<A_MOLD>(&mold), own<A_EVAL_PATH>(&eval_path), E, own<A_COMPARE>(&compare),
        /* 10 */ E, E, E, E, E,
        /* 15 */ E, E, E, E, E, E, E, E,
        /* 23 */ E, E, E, E, E, E, E, inherit<A_COPY>(),
        /* 31 */ inherit<A_FIND>(), E, E, E, E, E, E, E,
        /* 39 */ E, E, E, E, E, inherit<A_SELECT>(), E, E,
        /* 47 */ E, E, E, E, E, E, E, E,
        /* 55 */ E, E, E, E, E, E, E, E);
    registry::register_type(TYPE_ERROR, TYPE_OBJECT, "error!", slots);
}

}  // namespace zun::error
