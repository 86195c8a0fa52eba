/*
 * Implements the actions of a series of 16-byte cells: growth, search, insertion, change, copying,
 * sorting, comparison, text output and set operations. A series cell names its buffer by node in
 * data2 and its head position in data1; a TYPE_HASH cell also names a lookup table in data3, which
 * the changing actions update or rebuild after moving cells. An allocation may move buffers, so
 * code keeps nodes and positions and fetches cell addresses again afterwards. Actions that tell an
 * owner clip the head, announce the change, read lengths again because the handler may have
 * altered them, then write. Recursive walks register their node in cycles, so that a block holding
 * itself ends the walk.
 */
#include "datatypes/series/block.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "core/hashtable.hpp"
#include "core/ownership.hpp"
#include "core/sorting.hpp"
#include "core/support.hpp"
#include "core/symbols.hpp"
#include "datatypes/context.hpp"
#include "datatypes/logic.hpp"
#include "datatypes/object.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/series/map.hpp"
#include "datatypes/series/string.hpp"
#include "datatypes/series/vector.hpp"
#include "datatypes/typeset.hpp"
#include "datatypes/word.hpp"
#include "interpreter/actions.hpp"
#include "interpreter/eval.hpp"
#include "interpreter/interrupt.hpp"
#include "interpreter/lexer.hpp"
#include "interpreter/stack.hpp"

namespace zun::block {

using memory::SeriesBuffer;

namespace {

// The shifts by 4 in this code divide byte counts by this size, so the two have to change
// together.
constexpr int32_t CELL = 16;
// The cap is a whole number of cells: 0xFFFFFFF0 / 16 = 268,435,455. A growth cut down to the cap
// therefore still ends on a cell boundary.
constexpr int64_t MAX_BYTES = 0xFFFFFFF0;  // buffer payloads stay 32-bit

using stack::StackScope;

using CycleGuard = cycles::Guard;


// The address holds until buffers move. Code that allocates or calls a handler keeps the node and
// position and calls this again.
inline Cell* cells_of(NodeId node) { return memory::buffer_of(node)->head_cell(); }
// Counts from the start of the buffer, whatever the head index of a cell says: 48 used bytes give
// 3.
inline int32_t length_of(NodeId node) { return int32_t(memory::buffer_of(node)->used() >> 4); }
// Moves the tail without checking capacity or filling anything. n must fit the room already
// allocated, and when the tail goes up the cells below it must have been written first.
inline void set_length(NodeId node, int32_t n) {
    SeriesBuffer* b = memory::buffer_of(node);
    memory::written(b);
    b->tail = b->head + uint32_t(n) * CELL;
}

// The head index brought into 0 .. length and stored back.
int32_t clip_head(Cell* blk) {
    // A head can lie past the tail when the buffer was shortened through another cell. With 3
    // cells stored, a head of 5 becomes 3 and a head of -1 becomes 0, so the callers can compute
    // length minus head without a negative result.
    int32_t length = length_from_start(blk);
    int32_t head = head_index(blk);
    if (head > length || head < 0) {
        head = head < 0 ? 0 : length;
        blk->data1 = uint32_t(head);
    }
    return head;
}

// Answers 0 for a series without a table, and the callers test for that. This lets block! and
// hash! share the same changing code. Word 3 is read for TYPE_HASH alone.
NodeId table_of(const Cell* series) { return series->is(TYPE_HASH) ? series->data3 : 0; }

bool string_type_q(uint32_t type) {
    switch (type) {
        case TYPE_STRING: case TYPE_FILE: case TYPE_URL: case TYPE_TAG: case TYPE_EMAIL:
        case TYPE_REF:
            return true;
        default:
            return false;
    }
}
// The types whose elements a deep copy or a deep take duplicates. Bitsets, objects, errors and
// maps are not among them, so a deep copy without a type filter shares those with the source.
bool holds_series_q(uint32_t type) {
    return any_block_q(type) || string_type_q(type) || type == TYPE_BINARY ||
           type == TYPE_VECTOR || type == TYPE_IMAGE;
}
// Relies on the path types having consecutive codes from TYPE_PATH to TYPE_GET_PATH; a type code
// placed between them would count as a path.
bool path_type_q(uint32_t type) { return type >= TYPE_PATH && type <= TYPE_GET_PATH; }
// Also a range over type codes. compare uses it to compare cells of different word types by
// content instead of ordering them by type.
bool word_type_q(uint32_t type) { return type >= TYPE_WORD && type <= TYPE_ISSUE; }
// Types that compare takes as mutually comparable, so an integer cell and a float cell are ordered
// by their compare action, not by type code.
bool number_type_q(uint32_t type) {
    return type == TYPE_INTEGER || type == TYPE_FLOAT || type == TYPE_PERCENT;
}

// Compares instead of subtracting, since an unsigned difference could not show a negative order.
int order_of(uint32_t a, uint32_t b) { return a < b ? -1 : a > b ? 1 : 0; }

// Errors name a refinement by a word of its name.
Cell refinement_word(refinements::Name name) {
    // Works on a copy, so that changing the type leaves the shared refinement cell as it was.
    Cell word = *refinements::get(name);
    word.set_type(TYPE_WORD);
    return word;
}
[[noreturn]] void fire_invalid_refine(refinements::Name name, const Cell* value) {
    Cell word = refinement_word(name);
    support::fire_error(ErrorId::script_invalid_refine_arg, &word, value);
}
[[noreturn]] void fire_no_memory() { support::fire_error(ErrorId::internal_no_memory); }

// The owner's handler may run user code: every caller re-reads its buffers
// (and re-checks its positions) after a notification.
bool notify(const Cell* series, const Cell* word, const Cell* value, int32_t index,
            int32_t part) {
    // The answer is what poke_cell, append, change and others keep as `told`, to decide whether
    // the matching event is sent after the write. put sends its second event without that test.
    return ownership::check_owner(series, word, value, index, part) != 0;
}
bool notify(const Cell* series, words::Name word, const Cell* value, int32_t index,
            int32_t part) {
    return notify(series, words::get(word), value, index, part);
}

// Whether two cells are equal under op; the first one's type decides.
bool equal_cells(const Cell& a, const Cell& b, int op) {
    // compare_direct takes pointers to mutable cells. Handing it local copies keeps the originals
    // unchanged and leaves no address into a buffer held during the call.
    Cell x = a, y = b;
    return actions::compare_direct(&x, &y, op) == 0;
}

// ---------------------------------------------------------------- growth and gaps

// Room for `extra` bytes after the tail; may move every buffer. twice: grow to
// twice the needed size (capped), else to exactly it.
SeriesBuffer* ensure_room(NodeId node, int64_t extra, bool twice) {
    // Returns the buffer to use from here on, since growing may replace it. An address taken
    // before the call has to be fetched again.
    SeriesBuffer* b = memory::buffer_of(node);
    // The sum is done in 64 bits: a tail near the 32-bit limit plus the extra bytes would
    // otherwise wrap and look as if it fitted.
    if (int64_t(b->tail) + extra <= int64_t(b->size)) return b;
    int64_t need = int64_t(b->used()) + extra;
    if (need > MAX_BYTES) fire_no_memory();
    // With 160 bytes used and 32 more wanted, need is 192. The buffer grows to 384 bytes when
    // `twice` is set, else to 192.
    return memory::expand_series(b, twice ? std::min(need * 2, MAX_BYTES) : need, need);
}

// Opens n cells at pos (the cells from pos move up); they hold stale cells
// until the caller fills them.
SeriesBuffer* open_gap(NodeId node, int32_t pos, int32_t n, bool twice) {
    // pos must lie in 0 .. length. The room is made first and the length and addresses are read
    // afterwards, because growth may hand back another buffer.
    SeriesBuffer* b = ensure_room(node, int64_t(n) * CELL, twice);
    memory::written(b);
    Cell* cells = b->head_cell();
    int32_t length = int32_t(b->used() >> 4);
    // The ranges can overlap, hence memmove. With 5 cells, pos 2 and n 3, cells 2 .. 4 move to 5
    // .. 7 and the length becomes 8.
    if (pos < length) std::memmove(cells + pos + n, cells + pos, size_t(length - pos) * CELL);
    b->tail += uint32_t(n) * CELL;
    return b;
}

// pos + n must not exceed the length, or the tail would drop too far. With 6 cells, pos 1 and n 2,
// cells 3 .. 5 move to 1 .. 3 and 4 remain. No table is touched: for a hash! the caller follows
// with hash_removed and the old length.
void close_gap(NodeId node, int32_t pos, int32_t n) {
    SeriesBuffer* b = memory::buffer_of(node);
    memory::written(b);
    Cell* cells = b->head_cell();
    int32_t length = int32_t(b->used() >> 4);
    if (pos + n < length) std::memmove(cells + pos, cells + pos + n, size_t(length - pos - n) * CELL);
    b->tail -= uint32_t(n) * CELL;
}

// ---------------------------------------------------------------- hash! upkeep

// Adds one cell of the block to the table; true when the table rebuilt itself
// over the whole block instead.
bool index_cell(NodeId table, NodeId block, int32_t pos) {
    // Status 2 is the rebuild case. The rebuild has already covered the later cells, so a caller
    // that is indexing a run must stop there instead of adding them a second time.
    int status = 0;
    hashtable::put_with_status(table, cells_of(block) + pos, &status);
    return status == 2;
}

// After n cells were put at pos and the `moved` cells after them moved up.
void hash_inserted(const Cell* series, int32_t pos, int32_t n, int32_t moved) {
    // Runs once the new cells are in place and the tail is raised. Old entries are shifted before
    // new keys go in, so that old and new positions do not mix.
    NodeId table = table_of(series);
    if (!table || n <= 0) return;
    NodeId block = series->data2;
    // Putting 2 cells at 1 in a block of 4 moves 3 cells: positions 1 .. 3 become 3 .. 5. A true
    // answer asks for a rebuild, which takes in the new cells as well, so nothing is left to
    // index.
    if (moved > 0 && hashtable::shift_positions(table, n, pos, moved, true)) {
        hashtable::rebuild(table, length_of(block));
        return;
    }
    for (int32_t i = 0; i < n; i++)
        if (index_cell(table, block, pos + i)) return;
}

// After n cells at pos were removed, from a block that had `length` cells.
void hash_removed(const Cell* series, int32_t pos, int32_t n, int32_t length) {
    // The gap is already closed when this runs, so the old length has to be passed in. With 6
    // cells before, pos 1 and n 2, the 3 cells from position 3 on are shifted by -2.
    NodeId table = table_of(series);
    if (!table || n <= 0) return;
    if (hashtable::shift_positions(table, -n, pos + n, length - pos - n, true))
        hashtable::rebuild(table, length_of(series->data2));
}

// A cell rewritten in place: its old key leaves the index before the new one
// goes in, so the index never points at a value the cell no longer holds.
void hash_unindex(const Cell* series, int32_t pos) {
    // Must run before the cell is overwritten: the table is handed the cell's own address and so
    // meets the old value there.
    if (NodeId table = table_of(series)) hashtable::remove_cell(table, cells_of(series->data2) + pos);
}
// Runs after the new value is written. The rebuild answer can be ignored, since a rebuild covers
// this cell too.
void hash_index(const Cell* series, int32_t pos) {
    if (NodeId table = table_of(series)) index_cell(table, series->data2, pos);
}

// ---------------------------------------------------------------- sources of cells

// Where inserted cells come from: one value held here, or a run of a block.
struct Source {
    // The value is held by copy and a block by node and index, not by address, so a Source stays
    // usable when buffers move between its making and its use.
    Cell single{};
    NodeId node = 0;   // 0: the single value
    int32_t first = 0;
    // The count before any duplication. append lowers it for a /part limit, and reclip lowers it
    // after a handler.
    int32_t count = 0;
};

Source source_of(const Cell* value, bool only) {
    Source s;
    s.single = *value;
    // A block value gives its cells from its head on, so a three-cell block at head 1 yields first
    // 1 and count 2. With `only`, or for another type, the value itself is the one cell.
    if (!only && any_block_q(value->type())) {
        s.node = value->data2;
        s.first = std::max(head_index(value), 0);
        s.count = length_from_head(value);
    } else {
        s.count = 1;
    }
    return s;
}

// The count may have changed under a change handler.
void reclip(Source& s) {
    // The count can shrink but not grow: cells a handler added to the source are not picked up.
    // With first 1 and count 4, a source cut to 3 cells leaves a count of 2.
    if (s.node) s.count = std::clamp(length_of(s.node) - s.first, 0, s.count);
}

// Cells that must be read before the target moves them (the target is the
// source's own block) are taken out first; otherwise they are read in place,
// after every allocation.
class SourceCells {
public:
    // Construct this before the target is moved or grown. When a block is inserted into itself,
    // opening the gap shifts the very cells that are to be read, so they are saved here.
    SourceCells(const Source& s, NodeId target) : m_source(s) {
        if (s.node == target && s.node) {
            const Cell* from = cells_of(s.node) + s.first;
            m_copy.assign(from, from + s.count);
        }
    }
    // Call this after the last allocation. For another block it gives an address into the live
    // buffer, which a later growth could move.
    const Cell* cells() const {
        if (!m_source.node) return &m_source.single;
        if (!m_copy.empty()) return m_copy.data();
        return cells_of(m_source.node) + m_source.first;
    }

private:
    // Held by reference, so the Source must outlive this object. Its count has to be settled
    // beforehand, as the constructor copies that many cells.
    const Source& m_source;
    std::vector<Cell> m_copy;  // only for a block changed with its own cells
};

// Puts count x dup cells at pos (the cells from pos move up). The buffer
// grows to twice the need when `twice`. Answers the cells put.
int32_t insert_cells(Cell* series, int32_t pos, const Source& s, int32_t dup, bool twice) {
    NodeId node = series->data2;
    // A 32-bit product: append passes its count and dup through checked_total first, and the other
    // callers use a dup of 1.
    int32_t total = s.count * dup;
    if (total <= 0) return 0;
    // Taken before open_gap, which would move or overwrite the cells of a block inserted into
    // itself.
    SourceCells from(s, node);
    int32_t moved = length_of(node) - pos;
    SeriesBuffer* b = open_gap(node, pos, total, twice);  // may move every buffer
    uint8_t* at = reinterpret_cast<uint8_t*>(b->head_cell() + pos);
    std::memcpy(at, from.cells(), size_t(s.count) * CELL);
    // The first copy is already in place and the rest are made from it. With 2 cells and dup 3, 32
    // bytes are copied and then repeated to fill 96.
    if (dup > 1) support::replicate_bytes(at, s.count * CELL, dup);
    // Last, because the table reads the new cells from the block and counts on the new length.
    hash_inserted(series, pos, total, moved);
    return total;
}

// count x dup, checked against the 32-bit payload with `used` bytes in use.
int32_t checked_total(int64_t count, int64_t dup, int64_t used) {
    // The product is formed in 64 bits: 100,000 cells with a dup of 50,000 make 5,000,000,000,
    // which raises the memory error instead of wrapping to a small count. A dup below 1 gives 0
    // cells.
    int64_t total = dup < 1 ? 0 : count * dup;
    if (total * CELL + used > MAX_BYTES) fire_no_memory();
    return int32_t(total);
}

// Appends one cell, indexing it for a hash!; true when the table rebuilt.
bool append_indexed(Cell* series, const Cell value) {
    // The value comes in by copy, since the argument may lie in the very buffer that grows here.
    NodeId node = series->data2;
    *support::alloc_tail_cell(node) = value;
    NodeId table = table_of(series);
    return table && index_cell(table, node, length_of(node) - 1);
}

// ---------------------------------------------------------------- find

enum class Kind { single, type, typeset, sequence };

// The settings of one search; the defaults make a plain find from the head. `only` makes a block,
// datatype or typeset count as a value to be found itself, `same` wins over `case_`, and `match`
// tries a single position.
struct Search {
    Cell* part = nullptr;
    bool only = false, case_ = false, same = false;
    Cell* skip = nullptr;
    bool last = false, reverse = false, match = false;
};
// A half-open range. With /tail, find moves the series to `end`, and the select functions read the
// cell at `end`. Both stay -1 when nothing matched.
struct Found {
    int32_t at = -1;   // index of the match
    int32_t end = -1;  // index after it
};

// A size of at least 1 is required because it is the step of the scan: with 0 the scan would stay
// at one position.
int32_t skip_size(const Cell* skip) {
    if (!skip->is(TYPE_INTEGER)) fire_invalid_refine(refinements::skip, skip);
    int32_t size = skip->as_int();
    if (size < 1) support::fire_error(ErrorId::script_out_of_range, skip);
    return size;
}

// One past the last cell a /part lets the search reach; -1 for none at all.
int32_t part_end(const Cell* series, int32_t head, int32_t length, const Cell* part) {
    // A count is taken from the head and cut at the tail: head 2 with a /part of 5 in 10 cells
    // ends at 7. The sum is 64-bit because the count may be as large as an integer goes.
    if (part->is(TYPE_INTEGER)) {
        int32_t n = part->as_int();
        return n < 1 ? -1 : int32_t(std::min<int64_t>(int64_t(head) + n, length));
    }
    // A position is accepted only when it has the same type and lies in the same buffer. One
    // before the head is allowed and leaves a forward search nothing to try.
    if (part->type() != series->type() || part->data2 != series->data2)
        fire_invalid_refine(refinements::part, part);
    return std::clamp(head_index(part), 0, length);
}

// What a position must hold to match.
struct Pattern {
    // The kind decides how `value` is read: as a cell to compare, as a datatype whose data1 is the
    // type code, as a typeset, or as the block holding a sequence.
    Kind kind = Kind::single;
    Cell value{};
    int32_t head = 0;   // a sequence's first cell
    int32_t width = 1;  // the cells a match covers
    // Used for single values and sequences. Type and typeset tests look at the type code alone.
    int op = COMP_FIND;

