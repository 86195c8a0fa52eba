// Compiled bodies of library functions: C++ for their common cases, the
// library's Zun body (what body-of, source and mold show) for the rest.
#pragma once

namespace zun::compiled_library {

// Once the library is loaded: gives each library function that has one its
// compiled body.
void bind();

}  // namespace zun::compiled_library
