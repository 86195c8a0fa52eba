// Zstandard decoding at its edges: sequences whose copies end at or near the
// end of the output (where wide copies must give way to exact ones), offsets
// reaching exactly the frame's start or the window's, repeat offsets
// carried from block to block, and long sequence streams read up to their
// start. Frames come from the zstd tool or are made
// by hand with single-symbol tables, so each sequence's fields are spelled
// out.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "services/compress.hpp"
#include "services/zstd_decode.hpp"
#include "services/zstd_format.hpp"

using namespace zun;
using Bytes = std::vector<uint8_t>;

namespace {

void append_u24(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)}); }
uint32_t block_header(bool last, int type, uint32_t size) { return uint32_t(last) | type << 1 | size << 3; }

// One sequence by its codes and extra bits; a block's sequences share the
// codes (the tables are single-symbol ones).
struct Seq {
    uint32_t of_extra, ml_extra, ll_extra;
};

struct Codes {
    uint8_t ll, of, ml;
    uint8_t ll_bits, of_bits, ml_bits;  // extra bits of each code
};

// A compressed block: raw literals, then the sequences with single-symbol
// tables. The bit stream holds, from its top, each sequence's offset, match
// length and literal length extra bits (no state bits: the tables have
// one state).
// count: the number of sequences the header claims, when not seqs.size().
Bytes sequences_block(bool last, const std::string& literals, const Codes& c,
                      const std::vector<Seq>& seqs, size_t count = size_t(-1)) {
    // Raw literals, a 12-bit size or a 20-bit one.
    const size_t n_lits = literals.size();
    Bytes body = n_lits < 4096 ? Bytes{uint8_t(0x04 | (n_lits & 15) << 4), uint8_t(n_lits >> 4)}
                               : Bytes{uint8_t(0x0C | (n_lits & 15) << 4), uint8_t(n_lits >> 4),
                                       uint8_t(n_lits >> 12)};
    body.insert(body.end(), literals.begin(), literals.end());
    if (count == size_t(-1)) count = seqs.size();
    if (count < 128) body.push_back(uint8_t(count));
    else body.insert(body.end(), {uint8_t(128 + (count >> 8)), uint8_t(count)});
    body.push_back(0x54);  // each table a single symbol
    body.insert(body.end(), {c.ll, c.of, c.ml});
    std::vector<bool> bits;  // from the top
    auto put = [&](uint32_t v, int n) {
        for (int i = n - 1; i >= 0; i--) bits.push_back((v >> i) & 1);
    };
    for (const Seq& s : seqs) {
        put(s.of_extra, c.of_bits);
        put(s.ml_extra, c.ml_bits);
        put(s.ll_extra, c.ll_bits);
    }
    const size_t n = bits.size() + 1;  // with the marker above
    Bytes stream((n + 7) / 8, 0);
    for (size_t i = 0; i < n; i++) {
        const bool bit = i == 0 ? true : bits[i - 1];
        const size_t at = n - 1 - i;  // bit position from the bottom
        if (bit) stream[at / 8] |= uint8_t(1 << (at % 8));
    }
    body.insert(body.end(), stream.begin(), stream.end());
    Bytes block;
    append_u24(block, block_header(last, 2, uint32_t(body.size())));
    block.insert(block.end(), body.begin(), body.end());
    return block;
}

Bytes raw_block(bool last, const std::string& text) {
    Bytes block;
    append_u24(block, block_header(last, 0, uint32_t(text.size())));
    block.insert(block.end(), text.begin(), text.end());
    return block;
}

// A frame of unknown size with the given window byte.
Bytes frame(uint8_t window_byte, const std::vector<Bytes>& blocks) {
    Bytes f = {0x28, 0xB5, 0x2F, 0xFD, 0x00, window_byte};
    for (const Bytes& b : blocks) f.insert(f.end(), b.begin(), b.end());
    return f;
}

