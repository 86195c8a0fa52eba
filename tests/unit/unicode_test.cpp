/*
 * Checks UTF-8 and UTF-16 decoding, loading into string series, export to C buffers and the
 * widening of string units, against results computed with python3 and by round trips. Small
 * helpers build a string! of a chosen unit size (1, 2 or 4 bytes per code point) on the stack and
 * read a series back as code points, so a test can compare text and storage width separately.
 * Series are looked up again through their node after calls that may grow them, because a buffer
 * pointer taken earlier may no longer hold. Failures are caught with raised, which also hands over
 * the error cell for its argument.
 */
#include <gtest/gtest.h>

#include "tests/unit/runtime_fixture.hpp"

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "core/memory.hpp"
#include "core/support.hpp"
#include "core/unicode.hpp"
#include "datatypes/series/string.hpp"
#include "interpreter/stack.hpp"
#include "tests/unit/corpus.hpp"

using namespace zun;
using memory::SeriesBuffer;

namespace {

using Unicode = test_support::RuntimeTest;
using test_support::raised;

const uint8_t* bytes(const char* s) { return reinterpret_cast<const uint8_t*>(s); }
// The pointer borrows from the string, which must outlive it. Lengths are passed separately by the
// callers, so text with zero bytes in it works.
const uint8_t* bytes(const std::string& s) { return bytes(s.data()); }

// The code points of a series from its first used byte.
std::u32string chars_of_node(NodeId node) {
    // head and tail are byte offsets, so the walk steps by the unit: two code points in 4-byte
    // units span 8 bytes.
    SeriesBuffer* b = memory::buffer_of(node);
    std::u32string out;
    for (uint32_t at = b->head; at < b->tail; at += b->unit())
        out += char32_t(string::get_char(b->data() + at, b->unit()));
    return out;
}

// A string! on the stack holding the text in units of the given size.
Cell* make_text(const std::u32string& text, uint32_t unit) {
    Cell* str = string::make_at(stack::push_cell(), uint32_t(text.size()), unit);
    // The buffer was made with room for the whole text, so this pointer stays good through the
    // loop.
    SeriesBuffer* b = string::buffer_of(str);
    for (char32_t c : text) {
        // Copies the low unit bytes of the code point, which relies on a little-endian machine:
        // 0x20AC in 2-byte units is stored as AC 20. A character too wide for the unit would lose
        // its high bytes silently, so callers must pick a unit that fits the text.
        uint32_t cp = c;
        std::memcpy(b->tail_ptr(), &cp, unit);
        b->tail += unit;
    }
    return str;
}

uint32_t unit_of(NodeId node) { return memory::buffer_of(node)->unit(); }

// The bytes an error made by the interim maker holds in its binary! argument.
std::string error_bytes(const Cell& error) {
    if (!error.is(TYPE_ERROR)) return "(no error)";
    Cell arg = test_support::error_arg(error, 0);
    EXPECT_EQ(arg.type(), TYPE_BINARY);
    SeriesBuffer* b = memory::buffer_of(arg.data2);
    return std::string(reinterpret_cast<const char*>(b->head_ptr()), b->used());
}

// Each step takes in a whole code point or UTF-16 unit, where FNV-1a usually takes a byte, so the
// expected hashes below hold only for this way of stepping. The product wraps modulo 2^64, which
// unsigned arithmetic defines.
constexpr uint64_t FNV_BASIS = 0xCBF29CE484222325ull;
uint64_t mix(uint64_t h, uint64_t v) { return (h ^ v) * 0x100000001B3ull; }

// ---------------------------------------------------------------- decoding

// Every input of one, two and three bytes, and four-byte inputs over the bytes
// where the rules change: a sequence the decoder takes whole must be the one
// encoding of a scalar value (no overlong form, no surrogate, nothing above
// 10FFFF), and every scalar value's encoding must be taken whole.
TEST_F(Unicode, DecoderAcceptsExactlyTheWellFormedSequences) {
    // ASSERT_* here leaves only the lambda, so the loops around it go on with the next input after
    // a failure.
    auto check_input = [](const uint8_t* in, uint32_t n) {
        int32_t cp;
        const uint8_t* next = unicode::decode_utf8_char(in, in + n, &cp);
        if (next <= in || next > in + n) ADD_FAILURE() << "no progress";
        // Rejected or partly consumed input needs no more than progress. Only a sequence taken
        // whole must encode back to the same bytes: if C0 80 were accepted as 0, it would encode
        // to one byte and fail against n = 2.
        if (cp < 0 || next != in + n) return;
        uint8_t again[4];
        bool scalar = cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
        ASSERT_TRUE(scalar) << std::hex << cp;
        ASSERT_EQ(unicode::encode_utf8_char(uint32_t(cp), again), n);
        ASSERT_EQ(std::memcmp(again, in, n), 0) << std::hex << cp;
    };
    uint8_t in[4];
    // One counter covers three lengths. While the top byte is 0, the low two bytes run through
    // each two-byte input once, and while the top two are 0, the last byte does so for one-byte
    // inputs. For example, v = 0x00C3A9 checks 00 C3 A9 and also C3 A9.
    for (uint32_t v = 0; v < (1u << 24); v++) {
        in[0] = uint8_t(v >> 16), in[1] = uint8_t(v >> 8), in[2] = uint8_t(v);
        check_input(in, 3);
        if ((v >> 16) == 0) check_input(in + 1, 2);
        if ((v >> 8) == 0) check_input(in + 2, 1);
    }
    // Values on both sides of the limits for a following byte: 7F/80 and BF/C0 bound continuation
    // bytes in general, 9F/A0 matters after E0 and ED, and 8F/90 after F0 and F4. With 256 lead
    // bytes this makes 256,000 inputs instead of 2^32.
    const uint8_t edges[] = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
    for (uint32_t lead = 0; lead < 256; lead++)
        for (uint8_t b1 : edges)
            for (uint8_t b2 : edges)
                for (uint8_t b3 : edges) {
                    const uint8_t four[] = {uint8_t(lead), b1, b2, b3};
                    check_input(four, 4);
                }
    for (uint32_t cp = 0; cp <= 0x10FFFF; cp++) {
        // Jumps over the surrogates, which the decoder must refuse. E000 itself is still tested in
        // this round, as the body goes on with the new value.
        if (cp == 0xD800) cp = 0xE000;
        uint8_t enc[4];
        uint32_t n = unicode::encode_utf8_char(cp, enc);
        int32_t got;
        ASSERT_EQ(unicode::decode_utf8_char(enc, enc + n, &got), enc + n);
        ASSERT_EQ(got, int32_t(cp));
    }
}

// Expected results from python3: bytes.decode("utf-8") (strict: -1 when it
// decodes, else the error's start) and bytes.decode("utf-8", "replace").
struct Utf8Case {
    const char* in;
    // Stored apart from the bytes because a row may hold a zero byte, where strlen would stop:
    // "\x00" has size 1.
    uint32_t size;
    // A byte offset into the input, also used as the length of the valid part before the error.
    int32_t strict_error_at;
    std::vector<uint32_t> replaced;
    // Decides what strict loading may do: a cut row can be reported as unread bytes, while other
    // bad rows must raise.
    bool cut = false;  // python's reason: "unexpected end of data"
};
// The number of U+FFFD follows how far a sequence was still possible. F0 9F 98 41 gives one mark
// for the three good leading bytes and then 41, but E0 80 80 gives three, because 80 cannot follow
// E0 and each byte is then judged alone.
const Utf8Case k_utf8_cases[] = {
    {"", 0, -1, {}},
    {"\x41", 1, -1, {0x41}},
    {"\x00", 1, -1, {0x0}},
    {"\x7F", 1, -1, {0x7F}},
    {"\xC2\x80", 2, -1, {0x80}},
    {"\xC3\xA9", 2, -1, {0xE9}},
    {"\xDF\xBF", 2, -1, {0x7FF}},
    {"\xE0\xA0\x80", 3, -1, {0x800}},
    {"\xE2\x82\xAC", 3, -1, {0x20AC}},
    {"\xED\x9F\xBF", 3, -1, {0xD7FF}},
    {"\xEE\x80\x80", 3, -1, {0xE000}},
    {"\xEF\xBF\xBD", 3, -1, {0xFFFD}},
    {"\xEF\xBF\xBF", 3, -1, {0xFFFF}},
    {"\xF0\x90\x80\x80", 4, -1, {0x10000}},
    {"\xF0\x9F\x98\x80", 4, -1, {0x1F600}},
    {"\xF4\x8F\xBF\xBF", 4, -1, {0x10FFFF}},
    {"\x61\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x7A", 11, -1, {0x61, 0xE9, 0x20AC, 0x1F600, 0x7A}},
    // cut short by the end of the input
    {"\xC3", 1, 0, {0xFFFD}, true},
    {"\xE2\x82", 2, 0, {0xFFFD}, true},
    {"\xF0\x9F\x98", 3, 0, {0xFFFD}, true},
    {"\x41\xF0\x9F", 3, 1, {0x41, 0xFFFD}, true},
    {"\xE2", 1, 0, {0xFFFD}, true},
    // malformed
    {"\x80", 1, 0, {0xFFFD}},
    {"\xBF", 1, 0, {0xFFFD}},
    {"\x80\x80\x41", 3, 0, {0xFFFD, 0xFFFD, 0x41}},
    {"\xC0\x80", 2, 0, {0xFFFD, 0xFFFD}},
    {"\xC1\xBF", 2, 0, {0xFFFD, 0xFFFD}},
    {"\xE0\x80\x80", 3, 0, {0xFFFD, 0xFFFD, 0xFFFD}},
    {"\xE0\x9F\xBF", 3, 0, {0xFFFD, 0xFFFD, 0xFFFD}},
    {"\xED\xA0\x80", 3, 0, {0xFFFD, 0xFFFD, 0xFFFD}},
    {"\xED\xB2\x80", 3, 0, {0xFFFD, 0xFFFD, 0xFFFD}},
    {"\xED\xBF\xBF", 3, 0, {0xFFFD, 0xFFFD, 0xFFFD}},
    {"\xF0\x80\x80\x80", 4, 0, {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
    {"\xF0\x8F\xBF\xBF", 4, 0, {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
    {"\xF4\x90\x80\x80", 4, 0, {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
    {"\xF5\x80\x80\x80", 4, 0, {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
    {"\xF8\x88\x80\x80\x80", 5, 0, {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
    {"\xFE", 1, 0, {0xFFFD}},
    {"\xFF", 1, 0, {0xFFFD}},
    {"\xC3\x41", 2, 0, {0xFFFD, 0x41}},
    {"\xE2\x82\x41", 3, 0, {0xFFFD, 0x41}},
    {"\xF0\x9F\x98\x41", 4, 0, {0xFFFD, 0x41}},
    {"\xE2\x41\x82", 3, 0, {0xFFFD, 0x41, 0xFFFD}},
    {"\x41\xC3\xC3\xA9", 4, 1, {0x41, 0xFFFD, 0xE9}},
    {"\xED\xA0\x80\xED\xB0\x80", 6, 0, {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
};

std::u32string to_u32(const std::vector<uint32_t>& v) { return std::u32string(v.begin(), v.end()); }

// The strict prefix python decodes before the error (or all of it).
std::u32string strict_prefix(const Utf8Case& c) {
    std::u32string out;
    for (uint32_t cp : c.replaced) {
        // U+FFFD ends the prefix only in rows with an error, since EF BF BD decodes to a genuine
        // one. A row added with a genuine U+FFFD ahead of its error would be cut too early here.
        if (c.strict_error_at >= 0 && cp == 0xFFFD) break;
        out += char32_t(cp);
    }
    return out;
}

TEST_F(Unicode, DfaDecodingAgreesWithPythonReplaceMode) {
    for (const Utf8Case& c : k_utf8_cases) {
        const uint8_t* p = bytes(c.in);
        const uint8_t* end = p + c.size;
        std::u32string got;
        while (p < end) {
            int32_t cp;
            p = unicode::decode_utf8_char(p, end, &cp);
            // A negative cp marks a malformed piece. The decoder has already moved past that
            // piece, so writing one U+FFFD per call gives python's replace output.
            got += char32_t(cp < 0 ? 0xFFFD : cp);
        }
        EXPECT_EQ(got, to_u32(c.replaced)) << testing::PrintToString(std::string(c.in, c.size));
        // Counting and skipping must split malformed input as decoding does, with one character
        // per bad piece, or offsets taken from one would not fit the other.
        EXPECT_EQ(unicode::count_utf8_chars(bytes(c.in), end), c.replaced.size());
        EXPECT_EQ(unicode::skip_utf8_chars(bytes(c.in), end, uint32_t(c.replaced.size())), end);
        // Asking for more characters than there are stops at the end.
        EXPECT_EQ(unicode::skip_utf8_chars(bytes(c.in), end, 1000), end);
    }
}

TEST_F(Unicode, StrictDecodingAgreesWithPythonStrictMode) {
    for (const Utf8Case& c : k_utf8_cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.in, c.size)));
        const uint8_t* in = bytes(c.in);
        if (c.strict_error_at < 0) {
            EXPECT_EQ(chars_of_node(unicode::load_utf8_string(in, c.size)), to_u32(c.replaced));
            continue;
        }
        // Without a word for the unread bytes, a cut sequence is an error too.
        Cell error{};
        EXPECT_EQ(raised([&] { unicode::load_utf8_string(in, c.size); }, &error),
                  ErrorId::access_invalid_utf8);
        // The error carries at most four bytes from where decoding failed, fewer if the input ends
        // sooner: ED A0 80 ED B0 80 reports ED A0 80 ED, and 41 C3 C3 A9 reports C3 C3 A9.
        std::string from_error = std::string(c.in + c.strict_error_at, c.size - c.strict_error_at);
        EXPECT_EQ(error_bytes(error), from_error.substr(0, 4));
        // 99 is no possible answer for these short rows, so the check below shows that the loader
        // really wrote the count.
        uint32_t unread = 99;
        if (c.cut) {
            NodeId node = unicode::load_utf8(in, c.size, 0, &unread, false);
            EXPECT_EQ(chars_of_node(node), strict_prefix(c));
            // For 41 F0 9F the error is at 1, so "A" is loaded and 3 - 1 = 2 bytes are left
            // unread.
            EXPECT_EQ(unread, c.size - uint32_t(c.strict_error_at));
        } else {
            // Passing a place for the unread count excuses only a cut at the end; malformed bytes
            // still raise.
            EXPECT_EQ(raised([&] { unicode::load_utf8(in, c.size, 0, &unread, false); }),
                      ErrorId::access_invalid_utf8);
        }
        // One sequence at a time: the same verdict at the same place.
        uint32_t at = 0, used = 0;
        // Steps over the valid sequences in front of the error, each adding its own length, so
        // that at lands exactly on the bad one.
        while (at < uint32_t(c.strict_error_at)) {
            ASSERT_GE(unicode::decode_utf8_strict(in + at, c.size - at, &used), 0);
            at += used;
        }
        if (c.cut) {
            EXPECT_EQ(unicode::decode_utf8_strict(in + at, c.size - at, &used),
                      unicode::INCOMPLETE);
            // Nothing is consumed from a cut sequence, so a caller can keep those bytes and try
            // again with more input.
            EXPECT_EQ(used, 0u);
        } else {
            EXPECT_EQ(raised([&] { unicode::decode_utf8_strict(in + at, c.size - at, &used); }),
                      ErrorId::access_invalid_utf8);
        }
    }
}

// Our copy of Markus Kuhn's stress test has had each malformed sequence
// replaced by U+FFFD, so the whole file is valid UTF-8; python3 decodes it to
// these code points (count, U+FFFD count, FNV-1a over the code points) and
// encodes it to these UTF-16 units.
TEST_F(Unicode, StressTestCorpusDecodesAsPythonDoes) {
    const std::vector<uint8_t> file = corpus::read("utf8/UTF-8-test.txt");
    const std::string text(file.begin(), file.end());
    // Guards the numbers below: if the file changes, say through converted line ends, the test
    // stops here and not at a puzzling hash.
    ASSERT_EQ(text.size(), 23331u);
    const uint8_t* start = bytes(text);
    const uint8_t* end = start + text.size();

    uint64_t h = FNV_BASIS;
    uint32_t n = 0, replacements = 0;
    for (const uint8_t* p = start; p < end; n++) {
        int32_t cp;
        p = unicode::decode_utf8_char(p, end, &cp);
        ASSERT_GE(cp, 0);
        // The comparison adds 1 or 0.
        replacements += cp == 0xFFFD;
        h = mix(h, uint32_t(cp));
    }
    EXPECT_EQ(n, 22479u);
    EXPECT_EQ(replacements, 333u);
    EXPECT_EQ(h, 0xCEBDF8355D5C8AD9ull);
    EXPECT_EQ(unicode::count_utf8_chars(start, end), 22479u);

    Cell* str = stack::push_cell();
    *str = make_cell(TYPE_STRING, 0, unicode::load_utf8_string(start, uint32_t(text.size())), 0);
    std::u32string chars = chars_of_node(str->data2);
    uint64_t h2 = FNV_BASIS;
    for (char32_t c : chars) h2 = mix(h2, c);
    EXPECT_EQ(chars.size(), 22479u);
    EXPECT_EQ(h2, h);
    EXPECT_EQ(unit_of(str->data2), 4u);  // it holds U+10FFFF

    int32_t count = -1;
    const char* utf8 = unicode::to_utf8(str, &count);
    EXPECT_EQ(std::string(utf8, size_t(count)), text);

    // The assignment resets count to "no limit" and passes its address in one go; the UTF-8 export
    // above left a byte count in it.
    const uint16_t* units = unicode::to_utf16(str, &(count = -1), false);
    ASSERT_NE(units, nullptr);
    uint64_t h3 = FNV_BASIS;
    for (int32_t i = 0; i < count; i++) h3 = mix(h3, units[i]);
    // 34 more than the 22479 code points, as each of the 34 above U+FFFF takes two units.
    EXPECT_EQ(count, 22513);
    EXPECT_EQ(h3, 0xB3632AA153D226ull);
}

// ---------------------------------------------------------------- loading

TEST_F(Unicode, LoadUtf8HandlesMarksLineEndsAndWidening) {
    struct Case {
        std::string in;
        bool crlf;
        std::u32string out;
        // The narrowest unit that holds the loaded text. A skipped leading mark does not count
        // towards it.
        uint32_t unit;
    };
    // Where a letter that is also a hex digit follows an escape, the literal is split, since
    // "\xBFab" would read as one long escape. With crlf set, a CR LF pair and a lone CR each
    // become one LF, so "\r\r\n\r" gives three.
    const Case cases[] = {
        {"\xEF\xBB\xBF", false, U"", 1},
        {"\xEF\xBB\xBF" "ab", false, U"ab", 1},
        {"a\xEF\xBB\xBF", false, U"a\xFEFF", 2},  // only a leading mark is skipped
        {"A\r\nB\rC", true, U"A\nB\nC", 1},
        {"A\r\nB\rC", false, U"A\r\nB\rC", 1},
        {"\r\r\n\r", true, U"\n\n\n", 1},
        {"0123456789\r\n0123456789abcdef\r", true, U"0123456789\n0123456789abcdef\n", 1},
        {"\xC3\xA9", false, U"\xE9", 1},  // Latin-1 stays in 1-byte units
        {"x\xC3\xA9\xE2\x82\xAC", false, U"x\xE9\x20AC", 2},
        {"x\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80y", false, U"x\xE9\x20AC\x1F600y", 4},
        {"\xF0\x9F\x98\x80\r\n", true, U"\x1F600\n", 4},
    };
    for (const Case& c : cases) {
        NodeId node = unicode::load_utf8(bytes(c.in), uint32_t(c.in.size()), 0, nullptr, c.crlf);
        EXPECT_EQ(chars_of_node(node), c.out) << c.in;
        EXPECT_EQ(unit_of(node), c.unit) << c.in;
    }
    // A null pointer is accepted with size 0.
    NodeId empty = unicode::load_utf8(nullptr, 0, 0, nullptr, false);
    EXPECT_EQ(chars_of_node(empty), U"");
}

TEST_F(Unicode, LoadUtf8AppendsToATargetAndWidensIt) {
    Cell* str = make_text(U"ab", 1);
    std::string more = "\xC3\xA9z";
    unicode::load_utf8_into(bytes(more), uint32_t(more.size()), str, nullptr, false);
    EXPECT_EQ(chars_of_node(str->data2), U"ab\xE9z");
    // E9 fits in one byte, so appending it must not widen the string even though it took two bytes
    // in UTF-8.
    EXPECT_EQ(unit_of(str->data2), 1u);
    // Many wide characters: the buffer grows and widens, earlier text kept.
    std::string wide;
    std::u32string expected = U"ab\xE9z";
    // Adds 6000 characters, which need 24,000 bytes once the unit is 4.
    for (int i = 0; i < 3000; i++) {
        wide += "\xF0\x9F\x98\x80\xE2\x82\xAC";
        expected += U"\x1F600\x20AC";
    }
    unicode::load_utf8_into(bytes(wide), uint32_t(wide.size()), str, nullptr, false);
    EXPECT_EQ(chars_of_node(str->data2), expected);
    EXPECT_EQ(unit_of(str->data2), 4u);
    // A wider target keeps its unit for narrow text.
    unicode::load_utf8_into(bytes(more), uint32_t(more.size()), str, nullptr, false);
    EXPECT_EQ(chars_of_node(str->data2), expected + U"\xE9z");
    // Malformed input leaves the target as it was.
    std::string bad = "ok\xC3";
    NodeId node = str->data2;
    size_t before = chars_of_node(node).size();
    // With no place for an unread count the cut C3 is an error, and the valid "ok" before it must
    // not remain in the target either.
    EXPECT_EQ(raised([&] { unicode::load_utf8_into(bytes(bad), 3, str, nullptr, false); }),
              ErrorId::access_invalid_utf8);
    EXPECT_EQ(chars_of_node(node).size(), before);
}

TEST_F(Unicode, LoadUtf8LeavesACutSequenceForTheNextChunk) {
    std::string text = "x\xE2\x82\xAC\xF0\x9F\x98\x80y\xC3\xA9";
    // Every split point: the first chunk's unread bytes go in front of the second.
    for (size_t cut = 0; cut <= text.size(); cut++) {
        Cell* str = make_text(U"", 1);
        uint32_t unread = 0;
        unicode::load_utf8_into(bytes(text), uint32_t(cut), str, &unread, false);
        // The first load reports how many bytes at the end of its chunk it could not finish. With
        // cut = 3 the chunk ends in E2 82, unread is 2, and the rest starts at byte 1 with the
        // whole E2 82 AC.
        std::string rest = text.substr(cut - unread);
        unicode::load_utf8_into(bytes(rest), uint32_t(rest.size()), str, &unread, false);
        EXPECT_EQ(unread, 0u);
        EXPECT_EQ(chars_of_node(str->data2), U"x\x20AC\x1F600y\xE9") << cut;
        // Drops this round's string so the stack does not grow with each split point.
        stack::pop(1);
    }
    std::string tail = "ab\xC3";
    uint32_t unread = 0;
    NodeId node = unicode::load_utf8(bytes(tail), 3, 0, &unread, false);
    EXPECT_EQ(chars_of_node(node), U"ab");
    EXPECT_EQ(unread, 1u);
}

// The source lies in a series buffer, which the target's growth may move.
TEST_F(Unicode, LoadUtf8FromASeriesBuffer) {
    std::string text = "\xEF\xBB\xBFK\xC3\xB6ln \xE2\x82\xAC \xF0\x9F\x98\x80";
    Cell* bin = stack::push_cell();
    *bin = make_cell(TYPE_BINARY, 0, memory::alloc_bytes(64), 0);
    SeriesBuffer* b = memory::buffer_of(bin->data2);
    b->head = 3;  // a first used byte inside the payload
    // The offset 2 given to the loader counts from head, so the text starts at payload byte 3 + 2
    // = 5. Reading from the payload's start, or ignoring the offset, would take in bytes that are
    // not part of the text.
    b->tail = b->head + 2 + uint32_t(text.size());
    std::memcpy(b->head_ptr() + 2, text.data(), text.size());
    Cell* str = make_text(U"<", 1);
    unicode::load_utf8_from(bin->data2, 2, uint32_t(text.size()), str->data2, nullptr, false);
    // The leading mark of the source is skipped although the target already holds "<".
    EXPECT_EQ(chars_of_node(str->data2), U"<K\xF6ln \x20AC \x1F600");
}

// ---------------------------------------------------------------- encoding

TEST_F(Unicode, EncodingAgreesWithPython) {
    // chr(cp).encode("utf-8", "surrogatepass")
    const struct {
        // Surrogates are in the table because the encoder writes them as three bytes, while the
        // decoder refuses those same bytes.
        uint32_t cp;
        std::string utf8;
    } cases[] = {
        {0x0, std::string("\x00", 1)},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xD7FF, "\xED\x9F\xBF"},
        {0xD800, "\xED\xA0\x80"},
        {0xDFFF, "\xED\xBF\xBF"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        uint8_t out[4];
        uint32_t n = unicode::encode_utf8_char(c.cp, out);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), c.utf8) << std::hex << c.cp;
        EXPECT_EQ(unicode::utf8_length_of(c.cp), c.utf8.size());
        // The bounded encoder writes as many leading bytes as fit and returns that number, even if
        // this splits the character: U+0800 with room 2 leaves E0 A0. A negative room counts as
        // none.
        for (int32_t room = -1; room <= 5; room++) {
            uint8_t cut[4] = {0xAA, 0xAA, 0xAA, 0xAA};
            uint32_t want = uint32_t(std::clamp<int32_t>(room, 0, int32_t(n)));
            EXPECT_EQ(unicode::encode_utf8_char_bounded(c.cp, cut, room), want);
            EXPECT_EQ(std::memcmp(cut, out, want), 0);
            // When all four bytes are written there is no filler byte left to look at, and cut[4]
            // would lie outside the array.
            if (want < 4) {
                EXPECT_EQ(cut[want], 0xAA) << "wrote past the room";
            }
        }
    }
    // The length comes from the lead byte's range alone and says nothing about validity: C0
    // answers 2 and FF answers 4. ASCII bytes answer 0, the same as continuation bytes, so callers
    // must deal with them separately.
    for (uint8_t lead : {0x00, 0x7F, 0x80, 0xBF, 0xC0, 0xDF, 0xE0, 0xEF, 0xF0, 0xF7, 0xFF})
        EXPECT_EQ(unicode::utf8_sequence_length(lead),
                  lead >= 0xF0 ? 4u : lead >= 0xE0 ? 3u : lead >= 0xC0 ? 2u : 0u);
}

TEST_F(Unicode, CodePointsAboveTheLastAreInvalidChars) {
    uint8_t out[4];
    const uint32_t big[] = {0x110000, 0x7FFFFFFF};
    for (uint32_t cp : big) {
        Cell error{};
        EXPECT_EQ(raised([&] { unicode::utf8_length_of(cp); }, &error),
                  ErrorId::script_invalid_char);
        // The error carries the refused code point as an integer.
        EXPECT_EQ(test_support::error_arg(error, 0).as_int(), int32_t(cp));
        EXPECT_EQ(raised([&] { unicode::encode_utf8_char(cp, out); }),
                  ErrorId::script_invalid_char);
        EXPECT_EQ(raised([&] { unicode::encode_utf8_char_bounded(cp, out, 4); }),
                  ErrorId::script_invalid_char);
        // Treats the single value as a run of one 4-byte unit, ending just past it.
        EXPECT_EQ(raised([&] {
                      unicode::utf8_size_of_units(reinterpret_cast<const uint8_t*>(&cp),
                                                  reinterpret_cast<const uint8_t*>(&cp + 1), 4);
                  }),
                  ErrorId::script_invalid_char);
    }
}

TEST_F(Unicode, Utf8SizeOfUnits) {
    const struct {
        std::u32string text;
        uint32_t unit;
        uint64_t size;
    } cases[] = {
        {U"", 1, 0}, {U"abc", 1, 3}, {U"a\xE9\xFF", 1, 5}, {U"a\x7FF\x800\xFFFF", 2, 9},
        {U"a\x10000\x10FFFF\xE9", 4, 11},
    };
    // The sizes add up per code point: 61, 7FF, 800 and FFFF take 1 + 2 + 3 + 3 = 9 bytes.
    for (const auto& c : cases) {
        Cell* str = make_text(c.text, c.unit);
        SeriesBuffer* b = string::buffer_of(str);
        EXPECT_EQ(unicode::utf8_size_of_units(b->head_ptr(), b->tail_ptr(), c.unit), c.size);
    }
}

// ---------------------------------------------------------------- exports

TEST_F(Unicode, ToUtf8ExportsFromTheHead) {
    const struct {
        std::u32string text;
        uint32_t unit;
        // Both count code points, not bytes: limit 3 on the row with U+1F600 exports 1 + 2 + 3 = 6
        // bytes. A limit of 0 exports nothing.
        int32_t head, limit;
        bool crlf;
        std::string out;
    } cases[] = {
        {U"abc", 1, 0, -1, false, "abc"},
        {U"a\xE9\nb", 1, 0, -1, true, "a\xC3\xA9\r\nb"},
        {U"\n\n", 1, 0, -1, true, "\r\n\r\n"},
        {U"a\xE9\x20AC\n", 2, 1, -1, true, "\xC3\xA9\xE2\x82\xAC\r\n"},
        {U"a\xE9\x20AC\x1F600", 4, 0, 3, false, "a\xC3\xA9\xE2\x82\xAC"},
        {U"\x1F600\n", 4, 0, -7, true, "\xF0\x9F\x98\x80\r\n"},  // any negative limit is all
        {U"abc", 1, 5, -1, false, ""},  // a head past the tail is clipped
        {U"abc", 1, 1, 0, false, ""},
    };
    for (const auto& c : cases) {
        Cell* str = make_text(c.text, c.unit);
        str->data1 = uint32_t(c.head);
        // Goes in as the limit in code points and comes out as the number of bytes, so it has to
        // be set again before each call.
        int32_t count = c.limit;
        const char* out = unicode::to_utf8_part(str, &count, c.crlf);
        EXPECT_EQ(std::string(out, size_t(count)), c.out);
        EXPECT_EQ(out[count], 0);
        if (!c.crlf) {
            count = c.limit;
            out = unicode::to_utf8(str, &count);
            EXPECT_EQ(std::string(out, size_t(count)), c.out);
            uint8_t buffer[64];
            // The filler shows that the zero after the text was written by the call and was not
            // there before.
            std::memset(buffer, 0xAA, sizeof buffer);
            uint32_t n = unicode::write_utf8(str, buffer, c.limit, true);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), n), c.out);
            EXPECT_EQ(buffer[n], 0);
        }
    }
}

TEST_F(Unicode, ConversionBufferIsReusedAndGrows) {
    Cell* str = make_text(U"abc", 1);
    // data3 is 0 until the first export, then names the buffer that later exports reuse.
    EXPECT_EQ(str->data3, 0u);
    unicode::to_utf8(str, nullptr);
    NodeId first = str->data3;
    ASSERT_NE(first, 0u);
    // UTF-16 output goes into the same buffer as the UTF-8 output before it, so text returned by
    // an earlier export has to be read before the next one.
    unicode::to_utf16_crlf(str);
    EXPECT_EQ(str->data3, first);
    std::u32string big(500, U'\x20AC');
    Cell* wide = make_text(big, 2);
    wide->data3 = first;  // a copy of the cell shares the conversion buffer
    int32_t count = -1;
    const char* out = unicode::to_utf8(wide, &count);
    // 500 characters of three bytes each; the terminating zero makes the 1501 checked below. The
    // buffer grows behind the same node, so cells that share it need no update.
    EXPECT_EQ(count, 1500);
    EXPECT_EQ(wide->data3, first);
    EXPECT_GE(memory::buffer_of(first)->size, 1501u);
    EXPECT_EQ(std::string(out, 3), "\xE2\x82\xAC");
    uint8_t* scratch = unicode::scratch_buffer(str, 4000);
    std::memset(scratch, 1, 4000);  // ASan: the room is there
}

TEST_F(Unicode, WriteUtf8BoundedNeverPassesTheRoom) {
    Cell* str = make_text(U"a\xE9\x20AC\x1F600", 4);
    const std::string all = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    for (int32_t room = 0; room <= 12; room++)
        for (int32_t limit : {-1, 0, 2, 4, 9}) {
            uint8_t out[16];
            std::memset(out, 0xAA, sizeof out);
            uint32_t n = unicode::write_utf8_bounded(str, out, room, limit, true);
            std::string want = all.substr(0, limit == 2 ? 3 : all.size());
            // The room cuts by bytes and may split a character: room 5 leaves 61 C3 A9 E2 82.
            want = want.substr(0, size_t(room));
            EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), want) << room << " " << limit;
            // The terminating zero is written only if there is room left after the text; a full
            // buffer has none.
            if (int32_t(n) < room) {
                EXPECT_EQ(out[n], 0);
            }
            EXPECT_EQ(out[room], 0xAA) << "wrote past the room";
        }
}

TEST_F(Unicode, ToUtf16ExportsFromTheHead) {
    const struct {
        std::u32string text;
        uint32_t unit;
        // Counts code points on the way in, while the count handed back is in UTF-16 units.
        // U+1F600 becomes two: less 0x10000 it is F600, whose upper ten bits give D83D and lower
        // ten DE00.
        int32_t limit;
        bool crlf;
        std::u16string out;
    } cases[] = {
        {U"a\xE9", 1, -1, false, u"a\xE9"},
        {U"a\nb", 1, -1, true, u"a\r\nb"},
        {U"a\x20AC\n", 2, -1, false, u"a\x20AC\n"},
        {U"a\x20AC\n", 2, -1, true, u"a\x20AC\r\n"},
        {U"\x10000", 4, -1, false, u"\xD800\xDC00"},
        {U"\x1F600\n\x10FFFF", 4, -1, true, u"\xD83D\xDE00\r\n\xDBFF\xDFFF"},
        {U"ab\x1F600", 4, 2, false, u"ab"},
        {U"\xD800x", 4, -1, false, u"\xD800x"},  // a lone surrogate passes as it is
    };
    for (const auto& c : cases) {
        Cell* str = make_text(c.text, c.unit);
        int32_t count = c.limit;
        const uint16_t* out = unicode::to_utf16(str, &count, c.crlf);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(out), size_t(count)), c.out);
        EXPECT_EQ(out[count], 0);
        // to_utf16_crlf takes no limit and returns no count, so only unlimited rows apply and the
        // result is read up to its terminating zero.
        if (c.crlf && c.limit == -1) {
            out = unicode::to_utf16_crlf(str);
            EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(out)), c.out);
        }
    }
    Cell* bad = make_text(U"a\x110000", 4);
    int32_t count = -1;
    // UTF-16 export answers a code point above 10FFFF with null, where the UTF-8 size and encoding
    // functions raise.
    EXPECT_EQ(unicode::to_utf16(bad, &count, false), nullptr);

    uint16_t latin[8];
    // Each byte becomes one unit and must be widened without its sign: E9 has to give 00E9, not
    // FFE9.
    unicode::latin1_to_utf16("a\xE9z", latin);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(latin)), u"a\xE9z");
}

