/*
 * Gives library code its native routines and binds each one to a global word at start-up. A
 * routine takes its arguments as an array of cells and answers in one of two ways: a machine
 * integer read by the return type in its table row, or a cell written over the first argument.
 * Binding pairs a table of entries with a text of name: [spec] pairs purely by position, so both
 * must keep one order. The type and typeset predicates are bound the same way, from a text built
 * out of their own tables. The typeset predicates share a table of symbols and a cache of words
 * that binding fills and clears, so binding must come before their first call and again after a
 * new global context is made.
 */
#include "startup/routines.hpp"

#include "startup/console_terminal.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "core/console_out.hpp"
#include "core/runtime.hpp"
#include "core/support.hpp"
#include "core/symbols.hpp"
#include "datatypes/context.hpp"
#include "datatypes/function.hpp"
#include "datatypes/logic.hpp"
#include "datatypes/series/block.hpp"
#include "datatypes/series/file.hpp"
#include "datatypes/series/string.hpp"
#include "datatypes/typeset.hpp"
#include "datatypes/word.hpp"
#include "gui/event.hpp"
#include "interpreter/actions.hpp"
#include "interpreter/lexer.hpp"
#include "startup/boot_texts.hpp"
#include "interpreter/natives.hpp"
#include "interpreter/stack.hpp"
#include "interpreter/trace.hpp"
#include "platform/platform.hpp"
#include "services/clipboard.hpp"
#include "services/files.hpp"
#include "services/csv_text.hpp"
#include "services/json_text.hpp"
#include "services/os_info.hpp"

