// CSV text in C++: the common cases of load-csv and to-csv done in one pass
// each. Both answer false, leaving the stack as it was, for what they do not
// take exactly as the library's own rules would (a header line that fails,
// a letter or non-ASCII quote character when writing, records that are not
// blocks or not aligned): the library then does the work itself and reports
// what went wrong.
#pragma once
#include <cstdint>

#include "core/cell.hpp"

namespace zun::csv_text {

// What decode pushes when the text cannot be loaded.
constexpr int32_t NOT_ALIGNED = 0;  // an integer above 0: the line that failed

// What the lines become: a block of rows, one block of all their fields, or a
// block of columns (the fields at each index).
enum class Shape { rows, flat, columns };

struct DecodeOptions {
    const Cell* delimiter;  // char! or a non-empty string!
    uint32_t quote;
    bool trim;
    Shape shape;
    Cell* names;  // a block! that takes the fields of a header line, or nullptr
};

// Pushes the block of the shape asked for, or an integer: NOT_ALIGNED, or
// the number of the line (counted from 1 after any header) that has a quoted
// value followed by something other than a delimiter or a line end.
bool decode(const Cell* text, const DecodeOptions& options);

// Each row of the block (from its head) replaced by a map of the first n
// names to its first n fields, as put/case would make it; false, with nothing
// changed, unless the rows are blocks of n fields and there are n names.
bool records(const Cell* rows, const Cell* names, int32_t n);

// Pushes the text of a block of records: blocks, or with size above 0 runs
// of that many values.
bool encode(const Cell* data, const Cell* delimiter, uint32_t quote, int32_t size);

}  // namespace zun::csv_text
