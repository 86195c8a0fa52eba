/*
 * Holds the state and the helpers with which binary streams of values are read and written. On the
 * way in, fields already taken from the stream are checked and turned into cells, and bad input
 * ends in invalid_record with its position. Containers are placed in their destination before
 * their contents are read, so that a path in the stream can already lead through them from the
 * decode root. On the way out, g_writer remembers the path of each recorded node and numbers the
 * symbols by first use. Both sides must agree on how path steps are counted.
 */
#include "services/zunbin_state.hpp"

#include <cstring>

#include "core/collector.hpp"
#include "core/hashtable.hpp"
#include "core/memory.hpp"
#include "core/ownership.hpp"
#include "core/support.hpp"
#include "core/symbols.hpp"
#include "core/unicode.hpp"
#include "datatypes/context.hpp"
#include "datatypes/date.hpp"
#include "datatypes/error.hpp"
#include "datatypes/function.hpp"
#include "datatypes/logic.hpp"
#include "datatypes/money.hpp"
#include "datatypes/native.hpp"
#include "datatypes/object.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/series/block.hpp"
#include "datatypes/series/image.hpp"
#include "datatypes/series/map.hpp"
#include "interpreter/actions.hpp"
#include "interpreter/native_table.hpp"
#include "interpreter/stack.hpp"
#include "services/image_record.hpp"

