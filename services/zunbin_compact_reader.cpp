// The compact reader: one record at a time, appended at the tail of a
// destination block. Every field is checked against the end of the records
// before it is read.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/memory.hpp"
#include "core/support.hpp"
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

// Decodes compact records by moving a cursor through the bytes and appending cells to a
// destination block. read_value strips the prefixes, deals with one-byte values, global words and
// plain blocks itself, and passes the rest to read_typed, which hands series on to read_series;
// nested values come back to read_value. The symbol table and the words already bound are in
// g_decode, so the header must be read before any record. g_codec_q chooses between codec mode and
// boot mode, where set records are allowed and words name their context by number. The checks
// count on invalid_record not returning.
constexpr uint32_t MAX_REFERENCE = 65536;
constexpr uint32_t NEGATIVE = 0x80000000u;



// TYPE_HASH is kept out because its cells can't just be read into a plain series; it goes through
// read_block.
bool block_family_q(uint32_t type) { return block::any_block_q(type) && type != TYPE_HASH; }

// A cursor over one span of bytes. p is public because the header code moves it over the symbol
// table and the record loops watch it. Error positions are mostly saved in a local before a field
// is read, as p has moved on by the time the field is judged.
class CompactReader {
public:
    CompactReader(const uint8_t* position, const uint8_t* end) : p(position), m_end(end) {}

    const uint8_t* p;

    void read_value(NodeId destination);
    uint32_t varint(const uint8_t* end);
    // Most fields fit in one or two bytes (symbol indexes): those inline.
    uint32_t varint() {
        // Looking at p[1] needs two bytes left, so a one-byte field at the very end takes the
        // general path below.
        if (m_end - p >= 2) [[likely]] {
            if (p[0] < 0x80) return *p++;
            if (p[1] < 0x80) {
                const uint32_t v = (p[0] & 0x7Fu) | uint32_t(p[1]) << 7;
                p += 2;
                return v;
            }
        }
        return varint(m_end);
    }
    // Each counted item takes at least one byte, so a count larger than the bytes left can't be
    // met. Refusing it here also bounds what callers then allocate.
    uint32_t count() {  // a length that must fit in what is left
        const uint8_t* at = p;
        const uint32_t n = varint();
        if (n >= NEGATIVE || n > uint64_t(m_end - p)) invalid_record(at);
        return n;
    }

private:
    const uint8_t* m_end;
    const NodeId m_global = context::global();
    // Scratch space for reference paths, kept between calls to spare allocations. Each reference()
    // overwrites it.
    std::vector<uint32_t> m_indexes;

    uint8_t byte() {
        if (p >= m_end) invalid_record(p);
        return *p++;
    }
    // The lowest bit carries the sign, so small negative numbers stay short: 0, 1, 2, 3 decode to
    // 0, -1, 1, -2.
    int32_t signed_varint() {
        const uint32_t u = varint();
        return int32_t((u >> 1) ^ (0u - (u & 1)));
    }
    // Takes 64 bits so that a caller's product of count and unit size arrives without wrapping.
    void need(uint64_t n) {
        if (n > uint64_t(m_end - p)) invalid_record(p);
    }
    uint32_t u32() {
        need(4);
        uint32_t v;
        // Copied rather than read through a cast pointer, since fields in a compact stream have no
        // alignment.
        std::memcpy(&v, p, 4);
        p += 4;
        return v;
    }
    double float64() {
        need(8);
        double d;
        std::memcpy(&d, p, 8);
        p += 8;
        return d;
    }
    // The position of a series value. The top bit must be clear, but the position is not compared
    // with the series length here.
    uint32_t head() {
        const uint8_t* at = p;
        const uint32_t h = varint();
        if (h >= NEGATIVE) invalid_record(at);
        return h;
    }
    uint32_t symbol() {
        const uint8_t* at = p;
        return table_symbol(varint(), at);
    }
    // A word of the global context by its table index; the binding is kept
    // per index, as words of the global context never go away.
    Cell global_word_at(uint32_t header) {
        const uint8_t* at = p;
        const uint32_t i = varint();
        std::vector<uint32_t>& bound = g_decode.global_index;
        // A name met before: its symbol and index are known.
        if (i < bound.size() && bound[i] != context::NO_INDEX)
            return make_cell(header, m_global, g_decode.interned[i], bound[i]);
        // First meeting with this name: the symbol is resolved and the word bound, then the index
        // is stored. A stored index therefore implies that table_symbol has run for i, which the
        // short path above relies on when it reads interned[i].
        const uint32_t sym = table_symbol(i, at);
        const Cell word = global_word(header, sym);
        if (i < bound.size()) bound[i] = word.data3;
        return word;
    }
    const Cell* reference();
    void read_cells(NodeId node, uint32_t n);
    void read_set_record(NodeId destination, uint32_t type, bool m);
    Cell read_word(uint32_t type, bool m, bool shared, uint32_t line, NodeId destination);
    Cell read_word_boot(uint32_t type, bool m, uint32_t line);
    void read_shared_series(NodeId destination, uint32_t type, const uint8_t* at);
    void read_series(NodeId destination, uint32_t type, bool m, bool shared, uint32_t line,
                     const uint8_t* at);
    void read_typed(NodeId destination, uint32_t type, bool m, bool shared, uint32_t line,
                    const uint8_t* at);
    void read_context_part(bool own_byte, uint32_t& flags, std::vector<uint32_t>& symbols);
    void read_context_values(NodeId context, uint32_t flags, uint32_t n);
    // Objects and functions: the context made first, its owner appended (or
    // bound to a word) by the caller's hook, then the values or blocks read.
    template <typename Place> void read_object(bool m, uint32_t line, Place place);
    template <typename Place> void read_function(uint32_t line, Place place);
    void read_function_block(NodeId owner_context, bool spec);
    void read_native(NodeId destination, uint32_t type, uint32_t line, const uint8_t* at);
};

