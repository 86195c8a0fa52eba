/*
 * Carries out the actions that series types share: moving the position, reading, changing, moving,
 * taking and copying units. A series cell is only a type, a head index and a node, so several
 * cells can view one buffer and a head may end up past the tail after another cell shortened it. A
 * change usually runs in one order: check the arguments, tell the owner, read the buffer again
 * because the handler may have reshaped it, change the units, bring a hash!'s table into line,
 * then tell the owner it is done. Buffers are reached through their node after anything that may
 * allocate, since they can move.
 */
#include "datatypes/series/series.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/hashtable.hpp"
#include "core/memory.hpp"
#include "core/ownership.hpp"
#include "core/rng.hpp"
#include "core/runtime.hpp"
#include "core/support.hpp"
#include "core/symbols.hpp"
#include "datatypes/context.hpp"
#include "datatypes/logic.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/series/string.hpp"
#include "datatypes/series/vector.hpp"
#include "interpreter/actions.hpp"
#include "interpreter/stack.hpp"

namespace zun::series {

namespace {

using memory::SeriesBuffer;

inline SeriesBuffer* buffer_of(const Cell* s) { return memory::buffer_of(s->data2); }
// The index is stored unsigned but read as signed, so the range tests below can check for values
// under 0.
inline int32_t head_of(const Cell* s) { return int32_t(s->data1); }
inline int32_t total_of(const SeriesBuffer* b) { return int32_t(b->units()); }
// Address of unit i counted from the first used byte.
inline uint8_t* unit_at(SeriesBuffer* b, int64_t i) { return b->head_ptr() + i * b->unit(); }

// The range test relies on the path type numbers lying next to each other, from TYPE_PATH to
// TYPE_GET_PATH. A map! is not in the list, so it does not count as a series of cells here.
bool cell_type(uint32_t t) {
    return t == TYPE_BLOCK || t == TYPE_PAREN || t == TYPE_HASH ||
           (t >= TYPE_PATH && t <= TYPE_GET_PATH);
}
bool text_type(uint32_t t) {
    return t == TYPE_STRING || t == TYPE_FILE || t == TYPE_URL || t == TYPE_TAG ||
           t == TYPE_EMAIL || t == TYPE_REF;
}
bool any_series(uint32_t t) {
    return cell_type(t) || text_type(t) || t == TYPE_BINARY || t == TYPE_VECTOR ||
           t == TYPE_IMAGE;
}
// Answers 0 for anything but a hash!, which callers test before touching the table.
inline NodeId table_of(const Cell* s) { return s->is(TYPE_HASH) ? s->data3 : 0; }
// The heads are not compared: two positions in one buffer match, but two cells of different types
// over the same buffer do not.
inline bool same_series(const Cell* a, const Cell* b) {
    return a->type() == b->type() && a->data2 == b->data2;
}

// ---------------------------------------------------------------- notifications

// Only a buffer recorded in the ownership table has an owner to tell: the flag
// test keeps the look-up off the hot paths.
bool tell(const Cell* series, const Cell* word, const Cell* value, int64_t index, int64_t part) {
    // A false answer also lets most callers leave out the closing notification, so an unowned
    // series costs one flag test.
    if (!(buffer_of(series)->flags & memory::OWNED_FLAG)) return false;
    return ownership::check_owner(series, word, value, int32_t(index), int32_t(part)) != 0;
}
bool tell(const Cell* series, words::Name word, const Cell* value, int64_t index, int64_t part) {
    return tell(series, words::get(word), value, index, part);
}
// The runtime words hold no `remove`: an unbound word of its symbol stands in.
Cell remove_word() { return make_cell(TYPE_WORD, 0, sym::id(sym::remove_), context::NO_INDEX); }

// ---------------------------------------------------------------- errors

[[noreturn]] void bad_refine(refinements::Name name, const Cell* value) {
    // Works on a copy, so the shared refinement keeps its own type while the error shows a plain
    // word.
    Cell word = *refinements::get(name);
    word.set_type(TYPE_WORD);
    support::fire_error(ErrorId::script_invalid_refine_arg, &word, value);
}

[[noreturn]] void out_of_range(int64_t index) {
    Cell i = integer_cell(int32_t(index));
    support::fire_error(ErrorId::script_out_of_range, &i);
}

[[noreturn]] void move_bad(uint32_t from, uint32_t to) {
    Cell* a = datatype::push(from);
    Cell* b = datatype::push(to);
    support::fire_error(ErrorId::script_move_bad, a, b);
}

[[noreturn]] void not_a_target(const Cell* target) {
    Cell callee = stack::current_callee_word();
    Cell* type = datatype::push(target->type());
    Cell word = make_cell(TYPE_NONE);
    // A symbol can only be made once the symbol table is up; before that the error carries none in
    // place of the word.
    if (symbols::ready())
        word = make_cell(TYPE_WORD, 0, symbol::make("target"), context::NO_INDEX);
    support::fire_error(ErrorId::script_expect_arg, &callee, type, &word);
}

// The count a /part of remove, reverse or take gives: an integer!, or a
// position in the same series.
int64_t part_count(const Cell* part, const Cell* series) {
    if (part->is(TYPE_INTEGER)) return part->as_int();
    // The distance is signed: from head 2 to a part at head 5 it is 3, the other way round -3.
    // Remove and reverse treat a result below 1 as nothing to do, while take and copy read a
    // negative one as reaching back before the head.
    if (same_series(part, series)) return int64_t(head_of(part)) - head_of(series);
    bad_refine(refinements::part, part);
}

// ---------------------------------------------------------------- elements

// Vector elements read as the vector's own element values (narrow chars
// zero-extended, narrow integers sign-extended, 4-byte floats widened).
void vector_element(const uint8_t* p, uint32_t unit, uint32_t element_type, Cell* out) {
    *out = vector::element_value(p, unit, element_type);
}

// Expects a value whose type already matches the vector's element type, which poke checks first.
// Floats are narrowed to 4 bytes when the unit is not 8.
void store_vector_element(uint8_t* p, uint32_t unit, const Cell* value) {
    if (value->is(TYPE_FLOAT) || value->is(TYPE_PERCENT)) {
        double d = value->as_double();
        if (unit == 8) {
            std::memcpy(p, &d, 8);
        } else {
            float f = float(d);
            std::memcpy(p, &f, 4);
        }
        return;
    }
    uint32_t v = value->data2;
    // Copying from the low end cuts the value to the unit: 300 stored in a 1-byte element becomes
    // 44.
    std::memcpy(p, &v, std::min<uint32_t>(unit, 4));  // low bytes first
}

// Stores the low byte first, so 0x20AC in a 2-byte unit becomes AC 20. The unit must be wide
// enough already, since higher bytes are dropped without an error.
void put_char(uint8_t* p, uint32_t unit, uint32_t cp) {
    p[0] = uint8_t(cp);
    if (unit == 1) return;
    p[1] = uint8_t(cp >> 8);
    if (unit == 2) return;
    p[2] = uint8_t(cp >> 16);
    p[3] = uint8_t(cp >> 24);
}

// The unit a string needs at a written position to keep the code point.
inline uint32_t unit_for(uint32_t cp) { return cp <= 0xFF ? 1 : cp <= 0xFFFF ? 2 : 4; }

// Writes a code point at unit index i of a string, widening the buffer first
// when its unit cannot keep it.
void poke_char(const Cell* str, int64_t i, uint32_t cp) {
    SeriesBuffer* b = buffer_of(str);
    uint32_t unit = b->unit();
    if (unit_for(cp) > unit) {
        // Widening may answer another buffer, so both the pointer and the unit are taken from the
        // result. Writing 0x20AC into a 1-byte string makes it a 2-byte one; a narrower character
        // never shrinks it back.
        b = string::widen_to(b, unit, unit_for(cp));
        unit = b->unit();
    }
    put_char(unit_at(b, i), unit, cp);
}

Cell g_picked;  // pick's answer for values that are not cells of the series

// The element at unit p, as pick makes it. A cell element is answered in place.
Cell* element_at(const Cell* series, int64_t p) {
    SeriesBuffer* b = buffer_of(series);
    const uint8_t* at = unit_at(b, p);
    uint32_t t = series->type();
    // This points into the buffer itself, so it goes stale once the buffer moves. The other
    // answers share one static cell that the next such pick overwrites.
    if (cell_type(t)) return b->head_cell() + p;
    if (t == TYPE_VECTOR) vector_element(at, b->unit(), series->data3, &g_picked);
    else if (t == TYPE_BINARY) g_picked = integer_cell(at[0]);
    else g_picked = make_cell(TYPE_CHAR, 0, string::get_char(at, b->unit()), 0);
    return &g_picked;
}

// Position of pick/poke index i (never 0) from the head.
inline int64_t index_position(const Cell* series, int i) {
    // There is no index 0 between 1 and -1. With the head at 3, index 1 is position 3, index 2 is
    // position 4 and index -1 is position 2. The sum is 64-bit so that a large index cannot wrap.
    return int64_t(head_of(series)) + (i > 0 ? i - 1 : i);
}

void swap_units(SeriesBuffer* b, int64_t i, int64_t j, int64_t width) {
    memory::written(b);
    uint8_t* a = unit_at(b, i);
    std::swap_ranges(a, a + width * b->unit(), unit_at(b, j));
}

// Reverses n records of `width` units from unit `from`; single units (the
// common case) in one pass of their own width.
template <typename T> void reverse_as(uint8_t* p, int64_t n) {
    T* t = reinterpret_cast<T*>(p);
    std::reverse(t, t + n);
}
// Bytes eight at a time from each end, each word's bytes turned around.
template <> void reverse_as<uint8_t>(uint8_t* p, int64_t n) {
    int64_t lo = 0, hi = n;
    // At least 16 bytes must remain so that the two words do not overlap. For 20 bytes one pass
    // exchanges bytes 0-7 with 12-19, and the plain reverse below finishes bytes 8-11.
    for (; hi - lo >= 16; lo += 8, hi -= 8) {
        uint64_t a, b;
        // Copying through memcpy lets the words start at any address.
        std::memcpy(&a, p + lo, 8);
        std::memcpy(&b, p + hi - 8, 8);
        a = __builtin_bswap64(a);
        b = __builtin_bswap64(b);
        std::memcpy(p + lo, &b, 8);
        std::memcpy(p + hi - 8, &a, 8);
    }
    std::reverse(p + lo, p + hi);
}
// Needs n to be a multiple of width. Units of a size without its own case fall through to the
// record loop, which works for any size.
void reverse_units(SeriesBuffer* b, int64_t from, int64_t n, int64_t width) {
    memory::written(b);
    if (width == 1) {
        switch (b->unit()) {
            case 1: return reverse_as<uint8_t>(unit_at(b, from), n);
            case 2: return reverse_as<uint16_t>(unit_at(b, from), n);
            case 4: return reverse_as<uint32_t>(unit_at(b, from), n);
            case 8: return reverse_as<uint64_t>(unit_at(b, from), n);
            case sizeof(Cell): return reverse_as<Cell>(unit_at(b, from), n);
            default: break;
        }
    }
    // Whole records change places and keep their inner order: 1 2 3 4 5 6 with width 2 becomes 5 6
    // 3 4 1 2. A middle record stays where it is, as lo meets hi.
    for (int64_t lo = from, hi = from + n - width; lo < hi; lo += width, hi -= width)
        swap_units(b, lo, hi, width);
}

// Re-indexes n cells of a hash! from position `from` (their old entries gone).
void index_cells(NodeId table, const Cell* series, int64_t from, int64_t n) {
    for (int64_t i = from; i < from + n; i++) {
        int status;
        // put may grow the table and move every buffer: the cell is re-read each time.
        hashtable::put_with_status(table, buffer_of(series)->head_cell() + i, &status);
        if (status == 2) return;  // rebuilt over the whole block
    }
}

// Cells [at, total) of a hash! moved by shift (a removal when negative).
void shift_table(NodeId table, int64_t shift, int64_t at, int64_t moved, int32_t new_total) {
    // A true answer means the table could not simply be adjusted and has to be rebuilt over the
    // new number of cells.
    if (hashtable::shift_positions(table, int32_t(shift), int32_t(at), int32_t(moved), true))
        hashtable::rebuild(table, new_total);
}

// Room for `bytes` more bytes after the tail; may move the buffer.
SeriesBuffer* room_for(SeriesBuffer* b, uint64_t bytes) {
    uint64_t need = uint64_t(b->used()) + bytes;
    // Holding the need to half of 0x7FFFFFF0 keeps the doubled request below from going past that
    // limit.
    if (need > 0x7FFFFFF0ull / 2) support::fire_error(ErrorId::internal_no_memory);
    // Room is counted from the head of the used part, as used bytes are, not from the start of the
    // buffer.
    if (b->size - b->head >= need) return b;
    return memory::expand_series(b, int64_t(need * 2), int64_t(need));
}

// Takes n units out of a series at unit `from`, closing the gap.
void close_gap(const Cell* series, int64_t from, int64_t n) {
    // The range must lie inside the series, or the byte count of the move would wrap. With 6
    // units, from 1 and n 2, units 3 to 5 slide down to 1 and the tail drops by two units.
    SeriesBuffer* b = buffer_of(series);
    memory::written(b);
    int32_t total = total_of(b);
    uint8_t* at = unit_at(b, from);
    std::memmove(at, at + n * b->unit(), size_t(total - from - n) * b->unit());
    b->tail -= uint32_t(n * b->unit());
    // The figures describe the cells behind the gap before they slid, whereas the last one is the
    // length after it.
    if (NodeId table = table_of(series)) shift_table(table, -n, from + n, total - from - n, total - int32_t(n));
}

// ---------------------------------------------------------------- move

// Inside one series: the n units at the origin's head land at the target.
Cell* move_within(Cell* origin, Cell* target, int64_t n) {
    int64_t o = head_of(origin), t = head_of(target);
    int64_t total = total_of(buffer_of(origin));
    if (o == t) return target;
    // Fewer than n units between a later target and the tail cancels the move, except when the
    // target is the tail itself. The origin is answered then, not the target.
    if (t > o && t != total && total - t < n) return origin;
    t = std::clamp<int64_t>(t, 0, total);
    // A target inside the moved run has no place to receive it.
    if (t > o && t < o + n) return target;
    // This is where the run starts once it has moved. Going forward, it ends on the target's old
    // position: in a b c d e, moving 2 from 0 to 3 gives dest 2 and c d a b e. A target at the
    // tail gives dest 3 and c d e a b.
    int64_t dest = t < o ? t : t == total ? total - n : t + 1 - n;
    bool told = tell(target, words::move, origin, o, n);
    SeriesBuffer* b = buffer_of(origin);
    if (total_of(b) != total) return target;  // the owner's handler reshaped it
    uint8_t* base = b->head_ptr();
    uint32_t u = b->unit();
    memory::written(b);
    // Moving is a rotation of just the stretch between the old and the new place, so no spare
    // buffer is needed. If dest equals o, the second form changes nothing.
    if (dest > o) std::rotate(base + o * u, base + (o + n) * u, base + (dest + n) * u);
    else std::rotate(base + dest * u, base + o * u, base + (o + n) * u);
    // The cells stay the same and only their positions change, so the table is adjusted and not
    // refilled unless it asks for a rebuild.
    if (NodeId table = table_of(origin))
        if (hashtable::move_range(table, int32_t(o), int32_t(dest), int32_t(n)))
            hashtable::rebuild(table, int32_t(total));
    if (told) tell(target, words::moved, nullptr, head_of(target) - n, n);
    return target;
}

// Between two series of one unit size: raw units.
void move_units_same(const Cell* origin, const Cell* target, int64_t n) {
    SeriesBuffer* tb = buffer_of(target);
    uint32_t u = tb->unit();
    int64_t ttotal = total_of(tb);
    int64_t t = std::clamp<int64_t>(head_of(target), 0, ttotal);
    // Room is made before any unit is touched, as growing may fail or move either buffer.
    tb = room_for(tb, uint64_t(n) * u);
    SeriesBuffer* ob = buffer_of(origin);  // re-read: growing the target may move it
    memory::written(tb);
    uint8_t* at = unit_at(tb, t);
    // Opens a gap of n units at the target. Source and destination can overlap here, hence
    // memmove; the copy below is between two different nodes and does not need it.
    std::memmove(at + n * u, at, size_t(ttotal - t) * u);
    std::memcpy(at, unit_at(ob, head_of(origin)), size_t(n) * u);
    tb->tail += uint32_t(n * u);
    // The origin shrinks only after its units have been copied, and this also updates the origin's
    // table when it is a hash!.
    close_gap(origin, head_of(origin), n);
    if (NodeId table = table_of(target)) {
        // A rebuild already covers the cells that came in. Otherwise the old entries have moved up
        // by n and just the new cells are filed.
        if (hashtable::shift_positions(table, int32_t(n), int32_t(t), int32_t(ttotal - t), true))
            hashtable::rebuild(table, int32_t(ttotal + n));
        else
            index_cells(table, target, t, n);
    }
}

// Between strings of different units: code points, the target widening when
// one of them does not fit its unit.
void move_units_text(const Cell* origin, const Cell* target, int64_t n) {
    SeriesBuffer* ob = buffer_of(origin);
    uint32_t ou = ob->unit();
    // The first pass finds the widest character, so the target is widened at most once and before
    // the gap is opened; widening halfway would change the unit size under the copy.
    uint32_t widest = 1;
    for (int64_t i = 0; i < n; i++)
        widest = std::max(widest, unit_for(string::get_char(unit_at(ob, head_of(origin) + i), ou)));
    SeriesBuffer* tb = buffer_of(target);
    if (widest > tb->unit()) tb = string::widen_to(tb, tb->unit(), widest);
    uint32_t tu = tb->unit();
    int64_t ttotal = total_of(tb);
    int64_t t = std::clamp<int64_t>(head_of(target), 0, ttotal);
    tb = room_for(tb, uint64_t(n) * tu);
    ob = buffer_of(origin);  // re-read: widening and growing may move it
    uint8_t* at = unit_at(tb, t);
    std::memmove(at + n * tu, at, size_t(ttotal - t) * tu);
    // Each code point is read in the origin's unit and written in the target's, so a plain byte
    // copy would not do.
    for (int64_t i = 0; i < n; i++)
        put_char(at + i * tu, tu, string::get_char(unit_at(ob, head_of(origin) + i), ou));
    tb->tail += uint32_t(n * tu);
    close_gap(origin, head_of(origin), n);
}

Cell* move_between(Cell* origin, Cell* target, int64_t n) {
    uint32_t ot = origin->type(), tt = target->type();
    // Cells and units never mix; an image keeps its pixels its own way.
    if (cell_type(ot) != cell_type(tt) || ot == TYPE_IMAGE || tt == TYPE_IMAGE) move_bad(ot, tt);
    bool told = tell(target, words::move, origin, head_of(origin), n);
    // Measured after the owner has been told, because its handler may have shortened the origin.
    n = std::min<int64_t>(n, total_of(buffer_of(origin)) - int64_t(head_of(origin)));
    if (n < 1) return target;  // the owner's handler emptied the origin
    if (buffer_of(origin)->unit() == buffer_of(target)->unit()) {
        move_units_same(origin, target, n);
    } else {
        // Binary and vector units are not characters, so they cannot be converted between sizes. A
        // binary can move into a 1-byte string through the branch above, but into a 2-byte one it
        // is refused.
        bool raw = ot == TYPE_BINARY || ot == TYPE_VECTOR || tt == TYPE_BINARY || tt == TYPE_VECTOR;
        if (raw) move_bad(ot, tt);
        move_units_text(origin, target, n);
    }
    if (told) tell(target, words::moved, nullptr, head_of(target), n);
    return target;
}

// ---------------------------------------------------------------- take

NodeId g_scratch_node = 0;
SeriesBuffer* g_scratch = nullptr;

// The node number alone proves nothing after the memory manager has been set up again, so it must
// still lead to the remembered buffer. Whether memory is up is tested before the node is looked
// up.
bool scratch_valid() {
    return g_scratch && memory::initialised() && memory::buffer_of(g_scratch_node) == g_scratch;
}

// The shared one-unit result buffer of take, made outside the frames.
NodeId scratch_for(uint32_t unit) {
    if (!scratch_valid()) {
        if (g_scratch) runtime::free(g_scratch);  // left by an earlier memory manager
        // One cell is the size reserved, and the unit bits are then rewritten for each use, so the
        // buffer can serve narrower units as well.
        g_scratch_node = memory::alloc_series_malloc(1, sizeof(Cell), 0);
        g_scratch = memory::buffer_of(g_scratch_node);
    }
    g_scratch->flags = (g_scratch->flags & ~memory::UNIT_MASK) | unit;
    // Emptying the buffer here means that an earlier result of take without /part, which still
    // names this node, loses its unit.
    g_scratch->tail = g_scratch->head;
    return g_scratch_node;
}

}  // namespace

// ---------------------------------------------------------------- positions

bool at_tail_q(const Cell* series) {
    const SeriesBuffer* b = buffer_of(series);
    // Greater counts as well as equal, for a head left behind the tail.
    return head_of(series) >= total_of(b);
}

int32_t length_from_start(const Cell* series) { return total_of(buffer_of(series)); }

bool skip_checked(Cell* series, int32_t n) {
    int32_t total = total_of(buffer_of(series));
    int64_t to = int64_t(head_of(series)) + n;
    // A step outside 0 to the length is dropped, not clipped: with length 5 and head 4, a step of
    // 2 leaves the head at 4 and answers false. The tail itself is a valid place to land.
    if (to >= 0 && to <= total) series->data1 = uint32_t(to);
    return head_of(series) >= total;
}

int32_t clip_offset(bool at, const Cell* series, const Cell* index) {
    if (!index->is(TYPE_INTEGER)) support::fire_error(ErrorId::script_invalid_arg, index);
    int64_t n = index->as_int();
    // For at, index 1 is the current position; for skip it is one further. With the head at 2, at
    // 3 gives 4 and skip 3 gives 5, whereas 0 and negative numbers mean the same to both. The
    // result is then clipped to the series.
    int64_t to = int64_t(head_of(series)) + (at && n >= 1 ? n - 1 : n);
    return int32_t(std::clamp<int64_t>(to, 0, total_of(buffer_of(series))));
}

int32_t length_clipped(Cell* series, bool from_start) {
    int32_t total = total_of(buffer_of(series));
    int32_t p = from_start ? 0 : std::max(head_of(series), 0);
    if (p <= total) return total - p;
    // A head past the tail is pulled back to it in the caller's cell, so even asking for the
    // length can change the cell. Clear, reverse, take and random use this before they read the
    // head.
    series->data1 = uint32_t(total);
    return 0;
}

// ---------------------------------------------------------------- navigation

void at() {
    Cell* s = stack::argument(0);
    // The first argument's cell is moved in place and serves as the answer; the other navigation
    // actions work the same way.
    s->data1 = uint32_t(clip_offset(true, s, stack::argument(1)));
}

void skip() {
    Cell* s = stack::argument(0);
    s->data1 = uint32_t(clip_offset(false, s, stack::argument(1)));
}

void back() {
    Cell* s = stack::argument(0);
    if (head_of(s) > 0) s->data1--;
}

// At the tail the checked step is refused, so the position stays there.
void next() { skip_checked(stack::argument(0), 1); }
void head() { stack::argument(0)->data1 = 0; }
void tail() {
    Cell* s = stack::argument(0);
    s->data1 = uint32_t(total_of(buffer_of(s)));
}

void head_q() {
    Cell* s = stack::argument(0);
    *s = logic::make_value(head_of(s) == 0);
}

void tail_q() {
    Cell* s = stack::argument(0);
    *s = logic::make_value(at_tail_q(s));
}

void index_q() {
    Cell* s = stack::argument(0);
    *s = integer_cell(int32_t(int64_t(head_of(s)) + 1));
}

int length_q(Cell* series) { return length_clipped(series, false); }

// ---------------------------------------------------------------- pick and poke

Cell* pick(Cell* series, int index, Cell*) {
    int64_t p = index_position(series, index);
    // Index 0 names no element and positions outside the series are answered with none, where poke
    // raises an error for the same indexes.
    if (index == 0 || p < 0 || p >= total_of(buffer_of(series))) {
        g_picked = make_cell(TYPE_NONE);
        return &g_picked;
    }
    return element_at(series, p);
}

Cell* poke(Cell* series, int index, Cell* value, Cell*) {
    int64_t p = index_position(series, index);
    if (index == 0 || p < 0 || p >= total_of(buffer_of(series))) out_of_range(index);
    bool told = tell(series, words::poke, value, p, 1);
    SeriesBuffer* b = buffer_of(series);
    if (p >= total_of(b)) out_of_range(index);  // the owner's handler shortened it
    uint32_t t = series->type();
    if (cell_type(t)) {
        NodeId table = table_of(series);
        // The old cell's entry has to leave the table while that cell is still in place; the new
        // cell is filed after it has been written.
        if (table) hashtable::remove_range(table, int32_t(p), 1);
        memory::written(buffer_of(series));
        buffer_of(series)->head_cell()[p] = *value;
        if (table) index_cells(table, series, p, 1);
    } else if (t == TYPE_VECTOR) {
        // No conversion is made: the value must have exactly the vector's element type.
        if (value->type() != series->data3) support::fire_error(ErrorId::script_invalid_arg, value);
        store_vector_element(unit_at(b, p), b->unit(), value);
    } else if (t == TYPE_BINARY) {
        if (!value->is(TYPE_INTEGER) && !value->is(TYPE_CHAR))
            support::fire_error(ErrorId::script_invalid_arg, value);
        *unit_at(b, p) = uint8_t(value->data2);
    } else {
        if (!value->is(TYPE_CHAR)) support::fire_error(ErrorId::script_invalid_arg, value);
        // May widen the string and so replace its buffer, which is why the pointer read above is
        // not used on this branch.
        poke_char(series, p, value->data2);
    }
    if (told) tell(series, words::poked, value, p, 1);
    return value;
}

// ---------------------------------------------------------------- changes

Cell* clear(Cell* series) {
    int32_t n = length_clipped(series, false);
    if (n < 1) return series;
    int32_t head = head_of(series);
    tell(series, words::clear, nullptr, head, n);
    SeriesBuffer* b = buffer_of(series);
    int32_t total = total_of(b);
    // Checked again as the handler may already have cut the series to the head or below.
    if (head < total) {
        // Entries are dropped before the tail moves, while the cells they stand for still count as
        // part of the block.
        if (NodeId table = table_of(series)) hashtable::remove_range(table, head, total - head);
        b = buffer_of(series);
        memory::written(b);
        // Only the tail moves: units before the head stay, and the buffer keeps its room.
        b->tail = b->head + uint32_t(head) * b->unit();
    }
    tell(series, words::cleared, nullptr, head, 0);
    return series;
}

Cell* remove_(Cell* series, Cell* part, Cell* key) {
    int64_t count = part ? part_count(part, series) : 1;
    if (count < 1) return series;
    if (key) {
        // The find handler gets the series cell itself and may overwrite it with its answer. The
        // cell is saved before the call, and the answer is copied out before the cell is restored.
        Cell saved = *series;
        Cell* found = actions::handler_of<A_FIND>(series)(series, key, nullptr, false, true, false,
                                                           false, nullptr, nullptr, false, false,
                                                           false, false);
        Cell at = *found;
        *series = saved;
        if (at.is(TYPE_NONE)) {
            *series = make_cell(TYPE_NONE);
            return series;
        }
        series->data1 = at.data1;
        // The key is removed along with what follows it, so the default count of 1 removes the key
        // and its value, two units.
        count++;
    }
    int32_t head = head_of(series);
    if (head < 0 || head >= total_of(buffer_of(series))) return series;
    Cell word = remove_word();
    bool told = tell(series, &word, nullptr, head, count);
    int32_t total = total_of(buffer_of(series));
    if (head >= total) return series;  // the owner's handler shortened it
    // Clipped to the present length, since closing a gap needs the whole range to exist.
    close_gap(series, head, std::min<int64_t>(count, total - head));
    if (told) tell(series, words::removed, nullptr, head, 0);
    return series;
}

Cell* reverse(Cell* series, Cell* part, Cell* skip) {
    if (at_tail_q(series)) return series;
    int64_t n = length_clipped(series, false);
    int64_t count = n;
    if (part) {
        count = part_count(part, series);
        if (count < 1) return series;
        count = std::min(count, n);  // never past the tail
    }
    int64_t size = 1;
    if (skip) {
        if (!skip->is(TYPE_INTEGER)) bad_refine(refinements::skip, skip);
        size = skip->as_int();
        // A single record covering the whole range would land on itself, so there is nothing to do
        // and the owner is not told.
        if (size == count) return series;
        if (size < 1) support::fire_error(ErrorId::script_out_of_range, skip);
        // The range must split into whole records: a count of 6 takes a size of 2 or 3, but 4 is
        // refused.
        if (count < size || count % size) bad_refine(refinements::skip, skip);
    }
    int32_t head = head_of(series);
    bool told = tell(series, words::reverse, nullptr, head, count);
    SeriesBuffer* b = buffer_of(series);
    count = std::min<int64_t>(count, total_of(b) - int64_t(head));
    // The handler may have shortened the series, so the count is cut back to whole records once
    // more.
    count -= count % size;
    NodeId table = table_of(series);
    // Entries of the range leave before the cells change places and are filed again afterwards;
    // done later, the table would be asked to remove cells that had already moved.
    if (table && count > 0) hashtable::remove_range(table, head, int32_t(count));
    b = buffer_of(series);
    reverse_units(b, head, count, size);
    if (table && count > 0) index_cells(table, series, head, count);
    if (told) tell(series, words::reversed, nullptr, head, count);
    return series;
}

Cell* move(Cell* origin, Cell* target, Cell* part) {
    if (!any_series(target->type())) not_a_target(target);
    if (at_tail_q(origin)) return target;
    int64_t n = 1;
    if (part) {
        if (!part->is(TYPE_INTEGER)) bad_refine(refinements::part, part);
        n = part->as_int();
        if (n < 1) return target;
        n = std::min<int64_t>(n, total_of(buffer_of(origin)) - int64_t(head_of(origin)));
    }
    // Two views of one buffer need a rotation. The copying path would grow the target and then
    // close the gap at positions that had already shifted.
    if (origin->data2 == target->data2) return move_within(origin, target, n);
    return move_between(origin, target, n);
}

Cell* take(Cell* series, Cell* part, bool, bool last) {
    int32_t n = length_clipped(series, false);
    if (n < 1) {
        // Just the type changes, so the argument's own cell becomes the none answer.
        series->set_type(TYPE_NONE);
        return series;
    }
    int32_t head = head_of(series);
    int64_t asked = 1;
    if (part && same_series(part, series)) {
        int32_t at = head_of(part);
        // A position in the same series marks one end of the range. With head 1, 4 units left and
        // a part at 3, take gives the 2 units from 1 to 2, and with /last the 2 units from 3 to
        // the tail. A position before the head gives 0.
        asked = at < head ? 0 : last ? int64_t(head) + n - at : int64_t(at) - head;
    } else if (part) {
        asked = part_count(part, series);
    }
    bool before = asked < 0;
    int64_t count = before ? (last ? 1 : -asked) : asked;
    // A negative count reaches back from the head and is limited by the units lying there. With
    // the head at 3, -2 takes positions 1 and 2, and -5 takes the three from 0.
    count = std::min<int64_t>(count, before ? head : n);
    // Nothing asked for, or nothing before the head, takes nothing.
    if (count < 1 || (before && last)) count = 0;

    bool told = tell(series, words::take, nullptr, head, asked);
    SeriesBuffer* b = buffer_of(series);
    uint32_t unit = b->unit();
    int64_t total = total_of(b);
    int64_t from = before ? head - count : last ? total - count : head;
    if (from < 0 || from + count > total) {  // the owner's handler reshaped it
        from = 0;
        count = 0;
    }

    // A plain take reuses the shared buffer, so its result lasts only until the next plain take;
    // with /part the result owns a new buffer. Room for one unit is asked for even when nothing is
    // taken.
    NodeId node = part ? memory::alloc_series(uint32_t(std::max<int64_t>(count, 1)), unit, 0)
                       : scratch_for(unit);
    uint32_t word3 = series->is(TYPE_VECTOR) ? series->data3 : 0;
    // The result waits on the stack so that a live cell names the new buffer while the gap is
    // closed and a table is made.
    Cell* result = stack::push(&shared_none_cell);
    *result = make_cell(series->type(), 0, node, word3);
    // Re-read both buffers: the allocation may have moved them.
    SeriesBuffer* dst = memory::buffer_of(node);
    b = buffer_of(series);
    if (count > 0) std::memcpy(dst->head_ptr(), unit_at(b, from), size_t(count) * unit);
    dst->tail = dst->head + uint32_t(count) * unit;
    // The units must be copied out before this, as closing the gap writes over them.
    if (count > 0) close_gap(series, from, count);
    if (series->is(TYPE_HASH)) {
        // The taken cells need a table of their own, made after they are in place because it is
        // built over the new block.
        NodeId table = hashtable::make(uint32_t(std::max<int64_t>(count, 1)), node,
                                       hashtable::KIND_HASH, 0);
        result->data3 = table;
    }
    // The owner is told while the cell still names the source; the next step turns that same cell
    // into the result.
    if (told) tell(series, words::taken, nullptr, head, 0);
    *series = *result;
    stack::pop(1);
    return series;
}

Cell* copy(Cell* value, Cell* result, Cell* part, bool, Cell*) {
    // Keeps a copy so that the source stays readable even if result is the same cell as value.
    const Cell source = *value;
    int32_t total = total_of(buffer_of(&source));
    int32_t head = head_of(&source);
    int64_t start = head;
    int64_t count = std::max<int64_t>(int64_t(total) - head, 0);
    if (part) {
        if (part->is(TYPE_PAIR)) {
            int64_t x = int32_t(part->data2), y = int32_t(part->data3);
            // A pair x by y counts from 1 at the head: 2x4 with head 0 gives start 1 and count 2,
            // the second and third elements. A negative x reaches back from the head, and the
            // start is held at 0.
            start = std::max<int64_t>(x < 0 ? head + x : head + x - 1, 0);
            count = y < x ? 0 : y - x;
        } else {
            count = part_count(part, &source);
        }
        // A negative count copies what lies before the start. From start 3, -2 gives start 1 and
        // count 2, while -5 reaches past the beginning and gives start 0 and count 3.
        if (count < 0) {
            count = -count;
            if (start - count < 0) {
                count = start;
                start = 0;
            } else {
                start -= count;
            }
        }
    }
    // Clipping to the tail comes last, once both ends are settled, so the copy below cannot read
    // past the used units.
    count = start > total ? 0 : std::min<int64_t>(count, total - start);
    uint32_t unit = buffer_of(&source)->unit();
    // A fresh buffer takes only the unit: the other flags describe the source's
    // own buffer (placement, ownership, library origin).
    NodeId node = memory::alloc_series(uint32_t(std::max<int64_t>(count, 1)), unit, 0);
    SeriesBuffer* dst = memory::buffer_of(node);
    if (count > 0) std::memcpy(dst->head_ptr(), unit_at(buffer_of(&source), start), size_t(count) * unit);
    dst->tail = dst->head + uint32_t(count) * unit;
    uint32_t word3 = source.is(TYPE_VECTOR) ? source.data3 : 0;
    *result = make_cell(source.type() | (source.header & NEW_LINE_FLAG), 0, node, word3);
    return result;
}

void random_(Cell* value, bool seed, bool secure, bool only) {
    int32_t n = length_clipped(value, false);
    int32_t head = head_of(value);
    if (seed) {
        SeriesBuffer* b = buffer_of(value);
        // The seed is a hash of the raw bytes from the head on, so equal contents give the same
        // seed, but the same text held in a wider unit gives another one.
        rng::seed(int32_t(hashtable::murmur3_32(unit_at(b, head), size_t(n) * b->unit())));
        *value = make_cell(TYPE_UNSET);
        return;
    }
    // Picks one element at random without changing the series, so no owner is told.
    if (only) {
        *value = n < 1 ? make_cell(TYPE_NONE)
                       : *element_at(value, head + rng::integer(secure, n) - 1);
        return;
    }
    bool told = tell(value, words::random_, nullptr, head, n);
    SeriesBuffer* b = buffer_of(value);
    n = int32_t(std::min<int64_t>(n, total_of(b) - int64_t(head)));
    // Each position in turn receives one of the units not yet placed, itself included. For n 4 and
    // i 1 the draw is 1 to 3, which selects offsets 1 to 3 from the head.
    for (int32_t i = 0; i < n; i++)
        swap_units(b, head + i, head + i + rng::integer(secure, n - i) - 1, 1);
    // A shuffle can change the position of each cell, so the whole table is rebuilt.
    if (NodeId table = table_of(value)) hashtable::rebuild(table, total_of(b));
    if (told) tell(value, words::randomized, nullptr, head, n);
}

// ---------------------------------------------------------------- ownership

static bool owned_field_q(uint32_t field_symbol) {
    // Canonical symbols are compared, so spellings that share one are the same field.
    return symbol::canonical(field_symbol) == symbol::canonical(sym::id(sym::owned));
}

void reflect(Cell* value, uint32_t field_symbol) {
    if (!owned_field_q(field_symbol)) support::fire_error(ErrorId::internal_not_done);
    Cell owner, word;
    // Images are not flagged in their buffer: the table alone knows them.
    bool flagged = value->is(TYPE_IMAGE) || (buffer_of(value)->flags & memory::OWNED_FLAG);
    *value = flagged && ownership::find_owner(value->data2, &owner, &word) ? owner
                                                                           : make_cell(TYPE_NONE);
}

// `owned` with none forgets the series (and what it holds); with a block of an
// owner object and its field word, records the series as watched by that field.
Cell* modify(Cell* target, Cell* field, Cell* value, bool) {
    // Other fields are passed over without an error and the value is answered unchanged.
    if (!owned_field_q(field->data2)) return value;
    if (value->is(TYPE_NONE)) {
        ownership::unset_owner(target);
    } else if (value->is(TYPE_BLOCK)) {
        SeriesBuffer* b = buffer_of(value);
        int64_t head = head_of(value);
        // Two cells must follow the block's head; a shorter block leaves the ownership as it was.
        if (int64_t(b->used() / sizeof(Cell)) >= head + 2) {
            // Both cells are copied out of the buffer, as the calls that follow could move it.
            const Cell owner = b->head_cell()[head], word = b->head_cell()[head + 1];
            // Only an object's handlers can be told: any other owner is refused.
            if (!owner.is(TYPE_OBJECT)) support::fire_error(ErrorId::script_invalid_arg, &owner);
            ownership::set_owner(target, &owner, &word);
        }
    }
    return value;
}

// Answers the node of take's shared buffer, or 0 when there is none belonging to the present
// memory manager.
NodeId take_scratch() { return scratch_valid() ? g_scratch_node : 0; }

void register_type() {
    // Positions work as in the other slot tables. Find, insert, append and the other empty slots
    // have no shared version here; remove with a key therefore looks up the find handler of the
    // actual type.
    static const SlotTable slots = make_slots(
        /*  1 */ E, own<A_RANDOM>(random_), own<A_REFLECT>(reflect), E, E, E, E, E,
        /*  9 */ E, E, E, E, E, E, E, E,
        /* 17 */ E, E, E, E, E, E, E, E,
        /* 25 */ E, own<A_AT>(at), own<A_BACK>(back), E, own<A_CLEAR>(clear),
        /* 30 */ own<A_COPY>(copy), E,
        /* 32 */ own<A_HEAD>(head), own<A_HEAD_Q>(head_q), own<A_INDEX_Q>(index_q), E,
        /* 36 */ own<A_LENGTH_Q>(length_q),
        /* 37 */ own<A_MOVE>(move), own<A_NEXT>(next), own<A_PICK>(pick), own<A_POKE>(poke), E,
        /* 42 */ own<A_REMOVE>(remove_), own<A_REVERSE>(reverse), E, E, own<A_SKIP>(skip), E,
        /* 48 */ own<A_TAIL>(tail),
        /* 49 */ own<A_TAIL_Q>(tail_q), own<A_TAKE>(take), E, E, E, E, own<A_MODIFY>(modify), E,
        /* 57 */ E, E, E, E, E, E);
    // The parent is 0, so this table has no inherited entries.
    registry::register_type(TYPE_SERIES, 0, "series!", slots);
}

}  // namespace zun::series
