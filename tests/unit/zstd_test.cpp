// Zstandard: the golden files (decoded, refused, round-tripped), the
// decoder's results on hand-made frames (measuring, too-small outputs,
// checksums, sizes past a binary!), XXH64 against xxhsum, and the natives'
// errors. The zstd tool's own frames and ours through the tool are checked by
// tests/zstd_interop.py.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "datatypes/series/binary.hpp"
#include "services/compress.hpp"
#include "services/xxh64.hpp"
#include "services/zstd_compress.hpp"
#include "services/zstd_decode.hpp"
#include "services/zstd_encode.hpp"
#include "tests/unit/corpus.hpp"
#include "tests/unit/eval_fixture.hpp"
#include "tests/unit/python_oracle.hpp"

using namespace zun;
using Bytes = std::vector<uint8_t>;

namespace {


// The standard output of a command, as bytes.
Bytes command_bytes(const std::string& command) {
    Bytes out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    // The character is held in an int so that a 0xFF byte stays distinct from EOF; a char would
    // end the read at the first such byte.
    for (int c; (c = std::fgetc(p)) != EOF;) out.push_back(uint8_t(c));
    // The exit status is not looked at: a command that fails shows up as missing output, which the
    // caller's comparison has to catch.
    pclose(p);
    return out;
}

// decompress as the native runs it: measure, then decode into that room.
int32_t decode(const Bytes& in, Bytes& out) {
    int32_t size = 0;
    int32_t r = compress::zstd_decompress(nullptr, &size, in.data(), int32_t(in.size()));
    // With a null output and size 0, TOO_SMALL is the good answer: the frame was measured and size
    // now holds the room it needs. Anything else is the final result and leaves out empty.
    if (r != compress::TOO_SMALL) {
        out.clear();
        return r;
    }
    out.assign(size_t(size), 0);
    r = compress::zstd_decompress(out.data(), &size, in.data(), int32_t(in.size()));
    // The second call has set size again, this time to the count of bytes written, so out is cut
    // to what was decoded.
    out.resize(size_t(size));
    return r;
}

Bytes compress_at(const Bytes& in, int level) {
    int32_t size = 0;
    // EXPECT is used here because a gtest ASSERT returns without a value and so cannot stand in a
    // function that returns Bytes.
    EXPECT_EQ(compress::zstd_compress(nullptr, &size, in.data(), int32_t(in.size()), level),
              compress::TOO_SMALL);
    EXPECT_EQ(size, compress::zstd_compress_bound(int64_t(in.size())));
    // The buffer has exactly the measured room, so each use of this helper also tests that the
    // bound is enough for its input and level.
    Bytes out(static_cast<size_t>(size));
    EXPECT_EQ(compress::zstd_compress(out.data(), &size, in.data(), int32_t(in.size()), level),
              compress::DONE);
    out.resize(size_t(size));
    return out;
}

void append(Bytes& b, std::initializer_list<uint8_t> bytes) { b.insert(b.end(), bytes); }
// Lowest byte first, as the frame format stores its numbers; bits above the 24th are dropped.
void append_u24(Bytes& b, uint32_t v) { append(b, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)}); }
void append_u32(Bytes& b, uint32_t v) { append_u24(b, v), b.push_back(uint8_t(v >> 24)); }
// Bit 0 is the last-block flag, bits 1 and 2 the type, and the size starts at bit 3. A last raw
// block of 5 bytes gives 1 | 0 | 40 = 0x29. The size must stay below 2^21 to fit append_u24.
uint32_t block_header(bool last, int type, uint32_t size) { return uint32_t(last) | type << 1 | size << 3; }