    // The whole width from p on must lie inside the block. The position bounds that find_in hands
    // to scan see to that, and nothing is checked here.
    bool at(NodeId node, int32_t p) const {
        const Cell& cell = cells_of(node)[p];
        switch (kind) {
            case Kind::type: return cell.type() == value.data1;
            case Kind::typeset: return typeset::has(&value, cell.type());
            case Kind::single: return single_at(cell);
            case Kind::sequence:
                // Ends at the first pair that differs. Both buffers are looked up again for each
                // pair, so no address is kept across a compare call.
                for (int32_t i = 0; i < width; i++)
                    if (!equal_cells(cells_of(value.data2)[head + i], cells_of(node)[p + i], op))
                        return false;
                return true;
        }
        return false;
    }

    // One value against a cell, as the value's compare answers: integers and
    // words (by canonical symbol under find and =) are compared here.
    bool single_at(const Cell& cell) const {
        const uint32_t t1 = value.type(), t2 = cell.type();
        if (t1 == TYPE_INTEGER && t2 == TYPE_INTEGER) return value.data2 == cell.data2;
        // A word can match a cell of another bindable type with the same canonical symbol, and
        // does not match a cell of a type that is not bindable. Under the strict and same
        // comparisons words go on to the compare action below.
        if (word::bindable_type_q(t1) && (op == COMP_FIND || op == COMP_EQUAL))
            return word::bindable_type_q(t2) &&
                   (value.data2 == cell.data2 || symbol::canonical(value.data2) == symbol::canonical(cell.data2));
        // Texts of other lengths are never equal: most cells a text is
        // looked for among are told apart without the compare.
        if (t1 == TYPE_STRING && t2 == TYPE_STRING && op != COMP_SAME &&
            string::units_from_head(&value).count != string::units_from_head(&cell).count)
            return false;
        return equal_cells(value, cell, op);
    }
};

Pattern pattern_of(const Cell* value, const Search& s) {
    // Searching for [2 3] in [1 2 3] gives a sequence of width 2, which matches at 1 and ends at
    // 3. With `only` the block stays a single value of width 1.
    Pattern pattern;
    pattern.value = *value;
    pattern.op = s.same ? COMP_SAME : s.case_ ? COMP_STRICT_EQUAL : COMP_FIND;
    if (s.only) return pattern;
    if (value->is(TYPE_DATATYPE)) {
        pattern.kind = Kind::type;
    } else if (value->is(TYPE_TYPESET)) {
        pattern.kind = Kind::typeset;
    } else if (any_block_q(value->type())) {
        pattern.kind = Kind::sequence;
        pattern.head = std::max(head_index(value), 0);
        // The width is 0 when the sought block stands at its tail; find_in refuses such a pattern
        // before scanning.
        pattern.width = length_from_head(value);
    }
    return pattern;
}

// Tries from, from + step ... while within low .. high (step may be negative).
Found scan(NodeId node, const Pattern& pattern, int32_t from, int32_t step, int32_t low,
           int32_t high, bool match) {
    // The caller chooses low and high so that a match at either end still fits. A start outside
    // them gives no match without a look at any cell.
    for (int32_t p = from; p >= low && p <= high; p += step) {
        interrupt::check();  // a long sequence tried at each of many places is quadratic
        if (pattern.at(node, p)) return {p, p + pattern.width};
        // With /match the first position is the whole test, and a miss there is the answer.
        if (match) break;
    }
    return {};
}

Found find_in(const Cell* series, const Cell* value, const Search& s) {
    NodeId node = series->data2;
    int32_t length = length_of(node);
    int32_t head = head_index(series);
    // A search backwards may begin at the tail, since it looks at the cells before the head. A
    // forward one has nothing left there.
    if (length == 0 || (!s.reverse && head >= length)) return {};
    head = std::clamp(head, 0, length);
    int32_t step = s.skip ? skip_size(s.skip) : 1;
    int32_t end = s.part ? part_end(series, head, length, s.part) : length;
    if (end < 0) return {};
    const Pattern pattern = pattern_of(value, s);
    if (pattern.width == 0) return {};  // an empty sequence names nothing to find

    NodeId table = table_of(series);
    // The table can answer for one value only. Types, typesets and sequences have to be tested
    // cell by cell, and /match concerns a single position. An object is looked up in the table
    // only under /same.
    if (table && pattern.kind == Kind::single && (!value->is(TYPE_OBJECT) || s.same) && !s.match) {
        Cell* hit = hashtable::find(table, value, head, step, pattern.op, s.last, s.reverse);
        if (!hit) return {};
        // The table answers with an address inside the block. Subtracting the first cell turns it
        // into an index before anything can move the buffer.
        int32_t at = int32_t(hit - cells_of(node));
        if (s.part && at >= end) return {};
        return {at, at + 1};
    }

    int32_t width = pattern.width;
    // The match must end at or before the starting point. With head 4 and width 2 the first try is
    // at 2, then the scan goes down by the step to 0.
    if (s.reverse)
        return scan(node, pattern, (s.part ? end : head) - width, -step, 0, length - width, s.match);
    if (s.last) {
        // Records of `step` cells count from the head, as in the forward scan.
        int32_t top = end - width;
        if (top < head) return {};
        // Rounds the last place down to a record start. With head 1, end 9, width 1 and step 3,
        // top is 8 and the scan begins at 1 + 7 / 3 * 3 = 7, then tries 4 and 1.
        return scan(node, pattern, head + (top - head) / step * step, -step, head, top, s.match);
    }
    return scan(node, pattern, head, step, head, end - width, s.match);
}

// ---------------------------------------------------------------- pick and poke

int32_t pick_position(const Cell* series, int32_t i) {
    // Positive numbers count from the head starting at 1, negative ones go back from it. At head
    // 2, 1 gives position 2 and -1 gives position 1. For 0 the head comes out, so the callers
    // reject 0 themselves.
    int32_t head = head_index(series);
    return i > 0 ? head + i - 1 : head + i;
}

// Out of range answers the shared none cell, which must not be written to. Otherwise the address
// points into the block and has to be used before the next allocation.
Cell* pick_cell(const Cell* series, int32_t i) {
    int32_t p = pick_position(series, i);
    if (i == 0 || p < 0 || p >= length_from_start(series)) return &shared_none_cell;
    return cells_of(series->data2) + p;
}

void poke_cell(Cell* series, int32_t i, const Cell* value) {
    int32_t p = pick_position(series, i);
    if (i == 0 || p < 0 || p >= length_from_start(series)) {
        Cell index = integer_cell(i);
        support::fire_error(ErrorId::script_out_of_range, &index);
    }
    // The value may lie in a buffer that the handler moves, so it is copied before the
    // notification.
    Cell v = *value;
    bool told = notify(series, words::poke, &v, p, 1);
    if (p >= length_from_start(series)) return;  // shortened by the handler
    // The old value leaves the table while the cell still holds it, then the cell is written, then
    // the new value goes in. Another order would hand the table the wrong key.
    hash_unindex(series, p);
    memory::written(series->data2);
    cells_of(series->data2)[p] = v;
    hash_index(series, p);
    if (told) notify(series, words::poked, &v, p, 1);
}

// ---------------------------------------------------------------- copying

// Copies the value through its type's copy action into a stack cell.
Cell* push_copy_of(const Cell& value, bool deep, Cell* types) {
    // The source is pushed so that it stays on the stack during the copy, and the result cell
    // starts as none. Neither is popped here: the caller's StackScope drops them, so the answer
    // must be copied out before that scope ends.
    Cell* source = stack::push(&value);
    Cell* result = stack::push_cell();
    *result = make_cell(TYPE_NONE);
    return actions::handler_of<A_COPY>(source)(source, result, nullptr, deep, types);
}

// Wider than holds_series_q: when a copy names the types to duplicate, bitsets, objects, errors
// and maps can be chosen too.
bool copyable_q(uint32_t type) {
    return holds_series_q(type) || type == TYPE_BITSET || type == TYPE_OBJECT ||
           type == TYPE_ERROR || type == TYPE_MAP;
}

// Accepts one datatype or a typeset. A cell of another type selects nothing.
bool type_in(const Cell* types, uint32_t type) {
    if (types->is(TYPE_DATATYPE)) return types->data1 == type;
    if (types->is(TYPE_TYPESET)) return typeset::has(types, type);
    return false;
}

// ---------------------------------------------------------------- sorting

// User word 2 of the comparator: reverse, whole records, then the field
// offset (or the record width with whole records).
constexpr uintptr_t SORT_REVERSE = 1;
// Examples of the packing: field offset 1 with reverse is (1 << 2) | 1 = 5, and whole records of 3
// cells are (3 << 2) | 2 = 14. The shift must leave room for both flag bits.
constexpr uintptr_t SORT_ALL = 2;
constexpr int SORT_SHIFT = 2;

// The order of two cells. Strings go straight to string::sort_order for the two sort operations,
// other pairs through the compare action on copies.
int compare_for_sort(const Cell* a, const Cell* b, int op) {
    if (a->is(TYPE_STRING) && b->is(TYPE_STRING) && (op == COMP_SORT || op == COMP_CASE_SORT))
        return string::sort_order(a, b, op == COMP_CASE_SORT);
    Cell x = *a, y = *b;
    int order = actions::compare_direct(&x, &y, op);
    // Types that cannot be compared are ordered by type code, so that a block of mixed values
    // still gets a definite order.
    if (order == COMPARE_UNCOMPARABLE) return order_of(x.type(), y.type());
    return order;
}

int compare_records(const void* a, const void* b, uintptr_t op, uintptr_t flags) {
    const Cell* x = static_cast<const Cell*>(a);
    const Cell* y = static_cast<const Cell*>(b);
    // Swapping the operands turns the order around and leaves equal records equal, which is what a
    // stable sort needs to keep them in their places.
    if (flags & SORT_REVERSE) std::swap(x, y);
    // Either the offset of the one field to compare or, with SORT_ALL, the number of fields to go
    // through.
    uintptr_t n = flags >> SORT_SHIFT;
    if (!(flags & SORT_ALL)) return compare_for_sort(x + n, y + n, int(op));
    // The first field that differs decides; records alike in all n fields are equal.
    for (uintptr_t i = 0; i < n; i++)
        if (int order = compare_for_sort(x + i, y + i, int(op))) return order;
    return 0;
}

// Every record's key an integer!: the sorts then compare the keys inline, in
// the order compare_records gives them.
bool integer_keys(const Cell* first, int32_t records, int32_t size, int32_t field) {
    // Looks at the key field alone; other fields of a record may hold other types. No records at
    // all answers true, and the sort then has nothing to do.
    for (int32_t i = 0; i < records; i++)
        if (!first[i * size + field].is(TYPE_INTEGER)) return false;
    return true;
}

// ---------------------------------------------------------------- molding

bool ends_in_break(const Cell* buffer) {
    // form asks this to leave out the blank after a tab or line end. An output shorter than one
    // unit has no last character to look at and answers false.
    SeriesBuffer* b = memory::buffer_of(buffer->data2);
    uint32_t unit = b->unit();
    if (b->used() < unit) return false;
    uint32_t c = string::get_char(b->tail_ptr() - unit, unit);
    return c == '\t' || c == '\n' || c == '\r';
}

using string::append_ascii;

// Molding a large block grows its output many times over, and each growth
// past a few megabytes takes a new big buffer (and a collection with it).
// The output's size is guessed by a walk, bounded in depth and in cells
// (cycles included), and reserved once; a low guess only means more growth.
constexpr int32_t RESERVE_FROM_CELLS = 4096;
// Blocks nested deeper than this are counted like one scalar instead of being entered.
constexpr int GUESS_DEPTH = 8;
// The bytes allowed for a value whose text size is not worked out. reserve_for_mold also uses it
// to judge whether the output already has room.
constexpr int64_t SCALAR_GUESS = 8;

// Begins with 2 for the brackets and adds 1 per cell for the separator: [1 2 3] is guessed at 2 +
// 3 * (1 + 8) = 29 bytes. cells_left is shared by reference with the nested calls, so it limits
// the whole walk, even where a block contains itself.
int64_t guess_mold_size(NodeId node, int32_t head, int depth, int64_t& cells_left) {
    int64_t bytes = 2;
    const Cell* cells = cells_of(node);  // nothing here allocates
    const int32_t n = length_of(node);
    for (int32_t i = std::max(head, 0); i < n && cells_left > 0; i++, cells_left--) {
        const Cell& c = cells[i];
        const uint32_t type = c.type();
        bytes += 1;
        if (any_block_q(type) && depth < GUESS_DEPTH) {
            bytes += guess_mold_size(c.data2, int32_t(c.data1), depth + 1, cells_left);
        } else if (type == TYPE_BINARY) {
            // Two digits for each byte, and 3 more for the delimiters.
            bytes += 2 * int64_t(memory::buffer_of(c.data2)->used()) + 3;
        } else if (string::any_string_q(type)) {
            const memory::SeriesBuffer* b = memory::buffer_of(c.data2);
            // Counts characters, not bytes, by dividing by the unit size. The lower bound of 1
            // keeps a unit of 0 from dividing by zero.
            bytes += int64_t(b->used() / std::max(b->unit(), 1u)) + 2;
        } else {
            bytes += SCALAR_GUESS;
        }
    }
    return bytes;
}

}  // namespace

void reserve_for_mold(Cell* buffer, NodeId node, int32_t head) {
    // Does nothing for fewer than 4096 cells, or when the free room already covers 8 bytes a cell.
    // 5000 cells, for instance, need 40,000 free bytes to skip the walk.
    const int64_t cells = length_of(node) - std::max(head, 0);
    const memory::SeriesBuffer* out = memory::buffer_of(buffer->data2);
    if (cells < RESERVE_FROM_CELLS || int64_t(out->size - out->tail) >= cells * SCALAR_GUESS) return;
    // The walk may visit 16 cells for each cell of the block, and at most 2^25 in all: 5000 cells
    // allow 80,000 visits.
    int64_t cells_left = std::min<int64_t>(cells * 16, int64_t(1) << 25);
    string::reserve_room(buffer, guess_mold_size(node, head, 0, cells_left));
}

// ---------------------------------------------------------------- walking

int32_t length_from_head(const Cell* blk) {
    // Not below 0: a negative head counts as 0, and a head past the tail leaves nothing.
    return std::max(length_from_start(blk) - std::max(head_index(blk), 0), 0);
}

// Unlike length_from_head this is the bare difference, which is negative when the head lies past
// the tail.
int32_t count_cells(const Cell* blk) { return length_from_start(blk) - head_index(blk); }

// Also corrects the head stored in the cell when it is out of range, so the call may change blk.
// At the tail the address is one past the last value.
Cell* head_cell(Cell* blk) { return cells_of(blk->data2) + clip_head(blk); }

// Points one past the last value, so there is nothing to read there.
Cell* tail_cell(const Cell* blk) { return buffer_of(blk)->tail_cell(); }

bool at_tail_q(const Cell* blk) { return head_index(blk) >= length_from_start(blk); }

// Steps at most to the tail and says whether the cell now stands there. With 2 cells, head 0
// becomes 1 and answers false, then 1 becomes 2 and answers true; further calls stay at 2.
bool next_checked(Cell* blk) {
    int32_t length = length_from_start(blk);
    int32_t head = head_index(blk);
    if (head + 1 <= length) blk->data1 = uint32_t(++head);
    return head >= length;
}

// Takes an index from the start of the buffer, not from the head, and checks nothing. Fetch the
// address again after an allocation.
Cell* cell_at(const Cell* blk, int32_t index) { return cells_of(blk->data2) + index; }

// The cells before the head stay. This moves the tail alone: the buffer keeps its capacity, and no
// owner or table is told.
void clear_from_head(Cell* blk) { set_length(blk->data2, clip_head(blk)); }

// The index counts from the buffer's start. Raising the tail this way needs cells that are already
// written and room that is already there.
void set_tail_at(const Cell* blk, int32_t index) { set_length(blk->data2, index); }

void remove_last(Cell* blk) {
    int32_t length = length_from_start(blk);
    if (length == 0) return;
    set_length(blk->data2, length - 1);
    // A head that stood at the old tail would now lie one past the new one.
    clip_head(blk);
}

// ---------------------------------------------------------------- building

Cell* append_cell(const Cell* blk, const Cell* value) {
    Cell copy = *value;  // the value may lie in the buffer that grows
    Cell* cell = support::alloc_tail_cell(blk->data2);
    *cell = copy;
    return cell;
}

// Grows the buffer before reading `cells`, so these must not lie in a buffer that the growth could
// move; append_cell, in contrast, copies its value first. `spare` only asks for extra room: the
// tail moves by n.
void append_cells(const Cell* blk, const Cell* cells, int32_t n, int32_t spare) {
    const NodeId node = blk->data2;
    SeriesBuffer* b = ensure_room(node, (int64_t(n) + spare) * CELL, false);
    memory::written(b);
    std::memcpy(b->tail_ptr(), cells, size_t(n) * CELL);
    b->tail += uint32_t(n) * CELL;
}

// Adds the source's cells from its head on. A block can be appended to itself, since insert_cells
// then saves the cells before the gap opens. The head of the target stays where it was.
Cell* append_block(Cell* target, const Cell* source) {
    Source s = source_of(source, false);
    NodeId node = target->data2;
    insert_cells(target, length_of(node), s, 1, true);
    return target;
}

// The value goes in as one cell even when it is a block. Whether it lands at the start or at the
// head, the value that stood at the head moves up by one, so `advance` keeps the cell on that same
// value.
Cell* insert_value(Cell* blk, const Cell* value, bool advance, bool at_start) {
    Source s = source_of(value, true);
    int32_t pos = at_start ? 0 : clip_head(blk);
    insert_cells(blk, pos, s, 1, true);
    if (advance) blk->data1++;
    return blk;
}

Cell* insert_block(Cell* target, const Cell* source) {
    Source s = source_of(source, false);
    int32_t n = insert_cells(target, clip_head(target), s, 1, true);
    // Steps past what was put in. The head was clipped before the insertion, so the sum stays
    // within the new length.
    target->data1 += uint32_t(n);
    return target;
}

// ---------------------------------------------------------------- look-ups

Cell* select_value(Cell* blk, const Cell* value) {
    // `only` makes a block count as one value here, not as a sequence to look for. A match in the
    // last cell has nothing after it and answers none.
    Search search;
    search.only = true;
    Found f = find_in(blk, value, search);
    if (f.at < 0 || f.end >= length_from_start(blk)) return &shared_none_cell;
    return cells_of(blk->data2) + f.end;
}

Cell* select_word(Cell* blk, const Cell* word, bool exact) {
    // With `exact` the symbols themselves must be equal; otherwise both sides are reduced to their
    // canonical symbol first.
    uint32_t symbol = exact ? word->data2 : symbol::canonical(word->data2);
    int32_t length = length_from_start(blk);
    const Cell* cells = cells_of(blk->data2);  // nothing below allocates
    for (int32_t i = std::max(head_index(blk), 0); i < length; i++) {
        uint32_t type = cells[i].type();
        // Passes over cells whose type lies outside TYPE_WORD .. TYPE_GET_WORD, which relies on
        // those codes being consecutive.
        if (type < TYPE_WORD || type > TYPE_GET_WORD) continue;
        uint32_t s = exact ? cells[i].data2 : symbol::canonical(cells[i].data2);
        if (s != symbol) continue;
        // The first match settles the answer: when it is the last cell the result is none.
        return i + 1 < length ? cells_of(blk->data2) + i + 1 : &shared_none_cell;
    }
    return &shared_none_cell;
}

bool remove_value(Cell* blk, const Cell* value, bool from_start) {
    // Searches through a copy of the cell, so that starting from 0 does not move the caller's
    // head.
    Cell start = *blk;
    if (from_start) start.data1 = 0;
    Search search;
    search.only = true;
    Found f = find_in(&start, value, search);
    if (f.at < 0) return false;
    // Read before the gap closes, because hash_removed needs the length the block had.
    int32_t length = length_from_start(blk);
    close_gap(blk->data2, f.at, 1);
    hash_removed(blk, f.at, 1, length);
    // Tells whether the removed cell lay at or before the head, so false can also mean that one
    // after the head was removed. The head itself is not adjusted here.
    return f.at <= head_index(blk);
}

// ---------------------------------------------------------------- copies

Cell* clone(const Cell* blk, bool deep, bool paths) {
    // The cell is copied because blk may point into a buffer that the allocation below moves. The
    // result stays pushed on the value stack for the caller.
    const Cell source = *blk;
    int32_t head = std::max(head_index(&source), 0);
    int32_t n = length_from_head(&source);
    Cell* result = stack::push_cell();
    *result = make_cell(TYPE_NONE);
    NodeId node = memory::alloc_cells(uint32_t(std::max(n, 1)));
    // The source buffer may have moved during the allocation.
    std::memcpy(cells_of(node), cells_of(source.data2) + head, size_t(n) * CELL);
    // The tail is raised after the cells are copied, so the new block at no time counts cells that
    // were not filled.
    set_length(node, n);
    *result = make_cell(source.type(), 0, node, 0);
    if (!deep) return result;

    // A block met again while it is still being copied would never end, so the copy stops with an
    // error.
    if (cycles::find(source.data2)) support::fire_error(ErrorId::internal_no_cycle);
    CycleGuard walking(source.data2);
    for (int32_t i = 0; i < n; i++) {
        Cell element = cells_of(node)[i];
        uint32_t type = element.type();
        // Goes into blocks, and with `paths` into parens and paths. Other elements, strings among
        // them, keep sharing their buffers with the source.
        if (type != TYPE_BLOCK && !(paths && (type == TYPE_PAREN || path_type_q(type)))) continue;
        // Drops the nested copy's stack cell at the end of each turn, so the stack does not grow
        // with the number of elements.
        StackScope scope;
        Cell* copy = clone(&element, true, paths);
        copy->header = element.header;  // keeps the type and the new-line mark
        cells_of(node)[i] = *copy;
    }
    return result;
}

void copy_values_in_place(NodeId node, int32_t first, int32_t end, int32_t step,
                          const Cell* types_in, bool deep) {
    // Copied, then pushed: types_in may lie in a movable buffer, while the stack cell can be
    // handed on to each element's copy action.
    const Cell types = *types_in;
    StackScope scope;
    Cell* types_arg = stack::push(&types);
    // The length is read again on each turn, and a step below 1 counts as 1 so that the loop goes
    // on.
    for (int32_t i = first; i < end && i < length_of(node); i += std::max(step, 1)) {
        Cell element = cells_of(node)[i];
        if (!type_in(&types, element.type()) || !copyable_q(element.type())) continue;
        StackScope inner;
        // The type filter is passed on for a deep copy only; a shallow one duplicates the element
        // and stops there.
        Cell* copy = push_copy_of(element, deep, deep ? types_arg : nullptr);
        memory::written(node);
        cells_of(node)[i] = *copy;  // re-read: the copy moved every buffer
    }
}

// ---------------------------------------------------------------- value makers

Cell* make_at(Cell* cell, int32_t n) {
    // The cell is written after the allocation, so it must not lie in a buffer that can move. A
    // request for 0 or fewer cells still allocates one.
    NodeId node = memory::alloc_cells(uint32_t(std::max(n, 1)));
    *cell = make_cell(TYPE_BLOCK, 0, node, 0);
    return cell;
}

Cell* make_holding(Cell* cell, const Cell* cells, int32_t n, int32_t spare) {
    const NodeId node = memory::alloc_cells_holding(uint32_t(std::max(n + spare, 1)), cells, uint32_t(n));
    *cell = make_cell(TYPE_BLOCK, 0, node, 0);
    return cell;
}

Cell* make_at_alloc(Cell* cell, int32_t n, bool outside) {
    uint32_t count = uint32_t(std::max(n, 1));
    NodeId node = outside ? memory::alloc_series_malloc(count, CELL, 0)
                          : memory::alloc_unset_cells(count);
    *cell = make_cell(TYPE_BLOCK, 0, node, 0);
    return cell;
}

namespace {
// The slot first, so the new block is reachable from the parent at once.
Cell* make_child(const Cell* parent, int32_t n, bool outside) {
    // The parent cell is copied because it may lie in the buffer that grows on the next line.
    // Without a parent the root block holds the new one.
    const Cell holder = parent ? *parent : *symbols::root_block();
    support::alloc_tail_cell(holder.data2);
    // The slot is remembered by index: allocating the child's buffer may move the parent's, so its
    // address is worked out afterwards.
    int32_t slot = length_of(holder.data2) - 1;
    uint32_t count = uint32_t(std::max(n, 1));
    NodeId node = outside ? memory::alloc_series_malloc(count, CELL, 0) : memory::alloc_cells(count);
    Cell* cell = cells_of(holder.data2) + slot;
    *cell = make_cell(TYPE_BLOCK, 0, node, 0);
    return cell;
}
}  // namespace

// The new block takes one more cell at the parent's tail; a null parent means the root block.
Cell* make_in(const Cell* parent, int32_t n) { return make_child(parent, n, false); }
Cell* make_fixed_in(const Cell* parent, int32_t n) { return make_child(parent, n, true); }

Cell* push_copy(const Cell* value) { return stack::push(value); }

// The stack cell starts as none, since make_at allocates before it writes the block there.
Cell* push_new(int32_t n) {
    Cell* cell = stack::push_cell();
    *cell = make_cell(TYPE_NONE);
    return make_at(cell, n);
}

void append_arg() {
    // Expects the block just below the value on the stack. The value is popped and the block stays
    // for the next call.
    Cell* value = stack::top();
    append_indexed(value - 1, *value);
    stack::pop(1);
}

// Works on the first two arguments of the current call and pops nothing.
void append_second_arg() { append_indexed(stack::argument(0), *stack::argument(1)); }

void insert_arg() {
    Cell* value = stack::top();
    // Advances the block's head past the value, so that values inserted one after another keep
    // their order: a, then b, gives a b.
    insert_value(value - 1, value, true, false);
    stack::pop(1);
}

// ---------------------------------------------------------------- make and to

namespace {
// The body of an object! or map!: a new block of its words (set-words) and
// values, pushed.
Cell* push_body_of(const Cell* spec) {
    if (spec->is(TYPE_MAP)) return map::push_body(spec);
    Cell* body = stack::push(spec);
    // The pushed copy of the object is replaced by its body, so the caller's spec is untouched.
    object::reflect(body, sym::id(sym::body));
    return body;
}
}  // namespace

Cell* make(Cell*, Cell* spec, int type) {
    switch (spec->type()) {
        case TYPE_BLOCK: case TYPE_PAREN: case TYPE_PATH: case TYPE_LIT_PATH:
        case TYPE_SET_PATH: case TYPE_GET_PATH: case TYPE_HASH: {
            // Copies from the spec's head on, one level deep, and then changes only the type of
            // the new cell.
            Cell* result = clone(spec, false, false);
            result->set_type(uint32_t(type));
            return result;
        }
        case TYPE_INTEGER: case TYPE_FLOAT: {
            // A number sets the capacity, not the length: 10 gives an empty block with room for 10
            // cells.
            int32_t n = support::to_int_checked(spec);
            Cell* result = push_new(n);
            result->set_type(uint32_t(type));
            return result;
        }
        case TYPE_OBJECT: case TYPE_MAP: {
            Cell* result = push_body_of(spec);
            result->set_type(uint32_t(type));
            return result;
        }
        case TYPE_VECTOR: {
            Cell* result = vector::to_block(spec, stack::push_cell());
            result->set_type(uint32_t(type));
            return result;
        }
        default: {
            // The error names the wanted type by a datatype cell made on the spot.
            Cell datatype = make_cell(TYPE_DATATYPE, uint32_t(type));
            support::fire_make_error(&datatype, spec);
        }
    }
}

Cell* to(Cell*, Cell* spec, int type) {
    Cell* result;
    switch (spec->type()) {
        case TYPE_OBJECT: case TYPE_MAP:
            result = push_body_of(spec);
            break;
        case TYPE_STRING: {
            result = stack::push_cell();
            *result = make_cell(TYPE_NONE);
            uint32_t consumed = 0;
            lexer::load_string(result, spec, 0, -1, lexer::Options{}, &consumed);
            break;
        }
        case TYPE_VECTOR:
            result = vector::to_block(spec, stack::push_cell());
            break;
        case TYPE_TYPESET: {
            // Copied first, as push_new allocates and the spec could lie in a buffer that moves.
            Cell ts = *spec;
            result = push_new(typeset::count(&ts));
            typeset::to_block(&ts, result);
            break;
        }
        case TYPE_BLOCK: case TYPE_PAREN: case TYPE_PATH: case TYPE_LIT_PATH:
        case TYPE_SET_PATH: case TYPE_GET_PATH: case TYPE_HASH:
            result = clone(spec, false, false);
            break;
        default: {
            // Other values become the one cell of a new block, so 5 gives [5]. The copy is made
            // before push_new allocates.
            Cell value = *spec;
            result = push_new(1);
            append_cell(result, &value);
            break;
        }
    }
    result->set_type(uint32_t(type));
    return result;
}

// ---------------------------------------------------------------- form and mold

int form(Cell* value, Cell* buffer, Cell* arg, int part) {
    // part is the count of characters still wanted. Each piece written is subtracted and the rest
    // is returned, here and in the mold functions.
    if (interpreter::mold_cycle_marker(value, buffer, &part, false)) return part;
    const Cell blk = *value;
    NodeId node = blk.data2;
    int32_t head = std::max(head_index(&blk), 0);
    if (!arg) {
        // A negative answer means that nothing was handled there and the loop below does the work.
        // It is tried only without a limit, as it takes no part argument.
        const int64_t written = string::form_texts(node, head, buffer);  // a block of texts at once
        if (written >= 0) return part - int(written);
    }
    CycleGuard walking(node);
    for (int32_t i = head; i < length_of(node); i++) {
        if (arg && part < 1) break;
        // One blank between values, but none after output that already ends in a tab or a line
        // end.
        if (i > head && !ends_in_break(buffer)) part -= append_ascii(buffer, " ");
        // Copied out, because forming an element can grow the output and move buffers.
        Cell element = cells_of(node)[i];
        part = actions::form_direct(&element, buffer, arg, part);
    }
    return part;
}

int mold_between(Cell* value, Cell* buffer, const char* open, const char* close, bool only,
                 bool all, bool flat, Cell* arg, int part, int indent) {
    if (interpreter::mold_cycle_marker(value, buffer, &part, true)) return part;
    const Cell blk = *value;
    NodeId node = blk.data2;
    int32_t head = std::max(head_index(&blk), 0);
    // Skipped under a limit, where the output may stop long before the whole block is written.
    if (!arg) reserve_for_mold(buffer, node, head);
    if (!only) part -= append_ascii(buffer, open);
    bool opened = false;
    {
        CycleGuard walking(node);
        for (int32_t i = head; i < length_of(node); i++) {
            if (arg && part <= 0) break;
            interrupt::check();
            Cell element = cells_of(node)[i];
            bool first = i == head;
            if (!flat && (element.header & NEW_LINE_FLAG)) {
                // Only a line mark on the first element deepens the indent. It also sets `opened`,
                // which puts the closing mark on a line of its own, one level back.
                if (!only && first) {
                    indent++;
                    opened = true;
                }
                // Without the enclosing marks the first element begins the output, so no line
                // break goes before it.
                if (!(only && first)) part -= append_ascii(buffer, "\n");
                part = support::mold_indent(buffer, indent, part);
            } else if (!first) {
                part -= append_ascii(buffer, " ");
            }
            part = actions::mold_direct(&element, buffer, false, all, flat, arg, part, indent);
        }
    }
    if (opened) {
        part -= append_ascii(buffer, "\n");
        part = support::mold_indent(buffer, indent - 1, part);
    }
    if (!only) part -= append_ascii(buffer, close);
    return part;
}

int mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* arg, int part,
         int indent) {
    return mold_between(value, buffer, "[", "]", only, all, flat, arg, part, indent);
}