namespace zun::zunbin {

DecodeState g_decode;
WriterState g_writer;
// Chooses between two layouts in read_native: when true, a spec is read into a temporary block;
// when false, as for boot data, it stays in the destination after its native.
bool g_codec_q = true;

namespace {

constexpr uint32_t CELL = sizeof(Cell);


// The table may start at any address, so the four bytes are copied instead of read through a
// uint32_t pointer.
uint32_t read_u32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Relies on the word types having consecutive numbers from TYPE_WORD to TYPE_REFINEMENT.
bool word_type_q(uint32_t type) { return type >= TYPE_WORD && type <= TYPE_REFINEMENT; }

// Spec (index 0, then optionally a spec cell) and body (index 1) of a
// function, op, or the owner of a word bound to a function's arguments.
const Cell* function_step(const Cell& fn, const uint32_t* indexes, uint32_t count, uint32_t& i,
                          const uint8_t* position, Cell& scratch) {
    const uint32_t k = indexes[i];
    // Step 0 means the spec. As the last step it gives the spec as a block; otherwise the next
    // step is used up here as well, so the path 0, 3 gives the fourth cell of the spec.
    if (k == 0) {
        if (i + 1 == count) {
            scratch = make_cell(TYPE_BLOCK, 0, fn.data2, 0);
            return &scratch;
        }
        const uint32_t j = indexes[++i];
        if (j >= cells_in(fn.data2)) invalid_record(position);
        return cells_of(fn.data2) + j;
    }
    // Step 1 gives the body block, and the caller's loop goes on into it. Ops have no such step
    // here.
    if (k == 1 && fn.is(TYPE_FUNCTION)) {
        const Cell* body = function::more_cell(&fn, function::MORE_BODY);
        if (!body->is(TYPE_BLOCK)) invalid_record(position);
        return body;
    }
    invalid_record(position);
}

}  // namespace

// ---------------------------------------------------------------- decoding

void invalid_record(const uint8_t* position) {
    // The position reported counts from 1, so the first byte of the stream is 1.
    const Cell index = integer_cell(int32_t(position - g_decode.origin + 1));
    // In fatal mode the error goes straight to the top-level handler instead of being raised.
    // Callers rely on this function not returning: several have no return value after it.
    if (g_decode.fatal) {
        Cell error;
        support::make_error(&error, ErrorId::script_zb_invalid_record, &index);
        stack::top_level_handler(&error);
    }
    support::fire_error(ErrorId::script_zb_invalid_record, &index);
}

void no_codec_type(uint32_t type) {
    const Cell datatype = make_cell(TYPE_DATATYPE, type);
    support::fire_error(ErrorId::access_no_codec, &datatype);
}

// Follows a path from the root, one index for each level: 2, 0 is the first cell inside the root's
// third cell, and an empty path is the root itself. The result may point to the static scratch
// cell, so it must be used before the next call.
const Cell* resolve_path(const uint32_t* indexes, uint32_t count, const uint8_t* position) {
    static Cell scratch;
    const Cell* at = &g_decode.root;
    for (uint32_t i = 0; i < count; i++) {
        const Cell current = *at;
        const uint32_t k = indexes[i];
        const uint32_t type = current.type();
        NodeId values = 0;
        uint32_t first = 0;
        if (block::any_block_q(type) || type == TYPE_MAP) {
            values = current.data2;
        } else if (type == TYPE_OBJECT || type == TYPE_ERROR) {
            values = context::cell_of(current.data1)->data2;
            // Path steps inside an error count from its first argument, because the writer sends
            // the code apart from the fields. Step 0 is therefore ARG1.
            if (type == TYPE_ERROR) first = error::ARG1;
        } else if (word_type_q(type)) {
            if (!current.data1) invalid_record(position);
            const Cell* c = context::cell_of(current.data1);
            // Arguments have no stored values to step through, so a word bound to them leads to
            // the spec or body of the function that owns the context.
            if (c->header & context::STACK_FLAG) {
                const Cell owner = *context::owner_of(current.data1);
                if (!owner.is(TYPE_FUNCTION)) invalid_record(position);
                at = function_step(owner, indexes, count, i, position, scratch);
                continue;
            }
            values = c->data2;
        } else if (type == TYPE_NATIVE || type == TYPE_ACTION) {
            values = current.data2;
        } else if (type == TYPE_FUNCTION || type == TYPE_OP) {
            at = function_step(current, indexes, count, i, position, scratch);
            continue;
        } else {
            invalid_record(position);
        }
        // The sum is made in 64 bits, so that an index near the top of the 32-bit range can't wrap
        // round to a small one when first is added.
        if (!values || uint64_t(k) + first >= cells_in(values)) invalid_record(position);
        at = cells_of(values) + first + k;
    }
    return at;
}

// Turns an index of the stream's table into a symbol id, making the symbol on first use and
// keeping its id in interned. An id of 0 there means not made yet; an index beyond the cache is
// looked up each time.
uint32_t table_symbol(uint32_t i, const uint8_t* position) {
    if (!g_decode.offsets || i >= g_decode.symbol_count) invalid_record(position);
    const bool cached = i < g_decode.interned.size();
    if (cached && g_decode.interned[i]) return g_decode.interned[i];
    const uint32_t offset = read_u32(g_decode.offsets + 4 * uint64_t(i));
    if (offset >= g_decode.names_size) invalid_record(position);
    const char* name = reinterpret_cast<const char*>(g_decode.names) + offset;
    // The search for the closing zero stops at the end of the names, so a last name without one
    // doesn't run on.
    const size_t length = strnlen(name, g_decode.names_size - offset);
    // Checked before it is interned: a symbol, once made, stays for the run.
    const auto* bytes = reinterpret_cast<const uint8_t*>(name);
    if (!length || !unicode::is_valid_utf8(bytes, bytes + length)) invalid_record(position);
    const uint32_t id = symbol::make_from_buffer(name, length);
    if (cached) g_decode.interned[i] = id;
    return id;
}

// For the types listed here sharing_key uses data2, so a type added to the list must keep the node
// of its data there.
bool series_value_q(uint32_t type) {
    switch (type) {
        case TYPE_BLOCK: case TYPE_PAREN: case TYPE_PATH: case TYPE_LIT_PATH: case TYPE_SET_PATH:
        case TYPE_GET_PATH: case TYPE_HASH: case TYPE_STRING: case TYPE_FILE: case TYPE_URL:
        case TYPE_TAG: case TYPE_EMAIL: case TYPE_REF: case TYPE_BINARY: case TYPE_VECTOR:
        case TYPE_IMAGE: case TYPE_MAP: case TYPE_BITSET:
            return true;
        default:
            return false;
    }
}

Cell money_value(const uint8_t payload[12], bool negative, uint32_t line, const uint8_t* position) {
    Cell value;
    // The first payload byte is passed apart from the other eleven, and a false result rejects the
    // record.
    if (!money::init_cell(&value, negative, payload[0], payload + 1)) invalid_record(position);
    value.header |= line;
    return value;
}

Cell date_value(uint32_t packed, double time, uint32_t line, const uint8_t* position) {
    const int32_t month = date::month_of(packed);
    const int32_t day = date::day_of(packed);
    // The day is checked against the month and year, so 30 February is refused.
    if (month < 1 || month > 12 || day < 1 || day > date::days_in_month(date::year_of(packed), month))
        invalid_record(position);
    if (date::has_time_q(packed)) {
        const double local = time + date::zone_seconds(packed);
        // The time of day must fall within one day after the zone is added: with a zone of 7200
        // seconds, -3600 gives 3600 and passes, while 82800 gives 90000 and fails. The negated
        // test refuses NaN too.
        if (!(local >= 0 && local < 86400)) invalid_record(position);
    } else if ((packed & date::ZONE_MASK) || time != 0) {
        // A date without a time must carry neither a zone nor a time.
        invalid_record(position);
    }
    Cell value = make_cell(TYPE_DATE | line, packed);
    value.set_double(time);
    return value;
}

Cell image_value(uint32_t width, uint32_t height, const uint8_t* pixels, uint32_t head,
                 uint32_t line) {
    Cell made = make_cell(TYPE_NONE);
    const NodeId record =
        width && height ? image_codec::bitmap_from_memory(width, height, 0, pixels) : 0;
    // An image with no width or height gets record 0 and its pixels aren't touched. The head and
    // the new-line flag are set afterwards, because make_at fills in the cell.
    image::make_at(&made, record, width, height);
    made.data1 = head;
    made.header |= line;
    return made;
}

const uint8_t* image_pixels(const Cell& image) {
    // Null tells write_body that there are no pixels to write.
    if (!image.data2 || !image::width_of(&image) || !image::height_of(&image)) return nullptr;
    return reinterpret_cast<const uint8_t*>(image_codec::get_bitmap(image.data2));
}

// Bound as the lexer binds: added to the global context when missing.
Cell global_word(uint32_t header, uint32_t symbol) {
    Cell word = make_cell(TYPE_WORD, context::global(), symbol, context::NO_INDEX);
    word.data3 = uint32_t(context::add_word(context::global(), &word));
    // The cell is a plain word while it is added; only then does it take the caller's header with
    // the real word type and flags.
    word.header = header;
    return word;
}

// Guards the index that a word will use to reach its value. It must lie in the context and name
// the same word there, where spellings with one canonical symbol count as equal.
void check_word_index(NodeId context, uint32_t symbol, int32_t index, const uint8_t* position) {
    if (index < 0 || uint32_t(index) >= context::word_count(context)) invalid_record(position);
    const Cell* word = cells_of(context::word_block(context)) + index;
    if (symbol::canonical(word->data2) != symbol::canonical(symbol)) invalid_record(position);
}

NodeId literal_context(int32_t literal, const uint8_t* position) {
    const Cell root = g_decode.root;
    // The literal counts from literal_base in the root block: base 10 and literal 3 give cell 13.
    // The sum is made in 64 bits so that it can't overflow.
    const int64_t at = int64_t(g_decode.literal_base) + literal;
    if (literal < 0 || at >= cells_in(root.data2)) invalid_record(position);
    const Cell value = cells_of(root.data2)[at];
    switch (value.type()) {
        case TYPE_OBJECT: case TYPE_FUNCTION: case TYPE_ERROR:
            return value.data1;
        default:
            invalid_record(position);
    }
}

Cell* push_native(uint32_t type, uint32_t index, const Cell* spec, const uint8_t* position) {
    const bool native = type == TYPE_NATIVE;
    const uint32_t limit = native ? natives::NATIVE_COUNT : uint32_t(ACTION_COUNT);
    // Indexes start at 1 and the tables at 0, hence index - 1 below. An empty table entry is
    // refused as well, since the value would have nothing to call.
    if (index < 1 || index > limit) invalid_record(position);
    if (native ? !natives::g_table[index - 1] : !actions::g_dispatch_table[index - 1])
        invalid_record(position);
    if (!spec->is(TYPE_BLOCK)) invalid_record(position);
    return native::push(type, spec, index);
}

// Turns the value just read at home into an op, in place. Exactly one cell must have been added
// since home was taken.
void make_op(NodeId destination, uint32_t home, uint32_t line, const uint8_t* position) {
    if (cells_in(destination) != home + 1) invalid_record(position);
    Cell* wrapped = cells_of(destination) + home;
    const uint32_t t = wrapped->type();
    if (t != TYPE_NATIVE && t != TYPE_ACTION && t != TYPE_FUNCTION) invalid_record(position);
    if (t == TYPE_FUNCTION) {
        // The function is kept as a clean copy, without its new-line flag, in its extra cells,
        // because the cell itself is about to become an op.
        Cell plain = *wrapped;
        plain.header = TYPE_FUNCTION;
        *function::more_cell(wrapped, function::MORE_OP_FUNCTION) = plain;
    }
    wrapped = cells_of(destination) + home;
    // The wrapped type goes into bits 16 and up, where the writer's case for ops reads it back.
    wrapped->header = TYPE_OP | t << 16 | line;
}

void read_native(NodeId destination, uint32_t type, uint32_t index, uint32_t line,
                 const uint8_t* position, void (*read_spec)(void* reader, NodeId into), void* reader) {
    stack::StackScope scope;
    // The holder on the stack keeps the temporary spec block reachable while cells are read into
    // it.
    Cell* holder = stack::push_cell();
    block::make_at(holder, 1);
    const uint32_t slot = cells_in(destination);
    // For boot data the native's place is reserved before its spec is read. With seven cells in
    // the destination, the native ends up in slot 7 and its spec in slot 8.
    if (!g_codec_q) *support::alloc_tail_cell(destination) = make_cell(TYPE_UNSET);
    const NodeId into = g_codec_q ? holder->data2 : destination;
    const uint32_t before = cells_in(into);
    read_spec(reader, into);
    // The callback must add exactly one cell, which is taken as the spec.
    if (cells_in(into) != before + 1) invalid_record(position);
    const Cell spec = cells_of(into)[before];
    Cell value = *push_native(type, index, &spec, position);
    value.header |= line;
    // Boot data: the natives and actions start-up makes; natives made later
    // by index take their spec from these.
    if (!g_codec_q) native::record_own_spec(type, index, spec.data2);
    if (g_codec_q) *support::alloc_tail_cell(destination) = value;
    else cells_of(destination)[slot] = value;
}

void read_error(NodeId destination, int32_t code, uint32_t line, const uint8_t* position,
                void (*read_field)(void* reader, NodeId into), void* reader) {
    if (!error::known_code(code)) invalid_record(position);
    const uint32_t home = cells_in(destination);
    {
        stack::StackScope scope;
        Cell spec = integer_cell(code);
        Cell made = *error::make(nullptr, &spec, TYPE_ERROR);
        made.header |= line;
        // The error is placed before its fields are read, so that paths in them can lead through
        // it.
        append(destination, made);
    }
    const NodeId values = context::cell_of(cells_of(destination)[home].data1)->data2;
    // FILES is saved and the block cut back to ARG1, so that the callback can append the fields in
    // order. The size check then proves one cell for each field, and FILES returns to its own
    // slot.
    const Cell files = cells_of(values)[error::FILES];
    cut_back(values, error::ARG1);
    for (uint32_t f = error::ARG1; f <= error::STACK; f++) read_field(reader, values);
    if (cells_in(values) != error::FILES) invalid_record(position);
    append(values, files);
}

void finish_object(NodeId context) {
    Cell object = *context::owner_of(context);
    // Handlers are worked out afresh from the finished context; the cells already in data3 don't
    // decide them.
    const NodeId info = object::build_on_set_info(context);
    if (object.data3) {
        // An existing handler block is refilled in place, so copies of the object cell that hold
        // the same data3 see the result. Its layout, with the index in the upper half of data2, is
        // the one write_object reads.
        Cell* cells = cells_of(object.data3);
        const Cell absent = make_cell(TYPE_PAIR, 0, object::NO_HANDLER << 16, 0);
        cells[0] = info ? cells_of(info)[0] : absent;
        cells[1] = info ? cells_of(info)[1] : absent;
    } else {
        object.data3 = info;
        *context::owner_of(context) = object;
    }
    // Comes last, because the test for a deep handler needs data3 to be in place.
    if (object.data3 && object::has_deep_handler_q(&object))
        ownership::set_owner(&object, &object, &shared_none_cell);
}

NodeId make_context(const std::vector<uint32_t>& symbols, uint32_t kind, bool stack, bool owner,
                    const uint8_t* position) {
    const uint32_t n = uint32_t(symbols.size());
    const NodeId context = context::create(n, stack, owner, 0, kind);
    for (uint32_t symbol : symbols) {
        const Cell word = make_cell(TYPE_WORD, 0, symbol, context::NO_INDEX);
        context::add_word(context, &word);
    }
    // One word is needed for each symbol, as the values and word indexes that follow count on it.
    // A list that leaves another number of words, as a repeated symbol would, is refused.
    if (context::word_count(context) != n) invalid_record(position);
    return context;
}

namespace {

// An op of a native or action holds its entry point's index where an op of a
// function holds its context.
bool op_of_function_q(const Cell& value) {
    return value.is(TYPE_OP) && op::wrapped_type(&value) == TYPE_FUNCTION;
}

}  // namespace

NodeId owner_context_of(const Cell& value, const uint8_t* position) {
    switch (value.type()) {
        case TYPE_OP:
            if (!op_of_function_q(value)) invalid_record(position);
            [[fallthrough]];
        case TYPE_OBJECT: case TYPE_FUNCTION: case TYPE_WORD: case TYPE_SET_WORD:
        case TYPE_LIT_WORD: case TYPE_GET_WORD:
            // A context of 0 falls through to the rejection below, so the result is never 0.
            if (value.data1) return value.data1;
            [[fallthrough]];
        default:
            invalid_record(position);
    }
}

// Finds the object or function that a reference stands for, even when the path leads to a word
// bound to it, because words and their owners are recorded under the same context.
Cell shared_owner(const Cell& earlier, uint32_t type, const uint8_t* position) {
    Cell value;
    if (type == TYPE_FUNCTION && op_of_function_q(earlier)) {
        value = earlier;
        // An op made by make_op keeps the function's fields, so a new header is enough to get the
        // function back.
        value.header = TYPE_FUNCTION;
        return value;
    }
    value = *context::owner_of(owner_context_of(earlier, position));
    if (value.type() != type) invalid_record(position);
    return value;
}

namespace {

void index_map(Cell* cell, const uint8_t* position) {
    const uint32_t n = cells_in(cell->data2);
    // Keys and values alternate, so an odd number of cells can't be a map. Each key's type is
    // checked before the index is built.
    if (n % 2) invalid_record(position);
    for (uint32_t i = 0; i < n; i += 2)
        if (!map::valid_key_type_q(cells_of(cell->data2)[i].type())) invalid_record(position);
    const Cell block = *cell;
    // make_at rewrites the cell, so the new-line flag is saved and put back.
    const uint32_t line = cell->header & NEW_LINE_FLAG;
    map::make_at(cell, &block, 0);
    cell->header |= line;
}

}  // namespace

void read_block(NodeId destination, uint32_t header, uint32_t head, uint32_t n,
                const uint8_t* position, void (*read_cell)(void* reader, NodeId into), void* reader) {
    const uint32_t type = header & TYPE_MASK;
    const NodeId node = memory::alloc_cells(std::max(n, 1u));
    const uint32_t home = cells_in(destination);
    // The cell goes in before its contents, so that values inside can refer to it by path. A map
    // stands there as a block until its pairs are complete.
    append(destination, make_cell((type == TYPE_MAP ? TYPE_BLOCK : type) | (header & NEW_LINE_FLAG), head, node, 0));
    for (uint32_t i = 0; i < n; i++) read_cell(reader, node);
    if (type != TYPE_HASH && type != TYPE_MAP) return;
    stack::StackScope scope;
    // The index is built on a copy on the stack, and the finished cell is written back to its slot
    // afterwards.
    Cell* made = stack::push(cells_of(destination) + home);
    if (type == TYPE_HASH) {
        made->data3 = hashtable::make(std::max(cells_in(made->data2), 1u), made->data2, hashtable::KIND_HASH, 0);
    } else {
        index_map(made, position);
    }
    cells_of(destination)[home] = *made;
}

uint32_t live_entries(const Cell& map) {
    uint32_t live = 0;
    const uint32_t n = cells_in(map.data2);
    // An entry whose value cell has a header of 0 is deleted. Six cells with one such value count
    // as 2, and the writer then announces four cells.
    for (uint32_t i = 0; i + 1 < n; i += 2) live += cells_of(map.data2)[i + 1].header != 0;
    return live;
}

void take_shared_function_block(NodeId context, const Cell& earlier, bool spec) {
    Cell* const owner = context::owner_of(context);
    if (!spec) {
        *function::more_cell(owner, function::MORE_BODY) = make_cell(TYPE_BLOCK, 0, earlier.data2, 0);
        return;
    }
    // The spec's node is already held by the function's cell, so the cells are copied into it
    // instead of replacing it.
    const NodeId node = owner->data2;
    for (uint32_t i = 0; i < cells_in(earlier.data2); i++) {
        const Cell c = cells_of(earlier.data2)[i];  // read again: append may move it
        append(node, c);
    }
}

// Makes the function with an empty spec and body before their cells are read, and stores it as the
// owner of its context, so that words bound to that context can already be resolved through it.
Cell make_function(NodeId context, uint32_t spec_cells, uint32_t body_cells) {
    const NodeId spec = memory::alloc_cells(std::max(spec_cells, 1u));
    const NodeId more = memory::alloc_unset_cells(function::MORE_CELLS);
    // The extra cells are reached by fixed slot, so the tail is moved to count them as used from
    // the start.
    memory::buffer_of(more)->tail = memory::buffer_of(more)->head + function::MORE_CELLS * CELL;
    const NodeId body = memory::alloc_cells(std::max(body_cells, 1u));
    cells_of(more)[function::MORE_BODY] = make_cell(TYPE_BLOCK, 0, body, 0);
    const Cell fn = make_cell(TYPE_FUNCTION, context, spec, more);
    *context::owner_of(context) = fn;
    return fn;
}

// ---------------------------------------------------------------- encoding

void WriterState::reset() {
    counter = 0;
    levels.clear();
    references.clear();
    paths.clear();
    symbol_index.clear();
    symbols.clear();
    names.clear();
    // clear keeps the memory, so one very deep or large value would hold it for good. Only
    // unusually big buffers are given back.
    if (levels.capacity() > 1024) levels.shrink_to_fit();
    if (paths.capacity() > 16384) paths.shrink_to_fit();
}

void WriterState::record(NodeId node) {
    bool added;
    // The offset is taken before the path is appended. With five numbers in paths and levels 2, 0,
    // the node maps to 5 and the numbers 2, 2, 0 follow. Node 0 is never registered, so nothing
    // can refer to it.
    if (node) references.insert(node, uint32_t(paths.size()), &added);
    paths.push_back(uint32_t(levels.size()));
    paths.insert(paths.end(), levels.begin(), levels.end());
}

uint32_t WriterState::symbol(uint32_t id) {
    bool added;
    // Offers the next free index, and insert returns the old one if the id is known: ids 40, 7, 40
    // give 0, 1, 0. symbols and names grow together, so one index serves both.
    const uint32_t index = symbol_index.insert(id, uint32_t(symbols.size()), &added);
    if (added) {
        symbols.push_back(id);
        names.emplace_back(symbol::name(id));
    }
    return index;
}

// Gives spec and body as plain blocks with their sizes. A body that isn't a block of some kind
// becomes a new empty one, which nothing else holds, so callers keep the collector paused.
FunctionBlocks function_blocks(const Cell& function) {
    Cell body = function::body(function);
    if (block::any_block_q(body.type()) && body.data2) body.header = TYPE_BLOCK;
    else body = make_cell(TYPE_BLOCK, 0, memory::alloc_cells(1), 0);
    return FunctionBlocks{make_cell(TYPE_BLOCK, 0, function.data2, 0), body, cells_in(function.data2),
                          uint32_t(block::length_from_head(&body))};
}

Sharing begin_sharing(const Cell& value) {
    Sharing s;
    const uint32_t type = value.type();
    if (!shareable_q(type)) return s;
    const NodeId key = sharing_key(value);
    // Images without a bitmap leave here too. Objects and functions go on even with key 0, because
    // their contents need a level of their own.
    if (key == 0 && type != TYPE_OBJECT && type != TYPE_FUNCTION) return s;  // a global word
    s.shared = g_writer.find(key);
    if (!s.shared) {
        // The level is opened before the path is recorded, so that the path includes the value's
        // own position.
        g_writer.push_level();
        g_writer.record(key);
        s.first = true;
    }
    return s;
}

void no_codec(const Cell* value) {
    // Cleared before the error is raised, because the reset at the end of encode_cp isn't reached
    // then.
    g_writer.reset();
    const Cell copy = *value;
    support::fire_error(ErrorId::access_no_codec, &copy);
}

// Gives 0 for a word that is to be written by its symbol alone: unbound, global, or in a context
// whose owner cell isn't a real owner.
NodeId word_context(const Cell& word) {
    const NodeId context = word.data1;
    if (!context || context == context::global()) return 0;
    switch (context::owner_of(context)->type()) {
        case TYPE_NONE: case TYPE_UNSET: case TYPE_BLOCK:
            return 0;
        default:
            return context;
    }
}

// Errors, natives, actions and ops aren't listed, so they are written in full each time, though
// values inside them may be shared.
bool shareable_q(uint32_t type) {
    return series_value_q(type) || word_type_q(type) || type == TYPE_OBJECT ||
           type == TYPE_FUNCTION;
}

// Words, objects and functions share the context as key, so a word can refer to an object written
// earlier and the other way round. Series use their data node, so values at different positions in
// one series meet under one key.
NodeId sharing_key(const Cell& value) {
    const uint32_t type = value.type();
    if (word_type_q(type)) return word_context(value);
    if (type == TYPE_OBJECT || type == TYPE_FUNCTION) return value.data1;
    return value.data2;
}

bool unwritable_q(uint32_t type) {
    switch (type) {
        case TYPE_ROUTINE: case TYPE_TRIPLE: case TYPE_HANDLE: case TYPE_PORT: case TYPE_EVENT:
        case TYPE_SYMBOL: case TYPE_CONTEXT: case TYPE_SERIES:
            return true;
        default:
            // Type 0 and numbers above the last type are refused too, so a cell with a damaged or
            // empty header doesn't reach write_body.
            return type == 0 || type > TYPE_EVENT;
    }
}

uint32_t native_index(const Cell& value) { return value.data1; }

void Depth::too_deep() {
    // The count is taken back before the error is raised, so that the failed level doesn't weigh
    // on later values.
    s_depth--;
    support::fire_error(ErrorId::internal_stack_overflow);
}

// Remembers the earlier setting instead of always switching the collector on again, so pauses can
// nest, as when boot_writer_set_function calls boot_writer_literal.
CollectorPause::CollectorPause() : m_was(collector::enabled()) { collector::set_enabled(false); }
CollectorPause::~CollectorPause() { collector::set_enabled(m_was); }

}  // namespace zun::zunbin