// Reads 7 bits a byte, lowest first, while the top bit says more follow: 0xAC 0x02 gives 44 + (2
// << 7) = 300. The end is a parameter so that the header's fields can be held to a shorter window.
uint32_t CompactReader::varint(const uint8_t* end) {
    uint32_t v = 0;
    for (int i = 0; i < 5; i++) {
        if (p >= end) invalid_record(p);
        const uint8_t b = *p;
        // Four bytes have filled 28 bits, so the fifth may add just 4 more. The mask also refuses
        // its continuation bit, so the loop always returns or fails within five bytes.
        if (i == 4 && (b & 0xF0)) invalid_record(p);
        p++;
        v |= uint32_t(b & 0x7F) << (7 * i);
        if (!(b & 0x80)) return v;
    }
    return v;
}

// Finds an earlier value by a path of indexes: a length from 1 to MAX_REFERENCE, then that many
// varints. The callers use or copy the cell at once; none keeps the pointer while it reads further
// records.
const Cell* CompactReader::reference() {
    const uint8_t* at = p;
    const uint32_t n = varint();
    if (n == 0 || n > MAX_REFERENCE || n > uint64_t(m_end - p)) invalid_record(at);
    // The extra 32 entries save a resize when later paths are slightly longer.
    if (m_indexes.size() < n) m_indexes.resize(n + 32);
    for (uint32_t i = 0; i < n; i++) m_indexes[i] = varint();
    return resolve_path(m_indexes.data(), n, at);
}

// Consumes one record with its prefixes. It appends one value, except for a set record, which
// stores its value in a word and leaves the destination as it was.
void CompactReader::read_value(NodeId destination) {
    if (p >= m_end) invalid_record(p);
    bool line = false, shared = false, set = false;
    // Prefixes may come in any order and may repeat. All of them are 0x80 or above, so they can't
    // be mistaken for a lead byte that holds a type. At least one byte must follow a prefix.
    for (;;) {
        const uint8_t b = *p;
        if (b == PREFIX_NEW_LINE) line = true;
        else if (b == PREFIX_SHARED) shared = true;
        else if (b == PREFIX_SET) {
            // Set records belong to boot mode and are refused in codec mode.
            if (g_codec_q) invalid_record(p);
            set = true;
        } else break;
        p++;
        if (p >= m_end) invalid_record(p);
    }
    const uint8_t* lead_at = p;
    const uint8_t lead = *p++;
    const uint32_t nl = line ? NEW_LINE_FLAG : 0;
    if (lead >= 0x80) {
        // These values have nothing to share and can't be assigned to, so a new line is the one
        // prefix they accept.
        if (shared || set) invalid_record(lead_at);
        Cell value;
        // The lead byte itself holds 0 to 63: 0x85 is the integer 5.
        if (lead <= 0xBF) value = integer_cell(lead - SMALL_INTEGER);
        else if (lead == LOGIC_TRUE) value = make_cell(TYPE_LOGIC, 1);
        else if (lead == LOGIC_FALSE) value = make_cell(TYPE_LOGIC, 0);
        else if (lead == 0xFF) value = *reference();
        else invalid_record(lead_at);
        // The flag is added and not assigned, so a cell copied through a reference keeps a
        // new-line flag it already had.
        value.header |= nl;
        append(destination, value);
        return;
    }
    // Bit 0x40 is a per-type option: a position for blocks and strings, a short number form for
    // floats, a length byte for tuples, a time for dates. The low six bits are the type.
    const bool m = lead & 0x40;
    uint32_t type = lead & 0x3F;
    // Words of the global context, the commonest record, in either mode.
    if (!m && !shared && !set && type >= TYPE_WORD && type <= TYPE_REFINEMENT) {
        // Returns before Depth is taken, as a word of the global context nests nothing.
        append(destination, global_word_at(type | nl));
        return;
    }
    Depth depth;
    // Blocks, parens and paths: their cells read straight in (hash! and
    // map! build tables after, and go the general way).
    if (!shared && !set && block_family_q(type)) {
        const uint32_t h = m ? head() : 0;
        const uint32_t n = count();
        // An empty block still gets room for one cell.
        const NodeId node = memory::alloc_cells(std::max(n, 1u));
        // Appended before its cells are read, so the new series already hangs from the destination
        // while nested records are decoded.
        append(destination, make_cell(type | nl, h, node, 0));
        read_cells(node, n);
        return;
    }
    // A type of 63 in the lead byte means that the real type follows as a varint.
    if (type == 63) type = varint();
    if (type == 0) invalid_record(lead_at);
    if (set) {
        if (type < TYPE_WORD || type > TYPE_ISSUE) invalid_record(lead_at);
        if (type != TYPE_ISSUE) return read_set_record(destination, type, m);
    }
    read_typed(destination, type, m, shared, nl, lead_at);
}