// Measure, then decode into exactly that room.
int32_t decode(const Bytes& in, Bytes& out) {
    int32_t size = 0;
    int32_t r = compress::zstd_decompress(nullptr, &size, in.data(), int32_t(in.size()));
    out.clear();
    if (r != compress::TOO_SMALL) return r;
    out.assign(size_t(size), 0);
    r = compress::zstd_decompress(out.data(), &size, in.data(), int32_t(in.size()));
    out.resize(size_t(size));
    return r;
}

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The zstd tool's frames of each input, in one run: with the size in the
// header, or without it.
std::vector<Bytes> tool_frames(const std::vector<Bytes>& inputs, bool sized,
                               const std::filesystem::path& dir) {
    std::string cmd = std::string("zstd -q -f -3 --no-check") + (sized ? "" : " --no-content-size");
    for (size_t i = 0; i < inputs.size(); i++) {
        const auto in = dir / std::to_string(i);
        std::ofstream f(in, std::ios::binary);
        f.write(reinterpret_cast<const char*>(inputs[i].data()), std::streamsize(inputs[i].size()));
        cmd += " " + in.string();
    }
    std::vector<Bytes> frames;
    if (std::system(cmd.c_str()) != 0) return frames;
    for (size_t i = 0; i < inputs.size(); i++) {
        std::ifstream f(dir / (std::to_string(i) + ".zst"), std::ios::binary);
        frames.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    return frames;
}

}  // namespace

TEST(ZstdDecodeEdges, OffsetsReachTheFrameStartAndTheWindowButNoFurther) {
    // "abcd" then a match of 3 at the offset: code 2 covers offsets 1 to 4,
    // code 3 offsets 5 to 12 (offset + 3 = 2^code + extra).
    const Codes near = {4, 2, 0, 0, 2, 0}, far = {4, 3, 0, 0, 3, 0};
    const Bytes first = frame(0x00, {sequences_block(true, "abcd", near, {{3, 0, 0}})});
    const Bytes before = frame(0x00, {sequences_block(true, "abcd", far, {{0, 0, 0}})});
    // A second frame cannot reach into the first.
    Bytes across = frame(0x00, {raw_block(true, "abcd")});
    const Bytes second = frame(0x00, {sequences_block(true, "", {0, 2, 0, 0, 2, 0}, {{0, 0, 0}})});
    across.insert(across.end(), second.begin(), second.end());
    // Window 1 KiB (window byte 0): 1124 bytes out, then offsets of 1024
    // and 1025 (code 10: offset + 3 - 1024 in 10 extra bits).
    const std::string kib(1024, 'w');
    auto windowed = [&](uint32_t offset) {
        return frame(0x00, {raw_block(false, kib), raw_block(false, std::string(100, 'v')),
                            sequences_block(true, "", {0, 10, 0, 0, 10, 0}, {{offset + 3 - 1024, 0, 0}})});
    };
    struct Case {
        const char* what;
        Bytes in;
        int32_t result;
        std::string out;
    };
    const Case cases[] = {
        {"offset to the frame's first byte", first, compress::DONE, "abcdabc"},
        {"offset before the frame's first byte", before, compress::BAD_DATA, ""},
        {"offset into the frame before", across, compress::BAD_DATA, ""},
        {"offset of exactly the window", windowed(1024), compress::DONE,
         kib + std::string(100, 'v') + "www"},
        {"offset past the window, within the output", windowed(1025), compress::BAD_DATA, ""},
    };
    for (const Case& c : cases) {
        Bytes out;
        EXPECT_EQ(decode(c.in, out), c.result) << c.what;
        if (c.result == compress::DONE) {
            EXPECT_EQ(text(out), c.out) << c.what;
        }
    }
}

