#include "datatypes/series/string.hpp"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <unordered_set>
#include <vector>

#include "core/case_folding.hpp"
#include "core/float_text.hpp"
#include "core/ownership.hpp"
#include "core/runtime.hpp"
#include "core/sorting.hpp"
#include "core/support.hpp"
#include "core/symbols.hpp"
#include "core/unicode.hpp"
#include "datatypes/context.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/logic.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/series/block.hpp"
#include "datatypes/series/series.hpp"
#include "interpreter/actions.hpp"
#include "interpreter/eval.hpp"
#include "interpreter/stack.hpp"

namespace zun::string {

static_assert(std::endian::native == std::endian::little, "units are read little-endian");

namespace {
constexpr int BAD_UNIT = 101;  // fatal: a unit size other than 1, 2 or 4
constexpr int ASSERTION_FAILED = 98;
constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
// Positions are signed 32-bit unit counts: a buffer stays below this.
constexpr int64_t MAX_BYTES = 0x7FFFFFF0;
constexpr uint32_t NO_CHAR = 0xFFFFFFFF;
// The parse engine's internal cell type: a text whose word 3 bounds its length.
constexpr uint32_t PARSE_SPAN_TYPE = 56;

// Widest code point a unit-1 buffer keeps when appending: ASCII only. Writes
// at a position keep Latin-1.
constexpr uint32_t APPEND_LIMIT_1 = 0x7F;

// ---------------------------------------------------------------- units

uint32_t checked_unit(const SeriesBuffer* buffer) {
    uint32_t unit = buffer->unit();
    if (unit != 1 && unit != 2 && unit != 4) runtime::fatal(BAD_UNIT);
    return unit;
}

void put_char(uint8_t* p, uint32_t unit, uint32_t code_point) {
    p[0] = uint8_t(code_point);
    if (unit == 1) return;
    p[1] = uint8_t(code_point >> 8);
    if (unit == 2) return;
    p[2] = uint8_t(code_point >> 16);
    p[3] = uint8_t(code_point >> 24);
}

template <uint32_t U> inline uint32_t load(const uint8_t* p) {
    if constexpr (U == 1) {
        return *p;
    } else if constexpr (U == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    } else {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
}

template <uint32_t U> inline void store(uint8_t* p, uint32_t c) {
    if constexpr (U == 1) {
        *p = uint8_t(c);
    } else if constexpr (U == 2) {
        uint16_t v = uint16_t(c);
        std::memcpy(p, &v, 2);
    } else {
        std::memcpy(p, &c, 4);
    }
}

// The unit a write at a position needs for the code point.
inline uint32_t unit_for(uint32_t c) { return c <= 0xFF ? 1 : c <= 0xFFFF ? 2 : 4; }
// The unit an append at the tail needs (a unit-1 buffer keeps ASCII only).
inline uint32_t append_unit_for(uint32_t c) { return c <= APPEND_LIMIT_1 ? 1 : c <= 0xFFFF ? 2 : 4; }

// The unit a buffer of `unit` needs to keep the code point, 0 when it fits.
uint32_t wider_unit(uint32_t unit, uint32_t code_point, uint32_t limit_1) {
    if (unit == 1 && code_point > limit_1) return code_point <= 0xFFFF ? 2 : 4;
    if (unit == 2 && code_point > 0xFFFF) return 4;
    return 0;
}

[[noreturn]] void fire_no_memory() { support::fire_error(ErrorId::internal_no_memory); }

// Room for n more bytes at the tail; may move the buffer.
SeriesBuffer* reserve(SeriesBuffer* buffer, uint32_t n) {
    if (uint64_t(buffer->tail) + n <= buffer->size) return buffer;
    uint64_t size = n > buffer->size ? uint64_t(n) * 2 : uint64_t(buffer->size) * 2;
    return memory::expand_series(buffer, int64_t(std::max<uint64_t>(size, 16)), int64_t(buffer->tail) + n);
}

// Room for `bytes` used bytes from the first used byte; grows to twice that.
SeriesBuffer* ensure_capacity(SeriesBuffer* buffer, int64_t bytes) {
    if (bytes > MAX_BYTES) fire_no_memory();
    if (int64_t(buffer->size) - int64_t(buffer->head) >= bytes) return buffer;
    return memory::expand_series(buffer, std::max<int64_t>(std::min(bytes * 2, MAX_BYTES), 16), bytes);
}

SeriesBuffer* append_widening(SeriesBuffer* buffer, uint32_t code_point, uint32_t limit_1) {
    uint32_t unit = checked_unit(buffer);
    if (uint32_t wider = wider_unit(unit, code_point, limit_1)) {
        buffer = widen_to(buffer, unit, wider);
        unit = wider;
    }
    buffer = reserve(buffer, unit);
    put_char(buffer->tail_ptr(), unit, code_point);
    buffer->tail += unit;
    return buffer;
}

bool all_ascii(const uint8_t* bytes, uint32_t n) {
    for (uint32_t i = 0; i < n; i++)
        if (bytes[i] > 0x7F) return false;
    return true;
}

// Clips a head index outside 0 .. total back into it, storing the clipped index.
int32_t clipped_head(Cell* str, const SeriesBuffer* buffer) {
    int32_t total = int32_t(buffer->used() >> unit_shift(buffer->unit()));
    int32_t head = head_index(str);
    if (head > total || head < 0) {
        head = head < 0 ? 0 : total;
        str->data1 = uint32_t(head);
    }
    return head;
}

// Copies n code points between units (a plain move when they are equal).
template <uint32_t SU, uint32_t DU> void convert(uint8_t* dst, const uint8_t* src, int64_t n) {
    for (int64_t i = 0; i < n; i++) store<DU>(dst + i * DU, load<SU>(src + i * SU));
}
template <uint32_t SU> void convert_from(uint8_t* dst, uint32_t du, const uint8_t* src, int64_t n) {
    switch (du) {
        case 1: convert<SU, 1>(dst, src, n); break;
        case 2: convert<SU, 2>(dst, src, n); break;
        default: convert<SU, 4>(dst, src, n); break;
    }
}
void copy_units(uint8_t* dst, uint32_t du, const uint8_t* src, uint32_t su, int64_t n) {
    if (n <= 0) return;
    if (du == su) {
        std::memmove(dst, src, size_t(n) * du);
        return;
    }
    switch (su) {
        case 1: convert_from<1>(dst, du, src, n); break;
        case 2: convert_from<2>(dst, du, src, n); break;
        default: convert_from<4>(dst, du, src, n); break;
    }
}

// ---------------------------------------------------------------- case folding

inline uint32_t fold_upper(uint32_t c) {
    if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 32 : c;
    return unicode::change_case(c, true);
}
inline uint32_t fold_lower(uint32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
    return unicode::change_case(c, false);
}

// Upper-case folds of Latin-1 by table: comparisons fold every unit. (ÿ and µ
// fold beyond Latin-1, hence 16 bits.)
struct Latin1Folds {
    uint16_t to[256];
};
Latin1Folds latin1_folds() {
    Latin1Folds t{};
    for (uint32_t c = 0; c < 256; c++) t.to[c] = uint16_t(fold_upper(c));
    return t;
}
const Latin1Folds g_latin1_folds = latin1_folds();

const uint16_t* const g_upper_bmp = unicode::upper_bmp_table();
inline uint32_t fold_fast(uint32_t c) {
    if (c < 256) return g_latin1_folds.to[c];
    if (c < 0x10000) [[likely]] {
        const uint32_t mapped = g_upper_bmp[c];
        return mapped ? mapped : c;
    }
    return fold_upper(c);
}

// The other Latin-1 code point that folds as c does (c itself when none): a
// search in one-byte units then looks for two bytes, not for folds.
struct Latin1Partners {
    uint8_t to[256];
};
Latin1Partners latin1_partners() {
    Latin1Partners t{};
    for (uint32_t c = 0; c < 256; c++) t.to[c] = uint8_t(c);
    for (uint32_t c = 0; c < 256; c++) {
        uint32_t f = g_latin1_folds.to[c];
        if (f != c && f < 256) {
            t.to[c] = uint8_t(f);
            t.to[f] = uint8_t(c);
        }
    }
    return t;
}
const Latin1Partners g_latin1_partners = latin1_partners();

// Eight one-byte units at once: the high bit of each byte of x equal to the
// byte repeated in `c` (no carry crosses a byte).
constexpr uint64_t BYTE_ONES = 0x0101010101010101ull, BYTE_LOWS = 0x7F7F7F7F7F7F7F7Full;
inline uint64_t repeated(uint8_t c) { return c * BYTE_ONES; }
inline uint64_t equal_bytes(uint64_t x, uint64_t c) {
    const uint64_t y = x ^ c;
    return ~(((y & BYTE_LOWS) + BYTE_LOWS) | y) & ~BYTE_LOWS;
}
inline uint64_t load8(const uint8_t* p) {
    uint64_t x;
    std::memcpy(&x, p, 8);
    return x;
}

// Bytes copied between buffers that do not overlap, exactly n of them: the
// short runs a join copies go without a call.
[[gnu::always_inline]] inline void copy_short(uint8_t* w, const uint8_t* p, size_t n) {
    if (n >= 8 && n <= 16) {
        const uint64_t a = load8(p), b = load8(p + n - 8);
        std::memcpy(w, &a, 8);
        std::memcpy(w + n - 8, &b, 8);
    } else if (n >= 4 && n < 8) {
        uint32_t a, b;
        std::memcpy(&a, p, 4);
        std::memcpy(&b, p + n - 4, 4);
        std::memcpy(w, &a, 4);
        std::memcpy(w + n - 4, &b, 4);
    } else if (n < 4) {
        for (size_t i = 0; i < n; i++) w[i] = p[i];
    } else {
        std::memcpy(w, p, n);
    }
}

// Each position from i, below `end`, of a one-byte unit a or b, in order,
// eight units a step, until visit(position) answers true: that position,
// or -1.
template <typename Visit>
int64_t each_byte(const uint8_t* p, int64_t i, int64_t end, uint8_t a, uint8_t b, Visit visit) {
    const uint64_t ra = repeated(a), rb = repeated(b);
    for (; i + 8 <= end; i += 8) {
        const uint64_t x = load8(p + i);
        for (uint64_t hits = equal_bytes(x, ra) | equal_bytes(x, rb); hits; hits &= hits - 1)
            if (const int64_t at = i + std::countr_zero(hits) / 8; visit(at)) return at;
    }
    for (; i < end; i++)
        if ((p[i] == a || p[i] == b) && visit(i)) return i;
    return -1;
}

// The next position from i, below `end`, of a one-byte unit a or b; `end` when none.
int64_t next_byte(const uint8_t* p, int64_t i, int64_t end, uint8_t a, uint8_t b) {
    if (a == b) {
        const void* found = i < end ? std::memchr(p + i, a, size_t(end - i)) : nullptr;
        return found ? static_cast<const uint8_t*>(found) - p : end;
    }
    const int64_t at = each_byte(p, i, end, a, b, [](int64_t) { return true; });
    return at < 0 ? end : at;
}

// The first difference of n units of two widths: -1, 0 or 1.
template <uint32_t UA, uint32_t UB, bool FOLD>
int compare_units_as(const uint8_t* pa, const uint8_t* pb, int64_t n) {
    if constexpr (UA == 1 && UB == 1 && !FOLD) {
        int r = std::memcmp(pa, pb, size_t(n));
        return r < 0 ? -1 : r > 0;
    }
    if constexpr (UA == 1 && UB == 1) {
        // The first differing byte found eight (then four) bytes a step, and
        // folded by table: bytes that fold alike go on past it.
        static_assert(std::endian::native == std::endian::little);
        const auto differs = [&](int64_t at) {
            const uint32_t x = g_latin1_folds.to[pa[at]], y = g_latin1_folds.to[pb[at]];
            return x == y ? 0 : x < y ? -1 : 1;
        };
        int64_t i = 0;
        while (i + 8 <= n) {
            const uint64_t d = load8(pa + i) ^ load8(pb + i);
            if (!d) {
                i += 8;
                continue;
            }
            i += __builtin_ctzll(d) >> 3;
            if (const int r = differs(i)) return r;
            i++;
        }
        if (i + 4 <= n) {
            uint32_t a, b;
            std::memcpy(&a, pa + i, 4);
            std::memcpy(&b, pb + i, 4);
            if (a == b) i += 4;
        }
        for (; i < n; i++)
            if (pa[i] != pb[i])
                if (const int r = differs(i)) return r;
        return 0;
    }
    for (int64_t i = 0; i < n; i++) {
        uint32_t x = load<UA>(pa + i * UA), y = load<UB>(pb + i * UB);
        if (x == y) continue;
        if constexpr (FOLD) {
            x = fold_fast(x);
            y = fold_fast(y);
            if (x == y) continue;
        }
        return x < y ? -1 : 1;
    }
    return 0;
}
template <uint32_t UA, bool FOLD>
int compare_units_from(const uint8_t* pa, const uint8_t* pb, uint32_t ub, int64_t n) {
    switch (ub) {
        case 1: return compare_units_as<UA, 1, FOLD>(pa, pb, n);
        case 2: return compare_units_as<UA, 2, FOLD>(pa, pb, n);
        default: return compare_units_as<UA, 4, FOLD>(pa, pb, n);
    }
}
template <bool FOLD>
int compare_units(const uint8_t* pa, uint32_t ua, const uint8_t* pb, uint32_t ub, int64_t n) {
    if (n <= 0) return 0;
    switch (ua) {
        case 1: return compare_units_from<1, FOLD>(pa, pb, ub, n);
        case 2: return compare_units_from<2, FOLD>(pa, pb, ub, n);
        default: return compare_units_from<4, FOLD>(pa, pb, ub, n);
    }
}

// ---------------------------------------------------------------- runs of units

inline SeriesBuffer* buf(NodeId node) { return memory::buffer_of(node); }
inline int32_t total_of(NodeId node) {
    SeriesBuffer* b = buf(node);
    return int32_t(b->used() >> unit_shift(b->unit()));
}
// Unit i counted from the first used byte; good until the next allocation.
inline uint8_t* unit_at(NodeId node, int64_t i) {
    SeriesBuffer* b = buf(node);
    return b->head_ptr() + i * b->unit();
}

// Units to read: a series from its head, or the cached name of a symbol.
struct Run {
    NodeId node = 0;
    int32_t head = 0;
    int32_t count = 0;
    uint32_t unit() const { return count > 0 ? buf(node)->unit() : 1; }
};

// A head past the tail gives an empty run. A word's name string is made on
// first use, which may allocate.
Run run_of(const Cell* value) {
    uint32_t t = value->type();
    NodeId node;
    int32_t head = 0;
    if (t == TYPE_SYMBOL) {
        node = value->data2;
    } else if (t >= TYPE_WORD && t <= TYPE_ISSUE) {
        node = symbol::get_record(value->data2)->data2;
    } else {
        node = value->data2;
        head = std::max(head_index(value), 0);
    }
    if (!node) return {};
    int32_t total = total_of(node);
    return Run{node, std::min(head, total), std::max(total - head, 0)};
}

// A value run_of reads as a series from its head (not a word's name).
inline bool series_text(const Cell* value) {
    const uint32_t t = value->type();
    return t != TYPE_SYMBOL && !(t >= TYPE_WORD && t <= TYPE_ISSUE) && value->data2;
}
// run_of of such a value, with its unit.
inline Run series_run(const Cell* value, uint32_t& unit) {
    SeriesBuffer* b = buf(value->data2);
    unit = b->unit();
    const int32_t total = int32_t(b->used() >> unit_shift(unit));
    const int32_t head = std::clamp(head_index(value), 0, total);
    return Run{value->data2, head, total - head};
}

// The run may have shrunk under a change handler.
void reclip(Run& run) {
    if (run.count > 0) run.count = std::clamp(total_of(run.node) - run.head, 0, run.count);
}

// ---------------------------------------------------------------- splicing

// Makes room for `count` units at pos in place of `removed` units (the units
// after them follow), the unit becoming at least `unit` first. The new units
// are left for the caller to write. May move every buffer.
SeriesBuffer* open_span(NodeId node, int64_t pos, int64_t removed, int64_t count, uint32_t unit) {
    SeriesBuffer* b = buf(node);
    uint32_t u = checked_unit(b);
    int64_t total = b->used() / u;
    uint32_t wide = std::max(u, unit);
    int64_t new_total = total - removed + count;
    if (new_total > MAX_BYTES || new_total * wide > MAX_BYTES) fire_no_memory();
    if (wide > u) {
        b = widen_to(b, u, wide);
        u = wide;
    }
    b = ensure_capacity(b, new_total * u);
    uint8_t* base = b->head_ptr();
    int64_t after = total - pos - removed;
    if (after > 0 && count != removed)
        std::memmove(base + (pos + count) * u, base + (pos + removed) * u, size_t(after) * u);
    b->tail = b->head + uint32_t(new_total * u);
    return b;
}

// The text an append, insert or change puts in: a run of another series'
// units between an optional code point before (a char!, a tag!'s "<") and
// after (a tag!'s ">").
struct Insertion {
    uint32_t before = NO_CHAR;
    Run run;
    uint32_t after = NO_CHAR;
    int64_t count() const { return (before != NO_CHAR) + int64_t(run.count) + (after != NO_CHAR); }
    uint32_t unit() const {
        uint32_t u = run.unit();
        if (before != NO_CHAR) u = std::max(u, unit_for(before));
        if (after != NO_CHAR) u = std::max(u, unit_for(after));
        return u;
    }
};

// Writes count x dup units of the insertion at pos in place of `removed`
// units. Answers the units written.
int64_t splice(NodeId node, int64_t pos, int64_t removed, const Insertion& ins, int64_t dup) {
    int64_t n = ins.count();
    if (dup < 1) n = 0;
    int64_t written = n * std::max<int64_t>(dup, 1);
    if (written == 0 && removed == 0) return 0;
    // The target's growth shifts (and may move) its own units: a run taken
    // from the target itself is copied out first. Any other run is read after
    // the growth, from wherever its buffer then lies.
    std::vector<uint8_t> own;
    uint32_t su = ins.run.unit();
    if (ins.run.count > 0 && ins.run.node == node) {
        const uint8_t* from = unit_at(node, ins.run.head);
        own.assign(from, from + size_t(ins.run.count) * su);
    }
    SeriesBuffer* b = open_span(node, pos, removed, written, ins.unit());
    if (written == 0) return 0;
    uint32_t du = b->unit();
    uint8_t* dst = b->head_ptr() + pos * du;
    uint8_t* p = dst;
    if (ins.before != NO_CHAR) {
        put_char(p, du, ins.before);
        p += du;
    }
    if (ins.run.count > 0) {
        const uint8_t* src = own.empty() ? unit_at(ins.run.node, ins.run.head) : own.data();
        copy_units(p, du, src, su, ins.run.count);
        p += int64_t(ins.run.count) * du;
    }
    if (ins.after != NO_CHAR) put_char(p, du, ins.after);
    if (dup > 1) support::replicate_bytes(dst, int32_t(n * du), int32_t(dup));
    return written;
}

// ---------------------------------------------------------------- tail writer

// Writes code points at a string's tail without a check per character: the
// unit and the room are settled once by the constructor (which may move every
// buffer). It holds a raw buffer pointer: nothing that allocates may run
// between construction and finish().
class TailWriter {
public:
    TailWriter(NodeId node, int64_t room, uint32_t unit) {
        SeriesBuffer* b = buf(node);
        uint32_t u = checked_unit(b);
        if (unit > u) {
            b = widen_to(b, u, unit);
            u = unit;
        }
        m_buffer = ensure_capacity(b, int64_t(b->used()) + room * u);
        m_unit = u;
        m_at = m_buffer->tail_ptr();
    }
    TailWriter(const TailWriter&) = delete;
    TailWriter& operator=(const TailWriter&) = delete;

    uint32_t unit() const { return m_unit; }
    void put(uint32_t c) {
        put_char(m_at, m_unit, c);
        m_at += m_unit;
    }
    void put_ascii(const char* text) {
        for (; *text; text++) put(uint8_t(*text));
    }
    void put_units(const uint8_t* src, uint32_t su, int64_t n) {
        copy_units(m_at, m_unit, src, su, n);
        m_at += n * m_unit;
    }
    void finish() { m_buffer->tail = uint32_t(m_at - m_buffer->data()); }

private:
    SeriesBuffer* m_buffer;
    uint8_t* m_at;
    uint32_t m_unit;
};

// ---------------------------------------------------------------- scopes

using stack::StackScope;

// A new empty string on the stack, rooted while the caller fills it.
Cell* push_new_string(uint32_t room) {
    Cell* cell = stack::push_cell();
    *cell = make_cell(TYPE_UNSET);
    return make_at(cell, room, 1);
}

// ---------------------------------------------------------------- notifications

// The owner's handler may run user code: callers re-read buffers and
// positions after it.
bool notify(const Cell* series, const Cell* word, const Cell* value, int64_t index,
            int64_t part) {
    return ownership::check_owner(series, word, value, int32_t(index), int32_t(part)) != 0;
}
bool notify(const Cell* series, words::Name word, const Cell* value, int64_t index,
            int64_t part) {
    return notify(series, words::get(word), value, index, part);
}

// ---------------------------------------------------------------- errors

[[noreturn]] void fire_invalid_refine(refinements::Name name, const Cell* value) {
    Cell word = *refinements::get(name);
    word.set_type(TYPE_WORD);
    support::fire_error(ErrorId::script_invalid_refine_arg, &word, value);
}

[[noreturn]] void unsupported_encoding() {
    std::fflush(stdout);
    std::fputs("*** Loading Error: input encoding unsupported\n", stderr);
    runtime::fatal(ASSERTION_FAILED);
}

// access invalid-utf8 with the bytes left at the fault (at most 4).
[[noreturn]] void fire_invalid_utf8(const uint8_t* at, uint32_t available) {
    uint32_t n = std::min<uint32_t>(available, 4);
    uint8_t bytes[4];
    std::memcpy(bytes, at, n);  // the text may lie where the allocation reaches
    Cell* binary = stack::push_cell();
    *binary = make_cell(TYPE_UNSET);
    NodeId node = memory::alloc_bytes(n);
    SeriesBuffer* b = memory::buffer_of(node);
    std::memcpy(b->tail_ptr(), bytes, n);
    b->tail += n;
    *binary = make_cell(TYPE_BINARY, 0, node, 0);
    support::fire_error(ErrorId::access_invalid_utf8, binary);
}

// ---------------------------------------------------------------- type groups

inline bool block_type_q(uint32_t t) { return t == TYPE_BLOCK || t == TYPE_PAREN || t == TYPE_HASH; }
inline bool same_series(const Cell* a, const Cell* b) {
    return a->type() == b->type() && a->data2 == b->data2;
}

}  // namespace

// ================================================================ access

uint8_t* head_pointer(Cell* str) {
    SeriesBuffer* buffer = buffer_of(str);
    int32_t head = clipped_head(str, buffer);
    return buffer->head_ptr() + (uint32_t(head) << unit_shift(buffer->unit()));
}

uint8_t* tail_pointer(const Cell* str) { return buffer_of(str)->tail_ptr(); }

int32_t length_from_head(Cell* str) {
    SeriesBuffer* buffer = buffer_of(str);
    int32_t head = clipped_head(str, buffer);
    return int32_t(buffer->used() >> unit_shift(buffer->unit())) - head;
}

int32_t length_from_start(const Cell* str) {
    const SeriesBuffer* buffer = buffer_of(str);
    return int32_t(buffer->used() >> unit_shift(buffer->unit()));
}

bool at_tail_q(const Cell* str) { return head_index(str) >= length_from_start(str); }

bool skip(Cell* str, int32_t n) {
    int64_t to = int64_t(head_index(str)) + n;
    int32_t total = length_from_start(str);
    if (to >= 0 && to <= total) str->data1 = uint32_t(to);
    return head_index(str) >= total;
}

uint32_t char_at(const Cell* str, int32_t index) {
    SeriesBuffer* buffer = buffer_of(str);
    uint32_t unit = buffer->unit();
    return get_char(buffer->head_ptr() + (uint32_t(index) << unit_shift(unit)), unit);
}

int32_t find_char(Cell* str, uint32_t code_point) {
    int32_t n = length_from_head(str);
    uint32_t unit = buffer_of(str)->unit();
    const uint8_t* p = head_pointer(str);
    if (unit == 1) {
        if (code_point > 0xFF) return -1;
        const void* hit = std::memchr(p, int(code_point), size_t(n));
        return hit ? int32_t(static_cast<const uint8_t*>(hit) - p) : -1;
    }
    for (int32_t i = 0; i < n; i++)
        if (get_char(p + i * unit, unit) == code_point) return i;
    return -1;
}

bool contains_char_q(Cell* str, uint32_t code_point, int32_t skip, bool case_) {
    int32_t n = length_from_head(str);
    uint32_t unit = buffer_of(str)->unit();
    const uint8_t* p = head_pointer(str);
    if (!case_) code_point = fold_upper(code_point);
    for (int32_t i = 0; i < n; i += std::max(skip, 1)) {
        uint32_t c = get_char(p + i * unit, unit);
        if ((case_ ? c : fold_upper(c)) == code_point) return true;
    }
    return false;
}

bool starts_with_c_text_q(Cell* str, const char* text) {
    size_t k = std::strlen(text);
    if (size_t(length_from_head(str)) < k) return false;
    uint32_t unit = buffer_of(str)->unit();
    const uint8_t* p = head_pointer(str);
    for (size_t i = 0; i < k; i++)
        if (get_char(p + i * unit, unit) != uint8_t(text[i])) return false;
    return true;
}

// ================================================================ construction

Cell* make_at(Cell* cell, uint32_t n, uint32_t unit) {
    if (unit != 1 && unit != 2 && unit != 4) runtime::fatal(BAD_UNIT);
    NodeId node = memory::alloc_series(std::max<uint32_t>(n, 1), unit, 0);
    *cell = make_cell(TYPE_STRING, 0, node, 0);
    return cell;
}

Cell* make_empty_at(Cell* cell, uint32_t n) { return make_at(cell, n, 1); }

// The cell holds unset! until the decoded buffer exists.
Cell* load_c_text_at(const char* text, uint32_t length, Cell* cell, int encoding) {
    if (encoding != 0 && encoding != -1) unsupported_encoding();
    if (!cell) cell = stack::push_cell();
    *cell = make_cell(TYPE_UNSET);
    NodeId node = encoding == 0
                      ? unicode::load_utf8_string(reinterpret_cast<const uint8_t*>(text), length)
                      : unicode::decode_utf16le(text, length, nullptr, false);
    *cell = make_cell(TYPE_STRING, 0, node, 0);
    return cell;
}

Cell* load_c_text(const char* text, uint32_t length, int encoding) {
    return load_c_text_at(text, length, nullptr, encoding);
}

// Made on the stack, where it stays rooted while the block grows: a cell
// inside the block could move while the string is made.
Cell* load_c_text_in(const char* text, uint32_t length, const Cell* block, int encoding) {
    load_c_text(text, length, encoding);
    Cell* slot = support::append_cell(block);
    *slot = *stack::top();
    stack::pop(1);
    return slot;
}

Cell* load_utf8_strict(const uint8_t* bytes, uint32_t length) {
    Cell* cell = stack::push_cell();
    *cell = make_cell(TYPE_UNSET);
    NodeId node = unicode::load_utf8(bytes, length, 0, nullptr, false);
    *cell = make_cell(TYPE_STRING, 0, node, 0);
    return cell;
}

Cell* push_copy(const Cell* str) { return stack::push(str); }

// ================================================================ writing

SeriesBuffer* append_char(SeriesBuffer* buffer, uint32_t code_point) {
    return append_widening(buffer, code_point, APPEND_LIMIT_1);
}

SeriesBuffer* poke_char(SeriesBuffer* buffer, uint8_t* unit_address, uint32_t code_point) {
    uint32_t unit = checked_unit(buffer);
    if (uint32_t wider = wider_unit(unit, code_point, 0xFF)) {
        int64_t index = (unit_address - buffer->head_ptr()) / unit;
        buffer = widen_to(buffer, unit, wider);
        unit = wider;
        unit_address = buffer->head_ptr() + index * unit;
    }
    put_char(unit_address, unit, code_point);
    return buffer;
}

SeriesBuffer* set_char_at(SeriesBuffer* buffer, uint32_t index, uint32_t code_point) {
    uint32_t unit = checked_unit(buffer);
    if (uint32_t wider = wider_unit(unit, code_point, 0xFF)) {
        buffer = widen_to(buffer, unit, wider);
        unit = wider;
    }
    buffer = ensure_capacity(buffer, (int64_t(index) + 1) * unit);
    uint32_t total = buffer->used() / unit;
    if (index > total)  // nothing stale between the old tail and the new unit
        std::memset(buffer->tail_ptr(), 0, size_t(index - total) * unit);
    put_char(buffer->head_ptr() + uint64_t(index) * unit, unit, code_point);
    if (index >= total) buffer->tail = buffer->head + (index + 1) * unit;
    return buffer;
}

SeriesBuffer* insert_char_at(SeriesBuffer* buffer, uint32_t index, uint32_t code_point) {
    uint32_t unit = checked_unit(buffer);
    if (uint32_t wider = wider_unit(unit, code_point, 0xFF)) {
        buffer = widen_to(buffer, unit, wider);
        unit = wider;
    }
    uint32_t total = buffer->used() / unit;
    index = std::min(index, total);
    buffer = ensure_capacity(buffer, (int64_t(total) + 1) * unit);
    uint8_t* at = buffer->head_ptr() + uint64_t(index) * unit;
    std::memmove(at + unit, at, size_t(total - index) * unit);
    put_char(at, unit, code_point);
    buffer->tail += unit;
    return buffer;
}

void reserve_room(Cell* str, int64_t n) {
    SeriesBuffer* b = buffer_of(str);
    const int64_t need = int64_t(b->tail) + n * checked_unit(b);
    if (need <= int64_t(b->size) || need > MAX_BYTES) return;
    memory::expand_series(b, need);
}

SeriesBuffer* append_c_string(Cell* str, const char* text) {
    return append_bytes(str, reinterpret_cast<const uint8_t*>(text), uint32_t(std::strlen(text)));
}

SeriesBuffer* append_bytes(Cell* str, const uint8_t* bytes, uint32_t n) {
    SeriesBuffer* buffer = buffer_of(str);
    if (checked_unit(buffer) == 1 && all_ascii(bytes, n)) {
        buffer = reserve(buffer, n);
        if (n) std::memcpy(buffer->tail_ptr(), bytes, n);
        buffer->tail += n;
        return buffer;
    }
    for (uint32_t i = 0; i < n; i++) buffer = append_char(buffer, bytes[i]);
    return buffer;
}

// Sequences cut short by the end of the text are refused like malformed ones.
SeriesBuffer* append_utf8(Cell* str, const char* text, uint32_t length) {
    SeriesBuffer* buffer = buffer_of(str);
    auto* p = reinterpret_cast<const uint8_t*>(text);
    const uint8_t* end = p + length;
    while (p < end) {
        uint32_t available = uint32_t(end - p);
        uint32_t used = 0;
        int32_t cp = unicode::decode_utf8_strict(p, available, &used);
        if (cp < 0 || used == 0) fire_invalid_utf8(p, available);
        buffer = append_char(buffer, uint32_t(cp));
        p += used;
    }
    return buffer;
}

SeriesBuffer* widen_to(SeriesBuffer* buffer, uint32_t from, uint32_t to) {
    bool valid = (from == 1 && (to == 2 || to == 4)) || (from == 2 && to == 4);
    if (!valid || buffer->unit() != from) runtime::fatal(BAD_UNIT);
    uint32_t n = buffer->used() >> unit_shift(from);
    // Room counts from the first used byte: the head may sit inside the payload.
    uint64_t need = uint64_t(n) * to + to;
    if (need > uint64_t(MAX_BYTES)) fire_no_memory();
    if (buffer->size - buffer->head < need) buffer = memory::expand_series(buffer, int64_t(need));
    uint8_t* base = buffer->head_ptr();
    for (uint32_t i = n; i-- > 0;)  // last to first: the wider units overlap the narrow ones
        put_char(base + i * to, to, get_char(base + i * from, from));
    buffer->tail = buffer->head + n * to;
    buffer->flags = (buffer->flags & ~memory::UNIT_MASK) | to;
    return buffer;
}

SeriesBuffer* copy_widened(SeriesBuffer* source, SeriesBuffer* target, uint32_t unit,
                           uint32_t source_offset, uint32_t target_offset, int32_t length,
                           bool keep) {
    if (unit != 2 && unit != 4) runtime::fatal(BAD_UNIT);
    NodeId source_node = source->node;
    uint32_t su = checked_unit(source);
    uint32_t available = source->used() > source_offset ? source->used() - source_offset : 0;
    uint32_t n = (length < 1 ? available : std::min<uint32_t>(uint32_t(length), available)) / su;
    int64_t need = int64_t(target_offset) + int64_t(n) * unit;
    if (!target) {
        NodeId node = memory::alloc_series(uint32_t(std::max<int64_t>(need / unit, 1)), unit, 0);
        target = memory::buffer_of(node);
    } else {
        NodeId target_node = target->node;
        target = ensure_capacity(target, need);
        target = memory::buffer_of(target_node);
    }
    source = memory::buffer_of(source_node);  // the allocation may have moved it
    copy_units(target->head_ptr() + target_offset, unit, source->head_ptr() + source_offset, su, n);
    if (!keep) {
        target->tail = target->head + uint32_t(need);
        target->flags = (target->flags & ~memory::UNIT_MASK) | unit;
    }
    return target;
}

SeriesBuffer* truncate_buffer(SeriesBuffer* buffer, uint32_t n) {
    uint64_t at = buffer->head + (uint64_t(n) << unit_shift(buffer->unit()));
    if (at <= buffer->size && at < buffer->tail) buffer->tail = uint32_t(at);
    return buffer;
}

void reset(Cell* str) {
    SeriesBuffer* buffer = buffer_of(str);
    buffer->tail = buffer->head;
    buffer->flags = (buffer->flags & ~memory::UNIT_MASK) | 1;
    str->data1 = 0;
}

void remove_units_at(Cell* str, int32_t index, int32_t n) {
    SeriesBuffer* b = buffer_of(str);
    uint32_t unit = b->unit();
    int32_t total = int32_t(b->used() / unit);
    if (index < 0 || index >= total || n < 1) return;
    n = std::min(n, total - index);
    uint8_t* at = b->head_ptr() + int64_t(index) * unit;
    std::memmove(at, at + int64_t(n) * unit, size_t(total - index - n) * unit);
    b->tail -= uint32_t(n) * unit;
}

// All the code points go in at once: the target widens once, to the widest
// of them, and opens one gap.
void move_units(Cell* source, Cell* target, int32_t n) {
    n = std::min(n, length_from_head(source));
    if (n < 1) return;
    Insertion ins;
    int32_t from = head_index(source);
    ins.run = Run{source->data2, from, n};
    int32_t at = std::clamp(head_index(target), 0, length_from_start(target));
    splice(target->data2, at, 0, ins, 1);
    if (source->data2 == target->data2 && at <= from) from += n;  // shifted by the insertion
    remove_units_at(source, from, n);
}

// In place by two rotations: no scratch area to keep.
void swap_regions(uint8_t* a, uint32_t length_a, uint8_t* b, uint32_t length_b, uint32_t gap) {
    if (b != a + length_a + gap) runtime::fatal(ASSERTION_FAILED);
    uint8_t* end = b + length_b;
    std::rotate(a, b, end);                         // [B][A][gap]
    std::rotate(a + length_b, a + length_b + length_a, end);  // [B][gap][A]
}

SeriesBuffer* concatenate(Cell* target, const Cell* source, int32_t part, int32_t offset, bool,
                          int mode) {
    Insertion ins;
    ins.run = run_of(source);
    if (part >= 0 && part < ins.run.count) ins.run.count = part;
    NodeId node = target->data2;
    if (ins.run.count == 0) return buf(node);
    int64_t total = total_of(node);
    int64_t pos = mode == APPEND_MODE ? total : std::clamp<int64_t>(int64_t(clipped_head(target, buf(node))) + offset, 0, total);
    int64_t removed = mode == OVERWRITE_MODE ? std::min<int64_t>(ins.run.count, total - pos) : 0;
    splice(node, pos, removed, ins, 1);
    return buf(node);
}

// ================================================================ escapes and mold

namespace {

// Caret names of the code points below 95 (0: none).
constexpr char CARET_NAMES[95] = {
    '@', 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', '-', '/', 'K', 'L', 'M', 'N', 'O',
    'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', '[', '\\', ']', '^', '_',
    0, 0, '"', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '^'};

inline bool hex_escaped(uint32_t c, bool all) {
    return c == 0x1E || (c >= 0x80 && c <= 0x9F) || (all && c > 0x7F);
}
inline int hex_digits(uint32_t c) { return c == 0 ? 1 : (32 - std::countl_zero(c) + 3) / 4; }

// Units the escaped form of c takes.
inline int escaped_length(uint32_t c, bool all) {
    if (c >= 0x20 && c < 0x7F) return c == '"' || c == '^' ? 2 : 1;
    if (hex_escaped(c, all)) return 3 + hex_digits(c);
    if (c < 0x20 || c == 0x7F) return 2;
    return 1;
}

void put_escaped(TailWriter& w, uint32_t c, bool all) {
    if (hex_escaped(c, all)) {
        w.put('^');
        w.put('(');
        w.put_ascii(integer_to_hex(int32_t(c), true));
        w.put(')');
    } else if (c < 95 && CARET_NAMES[c]) {
        w.put('^');
        w.put(uint8_t(CARET_NAMES[c]));
    } else if (c == 0x7F) {
        w.put('^');
        w.put('~');
    } else {
        w.put(c);
    }
}

struct MoldScan {
    int64_t quotes = 0, lines = 0, braces = 0;
    int64_t escaped = 0;  // units of the quote-form escapes
    uint32_t widest = 0;  // widest code point written as itself
};

template <uint32_t U> MoldScan scan_for_mold(const uint8_t* p, int64_t n, bool all) {
    MoldScan s;
    for (int64_t i = 0; i < n; i++) {
        uint32_t c = load<U>(p + i * U);
        if (c == '"') s.quotes++;
        else if (c == '\n') s.lines++;
        else if (c == '{' || c == '}') s.braces++;
        int length = escaped_length(c, all);
        s.escaped += length;
        if (length == 1) s.widest = std::max(s.widest, c);
    }
    return s;
}

// The first opening brace with no closing brace after it (counting nesting),
// or n: scanning from the end, each "}" can close one "{" before it.
template <uint32_t U> int64_t first_unmatched_brace(const uint8_t* p, int64_t n) {
    int64_t first = n;
    int64_t closers = 0;
    for (int64_t i = n; i-- > 0;) {
        uint32_t c = load<U>(p + i * U);
        if (c == '}') closers++;
        else if (c == '{' && closers > 0) closers--;
        else if (c == '{') first = i;
    }
    return first;
}

template <uint32_t U>
void write_mold(TailWriter& w, const uint8_t* p, int64_t n, bool all, bool braces, int64_t unmatched) {
    int64_t depth = 0;
    for (int64_t i = 0; i < n; i++) {
        uint32_t c = load<U>(p + i * U);
        if (braces) {
            if (c == '{') {
                if (i >= unmatched) w.put('^');
                else depth++;
                w.put(c);
                continue;
            }
            if (c == '}') {
                if (depth == 0) w.put('^');
                else depth--;
                w.put(c);
                continue;
            }
            if (c == '"') {
                w.put(c);
                continue;
            }
        }
        put_escaped(w, c, all);
    }
}

template <uint32_t U>
void mold_units(NodeId buffer_node, NodeId node, int32_t head, int64_t n, int64_t length, bool all) {
    MoldScan s = scan_for_mold<U>(unit_at(node, head), n, all);
    bool braces = s.lines >= 3 || s.quotes > 0 || length >= 50;
    int64_t unmatched = braces && s.braces ? first_unmatched_brace<U>(unit_at(node, head), n) : n;
    // The writer settles the room first; the source is read after it.
    TailWriter w(buffer_node, s.escaped + s.braces + 2, append_unit_for(s.widest));
    const uint8_t* p = unit_at(node, head);
    w.put(braces ? '{' : '"');
    if (s.escaped == n && s.braces == 0) w.put_units(p, U, n);  // nothing to escape
    else write_mold<U>(w, p, n, all, braces, unmatched);
    w.put(braces ? '}' : '"');
    w.finish();
}

}  // namespace

void append_escaped_char(Cell* buffer, uint32_t code_point, bool all) {
    int length = escaped_length(code_point, all);
    TailWriter w(buffer->data2, length, append_unit_for(length == 1 ? code_point : 0));
    put_escaped(w, code_point, all);
    w.finish();
}

namespace {
// Units from a series' head (a head past the tail reads as empty).
struct Text {
    const uint8_t* p;
    int64_t n;
    uint32_t unit;
};
inline Text text_of(const Cell* value) {
    SeriesBuffer* b = buf(value->data2);
    uint32_t unit = b->unit();
    int64_t total = b->used() >> unit_shift(unit);
    int64_t head = std::clamp<int64_t>(head_index(value), 0, total);
    return {b->head_ptr() + head * unit, total - head, unit};
}
}  // namespace

namespace {
// At most `limit` units of a text appended to out, in the text's own unit
// (out widened to it first). May move every buffer.
void append_text_units(Cell* out, const Cell* text, int64_t limit) {
    SeriesBuffer* b = buffer_of(out);
    uint32_t u = checked_unit(b);
    const int64_t n = std::min(text_of(text).n, limit);
    if (n <= 0) return;
    const uint32_t tu = text_of(text).unit;
    if (tu > u) {
        b = widen_to(b, u, tu);
        u = tu;
    }
    b = ensure_capacity(b, int64_t(b->used()) + n * u);
    copy_units(b->tail_ptr(), u, text_of(text).p, tu, n);  // read after the growth
    b->tail += uint32_t(n * u);
}
}  // namespace

int form(Cell* value, Cell* buffer, Cell* arg, int part) {
    int32_t length = length_from_head(value);
    int32_t count = arg ? std::clamp(part, 0, length) : length;
    if (count > 0 && value->data2 != buffer->data2) append_text_units(buffer, value, count);
    else if (count > 0) concatenate(buffer, value, count, 0, false, APPEND_MODE);
    return part - length;
}

int mold(Cell* value, Cell* buffer, bool, bool all, bool, Cell* arg, int part, int) {
    int32_t length = length_from_head(value);
    int64_t n = arg ? std::clamp(part, 0, length) : length;
    NodeId node = value->data2;
    int32_t head = head_index(value);
    switch (checked_unit(buf(node))) {
        case 1: mold_units<1>(buffer->data2, node, head, n, length, all); break;
        case 2: mold_units<2>(buffer->data2, node, head, n, length, all); break;
        default: mold_units<4>(buffer->data2, node, head, n, length, all); break;
    }
    return int(part - n - 2);
}

// ================================================================ matching


int sort_order(const Cell* a, const Cell* b, bool exact) {
    Text x = text_of(a), y = text_of(b);
    int64_t n = std::min(x.n, y.n);
    int r = exact ? compare_units<false>(x.p, x.unit, y.p, y.unit, n)
                  : compare_units<true>(x.p, x.unit, y.p, y.unit, n);
    if (r || x.n == y.n) return r;
    return x.n < y.n ? -1 : 1;
}

namespace {
// A record's string key for the block sorts, its units read once, and the
// record's place before the sort (a block holds fewer than 2^28 cells) with
// the unit's shift in its top two bits: 16 bytes, swapped as cells are.
struct SortKey {
    const uint8_t* p;
    int32_t n;
    uint32_t place;
    uint32_t unit() const { return 1u << (place >> 30); }
    uint32_t index() const { return place & 0x0FFFFFFF; }
};
static_assert(sizeof(SortKey) == 16);
// As compare_records orders records whose keys are strings: user1 exact,
// user2 reversed.
int compare_sort_keys(const void* a, const void* b, uintptr_t exact, uintptr_t reversed) {
    const SortKey* x = static_cast<const SortKey*>(a);
    const SortKey* y = static_cast<const SortKey*>(b);
    if (reversed) std::swap(x, y);
    const int64_t n = std::min(x->n, y->n);
    const int r = exact ? compare_units<false>(x->p, x->unit(), y->p, y->unit(), n)
                        : compare_units<true>(x->p, x->unit(), y->p, y->unit(), n);
    if (r || x->n == y->n) return r;
    return x->n < y->n ? -1 : 1;
}
}  // namespace

bool sort_by_string_keys(Cell* first, int32_t records, int32_t size, int32_t field, bool exact,
                         bool reversed, bool stable) {
    for (int32_t i = 0; i < records; i++)
        if (!first[int64_t(i) * size + field].is(TYPE_STRING)) return false;
    std::vector<SortKey> keys(size_t(std::max(records, 0)));
    for (int32_t i = 0; i < records; i++) {
        const Text t = text_of(&first[int64_t(i) * size + field]);
        keys[size_t(i)] = {t.p, int32_t(t.n), uint32_t(i) | (unit_shift(t.unit) << 30)};
    }
    auto run = stable ? sorting::merge_sort : sorting::quick_sort;
    run(keys.data(), records, int32_t(sizeof(SortKey)), exact, reversed, compare_sort_keys);
    // Record i takes the one that stood at keys[i].index(): each cycle of that
    // permutation followed once, a record at a time, the keys marking the
    // places done.
    constexpr uint32_t DONE = 1u << 29;
    std::vector<Cell> held(static_cast<size_t>(size), Cell{});
    auto record = [&](int64_t i) { return first + i * size; };
    for (int32_t i = 0; i < records; i++) {
        if (keys[size_t(i)].place & DONE) continue;
        std::copy_n(record(i), size, held.data());
        int64_t j = i;
        for (;;) {
            keys[size_t(j)].place |= DONE;
            const int64_t from = keys[size_t(j)].index();
            if (from == i) break;
            std::copy_n(record(from), size, record(j));
            j = from;
        }
        std::copy_n(held.data(), size, record(j));
    }
    return true;
}

int compare_strings(const Cell* a, const Cell* b, int op, bool match) {
    if (op == COMP_SAME) return a->data2 == b->data2 && a->data1 == b->data1 ? 0 : -1;
    bool equality = op == COMP_EQUAL || op == COMP_NOT_EQUAL || op == COMP_STRICT_EQUAL ||
                    op == COMP_FIND;
    bool symbols = a->is(TYPE_SYMBOL) || b->is(TYPE_SYMBOL);
    if (equality && !symbols && a->data2 == b->data2 && a->data1 == b->data1) return 0;
    Run ra, rb;
    uint32_t ua, ub;
    if (series_text(a) && series_text(b) && b->type() != PARSE_SPAN_TYPE) [[likely]] {
        // run_of's series case, each buffer read once
        ra = series_run(a, ua);
        rb = series_run(b, ub);
    } else {
        ra = run_of(a);
        rb = run_of(b);
        if (b->type() == PARSE_SPAN_TYPE && int32_t(b->data3) >= 0)
            rb.count = std::min(int32_t(b->data3), total_of(rb.node) - rb.head);
        ua = ra.unit();
        ub = rb.unit();
    }
    int64_t na = ra.count, nb = rb.count;
    int64_t n = nb;
    if (match) {
        if (nb == 0) return op == COMP_FIND ? 1 : 0;
        if (nb > na) return 1;
    } else {
        if (na != nb) {
            if (equality || nb == 0) return 1;
            n = std::min(na, nb);
        } else if (na == 0) {
            return 0;
        }
        if (na == 0) return -1;
    }
    bool exact = op == COMP_STRICT_EQUAL || op == COMP_CASE_SORT;
    const uint8_t* pa = n > 0 ? buf(ra.node)->head_ptr() + int64_t(ra.head) * ua : nullptr;
    const uint8_t* pb = n > 0 ? buf(rb.node)->head_ptr() + int64_t(rb.head) * ub : nullptr;
    int r = exact ? compare_units<false>(pa, ua, pb, ub, n) : compare_units<true>(pa, ua, pb, ub, n);
    if (r) return r;
    if (match || na == nb) return 0;
    return na < nb ? -1 : 1;
}

int compare_texts(const Cell* a, const Cell* b, int op) {
    const bool equality = op == COMP_EQUAL || op == COMP_NOT_EQUAL || op == COMP_STRICT_EQUAL;
    if (!a->data2 || !b->data2 || (equality && a->data2 == b->data2 && a->data1 == b->data1))
        return compare_strings(a, b, op, false);
    uint32_t ua, ub;
    const Run ra = series_run(a, ua), rb = series_run(b, ub);
    const int64_t na = ra.count, nb = rb.count;
    if (na != nb && (equality || nb == 0)) return 1;
    const int64_t n = std::min(na, nb);
    if (n == 0) return na == nb ? 0 : -1;
    const uint8_t* pa = buf(ra.node)->head_ptr() + int64_t(ra.head) * ua;
    const uint8_t* pb = buf(rb.node)->head_ptr() + int64_t(rb.head) * ub;
    int r;
    if (ua == 1 && ub == 1) [[likely]]  // (the usual texts, compared with no dispatch)
        r = op == COMP_STRICT_EQUAL ? compare_units_as<1, 1, false>(pa, pb, n)
                                    : compare_units_as<1, 1, true>(pa, pb, n);
    else
        r = op == COMP_STRICT_EQUAL ? compare_units<false>(pa, ua, pb, ub, n)
                                    : compare_units<true>(pa, ua, pb, ub, n);
    if (r || na == nb) return r;
    return na < nb ? -1 : 1;
}

bool tag_delimited_q(Cell* str, Cell* tag) {
    int64_t k = length_from_head(tag);
    if (length_from_head(str) < k + 2) return false;
    int32_t head = head_index(str);
    return char_at(str, head) == '<' && char_at(str, int32_t(head + k + 1)) == '>';
}

bool match_q(Cell* str, const Cell* value, int op) {
    switch (value->type()) {
        case TYPE_STRING: case TYPE_FILE: case TYPE_URL: case TYPE_EMAIL: case TYPE_REF:
            return compare_strings(str, value, op, true) == 0;
        case TYPE_CHAR: {
            if (length_from_head(str) < 1) return false;
            uint32_t c = char_at(str, head_index(str)), v = value->data2;
            return op == COMP_STRICT_EQUAL ? c == v : fold_upper(c) == fold_upper(v);
        }
        case TYPE_TAG: {
            Cell tag = *value;
            if (!tag_delimited_q(str, &tag)) return false;
            Cell inner = *str;
            inner.data1++;
            return compare_strings(&inner, &tag, op, true) == 0;
        }
        default:
            return false;
    }
}

// Bits beyond the stored bytes answer by the complemented flag.
bool char_in_bitset_q(Cell* str, const Cell* bitset) {
    if (length_from_head(str) < 1) return false;
    uint32_t c = char_at(str, head_index(str));
    SeriesBuffer* b = memory::buffer_of(bitset->data2);
    if (uint64_t(c) / 8 >= b->used()) return b->flags & memory::COMPLEMENTED_FLAG;
    return b->head_ptr()[c / 8] & (0x80 >> (c % 8));
}

// ================================================================ text helpers

const char* byte_to_hex(uint8_t byte) {
    static char text[3];
    text[0] = HEX_DIGITS[byte >> 4];
    text[1] = HEX_DIGITS[byte & 15];
    text[2] = 0;
    return text;
}

const char* integer_to_hex(int32_t value, bool trim) {
    static char text[9];
    int32_t fill = value < 0 ? -1 : 0;
    int pos = 8;
    text[8] = 0;
    for (int32_t rest = value; rest != fill && pos > 0; rest >>= 4)
        text[--pos] = HEX_DIGITS[rest & 15];
    if (trim && value == 0) return "00";
    if (trim) return text + pos;
    std::memset(text, fill ? 'F' : '0', size_t(pos));
    return text;
}

double to_float(const uint8_t* text, uint32_t length, bool* error) {
    int rest = 0;
    double value = dtoa::strtod(text, text + length, 0, &rest);
    *error = length == 0 || rest != 0;
    return value;
}

// ================================================================ make, to, compare

Cell* make(Cell* proto, Cell* spec, int type) {
    if (spec->is(TYPE_INTEGER) || spec->is(TYPE_FLOAT)) {
        int32_t n = support::to_int_checked(spec);
        if (n < 0) support::fire_error(ErrorId::script_out_of_range, spec);
        Cell* result = stack::push_cell();
        *result = make_cell(TYPE_UNSET);
        NodeId node = memory::alloc_series(n == 0 ? 16 : uint32_t(n), 1, 0);
        *result = make_cell(uint32_t(type), 0, node, 0);
        return result;
    }
    if (type == TYPE_BINARY) {
        if (spec->is(TYPE_MONEY)) {
            Cell datatype = make_cell(TYPE_DATATYPE, TYPE_BINARY);
            support::fire_make_error(&datatype, spec);
        }
        auto to_binary = reinterpret_cast<SlotFnT<A_TO>>(actions::lookup(TYPE_BINARY, proto, A_TO));
        return to_binary(proto, spec, type);
    }
    return to(proto, spec, type);
}

Cell* to(Cell*, Cell* spec, int type) {
    Cell* result = stack::push_cell();
    *result = make_cell(TYPE_UNSET);
    uint32_t t = spec->type();
    if (t == TYPE_NONE) {
        Cell datatype = make_cell(TYPE_DATATYPE, TYPE_STRING);
        support::fire_error(ErrorId::script_bad_to_arg, &datatype, spec);
    } else if (block_type_q(t)) {
        make_at(result, 16, 1);
        append(result, spec, -1, false, 1, true);
    } else if (any_string_q(t)) {
        series::copy(spec, result, nullptr, false, nullptr);
    } else if (t == TYPE_REFINEMENT) {
        make_at(result, 16, 1);
        if (type == TYPE_STRING) actions::form_direct(spec, result, nullptr, INT_MAX);
        else actions::mold_direct(spec, result, true, true, false, nullptr, INT_MAX, 0);
    } else if (t == TYPE_BINARY) {
        Run bytes = run_of(spec);
        NodeId node = unicode::load_utf8_from(bytes.node, uint32_t(bytes.head), uint32_t(bytes.count),
                                              0, nullptr, false);
        *result = make_cell(TYPE_STRING, 0, node, 0);
    } else {
        make_at(result, 16, 1);
        actions::form_direct(spec, result, nullptr, INT_MAX);
    }
    result->header = uint32_t(type);  // nothing of the source type stays
    result->data1 = 0;
    return result;
}

int compare(Cell* value1, Cell* value2, int op) {
    if (value1->type() != value2->type()) {
        bool loose = op == COMP_EQUAL || op == COMP_NOT_EQUAL;
        if (!any_string_q(value2->type()) || !loose) return COMPARE_UNCOMPARABLE;
    }
    return compare_strings(value1, value2, op, false);
}

// ================================================================ find and select

namespace {

// Candidate positions of a search: count positions from first, step apart.
struct Window {
    int64_t first = 0;
    int64_t step = 1;
    int64_t count = 0;
};

// The candidates for a k-unit value. Forward: from the head to the last
// position where the match ends inside the range. /last: the same positions
// backward, from the last record start that can hold it. /reverse: backward
// from the record before the head, the match ending at or before the head.
Window window_for(int64_t head, int64_t total, int64_t part, int64_t skip, int64_t k, bool last,
                  bool reverse) {
    Window w;
    if (reverse) {
        int64_t low = part >= 0 ? std::max<int64_t>(head - part, 0) : 0;
        int64_t records = std::max<int64_t>(1, (k + skip - 1) / skip);
        w.first = head - records * skip;
        w.step = -skip;
        w.count = w.first >= low ? (w.first - low) / skip + 1 : 0;
        return w;
    }
    int64_t end = part >= 0 ? std::min(head + part, total) : total;
    int64_t last_start = end - k;
    if (last_start < head) return w;
    int64_t records = (last_start - head) / skip;
    w.count = records + 1;
    if (last) {
        w.first = head + records * skip;
        w.step = -skip;
    } else {
        w.first = head;
        w.step = skip;
    }
    return w;
}

template <uint32_t SU, uint32_t VU, bool FOLD>
int64_t scan_text(const uint8_t* s, const uint8_t* v, int64_t k, Window w) {
    auto read = [](uint32_t c) { return FOLD ? fold_fast(c) : c; };
    const uint32_t first = load<VU>(v), v0 = read(first);
    auto rest_matches = [&](const uint8_t* at) {
        int64_t j = 1;
        while (j < k && read(load<SU>(at + j * SU)) == read(load<VU>(v + j * VU))) j++;
        return j == k;
    };
    // Forward in one-byte units: only the first unit's byte and its Latin-1
    // partner can start a match (no other byte folds to the same).
    if (SU == 1 && w.step == 1 && first < 256) {
        const uint8_t a = uint8_t(first), b = FOLD ? g_latin1_partners.to[a] : a;
        return each_byte(s, w.first, w.first + w.count, a, b, [&](int64_t c) { return rest_matches(s + c); });
    }
    int64_t c = w.first;
    for (int64_t i = 0; i < w.count; i++, c += w.step) {
        const uint8_t* at = s + c * SU;
        if (read(load<SU>(at)) == v0 && rest_matches(at)) return c;
    }
    return -1;
}

using TextScan = int64_t (*)(const uint8_t*, const uint8_t*, int64_t, Window);
template <uint32_t SU, uint32_t VU> TextScan text_scan_of(bool fold) {
    return fold ? &scan_text<SU, VU, true> : &scan_text<SU, VU, false>;
}
template <uint32_t SU> TextScan text_scan_for(uint32_t vu, bool fold) {
    switch (vu) {
        case 1: return text_scan_of<SU, 1>(fold);
        case 2: return text_scan_of<SU, 2>(fold);
        default: return text_scan_of<SU, 4>(fold);
    }
}
TextScan text_scan(uint32_t su, uint32_t vu, bool fold) {
    switch (su) {
        case 1: return text_scan_for<1>(vu, fold);
        case 2: return text_scan_for<2>(vu, fold);
        default: return text_scan_for<4>(vu, fold);
    }
}

int64_t find_run(const uint8_t* s, uint32_t su, const uint8_t* v, uint32_t vu, int64_t k, Window w,
                 bool fold) {
    if (su == 1 && vu == 1 && !fold && w.step == 1 && w.count > 0) {
        const void* hit = memmem(s + w.first, size_t(w.count + k - 1), v, size_t(k));
        return hit ? static_cast<const uint8_t*>(hit) - s : -1;
    }
    return text_scan(su, vu, fold)(s, v, k, w);
}

template <typename Test> int64_t scan_units(Window w, Test test) {
    int64_t c = w.first;
    for (int64_t i = 0; i < w.count; i++, c += w.step)
        if (test(c)) return c;
    return -1;
}

int64_t find_code_point(const uint8_t* s, uint32_t su, uint32_t cp, Window w, bool fold) {
    if (su == 1 && !fold && w.step == 1 && w.count > 0) {
        if (cp > 0xFF) return -1;
        const void* hit = std::memchr(s + w.first, int(cp), size_t(w.count));
        return hit ? static_cast<const uint8_t*>(hit) - s : -1;
    }
    if (fold) {
        cp = fold_upper(cp);
        return scan_units(w, [&](int64_t c) { return fold_upper(get_char(s + c * su, su)) == cp; });
    }
    return scan_units(w, [&](int64_t c) { return get_char(s + c * su, su) == cp; });
}

// A vector! element or a binary! byte as a number.
double element_number(const uint8_t* p, uint32_t unit, uint32_t element_type, bool* is_float) {
    *is_float = element_type == TYPE_FLOAT || element_type == TYPE_PERCENT;
    if (*is_float) {
        if (unit == 8) {
            double d;
            std::memcpy(&d, p, 8);
            return d;
        }
        float f;
        std::memcpy(&f, p, 4);
        return f;
    }
    if (element_type == TYPE_CHAR || element_type == 0) return get_char(p, unit);
    switch (unit) {
        case 1: return int8_t(p[0]);
        case 2: return int16_t(uint16_t(p[0] | p[1] << 8));
        default: return int32_t(get_char(p, 4));
    }
}

struct Found {
    int64_t at = -1;
    int64_t end = -1;  // just after the match
};

Found find_in(Cell* series, Cell* value_in, Cell* part, bool case_, bool same, bool any,
              Cell* with, Cell* skip, bool last, bool reverse, bool match) {
    NodeId node = series->data2;
    int64_t total = total_of(node);
    int64_t head = head_index(series);
    if (total == 0 || (!reverse && head >= total)) return {};
    if (any || with) not_done_raise();
    int64_t step = 1;
    if (skip) {
        if (!skip->is(TYPE_INTEGER)) fire_invalid_refine(refinements::skip, skip);
        step = skip->as_int();
        if (step < 1) support::fire_error(ErrorId::script_out_of_range, skip);
    }
    head = std::clamp<int64_t>(head, 0, total);
    int64_t count = -1;
    if (part) {
        if (part->is(TYPE_INTEGER)) count = part->as_int();
        else if (same_series(part, series)) count = reverse ? head - head_index(part) : head_index(part) - head;
        else fire_invalid_refine(refinements::part, part);
        if (count < 1) return {};
    }
    if (reverse && (head == 0 || match)) return {};

    uint32_t series_type = series->type();
    bool fold = any_string_q(series_type) && !case_ && !same;
    bool numbers = series_type == TYPE_VECTOR || series_type == TYPE_BINARY;
    uint32_t su = buf(node)->unit();
    Cell value = *value_in;
    StackScope scope;  // a formed value lives on the stack until the search ends
    auto window = [&](int64_t k) {
        Window w = window_for(head, total, count, step, k, last, reverse);
        if (match) w.count = std::min<int64_t>(w.count, 1);
        return w;
    };
    auto found = [](int64_t at, int64_t k) { return at < 0 ? Found{} : Found{at, at + k}; };

    switch (value.type()) {
        case TYPE_CHAR: {
            if (su == 8) return {};
            Window w = window(1);
            return found(find_code_point(unit_at(node, 0), su, value.data2, w, fold), 1);
        }
        case TYPE_BITSET: {
            if (su == 8) return {};
            SeriesBuffer* bits = memory::buffer_of(value.data2);
            const uint8_t* set = bits->head_ptr();
            uint64_t stored = bits->used();
            bool complemented = bits->flags & memory::COMPLEMENTED_FLAG;
            const uint8_t* s = unit_at(node, 0);
            return found(scan_units(window(1), [&](int64_t c) {
                             uint32_t cp = get_char(s + c * su, su);
                             if (cp / 8 >= stored) return complemented;
                             return (set[cp / 8] & (0x80 >> (cp % 8))) != 0;
                         }), 1);
        }
        case TYPE_INTEGER: case TYPE_FLOAT:
            if (numbers) {
                uint32_t element_type = series_type == TYPE_VECTOR ? series->data3 : 0;
                bool as_float = value.is(TYPE_FLOAT);
                double wanted = as_float ? value.as_double() : value.as_int();
                const uint8_t* s = unit_at(node, 0);
                return found(scan_units(window(1), [&](int64_t c) {
                                 bool is_float;
                                 double d = element_number(s + c * su, su, element_type, &is_float);
                                 return d == wanted;
                             }), 1);
            }
            break;
        case TYPE_BINARY:
            if (series_type != TYPE_BINARY) support::fire_error(ErrorId::script_invalid_arg, &value);
            break;
        default:
            break;
    }
    Run run;
    uint32_t vt = value.type();
    if (any_string_q(vt) && vt != TYPE_TAG) {
        run = run_of(&value);
    } else if (vt == TYPE_BINARY || vt == TYPE_WORD) {
        run = run_of(&value);
    } else {
        Cell* text = push_new_string(16);
        actions::form_direct(&value, text, nullptr, INT_MAX);
        run = run_of(text);
    }
    if (run.count == 0 || su == 8) return {};  // searching nothing finds nothing
    Window w = window(run.count);
    // Read after every allocation above.
    int64_t at = find_run(unit_at(node, 0), su, unit_at(run.node, run.head), run.unit(), run.count,
                          w, fold);
    return found(at, run.count);
}

// A text or char looked for forward from the head with no refinement but
// /case and /tail, find's usual call: the window and the scan find_in takes,
// without its other cases; nullptr for every other search.
const Found* find_forward(const Cell* series, const Cell* value, bool fold, Found* out) {
    const uint32_t vt = value->type();
    if (!any_string_q(series->type()) || (vt != TYPE_CHAR && (!any_string_q(vt) || vt == TYPE_TAG)))
        return nullptr;
    const NodeId node = series->data2;
    const uint32_t su = buf(node)->unit();
    const int64_t total = total_of(node), head = head_index(series);
    *out = Found{};
    if (su == 8 || head >= total || head < 0) return head < 0 ? nullptr : out;
    if (vt == TYPE_CHAR) {
        const int64_t at = find_code_point(unit_at(node, 0), su, value->data2, Window{head, 1, total - head}, fold);
        if (at >= 0) *out = Found{at, at + 1};
        return out;
    }
    const Units v = units_from_head(value);
    const int64_t k = v.count;
    if (k == 0 || total - head < k) return out;
    const Window w{head, 1, total - k - head + 1};
    // (the default search, folded in one-byte units, without the dispatch)
    const int64_t at = su == 1 && v.unit == 1 && fold
                           ? scan_text<1, 1, true>(unit_at(node, 0), v.p, k, w)
                           : find_run(unit_at(node, 0), su, v.p, v.unit, k, w, fold);
    if (at >= 0) *out = Found{at, at + k};
    return out;
}

}  // namespace

Cell* find(Cell* series, Cell* value, Cell* part, bool, bool case_, bool same, bool any,
           Cell* with, Cell* skip, bool last, bool reverse, bool tail, bool match) {
    Found plain;
    const Found* quick = !part && !any && !with && !skip && !last && !reverse && !match
                             ? find_forward(series, value, !case_ && !same, &plain)
                             : nullptr;
    Found f = quick ? *quick
                    : find_in(series, value, part, case_, same, any, with, skip, last, reverse, match);
    if (f.at < 0) {
        *series = make_cell(TYPE_NONE);
        return series;
    }
    series->data1 = uint32_t(tail ? f.end : f.at);
    return series;
}

// The element after the match: the whole matched text is passed over.
Cell* select(Cell* series, Cell* value, Cell* part, bool, bool case_, bool same, bool any,
             Cell* with, Cell* skip, bool last, bool reverse) {
    Found f = find_in(series, value, part, case_, same, any, with, skip, last, reverse, false);
    if (f.at < 0 || f.end >= total_of(series->data2)) {
        *series = make_cell(TYPE_NONE);
        return series;
    }
    series->data1 = uint32_t(f.end);
    *series = *series::pick(series, 1, nullptr);
    return series;
}

// ================================================================ path access

Cell* eval_path(Cell* parent, Cell* element, Cell* value, Cell* path, Cell*, Cell*, int,
                bool case_, bool, bool, bool) {
    static Cell g_result;
    if (element->is(TYPE_INTEGER)) {
        if (value) return series::poke(parent, element->as_int(), value, element);
        g_result = *series::pick(parent, element->as_int(), element);
        return &g_result;
    }
    if (element->is(TYPE_WORD))
        support::fire_error(ErrorId::script_invalid_path, path ? path : &shared_none_cell, element);
    StackScope scope;
    Cell* at = stack::push(parent);
    if (!value) {
        select(at, element, nullptr, false, case_, false, false, nullptr, nullptr, false, false);
        g_result = *at;
        return &g_result;
    }
    find(at, element, nullptr, false, case_, false, false, nullptr, nullptr, false, false, false, false);
    if (at->is(TYPE_NONE))
        support::fire_error(ErrorId::script_bad_path_set, path ? path : &shared_none_cell, element);
    series::poke(at, 2, value, nullptr);
    return value;
}

// ================================================================ append, insert, change

namespace {

// The text of a value that append, insert and change put in. Formed text
// goes to a new string pushed on the stack: the caller's StackScope drops it.
Insertion insertion_of(const Cell* value, int part, bool only) {
    Insertion ins;
    uint32_t t = value->type();
    if (t == TYPE_CHAR) {
        if (part != 0) ins.before = value->data2;
        return ins;
    }
    if (t == TYPE_TAG) {  // "<" takes one unit of the part, ">" what is left after the text
        if (part == 0) return ins;
        ins.before = '<';
        ins.run = run_of(value);
        if (part > 0) ins.run.count = std::min(ins.run.count, part - 1);
        if (part < 0 || part - 1 > ins.run.count) ins.after = '>';
        return ins;
    }
    if (any_string_q(t)) {
        ins.run = run_of(value);
        if (part >= 0) ins.run.count = std::min(ins.run.count, part);
        return ins;
    }
    Cell* text = push_new_string(16);
    if (block_type_q(t)) {
        NodeId node = value->data2;
        int32_t head = std::max(head_index(value), 0);
        Cell* element = stack::push(&shared_unset_cell);
        for (int32_t i = head, n = 0; i < int32_t(buf(node)->used() / sizeof(Cell)); i++, n++) {
            if (!only && part >= 0 && n >= part) break;
            *element = buf(node)->head_cell()[i];  // on the stack while it is formed
            actions::form_direct(element, text, nullptr, INT_MAX);
            if (only && part >= 0 && length_from_start(text) >= part) {
                truncate_buffer(buffer_of(text), uint32_t(part));
                break;
            }
        }
    } else {
        Cell copy = *value;
        actions::form_direct(&copy, text, nullptr, INT_MAX);
        if (only && part >= 0) truncate_buffer(buffer_of(text), uint32_t(part));
    }
    ins.run = run_of(text);
    return ins;
}

void check_size(int64_t written, int64_t total, uint32_t unit) {
    if (written > MAX_BYTES || (written + total) * unit > MAX_BYTES) fire_no_memory();
}

}  // namespace

Cell* insert(Cell* series, Cell* value, int part, bool only, int dup, bool is_append) {
    NodeId node = series->data2;
    int32_t head = clipped_head(series, buf(node));
    if (dup < 1 || part == 0) {
        if (is_append) series->data1 = 0;
        return series;
    }
    // A whole string appended to another with no owner to tell, the usual
    // `append text piece`: its units copied once, the target widened to their
    // unit first as the general way does.
    if (is_append && dup == 1 && part < 0 && value->is(TYPE_STRING) && value->data2 != node &&
        !(buf(node)->flags & memory::OWNED_FLAG)) {
        const NodeId from = value->data2;
        const int32_t from_total = total_of(from);
        const int32_t from_head = std::clamp(head_index(value), 0, from_total);
        if (const int64_t n = from_total - from_head; n > 0) {
            const uint32_t su = buf(from)->unit();
            SeriesBuffer* target = buf(node);
            if (su == 1 && target->unit() == 1 && target->tail + uint64_t(n) <= target->size) {
                // one-byte units into room already there: one copy
                std::memcpy(target->tail_ptr(), buf(from)->head_ptr() + from_head, size_t(n));
                target->tail += uint32_t(n);
                series->data1 = 0;
                return series;
            }
            const int64_t total = total_of(node);
            check_size(n, total, std::max(buf(node)->unit(), su));
            SeriesBuffer* b = open_span(node, total, 0, n, su);  // may move every buffer
            copy_units(b->head_ptr() + total * b->unit(), b->unit(),
                       buf(from)->head_ptr() + int64_t(from_head) * su, su, n);
        }
        series->data1 = 0;
        return series;
    }
    // One char appended with no owner to tell, as a loop building a text does.
    if (is_append && dup == 1 && value->is(TYPE_CHAR) && !(buf(node)->flags & memory::OWNED_FLAG)) {
        const uint32_t code_point = value->data2;
        SeriesBuffer* target = buf(node);
        if (code_point < 0x80 && target->unit() == 1 && target->tail < target->size) {
            *target->tail_ptr() = uint8_t(code_point);
            target->tail++;
            series->data1 = 0;
            return series;
        }
        const int64_t total = total_of(node);
        check_size(1, total, std::max(buf(node)->unit(), unit_for(code_point)));
        SeriesBuffer* b = open_span(node, total, 0, 1, unit_for(code_point));  // may move every buffer
        put_char(b->head_ptr() + total * b->unit(), b->unit(), code_point);
        series->data1 = 0;
        return series;
    }
    StackScope scope;
    Insertion ins = insertion_of(value, part, only);
    int64_t written = ins.count() * dup;
    int64_t total = total_of(node);
    check_size(written, total, std::max(buf(node)->unit(), ins.unit()));
    bool at_tail = is_append || head >= total;
    const Cell* word = is_append ? words::get(words::append) : words::insert();
    bool told = written > 0 && notify(series, word, value, at_tail ? total : head, written);

    reclip(ins.run);  // the handler may have changed either series
    total = total_of(node);
    int64_t pos = at_tail ? total : std::min<int64_t>(head, total);
    written = splice(node, pos, 0, ins, dup);
    if (told) notify(series, is_append ? words::appended : words::inserted, value, pos, written);
    series->data1 = is_append ? 0 : uint32_t(std::min<int64_t>(pos + written, total_of(node)));
    return series;
}

Cell* append(Cell* series, Cell* value, int part, bool only, int dup, bool is_append) {
    return insert(series, value, part, only, dup, is_append);
}

Cell* change(Cell* series, Cell* value, int part, bool only, int dup) {
    NodeId node = series->data2;
    int32_t head = clipped_head(series, buf(node));
    int64_t total = total_of(node);
    if (head >= total) {
        insert(series, value, -1, only, dup, true);
        series->data1 = uint32_t(total_of(node));
        return series;
    }
    StackScope scope;
    Insertion ins = insertion_of(value, -1, only);
    int64_t written = dup < 1 ? 0 : ins.count() * dup;
    int64_t replaced = std::min<int64_t>(part >= 0 ? part : written, total - head);
    check_size(written - replaced, total, std::max(buf(node)->unit(), ins.unit()));
    bool told = notify(series, words::change, value, head, replaced);

    reclip(ins.run);
    total = total_of(node);
    head = std::min<int32_t>(head, int32_t(total));
    replaced = std::min<int64_t>(replaced, total - head);
    written = splice(node, head, replaced, ins, dup);
    if (told) notify(series, words::changed, value, head, written);
    series->data1 = uint32_t(std::min<int64_t>(head + written, total_of(node)));
    return series;
}

// ================================================================ swap and take

Cell* swap(Cell* series1, Cell* series2) {
    uint32_t t2 = series2->type();
    if (!any_string_q(t2) && t2 != TYPE_BINARY) support::fire_error(ErrorId::script_invalid_arg, series2);
    auto live = [](const Cell* s) { return head_index(s) >= 0 && head_index(s) < length_from_start(s); };
    if (!live(series1) || !live(series2)) return series1;
    int32_t h1 = head_index(series1), h2 = head_index(series2);
    uint32_t c1 = char_at(series1, h1), c2 = char_at(series2, h2);
    // A binary! holds bytes: a wider code point would change its unit.
    if ((series1->is(TYPE_BINARY) && c2 > 0xFF) || (t2 == TYPE_BINARY && c1 > 0xFF))
        support::fire_error(ErrorId::script_invalid_arg, series2);
    Cell v1 = make_cell(TYPE_CHAR, 0, c1, 0), v2 = make_cell(TYPE_CHAR, 0, c2, 0);
    bool told1 = notify(series1, words::swap, &v2, h1, 1);
    bool told2 = notify(series2, words::swap, &v1, h2, 1);
    if (!live(series1) || !live(series2)) return series1;
    c1 = char_at(series1, h1);
    c2 = char_at(series2, h2);
    poke_char(buffer_of(series1), unit_at(series1->data2, h1), c2);
    // Re-read: widening the first may have moved (or, shared, widened) the second.
    poke_char(buffer_of(series2), unit_at(series2->data2, h2), c1);
    if (told1) notify(series1, words::swaped, &v1, h1, 1);
    if (told2) notify(series2, words::swaped, &v2, h2, 1);
    return series1;
}

Cell* take(Cell* series, Cell* part, bool deep, bool last) {
    series::take(series, part, deep, last);
    if (!part && !series->is(TYPE_NONE) && length_from_start(series) == 1) {
        series->data1 = 0;
        *series = *series::pick(series, 1, nullptr);
    }
    return series;
}

// ================================================================ trim

namespace {

// Whitespace of trim's line and edge modes.
bool trim_space_q(uint32_t c) {
    if (c >= 1 && c <= 32) return true;
    if (c < 133) return false;
    switch (c) {
        case 133: case 160: case 5760: case 6158: case 8232: case 8233: case 8239: case 8287:
        case 12288:
            return true;
        default:
            return c >= 8192 && c <= 8202;
    }
}
// At the start of a line only tabs, spaces and the wide members count.
bool line_start_space_q(uint32_t c) { return c == 9 || c == 32 || (c > 127 && trim_space_q(c)); }

// The units to keep, written down from the head of the same buffer: the
// write position never passes the read position.
struct Compactor {
    uint8_t* base;
    uint32_t unit;
    int64_t w;
    uint32_t get(int64_t i) const { return get_char(base + i * unit, unit); }
    void put(uint32_t c) { put_char(base + w++ * unit, unit, c); }
};

// A set of code points: bits for Latin-1 in place, bits for the rest of the
// BMP (8 KB, made only once a code point there comes), a hash set above it.
class CodeSet {
public:
    bool has(uint32_t c) const {
        if (c < 256) return m_latin1[c >> 6] >> (c & 63) & 1;
        if (c >= 0x10000) return m_astral.count(c) != 0;
        return !m_bits.empty() && (m_bits[c >> 6] >> (c & 63) & 1);
    }
    void add(uint32_t c) {
        if (c < 256) {
            m_latin1[c >> 6] |= uint64_t(1) << (c & 63);
            return;
        }
        if (c >= 0x10000) {
            m_astral.insert(c);
            return;
        }
        if (m_bits.empty()) m_bits.resize(1024);
        m_bits[c >> 6] |= uint64_t(1) << (c & 63);
    }

private:
    uint64_t m_latin1[4] = {};
    std::vector<uint64_t> m_bits;
    std::unordered_set<uint32_t> m_astral;
};

// The set of /all and /with.
class TrimSet {
public:
    explicit TrimSet(const Cell* with) {
        if (!with) {
            for (uint32_t c : {9u, 10u, 13u, 32u}) add(c);
            return;
        }
        switch (with->type()) {
            case TYPE_CHAR: case TYPE_INTEGER:
                add(with->data2);
                break;
            case TYPE_STRING: case TYPE_BINARY: {
                Run run = run_of(with);
                uint32_t u = run.unit();
                for (int32_t i = 0; i < run.count; i++) add(get_char(unit_at(run.node, run.head + i), u));
                break;
            }
            default:
                support::fire_error(ErrorId::script_invalid_arg, with);
        }
    }
    bool has(uint32_t c) const { return m_set.has(c); }

private:
    void add(uint32_t c) { m_set.add(c); }
    CodeSet m_set;
};

int64_t trim_set(Compactor& k, int64_t from, int64_t to, const TrimSet& set) {
    for (int64_t r = from; r < to; r++)
        if (uint32_t c = k.get(r); !set.has(c)) k.put(c);
    return k.w;
}

// Runs of whitespace inside the text become one space; none at either end.
int64_t trim_lines(Compactor& k, int64_t from, int64_t to) {
    bool text = false, pending = false;
    for (int64_t r = from; r < to; r++) {
        uint32_t c = k.get(r);
        if (trim_space_q(c)) {
            pending = text;
            continue;
        }
        if (pending) k.put(' ');
        pending = false;
        text = true;
        k.put(c);
    }
    return k.w;
}

int64_t trim_edges(Compactor& k, int64_t from, int64_t to, bool head, bool tail) {
    bool clean = !head && !tail;  // neither: both edges, and every line
    if (head || clean)
        while (from < to && trim_space_q(k.get(from))) from++;
    int64_t end = to;
    if (tail || clean)
        while (end > from && trim_space_q(k.get(end - 1))) end--;
    if (!clean) {
        for (int64_t r = from; r < end; r++) k.put(k.get(r));
        return k.w;
    }
    bool trailing_line = false;
    for (int64_t r = end; r < to; r++) trailing_line |= k.get(r) == '\n';
    int64_t run = -1;  // where the whitespace before a possible line end starts
    bool line_start = false;
    for (int64_t r = from; r < end; r++) {
        uint32_t c = k.get(r);
        if (line_start && line_start_space_q(c)) continue;
        line_start = false;
        if (c == '\n') {
            if (run >= 0) k.w = run;
            run = -1;
            k.put(c);
            line_start = true;
            continue;
        }
        if (trim_space_q(c)) {
            if (run < 0) run = k.w;
        } else {
            run = -1;
        }
        k.put(c);
    }
    if (trailing_line) k.put('\n');
    return k.w;
}

}  // namespace

Cell* trim(Cell* series, bool head, bool tail, bool auto_, bool lines, bool all, Cell* with) {
    if (!all && !with && auto_) not_done_raise();
    TrimSet set(all || with ? with : nullptr);
    NodeId node = series->data2;
    int32_t start = clipped_head(series, buf(node));
    bool told = notify(series, words::trim, nullptr, start, 0);
    start = clipped_head(series, buf(node));
    // Nothing below allocates: the buffer stays where it is.
    SeriesBuffer* b = buf(node);
    Compactor k{b->head_ptr(), checked_unit(b), start};
    int64_t total = total_of(node);
    int64_t kept;
    if (all || with) kept = trim_set(k, start, total, set);
    else if (lines) kept = trim_lines(k, start, total);
    else kept = trim_edges(k, start, total, head, tail);
    b->tail = b->head + uint32_t(kept * k.unit);
    if (told) notify(series, words::trimmed, nullptr, start, 0);
    return series;
}

// ================================================================ sort

namespace {

enum class SortKind : uint8_t { text, bytes, integers, floats };

// What the built-in comparators read: passed to them by address.
struct SortRule {
    uint32_t unit;
    SortKind kind;
    bool fold;     // text: lower-case mapping; bytes: ASCII letters
    bool reverse;
    bool all;      // every unit of the record, in turn
    int32_t offset;
    int32_t width;  // units per record
};

inline int order_of(uint32_t a, uint32_t b) { return a < b ? -1 : a > b ? 1 : 0; }

int compare_unit(const SortRule& s, const uint8_t* a, const uint8_t* b) {
    switch (s.kind) {
        case SortKind::text: {
            uint32_t x = get_char(a, s.unit), y = get_char(b, s.unit);
            return s.fold ? order_of(fold_lower(x), fold_lower(y)) : order_of(x, y);
        }
        case SortKind::bytes: {
            uint32_t x = *a, y = *b;
            if (s.fold) {
                if (x >= 'A' && x <= 'Z') x += 32;
                if (y >= 'A' && y <= 'Z') y += 32;
            }
            return order_of(x, y);
        }
        default: {
            bool is_float;
            uint32_t element = s.kind == SortKind::floats ? TYPE_FLOAT : TYPE_INTEGER;
            double x = element_number(a, s.unit, element, &is_float);
            double y = element_number(b, s.unit, element, &is_float);
            return x < y ? -1 : x > y ? 1 : 0;
        }
    }
}

int compare_records(const void* a, const void* b, uintptr_t rule_address, uintptr_t) {
    const SortRule& s = *reinterpret_cast<const SortRule*>(rule_address);
    auto* x = static_cast<const uint8_t*>(a);
    auto* y = static_cast<const uint8_t*>(b);
    if (s.reverse) std::swap(x, y);
    if (!s.all) return compare_unit(s, x + s.offset * s.unit, y + s.offset * s.unit);
    for (int32_t i = 0; i < s.width; i++)
        if (int order = compare_unit(s, x + i * s.unit, y + i * s.unit)) return order;
    return 0;
}

SortRule sort_rule_of(const Cell* series, bool case_) {
    SortRule s{};
    s.unit = buf(series->data2)->unit();
    s.fold = !case_;
    switch (series->type()) {
        case TYPE_BINARY:
            s.kind = SortKind::bytes;
            break;
        case TYPE_VECTOR: {
            uint32_t element = series->data3;
            s.fold = false;  // numbers compare as they are
            s.kind = element == TYPE_FLOAT || element == TYPE_PERCENT ? SortKind::floats
                     : element == TYPE_INTEGER ? SortKind::integers
                                               : SortKind::text;
            break;
        }
        default:
            s.kind = SortKind::text;
            break;
    }
    return s;
}

}  // namespace

Cell* sort(Cell* series, bool case_, Cell* skip, Cell* compare, Cell* part, bool all,
           bool reverse, bool stable) {
    NodeId node = series->data2;
    int32_t head = clipped_head(series, buf(node));
    int32_t n = total_of(node) - head;
    if (part) {
        int32_t count;
        if (part->is(TYPE_INTEGER)) count = part->as_int();
        else if (same_series(part, series)) count = head_index(part) - head;
        else fire_invalid_refine(refinements::part, part);
        if (count < 0) {  // the units before the head
            count = std::max(count, -head);
            head += count;
            count = -count;
            series->data1 = uint32_t(head);
            n = total_of(node) - head;
        }
        n = std::min(n, count);
    }
    if (n == 0) return series;
    int32_t size = 1;
    if (skip) {
        size = skip->is(TYPE_INTEGER) ? skip->as_int() : 0;
        if (size < 1 || n % size != 0 || n < size) fire_invalid_refine(refinements::skip, skip);
    } else if (all) {
        support::fire_error(ErrorId::script_bad_refines);
    }
    SortRule rule = sort_rule_of(series, case_);
    rule.reverse = reverse;
    rule.all = all;
    rule.width = size;
    if (compare) {
        if (compare->is(TYPE_INTEGER)) {
            if (!skip || all) support::fire_error(ErrorId::script_bad_refines);
            int32_t field = compare->as_int();
            if (field < 1 || field > size) support::fire_error(ErrorId::script_out_of_range, compare);
            rule.offset = field - 1;
        } else if (compare->is(TYPE_FUNCTION)) {
            bool told = notify(series, words::sort, nullptr, head, n);
            int32_t records = std::min(n, std::max(total_of(node) - head, 0)) / size;
            interpreter::sort_string_with_function(series, head, records, size, all, compare,
                                                   reverse, stable);
            if (told) notify(series, words::sorted, nullptr, head, n);
            return series;
        } else {
            fire_invalid_refine(refinements::compare, compare);
        }
    }

    bool told = notify(series, words::sort, nullptr, head, n);
    // A handler may have shortened the series: sort what is left of the range.
    int32_t records = std::min(n, std::max(total_of(node) - head, 0)) / size;
    rule.unit = buf(node)->unit();
    // The built-in comparators neither allocate nor run user code, so the
    // address stays good through the sort. /stable is kept with /case too.
    uint8_t* base = unit_at(node, head);
    auto run = stable ? sorting::merge_sort : sorting::quick_sort;
    run(base, records, int32_t(size * rule.unit), reinterpret_cast<uintptr_t>(&rule), 0,
        compare_records);
    if (told) notify(series, words::sorted, nullptr, head, n);
    return series;
}

// ================================================================ set operations

namespace {

struct Records {
    NodeId node;
    int32_t head;
    int32_t total;
};

Records records_of(Cell* set) {
    NodeId node = set->data2;
    return {node, clipped_head(set, buf(node)), total_of(node)};
}

// The first unit of every record of a set.
CodeSet keys_of(const Records& r, int32_t size, bool case_) {
    CodeSet keys;
    uint32_t u = buf(r.node)->unit();
    for (int64_t p = r.head; p < r.total; p += size) {
        uint32_t c = get_char(unit_at(r.node, p), u);
        keys.add(case_ ? c : fold_upper(c));
    }
    return keys;
}

}  // namespace

Cell* set_operation(Cell* set1, Cell* set2, bool case_, Cell* skip, int op) {
    int32_t size = 1;
    if (skip && !skip->is(TYPE_NONE)) {
        size = skip->is(TYPE_INTEGER) ? skip->as_int() : 0;
        if (size < 1) fire_invalid_refine(refinements::skip, skip);
    }
    bool two_sets = op != block::SET_UNIQUE;
    bool second_added = op == block::SET_UNION || op == block::SET_DIFFERENCE;
    Records r1 = records_of(set1);
    Records r2 = two_sets ? records_of(set2) : Records{0, 0, 0};
    int64_t room = r1.total - r1.head + (op == block::SET_UNION ? r2.total - r2.head : 0);
    uint32_t unit = buf(r1.node)->unit();
    if (second_added) unit = std::max(unit, buf(r2.node)->unit());

    CodeSet in1, in2;
    if (op == block::SET_DIFFERENCE) in1 = keys_of(r1, size, case_);
    if (op == block::SET_INTERSECT || op == block::SET_EXCLUDE || op == block::SET_DIFFERENCE)
        in2 = keys_of(r2, size, case_);

    StackScope scope;
    Cell* made = stack::push_cell();
    *made = make_cell(TYPE_UNSET);
    make_at(made, uint32_t(std::max<int64_t>(room, 1)), unit);
    CodeSet taken;
    // Nothing below allocates: the buffers stay where they are.
    SeriesBuffer* out = buf(made->data2);
    uint8_t* w = out->tail_ptr();
    auto pass = [&](const Records& r, const CodeSet* other, bool keep_found) {
        uint32_t u = buf(r.node)->unit();
        for (int64_t p = r.head; p < r.total; p += size) {
            const uint8_t* record = unit_at(r.node, p);
            uint32_t c = get_char(record, u);
            uint32_t key = case_ ? c : fold_upper(c);
            if (other && other->has(key) != keep_found) continue;
            if (taken.has(key)) continue;
            taken.add(key);
            int64_t n = std::min<int64_t>(size, r.total - p);
            copy_units(w, unit, record, u, n);
            w += n * unit;
        }
    };
    switch (op) {
        case block::SET_UNIQUE: pass(r1, nullptr, false); break;
        case block::SET_UNION: pass(r1, nullptr, false); pass(r2, nullptr, false); break;
        case block::SET_INTERSECT: pass(r1, &in2, true); break;
        case block::SET_EXCLUDE: pass(r1, &in2, false); break;
        case block::SET_DIFFERENCE: pass(r1, &in2, false); pass(r2, &in1, false); break;
        default: not_done_raise();
    }
    out->tail = uint32_t(w - out->data());
    *set1 = make_cell(set1->type(), 0, made->data2, 0);
    return set1;
}

// ================================================================ library text helpers

namespace {

// Positions found by one helper; kept between calls so a call allocates no
// C++ memory once it has met its longest list.
std::vector<int64_t>& found_positions() {
    static std::vector<int64_t> positions;
    positions.clear();
    return positions;
}

// What replace and split look for, or put in: a text (not a tag!, whose
// angle brackets change what it stands for) or a char! read as one 4-byte unit.
bool needle_of(const Cell* value, const uint32_t& code_point, Text& text) {
    if (value->is(TYPE_CHAR)) {
        text = {reinterpret_cast<const uint8_t*>(&code_point), 1, 4};
        return true;
    }
    if (!any_string_q(value->type()) || value->is(TYPE_TAG)) return false;
    text = text_of(value);
    return true;
}

// The unit a change with this value needs (a char's own, a text's unit when
// it has units).
uint32_t needle_unit(const Cell* value, const Text& text) {
    if (value->is(TYPE_CHAR)) return unit_for(value->data2);
    return text.n > 0 ? text.unit : 1;
}

// The units of a needle, read again after an allocation.
Text needle_again(const Cell* value, const uint32_t& code_point) {
    Text text{};
    needle_of(value, code_point, text);
    return text;
}

// Where the needle occurs in the text, left to right without overlaps
// (find's rule: folding unless exact); the first only unless `all`.

// The positions of one-byte units a or b (the first only unless all).
void find_bytes(const uint8_t* p, int64_t n, uint8_t a, uint8_t b, bool all, std::vector<int64_t>& at) {
    each_byte(p, 0, n, a, b, [&](int64_t i) {
        at.push_back(i);
        return !all;
    });
}

template <uint32_t U, bool FOLD>
void find_needles(const Text& t, const Text& q, bool all, std::vector<int64_t>& at) {
    const uint32_t first = get_char(q.p, q.unit), folded = fold_fast(first);
    const bool bytes = U == 1 && first < 256;
    const uint8_t a = uint8_t(first), b = FOLD ? g_latin1_partners.to[a] : a;
    if (bytes && q.n == 1) return find_bytes(t.p, t.n, a, b, all, at);
    for (int64_t i = 0; i + q.n <= t.n;) {
        if (bytes) {
            i = next_byte(t.p, i, t.n - q.n + 1, a, b);
            if (i + q.n > t.n) return;
        }
        uint32_t x = load<U>(t.p + i * U);
        bool start = x == first || (FOLD && fold_fast(x) == folded);
        // (a one-unit needle is matched by its start)
        if (start && (q.n == 1 || compare_units<FOLD>(t.p + i * U, U, q.p, q.unit, q.n) == 0)) {
            at.push_back(i);
            if (!all) return;
            i += q.n;
        } else {
            i++;
        }
    }
}
template <bool FOLD> void find_needles(const Text& t, const Text& q, bool all, std::vector<int64_t>& at) {
    switch (t.unit) {
        case 1: return find_needles<1, FOLD>(t, q, all, at);
        case 2: return find_needles<2, FOLD>(t, q, all, at);
        default: return find_needles<4, FOLD>(t, q, all, at);
    }
}
void find_needles(const Text& t, const Text& q, bool all, bool exact, std::vector<int64_t>& at) {
    if (exact) find_needles<false>(t, q, all, at);
    else find_needles<true>(t, q, all, at);
}

// The units of a text that a bitset holds (bits past its bytes answer by its
// complemented flag, as parse reads them).
template <uint32_t U>
void find_members(const Text& t, const uint8_t* set, uint64_t bytes, bool complemented,
                  std::vector<int64_t>& at) {
    for (int64_t i = 0; i < t.n; i++) {
        uint32_t c = load<U>(t.p + i * U);
        if (c / 8 < bytes ? (set[c / 8] & (0x80 >> (c % 8))) != 0 : complemented) at.push_back(i);
    }
}
// One-byte units of a long text: the set read once into a byte per unit.
void find_byte_members(const Text& t, const uint8_t* set, uint64_t bytes, bool complemented,
                       std::vector<int64_t>& at) {
    uint8_t member[256];
    for (uint32_t c = 0; c < 256; c++)
        member[c] = c / 8 < bytes ? (set[c / 8] >> (7 - c % 8)) & 1 : complemented;
    for (int64_t i = 0; i < t.n; i++)
        if (member[t.p[i]]) at.push_back(i);
}
void find_members(const Text& t, const Cell* bitset, std::vector<int64_t>& at) {
    SeriesBuffer* b = buf(bitset->data2);
    const bool complemented = b->flags & memory::COMPLEMENTED_FLAG;
    switch (t.unit) {
        case 1:
            if (t.n >= 256) return find_byte_members(t, b->head_ptr(), b->used(), complemented, at);
            return find_members<1>(t, b->head_ptr(), b->used(), complemented, at);
        case 2: return find_members<2>(t, b->head_ptr(), b->used(), complemented, at);
        default: return find_members<4>(t, b->head_ptr(), b->used(), complemented, at);
    }
}

// Writes the value's vn units in place of m units at each position (from the
// series' head), moving what lies between once. May move every buffer.
void replace_at(Cell* series, const std::vector<int64_t>& at, int64_t m, const Cell* value,
                int64_t vn, uint32_t vu) {
    SeriesBuffer* b = buf(series->data2);
    uint32_t u = checked_unit(b);
    const int64_t total = b->used() / u;
    const int64_t head = std::clamp<int64_t>(head_index(series), 0, total);
    const int64_t k = int64_t(at.size()), n = total - head;
    const int64_t new_total = total + k * (vn - m);
    const uint32_t wide = vn > 0 ? std::max(u, vu) : u;
    if (new_total * wide > MAX_BYTES) fire_no_memory();
    if (wide > u) {
        b = widen_to(b, u, wide);
        u = wide;
    }
    b = ensure_capacity(b, new_total * u);
    const uint32_t code_point = value->data2;
    const Text v = needle_again(value, code_point);  // read after the growth
    uint8_t* base = b->head_ptr() + head * u;
    if (vn <= m) {
        int64_t w = 0, r = 0;
        for (int64_t pos : at) {
            std::memmove(base + w * u, base + r * u, size_t(pos - r) * u);
            w += pos - r;
            copy_units(base + w * u, u, v.p, v.unit, vn);
            w += vn;
            r = pos + m;
        }
        std::memmove(base + w * u, base + r * u, size_t(n - r) * u);
    } else {
        int64_t w = n + k * (vn - m), r = n;
        for (auto it = at.rbegin(); it != at.rend(); ++it) {
            const int64_t after = *it + m;
            w -= r - after;
            std::memmove(base + w * u, base + after * u, size_t(r - after) * u);
            w -= vn;
            copy_units(base + w * u, u, v.p, v.unit, vn);
            r = *it;
        }
    }
    b->tail = b->head + uint32_t(new_total * u);
}

// The eight units at p with a or b changed to `to` (the first only unless
// all): true when a first one was changed and the search is over.
inline bool replace_eight(uint8_t* p, uint64_t ra, uint64_t rb, uint8_t to, bool all) {
    uint64_t x = load8(p);
    const uint64_t hits = equal_bytes(x, ra) | equal_bytes(x, rb);
    if (!hits) return false;
    if (!all) {
        p[std::countr_zero(hits) / 8] = to;
        return true;
    }
    const uint64_t lows = hits >> 7;  // 1 in each byte hit
    x = (x & ~(lows * 0xFF)) | lows * to;
    std::memcpy(p, &x, 8);
    return false;
}

// One-byte units a or b changed to `to` (the first only unless all), eight
// units a step.
void replace_byte(uint8_t* p, int64_t n, uint8_t a, uint8_t b, uint8_t to, bool all) {
    const uint64_t ra = repeated(a), rb = repeated(b);
    int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        if (replace_eight(p + i, ra, rb, to, all)) return;
    // The last units, with the eight before them: those held no hit (the
    // first one found has returned) or hold `to` now, which changes to itself.
    if (i < n && n >= 8) {
        replace_eight(p + n - 8, ra, rb, to, all);
        return;
    }
    for (; i < n; i++) {
        if (p[i] == a || p[i] == b) {
            p[i] = to;
            if (!all) return;
        }
    }
}

// One unit for another of no wider unit: written in place, in one pass.
template <uint32_t U, bool FOLD> void replace_unit(uint8_t* p, int64_t n, uint32_t from, uint32_t to, bool all) {
    if (U == 1 && from < 256) {  // the byte and its Latin-1 partner, as find_needles reads them
        const uint8_t a = uint8_t(from);
        return replace_byte(p, n, a, FOLD ? g_latin1_partners.to[a] : a, uint8_t(to), all);
    }
    const uint32_t folded = fold_fast(from);
    for (int64_t i = 0; i < n; i++) {
        const uint32_t x = load<U>(p + i * U);
        if (x == from || (FOLD && fold_fast(x) == folded)) {
            store<U>(p + i * U, to);
            if (!all) return;
        }
    }
}
template <bool FOLD> void replace_unit(const Text& t, uint32_t from, uint32_t to, bool all) {
    uint8_t* const p = const_cast<uint8_t*>(t.p);
    switch (t.unit) {
        case 1: return replace_unit<1, FOLD>(p, t.n, from, to, all);
        case 2: return replace_unit<2, FOLD>(p, t.n, from, to, all);
        default: return replace_unit<4, FOLD>(p, t.n, from, to, all);
    }
}
void replace_unit(const Text& t, uint32_t from, uint32_t to, bool all, bool exact) {
    if (exact) replace_unit<false>(t, from, to, all);
    else replace_unit<true>(t, from, to, all);
}

}  // namespace

bool replace_text(Cell* series, const Cell* pattern, const Cell* value, bool all, bool case_) {
    if (!any_string_q(series->type()) || (buf(series->data2)->flags & memory::OWNED_FLAG)) return false;
    const uint32_t pattern_point = pattern->data2, value_point = value->data2;
    Text q{}, v{};
    if (!needle_of(pattern, pattern_point, q) || q.n == 0 || !needle_of(value, value_point, v)) return false;
    // A pattern or value in the series' own buffer changes as it is replaced.
    if ((!pattern->is(TYPE_CHAR) && pattern->data2 == series->data2) ||
        (!value->is(TYPE_CHAR) && value->data2 == series->data2))
        return false;
    const Text t = text_of(series);
    const uint32_t vu = needle_unit(value, v);
    if (q.n == 1 && v.n == 1 && vu <= t.unit) {
        replace_unit(t, get_char(q.p, q.unit), get_char(v.p, v.unit), all, case_);
        return true;
    }
    std::vector<int64_t>& at = found_positions();
    find_needles(t, q, all, case_, at);
    if (!at.empty()) replace_at(series, at, q.n, value, v.n, vu);
    return true;
}

Cell* split_text(const Cell* series, const Cell* delimiter) {
    if (!any_string_q(series->type()) || series->is(TYPE_TAG)) return nullptr;
    const uint32_t code_point = delimiter->data2;
    Text q{};
    std::vector<int64_t>& at = found_positions();
    if (delimiter->is(TYPE_BITSET)) {
        q.n = 1;
        find_members(text_of(series), delimiter, at);
    } else if (needle_of(delimiter, code_point, q) && q.n > 0) {
        find_needles(text_of(series), q, true, false, at);
    } else {
        return nullptr;
    }
    const int64_t pieces = int64_t(at.size()) + 1;
    Cell* out = block::push_new(int32_t(pieces));
    const Text whole = text_of(series);
    const uint32_t type = series->type(), unit = whole.unit;
    const int64_t n = whole.n;
    // The text's units from the start of its buffer: the buffer may move at
    // each allocation, the units' place in it does not.
    const NodeId source = series->data2;
    const size_t start = size_t(whole.p - buf(source)->data());
    for (int64_t j = 0; j < pieces; j++) {
        const int64_t from = j == 0 ? 0 : at[j - 1] + q.n, to = j + 1 < pieces ? at[j] : n;
        const size_t bytes = size_t(to - from) * unit;
        const NodeId node = memory::alloc_series(std::max<uint32_t>(uint32_t(to - from), 1), unit, 0);
        // Read after the allocation, which may move every buffer; the block
        // was made at its size, so the pieces go in without a check.
        SeriesBuffer* b = memory::buffer_of(node);
        copy_short(b->tail_ptr(), buf(source)->data() + start + size_t(from) * unit, bytes);
        b->tail += uint32_t(bytes);
        SeriesBuffer* list = buf(out->data2);
        *list->tail_cell() = make_cell(type, 0, node, 0);
        list->tail += uint32_t(sizeof(Cell));
    }
    return out;
}

namespace {
// What a join starts from: a text it copies, or a value it forms (the values
// that are no series).
bool joins_from_q(uint32_t t) {
    switch (t) {
        case TYPE_STRING: case TYPE_FILE: case TYPE_URL: case TYPE_EMAIL:
        case TYPE_NONE: case TYPE_LOGIC: case TYPE_CHAR: case TYPE_INTEGER: case TYPE_FLOAT:
        case TYPE_WORD: case TYPE_SET_WORD: case TYPE_LIT_WORD: case TYPE_GET_WORD:
        case TYPE_REFINEMENT: case TYPE_ISSUE: case TYPE_PAIR: case TYPE_PERCENT:
        case TYPE_TUPLE: case TYPE_TIME: case TYPE_DATE: case TYPE_MONEY: case TYPE_DATATYPE:
            return true;
        default:
            return false;
    }
}
const Cell* block_cell(const Cell* block, int32_t i) {
    return buf(block->data2)->head_cell() + std::max(head_index(block), 0) + i;
}

bool text_units_q(uint32_t t) {
    return t == TYPE_STRING || t == TYPE_FILE || t == TYPE_URL || t == TYPE_EMAIL;
}

// An integer's digits (and sign) as form writes them, at the end of
// `digits`; answers their count.
constexpr char k_digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";
struct Digits {
    char at[12];
    uint32_t n;
};
[[gnu::always_inline]] inline void decimal_of(int32_t value, Digits& d) {
    char* const end = d.at + sizeof d.at;
    char* w = end;
    uint32_t rest = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
    while (rest >= 100) {
        const uint32_t pair = rest % 100;
        rest /= 100;
        w -= 2;
        std::memcpy(w, k_digit_pairs + 2 * pair, 2);
    }
    if (rest >= 10) {
        w -= 2;
        std::memcpy(w, k_digit_pairs + 2 * rest, 2);
    } else {
        *--w = char('0' + rest);
    }
    if (value < 0) *--w = '-';
    d.n = uint32_t(end - w);
}
[[gnu::always_inline]] inline const uint8_t* digits_of(const Digits& d) {
    return reinterpret_cast<const uint8_t*>(d.at + sizeof d.at - d.n);
}

// A text's units, a char or an integer's digits measured: *unit widened to
// what they need, the units answered; -1 for a value not written so. An
// integer's digits are made here, into *d.
[[gnu::always_inline]] inline int64_t measured_units(const Cell* e, uint32_t* unit, Digits* d) {
    switch (e->type()) {
        case TYPE_STRING: case TYPE_FILE: case TYPE_URL: case TYPE_EMAIL: {
            const Units t = units_from_head(e);
            if (t.count > 0) *unit = std::max(*unit, t.unit);
            return t.count;
        }
        case TYPE_CHAR:
            *unit = std::max(*unit, append_unit_for(e->data2));
            return 1;
        case TYPE_INTEGER:
            decimal_of(e->as_int(), *d);
            return d->n;
        default:
            return -1;
    }
}

// A piece measured above written at w in room made for it in `unit` (texts
// read again: the allocation may have moved them); answers the address after.
[[gnu::always_inline]] inline uint8_t* write_measured(uint8_t* w, const Cell* e, uint32_t unit,
                                                      const Digits& d) {
    switch (e->type()) {
        case TYPE_STRING: case TYPE_FILE: case TYPE_URL: case TYPE_EMAIL: {
            const Units t = units_from_head(e);
            if (t.unit == unit) copy_short(w, t.p, size_t(t.count) * unit);
            else copy_units(w, unit, t.p, t.unit, t.count);
            return w + size_t(t.count) * unit;
        }
        case TYPE_CHAR:
            put_char(w, unit, e->data2);
            return w + unit;
        case TYPE_INTEGER: {
            const uint8_t* p = digits_of(d);
            if (d.n > 11) __builtin_unreachable();  // a sign and ten digits at most
            if (unit == 1) {
                copy_short(w, p, d.n);
                return w + d.n;
            }
            for (uint32_t i = 0; i < d.n; i++, w += unit) put_char(w, unit, p[i]);
            return w;
        }
        default:
            return w;  // measured as no piece written so
    }
}
}  // namespace

Cell* join_texts(const Cell* block) {
    const int32_t count = block::length_from_head(block);
    // (a block longer than the stack's room goes the library's way)
    if (count < 1 || stack::g_end - stack::g_top < int64_t(count) + 2) return nullptr;
    Cell* const pieces = stack::g_top;
    for (int32_t i = 0; i < count; i++) *stack::g_top++ = *block_cell(block, i);
    Cell* out = join_pieces(pieces, count);
    if (!out) stack::g_top = pieces;
    return out;
}

Cell* join_pieces(Cell* pieces, int32_t count, bool quiet) {
    if (!joins_from_q(pieces->type())) return nullptr;
    // The texts, chars and integers up to the first other value are measured
    // (their digits made) in one pass, so that the result is made once, in
    // the widest unit they need; the values from the first other one on are
    // formed by their actions, which grow and widen the result as they go.
    constexpr int32_t MEASURED = 16;
    Digits digits[MEASURED];
    int64_t room = 0;
    uint32_t unit = 1;
    const int32_t most = std::min(count, MEASURED);
    int32_t measured = 0;  // the pieces written straight
    for (; measured < most; measured++) {
        const int64_t n = measured_units(pieces + measured, &unit, digits + measured);
        if (n < 0) break;
        room += n;
    }
    // The rest widen the result as they come; measured all the same, so that
    // it is made in their unit too.
    for (int32_t i = measured; i < count; i++) {
        Digits scratch;
        room += std::max<int64_t>(measured_units(pieces + i, &unit, &scratch), 0);
    }
    if (room * unit > MAX_BYTES - (quiet ? 64 * int64_t(count) : 0)) {
        if (quiet) return nullptr;
        fire_no_memory();
    }
    Cell* out = stack::push_cell();
    make_at(out, uint32_t(room), unit);
    if (text_units_q(pieces->type())) out->set_type(pieces->type());
    SeriesBuffer* b = buffer_of(out);
    uint8_t* w = b->tail_ptr();
    for (int32_t i = 0; i < measured; i++) w = write_measured(w, pieces + i, unit, digits[i]);
    b->tail = uint32_t(w - b->data());
    for (int32_t i = measured; i < count; i++) {
        if (text_units_q(pieces[i].type())) append_text_units(out, pieces + i, INT64_MAX);
        else actions::form_direct(pieces + i, out, nullptr, INT_MAX);
    }
    return out;
}

namespace {
inline bool break_q(uint32_t c) { return c == '\t' || c == '\n' || c == '\r'; }
}  // namespace

int64_t form_texts(NodeId block, int32_t head, Cell* buffer) {
    const int32_t count = int32_t(buf(block)->used() / sizeof(Cell)) - head;
    if (count <= 0) return -1;
    // Measured first, so that the buffer grows and widens once.
    const NodeId into = buffer->data2;
    SeriesBuffer* b = buf(into);
    uint32_t unit = checked_unit(b);
    int64_t room = count - 1;  // the spaces
    const Cell* items = buf(block)->head_cell() + head;
    for (int32_t i = 0; i < count; i++) {
        Digits d;
        const int64_t n = measured_units(items + i, &unit, &d);
        if (n < 0 || (text_units_q(items[i].type()) && items[i].data2 == into)) return -1;
        room += n;
    }
    if (room * unit > MAX_BYTES) fire_no_memory();
    uint32_t u = checked_unit(b);
    if (unit > u) {
        b = widen_to(b, u, unit);
        u = unit;
    }
    b = ensure_capacity(b, int64_t(b->used()) + room * u);
    items = buf(block)->head_cell() + head;  // read after the growth
    // A space goes between two items unless what was written last is a break.
    uint32_t last = b->used() >= u ? get_char(b->tail_ptr() - u, u) : NO_CHAR;
    uint8_t* const start = b->tail_ptr();
    uint8_t* w = start;
    for (int32_t i = 0; i < count; i++) {
        if (i > 0 && !break_q(last)) {
            put_char(w, u, ' ');
            w += u;
            last = ' ';
        }
        Digits d;
        if (items[i].is(TYPE_INTEGER)) decimal_of(items[i].as_int(), d);
        uint8_t* after = write_measured(w, items + i, u, d);
        if (after != w) last = get_char(after - u, u);
        w = after;
    }
    b->tail += uint32_t(w - start);
    return (w - start) / u;
}

// ================================================================ registration

void register_type() {
    static const SlotTable slots = make_slots(
        /*  1 */ own<A_MAKE>(&make), inherit<A_RANDOM>(), inherit<A_REFLECT>(), own<A_TO>(&to),
        /*  5 */ own<A_FORM>(&form), own<A_MOLD>(&mold), own<A_EVAL_PATH>(&eval_path), E,
        /*  9 */ own<A_COMPARE>(&compare), E, E, E,
        /* 13 */ E, E, E, E, E, E, E, E,
        /* 21 */ E, E, E, E, own<A_APPEND>(&append), inherit<A_AT>(), inherit<A_BACK>(),
        /* 28 */ own<A_CHANGE>(&change), inherit<A_CLEAR>(), inherit<A_COPY>(), own<A_FIND>(&find),
        /* 32 */ inherit<A_HEAD>(), inherit<A_HEAD_Q>(), inherit<A_INDEX_Q>(), own<A_INSERT>(&insert),
        /* 36 */ inherit<A_LENGTH_Q>(), inherit<A_MOVE>(), inherit<A_NEXT>(), inherit<A_PICK>(),
        /* 40 */ inherit<A_POKE>(), E, inherit<A_REMOVE>(), inherit<A_REVERSE>(),
        /* 44 */ own<A_SELECT>(&select), own<A_SORT>(&sort), inherit<A_SKIP>(), own<A_SWAP>(&swap),
        /* 48 */ inherit<A_TAIL>(), inherit<A_TAIL_Q>(), own<A_TAKE>(&take), own<A_TRIM>(&trim),
        /* 52 */ E, E, E, inherit<A_MODIFY>(), E, E, E, E, E, E, E);
    registry::register_type(TYPE_STRING, TYPE_SERIES, "string!", slots);
}

}  // namespace zun::string
