// The fast levels (1 to 4): one hash table at level 1, two above it, the
// sequence store filled from locals, and sequence streams whose every code
// is the same. Frames go back through our decoder and through the zstd tool.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "services/compress.hpp"
#include "services/zstd_compress.hpp"
#include "services/zstd_encode.hpp"

using namespace zun;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes compress_at(const Bytes& in, int level) {
    int32_t size = int32_t(compress::zstd_compress_bound(int64_t(in.size())));
    Bytes out(static_cast<size_t>(size));
    EXPECT_EQ(compress::zstd_compress(out.data(), &size, in.data(), int32_t(in.size()), level),
              compress::DONE);
    out.resize(size_t(size));
    return out;
}

Bytes ours_back(const Bytes& frame, size_t size) {
    Bytes out(size);
    int32_t n = int32_t(size);
    EXPECT_EQ(compress::zstd_decompress(out.data(), &n, frame.data(), int32_t(frame.size())),
              compress::DONE);
    out.resize(size_t(n));
    return out;
}

// The zstd tool's decoding of a frame; empty when the tool refuses it.
Bytes tool_back(const Bytes& frame) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("zun-zstd-fast-" + std::to_string(::getpid()) + ".zst");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(frame.data()),
                                                std::streamsize(frame.size()));
    Bytes out;
    if (FILE* p = popen(("zstd -q -d -c '" + path.string() + "' 2>/dev/null").c_str(), "r")) {
        for (int c; (c = std::fgetc(p)) != EOF;) out.push_back(uint8_t(c));
        pclose(p);
    }
    std::filesystem::remove(path);
    return out;
}

bool have_tool() { return std::system("zstd --version > /dev/null 2>&1") == 0; }

Bytes random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (uint8_t& x : b) x = uint8_t(rng());
    return b;
}

// Words drawn from a small vocabulary: text-like, with matches of every length.
Bytes text_like(size_t n, uint32_t seed) {
    static const char* const words[] = {"the ", "zun ", "frame ", "of ", "a ", "block ",
                                        "sequence ", "and ", "literal ", "match ", "offset\n"};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) s += words[rng() % 11];
    s.resize(n);
    return Bytes(s.begin(), s.end());
}

}  // namespace

// Shapes that reach the edges of the fast paths: every sequence with the same
// codes (the streams go RLE), literals copied 16 bytes at a time up to a few
// bytes before the end of the input, and each size class's bounds.
TEST(ZstdFastLevels, ShapesRoundTripThroughOurDecoderAndTheTool) {
    struct Case {
        const char* name;
        Bytes data;
    };
    std::vector<Case> cases;
    {
        // 8 new bytes, then 24 from 4 KiB back, over and over: after the
        // first block every sequence has 8 literals, a match of 24 and the
        // repeat offset. The new bytes hold their group's number, its low
        // byte next to the copy on both sides, so no match runs longer.
        Bytes b = random_bytes(4096, 1);
        const Bytes fresh = random_bytes(1 << 18, 2);
        for (size_t g = 0; b.size() < 300000; g++) {
            const uint8_t lo = uint8_t(g), hi = uint8_t(g >> 8);
            const uint8_t* r = &fresh[4 * g];
            b.insert(b.end(), {lo, hi, r[0], r[1], r[2], r[3], hi, lo});
            const size_t from = b.size() - 4096;
            for (int k = 0; k < 24; k++) b.push_back(b[from + size_t(k)]);
        }
        cases.push_back({"same codes", b});
    }
    for (size_t tail = 1; tail <= 24; tail += 5) {
        // A match that ends the input, right after a short run of literals.
        Bytes b = text_like(40000, 3);
        const Bytes r = random_bytes(tail, uint32_t(tail));
        b.insert(b.end(), r.begin(), r.end());
        b.insert(b.end(), b.begin() + 1000, b.begin() + 1012);
        cases.push_back({"match at the end", b});
    }
    for (size_t n : {16384, 16385, 131072, 131073, 262144, 262145})
        cases.push_back({"class bound", text_like(n, uint32_t(n))});
    const bool tool = have_tool();
    for (const Case& c : cases) {
        for (int level = 1; level <= 4; level++) {
            const Bytes frame = compress_at(c.data, level);
            EXPECT_LT(frame.size(), c.data.size()) << c.name << " " << c.data.size() << " " << level;
            EXPECT_TRUE(ours_back(frame, c.data.size()) == c.data) << c.name << " " << level;
            if (tool) {
                EXPECT_TRUE(tool_back(frame) == c.data) << c.name << " " << c.data.size() << " " << level;
            }
        }
    }
}