// ---------------------------------------------------------------- UTF-16 input

// Expected results from python3: bytes.decode("utf-16-le"); -1 when it
// decodes, else the unit where the error starts.
struct Utf16Case {
    std::vector<uint16_t> in;
    // For a bad pair this is the index of its first unit, even if a good pair follows, as in D800
    // D800 DC00.
    int32_t error_unit;
    std::vector<uint32_t> out;
};
const Utf16Case k_utf16_cases[] = {
    {{0x61, 0x62, 0x63}, -1, {0x61, 0x62, 0x63}},
    {{0xE9, 0xFF}, -1, {0xE9, 0xFF}},
    {{0x100}, -1, {0x100}},
    {{0x61, 0x20AC}, -1, {0x61, 0x20AC}},
    {{0xD83D, 0xDE00}, -1, {0x1F600}},
    {{0x61, 0xD800, 0xDC00, 0x62}, -1, {0x61, 0x10000, 0x62}},
    {{0xDBFF, 0xDFFF}, -1, {0x10FFFF}},
    {{0xD, 0xA, 0x61, 0xD, 0x62}, -1, {0xD, 0xA, 0x61, 0xD, 0x62}},
    {{0xD800}, 0, {}},
    {{0xD800, 0x41}, 0, {}},
    {{0xDC00}, 0, {}},
    {{0xDC00, 0xD800}, 0, {}},
    {{0xD800, 0xD800, 0xDC00}, 0, {}},
    {{0x41, 0xDBFF}, 1, {}},
};

