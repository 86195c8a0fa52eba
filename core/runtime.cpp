/*
 * Keeps a counted heap on top of the C allocator and ends the process on fatal errors. Each
 * allocation passes through account, which records the size in a prefix and adds to two global
 * totals; resize and free step back from the payload to that prefix to keep the totals right. A
 * failed allocation goes to fatal(94), so callers get no null back. Blocks from here must return
 * through resize or free here, not through std::free.
 */
#include "core/runtime.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zun::runtime {

namespace {
// The alignment makes the prefix a multiple of 16 bytes, so the payload after it stays 16-aligned
// whenever the underlying block is.
struct alignas(16) Prefix {
    size_t size;
    size_t pad;
};
size_t g_blocks = 0;
size_t g_bytes = 0;

struct Message {
    int number;
    const char* text;
};
constexpr Message k_messages[] = {
    {1, "access violation"}, {2, "invalid alignment"}, {3, "breakpoint"},
    {4, "single step"}, {5, "bounds exceeded"}, {6, "float denormal operan"},
    {7, "float divide by zero"}, {8, "float inexact result"},
    {9, "float invalid operation"}, {10, "float overflow"}, {11, "float stack check"},
    {12, "float underflow"}, {13, "integer divide by zero"}, {14, "integer overflow"},
    {15, "privileged instruction"}, {16, "invalid virtual address"},
    {17, "illegal instruction"}, {18, "non-continuable exception"},
    {19, "stack error or overflow"}, {20, "invalid disposition"}, {21, "guard page"},
    {22, "invalid handle"}, {23, "illegal operand"}, {24, "illegal addressing mode"},
    {25, "illegal trap"}, {26, "coprocessor error"},
    {27, "non-existent physical address"}, {28, "object specific hardware error"},
    {29, "hardware memory error consumed AR"}, {30, "hardware memory error consumed AO"},
    {31, "privileged register"}, {32, "segmentation fault"}, {33, "FPU error"},
    {34, "Bus error"}, {94, "out of memory"}, {95, "no CATCH for THROW"},
    {98, "assertion failed"}, {99, "unknown error"}, {100, "no value matched in CASE"},
    {101, "no value matched in SWITCH"},
};
}  // namespace

namespace {
// For size 100 the caller has obtained 116 bytes; g_bytes grows by 100, g_blocks by 1, and the
// result lies 16 bytes in.
void* account(Prefix* p, size_t size) {
    if (!p) fatal(94);
    p->size = size;
    g_blocks++;
    g_bytes += size;
    return p + 1;
}
}  // namespace

void* allocate(size_t size) { return account(static_cast<Prefix*>(std::malloc(sizeof(Prefix) + size)), size); }

void* allocate_zeroed(size_t size) {
    return account(static_cast<Prefix*>(std::calloc(1, sizeof(Prefix) + size)), size);
}

void* resize(void* block, size_t size) {
    if (!block) return allocate(size);
    Prefix* old = static_cast<Prefix*>(block) - 1;
    // Read before realloc, which may release the old block. The block count stays as it is, since
    // one block replaces another.
    size_t old_size = old->size;
    auto* p = static_cast<Prefix*>(std::realloc(old, sizeof(Prefix) + size));
    if (!p) fatal(94);
    p->size = size;
    g_bytes = g_bytes - old_size + size;
    return p + 1;
}

void free(void* block) {
    if (!block) return;
    Prefix* p = static_cast<Prefix*>(block) - 1;
    g_blocks--;
    g_bytes -= p->size;
    std::free(p);
}

size_t heap_block_count() { return g_blocks; }
size_t heap_bytes() { return g_bytes; }

const char* error_message(int number) {
    for (const auto& m : k_messages)
        if (m.number == number) return m.text;
    return "unknown error code!";
}

namespace {
ErrorBoxHook g_error_box = nullptr;
bool g_error_box_shown = false;
}  // namespace

void set_error_box_hook(ErrorBoxHook hook) { g_error_box = hook; }

void show_error_box(const char* caption, const char* text) {
    static bool showing = false;
    // showing stops a nested call made from within the hook; a hook that answers false leaves
    // later reports free to try again.
    if (!g_error_box || g_error_box_shown || showing) return;
    showing = true;
    g_error_box_shown = g_error_box(caption, text);
    showing = false;
}

// Number 0 exits quietly with status 0. Otherwise stdout is flushed first, so earlier output
// precedes the report, and stderr is written before the box can block.
void fatal(int number, uintptr_t code_address) {
    if (number != 0) {
        std::fflush(stdout);
        char text[256];
        std::snprintf(text, sizeof text, "*** Runtime Error %d: %s\n*** at: %016llXh", number,
                      error_message(number), static_cast<unsigned long long>(code_address));
        std::fprintf(stderr, "%s\n", text);
        show_error_box(k_error_caption, text);
    }
    std::exit(number);
}

}  // namespace zun::runtime