// ---------------------------------------------------------------- path access

Cell* eval_path(Cell* parent, Cell* element, Cell* value, Cell* path, Cell*, Cell*, int,
                bool case_, bool, bool, bool) {
    // An integer is a position counted from the head, as pick and poke count it. Without a value
    // this reads, with one it writes.
    if (element->is(TYPE_INTEGER)) {
        if (!value) return pick_cell(parent, element->as_int());
        poke_cell(parent, element->as_int(), value);
        return value;
    }
    if (!value) {
        // A word in a block is found by a plain walk over its word cells. A hash! takes the way
        // through find_in, which can use its table.
        if (element->is(TYPE_WORD) && !parent->is(TYPE_HASH))
            return select_word(parent, element, case_);
        Search search;
        search.only = true;
        search.case_ = case_;
        Found f = find_in(parent, element, search);
        if (f.at < 0 || f.end >= length_from_start(parent)) return &shared_none_cell;
        return cells_of(parent->data2) + f.end;
    }
    Search search;
    search.case_ = case_;
    Found f = find_in(parent, element, search);
    if (f.at < 0) support::fire_error(ErrorId::script_bad_path_set, path ? path : &shared_none_cell, element);
    // Places a copy of the cell on the key, where position 2 is the cell after it. poke_cell then
    // brings the range check, the owner events and the table upkeep; a key in the last cell gives
    // its out-of-range error.
    Cell at = *parent;
    at.data1 = uint32_t(f.at);
    poke_cell(&at, 2, value);
    return value;
}

