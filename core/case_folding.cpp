#include "core/case_folding.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "core/ownership.hpp"
#include "core/support.hpp"
#include "core/symbols.hpp"
#include "datatypes/series/string.hpp"

namespace zun::unicode {

namespace {
#include "case_tables.inc"

constexpr uint32_t BMP_SIZE = 0x10000;

// Direct tables indexed by code point; 0 = no mapping. Every BMP mapping
// stays in the BMP (the generator checks), so 16 bits an entry suffice.
// Built by the compiler: a process reads only the pages of the code points
// it meets, and start-up fills nothing.
struct DirectTable {
    uint16_t to[BMP_SIZE];
};

// A later pair for the same code point overwrites an earlier one.
template <size_t N> constexpr DirectTable direct_table(const uint16_t (&pairs)[N]) {
    DirectTable table{};
    for (size_t i = 0; i + 1 < N; i += 2) table.to[pairs[i]] = pairs[i + 1];
    return table;
}

constexpr DirectTable g_to_upper = direct_table(k_upper_bmp);
constexpr DirectTable g_to_lower = direct_table(k_lower_bmp);

// The tables above 0xFFFF are sorted by their first member.
template <size_t N> uint32_t look_up_astral(const uint32_t (&pairs)[N], uint32_t code_point) {
    size_t lo = 0, hi = N / 2;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (pairs[2 * mid] < code_point) lo = mid + 1;
        else hi = mid;
    }
    if (lo < N / 2 && pairs[2 * lo] == code_point) return pairs[2 * lo + 1];
    return code_point;
}

bool string_type(uint32_t t) {
    return t == TYPE_STRING || t == TYPE_FILE || t == TYPE_URL || t == TYPE_TAG ||
           t == TYPE_EMAIL || t == TYPE_REF;
}

[[noreturn]] void bad_part(const Cell* part) {
    Cell word = *refinements::get(refinements::part);
    word.set_type(TYPE_WORD);  // errors name a refinement by a word
    support::fire_error(ErrorId::script_invalid_refine_arg, &word, part);
}

// Units to change from the head: a count, or the distance to a position in the
// same series; never negative, never past the tail.
int32_t part_count(const Cell* str, const Cell* part, int32_t head, int32_t length) {
    int64_t n;
    if (part->is(TYPE_INTEGER) || part->is(TYPE_FLOAT)) n = support::to_int_checked(part);
    else if (part->type() == str->type() && part->data2 == str->data2)
        n = int64_t(int32_t(part->data1)) - head;
    else bad_part(part);
    return int32_t(std::clamp<int64_t>(n, 0, length));
}

// Poking may widen (and move) the buffer: the address is recomputed for each
// unit from the buffer that comes back.
void change_units_slowly(const Cell* str, int32_t head, int32_t count, bool to_upper) {
    memory::SeriesBuffer* buffer = string::buffer_of(str);
    for (int32_t i = head; i < head + count; i++) {
        uint32_t unit = buffer->unit();
        uint8_t* at = buffer->head_ptr() + (uint32_t(i) << string::unit_shift(unit));
        uint32_t cp = string::get_char(at, unit);
        uint32_t mapped = change_case(cp, to_upper);
        if (mapped != cp) buffer = string::poke_char(buffer, at, mapped);
    }
}

// Units that keep their width: a BMP mapping stays in the BMP, and every
// code point fits 4 bytes.
template <typename T> void change_in_place(uint8_t* p, int32_t count, bool to_upper) {
    const DirectTable& table = to_upper ? g_to_upper : g_to_lower;
    T* t = reinterpret_cast<T*>(p);
    for (int32_t i = 0; i < count; i++) {
        uint32_t cp = t[i];
        if (cp < BMP_SIZE) {
            if (uint32_t mapped = table.to[cp]) t[i] = T(mapped);
        } else if (sizeof(T) == 4) {
            t[i] = T(change_case(cp, to_upper));
        }
    }
}

// One-byte units by table: each unit's mapping, or the unit itself where it
// has none; LEAVES where the mapping leaves Latin-1 (ÿ and µ upper-cased).
constexpr uint16_t LEAVES = 0x100;
struct Latin1Table {
    uint16_t to[256];
};
constexpr Latin1Table latin1_table(const DirectTable& table) {
    Latin1Table t{};
    for (uint32_t c = 0; c < 256; c++) {
        const uint32_t mapped = table.to[c];
        t.to[c] = uint16_t(mapped > 0xFF ? LEAVES : mapped ? mapped : c);
    }
    return t;
}
constexpr Latin1Table g_latin1_upper = latin1_table(g_to_upper);
constexpr Latin1Table g_latin1_lower = latin1_table(g_to_lower);

// Eight ASCII units a step: the letters of the other case flip their bit 5
// (no byte carries into the next: every byte is below 0x80).
constexpr uint64_t BYTE_ONES = 0x0101010101010101ull, BYTE_HIGHS = 0x8080808080808080ull;
inline uint64_t change_ascii(uint64_t x, bool to_upper) {
    const uint64_t from = to_upper ? 'a' : 'A';
    const uint64_t at_or_after = x + (0x80 - from) * BYTE_ONES;
    const uint64_t after = x + (0x80 - from - 26) * BYTE_ONES;
    return x ^ ((at_or_after & ~after & BYTE_HIGHS) >> 2);
}

// Units i to end by table; answers the first one whose mapping leaves
// Latin-1, or end.
inline int32_t change_by_table(uint8_t* p, int32_t i, int32_t end, const Latin1Table& t) {
    for (; i < end; i++) {
        const uint32_t to = t.to[p[i]];
        if (to == LEAVES) return i;
        p[i] = uint8_t(to);
    }
    return end;
}

// One-byte units until a mapping leaves Latin-1: the rest then goes the slow
// way, which widens. Answers the units done.
int32_t change_latin1(uint8_t* p, int32_t count, bool to_upper) {
    const Latin1Table& t = to_upper ? g_latin1_upper : g_latin1_lower;
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t x;
        std::memcpy(&x, p + i, 8);
        if (!(x & BYTE_HIGHS)) {
            x = change_ascii(x, to_upper);
            std::memcpy(p + i, &x, 8);
            continue;
        }
        for (int32_t j = i; j < i + 8; j++) {
            const uint32_t to = t.to[p[j]];
            if (to == LEAVES) return j;
            p[j] = uint8_t(to);
        }
    }
    // The last units with the ones before them, when all are ASCII: those
    // changed already change to themselves.
    if (i < count && count >= 8) {
        uint64_t x;
        std::memcpy(&x, p + count - 8, 8);
        if (!(x & BYTE_HIGHS)) {
            x = change_ascii(x, to_upper);
            std::memcpy(p + count - 8, &x, 8);
            return count;
        }
    }
    return change_by_table(p, i, count, t);
}