// A frame of unknown size (window 2^20) whose blocks are RLE blocks of the
// given sizes.
Bytes rle_frame(const std::vector<uint32_t>& sizes, uint8_t byte = 'r') {
    // The descriptor 0x00 announces neither a content size nor a checksum. The window byte 0x50
    // has exponent 10 in its upper five bits, and 10 + 10 gives the 2^20.
    Bytes f = {0x28, 0xB5, 0x2F, 0xFD, 0x00, 0x50};
    for (size_t i = 0; i < sizes.size(); i++) {
        // For an RLE block the size is the repeat count while the body is one byte, so 4 bytes of
        // input stand for up to 128 KiB. The last flag goes on the final entry; an empty list
        // would give a frame with no last block.
        append_u24(f, block_header(i + 1 == sizes.size(), 1, sizes[i]));
        f.push_back(byte);
    }
    return f;
}

}  // namespace

TEST(ZstdGolden, DecodeToTheToolsOutputOrTheirKnownText) {
    struct Case {
        const char* file;
        const char* text;  // null: the zstd tool's output
    };
    const Case cases[] = {
        {"block-128k.zst", nullptr},
        {"rle-first-block.zst", nullptr},
        {"empty-block.zst", nullptr},
        {"zeroSeq_2B.zst", "Hello World!\n"},
    };
    for (const Case& c : cases) {
        const std::string name = std::string("zstd-golden/golden-decompression/") + c.file;
        const Bytes expected = c.text ? Bytes(c.text, c.text + std::strlen(c.text))
                                      : command_bytes("zstd -q -d -c " + corpus::path(name).string());
        Bytes out;
        EXPECT_EQ(decode(corpus::read(name), out), compress::DONE) << c.file;
        EXPECT_EQ(out, expected) << c.file;
    }
    // A fixed size, four bytes short of 128 KiB, proves that the tool ran: without it the
    // command's output would be empty.
    EXPECT_EQ(command_bytes("zstd -q -d -c " +
                            corpus::path("zstd-golden/golden-decompression/block-128k.zst").string())
                  .size(),
              131068u);
}

TEST(ZstdGolden, ErrorFilesAreBadDataMeasuredOrWritten) {
    for (const std::string& name : corpus::files("zstd-golden/golden-decompression-errors")) {
        const Bytes in = corpus::read(name);
        int32_t size = 0;
        EXPECT_EQ(compress::zstd_decompress(nullptr, &size, in.data(), int32_t(in.size())),
                  compress::BAD_DATA)
            << name;
        // The decode helper would stop after measuring these files, so the writing path is called
        // directly. The 1 MiB of room is there so that the answer is BAD_DATA and not TOO_SMALL.
        Bytes room(1 << 20);
        size = int32_t(room.size());
        EXPECT_EQ(compress::zstd_decompress(room.data(), &size, in.data(), int32_t(in.size())),
                  compress::BAD_DATA)
            << name;
    }
}

TEST(ZstdGolden, CompressionInputsRoundTrip) {
    for (const std::string& name : corpus::files("zstd-golden/golden-compression")) {
        const Bytes in = corpus::read(name);
        for (int level : {1, 3, 9, 19}) {
            Bytes out;
            EXPECT_EQ(decode(compress_at(in, level), out), compress::DONE) << name << level;
            EXPECT_TRUE(out == in) << name << " level " << level;
        }
    }
}

