// Compiled bodies of library functions: C++ for their common cases, the
// library's Zun body (what body-of, source and mold show) for the rest.
#pragma once

namespace zun::compiled_library {

// Once the library is loaded: gives each library function that has one its
// compiled body.
void bind();

// Whether the words a compiled function's Zun body calls still hold what
// they held when it was bound (a user may rebind `length?` or `reduce`): the
// compiled body, and the prepared nodes standing for it, run only then.
enum Body { REPLACE, SPLIT, REJOIN, EMPTY, BODY_COUNT };
bool intact(Body body);

}  // namespace zun::compiled_library