// A block's n records, appended to node. Runs of global words whose names
// are known (most of code) go straight into its buffer: nothing allocates
// between them, so the buffer stays put for the run.
void CompactReader::read_cells(NodeId node, uint32_t n) {
    // Counts records, not cells: a set record uses up one of the n and appends nothing.
    uint32_t i = 0;
    while (i < n) {
        // Looked up again on each round, because read_value at the bottom of the loop may allocate
        // and move the buffer.
        memory::SeriesBuffer* b = memory::buffer_of(node);
        memory::written(b);
        const uint32_t* index = g_decode.global_index.data();
        const uint32_t* interned = g_decode.interned.data();
        const uint32_t known = uint32_t(g_decode.global_index.size());
        // Stops when the buffer has no room for another cell; read_value then appends in the
        // ordinary way.
        while (i < n && b->tail + sizeof(Cell) <= b->size) {
            // Looks ahead without moving p. A break at any point below leaves the record, its
            // new-line prefix included, whole for read_value.
            const uint8_t* q = p;
            uint32_t nl = 0;
            if (q < m_end && *q == PREFIX_NEW_LINE) {
                nl = NEW_LINE_FLAG;
                q++;
            }
            // Comparing the raw byte also sends away words with bit 0x40 set, the other prefixes
            // and the one-byte values. The range test needs the word types to be numbered in a
            // row.
            if (m_end - q < 2 || *q < TYPE_WORD || *q > TYPE_REFINEMENT) break;
            uint32_t k = q[1];
            const uint8_t* next = q + 2;
            // Two-byte indexes are joined here: 0x85 0x01 gives 5 + (1 << 7) = 133. Longer ones go
            // to read_value.
            if (k >= 0x80) {
                if (m_end - q < 3 || q[2] >= 0x80) break;
                k = (k & 0x7Fu) | uint32_t(q[2]) << 7;
                next = q + 3;
            }
            // A name not bound yet goes through read_value, whose global_word_at records its
            // index, so the next time the name appears it takes this short path.
            if (k >= known || index[k] == context::NO_INDEX) break;
            *b->tail_cell() = make_cell(*q | nl, m_global, interned[k], index[k]);
            b->tail += sizeof(Cell);
            p = next;
            i++;
        }
        if (i < n) {
            read_value(node);
            i++;
        }
    }
}

// Boot mode: reads a word and then a value, and assigns one to the other. The destination serves
// as a parking place for the value and is cut back before the assignment.
void CompactReader::read_set_record(NodeId destination, uint32_t type, bool m) {
    const uint32_t before = cells_in(destination);
    Cell word = read_word_boot(type, m, 0);
    read_value(destination);
    // A value that is itself a set record appends nothing, so there would be nothing to assign.
    if (cells_in(destination) <= before) invalid_record(p);
    const Cell value = cells_of(destination)[before];
    cut_back(destination, before);
    // The word sits on the value stack while it is set, and the scope gives the slot back on
    // return.
    stack::StackScope scope;
    Cell* held = stack::push(&word);
    word::set_value(held, &value);
}

// Without m the word is global. With it the record holds a symbol, a number that literal_context
// turns into a context, and a signed index into that context.
Cell CompactReader::read_word_boot(uint32_t type, bool m, uint32_t line) {
    if (!m) return global_word_at(type | line);
    const uint8_t* at = p;
    const uint32_t sym = symbol();
    const uint8_t* literal_at = p;
    const uint32_t literal = varint();
    const int32_t index = signed_varint();
    const NodeId context = literal_context(int32_t(literal), literal_at);
    int32_t i = index;
    // An index of -1 asks for a lookup by name, which must succeed; any other index is checked
    // against the symbol.
    if (index == -1) {
        i = context::find_word(context, sym, true);
        if (i < 0) invalid_record(at);
    } else {
        check_word_index(context, sym, index, at);
    }
    return make_cell(type | line, context, sym, uint32_t(i));
}

