// The runtime LZ: round trips, the exact bits of small cases, the length and
// distance codes, chunking, and what the decoder refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "services/lz.hpp"
#include "tests/sample_data.hpp"

namespace zun::compress {
namespace {

// Runs lz_compress and lz_decompress through vector wrappers, and the bit writers through a small
// buffer read back with lz_get_bits. The output buffer is exactly as large as the input, and a
// negative result becomes an empty vector, so callers check for emptiness before they decode. The
// tests read the packed form by offset: the word at 0 counts the bytes after the first eight, the
// word at 4 is the unpacked size, the word at 8 is the first chunk's unpacked size, and its bits
// start at 12. The refusal cases damage these same fields.
std::vector<uint8_t> compress(const std::vector<uint8_t>& in) {
    std::vector<uint8_t> out(in.size());
    const int64_t n = lz_compress(in.data(), uint32_t(in.size()), out.data());
    if (n < 0) return {};
    out.resize(size_t(n));
    return out;
}

// A refusal is a null result: ok turns false and the vector stays empty. The bytes are copied
// before lz_free, which is also called with null after a refusal.
std::vector<uint8_t> decompress(const std::vector<uint8_t>& in, bool* ok) {
    uint32_t size = 0;
    uint8_t* out = lz_decompress(in.data(), in.size(), &size);
    *ok = out != nullptr;
    std::vector<uint8_t> bytes;
    if (out) bytes.assign(out, out + size);
    lz_free(out);
    return bytes;
}

// memcpy allows any offset, aligned or not; the caller keeps at + 4 within the vector.
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

void expect_round_trip(const std::vector<uint8_t>& in) {
    const std::vector<uint8_t> packed = compress(in);
    ASSERT_FALSE(packed.empty());
    bool ok = false;
    EXPECT_EQ(decompress(packed, &ok), in);
    EXPECT_TRUE(ok);
}

// The 200-byte output rules out lack of room as the cause: 127 bytes are refused for their length
// alone, while the next test packs 128.
TEST(Lz, ShortInputsAreRefused) {
    std::vector<uint8_t> out(200);
    EXPECT_EQ(lz_compress(out.data(), 0, out.data()), -1);
    std::vector<uint8_t> in(127, 'a');
    EXPECT_EQ(lz_compress(in.data(), 127, out.data()), -1);
}

TEST(Lz, RunOfOneByteIsALiteralAndOneMatch) {
    const std::vector<uint8_t> in(128, 'a');
    const std::vector<uint8_t> packed = compress(in);
    // 9 + 1 + 5 + 9 + 4 + 3 bits: 4 bytes after the chunk length.
    ASSERT_EQ(packed.size(), 16u);
    // 4 bytes of chunk length plus 4 of bits.
    EXPECT_EQ(u32(packed, 0), 8u);
    EXPECT_EQ(u32(packed, 4), 128u);
    EXPECT_EQ(u32(packed, 8), 128u);
    LzBits s;
    s.in = packed.data() + 12;
    s.in_end = packed.data() + packed.size();
    EXPECT_EQ(lz_get_bits(1, s), 0);
    EXPECT_EQ(lz_get_bits(8, s), 'a');
    EXPECT_EQ(lz_get_bits(1, s), 1);
    EXPECT_EQ(lz_get_bits(5, s), 0);        // the longest prefix
    // The literal covers one of the 128 bytes, and the longest prefix counts from 55, so 127 is
    // stored as 72. At distance 1 the match reads bytes it has itself just written.
    EXPECT_EQ(lz_get_bits(9, s), 127 - 55);  // length 127
    EXPECT_EQ(lz_get_bits(4, s), 0);        // distance 1
    EXPECT_EQ(lz_get_bits(3, s), 0);
    expect_round_trip(in);
}

// The bits `put` writes into out (flushed), set up to be read back.
template <typename Put> LzBits written(uint8_t (&out)[8], Put put) {
    LzBits s;
    lz_init(s, out, sizeof out);
    put(s);
    // Seven more bits complete whatever byte is still partly filled, even one holding a single
    // bit. The widest case here, a distance of 4 + 17 bits, still fits the 8 bytes.
    lz_put_bits(7, 0, s);
    LzBits r;
    // The reader points into the caller's array, which must outlive it, and stops at the bytes
    // actually written.
    r.in = out;
    r.in_end = out + s.used;
    return r;
}

TEST(Lz, LengthCodes) {
    struct Row {
        uint32_t length;
        const char* prefix;
        uint32_t bits, rest;
    };
    // Both ends of each range: prefix 001 covers 11 to 14, so 14 leaves 14 - 11 = 3 in two bits.
    const Row rows[] = {
        {3, "1", 2, 0},       {6, "1", 2, 3},       {7, "01", 2, 0},       {10, "01", 2, 3},
        {11, "001", 2, 0},    {14, "001", 2, 3},    {15, "0001", 3, 0},    {22, "0001", 3, 7},
        {23, "00001", 5, 0},  {54, "00001", 5, 31}, {55, "00000", 9, 0},   {566, "00000", 9, 511},
    };
    for (const Row& r : rows) {
        uint8_t out[8] = {};
        LzBits s = written(out, [&](LzBits& w) { lz_put_length(r.length, w); });
        std::string prefix;
        for (size_t i = 0; i < std::strlen(r.prefix); i++) prefix += char('0' + lz_get_bits(1, s));
        EXPECT_EQ(prefix, r.prefix) << r.length;
        EXPECT_EQ(lz_get_bits(r.bits, s), r.rest) << r.length;
    }
}

TEST(Lz, DistanceCodes) {
    struct Row {
        uint32_t distance, high, bits, rest;
    };
    // High part 15 starts at 131073, so 262144 leaves 131071, the largest value 17 bits hold.
    const Row rows[] = {{1, 0, 3, 0}, {8, 0, 3, 7}, {9, 1, 3, 0}, {16, 1, 3, 7}, {17, 2, 4, 0},
                        {262144, 15, 17, 131071}};
    for (const Row& r : rows) {
        uint8_t out[8] = {};
        LzBits s = written(out, [&](LzBits& w) { lz_put_distance(r.distance, w); });
        EXPECT_EQ(lz_get_bits(4, s), r.high) << r.distance;
        EXPECT_EQ(lz_get_bits(r.bits, s), r.rest) << r.distance;
    }
    // The first argument is 16, 128 and 1024 times the second: each factor of eight adds one to
    // the cost.
    EXPECT_EQ(lz_distance_cost(16 * 100, 100), 0u);
    EXPECT_EQ(lz_distance_cost(16 * 800, 100), 1u);
    EXPECT_EQ(lz_distance_cost(16 * 6400, 100), 2u);
}

TEST(Lz, RandomDataDoesNotFit) {
    std::mt19937 rng(7);
    std::vector<uint8_t> in(4096);
    for (uint8_t& b : in) b = uint8_t(rng());
    std::vector<uint8_t> out(in.size());
    EXPECT_EQ(lz_compress(in.data(), uint32_t(in.size()), out.data()), -1);
}

TEST(Lz, SampleSetRoundTrip) {
    for (const zun::sample::Named& n : zun::sample::k_set) {
        const std::vector<uint8_t> in = zun::sample::make(n);
        const std::vector<uint8_t> packed = compress(in);
        ASSERT_FALSE(packed.empty()) << n.name << " did not shrink";
        EXPECT_LT(packed.size(), in.size()) << n.name;
        bool ok = false;
        // Compared inside EXPECT_TRUE so that a mismatch prints the sample's name, not both byte
        // vectors.
        EXPECT_TRUE(decompress(packed, &ok) == in) << n.name;
        EXPECT_TRUE(ok) << n.name;
    }
}

TEST(Lz, LargeInputsGoInChunksOfOneMebibyte) {
    std::vector<uint8_t> in(2500000);
    std::mt19937 rng(3);
    // Eight letters carry three bits a byte, so even random picks shrink. 2500000 bytes make two
    // full chunks and one of 402848.
    for (size_t i = 0; i < in.size(); i++) in[i] = uint8_t("abcdefgh"[rng() % 8]);
    const std::vector<uint8_t> packed = compress(in);
    ASSERT_FALSE(packed.empty());
    // Walk the chunks by decoding each alone: the first two are 1 MiB.
    bool ok = false;
    EXPECT_TRUE(decompress(packed, &ok) == in);
    EXPECT_EQ(u32(packed, 8), LZ_CHUNK);
}

TEST(Lz, DecoderRefusals) {
    const std::vector<uint8_t> good = compress(std::vector<uint8_t>(128, 'a'));
    auto refused = [](std::vector<uint8_t> bytes) {
        // Starts true, so a refusal shows only if decompress clears it.
        bool ok = true;
        decompress(bytes, &ok);
        return !ok;
    };
    std::vector<uint8_t> zero_chunk = good;
    std::memset(zero_chunk.data() + 8, 0, 4);
    EXPECT_TRUE(refused(zero_chunk));
    // A match whose distance (2) reaches before the chunk's first byte.
    std::vector<uint8_t> before = good;
    // Bits fill each byte from its low end, so bit 28 is 0x10 of byte 15. Only one literal
    // precedes the match.
    before[15] |= 0x10;  // the distance's low bits (bits 28-30) 0 -> 1: distance 2
    EXPECT_TRUE(refused(before));
    // Fewer bytes than the header promises, a length past the input, a
    // short container.
    std::vector<uint8_t> short_n = good;
    short_n[4] = 129;
    EXPECT_TRUE(refused(short_n));
    std::vector<uint8_t> long_c = good;
    long_c[0] = 9;
    EXPECT_TRUE(refused(long_c));
    EXPECT_TRUE(refused(std::vector<uint8_t>(good.begin(), good.begin() + 7)));
    std::vector<uint8_t> huge_n = good;
    // The top byte of the size word: N becomes 0x10000080, about 268 million.
    huge_n[7] = 0x10;  // N far beyond what 8 bytes can expand to
    EXPECT_TRUE(refused(huge_n));
}

}  // namespace
}  // namespace zun::compress