uint32_t expected_unit(const std::vector<uint16_t>& in) {
    uint32_t unit = 1;
    for (uint16_t u : in) {
        // A surrogate in input that decodes means a code point above FFFF, which settles the unit
        // at 4 whatever else follows.
        if (u >= 0xD800 && u <= 0xDFFF) return 4;
        if (u > 0xFF) unit = 2;
    }
    return unit;
}

// With crlf set, UTF-16 decoding drops each CR and leaves a lone one without a replacement, unlike
// the UTF-8 loader, which turns it into LF: D A 61 D 62 gives A 61 62.
std::u32string without_cr(const std::vector<uint32_t>& v) {
    std::u32string out;
    for (uint32_t c : v)
        if (c != 0x0D) out += char32_t(c);
    return out;
}

TEST_F(Unicode, Utf16DecodingAgreesWithPythonStrictMode) {
    for (const Utf16Case& c : k_utf16_cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        uint32_t n = uint32_t(c.in.size());
        if (c.error_unit >= 0) {
            Cell error{};
            auto decode = [&] { unicode::decode_utf16le(c.in.data(), n, nullptr, false); };
            EXPECT_EQ(raised(decode, &error), ErrorId::script_invalid_data);
            // The error holds the two bytes of the offending unit as they lie in memory, so DBFF
            // is reported as FF DB.
            std::string unit(reinterpret_cast<const char*>(&c.in[size_t(c.error_unit)]), 2);
            EXPECT_EQ(error_bytes(error), unit);
            continue;
        }
        for (bool crlf : {false, true}) {
            std::u32string want = crlf ? without_cr(c.out) : to_u32(c.out);
            NodeId fresh = unicode::decode_utf16le(c.in.data(), n, nullptr, crlf);
            EXPECT_EQ(chars_of_node(fresh), want);
            EXPECT_EQ(unit_of(fresh), expected_unit(c.in));
            // Into a target: its text is replaced and its unit set.
            Cell* target = make_text(U"\x1F600\x1F600", 4);
            EXPECT_EQ(unicode::decode_utf16le(c.in.data(), n, target, crlf), target->data2);
            EXPECT_EQ(chars_of_node(target->data2), want);
            EXPECT_EQ(unit_of(target->data2), expected_unit(c.in));
            EXPECT_TRUE(string::buffer_of(target)->flags & 0x40000);
        }
    }
    NodeId empty = unicode::decode_utf16le(u"", 0, nullptr, false);
    // Empty input gives 2-byte units, not the 1 that expected_unit would answer, so it is checked
    // outside the table.
    EXPECT_EQ(unit_of(empty), 2u);
    EXPECT_EQ(chars_of_node(empty), U"");
}

