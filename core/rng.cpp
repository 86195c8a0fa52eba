/*
 * Draws random integers from a Mersenne Twister style generator on signed words, or from getrandom
 * when secure ones are asked for. init must come first, as it allocates the state that seed fills
 * and next reads. The *_from_made functions draw only from words already made and fail when these
 * run out; a caller may then renew the words and later put the old ones back.
 */
#include "core/rng.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "core/runtime.hpp"
#include "core/support.hpp"

namespace zun::rng {

namespace {

constexpr int N = 624;
constexpr int M = 397;

// Words are signed; wrap-around arithmetic is done on the unsigned bits.
int32_t* g_state = nullptr;
int g_index = N;

inline int32_t asr(int32_t x, int s) { return x >> s; }  // arithmetic since C++20
inline int32_t mul_add(uint32_t a, uint32_t b, uint32_t c) { return int32_t(a * b + c); }

inline int32_t twist(int32_t upper, int32_t lower, int32_t far) {
    int32_t y = int32_t((uint32_t(upper) & 0x80000000u) | (uint32_t(lower) & 0x7FFFFFFFu));
    uint32_t mag = (y & 1) ? 0x9908B0DFu : 0u;
    return int32_t(uint32_t(far) ^ uint32_t(asr(y, 1)) ^ mag);
}

void regenerate() {
    // Renewing in place is intended: from k = 227 on, (k + M) % N wraps to words this loop has
    // already renewed.
    for (int k = 0; k < N - 1; k++)
        g_state[k] = twist(g_state[k], g_state[k + 1], g_state[(k + M) % N]);
    g_state[N - 1] = twist(g_state[N - 1], g_state[0], g_state[M - 1]);
    g_index = 0;
}

int32_t temper(int32_t y) {
    y ^= asr(y, 11);
    y ^= int32_t((uint32_t(y) << 7) & 0x9D2C5680u);
    y ^= int32_t((uint32_t(y) << 15) & 0xEFC60000u);
    // The shift copies the sign bit, which then cancels itself, so draws are never negative, as
    // integer_by requires.
    y ^= asr(y, 18);
    return y;  // the first and last steps leave the top bit clear
}

int32_t draw(bool secure) { return secure ? secure_int31() : next(); }

}  // namespace

void init() {
    if (!g_state) g_state = static_cast<int32_t*>(runtime::allocate(N * sizeof(int32_t)));
    seed(19650218);
}

void seed(int32_t seed) {
    g_state[0] = seed;
    for (int i = 1; i < N; i++) {
        int32_t prev = g_state[i - 1];
        g_state[i] = mul_add(1812433253u, uint32_t(prev ^ asr(prev, 30)), uint32_t(i));
    }
    // The seeded words are themselves drawn first; regenerate runs after all N of them.
    g_index = 0;
}

int32_t next() {
    if (g_index == N) regenerate();
    return temper(g_state[g_index++]);
}

int32_t secure_int31() {
    unsigned char bytes[4];
    size_t got = 0;
    // getrandom may give fewer bytes than asked or be interrupted, so the loop goes on until all
    // four are there.
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0) got += size_t(n);
        else if (n < 0 && errno != EINTR) support::fire_error(ErrorId::internal_feature_na);
    }
    uint32_t word = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                    uint32_t(bytes[3]) << 24;
    return int32_t(word & 0x7FFFFFFFu);
}

namespace {
// integer's answer with draw giving the words.
template <typename Draw> bool integer_by(int32_t n, int32_t* out, Draw&& draw) {
    if (n == 0) {
        *out = 0;
        return true;
    }
    int32_t d;
    // INT32_MIN has no positive counterpart; ~d maps 0..INT32_MAX onto -1..INT32_MIN instead.
    if (n == INT32_MIN) {
        if (!draw(&d)) return false;
        *out = ~d;
        return true;
    }
    int32_t c = n < 0 ? -n : n;
    // For n = 10 the limit is 2147483640: the eight draws from there up are drawn again.
    int32_t limit = c * (INT32_MAX / c);  // draws at or above it would bias the low values
    do
        if (!draw(&d)) return false;
    while (d >= limit);
    int32_t r = d % c + 1;
    *out = n < 0 ? -r : r;
    return true;
}
}  // namespace

int32_t integer(bool secure, int32_t n) {
    int32_t r;
    integer_by(n, &r, [secure](int32_t* d) {
        *d = draw(secure);
        return true;
    });
    return r;
}

int position() { return g_index; }
void set_position(int at) { g_index = at; }

bool next_from_made(int32_t* out) {
    if (g_index >= N) return false;
    *out = temper(g_state[g_index++]);
    return true;
}

namespace {
int32_t* g_kept = nullptr;  // the words before the last renew_kept
}  // namespace

bool used_up() { return g_index >= N; }

void renew_kept() {
    if (!g_kept) g_kept = static_cast<int32_t*>(runtime::allocate(N * sizeof(int32_t)));
    // Only one set is kept: a second renewal overwrites the first.
    std::memcpy(g_kept, g_state, N * sizeof(int32_t));
    regenerate();
}

void put_back_renewed() {
    std::memcpy(g_state, g_kept, N * sizeof(int32_t));
    // The old words come back as used up, whatever the position was before renewal.
    g_index = N;
}

bool integer_from_made(int32_t n, int32_t* out) {
    const int at = g_index;
    if (integer_by(n, out, next_from_made)) return true;
    // A failed try gives back the words it drew, rejected ones included.
    g_index = at;
    return false;
}

}  // namespace zun::rng
