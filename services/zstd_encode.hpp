// Inside the Zstandard compressor: the level's parameters, the encoder's
// state, the match finders (zstd_match.cpp) and the block writer
// (zstd_encode.cpp).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zun::compress {

struct ZstdParams {
    int level;
    int window_log, chain_log, hash_log, search_log, min_match, strategy, target_length;
    int input_log;
    int hash3_log = 0;  // a 3-byte hash table for optimal parsing with minimum match 3
    int row_log = 0;    // greedy and lazy: the hash table in rows of 2^row_log entries
    bool splitter = false;
    int search_attempts;
    uint32_t block_size;
    uint32_t seq_capacity;
};

ZstdParams zstd_params(int32_t level, int64_t length);

// The sequences of one block. off_value is the format's offset value: 1 to 3
// a repeat offset, else the offset + 3.
struct SeqStore {
    uint32_t* lit_len;
    uint32_t* match_len;
    uint32_t* off_value;
    uint8_t *ll_code, *ml_code, *of_code;
    uint8_t* literals;
    uint32_t count;
    uint32_t nlits;
    uint32_t capacity;
};

// The optimal parser's statistics and prices.
struct OptState {
    uint32_t lit_freq[256];
    uint32_t ll_freq[36];
    uint32_t ml_freq[53];
    uint32_t of_freq[32];
    uint32_t lit_sum, ll_sum, ml_sum, of_sum;
    uint32_t lit_base, ll_base, ml_base, of_base;
    bool ready;  // statistics exist (after the first block)
};

struct ZstdEncoder {
    ZstdParams params;
    const uint8_t* base;
    uint32_t length;
    uint32_t* hash;
    uint32_t* chain;
    uint32_t* hash3;
    // The row table (row_log set): a one-byte tag per entry of hash, and
    // each row's newest entry; the hashes of the next positions to insert.
    uint8_t* tags;
    uint8_t* heads;
    uint32_t row_hashes[32];
    uint32_t next_index;  // the next position to insert
    uint32_t rep[3];
    SeqStore seq;
    OptState* opt;
    // The block splitter's work: plain offsets and literal starts per
    // sequence, and room to write a part to measure it.
    uint32_t* split_offsets;
    uint32_t* split_lits;
    uint8_t* split_scratch;
};

// Compresses input [pos, pos + size) as one block (or several when the
// splitter cuts it) at out; answers the bytes written.
size_t zstd_compress_block(ZstdEncoder& enc, uint32_t pos, uint32_t size, bool last, uint8_t* out);

// Match finders: fill enc.seq with the block's sequences and literals.
void zstd_find_fast(ZstdEncoder& enc, uint32_t start, uint32_t end);
void zstd_find_double_fast(ZstdEncoder& enc, uint32_t start, uint32_t end);
void zstd_find_lazy(ZstdEncoder& enc, uint32_t start, uint32_t end);
void zstd_find_optimal(ZstdEncoder& enc, uint32_t start, uint32_t end);
// Readies the row table's hashes ahead of the first insertion.
void zstd_row_start(ZstdEncoder& enc);
// The optimal parser's share of the work area.
size_t zstd_opt_work_size();

// Appends a sequence: literals [anchor, anchor + lit_len), then a match of
// length match_len at this offset; the offset value and the repeat offsets
// follow the format's rules.
void zstd_store_sequence(ZstdEncoder& enc, const uint8_t* anchor, uint32_t lit_len,
                         uint32_t offset, uint32_t match_len);
// The literals after the last sequence.
void zstd_store_last_literals(ZstdEncoder& enc, const uint8_t* anchor, uint32_t lit_len);