TEST(ZstdDecoder, ResultsOnHandMadeFrames) {
    // Descriptor 0x20 means a single segment with a one-byte content size, here 5. The block
    // header 0x29 follows: last, raw, 5 bytes.
    const Bytes hello = {0x28, 0xB5, 0x2F, 0xFD, 0x20, 0x05, 0x29, 0x00, 0x00, 'h', 'e', 'l', 'l', 'o'};
    // A skippable frame is its magic, a four-byte length (3) and that many bytes, which add
    // nothing to the output.
    Bytes skippable = {0x5F, 0x2A, 0x4D, 0x18, 0x03, 0x00, 0x00, 0x00, 'a', 'b', 'c'};
    Bytes two = hello;
    two.insert(two.end(), skippable.begin(), skippable.end());
    two.insert(two.end(), hello.begin(), hello.end());
    Bytes short_skip = skippable;
    short_skip[4] = 4;  // runs past the input
    Bytes declared_more = hello;
    declared_more[5] = 6;  // declares 6, holds 5
    Bytes raw_unknown = {0x28, 0xB5, 0x2F, 0xFD, 0x00, 0x00};
    append_u24(raw_unknown, block_header(true, 0, 3));
    append(raw_unknown, {'x', 'y', 'z'});
    Bytes type3 = hello;
    // 0x2F is 1 | 3 << 1 | 5 << 3: still the last block and still 5 bytes, with nothing but the
    // type changed.
    type3[6] = 0x2F;  // block type 3
    Bytes window_max = raw_unknown;
    // 0xA8 is 21 << 3, a window of 2^31 bytes. The next exponent, 0xB0 or 22 << 3, is refused
    // although the frame holds just 3 bytes.
    window_max[5] = 0xA8;  // exponent 21: no limit
    Bytes window_over = raw_unknown;
    window_over[5] = 0xB0;
    struct Case {
        const char* what;
        Bytes in;
        int32_t result;
        const char* text;
    };
    const Case cases[] = {
        {"one frame", hello, compress::DONE, "hello"},
        {"frame, skippable frame, frame", two, compress::DONE, "hellohello"},
        {"a skippable frame alone", skippable, compress::DONE, ""},
        {"a raw block of unknown size", raw_unknown, compress::DONE, "xyz"},
        {"window exponent 21", window_max, compress::DONE, "xyz"},
        {"window exponent 22", window_over, compress::BAD_DATA, ""},
        {"empty input", {}, compress::BAD_DATA, ""},
        {"magic only", {0x28, 0xB5, 0x2F, 0xFD}, compress::BAD_DATA, ""},
        {"a skippable frame past the input", short_skip, compress::BAD_DATA, ""},
        {"fewer bytes than the declared size", declared_more, compress::BAD_DATA, ""},
        {"block type 3", type3, compress::BAD_DATA, ""},
    };
    for (const Case& c : cases) {
        Bytes out;
        EXPECT_EQ(decode(c.in, out), c.result) << c.what;
        if (c.result == compress::DONE) {
            EXPECT_EQ(std::string(out.begin(), out.end()), c.text) << c.what;
        }
    }
    // Writing into too small an output: a frame of known size asks for its
    // size; one of unknown size is measured by decoding.
    for (const Bytes* in : {&hello, static_cast<const Bytes*>(&raw_unknown)}) {
        uint8_t room[2];
        int32_t size = 2;
        EXPECT_EQ(compress::zstd_decompress(room, &size, in->data(), int32_t(in->size())),
                  compress::TOO_SMALL);
        EXPECT_EQ(size, in == &hello ? 5 : 3);
    }
}

TEST(ZstdDecoder, ChecksumsAreCheckedOnlyWhenWriting) {
    const Bytes data = {'z', 's', 't', 'd', '!'};
    // Descriptor 0x24 is the single-segment bit 0x20 plus the checksum bit 0x04; the size byte 5
    // follows.
    Bytes frame = {0x28, 0xB5, 0x2F, 0xFD, 0x24, 0x05};
    append_u24(frame, block_header(true, 0, 5));
    frame.insert(frame.end(), data.begin(), data.end());
    // The frame stores the low 32 bits of the XXH64 of the decoded bytes, which the cast keeps.
    append_u32(frame, uint32_t(compress::xxh64(data.data(), data.size())));
    Bytes out;
    EXPECT_EQ(decode(frame, out), compress::DONE);
    EXPECT_EQ(out, data);
    // This flips a bit in the stored checksum and leaves the content whole, so measuring still
    // gives 5 and the refusal can come from the checksum alone.
    frame.back() ^= 1;
    int32_t size = 0;
    EXPECT_EQ(compress::zstd_decompress(nullptr, &size, frame.data(), int32_t(frame.size())),
              compress::TOO_SMALL);
    EXPECT_EQ(size, 5);
    EXPECT_EQ(decode(frame, out), compress::BAD_DATA);
}