// ---------------------------------------------------------------- comparison

int compare(Cell* value1, Cell* value2, int op) {
    uint32_t t1 = value1->type(), t2 = value2->type();
    if (t1 != t2) {
        // A path and a lit-path may be compared with each other under the two literal operations.
        // Other unequal types are uncomparable.
        bool literal_pair = (op == COMP_STRICT_LIT || op == COMP_LOOSE_LIT) &&
                            ((t1 == TYPE_PATH && t2 == TYPE_LIT_PATH) ||
                             (t1 == TYPE_LIT_PATH && t2 == TYPE_PATH));
        if (!literal_pair) return COMPARE_UNCOMPARABLE;
    }
    NodeId n1 = value1->data2, n2 = value2->data2;
    bool same_position = n1 == n2 && value1->data1 == value2->data1;
    // Being the same means one buffer and one head position; equal contents are not enough.
    if (op == COMP_SAME) return same_position ? 0 : -1;
    if (same_position) return 0;
    // The first block is already being compared further up. Walking it again would not end, so the
    // two count as equal when the second is being walked as well.
    if (cycles::find(n1)) return cycles::find(n2) ? 0 : -1;

    int32_t l1 = length_from_head(value1), l2 = length_from_head(value2);
    bool equality = op == COMP_EQUAL || op == COMP_NOT_EQUAL || op == COMP_STRICT_EQUAL ||
                    op == COMP_STRICT_LIT || op == COMP_LOOSE_LIT || op == COMP_FIND;
    // For equality alone, unequal lengths settle the matter without looking at a cell. An ordering
    // must go on, since an early cell may decide it.
    if (l1 != l2 && equality) return 1;
    if (l1 == 0) return l2 > 0 ? -1 : 0;

    int32_t h1 = std::max(head_index(value1), 0), h2 = std::max(head_index(value2), 0);
    int order = 0;
    {
        CycleGuard walking1(n1);
        CycleGuard walking2(n2);
        for (int32_t i = 0; i < std::min(l1, l2) && order == 0; i++) {
            Cell a = cells_of(n1)[h1 + i], b = cells_of(n2)[h2 + i];
            uint32_t ta = a.type(), tb = b.type();
            // Cells of one type, two words or two numbers are compared by their compare action.
            // Other pairs are ordered by type code.
            if (ta == tb || (word_type_q(ta) && word_type_q(tb)) ||
                (number_type_q(ta) && number_type_q(tb)))
                order = actions::compare_direct(&a, &b, op);
            else
                order = order_of(ta, tb);
        }
    }
    if (order) return order;
    // All shared cells are equal, so the shorter block comes first: [1 2] against [1 2 3] gives
    // -1.
    return order_of(uint32_t(l1), uint32_t(l2));
}