// The format's offset value (1 to 3 a repeat, else offset + 3) of an offset
// under this repeat history; ll0 when no literals come before the match.
inline uint32_t offset_value(const uint32_t* rep, uint32_t offset, bool ll0) {
    if (!ll0) return offset == rep[0] ? 1 : offset == rep[1] ? 2 : offset == rep[2] ? 3 : offset + 3;
    return offset == rep[1] ? 1 : offset == rep[2] ? 2 : offset == rep[0] - 1 ? 3 : offset + 3;
}
// The offset an offset value stands for under this history.
inline uint32_t offset_of_value(const uint32_t* rep, uint32_t value, bool ll0) {
    if (value > 3) return value - 3;
    const uint32_t index = value - 1 + ll0;
    return index == 3 ? rep[0] - 1 : rep[index];
}
// The history after a match with this offset and offset value (out may be rep).
inline void next_history(const uint32_t* rep, uint32_t offset, uint32_t value, bool ll0,
                         uint32_t* out) {
    const uint32_t r0 = rep[0], r1 = rep[1], r2 = rep[2];
    const uint32_t index = value > 3 ? 3 : value - 1 + ll0;
    if (index == 0) {
        out[0] = r0, out[1] = r1, out[2] = r2;
    } else {
        out[2] = index == 1 ? r2 : r1;
        out[1] = r0;
        out[0] = offset;
    }
}

inline uint32_t ll_code_of(uint32_t ll) {
    static constexpr uint8_t k_small[64] = {
        0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 16, 17, 17, 18, 18,
        19, 19, 20, 20, 20, 20, 21, 21, 21, 21, 22, 22, 22, 22, 22, 22, 22, 22, 23, 23, 23, 23,
        23, 23, 23, 23, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24};
    return ll < 64 ? k_small[ll] : uint32_t(31 - __builtin_clz(ll)) + 19;
}
inline uint32_t ml_code_of(uint32_t ml) {
    const uint32_t b = ml - 3;
    static constexpr uint8_t k_small[128] = {
        0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
        22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 32, 33, 33, 34, 34, 35, 35, 36, 36, 36, 36,
        37, 37, 37, 37, 38, 38, 38, 38, 38, 38, 38, 38, 39, 39, 39, 39, 39, 39, 39, 39, 40, 40,
        40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 41, 41, 41, 41, 41, 41, 41, 41,
        41, 41, 41, 41, 41, 41, 41, 41, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42,
        42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42};
    return b < 128 ? k_small[b] : uint32_t(31 - __builtin_clz(b)) + 36;
}

// Copies n literals to the store: 16 bytes at a time when both ends have the
// room (the store keeps 16 bytes spare; the input may end right after them).
inline void copy_literals(uint8_t* to, const uint8_t* from, uint32_t n, const uint8_t* from_end) {
    if (from + n + 16 > from_end) {
        std::memcpy(to, from, n);
        return;
    }
    std::memcpy(to, from, 16);
    for (uint32_t i = 16; i < n; i += 16) std::memcpy(to + i, from + i, 16);
}

// A finder's view of the store while it runs: held in locals, so that its
// stores into the hash tables do not make the compiler reload the encoder.
struct SeqSink {
    SeqStore s;
    uint32_t rep[3];
    const uint8_t* base;
    const uint8_t* src_end;

    explicit SeqSink(const ZstdEncoder& enc)
        : s(enc.seq), rep{enc.rep[0], enc.rep[1], enc.rep[2]}, base(enc.base),
          src_end(enc.base + enc.length) {}
    void add(const uint8_t* anchor, uint32_t lit_len, uint32_t offset, uint32_t match_len) {
        copy_literals(s.literals + s.nlits, anchor, lit_len, src_end);
        s.nlits += lit_len;
        const uint32_t value = offset_value(rep, offset, lit_len == 0);
        next_history(rep, offset, value, lit_len == 0, rep);
        s.lit_len[s.count] = lit_len;
        s.match_len[s.count] = match_len;
        s.off_value[s.count] = value;
        s.count++;
    }
    // A match at the first repeat offset after at least one literal: the
    // history stays.
    void add_rep0(const uint8_t* anchor, uint32_t lit_len, uint32_t match_len) {
        copy_literals(s.literals + s.nlits, anchor, lit_len, src_end);
        s.nlits += lit_len;
        s.lit_len[s.count] = lit_len;
        s.match_len[s.count] = match_len;
        s.off_value[s.count] = 1;
        s.count++;
    }
    // Ends the block with its last literals; the store and history go back.
    void finish(ZstdEncoder& enc, const uint8_t* anchor, uint32_t lit_len) {
        std::memcpy(s.literals + s.nlits, anchor, lit_len);
        s.nlits += lit_len;
        enc.seq = s;
        enc.rep[0] = rep[0], enc.rep[1] = rep[1], enc.rep[2] = rep[2];
    }
};

}  // namespace zun::compress
