// Compiled bodies of library functions: C++ for their common cases, the
// library's Zun body (what body-of, source and mold show) for the rest.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/cell.hpp"

namespace zun::compiled_library {

// Once the library is loaded: gives each library function that has one its
// compiled body.
void bind();

// Whether the words a compiled function's Zun body calls still hold what
// they held when it was bound (a user may rebind `length?` or `reduce`): the
// compiled body, and the prepared nodes standing for it, run only then.
enum Body { REPLACE, SPLIT, REJOIN, EMPTY, MOD, MODULO, BODY_COUNT };
bool intact(Body body);

// The words of the global context (by index, with the values they must
// hold) that intact(body) looks at, for a prepared program to keep among
// the words it relies on; false when it looks at words of other contexts.
bool global_guard(Body body, std::vector<std::pair<uint32_t, Cell>>* words);

// The remainder of a by b's absolute value, made nonnegative, as mod and
// modulo give it for two integers; false for what they raise (a zero
// divisor, the lowest integer's absolute value).
inline bool integer_modulo(int32_t a, int32_t b, int32_t* r) {
    if (b == 0 || a == INT32_MIN || b == INT32_MIN) return false;
    const int32_t m = b < 0 ? -b : b;
    *r = a % m;
    if (*r < 0) *r += m;
    return true;
}

}  // namespace zun::compiled_library
