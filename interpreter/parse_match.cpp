// Parse input matching: one rule value against the input at its position,
// runs of a value, and the forward search of to and thru. Nothing here
// allocates (except the token scan of a datatype rule on binary input), so
// the buffer pointers read at the start of each routine stay good.
#include <algorithm>
#include <bit>

#include "core/case_folding.hpp"
#include "core/support.hpp"
#include "datatypes/series/block.hpp"
#include "datatypes/series/string.hpp"
#include "datatypes/typeset.hpp"
#include "interpreter/actions.hpp"
#include "interpreter/lexer.hpp"
#include "interpreter/parse_internal.hpp"

namespace zun::parser {

namespace {

using memory::SeriesBuffer;

// ASCII letters are folded by arithmetic, so 'a' (97) gives 65, and the case table is consulted
// only from 0x80 up. The result is a key for comparing characters, not text to store.
inline uint32_t fold(uint32_t c) {
    if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 32 : c;
    return unicode::change_case(c, true);
}

// Equal characters are accepted before any folding, so the two folds are paid for only on a
// mismatch in a case-insensitive compare.
inline bool same_char(uint32_t a, uint32_t b, bool exact) {
    return a == b || (!exact && fold(a) == fold(b));
}

bool string_like(uint32_t t) { return string::any_string_q(t); }

// The units of a series from its head.
struct Units {
    const uint8_t* data;
    uint32_t unit;
    int32_t count;
    // There is no bounds check here: i counts from data, and each caller tests it against count or
    // the window's end first.
    uint32_t at(int32_t i) const { return string::get_char(data + size_t(i) * unit, unit); }
};

[[gnu::always_inline]] inline Units units_of(const Cell* series) {
    SeriesBuffer* b = memory::buffer_of(series->data2);
    const uint32_t unit = b->unit();
    // The used size is in bytes and a unit is a power of two, so the shift divides: 12 bytes of
    // 4-byte units make 3.
    const int32_t total = int32_t(b->used() >> std::countr_zero(unit));
    // A head index left beyond the tail is pulled back to it, which makes the count 0 instead of
    // negative.
    const int32_t head = std::min(int32_t(series->data1), total);
    return Units{b->head_ptr() + size_t(head) * unit, unit, total - head};
}

// Bits beyond the bitset's bytes answer by its complemented flag.
inline bool bitset_has(const uint8_t* set, uint64_t bytes, bool complemented, uint32_t c) {
    // Bits run from the high end of each byte: character 65 is byte 8, mask 0x40. Inside the
    // stored bytes the bit is the answer as it stands, and the complemented flag does not flip it.
    return c / 8 < bytes ? (set[c / 8] & (0x80 >> (c % 8))) != 0 : complemented;
}

bool in_bitset(const Cell& bitset, uint32_t c) {
    SeriesBuffer* b = memory::buffer_of(bitset.data2);
    return bitset_has(b->head_ptr(), b->used(), b->flags & memory::COMPLEMENTED_FLAG, c);
}

// The first position from p (stop if none) whose unit's membership in the
// bitset differs from `in`: one tight loop per unit size, the bitset read once.
template <uint32_t U>
int32_t bitset_span(const uint8_t* data, int32_t p, int32_t stop, const Cell& bitset, bool in) {
    SeriesBuffer* b = memory::buffer_of(bitset.data2);
    const uint8_t* set = b->head_ptr();
    const uint64_t bytes = b->used();
    const bool complemented = b->flags & memory::COMPLEMENTED_FLAG;
    for (; p < stop; p++) {
        uint32_t c;
        if constexpr (U == 1) {
            c = data[p];
        } else if constexpr (U == 2) {
            const uint8_t* q = data + size_t(p) * 2;
            // Wide units are stored low byte first. They are put together here from single bytes,
            // so the result depends neither on the host's byte order nor on alignment.
            c = uint32_t(q[0]) | uint32_t(q[1]) << 8;
        } else {
            const uint8_t* q = data + size_t(p) * 4;
            c = uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 24;
        }
        // With `in` true the loop stops at the first non-member, which ends a run for
        // match_repeat. With `in` false it stops at the first member, which is what scan_to looks
        // for.
        if (bitset_has(set, bytes, complemented, c) != in) break;
    }
    return p;
}

// u holds the whole buffer, from its first unit.
int32_t bitset_span(const Units& u, int32_t p, int32_t stop, const Cell& bitset, bool in) {
    switch (u.unit) {
        case 1: return bitset_span<1>(u.data, p, stop, bitset, in);
        case 2: return bitset_span<2>(u.data, p, stop, bitset, in);
        default: return bitset_span<4>(u.data, p, stop, bitset, in);
    }
}

// UTF-8 of one code point; answers the byte count.
int utf8_of(uint32_t c, uint8_t out[4]) {
    // The shortest form is chosen by range. For example 0xE9 is below 0x800 and gives 0xC0 | 3 =
    // 0xC3, then 0x80 | 0x29 = 0xA9, two bytes in all.
    if (c < 0x80) { out[0] = uint8_t(c); return 1; }
    if (c < 0x800) { out[0] = uint8_t(0xC0 | c >> 6); out[1] = uint8_t(0x80 | (c & 63)); return 2; }
    if (c < 0x10000) {
        out[0] = uint8_t(0xE0 | c >> 12);
        out[1] = uint8_t(0x80 | ((c >> 6) & 63));
        out[2] = uint8_t(0x80 | (c & 63));
        return 3;
    }
    out[0] = uint8_t(0xF0 | c >> 18);
    out[1] = uint8_t(0x80 | ((c >> 12) & 63));
    out[2] = uint8_t(0x80 | ((c >> 6) & 63));
    out[3] = uint8_t(0x80 | (c & 63));
    return 4;
}

// Units a string-like or binary value covers at position p of the input
// (p < end not required), or -1 when it does not match there.
int32_t match_at(const Units& in, int32_t p, int32_t end, bool binary_input, const Cell& value,
                 int mode) {
    // `in` must start at the buffer's first unit, because p and end are absolute positions.
    // Nothing is moved here: the callers add the returned count to p themselves, and 0 is a
    // successful match of an empty value, distinct from -1.
    const bool exact = mode == 2;
    const uint32_t t = value.type();
    if (t == TYPE_CHAR) {
        if (p >= end) return -1;
        const uint32_t c = in.at(p);
        // On binary input the byte is compared with the code point itself, not with its UTF-8
        // form, so a char above 255 matches no byte. Case is ignored only for chars below 0x80.
        return (binary_input ? c == value.data2 || (!exact && value.data2 < 0x80 &&
                                                    same_char(c, value.data2, false))
                             : same_char(c, value.data2, exact))
                   ? 1
                   : -1;
    }
    if (t == TYPE_BITSET) return p < end && in_bitset(value, in.at(p)) ? 1 : -1;
    if (!string_like(t) && t != TYPE_BINARY) return -1;
    const Units v = units_of(&value);
    const bool tag = t == TYPE_TAG;
    int32_t q = p;
    if (tag) {
        // A tag's cell holds its text without the angle brackets, so they are demanded from the
        // input around it. A tag of one character therefore covers three units.
        if (q >= end || in.at(q) != '<') return -1;
        q++;
    }
    if (binary_input && t != TYPE_BINARY) {
        // Text against bytes is encoded one character at a time, so the count returned is in bytes
        // and may exceed the value's length. Case folding applies to the ASCII bytes only, since
        // folding part of a multi-byte sequence would compare unrelated characters.
        for (int32_t k = 0; k < v.count; k++) {
            uint8_t bytes[4];
            const int n = utf8_of(v.at(k), bytes);
            // The whole sequence must fit in the window before its first byte is read.
            if (q + n > end) return -1;
            for (int j = 0; j < n; j++, q++)
                if (!same_char(in.at(q), bytes[j], exact || bytes[j] >= 0x80)) return -1;
        }
    } else {
        // Checking the full length once lets the loop read without a test per unit. Both sides are
        // widened by at(), so input and value may differ in unit size.
        if (q + v.count > end) return -1;
        for (int32_t k = 0; k < v.count; k++, q++)
            if (!same_char(in.at(q), v.at(k), exact)) return -1;
    }
    if (tag) {
        if (q >= end || in.at(q) != '>') return -1;
        q++;
    }
    return q - p;
}

bool compare_value(const Cell* item, const Cell& value, int mode) {
    Cell a = *item, b = value;
    int op = mode;
    // The parse mode doubles as the compare operation, except for lit-words and lit-paths, which
    // have a strict and a loose operation of their own.
    if (b.is(TYPE_LIT_WORD) || b.is(TYPE_LIT_PATH)) op = mode == 2 ? COMP_STRICT_LIT : COMP_LOOSE_LIT;
    return actions::compare(&a, &b, op);
}

int32_t head_of(const Input& in) { return int32_t(in.series->data1); }

}  // namespace

InputKind input_kind(const Cell* series) {
    const uint32_t t = series->type();
    if (string::any_string_q(t)) return STRING_INPUT;
    if (t == TYPE_BINARY) return BINARY_INPUT;
    // Whatever is neither text nor binary is treated as cells, so callers must pass nothing but a
    // series here.
    return BLOCK_INPUT;
}

// The index counts from the buffer's start, not from the cell's head, and the caller must already
// know that it lies before the tail.
uint32_t unit_at(const Cell* series, int32_t index) {
    SeriesBuffer* b = memory::buffer_of(series->data2);
    return string::get_char(b->head_ptr() + size_t(index) * b->unit(), b->unit());
}

// Input is passed by value, but its series pointer is shared, so writing data1 moves the caller's
// position. Each path writes it only after its match has succeeded.
bool match_literal(Input in, const Cell& value, int mode) {
    const int32_t p = head_of(in);
    const uint32_t vt = value.type();
    if ((vt == TYPE_CHAR || vt == TYPE_BITSET) && string::any_string_q(in.series->type())) {
        // a char or a charset against text: one unit, read in place
        if (p >= in.end) return false;
        const uint32_t c = unit_at(in.series, p);
        if (vt == TYPE_CHAR ? !same_char(c, value.data2, mode == 2) : !in_bitset(value, c))
            return false;
        in.series->data1 = uint32_t(p + 1);
        return true;
    }
    const InputKind kind = input_kind(in.series);
    if (kind == BLOCK_INPUT) {
        if (p >= in.end) return false;
        const Cell item = *block::cell_at(in.series, p);
        if (!compare_value(&item, value, mode)) return false;
        in.series->data1 = uint32_t(p + 1);
        return true;
    }
    if (p >= in.end) {
        const uint32_t t = value.type();
        // At the window's end only an empty string, file or url still matches, on text input
        // alone, and the head stays put. An empty tag is not among them, as it needs its two
        // brackets.
        return kind == STRING_INPUT && (t == TYPE_STRING || t == TYPE_FILE || t == TYPE_URL) &&
               units_of(&value).count == 0;
    }
    Cell whole = *in.series;
    // The copy's head is reset because p is absolute: with the head left at 3, position 3 would
    // read unit 6.
    whole.data1 = 0;
    const int32_t n = match_at(units_of(&whole), p, in.end, kind == BINARY_INPUT, value, mode);
    if (n < 0) return false;
    in.series->data1 = uint32_t(p + n);
    return true;
}

bool may_start(const Cell& value, int64_t c, int mode) {
    const uint32_t t = value.type();
    // The end marker -1 is ruled out before the cast. As an unsigned value it would lie beyond a
    // bitset's bytes, and a complemented set would claim it as a member.
    if (t == TYPE_CHAR) return c >= 0 && same_char(uint32_t(c), value.data2, mode == 2);
    if (t == TYPE_BITSET) return c >= 0 && in_bitset(value, uint32_t(c));
    if (!string_like(t) || t == TYPE_TAG) return true;
    const Units v = units_of(&value);
    if (v.count == 0) return true;  // an empty text matches anywhere
    // True only means that a match is possible: for "cat" a 'c' passes, and the real match must
    // still compare the rest.
    return c >= 0 && same_char(uint32_t(c), v.at(0), mode == 2);
}

bool match_type(Input in, const Cell& value) {
    const InputKind kind = input_kind(in.series);
    // Raised before the end test, so a datatype rule on text is an error even when no input is
    // left.
    if (kind == STRING_INPUT) support::fire_error(ErrorId::script_parse_unsupported);
    const int32_t p = head_of(in);
    if (p >= in.end) return false;
    uint32_t type;
    int32_t advance = 1;
    if (kind == BINARY_INPUT) {
        Cell bin = *in.series;
        Cell out = make_cell(TYPE_NONE);
        lexer::Options options;
        options.one_value = true;
        options.produce = false;
        uint32_t consumed = 0;
        // The scan is given only the bytes from the position to the window's end, so a token
        // cannot be read past a limit.
        const int32_t t = lexer::load_binary(&out, &bin, in.end - p, options, &consumed);
        // A scan that took no bytes counts as a failure, so a success here always moves the head
        // forward.
        if (t <= 0 || t == TYPE_ERROR || consumed == 0) return false;
        type = uint32_t(t);
        advance = int32_t(consumed);
    } else {
        type = block::cell_at(in.series, p)->type();
    }
    const bool ok = value.is(TYPE_DATATYPE) ? value.data1 == type : typeset::has(&value, type);
    if (ok) in.series->data1 = uint32_t(p + advance);
    return ok;
}

bool match_repeat(Input in, const Cell& value, int32_t min, int32_t max, int mode) {
    const int32_t start = head_of(in);
    // An empty window fails whatever min is, zero included. A window shorter than min is refused
    // without scanning, since each repetition of a non-empty value takes at least one unit.
    if (in.end - start <= 0 || in.end - start < min) return false;
    const InputKind kind = input_kind(in.series);
    int32_t count = 0, p = start;
    if (kind == BLOCK_INPUT) {
        while (p < in.end && (max < 0 || count < max)) {
            const Cell item = *block::cell_at(in.series, p);
            if (!compare_value(&item, value, mode)) break;
            p++;
            count++;
        }
    } else {
        const uint32_t t = value.type();
        if (t != TYPE_CHAR && t != TYPE_BITSET && !string_like(t) && t != TYPE_BINARY) return false;
        Cell whole = *in.series;
        whole.data1 = 0;
        const Units u = units_of(&whole);
        const bool binary = kind == BINARY_INPUT;
        if (t == TYPE_CHAR && !binary) {  // the common runs, without the general match
            const uint32_t c = value.data2;
            const bool exact = mode == 2;
            const uint32_t folded = fold(c);
            while (p < in.end && (max < 0 || count < max)) {
                const uint32_t x = u.at(p);
                if (x != c && (exact || fold(x) != folded)) break;
                p++;
                count++;
            }
        } else if (t == TYPE_BITSET) {
            // The sum is made in 64 bits because a large max added to the position could overflow
            // 32. Each member is one unit, so the distance covered is also the count.
            const int32_t stop = max < 0 ? in.end : int32_t(std::min<int64_t>(in.end, int64_t(p) + max));
            p = bitset_span(u, p, stop, value, true);
            count = p - start;
        } else {
            while (p < in.end && (max < 0 || count < max)) {
                // Matches are laid end to end without overlap: "ab" over "ababa" matches at 0 and
                // 2, fails at 4, and leaves count 2 and p 4.
                const int32_t n = match_at(u, p, in.end, binary, value, mode);
                if (n < 0) break;
                p += n;
                count++;
                // Without this break p would stand still, and with no maximum the loop would not
                // end.
                if (n == 0) break;  // an empty value matches once
            }
        }
    }
    const bool ok = count >= min && (max < 0 || count <= max);
    // Too few matches put the head back: with min 3, a run of two leaves the position at start.
    in.series->data1 = uint32_t(ok ? p : start);
    return ok;
}

bool scan_to(Input in, const Cell& value, int mode, bool thru) {
    const int32_t start = head_of(in);
    const InputKind kind = input_kind(in.series);
    if (kind == BLOCK_INPUT) {
        // The search begins at the current position, so a value already there matches at once, and
        // `to` then succeeds without moving.
        for (int32_t p = start; p < in.end; p++) {
            const Cell item = *block::cell_at(in.series, p);
            if (compare_value(&item, value, mode)) {
                in.series->data1 = uint32_t(thru ? p + 1 : p);
                return true;
            }
        }
        return false;
    }
    const uint32_t t = value.type();
    if (t != TYPE_CHAR && t != TYPE_BITSET && !string_like(t) && t != TYPE_BINARY) {
        Cell v = value;
        support::fire_error(ErrorId::script_parse_rule, &v);
    }
    Cell whole = *in.series;
    whole.data1 = 0;
    const Units u = units_of(&whole);
    const bool binary = kind == BINARY_INPUT;
    if (t == TYPE_CHAR) {
        const uint32_t c = value.data2;
        const bool exact = mode == 2 || binary;
        // Units of one or two bytes cannot hold a code point above 0xFFFF, so the scan is skipped.
        if (!binary && u.unit < 4 && c > 0xFFFF) return false;
        const uint32_t folded = fold(c);
        for (int32_t p = start; p < in.end; p++) {
            const uint32_t x = u.at(p);
            if (x == c || (!exact && fold(x) == folded)) {
                in.series->data1 = uint32_t(thru ? p + 1 : p);
                return true;
            }
        }
        return false;
    }
    if (t == TYPE_BITSET) {
        const int32_t p = bitset_span(u, start, in.end, value, false);
        if (p >= in.end) return false;
        in.series->data1 = uint32_t(thru ? p + 1 : p);
        return true;
    }
    const Units v = units_of(&value);
    // Excluded are the values whose first unit says nothing direct about the input: a tag starts
    // with a bracket it does not store, text on binary input is compared encoded, and an empty
    // text has no first character to read.
    if (!binary && t != TYPE_TAG && t != TYPE_BINARY && v.count > 0) {
        // A text matches only where its first character does: the others
        // passed over in one loop, the whole compare left to match_at.
        const uint32_t first = v.at(0);
        const bool exact = mode == 2;
        const uint32_t folded = fold(first);
        // The last start tried is the last one where the value still fits: three characters in a
        // window ending at 5 are tried up to position 2.
        for (int32_t p = start; p + v.count <= in.end; p++) {
            const uint32_t x = u.at(p);
            if (x != first && (exact || fold(x) != folded)) continue;
            const int32_t n = match_at(u, p, in.end, binary, value, mode);
            if (n >= 0) {
                in.series->data1 = uint32_t(thru ? p + n : p);
                return true;
            }
        }
        return false;
    }
    // The end itself is tried too, so that an empty value can match when no input is left;
    // match_at does its own bounds tests there.
    for (int32_t p = start; p <= in.end; p++) {
        const int32_t n = match_at(u, p, in.end, binary, value, mode);
        if (n >= 0) {
            in.series->data1 = uint32_t(thru ? p + n : p);
            return true;
        }
    }
    return false;
}

bool keep_run(const Cell* input, int32_t from, Cell* target, bool append) {
    const uint32_t in_unit = memory::buffer_of(input->data2)->unit();
    const uint32_t target_unit = memory::buffer_of(target->data2)->unit();
    // Series of cells are turned away by the size test as well. On false the target is untouched,
    // and the caller has to keep the value some other way.
    if (in_unit != target_unit || in_unit > 4) return false;
    const int32_t n = int32_t(input->data1) - from;
    if (n <= 0) return true;
    Cell source = *input;
    // The run is described by a copy of the cell, which leaves the input's own head where the
    // match put it.
    source.data1 = uint32_t(from);
    const bool at_tail = append || string::length_from_start(target) == 0;
    string::concatenate(target, &source, n, 0, true,
                        at_tail ? string::APPEND_MODE : string::INSERT_MODE);
    // After an insertion the head steps over the new units, so the next run lands behind this one:
    // head 3 and a run of 4 give 7.
    if (!at_tail) target->data1 += uint32_t(n);
    return true;
}

}  // namespace zun::parser