// In codec mode a bound word carries its symbol, its index and then its owner, either as a
// reference when shared or as an object or function record in full. Reading the owner makes the
// context the word is bound to.
Cell CompactReader::read_word(uint32_t type, bool m, bool shared, uint32_t line,
                              NodeId destination) {
    if (!g_codec_q) return read_word_boot(type, m, line);
    if (!m) return global_word_at(type | line);
    const uint8_t* at = p;
    const uint32_t sym = symbol();
    const int32_t index = signed_varint();
    if (shared) {
        const NodeId context = owner_context_of(*reference(), at);
        check_word_index(context, sym, index, at);
        return make_cell(type | line, context, sym, uint32_t(index));
    }
    const uint8_t* lead_at = p;
    const uint8_t lead = byte();
    const uint32_t owner_type = lead & 0x3F;
    // The owner's context is bound before its values are read: they may
    // refer to it through this word.
    uint32_t home = 0;
    // Called by read_object or read_function once the context exists. The word goes into the
    // destination at that moment, and home remembers where.
    auto place = [&](const Cell& owner) {
        check_word_index(owner.data1, sym, index, at);
        home = cells_in(destination);
        append(destination, make_cell(type | line, owner.data1, sym, uint32_t(index)));
    };
    if (owner_type == TYPE_OBJECT) read_object(lead & 0x40, 0, place);
    else if (owner_type == TYPE_FUNCTION) read_function(0, place);
    else invalid_record(lead_at);
    // Nested values went into the context's own series, so the word is still at home. It is taken
    // out again because read_typed appends the word it gets back.
    const Cell word = cells_of(destination)[home];
    cut_back(destination, home);
    return word;
}

// Reads the flags and names that objects, functions and bare contexts share. own_byte is false for
// a bare context, whose type byte read_value has already consumed. In flags, the low two bits go
// to make_context, 4 marks a stack context and 0x10 says that values follow.
void CompactReader::read_context_part(bool own_byte, uint32_t& flags,
                                        std::vector<uint32_t>& symbols) {
    if (own_byte) {
        const uint8_t* at = p;
        if ((byte() & 0x3F) != TYPE_CONTEXT) invalid_record(at);
    }
    flags = byte();
    const uint32_t n = count();
    symbols.resize(n);
    for (uint32_t i = 0; i < n; i++) symbols[i] = symbol();
}

// Fills the values series in the order of the symbols. A stack context, or one without the values
// flag, keeps what make_context gave it.
void CompactReader::read_context_values(NodeId context, uint32_t flags, uint32_t n) {
    const Cell c = *context::cell_of(context);
    if (!(flags & 0x10) || (c.header & context::STACK_FLAG)) return;
    const NodeId values = c.data2;
    // Emptied first, because read_value appends: the first value must land in slot 0 to match the
    // first symbol.
    cut_back(values, 0);
    for (uint32_t i = 0; i < n; i++) read_value(values);
    // A set record among the values would leave the series short and shift the later values, so
    // the final count must be exactly n.
    if (cells_in(values) != n) invalid_record(p);
}

// Makes the context, stores the object as its owner, lets place put it where the caller wants, and
// then reads the values. That order allows a value inside the object to refer back to it.
template <typename Place> void CompactReader::read_object(bool m, uint32_t line, Place place) {
    const uint8_t* at = p;
    const int32_t class_id = signed_varint();
    int32_t handlers[2] = {-1, -1};
    const uint8_t* handlers_at = p;
    if (m) {
        handlers[0] = signed_varint();
        handlers[1] = signed_varint();
    }
    uint32_t flags;
    std::vector<uint32_t> symbols;
    read_context_part(true, flags, symbols);
    const uint32_t n = uint32_t(symbols.size());
    // Object values live in a values series, never on the stack.
    if (flags & 4) invalid_record(at);
    // Handlers are word indexes, with -1 for none, and can't be checked until the number of words
    // is known. An object without words accepts -1 alone.
    for (int32_t h : handlers)
        if (h < -1 || h >= int32_t(n)) invalid_record(handlers_at);
    const NodeId context = make_context(symbols, flags & 3, false, flags & 8, at);
    NodeId info = 0;
    if (m) {
        info = memory::alloc_unset_cells(2);
        cut_back(info, 2);
    }
    // The class id in the stream is kept in boot mode; in codec mode the object gets all ones
    // instead.
    const uint32_t id = g_codec_q ? 0xFFFFFFFFu : uint32_t(class_id);
    const Cell object = make_cell(TYPE_OBJECT, context, id, info);
    *context::owner_of(context) = object;
    // The new-line flag goes on the placed copy, so the owner cell kept in the context stays
    // without it.
    Cell placed = object;
    placed.header |= line;
    place(placed);
    read_context_values(context, flags, n);
    // Runs last, when the context holds its final values.
    finish_object(context);
}

