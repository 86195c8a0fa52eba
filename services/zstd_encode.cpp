// The block writer of the Zstandard compressor: literals (raw, RLE or
// Huffman-coded), sequences (FSE-coded), and the block type decision.
#include "services/zstd_encode.hpp"

#include <algorithm>
#include <cstring>

#include "services/huffman.hpp"
#include "services/zstd_format.hpp"

namespace zun::compress {

namespace {

// Forward bit writer; the backward streams are read from its end. Its
// writers flush before 64 bits gather, so a flush leaves at most 7 and
// shifts by less than 64.
struct BitOut {
    uint8_t* p;
    uint8_t* end;
    uint64_t acc = 0;
    // Bits waiting in acc, the oldest at the bottom.
    uint32_t n = 0;
    // Stays set once a byte finds no room, so writers need no check until close reports it.
    bool overflow = false;

    BitOut(uint8_t* out, size_t room) : p(out), end(out + room) {}
    // v must have no bits above the given width, because it is merged with OR. With one bit 1
    // waiting, add(2, 2) gives binary 101 and n = 3.
    void add(uint64_t v, uint32_t bits) {
        acc |= v << n;
        n += bits;
    }
    void flush() {
        const uint32_t bytes = n >> 3;
        // With 8 bytes of room the whole accumulator is stored in one go, but p moves past the
        // complete bytes only, so the next store overwrites the surplus. This relies on a
        // little-endian host. Near the end, single bytes keep the writer inside its room.
        if (size_t(end - p) >= 8) {
            std::memcpy(p, &acc, 8);
            p += bytes;
        } else {
            for (uint32_t i = 0; i < bytes; i++) {
                if (p == end) {
                    overflow = true;
                    break;
                }
                *p++ = uint8_t(acc >> (8 * i));
            }
        }
        acc >>= 8 * bytes;
        n &= 7;
    }
    // Closes the stream with a 1 bit; answers its size, 0 when out of room.
    size_t close(uint8_t* start) {
        // The decoder finds the start of a backward stream by the highest set bit of its last
        // byte, so this 1 bit must come last. If it completes a byte, n is 0 after the flush and
        // no further byte is needed.
        add(1, 1);
        flush();
        if (n) {
            if (p == end) overflow = true;
            else *p++ = uint8_t(acc);
        }
        return overflow ? 0 : size_t(p - start);
    }
};

// ---------------------------------------------------------------------------
// FSE encoding.

struct FseCTable {
    // Next states grouped by symbol, each stored as table size + position, so they run from 2^log
    // to 2^(log+1) - 1. 512 entries allow a log of up to 9.
    uint16_t state[512];
    // Added to the shifted state, this gives an index within the symbol's group in state.
    int32_t delta_find[256];
    // Packed so that (state + delta_bits) >> 16 is the number of bits to write, with no
    // comparison: the carry out of the low half adds the extra bit.
    uint32_t delta_bits[256];
    int log;
};

// The first bound keeps the table small for few symbols; the second keeps it large enough to give
// each used symbol a state. With count 100, max_symbol 20 and max_log 9 they are 6 - 2 = 4 and
// min(4 + 2, 6 + 1) = 6, so the table has 64 states. count must be at least 2, as count - 1 goes
// to highbit32.
int fse_table_log(uint32_t count, int max_symbol, int max_log) {
    const int a = std::min(max_log, highbit32(count - 1) - 2);
    const int b = std::min(highbit32(uint32_t(max_symbol)) + 2, highbit32(count) + 1);
    return std::max(5, std::max(a, b));
}

// Scales counts (summing to total) to 2^log: each used symbol gets at least
// one state (-1 when its share is below one); the largest absorbs the rest.
bool fse_normalize(const uint32_t* counts, int max_symbol, uint32_t total, int log,
                   int16_t* norm) {
    const uint64_t size = uint64_t(1) << log;
    int64_t sum = 0;
    for (int s = 0; s <= max_symbol; s++) {
        if (!counts[s]) {
            norm[s] = 0;
            continue;
        }
        // Rounded to the nearest state, so a share under one half comes out as 0 and is marked -1,
        // which still takes up one state in the sum.
        const uint64_t v = (uint64_t(counts[s]) * size + total / 2) / total;
        norm[s] = v == 0 ? int16_t(-1) : int16_t(v);
        sum += v == 0 ? 1 : int64_t(v);
    }
    // Rounding can miss the table size. Counts 3, 3 and 1 at log 5 give 14, 14 and 5, which is 33,
    // so the first 14 drops to 13. The sum must be exact, since the table is filled position by
    // position.
    int64_t diff = int64_t(size) - sum;
    while (diff != 0) {
        int best = -1;
        for (int s = 0; s <= max_symbol; s++)
            if (norm[s] > 0 && (best < 0 || norm[s] > norm[best])) best = s;
        if (best < 0) return false;
        if (diff > 0) {
            norm[best] = int16_t(norm[best] + diff);
            diff = 0;
        } else {
            // An excess is taken from the largest symbol, leaving it at least one state, and then
            // from the next largest. When no symbol has more than one state left to give, the
            // counts cannot be scaled and the caller uses another coding.
            const int64_t take = std::min<int64_t>(-diff, norm[best] - 1);
            if (take == 0) return false;
            norm[best] = int16_t(norm[best] - take);
            diff += take;
        }
    }
    return true;
}

// The table description: answers its size, 0 when out of room.
size_t fse_write_counts(const int16_t* norm, int max_symbol, int log, uint8_t* out, size_t room) {
    // Built locally and copied at the end, so out is untouched when the description does not fit.
    uint8_t buf[512];
    size_t pos = 0;
    uint64_t bits = uint64_t(log - 5);
    uint32_t nbits = 4;
    auto flush = [&]() {
        while (nbits >= 8) {
            buf[pos++] = uint8_t(bits);
            bits >>= 8;
            nbits -= 8;
        }
    };
    // States not yet handed out, plus one. The loop ends at 1, when the table is full, and the
    // decoder stops at the same point without an end mark.
    int32_t remaining = (1 << log) + 1;
    int32_t threshold = 1 << log;
    uint32_t width = uint32_t(log) + 1;
    int symbol = 0;
    bool previous_zero = false;
    while (symbol <= max_symbol && remaining > 1) {
        if (previous_zero) {
            int start = symbol;
            while (symbol <= max_symbol && !norm[symbol]) symbol++;
            if (symbol > max_symbol) break;
            // After a zero count, the number of further zeros follows in 2-bit digits, where a 3
            // means three more and another digit to come. Seven further zeros are written as 3, 3,
            // 1.
            while (symbol >= start + 3) {
                start += 3;
                bits |= uint64_t(3) << nbits;
                nbits += 2;
                flush();
            }
            bits |= uint64_t(symbol - start) << nbits;
            nbits += 2;
            flush();
        }
        int32_t count = norm[symbol++];
        // The value sent is count + 1, so that -1, 0 and 1 become 0, 1 and 2. Values below max
        // take one bit less. At log 5 max starts at 63 - 33 = 30: a count of 14 goes out as 15 in
        // 5 bits, while 31 becomes 32 + 30 = 62 in 6 bits.
        const int32_t max = (2 * threshold - 1) - remaining;
        remaining -= count < 0 ? -count : count;
        count++;
        if (count >= threshold) count += max;
        bits |= uint64_t(uint32_t(count)) << nbits;
        nbits += width;
        if (count < max) nbits--;
        previous_zero = count == 1;
        // The fewer states remain, the fewer bits a count can need. The decoder narrows its field
        // by the same rule, so this must follow each count.
        while (remaining < threshold) {
            width--;
            threshold >>= 1;
        }
        flush();
    }
    if (nbits) buf[pos++] = uint8_t(bits);
    if (pos > room) return 0;
    std::memcpy(out, buf, pos);
    return pos;
}

// norm must sum to 2^log, with -1 counting as one state. The layout has to equal the one the
// decoder builds from the same counts, since the states written to the stream are positions in it.
void fse_build_encode_table(const int16_t* norm, int max_symbol, int log, FseCTable& t) {
    const uint32_t size = 1u << log, mask = size - 1;
    uint8_t symbol_at[512];
    uint32_t cumul[257];
    uint32_t high = size - 1;
    cumul[0] = 0;
    for (int s = 0; s <= max_symbol; s++) {
        if (norm[s] == -1) {
            cumul[s + 1] = cumul[s] + 1;
            // Symbols marked -1 take the top positions, one each from the end down; the spread
            // below then skips everything above high.
            symbol_at[high--] = uint8_t(s);
        } else {
            cumul[s + 1] = cumul[s] + uint32_t(norm[s]);
        }
    }
    // The step is odd for tables of 32 states or more, so it shares no factor with the size and
    // visits each position once before coming back to 0. For 64 states it is 32 + 8 + 3 = 43, and
    // the walk starts 0, 43, 22.
    const uint32_t step = (size >> 1) + (size >> 3) + 3;
    uint32_t pos = 0;
    for (int s = 0; s <= max_symbol; s++) {
        for (int i = 0; i < norm[s]; i++) {
            symbol_at[pos] = uint8_t(s);
            do pos = (pos + step) & mask;
            while (pos > high);
        }
    }
    // Positions are taken in rising order, so each symbol's group is sorted by state. The cumul
    // entries serve as write cursors and no longer hold the group starts afterwards.
    for (uint32_t u = 0; u < size; u++) t.state[cumul[symbol_at[u]]++] = uint16_t(size + u);
    int32_t total = 0;
    for (int s = 0; s <= max_symbol; s++) {
        const int c = norm[s];
        if (c == 0) {
            // An unused symbol gets a cost of log + 1 bits and no delta_find, so it must not be
            // encoded with this table.
            t.delta_bits[s] = ((uint32_t(log) + 1) << 16) - size;
        } else if (c == -1 || c == 1) {
            t.delta_bits[s] = (uint32_t(log) << 16) - size;
            t.delta_find[s] = total - 1;
            total++;
        } else {
            // For a count of 5 at log 6, max_bits is 6 - 2 = 4 and the threshold is 5 << 4 = 80.
            // States 80 to 127 write 4 bits and shift down to 5 to 7; states 64 to 79 write 3 bits
            // and shift to 8 or 9. Together these are the five indexes 5 to 9, which delta_find
            // moves to the start of the group.
            const uint32_t max_bits = uint32_t(log) - uint32_t(highbit32(uint32_t(c - 1)));
            t.delta_bits[s] = (max_bits << 16) - (uint32_t(c) << max_bits);
            t.delta_find[s] = total - c;
            total += c;
        }
    }
    t.log = log;
}

struct FseState {
    uint32_t value = 0;
    const FseCTable* t = nullptr;
    // Starts in the first state of the symbol's group and writes nothing: the first symbol
    // encoded, which is the last one decoded, costs no bits beyond the state itself. The rounding
    // in nb picks the larger bit count, so that v >> nb lands on that first entry.
    void init(const FseCTable& table, uint32_t s) {
        t = &table;
        const uint32_t nb = (t->delta_bits[s] + (1 << 15)) >> 16;
        const uint32_t v = (nb << 16) - t->delta_bits[s];
        value = t->state[(v >> nb) + t->delta_find[s]];
    }
    // Writes the low bits that the move to the next state would lose. The decoder, going the other
    // way, reads them to get back to this state.
    void encode(BitOut& out, uint32_t s) {
        const uint32_t nb = (value + t->delta_bits[s]) >> 16;
        out.add(value & ((1u << nb) - 1), nb);
        value = t->state[(value >> nb) + t->delta_find[s]];
    }
    // Stores the final state without its leading 1, as a position in the table; the decoder begins
    // from it.
    void finish(BitOut& out) { out.add(value & ((1u << t->log) - 1), uint32_t(t->log)); }
};

// ---------------------------------------------------------------------------
// Literals.

size_t raw_literals_header(uint8_t* out, uint32_t n, int type) {
    // The type sits in the low two bits and the size format in the next ones, leaving 5, 12 or 20
    // bits for the size. 100 raw literals give 4 | 100 << 4 = 1604 in two bytes.
    if (n < 32) {
        out[0] = uint8_t(type | n << 3);
        return 1;
    }
    if (n < 4096) {
        write_u16le(out, uint32_t(type) | 1u << 2 | n << 4);
        return 2;
    }
    write_u24le(out, uint32_t(type) | 3u << 2 | n << 4);
    return 3;
}

size_t zstd_write_raw_literals(const uint8_t* lits, uint32_t n, uint8_t* out, size_t room) {
    const size_t header = n < 32 ? 1 : n < 4096 ? 2 : 3;
    if (header + n > room) return 0;
    raw_literals_header(out, n, 0);
    std::memcpy(out + header, lits, n);
    return header + n;
}

// The Huffman weights: FSE-compressed when that pays, else 4 bits each.
size_t zstd_write_huffman_weights(const uint8_t* weights, int n, uint8_t* out) {
    uint32_t counts[13] = {};
    int max_weight = 0;
    for (int i = 0; i < n; i++) {
        counts[weights[i]]++;
        max_weight = std::max<int>(max_weight, weights[i]);
    }
    const uint32_t largest = *std::max_element(counts, counts + 13);
    // One or two weights, weights that are all equal and weights that all differ go straight to
    // the 4-bit form, which also spares the table builder a lone symbol.
    if (n > 2 && largest > 1 && largest < uint32_t(n)) {
        const int log = fse_table_log(uint32_t(n), max_weight, 6);
        int16_t norm[13];
        uint8_t buf[256];
        if (fse_normalize(counts, max_weight, uint32_t(n), log, norm)) {
            size_t size = fse_write_counts(norm, max_weight, log, buf, sizeof buf);
            FseCTable table;
            fse_build_encode_table(norm, max_weight, log, table);
            BitOut bits(buf + size, sizeof buf - size);
            FseState s1, s2;
            int i = n;
            // Two states take turns: s1 carries the weights at even indexes and s2 those at odd
            // ones, whatever the parity of n. With n = 5, s1 starts on weight 4, s2 on 3, and s1
            // then encodes 2 so that the loop can go on in pairs.
            if (n & 1) {
                s1.init(table, weights[--i]);
                s2.init(table, weights[--i]);
                s1.encode(bits, weights[--i]);
                bits.flush();
            } else {
                s2.init(table, weights[--i]);
                s1.init(table, weights[--i]);
            }
            while (i > 0) {
                s2.encode(bits, weights[--i]);
                s1.encode(bits, weights[--i]);
                bits.flush();
            }
            // s1 is finished last because the decoder reads from the end and wants the state of
            // weight 0 first.
            s2.finish(bits);
            s1.finish(bits);
            const size_t stream = size ? bits.close(buf + size) : 0;
            size += stream;
            // The first byte tells the forms apart: below 128 it is the size of the FSE data,
            // otherwise 127 + n. The limit of n / 2 keeps it below 128 and makes the FSE form beat
            // the plain one.
            if (stream && size < size_t(n) / 2) {
                out[0] = uint8_t(size);
                std::memcpy(out + 1, buf, size);
                return size + 1;
            }
        }
    }
    // The count byte of the plain form ends at 127 + 128 = 255, so more weights than that cannot
    // be written, and the caller gives up Huffman coding.
    if (n > 128) return 0;
    out[0] = uint8_t(127 + n);
    for (int i = 0; i < n; i += 2)
        out[1 + i / 2] = uint8_t(weights[i] << 4 | (i + 1 < n ? weights[i + 1] : 0));
    return 1 + size_t(n + 1) / 2;
}

// One backward stream: the last literal first, closed by a 1 bit.
size_t zstd_huffman_stream(const uint8_t* lits, size_t n, const uint16_t* codes,
                           const uint8_t* lengths, uint8_t* out, size_t room) {
    BitOut bits(out, room);
    size_t i = n;
    // Takes the odd literals first so that the main loop has a multiple of four. Codes have at
    // most 11 bits, so four of them on top of 7 left over make 51, within the accumulator.
    while (i & 3) {
        --i;
        bits.add(codes[lits[i]], lengths[lits[i]]);
    }
    bits.flush();
    while (i > 0) {
        for (int k = 0; k < 2; k++) {
            --i;
            bits.add(codes[lits[i]], lengths[lits[i]]);
            --i;
            bits.add(codes[lits[i]], lengths[lits[i]]);
        }
        bits.flush();
    }
    return bits.close(out);
}

// Answers 0 when Huffman coding fails or gains too little; bytes may already have been written to
// out by then, and the caller overwrites them. The caller passes at least 64 literals of more than
// one value.
size_t huffman_literals(const uint8_t* lits, uint32_t n, const uint32_t* counts, int max_symbol,
                        uint8_t* out, size_t room) {
    const size_t header = n < 1024 ? 3 : n < 16384 ? 4 : 5;
    int log = std::min(11, highbit32(n - 1) - 1);
    log = std::max(log, std::min(highbit32(n) + 1, highbit32(uint32_t(max_symbol)) + 2));
    log = std::min(log, 11);
    uint8_t lengths[256] = {};
    huffman_lengths(counts, max_symbol + 1, log, lengths);
    int max_len = 0;
    for (int s = 0; s <= max_symbol; s++) max_len = std::max<int>(max_len, lengths[s]);
    uint64_t kraft = 0, bits_total = 0;
    for (int s = 0; s <= max_symbol; s++) {
        if (lengths[s]) kraft += uint64_t(1) << (max_len - lengths[s]);
        bits_total += uint64_t(counts[s]) * lengths[s];
    }
    // The format needs a complete code, one whose lengths fill the code space exactly. Lengths 1,
    // 2 and 2 give 2 + 1 + 1 = 4 = 2^2. The top symbol must have a code because its weight is the
    // one left implicit.
    if (kraft != uint64_t(1) << max_len || !lengths[max_symbol]) return 0;
    uint8_t weights[256];
    for (int s = 0; s <= max_symbol; s++)
        weights[s] = uint8_t(lengths[s] ? max_len - lengths[s] + 1 : 0);
    uint8_t wbuf[160];
    // The count passed is max_symbol, not max_symbol + 1: the decoder derives the last weight from
    // what is missing to the next power of two.
    const size_t wsize = zstd_write_huffman_weights(weights, max_symbol, wbuf);
    if (!wsize) return 0;
    const bool four = n > 255;
    const size_t estimate = wsize + bits_total / 8 + 1 + (four ? 9 : 0);
    // Asks for a gain of at least n / 64 + 2 bytes before any stream is written: 1000 literals
    // must be estimated below 983. The 9 covers the jump table and the rounding of the other three
    // streams.
    if (estimate >= n - (n >> 6) - 2 || estimate + header > room) return 0;
    // Codes in the decoder's order: by weight, then by symbol.
    uint32_t next[HUF_MAX_LOG + 2] = {};
    // Counts the decoding table's cells for each weight, 2^(w-1) per symbol. The next loop turns
    // these counts into start positions, lowest weight first.
    for (int s = 0; s <= max_symbol; s++)
        if (weights[s]) next[weights[s]] += 1u << (weights[s] - 1);
    uint32_t at = 0;
    for (int w = 1; w <= max_len; w++) {
        const uint32_t len = next[w];
        next[w] = at;
        at += len;
    }
    uint16_t codes[256];
    for (int s = 0; s <= max_symbol; s++) {
        if (!weights[s]) continue;
        // A code is its first table cell without the bits the table ignores. Lengths 1, 2 and 2
        // have weights 2, 1 and 1: the two long codes get cells 0 and 1, hence 00 and 01, and the
        // short one starts at cell 2, hence 2 >> 1 = 1.
        codes[s] = uint16_t(next[weights[s]] >> (weights[s] - 1));
        next[weights[s]] += 1u << (weights[s] - 1);
    }
    uint8_t* p = out + header;
    uint8_t* end = out + room;
    std::memcpy(p, wbuf, wsize);
    p += wsize;
    if (!four) {
        const size_t s = zstd_huffman_stream(lits, n, codes, lengths, p, size_t(end - p));
        if (!s) return 0;
        p += s;
    } else {
        if (end - p < 6) return 0;
        // The jump table holds the sizes of the first three streams in 16 bits each; the fourth is
        // whatever remains of csize.
        uint8_t* jump = p;
        p += 6;
        // Rounded up, so the last stream is the short one: 1001 literals make 251, 251, 251 and
        // 248.
        const size_t seg = (n + 3) / 4;
        for (int k = 0; k < 4; k++) {
            const size_t count = k < 3 ? seg : n - 3 * seg;
            const size_t s =
                zstd_huffman_stream(lits + k * seg, count, codes, lengths, p, size_t(end - p));
            if (!s || (k < 3 && s > 0xFFFF)) return 0;
            if (k < 3) write_u16le(jump + 2 * k, uint32_t(s));
            p += s;
        }
    }
    const uint32_t csize = uint32_t(p - out - header);
    // Besides refusing a loss, this keeps csize below n, so it fits a field as wide as the one for
    // n.
    if (csize >= n) return 0;
    const uint32_t format = !four ? 0 : header == 3 ? 1 : header == 4 ? 2 : 3;
    // Both sizes follow the 4 bits of type and format, in 10, 14 or 18 bits each, which puts csize
    // at bit 14, 18 or 22.
    const uint64_t h = 2u | format << 2 | uint64_t(n) << 4 |
                       uint64_t(csize) << (header == 3 ? 14 : header == 4 ? 18 : 22);
    for (size_t i = 0; i < header; i++) out[i] = uint8_t(h >> (8 * i));
    return size_t(p - out);
}

size_t zstd_write_literals(const uint8_t* lits, uint32_t n, uint8_t* out, size_t room) {
    // Short runs of literals go out raw, as a table of weights would eat up the gain.
    if (n <= 63) return zstd_write_raw_literals(lits, n, out, room);
    uint32_t counts[256] = {};
    for (uint32_t i = 0; i < n; i++) counts[lits[i]]++;
    int max_symbol = 255;
    while (!counts[max_symbol]) max_symbol--;
    const uint32_t largest = *std::max_element(counts, counts + 256);
    if (largest == n) {
        const size_t header = n < 32 ? 1 : n < 4096 ? 2 : 3;
        if (header + 1 > room) return 0;
        raw_literals_header(out, n, 1);
        out[header] = lits[0];
        return header + 1;
    }
    const size_t header = n < 1024 ? 3 : n < 16384 ? 4 : 5;
    // When the commonest byte is hardly more frequent than an even spread would make it, Huffman
    // coding is not tried: for 12800 literals it must occur more than 104 times.
    if (largest > (n >> 7) + 4 && header + 140 <= room) {
        const size_t size = huffman_literals(lits, n, counts, max_symbol, out, room);
        if (size) return size;
    }
    return zstd_write_raw_literals(lits, n, out, room);
}

// ---------------------------------------------------------------------------
// Sequences.

struct Predefined {
    FseCTable ll, of, ml;
    Predefined() {
        fse_build_encode_table(LL_DEFAULT_COUNTS, LL_MAX_SYMBOL, LL_DEFAULT_LOG, ll);
        fse_build_encode_table(OF_DEFAULT_COUNTS, OF_DEFAULT_MAX, OF_DEFAULT_LOG, of);
        fse_build_encode_table(ML_DEFAULT_COUNTS, ML_MAX_SYMBOL, ML_DEFAULT_LOG, ml);
    }
};

const Predefined& predefined() {
    // Built on the first call and shared afterwards; the language makes this initialization happen
    // once even with several threads.
    static const Predefined tables;
    return tables;
}

// The values are written as they stand into the 2-bit fields of the modes byte.
enum TableMode : int { MODE_PREDEFINED = 0, MODE_RLE = 1, MODE_COMPRESSED = 2 };

// Picks the table of one kind of code from its counts (top the largest
// code used) and writes its description. Answers the mode, or -1 when there
// is no room.
int zstd_choose_table(const uint32_t* freq, int top, uint32_t count, int default_log,
                      int default_max, int max_log, const FseCTable& predefined_table,
                      FseCTable& table, const FseCTable*& use, uint8_t*& p, uint8_t* end) {
    const uint32_t largest = *std::max_element(freq, freq + top + 1);
    // One or two sequences do not qualify, since the predefined table needs no description byte.
    if (largest == count && count > 2) {
        if (p >= end) return -1;
        *p++ = uint8_t(top);
        use = nullptr;
        return MODE_RLE;
    }
    const bool predefined_ok = top <= default_max;
    // Too few sequences, or too flat a spread, do not repay a table description. With default_log
    // 6 that means fewer than 64 sequences, or, for 200 of them, a largest count below 200 >> 5 =
    // 6.
    if (predefined_ok && (largest == count || count < (1u << default_log) ||
                          largest < (count >> (default_log - 1)))) {
        use = &predefined_table;
        return MODE_PREDEFINED;
    }
    if (end - p >= 128) {
        const int log = fse_table_log(count, top, max_log);
        int16_t norm[64];
        if (fse_normalize(freq, top, count, log, norm)) {
            const size_t size = fse_write_counts(norm, top, log, p, size_t(end - p));
            if (size) {
                p += size;
                fse_build_encode_table(norm, top, log, table);
                use = &table;
                return MODE_COMPRESSED;
            }
        }
    }
    // A code beyond the predefined table has no state there, so no fallback is left and the
    // sequences cannot be written.
    if (!predefined_ok) return -1;
    use = &predefined_table;
    return MODE_PREDEFINED;
}

int top_code(const uint32_t* freq, int max) {
    while (max > 0 && !freq[max]) max--;
    return max;
}

size_t zstd_write_sequences(const SeqStore& seq, uint8_t* out, size_t room) {
    // Covers the longest count, three bytes, and the modes byte.
    if (room < 4) return 0;
    uint8_t* p = out;
    uint8_t* end = out + room;
    const uint32_t n = seq.count;
    // The first byte gives the length of the count: 300 sequences are written as 129 and 44, which
    // reads back as (129 - 128) * 256 + 44.
    if (n < 128) {
        *p++ = uint8_t(n);
    } else if (n < 0x7F00) {
        *p++ = uint8_t((n >> 8) + 128);
        *p++ = uint8_t(n);
    } else {
        *p++ = 255;
        write_u16le(p, n - 0x7F00);
        p += 2;
    }
    if (n == 0) return size_t(p - out);
    // Held in locals: the stream's byte stores could alias the store's fields.
    const uint32_t* const lit_len = seq.lit_len;
    const uint32_t* const match_len = seq.match_len;
    const uint32_t* const off_value = seq.off_value;
    uint8_t* const ll_code = seq.ll_code;
    uint8_t* const ml_code = seq.ml_code;
    uint8_t* const of_code = seq.of_code;
    uint32_t ll_freq[LL_MAX_SYMBOL + 1] = {}, ml_freq[ML_MAX_SYMBOL + 1] = {}, of_freq[32] = {};
    for (uint32_t i = 0; i < n; i++) {
        const uint32_t llc = ll_code_of(lit_len[i]), mlc = ml_code_of(match_len[i]);
        // The offset code is the position of the highest set bit and also the number of extra
        // bits. A value of 21 has code 4 and extra bits 21 - 16 = 5. The value must not be 0.
        const uint32_t ofc = uint32_t(highbit32(off_value[i]));
        ll_code[i] = uint8_t(llc), ml_code[i] = uint8_t(mlc), of_code[i] = uint8_t(ofc);
        ll_freq[llc]++, ml_freq[mlc]++, of_freq[ofc]++;
    }
    // Reserved now and filled in once the three modes are known. The descriptions after it must
    // come in the order literal length, offset, match length, as the header's fields do.
    uint8_t* modes = p++;
    const Predefined& pre = predefined();
    FseCTable ll_table, of_table, ml_table;
    const FseCTable *ll_use, *of_use, *ml_use;
    const int ll_mode = zstd_choose_table(ll_freq, top_code(ll_freq, LL_MAX_SYMBOL), n, LL_DEFAULT_LOG,
                                          LL_MAX_SYMBOL, LL_MAX_LOG, pre.ll, ll_table, ll_use, p, end);
    if (ll_mode < 0) return 0;
    const int of_mode = zstd_choose_table(of_freq, top_code(of_freq, 31), n, OF_DEFAULT_LOG,
                                          OF_DEFAULT_MAX, OF_MAX_LOG, pre.of, of_table, of_use, p, end);
    if (of_mode < 0) return 0;
    const int ml_mode = zstd_choose_table(ml_freq, top_code(ml_freq, ML_MAX_SYMBOL), n, ML_DEFAULT_LOG,
                                          ML_MAX_SYMBOL, ML_MAX_LOG, pre.ml, ml_table, ml_use, p, end);
    if (ml_mode < 0) return 0;
    *modes = uint8_t(ll_mode << 6 | of_mode << 4 | ml_mode << 2);

    // An RLE stream codes nothing: a table of no bits stands for it, so that
    // the loop has no branch per stream.
    static const FseCTable silent{};
    BitOut bits(p, size_t(end - p));
    FseState ll, of, ml;
    const uint32_t last = n - 1;
    // The stream is decoded from its end, so encoding starts with the last sequence, which enters
    // through the initial states.
    ml.init(ml_use ? *ml_use : silent, ml_code[last]);
    of.init(of_use ? *of_use : silent, of_code[last]);
    ll.init(ll_use ? *ll_use : silent, ll_code[last]);
    // At most 7 + 16 + 16 bits before the offset's, and an offset takes at
    // most 31: one flush between them when the window allows no more than
    // 2^24.
    auto extras = [&](uint32_t i) {
        const uint32_t llc = ll_code[i], mlc = ml_code[i], ofc = of_code[i];
        // Within a sequence the offset bits go in last and are therefore read first, then the
        // match length's, then the literal length's.
        bits.add(lit_len[i] - LL_BASE[llc], LL_BITS[llc]);
        bits.add(match_len[i] - ML_BASE[mlc], ML_BITS[mlc]);
        if (ofc > 24) bits.flush();
        bits.add(off_value[i] - (1u << ofc), ofc);
        bits.flush();
    };
    extras(last);
    // The state bits of sequence i are the decoder's step from i to i + 1, so they come before the
    // extra bits of i in the stream and are read after them. The order offset, match, literal is
    // the reverse of the decoder's updates.
    for (uint32_t i = last; i-- > 0;) {
        of.encode(bits, of_code[i]);
        ml.encode(bits, ml_code[i]);
        ll.encode(bits, ll_code[i]);
        bits.flush();
        extras(i);
    }
    // Reversed again: the decoder reads the literal length state first, then the offset's and the
    // match length's.
    ml.finish(bits);
    of.finish(bits);
    ll.finish(bits);
    const size_t stream = bits.close(p);
    if (!stream) return 0;
    return size_t(p - out) + stream;
}

// ---------------------------------------------------------------------------
// Blocks.

enum BlockKind { RAW_BLOCK = 0, RLE_BLOCK = 1, COMPRESSED_BLOCK = 2 };

// One block of these sequences over src: compressed within the budget, else
// RLE when every byte is the same, else raw. Answers the bytes written.
size_t zstd_write_block(const SeqStore& seq, const uint8_t* src, uint32_t size, bool last,
                        uint8_t* out, BlockKind* kind) {
    // Compression must save more than about 1/64 of the block: 131072 bytes get a budget of 131072
    // - 2048 - 3 = 129021. Blocks under 5 bytes have a budget of 1 or less and are not tried.
    const int64_t budget = int64_t(size) - (size >> 6) - 3;
    size_t compressed = 0;
    if (budget > 1) {
        // One byte of the budget is held back, the least a sequence section can take.
        const size_t lits = zstd_write_literals(seq.literals, seq.nlits, out + 3, size_t(budget - 1));
        if (lits) {
            const size_t seqs = zstd_write_sequences(seq, out + 3 + lits, size_t(budget) - lits);
            if (seqs) compressed = lits + seqs;
        }
    }
    auto all_same = [&]() {
        for (uint32_t i = 1; i < size; i++)
            if (src[i] != src[0]) return false;
        return true;
    };
    // A run of one byte compresses to almost nothing, so the scan is made only after a tiny
    // result, or a 0 from a failed or skipped attempt.
    if (size > 0 && compressed <= 24 && all_same()) {
        // Bit 0 marks the last block, bits 1 and 2 hold the type and the size follows. For an RLE
        // block that is the decoded size, although one byte follows the header.
        write_u24le(out, uint32_t(last) | 1u << 1 | size << 3);
        out[3] = src[0];
        *kind = RLE_BLOCK;
        return 4;
    }
    // The raw form is the fallback that cannot fail: it needs 3 bytes more than the source and
    // overwrites whatever the attempt left in out.
    if (compressed == 0 || int64_t(compressed) > budget) {
        write_u24le(out, uint32_t(last) | size << 3);
        if (size) std::memcpy(out + 3, src, size);
        *kind = RAW_BLOCK;
        return 3 + size_t(size);
    }
    write_u24le(out, uint32_t(last) | 2u << 1 | uint32_t(compressed) << 3);
    *kind = COMPRESSED_BLOCK;
    return 3 + compressed;
}

// ---------------------------------------------------------------------------
// The block splitter (optimal parsing on large inputs): halves of the
// sequences that code smaller apart become blocks of their own.

constexpr uint32_t SPLIT_MIN_SEQUENCES = 300;
constexpr int SPLIT_MAX_POINTS = 196;

struct Splitter {
    const SeqStore& seq;
    uint32_t* lit_start;  // literals before each sequence
    uint8_t* scratch;
    size_t room;
    // Sequence indexes where a new part begins, in rising order; n points make n + 1 parts.
    uint32_t points[SPLIT_MAX_POINTS];
    int count = 0;
};

// The sequences [first, end) as a store of their own; the last part takes
// the literals after the last sequence.
SeqStore zstd_partition_stats(const SeqStore& s, const uint32_t* lit_start, uint32_t first,
                              uint32_t end) {
    // The part points into the arrays of the whole store and copies nothing, so codes and offset
    // values written through it change the original.
    SeqStore part = s;
    part.lit_len += first, part.match_len += first, part.off_value += first;
    part.ll_code += first, part.ml_code += first, part.of_code += first;
    part.literals += lit_start[first];
    part.count = end - first;
    // Uses nlits for the final part, because the literals after the last sequence belong to no
    // lit_len.
    part.nlits = (end == s.count ? s.nlits : lit_start[end]) - lit_start[first];
    return part;
}

// The compressed size of a part, written to scratch (large when it fails).
size_t zstd_estimate_part(Splitter& sp, uint32_t first, uint32_t end) {
    const SeqStore part = zstd_partition_stats(sp.seq, sp.lit_start, first, end);
    const size_t lits = zstd_write_literals(part.literals, part.nlits, sp.scratch, sp.room);
    const size_t seqs = lits ? zstd_write_sequences(part, sp.scratch + lits, sp.room - lits) : 0;
    // The failure value is a quarter of the range, so two failing halves can be added without
    // wrapping round. The 3 is the block header each part would need.
    return seqs ? 3 + lits + seqs : ~size_t(0) >> 2;
}

void zstd_split_recurse(Splitter& sp, uint32_t first, uint32_t end) {
    if (end - first < SPLIT_MIN_SEQUENCES || sp.count >= SPLIT_MAX_POINTS) return;
    const uint32_t mid = (first + end) / 2;
    // The three estimates share one scratch area, each overwriting the one before; only the sizes
    // matter.
    const size_t whole = zstd_estimate_part(sp, first, end);
    const size_t halves = zstd_estimate_part(sp, first, mid) + zstd_estimate_part(sp, mid, end);
    if (halves >= whole) return;
    // Left half, middle, right half: this order keeps the points sorted. The count is tested again
    // because the left half may have used up the room.
    zstd_split_recurse(sp, first, mid);
    if (sp.count < SPLIT_MAX_POINTS) sp.points[sp.count++] = mid;
    zstd_split_recurse(sp, mid, end);
}

// Offsets coded for the history a part starts from: a part stored raw or
// RLE leaves the decoder's history as it was, so later parts recode theirs.
void zstd_replay_offsets(const SeqStore& part, const uint32_t* offsets, uint32_t* rep) {
    // The value of an offset depends on the three latest offsets and on whether literals precede
    // it, so the history must be advanced step by step. rep ends as the history after the part,
    // and off_value is changed in place.
    for (uint32_t i = 0; i < part.count; i++) {
        const bool ll0 = part.lit_len[i] == 0;
        part.off_value[i] = offset_value(rep, offsets[i], ll0);
        next_history(rep, offsets[i], part.off_value[i], ll0, rep);
    }
}

// Writes the block as its parts; 0 when it does not split or the parts
// take more than the block's budget.
size_t zstd_split_block(ZstdEncoder& enc, const uint8_t* src, uint32_t size, bool last, uint8_t* out,
                        const uint32_t* saved_rep) {
    SeqStore& seq = enc.seq;
    Splitter sp{seq, enc.split_lits, enc.split_scratch, enc.params.block_size + 512, {}, 0};
    uint32_t at = 0;
    uint32_t rep[3] = {saved_rep[0], saved_rep[1], saved_rep[2]};
    for (uint32_t i = 0; i < seq.count; i++) {
        sp.lit_start[i] = at;
        at += seq.lit_len[i];
        // The plain offsets, for recoding.
        const bool ll0 = seq.lit_len[i] == 0;
        // The finder's values are turned back into distances, starting from the history it started
        // from. The distances stay valid however the parts end up being stored.
        enc.split_offsets[i] = offset_of_value(rep, seq.off_value[i], ll0);
        next_history(rep, enc.split_offsets[i], seq.off_value[i], ll0, rep);
    }
    zstd_split_recurse(sp, 0, seq.count);
    if (sp.count == 0) return 0;
    const int64_t budget = int64_t(size) - (size >> 6) - 3;
    std::memcpy(rep, saved_rep, sizeof rep);
    uint8_t* op = out;
    const uint8_t* part_src = src;
    for (int k = 0; k <= sp.count; k++) {
        const uint32_t first = k == 0 ? 0 : sp.points[k - 1];
        const uint32_t end = k == sp.count ? seq.count : sp.points[k];
        const SeqStore part = zstd_partition_stats(seq, sp.lit_start, first, end);
        uint32_t part_size = part.nlits;
        for (uint32_t i = 0; i < part.count; i++) part_size += part.match_len[i];
        // The part is coded for the history the decoder will really have; the result is adopted
        // below only when the part is stored compressed.
        uint32_t after[3] = {rep[0], rep[1], rep[2]};
        zstd_replay_offsets(part, enc.split_offsets + first, after);
        BlockKind kind;
        // The last-block flag may go on the final part only, since decoding of the frame ends
        // there.
        op += zstd_write_block(part, part_src, part_size, last && k == sp.count, op, &kind);
        if (kind == COMPRESSED_BLOCK) std::memcpy(rep, after, sizeof rep);
        part_src += part_size;
        // By now out holds some parts and the offset values may be recoded; the caller writes over
        // the one and replays the other.
        if (op - out > budget) return 0;
    }
    // Published only on success, so a failed split leaves the encoder's history alone.
    std::memcpy(enc.rep, rep, sizeof rep);
    return size_t(op - out);
}

}  // namespace

// Called in source order, once per match. The value is computed from the history before that match
// is added, and literals are copied behind those already stored. Both the sequence arrays and the
// literal buffer must have room for the addition.
void zstd_store_sequence(ZstdEncoder& enc, const uint8_t* anchor, uint32_t lit_len,
                         uint32_t offset, uint32_t match_len) {
    SeqStore& s = enc.seq;
    std::memcpy(s.literals + s.nlits, anchor, lit_len);
    s.nlits += lit_len;
    const uint32_t value = offset_value(enc.rep, offset, lit_len == 0);
    next_history(enc.rep, offset, value, lit_len == 0, enc.rep);
    s.lit_len[s.count] = lit_len;
    s.match_len[s.count] = match_len;
    s.off_value[s.count] = value;
    s.count++;
}

// These literals have no match after them, so they show up in nlits but in no lit_len; the decoder
// copies them once the sequences are done.
void zstd_store_last_literals(ZstdEncoder& enc, const uint8_t* anchor, uint32_t lit_len) {
    std::memcpy(enc.seq.literals + enc.seq.nlits, anchor, lit_len);
    enc.seq.nlits += lit_len;
}

size_t zstd_compress_block(ZstdEncoder& enc, uint32_t pos, uint32_t size, bool last, uint8_t* out) {
    uint32_t saved[3];
    // The finders advance enc.rep while they store sequences; this copy is the history the decoder
    // has when the block begins.
    std::memcpy(saved, enc.rep, sizeof saved);
    enc.seq.count = 0;
    enc.seq.nlits = 0;
    const int64_t budget = int64_t(size) - (size >> 6) - 3;
    // Same formula as in zstd_write_block: when it leaves no budget, the search is skipped and
    // that function stores the block raw or as RLE without using the empty store.
    if (budget > 1) {
        switch (enc.params.strategy) {
            case 0:
                if (enc.params.chain_log) zstd_find_double_fast(enc, pos, pos + size);
                else zstd_find_fast(enc, pos, pos + size);
                break;
            case 1:
            case 2:
            case 3:
            case 4: zstd_find_lazy(enc, pos, pos + size); break;
            default: zstd_find_optimal(enc, pos, pos + size); break;
        }
    }
    if (enc.params.splitter && enc.seq.count >= SPLIT_MIN_SEQUENCES) {
        const size_t written = zstd_split_block(enc, enc.base + pos, size, last, out, saved);
        if (written) return written;
        // The sequences as first coded, for the history the block starts from.
        std::memcpy(enc.rep, saved, sizeof saved);
        // The split may have recoded the values for parts that were given up, so they are rebuilt
        // for one whole block, which also brings enc.rep to the state after it.
        zstd_replay_offsets(enc.seq, enc.split_offsets, enc.rep);
    }
    BlockKind kind;
    const size_t written = zstd_write_block(enc.seq, enc.base + pos, size, last, out, &kind);
    // A raw or RLE block carries no sequences, so the decoder's history does not move and the
    // encoder's must go back to match it. Otherwise repeat codes in the next block would stand for
    // other distances.
    if (kind != COMPRESSED_BLOCK) std::memcpy(enc.rep, saved, sizeof saved);
    return written;
}

}  // namespace zun::compress