TEST(ZstdDecoder, DeclaredSizesAreNotTrustedAndTotalsDoNotWrap) {
    // 130 compressed blocks of one RLE literal each, declaring 130 x 128 KiB:
    // the block headers alone allow it, decoding the blocks refuses it.
    const uint32_t declared = 130u << 17;
    // Descriptor 0x80 gives a four-byte content size and a window byte, 0x58: exponent 11, a
    // window of 2 MiB.
    Bytes frame = {0x28, 0xB5, 0x2F, 0xFD, 0x80, 0x58};
    append_u32(frame, declared);
    for (int i = 0; i < 130; i++) {
        append_u24(frame, block_header(i == 129, 2, 3));
        // The three body bytes are the literals header (type 1 for RLE, count 1 from bit 3), the
        // byte itself and a sequence count of 0. The frame really holds 130 bytes, against
        // 17,039,360 declared.
        append(frame, {0x01 | 1 << 3, 'q', 0x00});  // 1 RLE literal, no sequences
    }
    uint64_t total = 0;
    bool from_header = false;
    EXPECT_EQ(compress::zstd_decode_frames(frame.data(), frame.size(), nullptr, 0, &total, 0, &from_header),
              compress::DONE);
    EXPECT_EQ(total, declared);
    EXPECT_TRUE(from_header);
    // With 1 in place of 0 the same frame is refused. The measuring call of zstd_decompress below
    // must refuse it too, so a caller is never told to make room for 17 MB.
    EXPECT_EQ(compress::zstd_decode_frames(frame.data(), frame.size(), nullptr, 0, &total, 1, nullptr),
              compress::BAD_DATA);
    int32_t size = 0;
    EXPECT_EQ(compress::zstd_decompress(nullptr, &size, frame.data(), int32_t(frame.size())),
              compress::BAD_DATA);

    // Two frames of 2^31 - 128 KiB of RLE blocks each: too large for a binary!.
    const Bytes half = rle_frame(std::vector<uint32_t>(16383, 131072));
    // Each half is 2,147,352,576 bytes, which fits an int32_t. Together they make 4,294,705,152,
    // which would wrap to -262,144 in a signed 32-bit total.
    Bytes both = half;
    both.insert(both.end(), half.begin(), half.end());
    size = 0;
    EXPECT_EQ(compress::zstd_decompress(nullptr, &size, both.data(), int32_t(both.size())),
              compress::TOO_LARGE);
    EXPECT_EQ(compress::zstd_decompress(nullptr, &size, half.data(), int32_t(half.size())),
              compress::TOO_SMALL);
    EXPECT_EQ(size, 16383 * 131072);
}

TEST(Xxh64, AgreesWithXxhsum) {
    EXPECT_EQ(compress::xxh64(nullptr, 0), 0xef46db3751d8e999ull);
    EXPECT_EQ(compress::xxh64(reinterpret_cast<const uint8_t*>("abc"), 3), 0x44bc2cf5ad770999ull);
    std::mt19937 rng(64);
    std::vector<size_t> lengths;
    // XXH64 works in 32-byte stripes and then takes the rest in smaller steps, so lengths 0 to 100
    // cover inputs below one stripe and each possible remainder after one and two.
    for (size_t n = 0; n <= 100; n++) lengths.push_back(n);
    for (size_t n : {1000u, 65536u, 1000003u}) lengths.push_back(n);
    const std::string dir = ::testing::TempDir() + "xxh64_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    std::string command = "cd " + dir + " && xxhsum -H64";
    std::vector<uint64_t> ours;
    for (size_t n : lengths) {
        Bytes data(n);
        for (uint8_t& b : data) b = uint8_t(rng());
        const std::string name = "d" + std::to_string(n);
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before xxhsum reads it.
        std::ofstream(dir + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), n);
        command += " " + name;
        ours.push_back(compress::xxh64(data.data(), n));
    }
    const std::vector<std::string> lines = test_support::command_lines(command);
    // The directory goes before the ASSERT, which would leave the test and skip the removal. The
    // loop after it pairs line i with ours[i], so the counts must agree.
    std::filesystem::remove_all(dir);
    ASSERT_EQ(lines.size(), lengths.size()) << "xxhsum did not run";
    for (size_t i = 0; i < lines.size(); i++) {
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(ours[i]));
        EXPECT_EQ(lines[i].substr(0, 16), hex) << "length " << lengths[i];
    }
}