// ---------------------------------------------------------------- find, select, put

Cell* find(Cell* series, Cell* value, Cell* part, bool only, bool case_, bool same, bool,
           Cell*, Cell* skip, bool last, bool reverse, bool tail, bool match) {
    Found f = find_in(series, value, Search{part, only, case_, same, skip, last, reverse, match});
    if (f.at < 0) {
        // Changing the header is enough to make the argument none; its other words no longer
        // count.
        series->header = TYPE_NONE;
        return series;
    }
    // Finding b in [a b c] moves the head to 1, or to 2 with /tail. For a sequence `end` lies
    // after the last cell of it.
    series->data1 = uint32_t(tail ? f.end : f.at);
    return series;
}

Cell* select(Cell* series, Cell* value, Cell* part, bool only, bool case_, bool same, bool,
             Cell*, Cell* skip, bool last, bool reverse) {
    Found f = find_in(series, value, Search{part, only, case_, same, skip, last, reverse, false});
    // After a sequence the answer is the cell that follows it: selecting [2 3] in [1 2 3 4] ends
    // at 3 and gives 4. A match that reaches the tail gives none.
    if (f.at < 0 || f.end >= length_from_start(series)) {
        series->header = TYPE_NONE;
        return series;
    }
    *series = cells_of(series->data2)[f.end];
    return series;
}

