#include "services/csv_text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/memory.hpp"
#include "core/support.hpp"
#include "datatypes/series/block.hpp"
#include "datatypes/series/map.hpp"
#include "datatypes/series/string.hpp"
#include "interpreter/actions.hpp"
#include "interpreter/stack.hpp"
#include "services/prefault.hpp"

namespace zun::csv_text {

namespace {

using memory::SeriesBuffer;

uint32_t clipped_head(const Cell* series, uint32_t length) {
    return uint32_t(std::clamp<int64_t>(int64_t(int32_t(series->data1)), 0, int64_t(length)));
}

std::vector<uint32_t> delimiter_chars(const Cell* delimiter) {
    std::vector<uint32_t> out;
    if (delimiter->is(TYPE_CHAR)) {
        out.push_back(delimiter->data2);
        return out;
    }
    const string::Units c = string::units_from_head(delimiter);
    for (uint32_t i = 0; i < c.count; i++) out.push_back(string::get_char(c.p + uint64_t(i) * c.unit, c.unit));
    return out;
}

uint32_t unit_for(uint32_t widest) { return widest < 0x100 ? 1 : widest < 0x10000 ? 2 : 4; }

// ---------------------------------------------------------------- reading

// Reads the text with the library's rules, in their order: a field is a
// quoted value when its closing quote is found (doubled quotes inside give
// one), else the characters up to the delimiter or a line end; fields are
// joined by the delimiter; a line ends with CR LF, LF, CR or the end.
// T: the text's unit.
template <typename T>
class Decoder {
public:
    Decoder(const Cell* text, const DecodeOptions& o)
        : m_text(*text), m_delimiter(delimiter_chars(o.delimiter)), m_quote(o.quote), m_options(o) {
        SeriesBuffer* b = string::buffer_of(&m_text);
        m_end = b->used() / sizeof(T);
        m_pos = clipped_head(&m_text, m_end);
        m_single = m_delimiter.size() == 1;
    }

    bool run() {
        const Shape shape = m_options.shape;
        Cell* out = stack::push_cell();
        block::make_at(out, shape == Shape::columns ? 8 : int32_t(1 + (m_end - m_pos) / 80));
        if (m_options.names) {
            // A header line must end with a line end and have lines after it.
            Cell* slot = stack::push_cell();
            *slot = make_cell(TYPE_NONE);
            if (values(slot) != AFTER_LINE_END || m_in_row || m_pos >= m_end) return false;
            const int32_t n = int32_t(stack::g_top - (slot + 1));
            for (int32_t i = 0; i < n; i++) *support::alloc_tail_cell(m_options.names->data2) = slot[1 + i];
            stack::g_top = slot;
        }
        uint32_t longest = 0, line = 0;
        while (m_pos < m_end) {
            line++;
            Cell* row = stack::push_cell();
            *row = make_cell(TYPE_NONE);
            // a line's fields go on to the whole block early when they are many
            if (values(shape == Shape::flat ? out : row) == MALFORMED) return answer(out, integer_cell(int32_t(line)));
            const uint32_t length = m_in_row + uint32_t(stack::g_top - (row + 1));
            if (longest == 0) longest = length;
            if (length != longest) return answer(out, integer_cell(NOT_ALIGNED));
            switch (shape) {
                case Shape::flat:
                    flush(out, row);
                    break;
                case Shape::columns:
                    if (m_in_row) return false;
                    to_columns(out, row, line == 1);
                    break;
                case Shape::rows:
                    flush(row, row);
                    *support::alloc_tail_cell(out->data2) = *row;
                    break;
            }
            stack::g_top = row;
        }
        return true;
    }

private:
    enum Ending { AT_END, AFTER_LINE_END, MALFORMED };

    Cell m_text;
    uint32_t m_pos = 0, m_end = 0;
    std::vector<uint32_t> m_delimiter;
    uint32_t m_quote;
    const DecodeOptions& m_options;
    bool m_single;
    uint32_t m_in_row = 0;  // fields of the line moved into its block early

