// The word-aligned reader: records of 32-bit words, appended at the tail of a
// destination block; every record is checked against the end of the records.
#include <cmath>
#include <cstring>
#include <vector>

#include "core/memory.hpp"
#include "core/support.hpp"
#include "core/symbols.hpp"
#include "core/unicode.hpp"
#include "datatypes/context.hpp"
#include "datatypes/error.hpp"
#include "datatypes/function.hpp"
#include "datatypes/series/bitset.hpp"
#include "datatypes/series/block.hpp"
#include "datatypes/series/string.hpp"
#include "datatypes/tuple.hpp"
#include "datatypes/word.hpp"
#include "interpreter/stack.hpp"
#include "services/zunbin.hpp"
#include "services/zunbin_compact.hpp"
#include "datatypes/series/image.hpp"
#include "services/image_record.hpp"
#include "services/zunbin_state.hpp"

namespace zun::zunbin {

namespace {

using namespace aligned;

// Longest path a reference may have; it also bounds how far m_indexes can grow.
constexpr uint32_t MAX_REFERENCE = 65536;



// Copies the bytes because the input may start at an address that is not a multiple of 4.
uint32_t load(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// A cursor over the records: p only moves on, apart from one step back to a reference's header.
// Values land at the tail of a block named by its node, not by a cell pointer, because nested
// reads append and can move the cells. Nested records come back through read_value.
class AlignedReader {
public:
    AlignedReader(const uint8_t* position, const uint8_t* end, const uint8_t* start)
        : p(position), m_end(end), m_start(start) {}
    const uint8_t* p;
    void read_value(NodeId destination);

private:
    const uint8_t* m_end;
    const uint8_t* m_start;  // of the records: padding counts from here
    // Scratch space for one path at a time. It does not shrink, so only the first n entries belong
    // to the current path.
    std::vector<uint32_t> m_indexes;

    // Checks for four remaining bytes before each load, so a record cut short is reported at the
    // word that is missing.
    uint32_t dword() {
        if (m_end - p < 4) invalid_record(p);
        const uint32_t v = load(p);
        p += 4;
        return v;
    }
    // Takes 64 bits so that products such as 4ull * n cannot wrap. The error names at, the start
    // of the record, and not the current position.
    void need(uint64_t n, const uint8_t* at) {
        if (n > uint64_t(m_end - p)) invalid_record(at);
    }
    // After a 5-byte string that began at offset 8, p stands at 13 and moves on to 16.
    void align() {
        while ((p - m_start) % 4) p++;
    }
    const Cell* reference();
    void read_series(NodeId destination, uint32_t h, const uint8_t* at);
    NodeId read_owner(uint32_t h, const uint8_t* at, uint32_t line, const auto& place);
    void read_context_values(NodeId context, uint32_t ch, uint32_t n);
    void read_function_block(NodeId context, bool spec);
    Cell read_word(uint32_t h, const uint8_t* at, NodeId destination);
    Cell read_boot_word(uint32_t h, const uint8_t* at, NodeId destination, bool& set);
};

// Reads a reference marker, a count and that many level indexes, then follows them from the root.
// The answer points at a cell, so callers take what they need from it before they append anything.
const Cell* AlignedReader::reference() {
    const uint8_t* at = p;
    if (dword() != REFERENCE) invalid_record(at);
    const uint32_t n = dword();
    if (n == 0 || n > MAX_REFERENCE) invalid_record(at);
    need(4ull * n, at);
    // The 32 spare entries save a resize when the next paths are slightly longer.
    if (m_indexes.size() < n) m_indexes.resize(n + 32);
    for (uint32_t i = 0; i < n; i++) m_indexes[i] = dword();
    return resolve_path(m_indexes.data(), n, at);
}

void AlignedReader::read_value(NodeId destination) {
    Depth depth;
    const uint8_t* at = p;
    uint32_t h = dword();
    // A word whose low byte is 0 is no record. at moves along with it, so errors name the real
    // header.
    while ((h & 0xFF) == 0) {  // padding
        at = p;
        h = dword();
    }
    // The low byte is the type and the higher bits are flags or small fields whose meaning depends
    // on that type. The stream's new-line bit is translated to the flag a cell uses.
    const uint32_t type = h & 0xFF;
    const uint32_t line = (h & NEW_LINE_BIT) ? NEW_LINE_FLAG : 0;
    const bool shared = h & SHARED_BIT;
    switch (type) {
        case TYPE_UNSET: case TYPE_NONE:
            append(destination, make_cell(type | line));
            return;
        case TYPE_DATATYPE: case TYPE_LOGIC: {
            const uint32_t w1 = dword();
            // The word becomes a type number in the cell, so it must lie between 1 and TYPE_EVENT.
            if (type == TYPE_DATATYPE && (w1 == 0 || w1 > TYPE_EVENT)) invalid_record(at);
            // Any nonzero logic word is stored as 1, so a 5 in the stream becomes 1.
            append(destination, make_cell(type | line, type == TYPE_LOGIC ? uint32_t(w1 != 0) : w1));
            return;
        }
        case TYPE_CHAR: case TYPE_INTEGER: {
            const uint32_t w2 = dword();
            // An integer may use all 32 bits, but a char must stay within the code point range.
            if (type == TYPE_CHAR && w2 > unicode::MAX_CODE_POINT) invalid_record(at);
            append(destination, make_cell(type | line, 0, w2));
            return;
        }
        case TYPE_FLOAT: case TYPE_PERCENT: case TYPE_TIME: {
            need(8, at);
            // The stream has the high half first while the cell wants the low half first: 1.0
            // arrives as 0x3FF00000, 0 and is stored as 0, 0x3FF00000.
            const uint32_t high = dword(), low = dword();
            const Cell value = make_cell(type | line, 0, low, high);
            // Infinities and NaN are accepted for float and percent, but not for time.
            if (type == TYPE_TIME && !std::isfinite(value.as_double())) invalid_record(at);
            append(destination, value);
            return;
        }
        case TYPE_PAIR: {
            need(8, at);
            const uint32_t x = dword(), y = dword();
            append(destination, make_cell(type | line, 0, x, y));
            return;
        }
        case TYPE_POINT2D: {
            need(8, at);
            const uint32_t x = dword(), y = dword();
            // The coordinates go in the first two data fields, where a pair uses the last two.
            append(destination, make_cell(type | line, x, y, 0));
            return;
        }
        case TYPE_DATE: {
            need(12, at);
            const uint32_t date = dword(), high = dword(), low = dword();
            // The temporary cell only joins the two halves into a double for date_value.
            append(destination, date_value(date, make_cell(0, 0, low, high).as_double(), line, at));
            return;
        }
        case TYPE_MONEY:
            need(12, at);
            append(destination, money_value(p, h & MONEY_SIGN_BIT, line, at));
            // money_value reads straight from p without moving it, so the 12 bytes are stepped
            // over here. The sign comes from the header, not from these bytes.
            p += 12;
            return;
        case TYPE_TUPLE: case TYPE_TYPESET: case TYPE_POINT3D: {
            need(12, at);
            const uint32_t w1 = dword(), w2 = dword(), w3 = dword();
            uint32_t header = type | line;
            if (type == TYPE_TUPLE) {
                // The length sits in bits 8 to 15. It can be 12 at most, as three words hold 12
                // bytes, and a tuple of 3 still takes all three words.
                const uint32_t n = (h >> 8) & 0xFF;
                if (n < 1 || n > 12) invalid_record(at);
                header |= n << tuple::LENGTH_SHIFT;
            }
            append(destination, make_cell(header, w1, w2, w3));
            return;
        }
        case TYPE_ISSUE:
            append(destination, global_word(type | line, table_symbol(dword(), at)));
            return;
        case REFERENCE: {
            // Steps back to the header, because reference() reads and checks that word itself.
            p = at;
            Cell value = *reference();
            value.header |= line;
            append(destination, value);
            return;
        }
        case TYPE_WORD: case TYPE_SET_WORD: case TYPE_LIT_WORD: case TYPE_GET_WORD:
        case TYPE_REFINEMENT: {
            if (!g_codec_q) {
                bool set = false;
                // The value of a set record is read into the destination like any other, then
                // taken out again. With 7 cells present it lands at index 7, is copied, and the
                // block is cut back to 7.
                const uint32_t before = cells_in(destination);
                const Cell word = read_boot_word(h, at, destination, set);
                if (set) {
                    read_value(destination);
                    // If nothing was appended, as when the next record is itself a set record,
                    // there is no value to bind.
                    if (cells_in(destination) <= before) invalid_record(at);
                    const Cell value = cells_of(destination)[before];
                    cut_back(destination, before);
                    stack::StackScope scope;
                    Cell* held = stack::push(&word);
                    word::set_value(held, &value);
                    return;
                }
                append(destination, word);
                return;
            }
            const Cell word = read_word(h, at, destination);
            append(destination, word);
            return;
        }
        case TYPE_NATIVE: case TYPE_ACTION: {
            const uint32_t index = dword();
            // The helper reads nested records through this callback. The lambda captures nothing
            // and gets the reader as a plain pointer, so the helper need not know this class.
            zunbin::read_native(destination, type, index, line, at,
                                [](void* r, NodeId into) { static_cast<AlignedReader*>(r)->read_value(into); },
                                this);
            return;
        }
        case TYPE_OP: {
            // The value under the op is read first and stands at index home, which tells make_op
            // which cell to work on.
            const uint32_t home = cells_in(destination);
            read_value(destination);
            make_op(destination, home, line, at);
            return;
        }
        case TYPE_ERROR: {
            const int32_t code = int32_t(dword());
            read_error(destination, code, line, at,
                       [](void* r, NodeId into) { static_cast<AlignedReader*>(r)->read_value(into); }, this);
            return;
        }
        case TYPE_OBJECT: case TYPE_FUNCTION:
            // A shared record holds only a path to the earlier object or function; no context or
            // values follow it.
            if (shared) {
                Cell value = shared_owner(*reference(), type, at);
                value.header |= line;
                append(destination, value);
                return;
            }
            // The owner is appended before its values are read, so a path inside them that leads
            // back to it can be followed.
            read_owner(h, at, line, [&](const Cell& owner) { append(destination, owner); });
            return;
        case TYPE_CONTEXT: {
            const uint32_t n = dword();
            // Each symbol takes a word, so with 40 bytes left at most 10 can follow. Testing this
            // first keeps a false count from causing a huge allocation.
            if (n > uint64_t(m_end - p) / 4) invalid_record(at);
            std::vector<uint32_t> symbols(n);
            for (uint32_t i = 0; i < n; i++) symbols[i] = table_symbol(dword(), at);
            // A stack context belongs to a function, so it cannot stand alone as an object.
            if (h & CONTEXT_STACK_BIT) invalid_record(at);
            const NodeId context =
                make_context(symbols, (h >> 26) & 3, false, h & CONTEXT_OWNER_BIT, at);
            const Cell object = make_cell(TYPE_OBJECT, context, 0xFFFFFFFFu, 0);
            *context::owner_of(context) = object;
            // The new-line flag goes on the appended cell only; the context's own owner cell is
            // left without it.
            append(destination, make_cell(TYPE_OBJECT | line, context, 0xFFFFFFFFu, 0));
            read_context_values(context, h, n);
            return;
        }
        case TYPE_ROUTINE: case TYPE_TRIPLE: case TYPE_HANDLE: case TYPE_PORT: case TYPE_EVENT:
            g_writer.reset();
            no_codec_type(type);
        default:
            if (series_value_q(type)) return read_series(destination, h, at);
            invalid_record(at);
    }
}

void AlignedReader::read_series(NodeId destination, uint32_t h, const uint8_t* at) {
    const uint32_t type = h & 0xFF;
    const uint32_t line = (h & NEW_LINE_BIT) ? NEW_LINE_FLAG : 0;
    // Maps and bitsets have no position, so their records leave the head word out.
    const bool has_head = type != TYPE_MAP && type != TYPE_BITSET;
    const uint32_t head = has_head ? dword() : 0;
    if (head >= 0x80000000u) invalid_record(at);
    if (h & SHARED_BIT) {
        const Cell earlier = *reference();
        const uint32_t t = earlier.type();
        bool fits;
        // Series of one family may share a buffer under different types, such as a block and a
        // paren. Outside the block and string families the type must match exactly.
        if (block::any_block_q(type)) fits = block::any_block_q(t);
        else if (string::any_string_q(type)) fits = string::any_string_q(t);
        else fits = t == type;
        if (!fits) invalid_record(at);
        Cell value = earlier;
        if (type == TYPE_MAP || type == TYPE_BITSET) {
            // The earlier cell's new-line flag is dropped in favour of this record's, as it
            // describes the place and not the series.
            value.header = (value.header & ~NEW_LINE_FLAG) | line;
        } else if (type == TYPE_HASH || type == TYPE_VECTOR || type == TYPE_IMAGE) {
            value.header = (value.header & ~NEW_LINE_FLAG) | line;
            // Only the head changes; the rest of the earlier cell is kept, such as a vector's
            // element type in its last field.
            value.data1 = head;
        } else {
            // Built afresh from the shared node, so each use has its own type and head.
            value = make_cell(type | line, head, earlier.data2, 0);
        }
        append(destination, value);
        return;
    }
    switch (type) {
        case TYPE_STRING: case TYPE_FILE: case TYPE_URL: case TYPE_TAG: case TYPE_EMAIL:
        case TYPE_REF: case TYPE_BINARY: case TYPE_VECTOR: {
            // Bytes per element, from bits 8 to 15 of the header. Which sizes are allowed depends
            // on the type, and for a vector also on its element type.
            const uint32_t unit = (h >> 8) & 0xFF;
            const uint32_t units = dword();
            const uint32_t element = type == TYPE_VECTOR ? dword() : 0;
            bool fits;
            if (type == TYPE_BINARY) fits = unit == 1;
            else if (type == TYPE_VECTOR)
                fits = ((element == TYPE_CHAR || element == TYPE_INTEGER) &&
                        (unit == 1 || unit == 2 || unit == 4)) ||
                       (element == TYPE_FLOAT && (unit == 4 || unit == 8)) ||
                       (element == TYPE_PERCENT && unit == 8);
            else fits = unit == 1 || unit == 2 || unit == 4;
            if (!fits || units >= 0x80000000u) invalid_record(at);
            // In 32 bits, 0x40000000 units of 4 bytes would wrap to 0 and pass the length test.
            const uint64_t bytes = uint64_t(units) * unit;
            need(bytes, at);
            // Empty series still get room for one unit.
            const NodeId node = memory::alloc_series(std::max(units, 1u), unit, 0);
            memory::SeriesBuffer* b = memory::buffer_of(node);
            if (bytes) std::memcpy(b->head_ptr(), p, bytes);
            // The bytes were copied in directly, so the tail has to be set by hand.
            b->tail = b->head + uint32_t(bytes);
            p += bytes;
            align();
            append(destination, make_cell(type | line, head, node, element));
            return;
        }
        case TYPE_BITSET: {
            const uint32_t n = dword();
            // n counts bytes: a bitset of 3 is followed by one byte of padding.
            need(n, at);
            Cell made;
            bitset::make_at(&made, n, h & COMPLEMENT_BIT);
            if (n) std::memcpy(memory::buffer_of(made.data2)->head_ptr(), p, n);
            p += n;
            align();
            made.header |= line;
            append(destination, made);
            return;
        }
        case TYPE_IMAGE: {
            const uint32_t size = dword();
            // Width is the low half and height the high half: 0x00020003 is 3 wide and 2 high,
            // with 24 bytes of pixels. At 4 bytes a pixel no padding is needed.
            const uint32_t width = size & 0xFFFF, height = size >> 16;
            const uint64_t bytes = uint64_t(width) * height * 4;
            need(bytes, at);
            // An image with a zero side has no pixels and skips the size test.
            if (width && height && !image_codec::size_ok(width, height)) invalid_record(at);
            const Cell made = image_value(width, height, p, head, line);
            p += bytes;
            append(destination, made);
            return;
        }
        default: {
            const uint32_t n = dword();
            // The shortest record is one word, so a count above the words left cannot be true.
            if (n > uint64_t(m_end - p) / 4) invalid_record(at);
            read_block(destination, type | line, head, n, at,
                       [](void* r, NodeId into) { static_cast<AlignedReader*>(r)->read_value(into); }, this);
        }
    }
}

// Without the values bit the words keep what make_context gave them. Otherwise the value block is
// emptied and refilled by appending, and the final count must equal the number of words, since
// index i in one belongs to index i in the other.
void AlignedReader::read_context_values(NodeId context, uint32_t ch, uint32_t n) {
    if (!(ch & VALUES_BIT) || (ch & CONTEXT_STACK_BIT)) return;
    const NodeId values = context::cell_of(context)->data2;
    cut_back(values, 0);
    for (uint32_t i = 0; i < n; i++) read_value(values);
    if (cells_in(values) != n) invalid_record(p);
}

// Makes the object or function of the record (its context first), hands it
// to place, then reads its values or blocks. Answers the context.
NodeId AlignedReader::read_owner(uint32_t h, const uint8_t* at, uint32_t line, const auto& place) {
    const uint32_t type = h & 0xFF;
    uint32_t class_id = 0, spec_cells = 0, body_cells = 0;
    int32_t handlers[2] = {-1, -1};
    if (type == TYPE_OBJECT) {
        class_id = dword();
        if (h & ON_SET_BIT) {
            handlers[0] = int32_t(dword());
            handlers[1] = int32_t(dword());
        }
    } else {
        spec_cells = dword();
        body_cells = dword();
        // Both counts are used to make the function before its blocks are read, so they are held
        // to the words left.
        if (spec_cells > uint64_t(m_end - p) / 4 || body_cells > uint64_t(m_end - p) / 4)
            invalid_record(at);
    }
    const uint8_t* context_at = p;
    const uint32_t ch = dword();
    if ((ch & 0xFF) != TYPE_CONTEXT) invalid_record(context_at);
    const uint32_t n = dword();
    if (n > uint64_t(m_end - p) / 4) invalid_record(context_at);
    std::vector<uint32_t> symbols(n);
    for (uint32_t i = 0; i < n; i++) symbols[i] = table_symbol(dword(), context_at);
    const bool stack = ch & CONTEXT_STACK_BIT;
    // Objects need an ordinary context and functions a stack context; a mismatch either way is
    // refused.
    if (stack != (type == TYPE_FUNCTION)) invalid_record(context_at);
    // -1 means no handler. Another index must name one of the context's n words, so the test waits
    // until n is known.
    for (int32_t handler : handlers)
        if (handler < -1 || handler >= int32_t(n)) invalid_record(at);
    const NodeId context = make_context(symbols, (ch >> 26) & 3, stack, ch & CONTEXT_OWNER_BIT, at);
    if (type == TYPE_OBJECT) {
        NodeId info = 0;
        if (h & ON_SET_BIT) {
            info = memory::alloc_unset_cells(2);
            cut_back(info, 2);
        }
        // Only boot mode keeps the class number from the stream; in codec mode the object gets
        // 0xFFFFFFFF.
        const Cell object = make_cell(TYPE_OBJECT, context, g_codec_q ? 0xFFFFFFFFu : class_id, info);
        *context::owner_of(context) = object;
        Cell placed = object;
        placed.header |= line;
        // Placing comes before the values, so an object that contains itself can be found by its
        // path while it is still being filled.
        place(placed);
        read_context_values(context, ch, n);
        finish_object(context);
    } else {
        Cell fn = make_function(context, spec_cells, body_cells);
        fn.header |= line;
        place(fn);
        // The spec precedes the body in the stream, so these two calls cannot change places.
        read_function_block(context, true);
        read_function_block(context, false);
    }
    return context;
}

// Reads straight into the block the function already has instead of appending a new one. A shared
// block must be a plain block and is handed to take_shared_function_block.
void AlignedReader::read_function_block(NodeId context, bool spec) {
    const uint8_t* at = p;
    uint32_t h = dword();
    while ((h & 0xFF) == 0) {
        at = p;
        h = dword();
    }
    if ((h & 0xFF) != TYPE_BLOCK) invalid_record(at);
    dword();  // the head: always 0
    if (h & SHARED_BIT) {
        const Cell earlier = *reference();
        if (!earlier.is(TYPE_BLOCK)) invalid_record(at);
        take_shared_function_block(context, earlier, spec);
        return;
    }
    Cell* owner = context::owner_of(context);
    const uint32_t n = dword();
    if (n > uint64_t(m_end - p) / 4) invalid_record(at);
    // The spec's node is in the owner cell itself, the body's in one of its further cells.
    const NodeId node = spec ? owner->data2 : function::more_cell(owner, function::MORE_BODY)->data2;
    for (uint32_t i = 0; i < n; i++) read_value(node);
}

// After symbol and index come three forms: a path to an owner met before, a global word with
// nothing more, or the owner's full record. In the first and last the index is checked against
// that owner's context.
Cell AlignedReader::read_word(uint32_t h, const uint8_t* at, NodeId destination) {
    const uint32_t type = h & 0xFF;
    const uint32_t line = (h & NEW_LINE_BIT) ? NEW_LINE_FLAG : 0;
    need(8, at);
    const uint32_t sym = table_symbol(dword(), at);
    const int32_t index = int32_t(dword());
    if (h & SHARED_BIT) {
        const NodeId context = owner_context_of(*reference(), at);
        check_word_index(context, sym, index, at);
        return make_cell(type | line, context, sym, uint32_t(index));
    }
    // The index has been read to keep the cursor in step, but a global word does not use it.
    if (h & GLOBAL_BIT) {
        return global_word(type | line, sym);
    }
    const uint8_t* owner_at = p;
    const uint32_t oh = dword();
    const uint32_t owner_type = oh & 0xFF;
    if (owner_type != TYPE_OBJECT && owner_type != TYPE_FUNCTION) invalid_record(owner_at);
    uint32_t home = 0;
    // The word goes into the destination as soon as its owner exists, because paths inside the
    // owner may lead through this word. With 4 cells present it stands at index 4 during the read,
    // is then cut off, and the caller appends it at 4 again.
    read_owner(oh & ~SHARED_BIT, owner_at, 0, [&](const Cell& owner) {
        check_word_index(owner.data1, sym, index, at);
        home = cells_in(destination);
        append(destination, make_cell(type | line, owner.data1, sym, uint32_t(index)));
    });
    const Cell word = cells_of(destination)[home];
    cut_back(destination, home);
    return word;
}

// Boot words: symbol, context (-1 global, else a boot literal's), index (-1:
// looked up); bit 25 makes the next record the word's value.
Cell AlignedReader::read_boot_word(uint32_t h, const uint8_t* at, NodeId, bool& set) {
    const uint32_t type = h & 0xFF;
    const uint32_t line = (h & NEW_LINE_BIT) ? NEW_LINE_FLAG : 0;
    need(12, at);
    const uint32_t sym = table_symbol(dword(), at);
    const int32_t literal = int32_t(dword());
    const int32_t index = int32_t(dword());
    // The same bit that marks a global word in codec mode says here that a value follows.
    set = h & GLOBAL_BIT;
    if (literal == -1) {
        return global_word(type | line, sym);
    }
    const NodeId context = literal_context(literal, at);
    int32_t i = index;
    if (index == -1) {
        // Without a stored index the symbol must be found in the context; a word missing from it
        // makes the record invalid.
        i = context::find_word(context, sym, true);
        if (i < 0) invalid_record(at);
    } else {
        check_word_index(context, sym, index, at);
    }
    return make_cell(type | line, context, sym, uint32_t(i));
}

}  // namespace

// The body starts with two words, of which the second is the length of the records in bytes. The
// symbol table, if flagged, lies between them and the records.
void decode_word_aligned(const uint8_t* position, const uint8_t* end, Cell* destination,
                         bool symbols) {
    if (end - position < 8) {
        const Cell arg = *stack::argument(0);
        support::fire_error(ErrorId::script_invalid_data, &arg);
    }
    const uint32_t length = load(position + 4);
    const uint8_t* p = position + 8;
    // Cleared first, so a stream without a table does not work with the one from an earlier
    // decode.
    g_decode.offsets = nullptr;
    g_decode.symbol_count = 0;
    if (symbols) {
        if (end - p < 8) invalid_record(p);
        const uint32_t n = load(p), size = load(p + 4);
        const uint64_t left = uint64_t(end - p - 8);
        // The table is n offsets and then size bytes of names: 3 names in 16 bytes need 28 bytes
        // after the two counts. The sum is made in 64 bits.
        if (n >= 0x80000000u || size >= 0x80000000u || 4ull * n + size > left) invalid_record(p);
        p += 8;
        g_decode.offsets = p;
        g_decode.names = p + 4ull * n;
        g_decode.symbol_count = n;
        g_decode.names_size = size;
        // The last name must end in a zero byte, so that reading it stops inside the table.
        if (size && g_decode.names[size - 1] != 0) invalid_record(g_decode.names + size - 1);
        p = g_decode.names + size;
        g_decode.interned.assign(n, 0);
        // Boot data interns every name once, up front.
        if (!g_codec_q)
            for (uint32_t i = 0; i < n; i++) table_symbol(i, g_decode.offsets);
    }
    // Checked only now, as the table has used up part of the input. Bytes after the records are
    // ignored.
    if (length > uint64_t(end - p)) invalid_record(position + 4);
    // Paths start from this cell, so it must be set before the first record is read. It shares its
    // node with the destination, which lets it see values as they are appended.
    g_decode.root = *destination;
    AlignedReader r(p, p + length, p);
    while (r.p < p + length) r.read_value(destination->data2);
}

}  // namespace zun::zunbin