Cell* put(Cell* series, Cell* key, Cell* value, bool case_) {
    // Both are copied, since the handlers and the appends below can move the buffers they lie in.
    const Cell k = *key, v = *value;
    Search search;
    search.case_ = case_;
    Found f = find_in(series, &k, search);
    NodeId node = series->data2;
    if (f.at < 0) {
        notify(series, words::put, &v, length_from_head(series), 1);  // no put-ed follows
        *support::alloc_tail_cell(node) = k;
        *support::alloc_tail_cell(node) = v;
        if (NodeId table = table_of(series)) {
            int32_t length = length_of(node);
            // A rebuild on the key's addition has indexed the value too.
            if (!index_cell(table, node, length - 2)) index_cell(table, node, length - 1);
        }
    } else {
        // The cell after the key holds its value. The key may be the last cell, or the handler may
        // have shortened the block; then the value goes to the tail instead.
        int32_t slot = f.end;
        notify(series, words::put, &v, slot, 1);
        if (slot >= length_of(node)) {
            append_indexed(series, v);
        } else if (!equal_cells(v, cells_of(node)[slot], COMP_FIND)) {
            hash_unindex(series, slot);
            memory::written(node);
            cells_of(node)[slot] = v;
            hash_index(series, slot);
        }
        notify(series, words::put_ed, &v, slot, 1);
    }
    *series = v;
    return series;
}

// ---------------------------------------------------------------- append, insert, change

Cell* append(Cell* series, Cell* value, int part, bool only, int dup, bool is_append) {
    // One value at the tail of a block nobody watches, with room for it: the
    // cell written there as the steps below write it, with no owner to tell.
    if (is_append && dup == 1 && part != 0 && (series->is(TYPE_BLOCK) || series->is(TYPE_PAREN)) &&
        (only || !any_block_q(value->type()))) {
        SeriesBuffer* b = memory::buffer_of(series->data2);
        // Nothing grows on this path, so the value can be read in place even when it lies in this
        // buffer. A hash! is kept out by the type test above, since its table would have to learn
        // of the new cell.
        if (uint64_t(b->tail) + CELL <= b->size && ownership::unwatched_block(series->data2)) {
            memory::written(b);
            std::memcpy(static_cast<void*>(b->tail_ptr()), value, CELL);
            b->tail += CELL;
            series->data1 = 0;
            return series;
        }
    }
    Source s = source_of(value, only);
    // A negative part means no limit.
    if (part >= 0 && part < s.count) s.count = part;
    NodeId node = series->data2;
    int32_t head = clip_head(series);
    int32_t total = checked_total(s.count, dup, memory::buffer_of(node)->used());
    // Nothing to add, so the owner is not told. append still answers the head of the block, while
    // insert keeps its position.
    if (total == 0) {
        if (is_append) series->data1 = 0;
        return series;
    }
    const Cell* word = is_append ? words::get(words::append) : words::insert();
    Cell v = *value;
    bool told = notify(series, word, &v, is_append ? length_of(node) : head, total);

    reclip(s);  // the handler may have changed either series
    head = clip_head(series);
    int32_t pos = is_append ? length_of(node) : head;
    // Checked again because a handler may have made the target longer since the first check.
    checked_total(s.count, dup, memory::buffer_of(node)->used());
    // A dup up to 4 lets the buffer grow to twice the need; a larger one gets exactly the size
    // required.
    total = insert_cells(series, pos, s, std::max(dup, 1), dup <= 4);
    if (told)
        notify(series, is_append ? words::appended : words::inserted, &v, pos, total);
    // append answers the block at its start. insert answers the position after the new cells: 3
    // cells put in at head 1 leave the head at 4.
    series->data1 = is_append ? 0 : uint32_t(std::min(head + total, length_of(node)));
    return series;
}

Cell* change(Cell* series, Cell* value, int part, bool only, int dup) {
    Source s = source_of(value, only);
    NodeId node = series->data2;
    int32_t head = clip_head(series);
    int32_t remaining = length_of(node) - head;
    int32_t written = checked_total(s.count, dup, memory::buffer_of(node)->used());
    // Without a /part as many cells are replaced as are written. Either way the range stops at the
    // tail, and what is written beyond it makes the block longer.
    int32_t replaced = std::min(part >= 0 ? part : written, remaining);
    Cell v = *value;
    bool told = notify(series, words::change, &v, head, replaced);

    reclip(s);
    head = clip_head(series);
    int32_t length = length_of(node);
    remaining = length - head;
    replaced = std::min(replaced, remaining);
    // The cells to be replaced give up their space, so they do not count against the size limit.
    written = checked_total(s.count, dup, int64_t(length - replaced) * CELL);
    // Saves the cells when the block is changed with its own contents, before the move below
    // shifts them.
    SourceCells from(s, node);
    SeriesBuffer* b = written > replaced ? ensure_room(node, int64_t(written - replaced) * CELL, false)
                                         : memory::buffer_of(node);
    Cell* cells = b->head_cell();
    // At head 1 of 5 cells, writing 3 over 1 leaves 3 to keep: cells 2 .. 4 move to 4 .. 6, and
    // the new length is 1 + 3 + 3 = 7.
    int32_t after = remaining - replaced;  // cells kept after the replaced range
    if (written != replaced)
        std::memmove(cells + head + written, cells + head + replaced, size_t(after) * CELL);
    if (written > 0) {
        uint8_t* at = reinterpret_cast<uint8_t*>(cells + head);
        std::memcpy(at, from.cells(), size_t(s.count) * CELL);
        if (dup > 1) support::replicate_bytes(at, s.count * CELL, dup);
    }
    int32_t new_length = head + written + after;
    // Raises or lowers the tail. With nothing written this step simply closes the replaced range.
    set_length(node, new_length);
    // Values left, came in and moved at once, so the table is made anew instead of being shifted.
    if (NodeId table = table_of(series)) hashtable::rebuild(table, new_length);
    if (told) notify(series, words::changed, &v, head, written);
    series->data1 = uint32_t(std::min(head + written, new_length));
    return series;
}

// ---------------------------------------------------------------- take, swap, trim