    // Re-read after every allocation: the buffer may have moved.
    const T* base() const { return reinterpret_cast<const T*>(string::buffer_of(&m_text)->head_ptr()); }

    bool answer(Cell* out, const Cell& value) {
        *out = value;
        stack::g_top = out + 1;
        return true;
    }

    uint32_t delimiter_at(const T* t, uint32_t i) const {
        const uint32_t n = uint32_t(m_delimiter.size());
        if (m_end - i < n) return 0;
        for (uint32_t k = 0; k < n; k++)
            if (t[i + k] != m_delimiter[k]) return 0;
        return n;
    }

    // The fields of one line pushed, the position past its line end. When
    // the stack runs short they move into the block at target.
    Ending values(Cell* target) {
        m_in_row = 0;
        Cell* row = stack::g_top - 1;
        for (;;) {
            field();
            if (stack::g_end - stack::g_top < STACK_MARGIN) {
                m_in_row += uint32_t(stack::g_top - (row + 1));
                flush(target, row);
            }
            const T* t = base();
            if (m_pos >= m_end) return AT_END;
            if (const uint32_t d = delimiter_at(t, m_pos)) {
                m_pos += d;
                continue;
            }
            const uint32_t c = t[m_pos];
            if (c == '\n') {
                m_pos++;
            } else if (c == '\r') {
                m_pos++;
                if (m_pos < m_end && t[m_pos] == '\n') m_pos++;
            } else {
                return MALFORMED;
            }
            return AFTER_LINE_END;
        }
    }

    static constexpr int64_t STACK_MARGIN = 4096;

    // The cells above the slot appended to the block at target (made on the
    // first call when the slot is the target), the stack back to the slot.
    static void flush(Cell* target, Cell* slot) {
        Cell* first = slot + 1;
        const int32_t n = int32_t(stack::g_top - first);
        if (target->type() == TYPE_NONE) {
            block::make_holding(target, first, n, 0);
        } else {
            for (int32_t i = 0; i < n; i++) *support::alloc_tail_cell(target->data2) = first[i];
        }
        stack::g_top = first;
    }

    // The fields above the slot appended to the columns (made on the first
    // line), the stack back to the slot.
    static void to_columns(Cell* out, Cell* slot, bool first) {
        const int32_t n = int32_t(stack::g_top - (slot + 1));
        for (int32_t i = 0; first && i < n; i++) {
            Cell* column = stack::push_cell();
            block::make_at(column, 64);
            *support::alloc_tail_cell(out->data2) = *column;
            stack::pop(1);
        }
        for (int32_t i = 0; i < n; i++) {
            const NodeId column = memory::buffer_of(out->data2)->head_cell()[i].data2;
            *support::alloc_tail_cell(column) = slot[1 + i];
        }
        stack::g_top = slot;
    }

    // Pushes the field at the position as a new string and moves past it.
    void field() {
        const T* t = base();
        const uint32_t start = m_pos;
        uint32_t widest = 0;
        if (start < m_end && t[start] == m_quote) {
            uint32_t i = start + 1, pairs = 0;
            for (;;) {
                while (i < m_end && t[i] != m_quote) widest |= t[i++];
                if (i + 1 < m_end && t[i + 1] == m_quote) {
                    i += 2;
                    pairs++;
                    continue;
                }
                break;
            }
            if (i < m_end) {
                if (pairs) widest |= m_quote;
                m_pos = i + 1;
                push_string(start + 1, i, i - start - 1 - pairs, widest, pairs > 0);
                return;
            }
            widest = 0;  // the normal value counts its own
        }
        uint32_t i = start;
        if (m_single) {
            const uint32_t d = m_delimiter[0];
            while (i < m_end) {
                const uint32_t c = t[i];
                if (c == '\r' || c == '\n' || c == d) break;
                widest |= c;
                i++;
            }
        } else {
            while (i < m_end && t[i] != '\r' && t[i] != '\n' && !delimiter_at(t, i)) widest |= t[i++];
        }
        m_pos = i;
        push_string(start, i, i - start, widest, false);
    }