void change_units(const Cell* str, int32_t head, int32_t count, bool to_upper) {
    memory::SeriesBuffer* buffer = string::buffer_of(str);
    uint32_t unit = buffer->unit();
    uint8_t* p = buffer->head_ptr() + (uint32_t(head) << string::unit_shift(unit));
    switch (unit) {
        case 1: {
            int32_t done = change_latin1(p, count, to_upper);
            if (done < count) change_units_slowly(str, head + done, count - done, to_upper);
            return;
        }
        case 2: return change_in_place<uint16_t>(p, count, to_upper);
        case 4: return change_in_place<uint32_t>(p, count, to_upper);
        default: return change_units_slowly(str, head, count, to_upper);
    }
}
}  // namespace

uint32_t change_case(uint32_t code_point, bool to_upper) {
    if (code_point < BMP_SIZE) {
        uint32_t mapped = to_upper ? g_to_upper.to[code_point] : g_to_lower.to[code_point];
        return mapped ? mapped : code_point;
    }
    return to_upper ? look_up_astral(k_upper_astral, code_point)
                    : look_up_astral(k_lower_astral, code_point);
}

void change_case_value(Cell* value, const Cell* part, bool to_upper) {
    if (value->is(TYPE_CHAR)) {
        value->data2 = change_case(value->data2, to_upper);
        return;
    }
    if (!string_type(value->type())) support::fire_error(ErrorId::script_invalid_arg, value);
    int32_t length = string::length_from_head(value);  // clips the head to the tail
    int32_t head = string::head_index(value);
    int32_t count = part ? part_count(value, part, head, length) : length;
    change_units(value, head, count, to_upper);
    // Most texts are watched by nobody: their buffer says so.
    if (!(string::buffer_of(value)->flags & memory::OWNED_FLAG)) return;
    const Cell* word = words::get(to_upper ? words::uppercase : words::lowercase);
    ownership::check_owner(value, word, nullptr, head, count);
}

const uint16_t* upper_bmp_table() { return g_to_upper.to; }

CaseTableCounts case_table_counts() {
    return {uint32_t(std::size(k_upper_bmp) / 2), uint32_t(std::size(k_lower_bmp) / 2),
            uint32_t(std::size(k_upper_astral) / 2), uint32_t(std::size(k_lower_astral) / 2)};
}

}  // namespace zun::unicode