Cell* take(Cell* series, Cell* part, bool deep, bool last) {
    NodeId node = series->data2;
    int32_t length = length_of(node);
    int32_t head = std::max(head_index(series), 0);
    int32_t n = length - head;
    // At the tail the answer is none, even where a negative /part would reach back before the
    // head.
    if (n < 1) {
        series->header = TYPE_NONE;
        return series;
    }
    // The run taken is [first, first + count): from the head, from the end
    // (/last) or, for a negative /part, just before the head.
    int64_t asked = 1;
    if (part) {
        if (part->is(TYPE_INTEGER)) {
            asked = part->as_int();
        } else if (part->type() == series->type() && part->data2 == node) {
            int32_t at = std::clamp(head_index(part), 0, length);
            // With 6 cells, head 2 and a /part position of 4, asked is 2: cells 2 and 3 are taken,
            // or 4 and 5 with /last. A position of 0 gives -2 and takes cells 0 and 1.
            asked = last ? (at >= head ? length - at : 0) : at - head;
        } else {
            fire_invalid_refine(refinements::part, part);
        }
    }
    StackScope scope;
    bool told = notify(series, words::take, nullptr, head, int32_t(asked));

    length = length_of(node);  // the handler may have changed the block
    head = std::min(head, length);
    n = length - head;
    int32_t first = head, count = 0;
    if (asked > 0) {
        count = int32_t(std::min<int64_t>(asked, n));
        first = last ? length - count : head;
    } else if (asked < 0 && !last) {
        // asked is 64-bit, so negating the smallest integer does not overflow. The run is cut at
        // the start of the block.
        count = int32_t(std::min<int64_t>(-asked, head));
        first = head - count;
    }

    // The taken values are kept on the stack before the gap closes over them. They reach the
    // series cell at the end, while this scope is still open.
    Cell* result = stack::push_cell();
    *result = make_cell(TYPE_NONE);
    if (part) {
        // With a /part the answer is a series even for a single value, or an empty one when no
        // cell falls in the range.
        NodeId taken = memory::alloc_cells(uint32_t(std::max(count, 1)));
        std::memcpy(cells_of(taken), cells_of(node) + first, size_t(count) * CELL);
        set_length(taken, count);
        *result = make_cell(series->type() == TYPE_HASH ? TYPE_BLOCK : series->type(), 0, taken, 0);
        if (series->is(TYPE_HASH)) {
            // The cell holds the new block as a plain block while its table is made, and becomes a
            // hash! once both exist.
            NodeId table = hashtable::make(uint32_t(count), taken, hashtable::KIND_HASH, 0);
            *result = make_cell(TYPE_HASH, 0, taken, table);
        }
    } else if (count > 0) {
        *result = cells_of(node)[first];
    }
    if (count > 0) {
        close_gap(node, first, count);
        // Gets the length from before the removal, as read after the handler ran.
        hash_removed(series, first, count, length);
    }
    if (told) notify(series, words::taken, nullptr, head, 0);

    if (deep && count > 0) {
        if (!part) {
            // Without a /part the result is the value itself, so it is copied once as a whole.
            if (holds_series_q(result->type())) *result = *push_copy_of(*result, true, nullptr);
        } else {
            NodeId taken = result->data2;
            for (int32_t i = 0; i < count; i++) {
                Cell element = cells_of(taken)[i];
                if (!holds_series_q(element.type())) continue;
                StackScope inner;
                Cell* copy = push_copy_of(element, true, nullptr);
                cells_of(taken)[i] = *copy;
            }
        }
    }
    *series = *result;
    return series;
}

Cell* swap(Cell* series1, Cell* series2) {
    if (!any_block_q(series2->type())) support::fire_error(ErrorId::script_invalid_arg, series2);
    // A position is live when a cell exists there. This is tested before the events and again
    // after them, because a handler may shorten either block.
    auto live = [](const Cell* s) {
        int32_t h = head_index(s);
        return h >= 0 && h < length_from_start(s);
    };
    if (!live(series1) || !live(series2)) return series1;
    int32_t h1 = head_index(series1), h2 = head_index(series2);
    Cell a = cells_of(series1->data2)[h1], b = cells_of(series2->data2)[h2];
    bool told1 = notify(series1, words::swap, &b, h1, 1);
    bool told2 = notify(series2, words::swap, &a, h2, 1);
    if (!live(series1) || !live(series2)) return series1;
    hash_unindex(series1, h1);
    hash_unindex(series2, h2);
    // Read again: the handlers may have written other values to these cells since they were copied
    // for the events.
    a = cells_of(series1->data2)[h1];
    b = cells_of(series2->data2)[h2];
    // Both old values are out of the tables and held in a and b before either cell is written.
    // This matters when the two positions lie in one block.
    memory::written(series1->data2);
    memory::written(series2->data2);
    cells_of(series1->data2)[h1] = b;
    cells_of(series2->data2)[h2] = a;
    hash_index(series1, h1);
    hash_index(series2, h2);
    if (told1) notify(series1, words::swaped, &a, h1, 1);
    if (told2) notify(series2, words::swaped, &b, h2, 1);
    return series1;
}

Cell* trim(Cell* series, bool, bool, bool, bool, bool, Cell*) {
    // The refinements are accepted but not used: what goes is the none cells from the head on.
    int32_t head = clip_head(series);
    bool told = notify(series, words::trim, nullptr, head, 0);
    head = clip_head(series);
    NodeId node = series->data2;
    Cell* cells = cells_of(node);  // nothing below allocates
    int32_t length = length_of(node), kept = head;
    // Packs the kept cells in place. kept does not pass i, so no unread cell is overwritten: [1
    // none 2 none] from head 0 ends with kept at 2 and the cells 1 and 2.
    for (int32_t i = head; i < length; i++)
        if (!cells[i].is(TYPE_NONE)) cells[kept++] = cells[i];
    set_length(node, kept);
    if (NodeId table = table_of(series)) hashtable::rebuild(table, kept);
    if (told) notify(series, words::trimmed, nullptr, head, 0);
    return series;
}

// ---------------------------------------------------------------- copy

Cell* copy(Cell* value, Cell* result, Cell* part, bool deep, Cell* types) {
    const Cell source = *value;
    // Without a result cell the copy replaces the argument, which is why the source was saved
    // first.
    if (!result) result = value;
    int32_t length = length_from_start(&source);
    int32_t head = head_index(&source);
    // Kept in 64 bits, as sums with a /part argument can leave the 32-bit range.
    int64_t start = head;
    int64_t count = std::max(length - head, 0);
    if (part) {
        if (part->is(TYPE_INTEGER)) {
            count = part->as_int();
        } else if (part->is(TYPE_PAIR)) {
            int32_t x = int32_t(part->data2), y = int32_t(part->data3);
            // A pair gives a start counted from 1 and an end: at head 0, 2x4 starts at 1 and has 4
            // - 2 = 2 cells, so [a b c d] gives [b c]. A start before the block is raised to 0.
            start = std::max<int64_t>(x < 0 ? int64_t(head) + x : int64_t(head) + x - 1, 0);
            count = y < x ? 0 : int64_t(y) - x;
        } else if (part->type() == source.type() && part->data2 == source.data2) {
            count = int64_t(head_index(part)) - head;
        } else {
            fire_invalid_refine(refinements::part, part);
        }
        if (count < 0) {
            // A negative count takes the cells before the head. At head 3, -2 gives start 1 and
            // count 2, while -5 is cut to start 0 and count 3.
            count = -count;
            start -= count;
            if (start < 0) {
                start = 0;
                count = std::max(head, 0);
            }
        }
    }
    // A start past the tail gives an empty copy; it would otherwise make the room left negative.
    if (start > length) start = count = 0;
    else count = std::min<int64_t>(count, length - start);

    NodeId node = memory::alloc_cells(uint32_t(std::max<int64_t>(count, 1)));
    // The source buffer may have moved during the allocation.
    std::memcpy(cells_of(node), cells_of(source.data2) + start, size_t(count) * CELL);
    set_length(node, int32_t(count));
    uint32_t type = source.type();
    if (type == TYPE_HASH && (deep || types)) type = TYPE_BLOCK;  // hash! retypes it
    *result = make_cell(type | (source.header & NEW_LINE_FLAG), 0, node, 0);
    if (!deep && !types) return result;

    StackScope scope;
    stack::push(result);  // keeps the copy reachable whatever `result` is
    bool walk = deep;
    // The source is already being copied further up, so going into it again would not end.
    if (walk && cycles::find(source.data2)) support::fire_error(ErrorId::internal_no_cycle);
    if (walk) cycles::push(source.data2);
    // Takes the source off the cycle stack on both ways out below, and only when it was put there.
    struct Pop {
        bool on;
        ~Pop() { if (on) cycles::pop(); }
    } pop{walk};
    if (types) {
        // With a type filter just the chosen types are duplicated, and `deep` is handed on to each
        // copy. The loop below serves a deep copy without a filter.
        copy_values_in_place(node, 0, int32_t(count), 1, types, deep);
        return result;
    }
    for (int32_t i = 0; i < int32_t(count); i++) {
        Cell element = cells_of(node)[i];
        if (!holds_series_q(element.type())) continue;
        StackScope inner;
        Cell* copied = push_copy_of(element, true, nullptr);
        // The address is worked out after the element's copy, which may have moved this block.
        cells_of(node)[i] = *copied;
    }
    return result;
}

// ---------------------------------------------------------------- sort