    // The units from..to as a string of n characters in the narrowest unit;
    // with pairs, each doubled quote gives one.
    void push_string(uint32_t from, uint32_t to, uint32_t n, uint32_t widest, bool pairs) {
        Cell* str = stack::push_cell();
        *str = make_cell(TYPE_NONE);
        const uint32_t unit = unit_for(widest);
        string::make_at(str, n, unit);
        SeriesBuffer* b = string::buffer_of(str);
        const T* t = base();  // after the allocation
        switch (unit) {
            case 1: copy_units(t, from, to, b->head_ptr(), pairs); break;
            case 2: copy_units(t, from, to, reinterpret_cast<uint16_t*>(b->head_ptr()), pairs); break;
            default: copy_units(t, from, to, reinterpret_cast<uint32_t*>(b->head_ptr()), pairs); break;
        }
        b->tail = b->head + n * unit;
        if (m_options.trim) trim_field(str);
    }

    template <typename U>
    void copy_units(const T* t, uint32_t from, uint32_t to, U* out, bool pairs) const {
        if (!pairs) {
            if constexpr (sizeof(T) == sizeof(U)) std::memcpy(out, t + from, size_t(to - from) * sizeof(T));
            else for (uint32_t i = from; i < to; i++) *out++ = U(t[i]);
            return;
        }
        for (uint32_t i = from; i < to; i++) {
            *out++ = U(t[i]);
            if (t[i] == m_quote) i++;
        }
    }

    // What trim gives, then without the quotes at both ends when it has them.
    void trim_field(Cell* str) const {
        string::trim(str, false, false, false, false, false, nullptr);
        SeriesBuffer* b = string::buffer_of(str);
        const uint32_t unit = b->unit(), n = b->used() / unit;
        if (n < 2) return;
        const uint8_t* p = b->head_ptr();
        if (string::get_char(p, unit) != m_quote || string::get_char(p + (n - 1) * unit, unit) != m_quote) return;
        string::truncate_buffer(b, n - 1);
        string::remove_unit_at(str, 0);
    }
};

// ---------------------------------------------------------------- writing

// Each value formed (a string as it stands) and, when it holds a space, a
// line break, the quote or a delimiter character, put in quotes with its
// quotes doubled; values joined by the delimiter, each record ending with LF.
// Measured in a first pass, so the text is made once at its size.
class Encoder {
public:
    Encoder(const Cell* data, const Cell* delimiter, uint32_t quote, int32_t size)
        : m_data(data), m_delimiter(delimiter_chars(delimiter)), m_quote(quote), m_size(size) {
        for (uint32_t c : {uint32_t(' '), uint32_t('\n'), uint32_t('\r'), quote}) mark_special(c);
        for (uint32_t c : m_delimiter) mark_special(c);
        for (uint32_t c : m_delimiter) m_delimiter_widest |= c;
    }

    bool run() {
        // Such a quote is found in either case by the library's writer.
        const bool letter = (m_quote | 0x20) >= 'a' && (m_quote | 0x20) <= 'z';
        if (letter || m_quote >= 0x80 || !takes_data()) return false;
        m_scratch = stack::push_cell();
        string::make_empty_at(m_scratch, 64);
        uint64_t total = 0;
        uint32_t widest = '\n';
        walk([&](const string::Units& c, bool first) {
            const Measure m = measure(c);
            total += width(c, m, first);
            widest |= m.widest | (m.special ? m_quote : 0) | (first ? 0 : m_delimiter_widest);
        }, [&] { total++; });
        if (total > MAX_UNITS) return false;
        Cell* out = stack::push_cell();
        *out = make_cell(TYPE_NONE);
        const uint32_t unit = unit_for(widest);
        string::make_at(out, uint32_t(total), unit);
        services::prefault(string::buffer_of(out)->head_ptr(), size_t(total) * unit);
        // Forming that gave other text the second time must not write past
        // the text measured: the library's writer then does the work.
        uint64_t w = 0;
        bool fits = true;
        walk([&](const string::Units& c, bool first) {
            const Measure m = measure(c);
            fits = fits && w + width(c, m, first) <= total;
            if (!fits) return;
            uint8_t* to = string::buffer_of(out)->head_ptr();  // forming may have moved it
            if (!first)
                for (uint32_t d : m_delimiter) put(to, unit, w++, d);
            write_value(c, m, to, unit, w);
        }, [&] {
            fits = fits && w < total;
            if (fits) put(string::buffer_of(out)->head_ptr(), unit, w++, '\n');
        });
        if (!fits || w != total) return false;
        SeriesBuffer* b = string::buffer_of(out);
        b->tail = b->head + uint32_t(total) * unit;
        *m_scratch = *out;
        stack::g_top = m_scratch + 1;
        return true;
    }

private:
    static constexpr uint64_t MAX_UNITS = uint64_t(1) << 29;

