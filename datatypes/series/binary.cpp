/*
 * Converts bytes to and from base 2, 16, 58 and 64 text, and implements the actions of a binary
 * series, a cell holding a buffer node and a head offset. Encoders and decoders write into room
 * the caller provides, sized by encoded_room and decoded_room. Values to append, insert or change
 * are first gathered in a ByteSink and then spliced into the buffer, with an owner told before and
 * after. Allocation, growth and owner handlers can move or reshape a buffer, so pointers and
 * positions must be read again after them.
 */
#include "datatypes/series/binary.hpp"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <vector>

#include "core/memory.hpp"
#include "core/ownership.hpp"
#include "core/support.hpp"
#include "core/symbols.hpp"
#include "core/unicode.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/series/series.hpp"
#include "datatypes/series/string.hpp"
#include "interpreter/actions.hpp"
#include "datatypes/series/image.hpp"
#include "interpreter/interrupt.hpp"
#include "interpreter/stack.hpp"

namespace zun::binary {

using memory::SeriesBuffer;

// ================================================================ encodings

namespace {

constexpr char BASE64_ALPHABET[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// The characters 0, I, O and l are absent, so the table rejects them. The digit for zero is 1,
// which is why leading zero bytes appear as leading 1s in the text.
constexpr char BASE58_ALPHABET[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

// Decoder table entries besides digit values.
constexpr int8_t BAD = -1;
// Passed over without disturbing a group in progress, so a group may be split by spaces or line
// ends.
constexpr int8_t SKIP = -2;
constexpr int8_t PAD = -3;
// Starts a comment that runs to the next line feed, or to the end of the text if there is none.
constexpr int8_t COMMENT = -4;

// Every byte has an entry (those from 128 on are BAD), so a byte text's
// digits are looked up with no range check; all non-digits are negative.
struct DigitTable {
    int8_t value[256];
};

// Base 64 and base 58 skip the same few control characters, space and the
// apostrophe (a digit-group separator); every other unknown character fails.
constexpr DigitTable make_table(const char* alphabet, bool pad) {
    DigitTable t{};
    // Zero is a valid digit value, so the zero-filled table must first be set to BAD or every
    // unlisted byte would decode as the first digit of the alphabet.
    for (int8_t& v : t.value) v = BAD;
    // The position in the alphabet is the digit's value: in base 64, A gives 0, a gives 26 and the
    // character 0 gives 52.
    for (int i = 0; alphabet[i]; i++) t.value[uint8_t(alphabet[i])] = int8_t(i);
    for (int c : {8, 9, 10, 12, 13, 32, 39}) t.value[c] = SKIP;
    t.value[uint8_t(';')] = COMMENT;
    if (pad) t.value[uint8_t('=')] = PAD;
    return t;
}
constexpr DigitTable BASE64_TABLE = make_table(BASE64_ALPHABET, true);
constexpr DigitTable BASE58_TABLE = make_table(BASE58_ALPHABET, false);

// Code points of a text of 1-, 2- or 4-byte units.
struct TextReader {
    const uint8_t* text;
    // Counts units, not bytes, as does the position i below.
    uint32_t n;
    uint32_t unit;
    uint32_t i = 0;
    bool done() const { return i >= n; }
    // Does no end check, so done() must be false before each call. The index is widened before it
    // is multiplied by the unit, because a long text of 4-byte units has offsets beyond 32 bits.
    uint32_t next() { return string::get_char(text + size_t(i++) * unit, unit); }
    // Past the line feed that ends a comment.
    void skip_comment() {
        while (!done() && next() != '\n') {
        }
    }
};

// Scratch for base 58, which needs room besides its output. Taken out of the
// thread's spare vector for the call, so a nested use gets its own.
class Scratch {
public:
    // The area starts zero-filled whatever the spare vector held before. The base 58 encoder
    // depends on that, since it multiplies digits it has not written yet.
    explicit Scratch(size_t n) : m_bytes(std::move(spare())) { m_bytes.assign(n, 0); }
    ~Scratch() {
        // Areas up to 1 MiB go back to the thread for the next call; a larger one is freed here,
        // so one huge conversion doesn't pin its memory.
        if (m_bytes.capacity() <= (1u << 20)) spare() = std::move(m_bytes);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    uint8_t* data() { return m_bytes.data(); }

private:
    static std::vector<uint8_t>& spare() {
        static thread_local std::vector<uint8_t> bytes;
        return bytes;
    }
    std::vector<uint8_t> m_bytes;
};

}  // namespace

// Upper bound on the characters for n bytes, exact except in base 58. For 4 bytes, base 64 gives
// (4 + 2) / 3 * 4 = 8, padding included. An unknown base gives 0, so no room at all. The 64-bit
// result keeps n * 8 from wrapping for large inputs.
uint64_t encoded_room(int base, uint64_t n) {
    switch (base) {
        case 2: return n * 8;
        case 16: return n * 2;
        case 58: return n * 2 + 1;
        case 64: return (n + 2) / 3 * 4;
        default: return 0;
    }
}

// Upper bound on the bytes n characters can give; skipped characters only lower the real count.
// Base 64 rounds up to whole groups because the padding may be left out: 2 characters reserve 3
// bytes though they give 1. Base 58 reserves a byte per digit, since the decoder also uses the
// output as its working area.
uint64_t decoded_room(int base, uint64_t n) {
    switch (base) {
        case 2: return n / 8;
        case 16: return n / 2;
        case 58: return n;
        case 64: return (n + 3) / 4 * 3;
        default: return 0;
    }
}

// Writes the highest bit first, so 65 becomes 01000001. Like the other encoders it adds no
// terminator and returns the position after the last character, from which the caller gets the
// length.
char* encode_base2(char* out, const uint8_t* bytes, uint32_t n) {
    for (uint32_t i = 0; i < n; i++)
        for (int bit = 7; bit >= 0; bit--) *out++ = char('0' + ((bytes[i] >> bit) & 1));
    return out;
}

// High half first, then low. The second call passes the whole byte, so it relies on hex_digit
// looking at the low four bits alone.
char* encode_base16(char* out, const uint8_t* bytes, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) {
        *out++ = hex_digit(bytes[i] >> 4);
        *out++ = hex_digit(bytes[i]);
    }
    return out;
}

// The two digits of every 12 bits, for the encoder's whole groups.
struct DigitPairs {
    char pair[4096][2];
};
constexpr DigitPairs make_digit_pairs() {
    DigitPairs t{};
    // Splits each 12-bit value into its upper and lower six bits, one digit for each. Two lookups
    // then replace four when a 24-bit group is encoded.
    for (int v = 0; v < 4096; v++) {
        t.pair[v][0] = BASE64_ALPHABET[v >> 6];
        t.pair[v][1] = BASE64_ALPHABET[v & 63];
    }
    return t;
}
constexpr DigitPairs BASE64_PAIRS = make_digit_pairs();

// Handles whole groups of three bytes by the pair table, then one last group of one or two bytes
// with padding. The single byte 4D gives v = 4D0000, whose upper two digits are 19 and 16, so the
// text is TQ==.
char* encode_base64(char* out, const uint8_t* bytes, uint32_t n) {
    uint32_t i = 0;
    for (; i + 3 <= n; i += 3) {
        uint32_t v = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        std::memcpy(out, BASE64_PAIRS.pair[v >> 12], 2);
        std::memcpy(out + 2, BASE64_PAIRS.pair[v & 4095], 2);
        out += 4;
    }
    if (uint32_t rest = n - i) {
        // The second byte is read only when there is one; with one byte left, bytes[i + 1] would
        // lie past the input.
        uint32_t v = uint32_t(bytes[i]) << 16 | (rest == 2 ? uint32_t(bytes[i + 1]) << 8 : 0);
        *out++ = BASE64_ALPHABET[v >> 18];
        *out++ = BASE64_ALPHABET[(v >> 12) & 63];
        *out++ = rest == 2 ? BASE64_ALPHABET[(v >> 6) & 63] : '=';
        *out++ = '=';
    }
    return out;
}

// Treats the bytes after the leading zeros as one big number and converts it by repeated multiply
// and add. For 01 00 the first byte leaves digit 1; the second makes 256 * 1 + 0 = 256, which is
// digit 24 with carry 4, so the digits are 4 and 24 and the text is 5R. Input of zeros alone gives
// as many 1s and no other digit.
char* encode_base58(char* out, const uint8_t* bytes, uint32_t n) {
    uint32_t zeros = 0;
    while (zeros < n && bytes[zeros] == 0) zeros++;
    // Digits of the rest, least significant last; 138/100 > log(256)/log(58).
    size_t room = size_t(n - zeros) * 138 / 100 + 1;
    Scratch scratch(room);
    uint8_t* digits = scratch.data();
    size_t used = 0;  // digits in use at the end of the area
    // Quadratic: each input byte walks every digit so far, so a Ctrl-C is
    // looked for once a byte.
    for (uint32_t i = zeros; i < n; i++) {
        interrupt::check();
        uint32_t carry = bytes[i];
        size_t k = 0;
        // Runs from the least significant digit up. A carry of 0 isn't enough to stop, since every
        // digit in use must still be multiplied by 256; a carry left beyond those adds new digits.
        for (size_t j = room; j-- > 0 && (carry != 0 || k < used); k++) {
            carry += 256u * digits[j];
            digits[j] = uint8_t(carry % 58);
            carry /= 58;
        }
        used = k;
    }
    // The number itself can't show leading zero bytes, so each is written as a 1 for the decoder
    // to count.
    for (uint32_t i = 0; i < zeros; i++) *out++ = '1';
    for (size_t j = room - used; j < room; j++) *out++ = BASE58_ALPHABET[digits[j]];
    return out;
}

// Returns the number of bytes written, or -1 for a character that isn't a bit or a digit count
// that isn't a multiple of 8. Spaces, control characters and comments may stand between any two
// digits, so 0100 0001 gives the byte 41 in hex.
int64_t decode_base2(const uint8_t* text, uint32_t n, uint32_t unit, uint8_t* out) {
    TextReader r{text, n, unit};
    int64_t count = 0;
    uint32_t byte = 0, bits = 0;
    while (!r.done()) {
        uint32_t c = r.next();
        if (c <= ' ') continue;
        if (c == ';') {
            r.skip_comment();
            continue;
        }
        if (c != '0' && c != '1') return -1;
        byte = byte << 1 | (c - '0');
        if (++bits == 8) {
            out[count++] = uint8_t(byte);
            byte = bits = 0;
        }
    }
    // Bits left over don't make a byte, and no padding is assumed for them: the whole text fails.
    return bits ? -1 : count;
}

// Pairs of hex digits of a byte text, decoded until anything else comes.
int64_t decode_base16_pairs(TextReader& r, uint8_t* out) {
    int64_t count = 0;
    // Wider units are left wholly to the caller's loop, with the reader where it was.
    if (r.unit != 1) return 0;
    const uint8_t* t = r.text;
    uint32_t i = r.i;
    for (; i + 2 <= r.n; i += 2) {
        const int high = hex_value(t[i]), low = hex_value(t[i + 1]);
        // A non-digit has a negative value, and the OR of two ints is negative if either is, so
        // one test covers both.
        if ((high | low) < 0) break;
        out[count++] = uint8_t(high << 4 | low);
    }
    // The reader is left at the start of the pair that failed, so the slow loop sees both of its
    // characters again.
    r.i = i;
    return count;
}

// A code point above 127 is no digit (it is not folded onto ASCII).
int64_t decode_base16(const uint8_t* text, uint32_t n, uint32_t unit, uint8_t* out) {
    TextReader r{text, n, unit};
    int64_t count = 0;
    int high = -1;
    while (!r.done()) {
        // The fast path may run only between bytes. With a high digit pending, it would pair up
        // the wrong digits.
        if (high < 0) {
            count += decode_base16_pairs(r, out + count);
            if (r.done()) break;
        }
        uint32_t c = r.next();
        if (c <= ' ') continue;
        if (c == ';') {
            r.skip_comment();
            continue;
        }
        int v = hex_value(c);
        if (v < 0) return -1;
        if (high < 0) {
            high = v;
        } else {
            out[count++] = uint8_t(high << 4 | v);
            high = -1;
        }
    }
    return count;
}

// Whole groups of four digits of a byte text, decoded until anything else
// (a skipped character, padding, a comment or a bad one) comes: the reader
// takes that from r.i on.
int64_t decode_base64_groups(TextReader& r, uint8_t* out) {
    int64_t count = 0;
    // Only byte texts can be looked up straight in the table; for wider units nothing is read and
    // the caller decodes character by character.
    if (r.unit != 1) return 0;
    const uint8_t* t = r.text;
    uint32_t i = r.i;
    auto digit = [](uint8_t c) { return int32_t(BASE64_TABLE.value[c]); };
    for (; i + 4 <= r.n; i += 4) {
        const int32_t a = digit(t[i]), b = digit(t[i + 1]), c = digit(t[i + 2]), d = digit(t[i + 3]);
        // The negative entries for skipped, padding, comment and bad characters all set the sign
        // bit of the OR, so one branch guards the four digits before anything is written.
        if ((a | b | c | d) < 0) break;
        const uint32_t group = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6 | uint32_t(d);
        out[count] = uint8_t(group >> 16);
        out[count + 1] = uint8_t(group >> 8);
        out[count + 2] = uint8_t(group);
        count += 3;
    }
    r.i = i;
    return count;
}

int64_t decode_base64(const uint8_t* text, uint32_t n, uint32_t unit, uint8_t* out) {
    TextReader r{text, n, unit};
    int64_t count = 0;
    uint32_t group = 0, filled = 0;
    while (!r.done()) {
        // Runs again after each group the slow path completes, so a line break in a long text
        // costs a few slow characters and not the rest of the text. It must wait for filled to be
        // 0, or the groups would be out of step.
        if (filled == 0) {
            count += decode_base64_groups(r, out + count);
            if (r.done()) break;
        }
        uint32_t c = r.next();
        // The range test comes first because a code point of a wider text can be far beyond the
        // 256 entries of the table.
        int v = c < 128 ? BASE64_TABLE.value[c] : BAD;
        if (v == SKIP) continue;
        if (v == COMMENT) {
            r.skip_comment();
            continue;
        }
        if (v == BAD) return -1;
        if (v == PAD) {
            if (filled < 2) return -1;  // no byte ends in the first two characters
            break;
        }
        group = group << 6 | uint32_t(v);
        if (++filled == 4) {
            out[count++] = uint8_t(group >> 16);
            out[count++] = uint8_t(group >> 8);
            out[count++] = uint8_t(group);
            group = filled = 0;
        }
    }
    // A last group of two or three characters, padded or not, keeps its bytes.
    if (filled == 1) return -1;
    // Shifts the partial group up to where a full one would have its bits. TQ gives 19 * 64 + 16 =
    // 1232, shifted by 12 to 4D0000, whose top byte 4D is the result. Two characters hold one
    // whole byte and three hold two; the bits below those are dropped.
    if (filled >= 2) {
        group <<= 6 * (4 - filled);
        out[count++] = uint8_t(group >> 16);
        if (filled == 3) out[count++] = uint8_t(group >> 8);
    }
    return count;
}

// Collects the digit values first, then builds the number in base 256 inside out itself, so out
// needs a byte for each digit and not just for the result. For 5R the digits are 4 and 24: the
// first leaves 4, the second makes 24 + 58 * 4 = 256, stored as 01 00. The mirror of
// encode_base58, with the same quadratic cost.
int64_t decode_base58(const uint8_t* text, uint32_t n, uint32_t unit, uint8_t* out) {
    Scratch scratch(n);
    uint8_t* digits = scratch.data();
    uint32_t count = 0;
    TextReader r{text, n, unit};
    while (!r.done()) {
        uint32_t c = r.next();
        if (c >= 128) break;
        int v = BASE58_TABLE.value[c];
        if (v == SKIP) continue;
        if (v == COMMENT) {
            r.skip_comment();
            continue;
        }
        if (v < 0) return -1;
        digits[count++] = uint8_t(v);
    }
    uint32_t zeros = 0;
    while (zeros < count && digits[zeros] == 0) zeros++;
    // Base 256 at the end of out, most significant first: a digit never needs
    // more than one byte, so count bytes hold it.
    uint8_t* number = out;
    size_t used = 0;
    for (uint32_t i = zeros; i < count; i++) {
        interrupt::check();  // quadratic, as the encoder
        uint32_t carry = digits[i];
        size_t k = 0;
        for (size_t j = count; j-- > 0 && (carry != 0 || k < used); k++) {
            // The output isn't cleared beforehand, so a byte beyond those in use counts as 0 and
            // isn't read.
            carry += 58u * (k < used ? number[j] : 0u);
            number[j] = uint8_t(carry);
            carry >>= 8;
        }
        used = k;
    }
    // Leading zero bytes of the number go; one comes back per leading "1".
    std::memmove(out + zeros, number + (count - used), used);
    // Must follow the move: the number may lie where these zeros go. Zeros plus bytes in use never
    // exceed the digit count, so the result fits in the same area.
    std::memset(out, 0, zeros);
    return int64_t(zeros + used);
}

// ================================================================ values

namespace {

// Largest length a binary may reach. It lies below the int32 limit, so lengths and offsets within
// it still fit the 32-bit fields of the cell.
constexpr int64_t MAX_BYTES = 0x7FFFFFF0;

inline SeriesBuffer* buf(NodeId node) { return memory::buffer_of(node); }
inline int32_t total_of(NodeId node) { return int32_t(buf(node)->used()); }
// The index counts from the first byte of the buffer, not from the head of a value; callers add
// the head themselves.
inline uint8_t* byte_at(NodeId node, int64_t i) { return buf(node)->head_ptr() + i; }

bool text_type_q(uint32_t t) { return string::any_string_q(t); }
bool block_type_q(uint32_t t) { return t == TYPE_BLOCK || t == TYPE_PAREN || t == TYPE_HASH; }

// Clips a head past the tail (or below 0) and stores it.
int32_t clip_head(Cell* bin) {
    int32_t total = total_of(bin->data2);
    int32_t head = int32_t(bin->data1);
    if (head > total || head < 0) {
        head = head < 0 ? 0 : total;
        bin->data1 = uint32_t(head);
    }
    return head;
}

[[noreturn]] void fire_no_memory() { support::fire_error(ErrorId::internal_no_memory); }
[[noreturn]] void fire_bad_to(const Cell* spec) {
    Cell datatype = make_cell(TYPE_DATATYPE, TYPE_BINARY);
    Cell value = *spec;
    support::fire_error(ErrorId::script_bad_to_arg, &datatype, &value);
}

// Room for `used` bytes from the first used byte: doubles when that is
// enough, else grows to fit. May move the buffer.
SeriesBuffer* room_for(NodeId node, int64_t used) {
    if (used > MAX_BYTES) fire_no_memory();
    SeriesBuffer* b = buf(node);
    // The bytes usable from the first used byte on; space before it isn't counted. With a capacity
    // of 16, a need of 20 grows to 32, while a need of 100 grows to exactly 100. Doubling keeps
    // repeated small appends from copying the buffer each time.
    int64_t capacity = int64_t(b->size) - b->head;
    if (used <= capacity) return b;
    int64_t want = std::min<int64_t>(capacity * 2 >= used ? capacity * 2 : used, MAX_BYTES);
    return memory::expand_series(b, b->head + want);
}

// Only a buffer the ownership table records has an owner to tell; the
// handler runs user code, so callers re-read positions after it.
bool tell(const Cell* series, const Cell* word, const Cell* value, int64_t index, int64_t part) {
    // False means that no handler reported back, and the callers then skip the second notice after
    // the change.
    if (!(buf(series->data2)->flags & memory::OWNED_FLAG)) return false;
    return ownership::check_owner(series, word, value, int32_t(index), int32_t(part)) != 0;
}
bool tell(const Cell* series, words::Name word, const Cell* value, int64_t index, int64_t part) {
    return tell(series, words::get(word), value, index, part);
}

// ---------------------------------------------------------------- values as bytes

// The bytes a value stands for, gathered before the target changes: the
// value may be the target itself, and change forms values, which allocates.
// Taken out of the thread's spare vector, so nested use (a change handler
// appending) gets its own.
class ByteSink {
public:
    ByteSink() : m_bytes(std::move(spare())) { m_bytes.clear(); }
    ~ByteSink() {
        if (m_bytes.capacity() <= (1u << 20)) spare() = std::move(m_bytes);
    }
    ByteSink(const ByteSink&) = delete;
    ByteSink& operator=(const ByteSink&) = delete;

    void put(const uint8_t* p, size_t n) {
        // Checked before the insert, so a value that is too large fails while the target is still
        // untouched.
        if (m_bytes.size() + n > size_t(MAX_BYTES)) fire_no_memory();
        m_bytes.insert(m_bytes.end(), p, p + n);
    }
    void put(uint8_t byte) { m_bytes.push_back(byte); }
    size_t size() const { return m_bytes.size(); }
    const uint8_t* data() const { return m_bytes.data(); }
    void truncate(size_t n) {
        if (n < m_bytes.size()) m_bytes.resize(n);
    }

private:
    static std::vector<uint8_t>& spare() {
        static thread_local std::vector<uint8_t> bytes;
        return bytes;
    }
    std::vector<uint8_t> m_bytes;
};

// UTF-8 of count code points of a text buffer from unit `head`.
void put_text(ByteSink& sink, NodeId node, int64_t head, int64_t count) {
    SeriesBuffer* b = buf(node);
    uint32_t unit = b->unit();
    const uint8_t* p = b->head_ptr() + head * unit;
    if (unit == 1) {
        // ASCII is its own UTF-8 and is copied in one go. A one-byte unit from 128 on is a code
        // point, not UTF-8, and must be encoded: E9 becomes C3 A9.
        bool ascii = std::all_of(p, p + count, [](uint8_t c) { return c < 0x80; });
        if (ascii) return sink.put(p, size_t(count));
    }
    uint8_t seq[4];
    for (int64_t i = 0; i < count; i++)
        sink.put(seq, unicode::encode_utf8_char(string::get_char(p + i * unit, unit), seq));
}

// Text of a string type from its head (a head past the tail gives nothing).
void put_string(ByteSink& sink, const Cell* text) {
    NodeId node = text->data2;
    SeriesBuffer* b = buf(node);
    int64_t total = b->used() / b->unit();
    // The head is clipped for this read alone; the cell stays as it was, unlike with clip_head.
    int64_t head = std::clamp<int64_t>(int32_t(text->data1), 0, total);
    put_text(sink, node, head, total - head);
}

// The count of a tuple's parts sits in four bits of the header, from bit 19 up.
uint32_t tuple_length(const Cell* tuple) { return (tuple->header >> 19) & 15; }

enum EncodeMode { STRICT = 1, ANY = 2 };

// Nested (or self-holding) blocks stop at a fixed depth.
constexpr int MAX_NESTING = 1000;
class NestingGuard {
public:
    explicit NestingGuard(int& depth) : m_depth(depth) {
        // Counts the level before testing it, so 1000 nested blocks pass and the next one fails. A
        // block that holds itself ends here and not in a real stack overflow.
        if (++m_depth > MAX_NESTING) {
            // A constructor that fails gets no destructor call, so the count is reset here for
            // later calls. The test in the destructor keeps enclosing guards from taking it below
            // 0.
            m_depth = 0;
            support::fire_error(ErrorId::internal_stack_overflow);
        }
    }
    ~NestingGuard() {
        if (m_depth > 0) m_depth--;
    }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

private:
    int& m_depth;
};
thread_local int g_nesting = 0;

// Appends the bytes of the value to the sink, at most `limit` of them when
// the limit is above 0. STRICT accepts only the types that have bytes of
// their own; ANY takes any other value as its formed text.
void encode_value(ByteSink& sink, const Cell* value, int64_t limit, bool only, int mode) {
    // The sink may already hold the bytes of earlier block elements, so the limit is applied from
    // this point and not from the start of the sink.
    size_t start = sink.size();
    uint32_t t = value->type();
    switch (t) {
        case TYPE_CHAR: {
            uint8_t seq[4];
            sink.put(seq, unicode::encode_utf8_char(value->data2, seq));
            break;
        }
        case TYPE_INTEGER: {
            int32_t v = value->as_int();
            // Only values that fit one byte are taken, signed or unsigned: -1 and 255 both store
            // FF, and 256 is an error. The conversion in to() differs and gives an integer four
            // bytes.
            if (v < -128 || v > 255) {
                Cell bad = *value;
                support::fire_error(ErrorId::script_invalid_arg, &bad);
            }
            sink.put(uint8_t(v));
            break;
        }
        case TYPE_BINARY: {
            NodeId node = value->data2;
            int64_t total = total_of(node);
            int64_t head = std::clamp<int64_t>(int32_t(value->data1), 0, total);
            sink.put(byte_at(node, head), size_t(total - head));
            break;
        }
        case TYPE_TUPLE:
            sink.put(reinterpret_cast<const uint8_t*>(&value->data1), tuple_length(value));
            break;
        default:
            if (text_type_q(t)) {
                put_string(sink, value);
            } else if (block_type_q(t)) {
                NestingGuard guard(g_nesting);
                NodeId node = value->data2;
                // A head past the tail needs no clipping, as the loop then ends before the first
                // element.
                int64_t head = std::max<int64_t>(int32_t(value->data1), 0);
                int64_t elements = 0;
                for (int64_t i = head;; i++, elements++) {
                    // Looked up anew in each round, because forming the previous element may have
                    // moved or resized the block.
                    SeriesBuffer* b = buf(node);
                    if (i >= int64_t(b->used() / sizeof(Cell))) break;
                    if (!only && limit > 0 && elements >= limit) break;
                    // A copy: forming an element (ANY) may move the block.
                    Cell element = b->head_cell()[i];
                    // With only, an element may use just what the earlier ones left. For a block
                    // of the strings abc and def, a limit of 4 gives abcd with only, while a limit
                    // of 1 without it gives the whole first string, abc.
                    int64_t left = only && limit > 0 ? limit - int64_t(sink.size() - start) : 0;
                    if (only && limit > 0 && left <= 0) break;
                    encode_value(sink, &element, left, false, mode);
                }
                return;  // a block's limit counts elements (or bytes with only)
            } else if (mode == ANY) {
                // The formed text lives in a stack cell that the scope releases once its bytes are
                // in the sink.
                stack::StackScope scope;
                Cell* text = string::make_empty_at(stack::push_cell(), 16);
                Cell copy = *value;
                actions::form_direct(&copy, text, nullptr, INT_MAX);
                put_string(sink, text);
            } else {
                fire_bad_to(value);
            }
    }
    // Cuts bytes, not characters, since text is already UTF-8 here: a limit of 1 on a two-byte
    // character keeps its first byte.
    if (limit > 0) sink.truncate(start + size_t(limit));
}

// Writes `bytes` x dup at pos in place of `removed` bytes, the rest moving.
// Nothing here allocates after the buffer has grown.
void splice(NodeId node, int64_t pos, int64_t removed, const ByteSink& bytes, int64_t dup) {
    // The caller ensures that pos + removed is not past the tail. With 10 bytes, pos 2, 3 removed
    // and 4 written, the last 5 bytes move from offset 5 to 6 and the total becomes 11. An empty
    // sink makes this a plain removal.
    int64_t n = int64_t(bytes.size());
    int64_t written = n * dup;
    int64_t total = total_of(node);
    int64_t new_total = total - removed + written;
    if (written > MAX_BYTES || new_total > MAX_BYTES) fire_no_memory();
    // Growth comes before any byte moves, so running out of memory leaves the binary unchanged,
    // and base is taken only once the buffer has its final place.
    SeriesBuffer* b = room_for(node, new_total);
    uint8_t* base = b->head_ptr();
    if (written != removed)
        std::memmove(base + pos + written, base + pos + removed, size_t(total - pos - removed));
    // One copy is written and then repeated in place, which needs no second buffer for the
    // repeats.
    if (n > 0) {
        std::memcpy(base + pos, bytes.data(), size_t(n));
        if (dup > 1) support::replicate_bytes(base + pos, int32_t(n), int32_t(dup));
    }
    b->tail = b->head + uint32_t(new_total);
}

}  // namespace

// Never negative: a head outside the binary is first clipped, and the clipped value is stored in
// the cell.
int32_t length_from_head(Cell* bin) { return total_of(bin->data2) - clip_head(bin); }

// Valid only until something allocates or grows this buffer. At the tail it points past the last
// byte and must not be read, so callers test the length first.
uint8_t* head_pointer(Cell* bin) {
    int32_t head = clip_head(bin);
    return byte_at(bin->data2, head);
}

// The cell is unset while the buffer is allocated, so it never holds a stale node in that time. A
// size of 0 still gets 16 bytes of room. The caller writes the bytes and then sets the tail.
Cell* make_at(Cell* cell, uint32_t n) {
    *cell = make_cell(TYPE_UNSET);
    NodeId node = memory::alloc_series(n == 0 ? 16 : n, 1, 0);
    *cell = make_cell(TYPE_BINARY, 0, node, 0);
    return cell;
}

// The source is read after the allocation, so it must not point into a buffer that allocating
// could move.
Cell* push_bytes(const uint8_t* bytes, uint32_t n) {
    Cell* cell = make_at(stack::push_cell(), n);
    SeriesBuffer* b = buf(cell->data2);
    if (n) std::memcpy(b->head_ptr(), bytes, n);
    b->tail = b->head + n;
    return cell;
}

// Adds at the tail whatever the head is, and tells no owner. Growing may move the target, so the
// source must not lie inside it.
void append_bytes(Cell* bin, const uint8_t* bytes, uint32_t n) {
    NodeId node = bin->data2;
    int64_t total = total_of(node);
    SeriesBuffer* b = room_for(node, total + n);
    if (n) std::memcpy(b->tail_ptr(), bytes, n);
    b->tail += n;
}

// The offset counts from the head and is clipped to the binary: a large one appends, and a
// negative one reaches back before the head but not below 0.
void insert_bytes(Cell* bin, int32_t offset, const uint8_t* bytes, uint32_t n) {
    NodeId node = bin->data2;
    int64_t total = total_of(node);
    int64_t pos = std::clamp<int64_t>(int64_t(clip_head(bin)) + offset, 0, total);
    SeriesBuffer* b = room_for(node, total + n);
    uint8_t* at = b->head_ptr() + pos;
    // Source and destination overlap whenever more bytes follow than are inserted, so this has to
    // be memmove, and it must run before the new bytes are copied in.
    std::memmove(at + n, at, size_t(total - pos));
    if (n) std::memcpy(at, bytes, n);
    b->tail += n;
}

Cell* load_bytes_in(const uint8_t* bytes, uint32_t n, const Cell* block) {
    stack::StackScope scope;
    Cell made = *push_bytes(bytes, n);
    // The new binary stays on the stack while the block grows.
    Cell* cell = support::append_cell(block);
    *cell = made;
    return cell;
}

// Highest byte first, so 258 is stored as 00 00 01 02.
void append_int32_be(Cell* bin, int32_t value) {
    uint32_t v = uint32_t(value);
    uint8_t bytes[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    append_bytes(bin, bytes, 4);
}

// ================================================================ compare and match

int compare_bytes(Cell* a, Cell* b, int op, bool match) {
    // Gives 0 for equal and otherwise a sign, or COMPARE_UNCOMPARABLE if b is neither binary nor
    // text. With match, b is a pattern that must stand at the head of a, and bytes of a beyond it
    // are ignored.
    uint32_t tb = b->type();
    if (tb != TYPE_BINARY && !text_type_q(tb)) return COMPARE_UNCOMPARABLE;
    // Sameness means one buffer and one head; equal bytes in two buffers don't count, and neither
    // head is clipped.
    if (op == COMP_SAME) return a->data2 == b->data2 && a->data1 == b->data1 ? 0 : -1;
    bool equality = op == COMP_EQUAL || op == COMP_NOT_EQUAL || op == COMP_STRICT_EQUAL ||
                    op == COMP_FIND;
    if (equality && a->data2 == b->data2 && a->data1 == b->data1) return 0;
    int64_t ha = clip_head(a);
    int64_t na = total_of(a->data2) - ha;
    SeriesBuffer* bb = buf(b->data2);
    uint32_t ub = bb->unit();
    int64_t totalb = bb->used() / ub;
    int64_t hb = std::clamp<int64_t>(int32_t(b->data1), 0, totalb);
    int64_t nb = totalb - hb;
    int64_t n = nb;
    if (match) {
        // An empty pattern matches everywhere, but only for the equality operations.
        if (nb == 0) return op == COMP_EQUAL || op == COMP_STRICT_EQUAL || op == COMP_FIND ? 0 : 1;
        if (nb > na) return 1;
    } else {
        // Unequal lengths settle equality without reading a byte. Ordering must go on, as the
        // first difference in the common part decides before the length does.
        if (na != nb && equality) return 1;
        if (na == 0 && nb == 0) return 0;
        n = std::min(na, nb);
    }
    const uint8_t* pa = byte_at(a->data2, ha);
    const uint8_t* pb = bb->head_ptr() + hb * ub;
    if (ub == 1) {
        // memcmp orders by unsigned bytes, as the loop below does
        if (const int c = std::memcmp(pa, pb, size_t(n)); c != 0) return c < 0 ? -1 : 1;
        n = 0;
    }
    // A text of wider units compares by code point against the bytes.
    for (int64_t i = 0; i < n; i++) {
        uint32_t x = pa[i], y = ub == 1 ? pb[i] : string::get_char(pb + i * ub, ub);
        if (x != y) return x < y ? -1 : 1;
    }
    // The common part is equal here, so the shorter one comes first: 01 02 is below 01 02 00.
    if (match || na == nb) return 0;
    return na < nb ? -1 : 1;
}

bool match_q(Cell* bin, Cell* value, int op) {
    uint32_t t = value->type();
    if (t == TYPE_BINARY || text_type_q(t)) return compare_bytes(bin, value, op, true) == 0;
    // The byte is compared with the code point itself, not its UTF-8 form, so a character above
    // 255 matches no byte.
    if (t == TYPE_CHAR) return length_from_head(bin) > 0 && *head_pointer(bin) == value->data2;
    return false;
}

bool byte_in_bitset_q(Cell* bin, const Cell* bitset) {
    if (length_from_head(bin) < 1) return false;
    uint32_t byte = *head_pointer(bin);
    SeriesBuffer* bits = buf(bitset->data2);
    // Bytes beyond the stored bits take the answer for absent members: false, or true for a
    // complemented set. Within the stored bits the flag isn't consulted.
    if (byte / 8 >= bits->used()) return bits->flags & memory::COMPLEMENTED_FLAG;
    // The highest bit stands for the lowest value: byte 65 is tested in stored byte 8 with mask 40
    // hex.
    return bits->head_ptr()[byte / 8] & (0x80 >> (byte % 8));
}

int compare(Cell* value1, Cell* value2, int op) {
    if (!value2->is(TYPE_BINARY)) return COMPARE_UNCOMPARABLE;
    return compare_bytes(value1, value2, op, false);
}

// ================================================================ to

Cell* to(Cell*, Cell* spec, int) {
    Cell* result = stack::push_cell();
    *result = make_cell(TYPE_UNSET);
    Cell value = *spec;
    uint32_t t = value.type();
    if (t == TYPE_BINARY) {
        series::copy(&value, result, nullptr, false, nullptr);
        // The copy is a new series, so its head starts at 0 wherever the head of the source was.
        result->data1 = 0;
        return result;
    }
    if (t == TYPE_ISSUE) {
        std::string_view name = symbol::name(value.data2);
        uint32_t n = uint32_t(name.size());
        make_at(result, uint32_t(decoded_room(16, n)));
        name = symbol::name(value.data2);  // re-read: making the binary allocates
        SeriesBuffer* b = buf(result->data2);
        int64_t count = decode_base16(reinterpret_cast<const uint8_t*>(name.data()), n, 1,
                                      b->head_ptr());
        if (count < 0) support::fire_error(ErrorId::script_invalid_data, &value);
        b->tail = b->head + uint32_t(count);
        return result;
    }
    ByteSink sink;
    switch (t) {
        case TYPE_INTEGER: {
            uint32_t v = value.data2;
            uint8_t bytes[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
            sink.put(bytes, 4);
            break;
        }
        case TYPE_FLOAT: case TYPE_PERCENT: {
            // The eight bytes of the double, sign and exponent first: 1.0 gives 3F F0 and six zero
            // bytes. A percent goes through the same conversion.
            uint64_t v = std::bit_cast<uint64_t>(value.as_double());
            for (int shift = 56; shift >= 0; shift -= 8) sink.put(uint8_t(v >> shift));
            break;
        }
        case TYPE_BITSET: {  // stored bytes, the complemented flag not applied
            SeriesBuffer* bits = buf(value.data2);
            sink.put(bits->head_ptr(), bits->used());
            break;
        }
        case TYPE_CHAR: case TYPE_TUPLE: case TYPE_BLOCK: case TYPE_PAREN: case TYPE_HASH:
            encode_value(sink, &value, 0, false, STRICT);
            break;
        case TYPE_IMAGE:  // the pixels as stored, from the first
            *result = *image::extract_data(&value, 2);
            // The extracted binary was pushed above the result; it is dropped only after its cell
            // has been copied down.
            stack::pop(1);
            return result;
        default:
            if (!text_type_q(t)) fire_bad_to(&value);
            encode_value(sink, &value, 0, false, STRICT);
    }
    // Allocated only when the sink is complete, so the size is exact and the sink's own storage
    // isn't touched by the allocation.
    make_at(result, uint32_t(sink.size()));
    SeriesBuffer* b = buf(result->data2);
    if (sink.size()) std::memcpy(b->head_ptr(), sink.data(), sink.size());
    b->tail = b->head + uint32_t(sink.size());
    return result;
}

// ================================================================ form and mold

namespace {

// Text written in chunks: the source bytes are read by node and offset, so
// each flush (which may move buffers) is safe.
class HexWriter {
public:
    explicit HexWriter(Cell* buffer) : m_buffer(buffer) {}
    ~HexWriter() = default;
    HexWriter(const HexWriter&) = delete;
    HexWriter& operator=(const HexWriter&) = delete;

    void put(char c) {
        // Flushes only when another character is waiting, so a full chunk can remain after the
        // last put.
        if (m_used == sizeof m_chunk) flush();
        m_chunk[m_used++] = c;
    }
    void put(const char* text) {
        for (; *text; text++) put(*text);
    }
    void line(int level) {
        put('\n');
        for (int i = 0; i < level * 4; i++) put(' ');
    }
    // Must be called before the writer goes away, since the destructor writes nothing and would
    // lose up to 256 characters.
    void flush() {
        if (m_used) string::append_bytes(m_buffer, reinterpret_cast<const uint8_t*>(m_chunk), m_used);
        m_used = 0;
    }

private:
    Cell* m_buffer;
    char m_chunk[256];
    uint32_t m_used = 0;
};

// Writes #{...} in hex, 32 bytes to a line once there are more than 30 and flat isn't set. The
// return value is the limit minus what was counted as written; 0 or less tells the caller to stop.
int mold_bytes(Cell* value, Cell* buffer, bool only, bool flat, bool part_given, int limit,
               int indent) {
    int64_t head = clip_head(value);
    NodeId node = value->data2;
    int64_t n = total_of(node) - head;
    int level = indent + 1;
    bool lines = n > 30 && !flat;
    HexWriter w(buffer);
    if (!only) {
        w.put("#{");
        limit -= 2;
    }
    if (lines) w.line(level);
    for (int64_t c = 1; c <= n; c++) {
        uint8_t byte = *byte_at(node, head + c - 1);  // re-read: a flush may move it
        w.put(hex_digit(byte >> 4));
        w.put(hex_digit(byte));
        if (c % 32 == 0 && !flat) {
            w.line(level);
            limit -= 1;
        }
        limit -= 2;
        // Tested after whole bytes, so the text can pass the limit by a character: from 3, the
        // opening leaves 1 and the first byte leaves -1, giving #{ and two digits. The closing
        // brace is then left out.
        if (part_given && limit <= 0) {
            w.flush();
            return limit;
        }
    }
    if (lines && n % 32 != 0) w.line(level - 1);
    if (!only) {
        w.put('}');
        limit -= 1;
    }
    w.flush();
    return limit;
}

}  // namespace

// Passes a fixed indent of 0. The limit counts only if arg is present, whatever number part holds.
int form(Cell* value, Cell* buffer, Cell* arg, int part) {
    return mold_bytes(value, buffer, false, false, arg != nullptr, part, 0);
}

int mold(Cell* value, Cell* buffer, bool only, bool, bool flat, Cell* arg, int part, int indent) {
    return mold_bytes(value, buffer, only, flat, arg != nullptr, part, indent);
}

// ================================================================ bitwise

namespace {

// Combines the two binaries from their heads and puts a new one in argument 0, leaving both
// sources unchanged. The result is as long as the longer: 01 02 or 10 gives 11 02, and the same
// with and gives 00 00.
void do_bitwise(int op) {
    Cell* a = stack::argument(0);
    Cell* b = stack::argument(1);
    if (!b->is(TYPE_BINARY)) support::fire_error(ErrorId::script_invalid_arg, b);
    int64_t ha = clip_head(a), hb = clip_head(b);
    int64_t na = total_of(a->data2) - ha, nb = total_of(b->data2) - hb;
    int64_t n = std::max(na, nb);
    // The heads and lengths taken above are plain numbers and outlast this allocation; pointers
    // would not.
    Cell* result = make_at(stack::push_cell(), uint32_t(n));
    // Read after the allocation.
    const uint8_t* pa = byte_at(a->data2, ha);
    const uint8_t* pb = byte_at(b->data2, hb);
    uint8_t* out = buf(result->data2)->head_ptr();
    int64_t common = std::min(na, nb);
    for (int64_t i = 0; i < common; i++) {
        switch (op) {
            case 5: out[i] = pa[i] | pb[i]; break;
            case 6: out[i] = pa[i] & pb[i]; break;
            default: out[i] = pa[i] ^ pb[i]; break;
        }
    }
    // The shorter side counts as zeros. With or and xor that leaves the other's bytes as they are,
    // so they are copied; with and it clears them.
    const uint8_t* longer = na > nb ? pa : pb;
    if (op == 6) std::memset(out + common, 0, size_t(n - common));
    else std::memcpy(out + common, longer + common, size_t(n - common));
    buf(result->data2)->tail = buf(result->data2)->head + uint32_t(n);
    *stack::argument(0) = *result;
    // The result was built one cell above the arguments. It is popped only after the copy into
    // argument 0 has given it a second holder.
    stack::pop(1);
}

}  // namespace

void and_() { do_bitwise(6); }
void or_() { do_bitwise(5); }
void xor_() { do_bitwise(7); }

// Flips the bytes in place from the head to the tail, so other values sharing the buffer see the
// change. Bytes before the head stay as they are.
Cell* complement(Cell* value) {
    int64_t head = clip_head(value);
    SeriesBuffer* b = buf(value->data2);
    for (uint8_t* p = b->head_ptr() + head; p < b->tail_ptr(); p++) *p = uint8_t(~*p);
    return value;
}

// ================================================================ append, insert, change

Cell* append(Cell* series, Cell* value, int part, bool only, int dup, bool is_append) {
    // Serves both append and insert. Append returns the series at its head; insert returns the
    // position just after the new bytes. A dup below 1 or a part of 0 changes nothing and tells no
    // owner.
    NodeId node = series->data2;
    int32_t head = clip_head(series);
    if (dup < 1 || part == 0) return series;
    // One byte at the tail with no owner to tell, the usual `append bin 65`.
    if (is_append && dup == 1 && value->is(TYPE_INTEGER) && value->as_int() >= -128 &&
        value->as_int() <= 255 && !(buf(node)->flags & memory::OWNED_FLAG)) {
        const uint8_t byte = uint8_t(value->as_int());
        const int64_t total = total_of(node);
        SeriesBuffer* b = room_for(node, total + 1);
        b->head_ptr()[total] = byte;
        b->tail = b->head + uint32_t(total + 1);
        series->data1 = 0;
        return series;
    }
    ByteSink bytes;
    encode_value(bytes, value, part, only, STRICT);
    // A value without bytes, such as an empty string, is no change, so the owner hears nothing.
    if (bytes.size() == 0) return series;
    int64_t total = total_of(node);
    if (int64_t(bytes.size()) * dup + total > MAX_BYTES) fire_no_memory();
    // Decided before the handler runs: an insert at the tail stays at the tail even if the handler
    // lengthens the binary.
    bool at_tail = is_append || head >= total;
    const Cell* word = is_append ? words::get(words::append) : words::insert();
    bool told = tell(series, word, value, at_tail ? total : head, part);
    total = total_of(node);  // the handler may have changed it
    // Insertion at a head follows the head as it is after the handler, clipped if the binary
    // became shorter.
    int64_t pos = at_tail ? total : std::min<int64_t>(clip_head(series), total);
    splice(node, pos, 0, bytes, dup);
    int64_t written = int64_t(bytes.size()) * dup;
    if (told) tell(series, is_append ? words::appended : words::inserted, value, pos, part < 0 ? 1 : part);
    series->data1 = is_append ? 0 : uint32_t(pos + written);
    return series;
}

// Overwrites from the head. A part of 0 or more says how many bytes go, and a negative one means
// as many as are written, up to the tail. With 3 bytes left, writing 5 replaces 3 and extends the
// binary by 2, while a part of 0 inserts. A dup below 1 writes nothing and only removes the part.
Cell* change(Cell* series, Cell* value, int part, bool, int dup) {
    NodeId node = series->data2;
    int64_t head = clip_head(series);
    int64_t remaining = total_of(node) - head;
    if (part > remaining) part = int(remaining);
    ByteSink bytes;
    if (dup >= 1) encode_value(bytes, value, 0, false, ANY);
    int64_t written = int64_t(bytes.size()) * std::max(dup, 0);
    int64_t replaced = part >= 0 ? part : std::min(written, remaining);
    if (written > MAX_BYTES || total_of(node) - replaced + written > MAX_BYTES) fire_no_memory();
    bool told = tell(series, words::change, value, head, part >= 0 ? part : replaced);
    if (told) {  // the handler may have reshaped the binary
        head = clip_head(series);
        // The room behind the head may have shrunk, and splice needs the replaced range to end
        // within the binary.
        replaced = std::min<int64_t>(replaced, total_of(node) - head);
    }
    splice(node, head, replaced, bytes, std::max(dup, 1));
    if (told) tell(series, words::changed, value, head, written);
    // Clipped because the second handler may have shortened the binary as well.
    series->data1 = uint32_t(std::min<int64_t>(head + written, total_of(node)));
    return series;
}

// ================================================================ trim

namespace {

// Removes zeros at the chosen ends only; those between other bytes stay. Trimming both ends of 00
// 01 00 02 00 leaves 01 00 02. Bytes before the head are neither looked at nor moved.
void trim_zeros(Cell* series, bool head_end, bool tail_end) {
    int64_t head = clip_head(series);
    SeriesBuffer* b = buf(series->data2);
    uint8_t* start = b->head_ptr() + head;
    uint8_t* end = b->tail_ptr();
    uint8_t* from = start;
    if (head_end)
        while (from < end && *from == 0) from++;
    // Stops at from, so a binary of zeros alone ends with nothing kept and not with a negative
    // length.
    if (tail_end)
        while (end > from && end[-1] == 0) end--;
    size_t kept = size_t(end - from);
    std::memmove(start, from, kept);
    // The tail is an offset from the start of the storage, not from the head, hence the
    // subtraction of data().
    b->tail = uint32_t(start + kept - b->data());
}

}  // namespace

Cell* trim(Cell* series, bool head, bool tail, bool auto_, bool lines, bool all, Cell* with) {
    if (auto_ || lines) support::fire_error(ErrorId::internal_not_done);
    if (all || with) {
        // The string! removal drops every byte of the set: 0 unless /with.
        Cell zero = integer_cell(0);
        return string::trim(series, false, false, false, false, true, with ? with : &zero);
    }
    int64_t start = clip_head(series);
    bool told = tell(series, words::trim, nullptr, start, 0);
    // Without a choice of end, both are trimmed. This comes after the notice because a handler
    // doesn't need it.
    if (!head && !tail) head = tail = true;
    trim_zeros(series, head, tail);
    if (told) tell(series, words::trimmed, nullptr, clip_head(series), 0);
    return series;
}

void register_type() {
    // The table is positional, with E for an empty slot, so adding or dropping one entry shifts
    // every action after it; the numbers in the margin help to check this. Append and insert share
    // one function, told apart by its is_append argument. Being static, the table is built on the
    // first call and lives on after it.
    static const SlotTable slots = make_slots(
        /*  1 */ inherit<A_MAKE>(), inherit<A_RANDOM>(), inherit<A_REFLECT>(), own<A_TO>(to),
        /*  5 */ own<A_FORM>(form), own<A_MOLD>(mold), inherit<A_EVAL_PATH>(), E,
        /*  9 */ own<A_COMPARE>(compare), E, E,
        /* 12 */ E, E, E, E, E, E, E, E,
        /* 20 */ E, own<A_AND>(and_), own<A_COMPLEMENT>(complement), own<A_OR>(or_),
        /* 24 */ own<A_XOR>(xor_),
        /* 25 */ own<A_APPEND>(append), inherit<A_AT>(), inherit<A_BACK>(), own<A_CHANGE>(change),
        /* 29 */ inherit<A_CLEAR>(), inherit<A_COPY>(), inherit<A_FIND>(), inherit<A_HEAD>(),
        /* 33 */ inherit<A_HEAD_Q>(), inherit<A_INDEX_Q>(), own<A_INSERT>(append),
        /* 36 */ inherit<A_LENGTH_Q>(),
        /* 37 */ inherit<A_MOVE>(), inherit<A_NEXT>(), inherit<A_PICK>(), inherit<A_POKE>(), E,
        /* 42 */ inherit<A_REMOVE>(), inherit<A_REVERSE>(), inherit<A_SELECT>(), inherit<A_SORT>(),
        /* 46 */ inherit<A_SKIP>(), inherit<A_SWAP>(), inherit<A_TAIL>(), inherit<A_TAIL_Q>(),
        /* 50 */ inherit<A_TAKE>(), own<A_TRIM>(trim), E, E, E, inherit<A_MODIFY>(), E, E,
        /* 58 */ E, E, E, E, E);
    registry::register_type(TYPE_BINARY, TYPE_STRING, "binary!", slots);
}

}  // namespace zun::binary
