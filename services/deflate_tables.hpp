// RFC 1951's length and distance codes: base values and extra bits, and the
// order in which a dynamic header sends the code-length code's lengths.
#pragma once
#include <cstdint>

namespace zun::compress {

constexpr int LENGTH_CODES = 29;
constexpr int DISTANCE_CODES = 30;
// Counted once per block by flush_block, since put_tokens ends its output with this symbol.
constexpr int END_OF_BLOCK = 256;
constexpr int MAX_MATCH = 258;
constexpr int MIN_MATCH = 3;
// The match finder stops one short of this, so the largest distance it emits is 32,767.
constexpr int WINDOW = 32768;

// Indexed by symbol minus 257. Length 258 has its own entry without extra bits, so symbol 284
// serves only 227 to 257.
constexpr uint16_t LENGTH_BASE[LENGTH_CODES] = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,
                                                15, 17, 19, 23, 27, 31, 35, 43,  51,  59,
                                                67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t LENGTH_EXTRA[LENGTH_CODES] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Distance 100 gets code 13: base 97, then 3 in five extra bits.
constexpr uint16_t DISTANCE_BASE[DISTANCE_CODES] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t DISTANCE_EXTRA[DISTANCE_CODES] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,
                                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// flush_block drops zero lengths from the end of this order, keeping at least four.
constexpr uint8_t CODE_LENGTH_ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                           11, 4,  12, 3, 13, 2, 14, 1, 15};

}  // namespace zun::compress