    struct Measure {
        uint32_t quotes = 0, widest = 0;
        bool special = false;
    };

    const Cell* m_data;
    std::vector<uint32_t> m_delimiter;
    uint32_t m_quote;
    int32_t m_size;
    uint32_t m_delimiter_widest = 0;
    bool m_ascii_special[128] = {};
    std::vector<uint32_t> m_wide_special;
    Cell* m_scratch = nullptr;

    void mark_special(uint32_t c) {
        if (c < 128) m_ascii_special[c] = true;
        else m_wide_special.push_back(c);
    }
    bool special_q(uint32_t c) const {
        if (c < 128) return m_ascii_special[c];
        return std::find(m_wide_special.begin(), m_wide_special.end(), c) != m_wide_special.end();
    }

    uint32_t data_head() const { return clipped_head(m_data, uint32_t(block::length_from_start(m_data))); }
    const Cell* data_cells() const { return memory::buffer_of(m_data->data2)->head_cell(); }

    // Blocks of equal length, or a length that is a multiple of the size.
    bool takes_data() const {
        const uint32_t end = uint32_t(block::length_from_start(m_data)), head = data_head();
        if (m_size > 0) return (end - head) % uint32_t(m_size) == 0;
        int64_t length = -1;
        for (uint32_t i = head; i < end; i++) {
            const Cell& r = data_cells()[i];
            if (!r.is(TYPE_BLOCK)) return false;
            const int64_t n = block::length_from_head(&r);
            if (length >= 0 && n != length) return false;
            length = n;
        }
        return true;
    }

    // value(chars, first in its record) for each value, line() after each record.
    template <typename V, typename L>
    void walk(V value, L line) {
        const uint32_t end = uint32_t(block::length_from_start(m_data)), head = data_head();
        const uint32_t step = m_size > 0 ? uint32_t(m_size) : 1;
        for (uint32_t r = head; r < end; r += step) {
            uint32_t node, from, to;
            if (m_size > 0) {
                node = m_data->data2, from = r, to = r + step;
            } else {
                const Cell& record = data_cells()[r];
                node = record.data2;
                to = uint32_t(block::length_from_start(&record));
                from = clipped_head(&record, to);
            }
            for (uint32_t i = from; i < to; i++) {
                const Cell v = memory::buffer_of(node)->head_cell()[i];
                if (v.is(TYPE_STRING)) {
                    value(string::units_from_head(&v), i == from);
                } else {
                    form(v);
                    value(string::units_from_head(m_scratch), i == from);
                }
            }
            line();
        }
    }

    void form(const Cell& v) {
        string::reset(m_scratch);
        Cell* slot = stack::push(&v);
        actions::form_direct(slot, m_scratch, nullptr, INT32_MAX);
        stack::pop(1);
    }

    Measure measure(const string::Units& c) const {
        Measure m;
        for (uint32_t i = 0; i < c.count; i++) {
            const uint32_t ch = string::get_char(c.p + uint64_t(i) * c.unit, c.unit);
            m.widest |= ch;
            if (special_q(ch)) {
                m.special = true;
                if (ch == m_quote) m.quotes++;
            }
        }
        return m;
    }

