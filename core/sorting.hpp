// In-place sorts of fixed-width records with a comparator callback: a stable
// merge sort (powersort merge policy) and an unstable quick sort that does not
// allocate.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zun::sorting {

// > 0 when a must come after b, 0 when equal, < 0 when a comes first. The user
// words reach the comparator unchanged. A comparator may throw: the records are
// then left as a permutation of the input, in whatever order the sort reached.
// The sorts hold the base address across comparator calls, so records inside a
// series must be sorted in a no-compaction scope.
using Comparator = int (*)(const void* a, const void* b, uintptr_t user1, uintptr_t user2);

// Called as a sort walks records in order: from the record at `record` on,
// by `step` bytes (negative: backwards), up to `last` (included), the
// records it will compare next. It may start loading what the comparator
// reads of them (objects a record refers to lie anywhere in memory); it
// must not change them.
using Lookahead = void (*)(const void* record, const void* last, ptrdiff_t step, uintptr_t user1);

// Stable. Uses a temporary buffer of count / 2 records from runtime::allocate;
// script too-long when that does not fit in 31 bits.
void merge_sort(void* base, int32_t count, int32_t width, uintptr_t user1, uintptr_t user2,
                Comparator compare);

// Not stable; never allocates.
void quick_sort(void* base, int32_t count, int32_t width, uintptr_t user1, uintptr_t user2,
                Comparator compare);

// The same two sorts telling `ahead` which records they compare next.
void merge_sort_ahead(void* base, int32_t count, int32_t width, uintptr_t user1, uintptr_t user2,
                      Comparator compare, Lookahead ahead);
void quick_sort_ahead(void* base, int32_t count, int32_t width, uintptr_t user1, uintptr_t user2,
                      Comparator compare, Lookahead ahead);

// The same sorts for records ordered by the signed 32-bit integer at byte
// offset in each (the other way round when reversed), compared inline.
void merge_sort_by_int32(void* base, int32_t count, int32_t width, int32_t offset, bool reversed);
void quick_sort_by_int32(void* base, int32_t count, int32_t width, int32_t offset, bool reversed);

// Swaps two records by 32-bit words, or byte by byte when bytewise is set.
void swap_records(void* a, void* b, size_t width, bool bytewise);

}  // namespace zun::sorting