TEST(ZstdCompressor, HeaderFormsAndBlockKinds) {
    struct Case {
        size_t n;
        int level;
        Bytes header;  // the bytes after the magic
    };
    // The rows step through the content-size field. One byte holds 200; two bytes hold the size
    // less 256, so 1000 is stored as 744 (0x02E8) and 65791 as 0xFFFF, the largest; 65792 needs
    // four. The last row is larger than its window, so it has a window byte, 0x48 for 2^19, before
    // the size.
    const Case cases[] = {
        {0, -1, {0x20, 0x00, 0x01, 0x00, 0x00}},  // one empty raw block, last
        {4, 3, {0x20, 0x04, 0x21, 0x00, 0x00}},   // too short to search: raw
        {200, 3, {0x20, 0xC8}},
        {1000, 3, {0x60, 0xE8, 0x02}},
        {65791, 3, {0x60, 0xFF, 0xFF}},
        {65792, 3, {0xA0, 0x00, 0x01, 0x01, 0x00}},
        {1 << 20, 1, {0x80, 0x48, 0x00, 0x00, 0x10, 0x00}},
    };
    for (const Case& c : cases) {
        Bytes in(c.n);
        for (size_t i = 0; i < c.n; i++) in[i] = uint8_t("zstandard frame "[i % 16] + i / 4096);
        const Bytes out = compress_at(in, c.level);
        // An ASSERT, since the next line builds a range that would run past the end of a shorter
        // frame.
        ASSERT_GE(out.size(), 4 + c.header.size());
        EXPECT_EQ(Bytes(out.begin() + 4, out.begin() + 4 + long(c.header.size())), c.header) << c.n;
        Bytes back;
        EXPECT_EQ(decode(out, back), compress::DONE);
        EXPECT_TRUE(back == in) << c.n;
    }
    // One repeated byte: RLE blocks. Random bytes: raw blocks within the bound.
    const Bytes same(300000, 'a');
    const Bytes rle = compress_at(same, 19);
    // 300,000 bytes make three blocks of at most 128 KiB, each a 3-byte header and one byte.
    // Before them come the magic and 5 bytes of descriptor and size: 21 in all.
    EXPECT_EQ(rle.size(), 4u + 5 + 3 * 4);
    std::mt19937 rng(5);
    Bytes noise(300000);
    for (uint8_t& b : noise) b = uint8_t(rng());
    for (int level : {1, 3, 19}) {
        const Bytes raw = compress_at(noise, level);
        // The bound does not depend on the level, so all three frames must have the same length,
        // one byte under it.
        EXPECT_EQ(raw.size(), size_t(compress::zstd_compress_bound(300000)) - 1) << level;
        Bytes back;
        EXPECT_EQ(decode(raw, back), compress::DONE);
        EXPECT_TRUE(back == noise);
    }
}