TEST(ZstdDecodeEdges, RepeatOffsetsCarryAcrossBlocks) {
    // Block 1 sets offset 4; block 2's codes 0 and 1 pick repeat offsets.
    const Bytes set4 = sequences_block(false, "abcd", {4, 2, 0, 0, 2, 0}, {{3, 0, 0}});  // abcdabc
    struct Case {
        const char* what;
        Bytes second;
        int32_t result;
        const char* out;
    };
    const Case cases[] = {
        // Literals before: code 0 is the last offset, 4.
        {"the last offset", sequences_block(true, "xy", {2, 0, 0, 0, 0, 0}, {{0, 0, 0}}), compress::DONE,
         "abcdabcxybcx"},
        // No literals: code 0 is the one before (the initial 1), code 1
        // with extra bit 1 the last offset less one.
        {"the one before", sequences_block(true, "", {0, 0, 0, 0, 0, 0}, {{0, 0, 0}}), compress::DONE,
         "abcdabcccc"},
        {"the last less one", sequences_block(true, "", {0, 1, 0, 0, 1, 0}, {{1, 0, 0}}), compress::DONE,
         "abcdabcabc"},
    };
    for (const Case& c : cases) {
        Bytes out;
        EXPECT_EQ(decode(frame(0x00, {set4, c.second}), out), c.result) << c.what;
        EXPECT_EQ(text(out), c.out) << c.what;
    }
    // The last offset less one when that is 0.
    const Bytes set1 = sequences_block(false, "a", {1, 2, 0, 0, 2, 0}, {{0, 0, 0}});  // aaaa
    Bytes out;
    EXPECT_EQ(decode(frame(0x00, {set1, sequences_block(true, "", {0, 1, 0, 0, 1, 0}, {{1, 0, 0}})}), out),
              compress::BAD_DATA);
}