    static void put(uint8_t* to, uint32_t unit, uint64_t at, uint32_t c) {
        switch (unit) {
            case 1: to[at] = uint8_t(c); break;
            case 2: reinterpret_cast<uint16_t*>(to)[at] = uint16_t(c); break;
            default: reinterpret_cast<uint32_t*>(to)[at] = c; break;
        }
    }

    // The units a value takes in the text, with the delimiter before it.
    uint64_t width(const string::Units& c, const Measure& m, bool first) const {
        return (first ? 0 : m_delimiter.size()) + c.count + m.quotes + (m.special ? 2 : 0);
    }

    void write_value(const string::Units& c, const Measure& m, uint8_t* to, uint32_t unit, uint64_t& w) const {
        if (m.special) put(to, unit, w++, m_quote);
        if (!m.special && c.unit == unit) {
            std::memcpy(to + w * unit, c.p, size_t(c.count) * unit);
            w += c.count;
        } else {
            for (uint32_t i = 0; i < c.count; i++) {
                const uint32_t ch = string::get_char(c.p + uint64_t(i) * c.unit, c.unit);
                put(to, unit, w++, ch);
                if (ch == m_quote) put(to, unit, w++, ch);
            }
        }
        if (m.special) put(to, unit, w++, m_quote);
    }
};

}  // namespace

bool decode(const Cell* text, const DecodeOptions& options) {
    Cell* const top = stack::g_top;
    bool ok;
    switch (string::buffer_of(text)->unit()) {
        case 1: ok = Decoder<uint8_t>(text, options).run(); break;
        case 2: ok = Decoder<uint16_t>(text, options).run(); break;
        default: ok = Decoder<uint32_t>(text, options).run(); break;
    }
    if (ok) {
        // the answer alone, where the stack stood
        *top = *(stack::g_top - 1);
        stack::g_top = top + 1;
        return true;
    }
    stack::g_top = top;
    return false;
}

bool records(const Cell* rows, const Cell* names, int32_t n) {
    const uint32_t end = uint32_t(block::length_from_start(rows)), head = clipped_head(rows, end);
    const uint32_t name_end = uint32_t(block::length_from_start(names));
    const uint32_t first_name = clipped_head(names, name_end);
    if (n < 0 || name_end - first_name < uint32_t(n) || stack::g_end - stack::g_top < 2 * int64_t(n) + 64)
        return false;
    const Cell* cells = memory::buffer_of(rows->data2)->head_cell();
    for (uint32_t r = head; r < end; r++)
        if (!cells[r].is(TYPE_BLOCK) || block::length_from_start(&cells[r]) - block::head_index(&cells[r]) != n)
            return false;
    stack::StackScope scope;
    for (uint32_t r = head; r < end; r++) {
        Cell* record = stack::push_cell();
        *record = make_cell(TYPE_NONE);
        map::make_at(record, nullptr, n);
        // every cell re-read after the allocation above
        const Cell row = memory::buffer_of(rows->data2)->head_cell()[r];
        for (int32_t i = 0; i < n; i++) {
            stack::push(&memory::buffer_of(names->data2)->head_cell()[first_name + i]);
            stack::push(&memory::buffer_of(row.data2)->head_cell()[uint32_t(block::head_index(&row)) + i]);
        }
        map::extend_cells(record, record + 1, 2 * n, true);
        memory::buffer_of(rows->data2)->head_cell()[r] = *record;
        stack::g_top = record;
    }
    return true;
}

bool encode(const Cell* data, const Cell* delimiter, uint32_t quote, int32_t size) {
    Cell* const top = stack::g_top;
    if (Encoder(data, delimiter, quote, size).run()) {
        *top = *(stack::g_top - 1);
        stack::g_top = top + 1;
        return true;
    }
    stack::g_top = top;
    return false;
}

}  // namespace zun::csv_text