// The units already lie in the target's buffer: decoding runs in place, in
// every unit size, with CRs dropped before the pairs widen.
TEST_F(Unicode, Utf16DecodingInPlace) {
    const struct {
        std::u16string in;
        bool crlf;
        std::u32string out;
    } cases[] = {
        {u"abc\r\n", false, U"abc\r\n"},
        {u"abc\r\n", true, U"abc\n"},
        {u"a\x20AC\r\nz", true, U"a\x20AC\nz"},
        {u"a\x20AC\r\nz", false, U"a\x20AC\r\nz"},
        {u"\xD83D\xDE00x\xD800\xDC00", false, U"\x1F600x\x10000"},
        {u"\r\r\r\r\r\r\r\r\xD83D\xDE00\r\xD83D\xDE00", true, U"\x1F600\x1F600"},
        {u"\r\n\r\n\r\n\r\nab\xDBFF\xDFFFz", true, U"\n\n\n\nab\x10FFFFz"},
    };
    for (const auto& c : cases) {
        uint32_t n = uint32_t(c.in.size());
        // Lays the raw units out as a string with unit 2, as if they had just been received into
        // it.
        Cell* str = string::make_at(stack::push_cell(), n, 2);
        SeriesBuffer* b = string::buffer_of(str);
        std::memcpy(b->head_ptr(), c.in.data(), 2 * n);
        b->tail = b->head + 2 * n;
        // A null source tells the decoder to take the units from the target's own buffer.
        unicode::decode_utf16le(nullptr, n, str, c.crlf);
        EXPECT_EQ(chars_of_node(str->data2), c.out);
    }
}

TEST_F(Unicode, WideningKeepsEveryCodePoint) {
    Cell* a = make_text(U"a\xE9\xFF", 1);
    // Each widening returns the buffer to use from then on, and the cell's node must lead to the
    // same text. E9 and FF have their top bit set, so a sign-extending copy would change them.
    SeriesBuffer* b = unicode::widen_1_to_2(string::buffer_of(a));
    EXPECT_EQ(b->unit(), 2u);
    EXPECT_EQ(chars_of_node(a->data2), U"a\xE9\xFF");
    b = unicode::widen_2_to_4(b);
    EXPECT_EQ(b->unit(), 4u);
    EXPECT_EQ(chars_of_node(a->data2), U"a\xE9\xFF");
    Cell* c = make_text(U"xyz", 1);
    EXPECT_EQ(unicode::widen_1_to_4(string::buffer_of(c))->unit(), 4u);
    EXPECT_EQ(chars_of_node(c->data2), U"xyz");
}

}  // namespace