// The sizes of spec and body come first, then the context, then the two blocks. The function is
// placed before the blocks are read, so their cells may refer to it. Spec must be read before
// body, as that is their order in the stream.
template <typename Place> void CompactReader::read_function(uint32_t line, Place place) {
    const uint8_t* at = p;
    const uint32_t spec_cells = count();
    const uint32_t body_cells = count();
    uint32_t flags;
    std::vector<uint32_t> symbols;
    read_context_part(true, flags, symbols);
    // Arguments live on the value stack while a call runs.
    if (!(flags & 4)) invalid_record(at);
    const NodeId context = make_context(symbols, flags & 3, true, flags & 8, at);
    Cell fn = make_function(context, spec_cells, body_cells);
    fn.header |= line;
    place(fn);
    read_function_block(context, true);
    read_function_block(context, false);
}

// A block record whose cells become the function's spec or body; a shared one
// hands over the earlier block's series.
void CompactReader::read_function_block(NodeId context, bool spec) {
    bool shared = false;
    for (;;) {
        if (p >= m_end) invalid_record(p);
        // A new line before a spec or body block is skipped, as no cell is made that could carry
        // it.
        if (*p == PREFIX_NEW_LINE) p++;
        else if (*p == PREFIX_SHARED) {
            shared = true;
            p++;
        } else break;
    }
    const uint8_t* at = p;
    const uint8_t lead = byte();
    if ((lead & 0x3F) != TYPE_BLOCK) invalid_record(at);
    // The position is read to move past it and then dropped: the cells always fill the function's
    // own series.
    if (lead & 0x40) head();
    if (shared) {
        const Cell earlier = *reference();
        if (!earlier.is(TYPE_BLOCK)) invalid_record(at);
        take_shared_function_block(context, earlier, spec);
        return;
    }
    Cell* owner = context::owner_of(context);
    const uint32_t n = count();
    // The series is picked out before read_cells runs, so the owner pointer is not used after
    // nested records have been read.
    const NodeId node = spec ? owner->data2 : function::more_cell(owner, function::MORE_BODY)->data2;
    read_cells(node, n);
}

void CompactReader::read_native(NodeId destination, uint32_t type, uint32_t line,
                                const uint8_t* at) {
    const uint32_t index = varint();
    // The qualified name is needed because this member hides the function of the same name in the
    // namespace. The lambda captures nothing, so it converts to a plain function pointer, and the
    // reader travels beside it as a void pointer.
    zunbin::read_native(destination, type, index, line, at,
                        [](void* r, NodeId into) { static_cast<CompactReader*>(r)->read_value(into); },
                        this);
}

// Follows the reference and appends the earlier cell as it is; read_series then adapts the copy.
// Block-like types may share with one another and strings with strings, while other types must
// match exactly.
void CompactReader::read_shared_series(NodeId destination, uint32_t type, const uint8_t* at) {
    const Cell earlier = *reference();
    const uint32_t t = earlier.type();
    bool fits;
    if (block_family_q(type) || type == TYPE_HASH) fits = block::any_block_q(t);
    else if (string::any_string_q(type)) fits = string::any_string_q(t);
    else fits = t == type;
    if (!fits) invalid_record(at);
    append(destination, earlier);
}