// Every finder keeps to the window: the fast ones test it with one compare,
// and the lazy ones keep recent positions in fixed rows, where a position
// stays while the filler between maps to other rows. A random stretch comes
// back after zeros at a distance just inside the window (found: the frame is
// small) or just past it (not found: the stretch stays raw). Long runs and a
// short period take the paths that pass over positions inside long matches.
TEST(ZstdCompressor, FindersKeepToTheWindowAndRoundTrip) {
    std::mt19937 rng(11);
    Bytes stretch(65536);
    for (uint8_t& b : stretch) b = uint8_t(rng());
    for (int level : {1, 2, 3, 4, 5, 8, 9, 12}) {
        const uint32_t window = 1u << compress::zstd_params(level, 8 << 20).window_log;
        for (const int64_t past : {-1024, 1024}) {
            Bytes in(stretch);
            // The resize pads with zeros, so the second stretch starts at window + past, which is
            // also its distance from the first. For a window of 2^19 the distances are 523,264 and
            // 525,312. The window must be well above 64 KiB, or the resize would cut the first
            // stretch.
            in.resize(size_t(window + past));
            in.insert(in.end(), stretch.begin(), stretch.end());
            const Bytes out = compress_at(in, level);
            // The limits lie far apart: a found stretch is stored once, below 81,920 bytes in all,
            // and a missed one twice, above 130,048.
            if (past < 0) EXPECT_LT(out.size(), stretch.size() + 16384) << level;
            else EXPECT_GT(out.size(), 2 * stretch.size() - 1024) << level;
            Bytes back;
            EXPECT_EQ(decode(out, back), compress::DONE);
            EXPECT_TRUE(back == in) << level << " " << past;
        }
    }
    Bytes periodic;
    for (int i = 0; i < 2000; i++) periodic.insert(periodic.end(), stretch.begin(), stretch.begin() + 997);
    // The tail breaks the period: it starts at byte 300, so its first 697 bytes match 697 back
    // instead of 997, and the 64,539 after them are new.
    periodic.insert(periodic.end(), stretch.begin() + 300, stretch.end());
    Bytes runs = [] {
        Bytes b;
        // The runs grow from 5,000 to 6,443 bytes, so each is longer than any earlier run of its
        // letter.
        for (int i = 0; i < 40; i++) b.insert(b.end(), size_t(5000 + 37 * i), uint8_t("zun"[i % 3]));
        return b;
    }();
    for (const Bytes* in : {&periodic, &runs}) {
        for (int level = 4; level <= 12; level++) {
            Bytes back;
            EXPECT_EQ(decode(compress_at(*in, level), back), compress::DONE);
            EXPECT_TRUE(back == *in) << level << " " << in->size();
        }
    }
}

namespace {

// TEST_F takes the suite's name from the fixture class, so this empty class is there to give the
// name.
class ZstdNatives : public eval_test::EvalTest {};

}  // namespace

TEST_F(ZstdNatives, LevelsSizesAndErrors) {
    EXPECT_EQ(run("to string! decompress compress \"abc abc abc abc abc\" 'zstd 'zstd"),
              "\"abc abc abc abc abc\"");
    EXPECT_EQ(run("equal? compress #{0102} 'zstd compress/level #{0102} 'zstd 3"), "true");
    // The size given, 4, is less than the 10 bytes held, and all 10 must still come back.
    EXPECT_EQ(run("length? decompress/size compress/level #{00000000000000000000} 'zstd 19 'zstd 4"),
              "10");
    EXPECT_EQ(run("decompress #{28B52FFD2000010000} 'zstd"), "#{}");
    // Levels 0 and 20 lie just outside the range, of which 19 is accepted above. The last frame
    // declares 2 bytes but holds one empty block.
    const eval_test::ErrorCase errors[] = {
        {"compress/level #{00} 'zstd 0", ErrorId::script_out_of_range, "0", "", ""},
        {"compress/level #{00} 'zstd 20", ErrorId::script_out_of_range, "20", "", ""},
        {"decompress #{28B52FFD} 'zstd", ErrorId::script_invalid_data, "", "", ""},
        {"decompress #{28B52FFD2002010000} 'zstd", ErrorId::script_invalid_data, "", "", ""},
    };
    check_errors(errors);
    // More than 2^31 - 1 bytes cannot be a binary!.
    const Bytes half = rle_frame(std::vector<uint32_t>(16383, 131072));
    Bytes both = half;
    both.insert(both.end(), half.begin(), half.end());
    // The input is just 131,076 bytes. Both frames are valid, so the error must be about memory
    // and not about the data.
    set_global("huge", *binary::push_bytes(both.data(), uint32_t(both.size())));
    EXPECT_EQ(fails("decompress huge 'zstd"), ErrorId::internal_no_memory);
}