namespace zun::routines {

namespace {

using routine::MachineResult;

// Passed to runtime::fatal when a spec text and its entries do not fit together, which only a
// mistake in the tables below can cause.
constexpr int ASSERTION_FAILED = 98;
// A tuple keeps its length in the header, above the type bits: length 3 adds 3 << 19 to
// TYPE_TUPLE.
constexpr uint32_t TUPLE_LENGTH_SHIFT = 19;
// Marks an entry that leaves its answer in args[0]. It does not mean that the routine answers
// none.
constexpr int32_t NONE_RESULT = routine::NO_RETURN_TYPE;

// Only for entries whose table row says TYPE_INTEGER; under NONE_RESULT the caller would look in
// args[0] instead.
MachineResult integer_result(int32_t n) { return MachineResult{n, 0.0}; }
// The same for rows that say TYPE_LOGIC: 1 is true, 0 is false.
MachineResult truth(bool b) { return MachineResult{b ? 1 : 0, 0.0}; }
// For routines that write their own result.
MachineResult stored(Cell* args, const Cell& value) {
    // The answer takes the first argument's slot, so a routine must have finished with args[0] by
    // now. Routines without parameters, such as last_lf_q, write here too, so the slot has to
    // exist even for them.
    args[0] = value;
    return MachineResult{};
}

// The word has no context: it can name something in an error message, but no value can be looked
// up through it.
Cell routine_word(const char* name) {
    return make_cell(TYPE_WORD, 0, symbol::make(name), context::NO_INDEX);
}

// For parameters whose spec says any-type!, where the spec lets every value in and the routine
// must check the type itself. It does not return, so callers can use it as the last case of a
// switch without a break.
[[noreturn]] void expect_arg(const char* routine, const Cell& value, const char* parameter) {
    const Cell name = routine_word(routine), type = make_cell(TYPE_DATATYPE, value.type()),
               param = routine_word(parameter);
    support::fire_error(ErrorId::script_expect_arg, &name, &type, &param);
}

// An empty string is the sign of failure, so callers test for it before they hand the path to the
// system.
std::string os_path(Cell* file) {
    std::string path;
    // Whatever a failed conversion left in path is dropped, so that part of a name is not taken
    // for the whole.
    if (!file::to_os_c_string(file, path)) path.clear();
    return path;
}

// ---------------------------------------------------------------- environment

MachineResult quit_return(Cell* args) {
    // At once: no clean-up beyond handing over what stdio still holds and
    // the terminal the console took.
    console_terminal::release_terminal();
    // This call ends the process, which is why no result follows it.
    console_out::exit_checked(args[0].as_int());
}

// Sets the word in the context it is bound to and answers the value. Any of the four word types
// will do; other values raise an error.
MachineResult set_quiet(Cell* args) {
    // Both arguments are copied out first, since stored writes over args[0] at the end.
    Cell word = args[0];
    const Cell value = args[1];
    switch (word.type()) {
        case TYPE_WORD: case TYPE_SET_WORD: case TYPE_GET_WORD: case TYPE_LIT_WORD: break;
        default: expect_arg("set-quiet", word, "word");
    }
    // For a word cell, data1 is the context it is bound to, so the word need not be a global one.
    context::set_word_value(&word, &value, word.data1, false);
    return stored(args, value);
}

// Overwrites the slot at the series' current position and answers the value.
MachineResult set_slot_quiet(Cell* args) {
    const Cell series = args[0], value = args[1];
    // Only series whose buffers hold cells may pass. A string or binary holds characters or bytes,
    // and storing a Cell there would overrun its elements.
    switch (series.type()) {
        case TYPE_BLOCK: case TYPE_PAREN: case TYPE_PATH: case TYPE_LIT_PATH: case TYPE_SET_PATH:
        case TYPE_GET_PATH: break;
        default: expect_arg("set-slot-quiet", series, "series");
    }
    // At the tail there is no slot to set: for a block of 3 cells positioned at index 3 nothing is
    // written, and the value is still answered without an error.
    const int32_t at = block::head_index(&series);
    if (at >= 0 && at < block::length_from_start(&series)) {
        // The store that follows goes straight into the buffer, so the memory layer is told of it
        // first. data2 identifies that buffer.
        memory::written(series.data2);
        *block::cell_at(&series, at) = value;
    }
    return stored(args, value);
}

// A negative count becomes 0, so shifting by -3 leaves the number as it is rather than shifting
// the other way. The upper end is left to the callers, which treat 32 and above apart.
uint32_t shift_count(const Cell& bits) { return uint32_t(std::max(bits.as_int(), 0)); }

// Arithmetic shift: the sign bit fills in from the left.
MachineResult shift_right(Cell* args) {
    const int32_t data = args[0].as_int();
    const uint32_t bits = shift_count(args[1]);
    // C++ leaves a shift of a 32-bit number by 32 or more undefined, so the limit is spelled out:
    // -8 by 1 gives -4, -8 by 40 gives -1 and 8 by 40 gives 0.
    return stored(args, integer_cell(bits >= 32 ? (data < 0 ? -1 : 0) : data >> bits));
}

// Done on unsigned numbers, so bits may pass through the sign bit without signed overflow: 1 by 31
// gives -2147483648, and 1 by 32 gives 0.
MachineResult shift_left(Cell* args) {
    const uint32_t data = uint32_t(args[0].as_int()), bits = shift_count(args[1]);
    return stored(args, integer_cell(int32_t(bits >= 32 ? 0 : data << bits)));
}

// Zeros fill in from the left, unlike shift_right: -8 by 1 gives 2147483644, not -4.
MachineResult shift_logical(Cell* args) {
    const uint32_t data = uint32_t(args[0].as_int()), bits = shift_count(args[1]);
    return stored(args, integer_cell(int32_t(bits >= 32 ? 0 : data >> bits)));
}

MachineResult last_lf_q(Cell* args) {
    return stored(args, logic::make_value(natives::last_line_end() != 0));
}

MachineResult get_current_dir(Cell* args) {
    Cell* dir = file::get_current_dir();
    // Whatever type the pushed cell came with, the script must see a file! value.
    dir->set_type(TYPE_FILE);
    // Copied before the pop gives the slot up; os_info_ and read_clipboard follow the same order.
    const Cell result = *dir;
    stack::pop(1);
    return stored(args, result);
}

MachineResult set_current_dir(Cell* args) {
    const std::string path = os_path(&args[0]);
    // A path that cannot be converted and a directory that cannot be entered raise the same error,
    // which carries the file as the script gave it.
    if (path.empty() || !platform::set_current_dir(path.c_str()))
        support::fire_error(ErrorId::access_cannot_open, &args[0]);
    return stored(args, shared_unset_cell);
}

MachineResult create_dir(Cell* args) {
    const std::string path = os_path(&args[0]);
    // The empty path is tested first, so a failed conversion does not reach the file system.
    if (path.empty() || !file_io::create_directory(path.c_str()))
        support::fire_error(ErrorId::access_no_create, &args[0]);
    return stored(args, shared_unset_cell);
}

MachineResult exists_q(Cell* args) {
    const std::string path = os_path(&args[0]);
    // Here a path that cannot be converted is no error, unlike in create_dir: it simply does not
    // exist.
    return truth(!path.empty() && file_io::exists_q(path.c_str()));
}

MachineResult os_info_(Cell* args) {
    const Cell info = *os_info::push_os_info();
    stack::pop(1);
    return stored(args, info);
}

// The first negative component, in argument order, is refused.
void check_components(Cell* args, int n) {
    // Only the lower bound is checked. What happens above 255 is up to each caller.
    for (int i = 0; i < n; i++)
        if (args[i].as_int() < 0) support::fire_error(ErrorId::script_invalid_arg, &args[i]);
}

// The first component sits in the lowest byte of packed, the second in the next, and so on.
Cell tuple_cell(uint32_t length, uint32_t packed) {
    return make_cell(TYPE_TUPLE | length << TUPLE_LENGTH_SHIFT, packed, 0, 0);
}

MachineResult as_color(Cell* args) {
    check_components(args, 3);
    uint32_t packed = 0;
    // Only the low 8 bits of a component count, so 300 becomes 44. The values 255, 128 and 0 pack
    // to 0x0080FF.
    for (int i = 0; i < 3; i++) packed |= (uint32_t(args[i].as_int()) & 0xFF) << (8 * i);
    return stored(args, tuple_cell(3, packed));
}

// The components are or-ed in unreduced, as the packed form always was.
MachineResult as_ipv4(Cell* args) {
    // Serves both as-ipv4 and as-rgba, which differ only in their specs.
    check_components(args, 4);
    uint32_t packed = 0;
    // The values 192, 168, 0 and 1 pack to 0x0100A8C0. With no mask here, bits of a component
    // above 255 run into the components after it, where as_color would cut them off.
    for (int i = 0; i < 4; i++) packed |= uint32_t(args[i].as_int()) << (8 * i);
    return stored(args, tuple_cell(4, packed));
}

// Counts characters by stepping from lead byte to lead byte without checking the bytes between.
// Only the buffer of start is read; pos gives just an offset, so both must be positions in the
// same series.
MachineResult count_chars(Cell* args) {
    const Cell start = args[0], pos = args[1];
    memory::SeriesBuffer* b = memory::buffer_of(start.data2);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(b->head_ptr());
    const int64_t size = b->tail - b->head;
    int64_t i = int64_t(start.data1);
    // A position beyond the data is pulled back to its end. When start is at or after pos the loop
    // does not run and the count is 0.
    const int64_t end = std::min<int64_t>(int64_t(pos.data1), size);
    int32_t count = 0;
    while (i < end) {
        const uint8_t lead = bytes[i];
        // The lead byte tells the length: 61 C3 A9 moves by 1 and then by 2, which makes 2
        // characters. A stray continuation byte counts as one character of one byte, so i moves on
        // whatever the bytes are.
        i += lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        count++;
    }
    return integer_result(count);
}

// In cells, not bytes.
int32_t stack_size() { return int32_t(stack::g_top - stack::g_bottom); }

MachineResult stack_size_q(Cell*) { return integer_result(stack_size()); }

// Positions count from 1 at the bottom of the stack.
MachineResult pick_stack(Cell* args) {
    const int32_t idx = args[0].as_int();
    // The position equal to the size is refused too: with a size of 5, positions 1 to 4 answer a
    // cell, and 5 answers none.
    if (idx <= 0 || idx >= stack_size()) return stored(args, shared_none_cell);
    return stored(args, stack::g_bottom[idx - 1]);
}

// The arguments base of the innermost function call: the record pushed just
// above that call's own saved it. Outside any function, the bottom's.
MachineResult frame_index_q(Cell*) {
    const stack::CallFrame* above = stack::top_frame();
    // With no record at all there is no saved base to read, so the answer is 0.
    if (!above) return integer_result(0);
    // Walks down with above kept one record over r, because a call's base is saved in the record
    // over it and not in its own. The step above = r-- moves both down by one.
    for (const stack::CallFrame* r = above - 1; r >= stack::g_frame_bottom; above = r--)
        if (r->kind() == stack::FUNCTION_FRAME)
            return integer_result(int32_t(stack::cell_index(above->saved_base)));
    // No function record was found, so the base saved in the bottom record stands in.
    return integer_result(int32_t(stack::cell_index(stack::g_frame_bottom->saved_base)));
}

// Innermost first: each named call's word and where its arguments start. The
// record of this routine's own call is left out.
MachineResult collect_calls(Cell* args) {
    // The caller supplies the block; word and position pairs are added after what it already
    // holds.
    const Cell blk = args[0];
    // These two symbols stand on records that carry no name of a called function, so such records
    // are passed over below.
    const uint32_t body = words::get(words::body)->data2, anon = words::get(words::anon)->data2;
    const stack::CallFrame* record = stack::g_frame_top;
    // The top pointer lies one past the newest record. This step lands on the record of this
    // routine's own call, and the loop steps below it before it reads anything.
    if (record > stack::g_frame_bottom) --record;
    // The bottom record is left out as well. With records 0 to 4 on the stack, 4 is this call, and
    // the loop looks at 3, 2 and 1.
    while (record > stack::g_frame_bottom + 1) {
        --record;
        const uint32_t symbol = record->symbol();
        // Calls made from library code are hidden along with the unnamed ones, so the list shows
        // the script's own calls.
        if (!symbol || symbol == body || symbol == anon || record->library()) continue;
        // Appending moves buffers, never frame records.
        const Cell word = context::resolve_symbol(record->name_context, symbol);
        block::append_cell(&blk, &word);
        // Recorded as an index from the stack's bottom, the same kind of number that frame_index_q
        // answers.
        const Cell position = integer_cell(int32_t(stack::cell_index(record->saved_base)));
        block::append_cell(&blk, &position);
    }
    return stored(args, blk);
}

MachineResult tracing_q(Cell* args) {
    return stored(args, logic::make_value(interpreter::tracing_active()));
}

MachineResult read_clipboard(Cell* args) {
    const Cell value = *clipboard::push_read_clipboard();
    stack::pop(1);
    return stored(args, value);
}

MachineResult write_clipboard(Cell* args) { return truth(clipboard::write_clipboard(&args[0])); }

MachineResult write_stdout(Cell* args) {
    // With no target given, the data goes to standard output.
    file_io::write_target(nullptr, &args[0], nullptr, nullptr, false, false, false);
    // Flushed on each call, so the text does not wait in a buffer after the routine has returned.
    console_out::flush_checked();
    return stored(args, shared_unset_cell);
}

// The console engine's start-up failures that are no error! value go where
// error reports go.
MachineResult write_stderr(Cell* args) {
    file_io::write_standard_error(&args[0]);
    return stored(args, shared_unset_cell);
}

// One row of a binding table. return_type says where the answer is found: a datatype means the
// machine result is turned into that type, NONE_RESULT means the cell is in args[0].
struct Environment {
    routine::Entry entry;
    int32_t return_type;
};

// ---------------------------------------------------------------- library routines

// JSON string escapes decoded in place.
MachineResult unescape(Cell* args) {
    // The string in args[0] is itself changed, so it already stands where the answer belongs and
    // nothing needs storing.
    if (!json_text::unescape(&args[0])) support::fire_error(ErrorId::script_invalid_data, &args[0]);
    return MachineResult{};
}

// The library's JSON functions try these first: a one-value block, or none
// where the library must do the work itself.
MachineResult json_decode(Cell* args) {
    // The decoded value is left on the stack; the scope drops it again on either way out, after
    // the answer has been copied into args[0].
    stack::StackScope scope;
    if (!json_text::decode(&args[0])) return stored(args, shared_none_cell);
    // Taken before push_new puts the block on top of it.
    const Cell value = *stack::top();
    // The block keeps a decoded value that is itself none apart from the bare none that means the
    // work was not done here.
    Cell* result = block::push_new(1);
    block::append_cell(result, &value);
    return stored(args, *result);
}

MachineResult json_encode(Cell* args) {
    stack::StackScope scope;
    // Anything but a logic! counts as off, so a none passed for an option left out is fine.
    const bool ascii = args[2].is(TYPE_LOGIC) && args[2].data1;
    if (!json_text::encode(&args[0], &args[1], ascii)) return stored(args, shared_none_cell);
    return stored(args, *stack::top());
}

// load-csv and to-csv try these first: the answer, or none where the
// library must do the work itself.
bool csv_delimiter_q(const Cell& c) { return c.is(TYPE_CHAR) || c.is(TYPE_STRING); }

// Tries to decode the text with the given options. They hold pointers into args, so they are used
// up before stored writes over args[0].
MachineResult csv_decode(Cell* args) {
    stack::StackScope scope;
    // An argument that is not a word, or is an unknown word, ends up as the rows shape below.
    const std::string_view shape = args[4].is(TYPE_WORD) ? symbol::name(args[4].data2) : "";
    // Trimming is on for any value that is not false, and column names count only when they come
    // as a block.
    const csv_text::DecodeOptions options{
        &args[1], args[2].data2, !logic::false_value(&args[3]),
        shape == "flat" ? csv_text::Shape::flat : shape == "columns" ? csv_text::Shape::columns : csv_text::Shape::rows,
        args[5].is(TYPE_BLOCK) ? &args[5] : nullptr};
    // A delimiter of another type is not an error here: the answer is none, and the library deals
    // with it.
    if (!csv_delimiter_q(args[1]) || !csv_text::decode(&args[0], options))
        return stored(args, shared_none_cell);
    return stored(args, *stack::top());
}

// Answers true or false instead of a value or none, as its row's TYPE_LOGIC says.
MachineResult csv_records(Cell* args) {
    return truth(csv_text::records(&args[0], &args[1], args[2].as_int()));
}

MachineResult csv_encode(Cell* args) {
    stack::StackScope scope;
    // The delimiter is tested first, as in csv_decode, so encode only meets a char! or a string!.
    if (!csv_delimiter_q(args[1]) || !csv_text::encode(&args[0], &args[1], args[2].data2, args[3].as_int()))
        return stored(args, shared_none_cell);
    return stored(args, *stack::top());
}

// rejoin tries this after reducing its block: the answer, or none where the
// library must do the work itself.
MachineResult join_texts(Cell* args) {
    stack::StackScope scope;
    // The spec lets any value in, so one that is not a block is handed back to the library with
    // none.
    if (!args[0].is(TYPE_BLOCK) || !string::join_texts(&args[0])) return stored(args, shared_none_cell);
    return stored(args, *stack::top());
}

// In the order of the specs below.
constexpr Environment k_environment[] = {
    {quit_return, NONE_RESULT},     {set_quiet, NONE_RESULT},     {set_slot_quiet, NONE_RESULT},
    {shift_right, NONE_RESULT},     {shift_left, NONE_RESULT},    {shift_logical, NONE_RESULT},
    {last_lf_q, NONE_RESULT},       {get_current_dir, NONE_RESULT}, {set_current_dir, NONE_RESULT},
    {create_dir, NONE_RESULT},      {exists_q, TYPE_LOGIC},       {os_info_, NONE_RESULT},
    {as_color, NONE_RESULT},        {as_ipv4, NONE_RESULT},       {as_ipv4, NONE_RESULT},
    {count_chars, TYPE_INTEGER},    {stack_size_q, TYPE_INTEGER}, {pick_stack, NONE_RESULT},
    {frame_index_q, TYPE_INTEGER},  {collect_calls, NONE_RESULT}, {tracing_q, NONE_RESULT},
    {read_clipboard, NONE_RESULT},  {write_clipboard, TYPE_LOGIC}, {write_stdout, NONE_RESULT},
    {write_stderr, NONE_RESULT},    {unescape, NONE_RESULT},      {json_decode, NONE_RESULT},  {json_encode, NONE_RESULT},
    {csv_decode, NONE_RESULT},    {csv_records, TYPE_LOGIC},    {csv_encode, NONE_RESULT},
    {join_texts, NONE_RESULT},
};

// Each name must stand at the same place as its entry in k_environment. Binding checks the number
// of pairs and their form but not which entry a name gets, so two swapped lines would bind the
// wrong code without a word. as_ipv4 stands twice in the table because two names here use it.
constexpr char k_environment_specs[] = R"zun(
quit-return: ["Stops evaluation and exits the program with a given status"
    status [integer!] "Process termination value to return"]
set-quiet: ["Set an object's field to a value without triggering eventual object's events"
    word [any-type!] value [any-type!] return: [any-type!]]
set-slot-quiet: ["Set a value in series without triggering eventual owner's events"
    series [any-type!] value [any-type!]]
shift-right: ["Shift bits to the right" data [integer!] bits [integer!]]
shift-left: ["Shift bits to the left" data [integer!] bits [integer!]]
shift-logical: ["Shift bits to the right (unsigned)" data [integer!] bits [integer!]]
last-lf?: ["Internal Use Only"]
get-current-dir: ["Returns the platform's current directory for the process"]
set-current-dir: ["Sets the platform's current process directory" path [file!]]
create-dir: ["Create the given directory" path [file!]]
exists?: ["Returns TRUE if the file exists" path [file!] return: [logic!]]
os-info: ["Returns detailed operating system version information"]
as-color: ["Combine R, G and B values into a tuple" r [integer!] g [integer!] b [integer!]]
as-ipv4: ["Combine a, b, c and d values into a tuple"
    a [integer!] b [integer!] c [integer!] d [integer!]]
as-rgba: ["Combine R, G, B and A color components into a tuple"
    r [integer!] g [integer!] b [integer!] a [integer!]]
count-chars: ["Count UTF-8 encoded characters between two positions in a binary series"
    start [binary!] pos [binary!] return: [integer!]]
stack-size?: [return: [integer!]]
pick-stack: [idx [integer!]]
frame-index?: [return: [integer!]]
collect-calls: [blk [block!]]
tracing?: []
read-clipboard: ["Return the contents of the system clipboard"
    return: [any-type!] "false on failure, none if empty, otherwise: string!, block! of files!, or an image!"]
write-clipboard: ["Write content to the system clipboard"
    data [any-type!] "string!, block! of files!, an image! or none!"
    return: [logic!] "indicates success"]
write-stdout: ["Write data to STDOUT" data [any-type!]]
write-stderr: ["Write data to STDERR" data [any-type!]]
unescape: [str [string!] "(modified)" return: [string!]]
decode-json-text: [text [string!]]
encode-json-text: [data [any-type!] indent [any-type!] ascii [any-type!]]
decode-csv-text: [text [string!] delimiter [any-type!] quote [char!] trim [any-type!]
    shape [word!] names [any-type!]]
decode-csv-records: [rows [block!] names [block!] length [integer!] return: [logic!]]
encode-csv-text: [data [block!] delimiter [any-type!] quote [char!] size [integer!]]
join-texts: [block [any-type!]]
)zun";

// ---------------------------------------------------------------- predicates

template <uint32_t TYPE> MachineResult type_q(Cell* args) { return truth(args[0].type() == TYPE); }

// The name carries its question mark, since it goes into the generated spec text as it is.
struct TypeTest {
    const char* name;
    routine::Entry entry;
    uint32_t type;
};

// The rows may stand in any order: the spec text is built from this same table, so names and
// entries cannot drift apart.
constexpr TypeTest k_type_tests[] = {
    {"bitset?", type_q<TYPE_BITSET>, TYPE_BITSET},       {"binary?", type_q<TYPE_BINARY>, TYPE_BINARY},
    {"block?", type_q<TYPE_BLOCK>, TYPE_BLOCK},         {"char?", type_q<TYPE_CHAR>, TYPE_CHAR},
    {"email?", type_q<TYPE_EMAIL>, TYPE_EMAIL},         {"file?", type_q<TYPE_FILE>, TYPE_FILE},
    {"float?", type_q<TYPE_FLOAT>, TYPE_FLOAT},         {"get-path?", type_q<TYPE_GET_PATH>, TYPE_GET_PATH},
    {"get-word?", type_q<TYPE_GET_WORD>, TYPE_GET_WORD},   {"hash?", type_q<TYPE_HASH>, TYPE_HASH},
    {"integer?", type_q<TYPE_INTEGER>, TYPE_INTEGER},     {"issue?", type_q<TYPE_ISSUE>, TYPE_ISSUE},
    {"lit-path?", type_q<TYPE_LIT_PATH>, TYPE_LIT_PATH},   {"lit-word?", type_q<TYPE_LIT_WORD>, TYPE_LIT_WORD},
    {"logic?", type_q<TYPE_LOGIC>, TYPE_LOGIC},         {"map?", type_q<TYPE_MAP>, TYPE_MAP},
    {"none?", type_q<TYPE_NONE>, TYPE_NONE},           {"pair?", type_q<TYPE_PAIR>, TYPE_PAIR},
    {"paren?", type_q<TYPE_PAREN>, TYPE_PAREN},         {"path?", type_q<TYPE_PATH>, TYPE_PATH},
    {"percent?", type_q<TYPE_PERCENT>, TYPE_PERCENT},     {"refinement?", type_q<TYPE_REFINEMENT>, TYPE_REFINEMENT},
    {"set-path?", type_q<TYPE_SET_PATH>, TYPE_SET_PATH},   {"set-word?", type_q<TYPE_SET_WORD>, TYPE_SET_WORD},
    {"string?", type_q<TYPE_STRING>, TYPE_STRING},       {"tag?", type_q<TYPE_TAG>, TYPE_TAG},
    {"time?", type_q<TYPE_TIME>, TYPE_TIME},           {"typeset?", type_q<TYPE_TYPESET>, TYPE_TYPESET},
    {"tuple?", type_q<TYPE_TUPLE>, TYPE_TUPLE},         {"unset?", type_q<TYPE_UNSET>, TYPE_UNSET},
    {"url?", type_q<TYPE_URL>, TYPE_URL},             {"word?", type_q<TYPE_WORD>, TYPE_WORD},
    {"image?", type_q<TYPE_IMAGE>, TYPE_IMAGE},         {"date?", type_q<TYPE_DATE>, TYPE_DATE},
    {"money?", type_q<TYPE_MONEY>, TYPE_MONEY},         {"ref?", type_q<TYPE_REF>, TYPE_REF},
    {"point2D?", type_q<TYPE_POINT2D>, TYPE_POINT2D}, {"point3D?", type_q<TYPE_POINT3D>, TYPE_POINT3D},
    {"handle?", type_q<TYPE_HANDLE>, TYPE_HANDLE},       {"error?", type_q<TYPE_ERROR>, TYPE_ERROR},
    {"action?", type_q<TYPE_ACTION>, TYPE_ACTION},       {"native?", type_q<TYPE_NATIVE>, TYPE_NATIVE},
    {"datatype?", type_q<TYPE_DATATYPE>, TYPE_DATATYPE},   {"function?", type_q<TYPE_FUNCTION>, TYPE_FUNCTION},
    {"object?", type_q<TYPE_OBJECT>, TYPE_OBJECT},       {"op?", type_q<TYPE_OP>, TYPE_OP},
    {"routine?", type_q<TYPE_ROUTINE>, TYPE_ROUTINE},     {"vector?", type_q<TYPE_VECTOR>, TYPE_VECTOR},
};
// Every row names its type (type 0, end!, is never one): callers answer the
// test from it without calling the entry.
constexpr bool every_type_named() {
    // A row written without its last field would get type 0, and the assertion below then stops
    // the build.
    for (const TypeTest& t : k_type_tests)
        if (t.type == 0) return false;
    return true;
}
static_assert(every_type_named());

// Each typeset predicate reads its typeset word at the time of the call, so a
// script that redefines the word changes the predicate.
constexpr const char* k_typeset_words[] = {
    "any-list!", "any-block!", "any-function!", "any-object!", "any-path!", "any-string!",
    "any-word!", "series!",    "number!",       "immediate!",  "scalar!",   "all-word!",
    "any-point!", "planar!",
};
// The symbols, the cached words and the entries are all sized by this, so a new typeset needs only
// its word in the list above.
constexpr uint32_t TYPESET_TESTS = sizeof k_typeset_words / sizeof k_typeset_words[0];
// Filled by bind_predicates, with the same index as the words; typeset_value depends on it.
uint32_t g_typeset_symbols[TYPESET_TESTS];
// Each typeset word as the global context holds it, kept once found there:
// a context only grows, so the word's index stays good until the next
// start-up makes another global context.
Cell g_typeset_words[TYPESET_TESTS];

// Finds the current value of typeset word i, or null while the global context has no such word.
const Cell* typeset_value(uint32_t i) {
    Cell& word = g_typeset_words[i];
    // A context id of 0 marks a word not looked up yet.
    if (!word.data1) {
        const NodeId global = context::global();
        const int32_t index = context::find_word(global, g_typeset_symbols[i], true);
        // A miss is not kept, so the next call looks again and finds a word defined in the
        // meantime.
        if (index < 0) return nullptr;
        word = word::context_word_at(global, uint32_t(index));
        // Sets the context for the lookup below and at the same time marks the slot as filled.
        word.data1 = global;
    }
    // Only the word's place is cached; its value is fetched anew on each call.
    return context::value_address(&word, word.data1);
}

// An entry receives nothing but its arguments, so the typeset's index has to be part of the
// function itself, and each typeset gets its own instance.
template <uint32_t I> MachineResult typeset_q(Cell* args) {
    const Cell* ts = typeset_value(I);
    // If the word is missing or now holds something other than a typeset, the test answers false
    // instead of raising an error.
    return truth(ts && ts->is(TYPE_TYPESET) && typeset::has(ts, args[0].type()));
}

// Turns the numbers 0 to 13 into the table typeset_q<0> to typeset_q<13>, in the order of the
// words.
template <uint32_t... I>
constexpr std::array<routine::Entry, sizeof...(I)> typeset_entries(std::integer_sequence<uint32_t, I...>) {
    return {typeset_q<I>...};
}
constexpr auto k_typeset_entries = typeset_entries(std::make_integer_sequence<uint32_t, TYPESET_TESTS>{});

// ---------------------------------------------------------------- binding

// The block of name: [spec] pairs the text holds, pushed.
Cell* load_specs(const std::string& text) {
    // The result stays on the stack, so the caller needs an open StackScope and may use the
    // pointer only inside it.
    Cell* specs = stack::push_cell();
    boot_texts::load(specs, text.data(), text.size());
    return specs;
}

// Makes the routine value from its spec and entry and stores it under the global word of that
// name. The scope clears what was pushed, so binding many routines does not fill the stack.
void bind_routine(const Cell& name, const Cell& spec, routine::Entry entry, int32_t return_type) {
    stack::StackScope scope;
    Cell* value = routine::push(&spec, nullptr, routine::register_entry(entry), return_type, false);
    // The name comes as a set-word from the spec text; only its symbol is used, to get the word in
    // the global context.
    Cell word = *word::make_global_from_symbol(name.data2);
    word::set_value(&word, value);
}

// Binds the pairs of the specs block with the entries in their order.
template <typename EntryAt>
void bind_block(const std::string& text, uint32_t count, EntryAt entry_at) {
    stack::StackScope scope;
    const Cell* specs = load_specs(text);
    // Each routine takes two cells, its name and its spec: the 32 rows of k_environment need 64. A
    // missing or extra spec stops start-up here, before anything of this text is bound.
    if (uint32_t(block::length_from_start(specs)) != 2 * count) runtime::fatal(ASSERTION_FAILED);
    for (uint32_t i = 0; i < count; i++) {
        // Pair i lies at cells 2i and 2i + 1, so pair 3 is read from cells 6 and 7.
        const Cell name = *block::cell_at(specs, int32_t(2 * i));
        const Cell spec = *block::cell_at(specs, int32_t(2 * i + 1));
        // Catches a text that has slipped by one cell, which the count alone would let through.
        if (!name.is(TYPE_SET_WORD) || !spec.is(TYPE_BLOCK)) runtime::fatal(ASSERTION_FAILED);
        const Environment e = entry_at(i);
        bind_routine(name, spec, e.entry, e.return_type);
    }
}

// Builds one spec text for all predicates, type tests first and typeset tests after them, and
// binds it in one go.
void bind_predicates() {
    std::string text;
    for (const TypeTest& t : k_type_tests) {
        routine::register_type_test(t.entry, t.type);
        text += std::string(t.name) +
                ": [\"Returns true if the value is this type\" value [any-type!] return: [logic!]]\n";
    }
    for (const char* ts : k_typeset_words) {
        std::string name(ts);
        // Drops the exclamation mark, so any-list! gives the predicate any-list? and the wording
        // of its description.
        name.pop_back();
        text += name + "?: [\"Returns true if the value is any type of " + name +
                "\" value [any-type!] return: [logic!]]\n";
    }
    constexpr uint32_t types = sizeof k_type_tests / sizeof k_type_tests[0];
    for (uint32_t i = 0; i < TYPESET_TESTS; i++) {
        g_typeset_symbols[i] = symbol::make(k_typeset_words[i]);
        // Emptied on every start-up, so that typeset_value looks the word up in the new global
        // context and does not use an index from the old one.
        g_typeset_words[i] = Cell{};
        routine::register_typeset_test(k_typeset_entries[i], g_typeset_symbols[i]);
    }
    bind_block(text, types + TYPESET_TESTS, [](uint32_t i) {
        // Follows the order in which the text was built: indexes below types are type tests, and
        // index types itself is the first typeset test, any-list?.
        return Environment{i < types ? k_type_tests[i].entry : k_typeset_entries[i - types], TYPE_LOGIC};
    });
}

}  // namespace

// The global context must exist by now, since each routine is stored under a word in it.
void bind_all() {
    constexpr uint32_t count = sizeof k_environment / sizeof k_environment[0];
    bind_block(k_environment_specs, count, [](uint32_t i) { return k_environment[i]; });
    bind_predicates();
    event::bind_routines();
}

}  // namespace zun::routines