void CompactReader::read_series(NodeId destination, uint32_t type, bool m, bool shared,
                                uint32_t line, const uint8_t* at) {
    // For a map or a bitset m does not announce a position, so nothing is read here.
    const uint32_t h = (m && type != TYPE_MAP && type != TYPE_BITSET) ? head() : 0;
    if (shared) {
        read_shared_series(destination, type, at);
        // The cell that read_shared_series has just appended, which is now the last one.
        Cell* made = cells_of(destination) + cells_in(destination) - 1;
        if (type == TYPE_MAP || type == TYPE_BITSET) {
            made->header = (made->header & ~NEW_LINE_FLAG) | line;
        } else if (type == TYPE_HASH || type == TYPE_VECTOR || type == TYPE_IMAGE) {
            // Type and data3 are kept from the earlier cell, since a vector's element type is in
            // data3; the new line and the position are this record's own.
            made->header = (made->header & ~NEW_LINE_FLAG) | line;
            made->data1 = h;
        } else {
            // The record's own type replaces the earlier one, so a paren that shares a block's
            // series comes out as a paren over the same cells.
            made->header = type | line;
            made->data1 = h;
            made->data3 = 0;
        }
        return;
    }
    switch (type) {
        case TYPE_STRING: case TYPE_FILE: case TYPE_URL: case TYPE_TAG: case TYPE_EMAIL:
        case TYPE_REF: case TYPE_BINARY: case TYPE_VECTOR: {
            uint32_t unit = 1, units, element = 0;
            const uint8_t* field = p;
            if (type == TYPE_BINARY) {
                units = count();
            } else if (type == TYPE_VECTOR) {
                // The upper six bits give the element type and the lower two the unit as a power
                // of two, so a low part of 3 means 8 bytes. Type and size must then be one of the
                // pairs allowed below.
                const uint8_t e = byte();
                element = e >> 2;
                unit = 1u << (e & 3);
                const bool fits = ((element == TYPE_CHAR || element == TYPE_INTEGER) && unit <= 4) ||
                                  (element == TYPE_FLOAT && unit >= 4) ||
                                  (element == TYPE_PERCENT && unit == 8);
                if (!fits) invalid_record(field);
                const uint8_t* count_at = p;
                units = varint();
                if (units >= NEGATIVE) invalid_record(count_at);
            } else {
                // Length and unit are packed together: 21 is 5 units (21 >> 2) of 2 bytes (1 <<
                // 1), 10 bytes in all. A low part of 3 would mean 8-byte characters and is
                // refused.
                const uint32_t l = varint();
                if (l >= NEGATIVE || (l & 3) == 3) invalid_record(field);
                units = l >> 2;
                unit = 1u << (l & 3);
            }
            // Worked out in 64 bits and checked before the series is allocated, so a huge count
            // fails without asking for memory.
            const uint64_t bytes = uint64_t(units) * unit;
            need(bytes);
            const NodeId node = memory::alloc_series(std::max(units, 1u), unit, 0);
            memory::SeriesBuffer* b = memory::buffer_of(node);
            if (bytes) std::memcpy(b->head_ptr(), p, bytes);
            // The bytes were copied straight into the buffer, so the tail has to be moved by hand.
            b->tail = b->head + uint32_t(bytes);
            p += bytes;
            append(destination, make_cell(type | line, h, node, element));
            return;
        }
        case TYPE_BITSET: {
            const uint32_t n = count();
            Cell made;
            bitset::make_at(&made, n, m);
            memory::SeriesBuffer* b = memory::buffer_of(made.data2);
            if (n) std::memcpy(b->head_ptr(), p, n);
            p += n;
            made.header |= line;
            append(destination, made);
            return;
        }
        case TYPE_IMAGE: {
            const uint32_t width = varint(), height = varint();
            // Each side is limited before the product is used, and the bytes must be there before
            // image_value gets p. size_ok is asked just for images with two nonzero sides; the
            // others carry no pixels.
            if (width > image_codec::MAX_SIDE || height > image_codec::MAX_SIDE) invalid_record(at);
            const uint64_t bytes = uint64_t(width) * height * 4;
            need(bytes);
            if (width && height && !image_codec::size_ok(width, height)) invalid_record(at);
            const Cell made = image_value(width, height, p, h, line);
            p += bytes;
            append(destination, made);
            return;
        }
        default:  // the block family, hash! and map!
            // The callback lets read_block come back to this reader for the cells. count() is the
            // one argument that moves p, so the order in which the arguments are evaluated doesn't
            // matter.
            read_block(destination, type | line, h, count(), at,
                       [](void* r, NodeId into) { static_cast<CompactReader*>(r)->read_value(into); }, this);
    }
}

