// The generated stubs of libraries opened on first use: each argument
// register survives the first call's resolution, a missing library or
// function raises access cannot-open (never a crash) and stays missing, and
// threads racing to the first call all reach the function.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/unit/eval_fixture.hpp"

#define ZUN_TEST_SONAME_LIBC "libc.so.6"
#define ZUN_TEST_SONAME_LIBM "libm.so.6"
#define ZUN_TEST_SONAME_MISSING "libzun-missing.so.1"
#include "lazy_test_stubs.inc"

extern "C" {
int zun_test_snprintf(char* out, size_t size, const char* format, ...);
size_t zun_test_strlen(const char* s);
void zun_test_qsort(void* base, size_t count, size_t size, int (*compare)(const void*, const void*));
void zun_test_no_function();
double zun_test_fma(double x, double y, double z);
double zun_test_ldexp(double x, int e);
void zun_test_missing(int a, double b);
}

namespace zun {
namespace {

using LazyStubs = eval_test::EvalTest;
namespace stubs = lazy::zun_lazy_test;

int compare_ints(const void* a, const void* b) {
    return *static_cast<const int*>(a) - *static_cast<const int*>(b);
}

TEST_F(LazyStubs, ArgumentsReachTheFunctionOnTheFirstCallAndAfter) {
    EXPECT_FALSE(stubs::g_libraries[1].opened());
    // Integer, vector (with the count in al) and stack arguments at once.
    for (int round = 0; round < 2; round++) {
        char text[128];
        int n = zun_test_snprintf(text, sizeof text, "%d %s %.2f %ld %c %d %.1f %d %.3f %s", 1, "two", 3.25,
                                  4L, '5', 6, 7.5, 8, 9.125, "ten");
        EXPECT_EQ(std::string(text), "1 two 3.25 4 5 6 7.5 8 9.125 ten") << round;
        EXPECT_EQ(n, int(std::strlen(text)));
        EXPECT_EQ(zun_test_fma(1.5, 4.0, 0.25), 6.25) << round;
        EXPECT_EQ(zun_test_ldexp(0.75, 4), 12.0) << round;
    }
    EXPECT_TRUE(stubs::g_libraries[1].opened());
    // A stub is a function like any other: the library may call back through
    // one, or be handed one.
    int numbers[] = {3, 1, 2};
    zun_test_qsort(numbers, 3, sizeof(int), compare_ints);
    EXPECT_EQ(numbers[0] * 100 + numbers[1] * 10 + numbers[2], 123);
}

TEST_F(LazyStubs, MissingLibraryOrFunctionRaisesCannotOpenEveryTime) {
    struct Case {
        void (*call)();
        const char* named;
    } cases[] = {
        {[] { zun_test_missing(1, 2.0); }, "\"libzun-missing.so.1\""},
        {[] { zun_test_no_function(); }, "\"zun_no_such_function\""},
    };
    for (const Case& c : cases)
        for (int round = 0; round < 2; round++) {
            Cell error;
            ASSERT_EQ(test_support::raised(c.call, &error), ErrorId::access_cannot_open) << c.named;
            EXPECT_EQ(error_arg(error, 0), c.named) << round;
        }
    EXPECT_FALSE(stubs::g_libraries[2].opened());
}

TEST_F(LazyStubs, ThreadsRacingToTheFirstCallAllReachTheFunction) {
    std::atomic<bool> go{false};
    std::atomic<int> right{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; i++)
        threads.emplace_back([&] {
            while (!go.load()) {
            }
            if (zun_test_strlen("racing") == 6) right++;
        });
    go = true;
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(right.load(), 8);
}

}  // namespace
}  // namespace zun