Cell* sort(Cell* series, bool case_, Cell* skip, Cell* compare, Cell* part, bool all,
           bool reverse, bool stable) {
    NodeId node = series->data2;
    int32_t head = clip_head(series);
    int32_t n = length_of(node) - head;
    if (n == 0) return series;
    if (part) {
        int32_t count;
        if (part->is(TYPE_INTEGER)) count = part->as_int();
        else if (any_block_q(part->type()) && part->data2 == node) count = head_index(part) - head;
        else fire_invalid_refine(refinements::part, part);
        if (count < 0) {  // the cells before the head
            // A reach back past the start of the block gives an empty range at its start, not a
            // shortened one.
            if (head + count < 0) {
                head = 0;
                count = 0;
            } else {
                // At head 5 a count of -2 sorts cells 3 and 4: head 3, count 2. The returned
                // series stands at that new head.
                head += count;
                count = -count;
            }
            series->data1 = uint32_t(head);
            n = count;
        }
        n = std::min(n, count);
        if (n == 0) return series;
    }
    int32_t size = 1;
    if (skip) {
        size = skip->is(TYPE_INTEGER) ? skip->as_int() : 0;
        // The range must hold whole records: 6 cells with a size of 3 make two, while 7 are
        // refused.
        if (size < 1 || n % size != 0 || n < size) fire_invalid_refine(refinements::skip, skip);
    } else if (all) {
        // Comparing whole records makes no sense without a record size.
        support::fire_error(ErrorId::script_bad_refines);
    }

    uintptr_t flags = reverse ? SORT_REVERSE : 0;
    if (all) flags |= SORT_ALL | (uintptr_t(size) << SORT_SHIFT);
    if (compare) {
        if (compare->is(TYPE_INTEGER)) {
            // The field number and the record size for /all share the same bits of the flags, so
            // the two cannot be combined.
            if (!skip || all) support::fire_error(ErrorId::script_bad_refines);
            int32_t field = compare->as_int();
            if (field < 1 || field > size) support::fire_error(ErrorId::script_out_of_range, compare);
            // The field is counted from 1 by the user and from 0 in the flags.
            flags |= uintptr_t(field - 1) << SORT_SHIFT;
        } else if (compare->is(TYPE_FUNCTION)) {
            bool told = notify(series, words::sort, nullptr, head, 0);
            int32_t records = std::min(n, std::max(length_of(node) - head, 0)) / size;
            // A comparator function has a sort routine of its own. The table is rebuilt here and
            // the function returns, so none of the steps below run for it.
            interpreter::sort_block_with_function(series, head, records, size, all, compare,
                                                  reverse, stable);
            if (NodeId table = table_of(series)) hashtable::rebuild(table, length_of(node));
            if (told) notify(series, words::sorted, nullptr, head, 0);
            return series;
        } else {
            fire_invalid_refine(refinements::compare, compare);
        }
    }

    bool told = notify(series, words::sort, nullptr, head, 0);
    // A handler may have shortened the block: sort what is left of the range.
    int32_t records = std::min(n, std::max(length_of(node) - head, 0)) / size;
    {
        const memory::CollectorOff fixed;  // the records' address held across comparator calls
        memory::written(node);
        Cell* first = cells_of(node) + head;
        // Means the key's offset only while SORT_ALL is off; both uses below are guarded by that
        // test.
        const int32_t field = int32_t(flags >> SORT_SHIFT);
        if (!(flags & SORT_ALL) && integer_keys(first, records, size, field)) {
            // With integer keys the sort reads the number straight from the key cell, field cells
            // into the record plus the place of data2, and needs no comparator call.
            auto run = stable ? sorting::merge_sort_by_int32 : sorting::quick_sort_by_int32;
            run(first, records, size * CELL, field * CELL + int32_t(offsetof(Cell, data2)),
                reverse);
        } else if (flags & SORT_ALL || !string::sort_by_string_keys(first, records, size, field, case_,
                                                                    reverse, stable)) {
            // Reached for whole records, or when sort_by_string_keys answered false and left the
            // sorting to the general comparator.
            auto run = stable ? sorting::merge_sort : sorting::quick_sort;
            run(first, records, size * CELL, uintptr_t(case_ ? COMP_CASE_SORT : COMP_SORT), flags,
                compare_records);
        }
    }
    // The cells changed places throughout the range, so the positions in the table are no longer
    // right.
    if (NodeId table = table_of(series)) hashtable::rebuild(table, length_of(node));
    if (told) notify(series, words::sorted, nullptr, head, 0);
    return series;
}

// ---------------------------------------------------------------- set operations

namespace {

// A set seen as records of `size` cells from its head; hashed sets keep a
// table over their cells, a stack cell of type hash! keeping both reachable.
struct Set {
    Cell* cell;     // on the value stack: hash! (block node, table) or the set itself
    int32_t head;
    // Read through the stack cell each time, so the set is reached by node and holds no address
    // into its buffer.
    NodeId node() const { return cell->data2; }
    NodeId table() const { return cell->is(TYPE_HASH) ? cell->data3 : 0; }
};

Set hashed_set(const Cell* set, int32_t head) {
    Cell* cell = stack::push(set);
    // A hash! already indexes its cells, so its own table is used and no new one is made.
    if (set->is(TYPE_HASH) && set->data3) return {cell, head};
    // The pushed cell stands as a plain block while its table is allocated, and becomes a hash!
    // when the table can be put in.
    cell->set_type(TYPE_BLOCK);
    NodeId table = hashtable::make(uint32_t(std::max(length_of(set->data2), 1)), set->data2,
                                   hashtable::KIND_HASH, 0);
    *cell = make_cell(TYPE_HASH, 0, set->data2, table);
    return {cell, head};
}

// Whether the set holds the key as the first cell of one of its records.
bool set_has(const Set& set, const Cell& key, int32_t size, bool case_) {
    // Block keys are looked for by walking the records: the cell made here has type block, so
    // find_in uses no table. The step keeps the search to the first cells of records, and `only`
    // makes the key one value.
    if (any_block_q(key.type())) {
        Cell at = make_cell(TYPE_BLOCK, uint32_t(set.head), set.node(), 0);
        Cell step = integer_cell(size);
        Search search;
        search.only = true;
        search.case_ = case_;
        search.skip = &step;
        return find_in(&at, &key, search).at >= 0;
    }
    int op = case_ ? COMP_STRICT_EQUAL : COMP_EQUAL;
    // The head and size passed along restrict the table's answer to cells that begin a record,
    // since a table may index other cells as well.
    return hashtable::find(set.table(), &key, set.head, size, op, false, false) != nullptr;
}

// Each cell is copied out before the append: growing the result may move
// every buffer, the source's included.
void add_record(const Set& result, NodeId from, int32_t first, int32_t size) {
    NodeId node = result.node();
    // The last record may be short: with 5 cells and a size of 2 it has one cell, and the result
    // gets just that one.
    int32_t count = std::min(size, length_of(from) - first);
    for (int32_t i = 0; i < count; i++) {
        const Cell cell = cells_of(from)[first + i];
        *support::alloc_tail_cell(node) = cell;
        // Only the key is indexed while the result grows, so other fields of a record cannot pass
        // for keys. Block keys are left out because set_has walks for them.
        if (i == 0 && !any_block_q(cell.type()))
            index_cell(result.table(), node, length_of(node) - 1);
    }
}

}  // namespace

Cell* set_operation(Cell* set1, Cell* set2, bool case_, Cell* skip, int op) {
    int32_t size = 1;
    if (skip && !skip->is(TYPE_NONE)) {
        size = skip->is(TYPE_INTEGER) ? skip->as_int() : 0;
        if (size < 1) fire_invalid_refine(refinements::skip, skip);
    }
    bool two_sets = op != SET_UNIQUE;
    int32_t head1 = clip_head(set1);
    int32_t head2 = two_sets ? clip_head(set2) : 0;
    // Room for all records of the first set, and of the second for a union. A difference can need
    // more and then grows as records are added.
    int32_t room = length_of(set1->data2) - head1;
    if (op == SET_UNION) room += length_of(set2->data2) - head2;

    StackScope scope;
    Cell* made = push_new(room);
    // The result carries a table from the start, because each candidate record is looked up in it
    // to drop duplicates.
    NodeId made_table = hashtable::make(uint32_t(std::max(room, 1)), made->data2, hashtable::KIND_HASH, 0);
    *made = make_cell(TYPE_HASH, 0, made->data2, made_table);
    Set result{made, 0};

    // One pass over `from`; `other` filters it for the operations that need one.
    auto pass = [&](const Cell* from, int32_t head, const Set* other, bool keep_found) {
        NodeId node = from->data2;
        for (int32_t p = head; p < length_of(node); p += size) {
            const Cell key = cells_of(node)[p];
            // keep_found chooses the operation: true keeps the records whose key the other set
            // has, false those whose key it lacks.
            if (other && set_has(*other, key, size, case_) != keep_found) continue;
            // The first record with a given key stays; later ones are dropped, whatever their
            // other fields hold.
            if (set_has(result, key, size, case_)) continue;
            add_record(result, node, p, size);
        }
    };
    auto other_of = [&](const Cell* set, int32_t head) { return hashed_set(set, head); };

    switch (op) {
        case SET_UNIQUE:
            pass(set1, head1, nullptr, false);
            break;
        case SET_UNION:
            pass(set1, head1, nullptr, false);
            pass(set2, head2, nullptr, false);
            break;
        case SET_INTERSECT: case SET_EXCLUDE: {
            Set other = other_of(set2, head2);
            pass(set1, head1, &other, op == SET_INTERSECT);
            break;
        }
        case SET_DIFFERENCE: {
            Set other2 = other_of(set2, head2);
            // Two filtered passes, one for each side: [1 2 3] and [2 3 4] give 1 from the first
            // and 4 from the second.
            pass(set1, head1, &other2, false);
            Set other1 = other_of(set1, head1);
            pass(set2, head2, &other1, false);
            break;
        }
        default:
            not_done_raise();
    }

    // The result is a hash! when either operand is one; for unique only the first set counts.
    bool keep_table = set1->is(TYPE_HASH) || (two_sets && set2->is(TYPE_HASH));
    // A hash! indexes every cell, not only the keys the operation looked up.
    if (keep_table) hashtable::rebuild(made_table, length_of(made->data2));
    // A block! keeps word 3 at 0: a kept table makes the result a hash!.
    uint32_t type = keep_table ? uint32_t(TYPE_HASH) : set1->type();
    *set1 = make_cell(type, 0, made->data2, keep_table ? made_table : 0);
    return set1;
}

// ---------------------------------------------------------------- registration

void register_type() {
    // A slot's place in this list is its action number, so the entries must stay in order; the
    // numbers at the left give the first slot of each line. append serves both the append and the
    // insert slot, told apart by is_append. Inherited slots come from TYPE_SERIES, named in the
    // registration below.
    static const SlotTable slots = make_slots(
        /*  1 */ own<A_MAKE>(&make), inherit<A_RANDOM>(), inherit<A_REFLECT>(), own<A_TO>(&to),
        /*  5 */ own<A_FORM>(&form), own<A_MOLD>(&mold), own<A_EVAL_PATH>(&eval_path), E,
        /*  9 */ own<A_COMPARE>(&compare), E, E, E,
        /* 13 */ E, E, E, E, E, E, E, E,
        /* 21 */ E, E, E, E, own<A_APPEND>(&append), inherit<A_AT>(), inherit<A_BACK>(),
        /* 28 */ own<A_CHANGE>(&change), inherit<A_CLEAR>(), own<A_COPY>(&copy), own<A_FIND>(&find),
        /* 32 */ inherit<A_HEAD>(), inherit<A_HEAD_Q>(), inherit<A_INDEX_Q>(), own<A_INSERT>(&append),
        /* 36 */ inherit<A_LENGTH_Q>(), inherit<A_MOVE>(), inherit<A_NEXT>(), inherit<A_PICK>(),
        /* 40 */ inherit<A_POKE>(), own<A_PUT>(&put), inherit<A_REMOVE>(), inherit<A_REVERSE>(),
        /* 44 */ own<A_SELECT>(&select), own<A_SORT>(&sort), inherit<A_SKIP>(), own<A_SWAP>(&swap),
        /* 48 */ inherit<A_TAIL>(), inherit<A_TAIL_Q>(), own<A_TAKE>(&take), own<A_TRIM>(&trim),
        /* 52 */ E, E, E, inherit<A_MODIFY>(), E, E, E, E, E, E, E);
    registry::register_type(TYPE_BLOCK, TYPE_SERIES, "block!", slots);
}

}  // namespace zun::block
