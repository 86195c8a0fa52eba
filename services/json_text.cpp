/*
 * Reads JSON text into values on the interpreter's value stack, and writes values back out as JSON
 * text. decode picks a Decoder by the text's unit size; its recursive descent leaves one finished
 * value on the stack. encode runs an Encoder, which gathers code points in a Text buffer and
 * pushes the string once the value is complete. On both sides false means "not handled here": the
 * text or value may still be fine for the library's own grammar or writer. unescape is shared
 * ground, rewriting a string's escapes in place.
 */
#include "services/json_text.hpp"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/float_text.hpp"
#include "core/memory.hpp"
#include "core/support.hpp"
#include "core/symbols.hpp"
#include "core/unicode.hpp"
#include "datatypes/logic.hpp"
#include "datatypes/series/block.hpp"
#include "datatypes/series/map.hpp"
#include "datatypes/series/string.hpp"
#include "datatypes/word.hpp"
#include "interpreter/lexer.hpp"
#include "interpreter/stack.hpp"
#include "services/prefault.hpp"

namespace zun::json_text {

namespace {

using memory::SeriesBuffer;

// Deeper text is left to the library's grammar, which answers it (or runs out
// of parse stack) on its own terms.
constexpr size_t MAX_DEPTH = 400;
// Values nested deeper than this are left to the library's writer, which runs
// out of stack (an error) well before.
constexpr size_t MAX_WRITE_DEPTH = 10000;

// Gives -1 for a character that is no hex digit, which callers test with "< 0". Both cases count:
// 'b' and 'B' each give 11.
int hex_value(uint32_t c) {
    if (c >= '0' && c <= '9') return int(c - '0');
    if (c >= 'A' && c <= 'F') return int(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return int(c - 'a' + 10);
    return -1;
}

bool digit_q(uint32_t c) { return c >= '0' && c <= '9'; }

// The characters that end a word in source text.
bool not_word_char_q(uint32_t c) {
    // key() keeps a key as a string when it holds one of these characters, so "first name" stays a
    // string because of its space.
    switch (c) {
        case '/': case '\\': case '^': case ',': case '[': case ']': case '(': case ')': case '{':
        case '}': case '"': case '#': case '%': case '$': case '@': case ':': case ';': case '\n':
        case 0xA0: case ' ': case '\t': case '\r': case '<': case '>':
            return true;
        default:
            return false;
    }
}

void append_utf8(std::string& out, uint32_t c) {
    uint8_t bytes[4];
    out.append(reinterpret_cast<const char*>(bytes), unicode::encode_utf8_char(c, bytes));
}

// T: the text's unit (uint8_t, uint16_t or uint32_t).
template <typename T>
class Decoder {
public:
    // Reading starts at the cell's own position, not at the buffer's start, so a series moved
    // forward is read from there. Positions count units of T, not bytes, so T must match the
    // buffer's unit, which decode sees to.
    explicit Decoder(const Cell* text) : m_text(*text) {
        SeriesBuffer* b = string::buffer_of(&m_text);
        m_pos = uint32_t(std::max(string::head_index(&m_text), 0));
        m_end = b->used() / m_unit;
    }

    // The whole text: one value with blanks around it.
    bool run() { return value(0) && m_pos == m_end; }

private:
    static constexpr uint32_t m_unit = sizeof(T);
    Cell m_text;
    uint32_t m_pos, m_end;
    // Key text (UTF-8) to the word it becomes, or none where it stays a string.
    std::unordered_map<std::string, Cell> m_keys;
    // Scratch for the UTF-8 spelling of the key at hand, a member so that its storage is reused
    // from one key to the next.
    std::string m_key;

    // Re-read after every allocation: the buffer may have moved.
    const T* base() const { return reinterpret_cast<const T*>(string::buffer_of(&m_text)->head_ptr()); }
    static uint32_t at(const T* p, uint32_t i) { return p[i]; }
    uint32_t at(uint32_t i) const { return at(base(), i); }

    // One base pointer can serve the whole loop because nothing in it allocates.
    void blanks() {
        const T* p = base();
        while (m_pos < m_end) {
            const uint32_t c = at(p, m_pos);
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n') break;
            m_pos++;
        }
    }

    // Moves the position only on a full match. What follows the word is not looked at here: for
    // "truex" the position stops at x, and the caller refuses it because it is neither a separator
    // nor the end of the text.
    bool literal(const char* word) {
        const T* p = base();
        const uint32_t n = uint32_t(std::strlen(word));
        if (m_end - m_pos < n) return false;
        for (uint32_t i = 0; i < n; i++)
            if (at(p, m_pos + i) != uint8_t(word[i])) return false;
        m_pos += n;
        return true;
    }

    // Pushes one value; false for text the grammar would not take.
    bool value(size_t depth) {
        // Blanks are skipped on both sides of the value, so array, object and run can look
        // straight at the character under the position. On success the stack has grown by exactly
        // one cell; on failure half-built cells may remain, and decode drops them.
        blanks();
        if (m_pos >= m_end) return false;
        bool ok;
        switch (at(m_pos)) {
            case 't': ok = literal("true") && push(logic::make_value(true)); break;
            case 'f': ok = literal("false") && push(logic::make_value(false)); break;
            case 'n': ok = literal("null") && push(make_cell(TYPE_NONE)); break;
            case '[': ok = array(depth + 1); break;
            case '{': ok = object(depth + 1); break;
            case '"': ok = string_value(); break;
            default: ok = number(); break;
        }
        if (!ok) return false;
        blanks();
        return true;
    }

    // Answers true so that it can close a && chain in value and number.
    static bool push(const Cell& cell) {
        stack::push(&cell);
        return true;
    }

    // The items of an array or the pairs of an object wait on the value stack
    // above the slot that takes the block or map, which is then made at its
    // final size in one step. When the stack runs short they move into it
    // early and the rest are added one by one.
    static constexpr int64_t STACK_MARGIN = 4096;

    // Counted in cells. It is tested after each item or pair; a container can flush its own cells
    // but not those that outer containers hold below its slot, hence the wide margin.
    static bool stack_short() { return stack::g_end - stack::g_top < STACK_MARGIN; }

    // The cells above the slot into its block or map (made on the first call).
    static void flush(Cell* slot, bool pairs) {
        // The slot's type tells the state: none means the container is not made yet, so the first
        // call creates it with room for n items and later calls add to it. For an empty array or
        // object n is 0 and an empty container is made.
        Cell* first = slot + 1;
        const int32_t n = int32_t(stack::g_top - first);
        if (slot->type() == TYPE_NONE) {
            if (pairs) map::make_at(slot, nullptr, n);
            else block::make_at(slot, n);
        }
        if (pairs) {
            map::extend_cells(slot, first, n, true);
        } else {
            for (int32_t i = 0; i < n; i++) *support::alloc_tail_cell(slot->data2) = first[i];
        }
        // Lowered only after the copying. Until then the cells still count as in use, so nothing
        // pushed meanwhile can land on them.
        stack::g_top = first;
    }

    bool array(size_t depth) {
        if (depth > MAX_DEPTH) return false;
        m_pos++;
        // The slot sits below the items and becomes the finished block. It must be none from the
        // start, since flush takes none as "not made yet".
        Cell* slot = stack::push_cell();
        *slot = make_cell(TYPE_NONE);
        blanks();
        if (m_pos < m_end && at(m_pos) == ']') {
            m_pos++;
            flush(slot, false);
            return true;
        }
        // A comma must be followed by another value. For "[1,]" the next call of value meets the
        // bracket, falls through to number and fails, so the text is refused.
        for (;;) {
            if (!value(depth)) return false;
            if (stack_short()) flush(slot, false);
            if (m_pos >= m_end) return false;
            const uint32_t c = at(m_pos++);
            if (c == ']') break;
            if (c != ',') return false;
        }
        flush(slot, false);
        return true;
    }

    bool object(size_t depth) {
        if (depth > MAX_DEPTH) return false;
        m_pos++;
        // Stack layout from here up: slot, key, value, key, value. flush runs only after a whole
        // pair, so it never sees a key without its value.
        Cell* slot = stack::push_cell();
        *slot = make_cell(TYPE_NONE);
        blanks();
        if (m_pos < m_end && at(m_pos) == '}') {
            m_pos++;
        } else {
            for (;;) {
                blanks();
                if (m_pos >= m_end || at(m_pos) != '"' || !string_value()) return false;
                // string_value has just pushed the key; key() turns that same cell into a word or
                // leaves it a string. A false here ends the whole decode, not just this pair.
                if (!key(stack::top())) return false;
                blanks();
                if (m_pos >= m_end || at(m_pos) != ':') return false;
                m_pos++;
                if (!value(depth)) return false;
                if (stack_short()) flush(slot, true);
                if (m_pos >= m_end) return false;
                const uint32_t c = at(m_pos++);
                if (c == '}') break;
                if (c != ',') return false;
            }
        }
        // Put in case-sensitively: keys differing in case stay apart.
        flush(slot, true);
        return true;
    }

    // Pushes the string from the quote at the position, in the narrowest
    // unit that holds its characters.
    bool string_value() {
        // Works in two passes. The first checks the text up to the closing quote and finds the
        // unit needed; the second copies the raw units, escapes included, into a new string, which
        // unescape then shrinks in place.
        m_pos++;
        const uint32_t start = m_pos;
        bool escapes = false;
        uint32_t widest = 0;
        const T* p = base();
        for (;;) {
            if (m_pos >= m_end) return false;
            const uint32_t c = p[m_pos];
            if (c == '"') break;
            if (c < 32) return false;
            if (c != '\\') {
                // Collecting bits with OR is enough, as the limits tested later are powers of two:
                // 0x41 | 0xE9 stays below 0x100 and needs one byte, while adding 0x20AC calls for
                // two. Escapes are left out, being plain ASCII in their raw form; unescape deals
                // with wider results.
                widest |= c;
                m_pos++;
                continue;
            }
            escapes = true;
            if (m_pos + 1 >= m_end) return false;
            switch (p[m_pos + 1]) {
                case '"': case 't': case '\\': case '/': case 'n': case 'r': case 'b': case 'f':
                    m_pos += 2;
                    break;
                case 'u':
                    // Six units are the backslash, the u and four digits. Surrogate halves are not
                    // paired here; unescape does that.
                    if (m_end - m_pos < 6) return false;
                    for (uint32_t i = 2; i < 6; i++)
                        if (hex_value(p[m_pos + i]) < 0) return false;
                    m_pos += 6;
                    break;
                default:
                    return false;
            }
        }
        const uint32_t n = m_pos - start;
        m_pos++;
        Cell* str = stack::push_cell();
        *str = make_cell(TYPE_NONE);
        if (n == 0) {
            string::make_empty_at(str, 0);
            return true;
        }
        const uint32_t unit = widest < 0x100 ? 1 : widest < 0x10000 ? 2 : 4;
        string::make_at(str, n, unit);
        SeriesBuffer* b = string::buffer_of(str);
        // base() is asked again because make_at allocated, so the pointer p from the first pass
        // may be stale.
        const T* from = base() + start;
        switch (unit) {
            case 1: copy_units(from, b->head_ptr(), n); break;
            case 2: copy_units(from, reinterpret_cast<uint16_t*>(b->head_ptr()), n); break;
            default: copy_units(from, reinterpret_cast<uint32_t*>(b->head_ptr()), n); break;
        }
        // The units were copied straight into the buffer's memory, so its tail has to be set by
        // hand, in bytes.
        b->tail = b->head + n * unit;
        return !escapes || unescape(str);
    }

    template <typename U>
    static void copy_units(const T* from, U* to, uint32_t n) {
        // The casting branch loses nothing when it narrows, because the target unit was picked
        // from the widest character in the range.
        if constexpr (sizeof(T) == sizeof(U)) std::memcpy(to, from, size_t(n) * sizeof(T));
        else for (uint32_t i = 0; i < n; i++) to[i] = U(from[i]);
    }

    // A key becomes a word when its text reads back as that word. Keys that
    // might read as something else are left to the library (false).
    bool key(Cell* str) {
        // There are three outcomes. "user_id" becomes a word. "1st", "a b" and the empty key stay
        // strings and give true. A key such as "x+y", with no character that ends a word but one
        // outside the plain set, gives false, and the whole text goes to the library.
        SeriesBuffer* b = string::buffer_of(str);
        const uint32_t unit = b->unit(), n = b->used() / unit;
        m_key.clear();
        bool word_like = n > 0, plain = true;
        for (uint32_t i = 0; i < n; i++) {
            const uint32_t c = string::get_char(b->head_ptr() + uint64_t(i) * unit, unit);
            if (not_word_char_q(c) || (i == 0 && (digit_q(c) || c == '\''))) word_like = false;
            if (!plain_word_char_q(c, i == 0)) plain = false;
            append_utf8(m_key, c);
        }
        if (!word_like) return true;
        if (!plain) return false;
        auto found = m_keys.find(m_key);
        // Each spelling is made into a word once per decode and copied from the cache after that,
        // which pays off for arrays of objects with the same keys. The lookup is by exact
        // spelling, so "Name" and "name" have separate entries.
        if (found == m_keys.end()) {
            stack::StackScope scope;  // the maker pushes its answer
            found = m_keys.emplace(m_key, *word::make(nullptr, str, TYPE_WORD)).first;
        }
        *str = found->second;
        return true;
    }

    // Characters of words that the lexer surely reads as that word.
    static bool plain_word_char_q(uint32_t c, bool first) {
        // Kept narrow on purpose of certainty: a character missing here costs speed, as the
        // library then takes the text, while a wrong one added could turn a key into a different
        // value than the lexer gives.
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') return true;
        return !first && (digit_q(c) || c == '-' || c == '?' || c == '!' || c == '*');
    }

    // Called only on text that number() has already matched, so the characters are digits, signs,
    // a point or an exponent letter and fit a char.
    static std::string ascii_of(const T* p, uint32_t n) {
        std::string out(n, '\0');
        for (uint32_t i = 0; i < n; i++) out[i] = char(at(p, i));
        return out;
    }

    // What the lexer reads for the same text: integer!, or float! for a
    // fraction, an exponent or an integer too big.
    bool number() {
        // First walks the JSON number grammar, then hands the matched span to the lexer's
        // scanners. The caller has made sure that at least one character is left.
        const uint32_t start = m_pos;
        const T* p = base();
        if (at(p, m_pos) == '-') m_pos++;
        if (m_pos >= m_end || !digit_q(at(p, m_pos))) return false;
        // After a leading zero no more digits are taken. For "012" the position stops at 1, and
        // the caller refuses the text for want of a separator.
        if (at(p, m_pos++) != '0')
            while (m_pos < m_end && digit_q(at(p, m_pos))) m_pos++;
        bool fraction = false;
        if (m_pos < m_end && at(p, m_pos) == '.') {
            // A point needs a digit after it, so "1." is refused; the exponent below has the same
            // rule after its optional sign.
            if (m_pos + 1 >= m_end || !digit_q(at(p, m_pos + 1))) return false;
            m_pos++;
            while (m_pos < m_end && digit_q(at(p, m_pos))) m_pos++;
            fraction = true;
        }
        if (m_pos < m_end && (at(p, m_pos) == 'e' || at(p, m_pos) == 'E')) {
            uint32_t q = m_pos + 1;
            if (q < m_end && (at(p, q) == '+' || at(p, q) == '-')) q++;
            if (q >= m_end || !digit_q(at(p, q))) return false;
            m_pos = q;
            while (m_pos < m_end && digit_q(at(p, m_pos))) m_pos++;
            fraction = true;
        }
        const uint8_t* text = reinterpret_cast<const uint8_t*>(p + start);
        const int32_t length = int32_t(m_pos - start);
        if (!fraction) {
            int32_t n = 0;
            const lexer::ScanStatus s = lexer::scan_integer(text, length, m_unit, &n);
            if (s == lexer::SCAN_OK) return push(integer_cell(n));
            // Overflow is the one failure that goes on, to be read as a float: 3000000000 is
            // beyond a 32-bit integer and becomes 3000000000.0.
            if (s != lexer::SCAN_OVERFLOW) return false;
        }
        double d = 0;
        if (lexer::scan_float(text, length, m_unit, &d) != lexer::SCAN_OK) {
            // longer than the lexer's floats: the grammar has checked the digits
            const std::string digits = ascii_of(p + start, uint32_t(length));
            int rest = 0;
            const auto* bytes = reinterpret_cast<const uint8_t*>(digits.data());
            d = dtoa::strtod(bytes, bytes + digits.size(), 0, &rest);
            if (rest != 0) return false;
        }
        // No float holds it: refused by name rather than loaded as an
        // infinity that no JSON text can spell again.
        if (!std::isfinite(d)) {
            const std::string digits = ascii_of(p + start, uint32_t(length));
            support::fire_error(ErrorId::script_invalid_data,
                                string::load_c_text(digits.data(), uint32_t(digits.size()), 0));
        }
        Cell f = make_cell(TYPE_FLOAT);
        f.set_double(d);
        return push(f);
    }
};

// Code points written one after another; the string made of them takes the
// narrowest unit that holds them all.
// The units are kept between calls (encoding runs no user code, so one
// text is written at a time): a large document is not regrown, nor its
// pages faulted in afresh, on every call. A very large one is let go.
class Text {
public:
    // Takes over the kept buffer and zeroes g_capacity with it. Should a second Text start while
    // this one lives, it finds no buffer and no capacity, and so allocates its own.
    Text() : m_units(std::move(g_units)), m_capacity(g_capacity) { g_capacity = 0; }
    ~Text() {
        if (m_capacity <= KEEP_UNITS) {
            g_units = std::move(m_units);
            g_capacity = m_capacity;
        }
    }
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;

    // Makes sure k more units fit after m_size. Growth at least doubles, which keeps long runs of
    // put cheap; the first put into an empty Text allocates 0 + 1 + 4096 = 4097 units. Only the
    // units in use are copied over.
    void room(size_t k) {
        if (m_size + k <= m_capacity) return;
        m_capacity = std::max(m_capacity * 2, m_size + k + 4096);
        auto* grown = new uint32_t[m_capacity];
        if (m_size) std::memcpy(grown, m_units.get(), m_size * sizeof(uint32_t));
        m_units.reset(grown);
    }
    void put(uint32_t c) {
        room(1);
        m_units[m_size++] = c;
        m_widest |= c;
    }
    // Room must be made first.
    void put_unchecked(uint32_t c) {
        m_units[m_size++] = c;
        m_widest |= c;
    }
    Text& operator+=(char c) {
        put(uint8_t(c));
        return *this;
    }
    // m_widest is left alone, since a byte is below 0x100 and cannot change the unit chosen. The
    // length comes from strlen, so text given here ends at its first zero byte, also when it comes
    // through the std::string overload.
    Text& operator+=(const char* s) {
        const size_t k = std::strlen(s);
        room(k);
        for (size_t i = 0; i < k; i++) m_units[m_size++] = uint8_t(s[i]);
        return *this;
    }
    Text& operator+=(const std::string& s) { return *this += s.c_str(); }
    Text& operator+=(const std::u32string& s) {
        for (uint32_t c : s) put(c);
        return *this;
    }

    void push_string() const {
        // m_widest is the OR of the code points written, not their maximum; against limits that
        // are powers of two both give the same unit.
        const uint32_t unit = m_widest < 0x100 ? 1 : m_widest < 0x10000 ? 2 : 4;
        const uint32_t n = uint32_t(m_size);
        Cell* str = stack::push_cell();
        *str = make_cell(TYPE_NONE);
        string::make_at(str, n, unit);
        SeriesBuffer* b = string::buffer_of(str);
        uint8_t* to = b->head_ptr();
        services::prefault(to, size_t(n) * unit);
        const uint32_t* from = m_units.get();
        switch (unit) {
            case 1: for (uint32_t i = 0; i < n; i++) to[i] = uint8_t(from[i]); break;
            case 2: for (uint32_t i = 0; i < n; i++) reinterpret_cast<uint16_t*>(to)[i] = uint16_t(from[i]); break;
            default: if (n) std::memcpy(to, from, size_t(n) * 4); break;
        }
        b->tail = b->head + n * unit;
    }

private:
    // 2^24 units of four bytes are 64 MiB. A larger buffer is freed with its Text, and the next
    // one starts from nothing.
    static constexpr size_t KEEP_UNITS = size_t(1) << 24;
    static inline std::unique_ptr<uint32_t[]> g_units;
    static inline size_t g_capacity = 0;

    std::unique_ptr<uint32_t[]> m_units;
    size_t m_size = 0, m_capacity = 0;
    uint32_t m_widest = 0;
};

// Walks a value recursively and appends its JSON to out. False from a nested value passes straight
// up; out, m_level and m_open are then left half done, so an encoder that has failed must not be
// used again.
class Encoder {
public:
    // A string as indent turns on line breaks, and its characters from its current position on are
    // repeated once per level. Any other type of cell gives compact output.
    Encoder(const Cell* indent, bool ascii) : m_pretty(indent->is(TYPE_STRING)), m_ascii(ascii) {
        if (m_pretty) {
            Cell text = *indent;
            SeriesBuffer* b = string::buffer_of(&text);
            const uint32_t unit = b->unit(), n = b->used() / unit;
            for (uint32_t i = uint32_t(std::max(string::head_index(&text), 0)); i < n; i++)
                m_indent += char32_t(string::get_char(b->head_ptr() + uint64_t(i) * unit, unit));
        }
    }

    Text out;

    // Nothing allocates series while writing: cells stay where they are.
    bool value(const Cell& v) {
        switch (v.type()) {
            case TYPE_NONE: out += "null"; return true;
            case TYPE_LOGIC: out += v.data1 ? "true" : "false"; return true;
            case TYPE_INTEGER: out += std::to_string(v.as_int()); return true;
            case TYPE_FLOAT: case TYPE_PERCENT: {
                const double d = v.as_double();
                // JSON has no spelling for infinities or NaN, so a value holding one is refused as
                // a whole.
                if (!std::isfinite(d)) return false;
                out += dtoa::form_float(d, 0, true);
                return true;
            }
            case TYPE_STRING: string_value(v); return true;
            case TYPE_BLOCK: return array(v);
            case TYPE_MAP: return object(v);
            default: return false;
        }
    }

private:
    std::u32string m_indent;
    bool m_pretty, m_ascii;
    int m_level = 0;
    std::vector<std::pair<uint32_t, uint32_t>> m_open;  // the containers being written

    void new_line() {
        out += '\n';
        for (int i = 0; i < m_level; i++) out += m_indent;
    }

    // Refuses a container that is already being written, which is how a block holding itself is
    // caught instead of recursing without end. Containers are removed again when they close, so
    // the same block twice side by side is fine. The index is part of the identity: one block seen
    // from two positions counts as two.
    bool enter(uint32_t node, uint32_t index) {
        if (m_open.size() >= MAX_WRITE_DEPTH) return false;
        for (const auto& o : m_open)
            if (o.first == node && o.second == index) return false;
        m_open.emplace_back(node, index);
        return true;
    }

    void escaped(uint32_t c) {
        static const char HEX[] = "0123456789ABCDEF";
        switch (c) {
            case '"': out += "\\\""; return;
            case '\\': out += "\\\\"; return;
            case 8: out += "\\b"; return;
            case 12: out += "\\f"; return;
            case 10: out += "\\n"; return;
            case 13: out += "\\r"; return;
            case 9: out += "\\t"; return;
            default: break;
        }
        auto unit = [&](uint32_t u) {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out += HEX[(u >> shift) & 15];
        };
        if (c <= 0xFFFF) {
            unit(c);
        } else {
            const uint32_t n = c - 0x10000;
            unit(0xD800 + (n >> 10));
            unit(0xDC00 + (n & 1023));
        }
    }

    void character(uint32_t c) {
        // The same test stands in string_value's loop; the two have to agree, or keys held as
        // words would be escaped differently from strings.
        const bool normal = c >= 32 && c != '"' && c != '\\' && (!m_ascii || c <= 127);
        if (normal) out.put(c);
        else escaped(c);
    }

    void string_value(const Cell& v) {
        SeriesBuffer* b = string::buffer_of(&v);
        const uint32_t unit = b->unit(), n = b->used() / unit;
        const uint32_t head = uint32_t(std::max(string::head_index(&v), 0));
        out += '"';
        // One unit for each character left plus one for the closing quote, so that the loop can
        // write without a check per character. An escape takes more than one unit, which is why
        // room is asked for again after it.
        if (head < n) out.room(n - head + 1);
        for (uint32_t i = head; i < n; i++) {
            const uint32_t c = string::get_char(b->head_ptr() + uint64_t(i) * unit, unit);
            if (c >= 32 && c != '"' && c != '\\' && (!m_ascii || c <= 127)) {
                out.put_unchecked(c);
            } else {
                escaped(c);
                out.room(n - i);  // what the escape took of the room made above
            }
        }
        out += '"';
    }

    bool array(const Cell& v) {
        const uint32_t head = uint32_t(std::max(block::head_index(&v), 0));
        const uint32_t n = uint32_t(block::length_from_start(&v));
        // Covers an empty block and one positioned at its tail. Neither is entered in m_open, so
        // there is nothing to pop.
        if (head >= n) {
            out += "[]";
            return true;
        }
        if (!enter(v.data2, head)) return false;
        out += '[';
        m_level++;
        for (uint32_t i = head; i < n; i++) {
            if (i > head) out += ',';
            if (m_pretty) new_line();
            if (!value(memory::buffer_of(v.data2)->head_cell()[i])) return false;
        }
        // The level drops before the line break, so the closing bracket lines up with the line
        // that opened the container.
        m_level--;
        if (m_pretty) new_line();
        out += ']';
        m_open.pop_back();
        return true;
    }

    bool object(const Cell& v) {
        SeriesBuffer* b = memory::buffer_of(v.data2);
        const Cell* cells = b->head_cell();
        const uint32_t n = b->used() / sizeof(Cell);
        bool first = true;
        // Keys are checked before anything of this map is written. Cells come in pairs, key then
        // value, and a value with a zero header marks a pair to pass over, here and in the writing
        // loop.
        for (uint32_t i = 0; i + 1 < n; i += 2) {
            if (cells[i + 1].header == 0) continue;  // a removed entry
            const uint32_t t = cells[i].type();
            if (t != TYPE_SET_WORD && t != TYPE_WORD && t != TYPE_STRING) return false;
        }
        for (uint32_t i = 0; i + 1 < n; i += 2) {
            if (cells[i + 1].header == 0) continue;
            // The opening brace waits for the first live entry. A map whose entries are all
            // removed therefore never enters m_open and is written as {} below. Maps are entered
            // with index 0, as no position is read from them.
            if (first) {
                if (!enter(v.data2, 0)) return false;
                out += '{';
                m_level++;
            } else {
                out += ',';
            }
            first = false;
            if (m_pretty) new_line();
            if (cells[i].is(TYPE_STRING)) {
                string_value(cells[i]);
            } else {
                out += '"';
                const std::string_view name = symbol::name(cells[i].data2);
                const uint8_t* s = reinterpret_cast<const uint8_t*>(name.data());
                for (size_t k = 0; k < name.size();) {
                    uint32_t c = s[k];
                    // Symbol names are UTF-8 and are turned back into code points so that
                    // character() can escape them. The bytes C3 A9 have length 2: C3 & 1F is 3,
                    // and 3 << 6 | 29 gives E9. The inner loop also stops at the name's end.
                    const size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
                    c = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
                    for (size_t j = 1; j < len && k + j < name.size(); j++) c = c << 6 | (s[k + j] & 0x3F);
                    k += len;
                    character(c);
                }
                out += '"';
            }
            out += m_pretty ? ": " : ":";
            if (!value(cells[i + 1])) return false;
        }
        if (first) {
            out += "{}";
            return true;
        }
        m_level--;
        if (m_pretty) new_line();
        out += '}';
        m_open.pop_back();
        return true;
    }
};

}  // namespace

// Reads at r and writes at w in the same buffer. This works because an escape always shrinks to
// one character, so w never passes r. On false the text may already be partly rewritten, and the
// caller has to discard it.
bool unescape(Cell* str) {
    const uint32_t head = uint32_t(std::max(string::head_index(str), 0));
    SeriesBuffer* b = string::buffer_of(str);
    const uint32_t end = b->used() / b->unit();
    // The unit is asked for on each read, through b by reference, because writing a character may
    // change the buffer's width. Positions and end count characters, so they stay valid across
    // such a change.
    auto at = [&](uint32_t i) { return string::get_char(b->head_ptr() + uint64_t(i) * b->unit(), b->unit()); };
    auto hex4 = [&](uint32_t i, uint32_t* v) {
        if (i + 4 > end) return false;
        *v = 0;
        for (uint32_t k = 0; k < 4; k++) {
            const int d = hex_value(at(i + k));
            if (d < 0) return false;
            *v = *v << 4 | uint32_t(d);
        }
        return true;
    };
    uint32_t w = head;
    for (uint32_t r = head; r < end;) {
        uint32_t c = at(r++);
        if (c == '\\') {
            if (r >= end) return false;
            switch (c = at(r++)) {
                case '"': case '\\': case '/': break;
                case 'b': c = 8; break;
                case 'f': c = 12; break;
                case 'n': c = 10; break;
                case 'r': c = 13; break;
                case 't': c = 9; break;
                case 'u': {
                    if (!hex4(r, &c)) return false;
                    r += 4;
                    if (c >= 0xDC00 && c <= 0xDFFF) return false;  // a low half alone is no character
                    if (c >= 0xD800 && c <= 0xDBFF) {
                        uint32_t low = 0;
                        if (r + 6 > end || at(r) != '\\' || at(r + 1) != 'u' || !hex4(r + 2, &low) ||
                            low < 0xDC00 || low > 0xDFFF)
                            return false;
                        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                        r += 6;
                    }
                    break;
                }
                default: return false;
            }
        }
        // Up to the first escape w equals the place just read, so the characters match and nothing
        // is written. set_char_at hands back the buffer to go on with, and b must take it.
        if (at(w) != c) b = string::set_char_at(b, w, c);
        w++;
    }
    // Cuts off what the shrinking left behind: raw a\nb has four characters, and three remain.
    string::truncate_buffer(b, w);
    str->header &= ~NEW_LINE_FLAG;  // a copy of the text keeps its cell's mark
    return true;
}

// On true the value is on top of the stack. On false the stack top goes back to where it was,
// which drops whatever a partial parse had pushed, so the caller can pass the same text on to the
// library.
bool decode(const Cell* text) {
    Cell* const top = stack::g_top;
    bool ok;
    switch (string::buffer_of(text)->unit()) {
        case 1: ok = Decoder<uint8_t>(text).run(); break;
        case 2: ok = Decoder<uint16_t>(text).run(); break;
        default: ok = Decoder<uint32_t>(text).run(); break;
    }
    if (ok) return true;
    stack::g_top = top;
    return false;
}

// The string is pushed only after the whole value has been written, so a refusal leaves the stack
// as it was and no partial text gets out.
bool encode(const Cell* value, const Cell* indent, bool ascii) {
    Encoder encoder(indent, ascii);
    if (!encoder.value(*value)) return false;
    encoder.out.push_string();
    return true;
}

}  // namespace zun::json_text