// Decodes the payload that follows the lead byte and its prefixes. at points to that lead byte,
// for errors about the record as a whole; cases with a more exact place save their own.
void CompactReader::read_typed(NodeId destination, uint32_t type, bool m, bool shared,
                               uint32_t line, const uint8_t* at) {
    switch (type) {
        case TYPE_DATATYPE: {
            const uint32_t id = varint();
            if (id == 0 || id > TYPE_EVENT) invalid_record(at);
            append(destination, make_cell(type | line, id));
            return;
        }
        case TYPE_UNSET: case TYPE_NONE:
            append(destination, make_cell(type | line));
            return;
        case TYPE_CHAR: {
            const uint8_t* code_at = p;
            const uint32_t code = varint();
            if (code > unicode::MAX_CODE_POINT) invalid_record(code_at);
            append(destination, make_cell(type | line, 0, code));
            return;
        }
        case TYPE_INTEGER:
            append(destination, make_cell(type | line, 0, uint32_t(signed_varint())));
            return;
        case TYPE_FLOAT: case TYPE_TIME: case TYPE_PERCENT: {
            double d;
            const uint8_t* value_at = p;
            // The short form is a signed varint: a whole number for floats and times, hundredths
            // for percents, so a stored 50 becomes 0.5.
            if (m) d = type == TYPE_PERCENT ? signed_varint() / 100.0 : double(signed_varint());
            else d = float64();
            // A time must be a finite number, while floats and percents may hold infinity or NaN.
            if (type == TYPE_TIME && !std::isfinite(d)) invalid_record(value_at);
            Cell value = make_cell(type | line);
            value.set_double(d);
            append(destination, value);
            return;
        }
        case TYPE_CONTEXT: {
            uint32_t flags;
            std::vector<uint32_t> symbols;
            read_context_part(false, flags, symbols);
            if (flags & 4) invalid_record(at);
            const NodeId context = make_context(symbols, flags & 3, false, flags & 8, at);
            const Cell object = make_cell(TYPE_OBJECT, context, 0xFFFFFFFFu, 0);
            *context::owner_of(context) = object;
            // Placed before its values are read, as in read_object, so that they can refer to it.
            append(destination, make_cell(TYPE_OBJECT | line, context, 0xFFFFFFFFu, 0));
            read_context_values(context, flags, uint32_t(symbols.size()));
            return;
        }
        case TYPE_WORD: case TYPE_SET_WORD: case TYPE_LIT_WORD: case TYPE_GET_WORD:
        case TYPE_REFINEMENT: {
            // The word must be complete before it is appended, because read_word may use the tail
            // of the destination in the meantime.
            const Cell word = read_word(type, m, shared, line, destination);
            append(destination, word);
            return;
        }
        case TYPE_ISSUE:
            append(destination, global_word_at(type | line));
            return;
        case TYPE_NATIVE: case TYPE_ACTION:
            read_native(destination, type, line, at);
            return;
        case TYPE_OP: {
            // The wrapped function is read as an ordinary value at this slot, and make_op then
            // works on the cell there.
            const uint32_t home = cells_in(destination);
            read_value(destination);
            make_op(destination, home, line, at);
            return;
        }
        case TYPE_FUNCTION:
            if (shared) {
                Cell value = shared_owner(*reference(), TYPE_FUNCTION, at);
                value.header |= line;
                append(destination, value);
                return;
            }
            read_function(line, [&](const Cell& fn) { append(destination, fn); });
            return;
        case TYPE_OBJECT:
            if (shared) {
                Cell value = shared_owner(*reference(), TYPE_OBJECT, at);
                value.header |= line;
                append(destination, value);
                return;
            }
            read_object(m, line, [&](const Cell& object) { append(destination, object); });
            return;
        case TYPE_TYPESET: {
            const uint8_t n = byte();
            // The bits fill data1 to data3, which have room for 12 bytes. The error points to p -
            // 1, the length byte just read.
            if (n > 12) invalid_record(p - 1);
            need(n);
            Cell value = make_cell(type | line);
            std::memcpy(&value.data1, p, n);
            p += n;
            append(destination, value);
            return;
        }
        case TYPE_ERROR: {
            const uint8_t* code_at = p;
            const int32_t code = int32_t(varint());
            read_error(destination, code, line, code_at,
                       [](void* r, NodeId into) { static_cast<CompactReader*>(r)->read_value(into); }, this);
            return;
        }
        case TYPE_PAIR: {
            // Read in separate statements because C++ does not fix the order in which call
            // arguments are evaluated, and x comes first in the stream.
            const int32_t x = signed_varint();
            const int32_t y = signed_varint();
            append(destination, make_cell(type | line, 0, uint32_t(x), uint32_t(y)));
            return;
        }
        case TYPE_TUPLE: {
            // Three bytes is the default and needs no length byte; with m a length from 1 to 12
            // comes first. The length is kept in the cell's header.
            uint32_t n = 3;
            if (m) {
                n = byte();
                if (n < 1 || n > 12) invalid_record(p - 1);
            }
            need(n);
            Cell value = make_cell(type | line | n << tuple::LENGTH_SHIFT);
            std::memcpy(&value.data1, p, n);
            p += n;
            append(destination, value);
            return;
        }
        case TYPE_DATE: {
            const uint8_t* date_at = p;
            const uint32_t date = u32();
            const bool time = date & 0x10000;
            // The time is announced twice, by bit 0x10000 of the date word and by m. The two must
            // agree, as they decide whether 8 more bytes follow.
            if (time != m) invalid_record(date_at);
            append(destination, date_value(date, time ? float64() : 0.0, line, date_at));
            return;
        }
        case TYPE_MONEY: {
            // All 12 bytes are checked at once because money_value gets the raw pointer; p moves
            // on after the value is made.
            need(12);
            append(destination, money_value(p, m, line, p));
            p += 12;
            return;
        }
        case TYPE_POINT2D: {
            const uint32_t x = u32();
            const uint32_t y = u32();
            append(destination, make_cell(type | line, x, y, 0));
            return;
        }
        case TYPE_POINT3D: {
            const uint32_t x = u32();
            const uint32_t y = u32();
            const uint32_t z = u32();
            append(destination, make_cell(type | line, x, y, z));
            return;
        }
        // These types are known but have no record form, so they get their own error and not the
        // one for a malformed record.
        case TYPE_ROUTINE: case TYPE_TRIPLE: case TYPE_HANDLE: case TYPE_PORT: case TYPE_EVENT:
            no_codec_type(type);
        default:
            if (series_value_q(type)) return read_series(destination, type, m, shared, line, at);
            invalid_record(at);
    }
}