TEST(ZstdDecodeEdges, CopiesEndingAtTheOutputsEndAgreeWithTheTool) {
    ASSERT_EQ(std::system("zstd --version > /dev/null 2>&1"), 0) << "the zstd tool is needed";
    const auto dir = std::filesystem::temp_directory_path() / ("zun-zstd-edges-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // Words from a small random vocabulary between stray bytes, so the last
    // sequences land at every distance from the end, and a copy running
    // past its own end would write bytes unlike the ones it covers.
    std::mt19937 rng(7);
    std::vector<Bytes> words(6);
    for (Bytes& w : words)
        for (size_t i = 0, n = 3 + rng() % 8; i < n; i++) w.push_back(uint8_t('a' + rng() % 12));
    Bytes base;
    while (base.size() < 700) {
        const Bytes& w = words[rng() % words.size()];
        base.insert(base.end(), w.begin(), w.end());
        if (rng() % 3 == 0) base.push_back(uint8_t('a' + rng() % 12));
    }
    std::vector<Bytes> inputs;
    // Each prefix alone, and followed by a tail of fresh bytes: the last
    // matches then leave many literals after them.
    Bytes tail;
    for (int i = 0; i < 40; i++) tail.push_back(uint8_t('A' + rng() % 26));
    for (size_t n = 1; n <= base.size(); n += n < 120 ? 1 : 3) {
        inputs.emplace_back(base.begin(), base.begin() + long(n));
        inputs.push_back(inputs.back());
        inputs.back().insert(inputs.back().end(), tail.begin(), tail.begin() + long(n % tail.size()));
    }
    for (bool sized : {true, false}) {
        const std::vector<Bytes> frames = tool_frames(inputs, sized, dir);
        ASSERT_EQ(frames.size(), inputs.size());
        for (size_t i = 0; i < inputs.size(); i++) {
            const Bytes& f = frames[i];
            const std::string what = std::to_string(inputs[i].size()) + (sized ? " sized" : " streamed");
            Bytes out;
            EXPECT_EQ(decode(f, out), compress::DONE) << what;
            EXPECT_EQ(out, inputs[i]) << what;
            // With room to spare past the end.
            Bytes roomy(inputs[i].size() + 40, 0);
            uint64_t produced = 0;
            EXPECT_EQ(compress::zstd_decode_frames(f.data(), f.size(), roomy.data(), roomy.size(), &produced, 0,
                                                   nullptr),
                      compress::DONE)
                << what;
            roomy.resize(size_t(produced));
            EXPECT_EQ(roomy, inputs[i]) << what;
        }
    }
    std::filesystem::remove_all(dir);
}

// The zstd tool's reading of a frame, or nothing when it refuses it.
bool tool_decodes(const Bytes& frame, const std::filesystem::path& dir, Bytes& out) {
    const auto in = dir / "hand.zst", plain = dir / "hand";
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(frame.data()),
                                              std::streamsize(frame.size()));
    const std::string cmd = "zstd -d -q -f " + in.string() + " -o " + plain.string() + " 2> /dev/null";
    if (std::system(cmd.c_str()) != 0) return false;
    std::ifstream f(plain, std::ios::binary);
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

TEST(ZstdDecodeEdges, LongSequenceStreamsAgreeWithTheToolUpToTheirStart) {
    ASSERT_EQ(std::system("zstd --version > /dev/null 2>&1"), 0) << "the zstd tool is needed";
    const auto dir =
        std::filesystem::temp_directory_path() / ("zun-zstd-streams-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // 20,000 random bytes first, so offsets up to that reach back; then one
    // block of sequences with random extra bits: few per sequence (one read
    // for all three) or many (31: read in parts), in streams far longer than
    // the last bytes, where reads are checked one by one. The same after
    // 2.25 MB of raw blocks in an 8 MB window, where matches may reach far
    // enough that sequences are decoded ahead of their copies.
    std::mt19937 rng(11);
    std::string head(20000, 0);
    for (char& ch : head) ch = char(rng());
    struct Shape {
        const char* what;
        Codes codes;
        uint32_t of_span, ml_span, ll_span;  // extra bits drawn below these
        size_t n;
    };
    const Shape shapes[] = {
        // Literal lengths 64-127, offsets 29-60, match lengths 67-82.
        {"15 extra bits each", {25, 5, 40, 6, 5, 4}, 32, 16, 64, 200},
        // Literal lengths 256-511, offsets 16381-19380, match lengths 515-1026.
        {"31 extra bits each", {27, 14, 45, 8, 14, 9}, 3000, 512, 256, 40},
    };
    for (const Shape& sh : shapes) {
        std::vector<Seq> seqs;
        size_t lits = 0;
        for (size_t i = 0; i < sh.n; i++) {
            const uint32_t of = uint32_t(rng() % sh.of_span), ml = uint32_t(rng() % sh.ml_span);
            seqs.push_back({of, ml, uint32_t(rng() % sh.ll_span)});
            lits += compress::LL_BASE[sh.codes.ll] + seqs.back().ll_extra;
        }
        std::string literals(lits, 0);
        for (char& ch : literals) ch = char('a' + rng() % 26);
        // The count as written, one more than the stream holds, one fewer;
        // near the frame's start and far from it.
        for (const size_t count : {sh.n, sh.n + 1, sh.n - 1}) {
            for (const bool far : {false, true}) {
                const std::string what = std::string(sh.what) + ", " + std::to_string(count) + " of " +
                                         std::to_string(sh.n) + (far ? ", far" : "");
                std::vector<Bytes> blocks;
                for (int i = 0; far && i < 18; i++)
                    blocks.push_back(raw_block(false, std::string(131072, char('A' + i))));
                blocks.push_back(raw_block(false, head));
                blocks.push_back(sequences_block(true, literals, sh.codes, seqs, count));
                const Bytes f = frame(far ? 0x68 : 0x50, blocks);
                Bytes ours, theirs;
                const bool tool_ok = tool_decodes(f, dir, theirs);
                EXPECT_EQ(tool_ok, count == sh.n) << what;
                EXPECT_EQ(decode(f, ours), tool_ok ? compress::DONE : compress::BAD_DATA) << what;
                if (tool_ok) {
                    EXPECT_EQ(ours, theirs) << what;
                }
            }
        }
    }
    std::filesystem::remove_all(dir);
}