// The lengths and the symbol table, read into the decoder state.
RecordSpan read_compact_header(const uint8_t* position, const uint8_t* end, bool symbols) {
    CompactReader r(position, end);
    // Gives a header field at most 20 bytes from the current position, or fewer near the end. Two
    // varints of up to 5 bytes each fit in it.
    auto window = [&] { return r.p + std::min<ptrdiff_t>(20, end - r.p); };
    const uint8_t* header_end = window();
    r.varint(header_end);  // the record count: not used
    const uint8_t* length_at = r.p;
    const uint32_t length = r.varint(header_end);
    // Cleared even for a stream without a table, so that no symbol of an earlier stream can be
    // picked up.
    g_decode.offsets = nullptr;
    g_decode.symbol_count = 0;
    g_decode.interned.clear();
    g_decode.global_index.clear();
    if (symbols) {
        header_end = window();
        const uint8_t* at = r.p;
        const uint32_t n = r.varint(header_end);
        const uint32_t size = r.varint(header_end);
        const uint64_t left = uint64_t(end - r.p);
        // n is compared with left / 4 first, so that left - 4 * n can't wrap below zero.
        if (n >= NEGATIVE || size >= NEGATIVE || n > left / 4 || size > left - 4ull * n)
            invalid_record(at);
        // Both tables stay where they are in the input, which must therefore outlive the decoding
        // of the records.
        g_decode.offsets = r.p;
        g_decode.names = r.p + 4ull * n;
        g_decode.symbol_count = n;
        g_decode.names_size = size;
        // The last name must end in a zero, so a scan for the end of a name stops inside the
        // table.
        if (size && g_decode.names[size - 1] != 0) invalid_record(g_decode.names + size - 1);
        g_decode.interned.assign(n, 0);
        g_decode.global_index.assign(n, context::NO_INDEX);
        r.p = g_decode.names + size;
    }
    // Checked here and not where it was read, since the records start after the symbol table and
    // the bytes left are known only now.
    if (length >= NEGATIVE || length > uint64_t(end - r.p)) invalid_record(length_at);
    return {r.p, r.p + length};
}

}  // namespace

RecordSpan open_compact(const uint8_t* position, const uint8_t* end, bool symbols) {
    const RecordSpan records = read_compact_header(position, end, symbols);
    // Boot mode: every name of the table becomes a global word, in table
    // order, before any record; the boot tool lists the global words in the
    // order a start-up that lexed its texts ends up with.
    if (!g_codec_q) {
        std::vector<uint32_t>& bound = g_decode.global_index;
        for (uint32_t i = 0; i < g_decode.symbol_count; i++)
            bound[i] = global_word(TYPE_WORD, table_symbol(i, records.start)).data3;
    }
    return records;
}

// Makes a new reader on each call, so the caller must pass the returned position to the next one.
// open_compact has to run first, as the symbols come from g_decode. At the end of the records it
// fails rather than answering that nothing is left.
const uint8_t* read_compact_record(const uint8_t* position, const uint8_t* end, NodeId destination) {
    CompactReader record(position, end);
    record.read_value(destination);
    return record.p;
}

// Looks past the other prefixes without consuming anything, and answers false when they run up to
// the end.
bool set_record_at(const uint8_t* position, const uint8_t* end) {
    while (position < end && (*position == PREFIX_NEW_LINE || *position == PREFIX_SHARED)) position++;
    return position < end && *position == PREFIX_SET;
}

void decode_compact(const uint8_t* position, const uint8_t* end, Cell* destination, bool symbols) {
    // Set here and not in open_compact, and before any record is read.
    g_decode.root = *destination;
    const RecordSpan span = open_compact(position, end, symbols);
    // One reader serves the whole span. Each read_value consumes at least one byte or fails, so
    // the loop ends, and bytes after the stated length are ignored.
    CompactReader records(span.start, span.end);
    while (records.p < span.end) records.read_value(destination->data2);
}

}  // namespace zun::zunbin
