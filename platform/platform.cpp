/*
 * Wraps the POSIX calls the runtime needs for memory, directory, environment, sleeping, clock and
 * stack. Memory blocks are the one state kept between calls: alloc_virtual records a block's
 * length and free_virtual needs that record to release it. Memory failures raise an internal
 * error, while the other functions report failure through their result. The date and zone
 * functions pack their fields into one 32-bit number, current_date feeding pack_date, which calls
 * pack_zone.
 */
#include "platform/platform.hpp"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unordered_map>

#include "core/console_out.hpp"
#include "core/support.hpp"

namespace zun::platform {

namespace {
// munmap wants the length VirtualFree did not: remember it per block. This also
// lets free_virtual refuse an address it never handed out.
std::unordered_map<void*, size_t>& mapped_blocks() {
    // Built at the first call, so it is ready however early in the start-up that call comes.
    static std::unordered_map<void*, size_t> blocks;
    return blocks;
}

// Sleep's argument is a 32-bit count in which all ones means "forever".
constexpr double MAX_WAIT_MS = 4294967294.0;

double seconds_of_day(const timespec& now, bool precise) {
    // The remainder of a negative time is negative in C++, so it is shifted up: -1 becomes 86399,
    // the last second of the day before.
    int64_t secs = int64_t(now.tv_sec) % 86400;
    if (secs < 0) secs += 86400;
    double result = double(secs);
    // Nanoseconds are cut to a multiple of 100: 123456789 counts as 123456700.
    if (precise) result += double(now.tv_nsec - now.tv_nsec % 100) / 1e9;
    return result;
}
}  // namespace

void init() { console_out::init(); }

void* alloc_virtual(size_t size) {
    // A size of 0 makes mmap fail, so it ends in the no-memory error as well.
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) support::fire_error(ErrorId::internal_no_memory);
    mapped_blocks()[p] = size;
    return p;
}

void free_virtual(void* address) {
    auto& blocks = mapped_blocks();
    auto it = blocks.find(address);
    if (it == blocks.end() || munmap(address, it->second) != 0)
        support::fire_error(ErrorId::internal_wrong_mem);
    blocks.erase(it);
}

std::string get_current_dir() {
    std::string dir(256, '\0');
    while (!getcwd(dir.data(), dir.size())) {
        // ERANGE means only that the buffer is too small, and the loop doubles it; another error
        // would not go away with more room.
        if (errno != ERANGE) return {};
        dir.resize(dir.size() * 2);
    }
    dir.resize(std::strlen(dir.c_str()));
    return dir;
}

bool set_current_dir(const char* path) { return chdir(path) == 0; }

bool set_env(const char* name, const char* value) {
    if (!value) return unsetenv(name) == 0;
    return setenv(name, value, 1) == 0;
}

size_t get_env(const char* name, char* buffer, size_t size) {
    const char* value = std::getenv(name);
    if (!value) return 0;
    size_t length = std::strlen(value);
    // The NUL needs a byte of its own, so a value of 3 bytes needs a size of 4. For a variable
    // that is set but empty, a null buffer answers 1 and a usable one answers 0.
    if (!buffer || size <= length) return length + 1;
    std::memcpy(buffer, value, length + 1);
    return length;
}

uint32_t wait_milliseconds(double seconds) {
    double ms = std::trunc(seconds * 1000.0);
    // Written as a negated comparison because a comparison with NaN is false; zero, negative and
    // NaN durations thus become 1 ms.
    if (!(ms >= 1.0)) return 1;  // also catches NaN
    return uint32_t(std::fmin(ms, MAX_WAIT_MS));
}

void wait(double seconds, const volatile sig_atomic_t* stop) {
    uint32_t ms = wait_milliseconds(seconds);
    // A signal that comes just before a nanosleep starts does not end it: the
    // flag is looked at between slices too.
    constexpr uint32_t SLICE_MS = 20;
    while (ms > 0 && !(stop && *stop)) {
        // With a flag, 45 ms are slept as 20, 20 and 5; without one the whole time goes in a
        // single step.
        const uint32_t step = stop ? std::min(ms, SLICE_MS) : ms;
        timespec left{time_t(step / 1000), long(step % 1000) * 1000000L};
        // nanosleep writes the unslept rest back into left, so a sleep broken by a signal goes on
        // where it stopped instead of starting over.
        while (nanosleep(&left, &left) != 0 && errno == EINTR && !(stop && *stop)) {
        }
        ms -= step;
    }
}

double time_of_day(bool precise) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return seconds_of_day(now, precise);
}

uint32_t pack_zone(int32_t offset_minutes) {
    // The sign goes in its own bit, so -0:30 keeps it although its hours are 0.
    uint32_t magnitude = uint32_t(std::abs(int64_t(offset_minutes)));
    uint32_t hours = magnitude / 60 > 15 ? 15 : magnitude / 60;
    // Minutes short of a quarter are dropped. 330 minutes give 5 hours and 2 quarters, packed as 5
    // << 2 | 2 = 22; -30 gives (0 | 16) << 2 | 2 = 66.
    uint32_t quarters = (magnitude % 60) / 15 & 3;
    uint32_t sign = offset_minutes < 0 ? 0x10 : 0;
    return (hours | sign) << 2 | quarters;
}

// The fields must be in range, as nothing is masked: 5 bits each for month and day, 7 for the
// zone. 5 March 2024 with zone 0 gives 265289728 + 12288 + 640 = 265302656.
uint32_t pack_date(int32_t year, int32_t month, int32_t day, int32_t offset_minutes) {
    return uint32_t(year) << 17 | uint32_t(month) << 12 | uint32_t(day) << 7 |
           pack_zone(offset_minutes);
}

uint32_t current_date(bool utc) {
    time_t now = std::time(nullptr);
    tm parts{};
    if (!(utc ? gmtime_r(&now, &parts) : localtime_r(&now, &parts))) return 0;
    int32_t offset = utc ? 0 : int32_t(parts.tm_gmtoff / 60);
    return pack_date(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, offset);
}

bool thread_stack(uintptr_t* low, size_t* size) {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
    void* base = nullptr;
    size_t bytes = 0;
    const bool known = pthread_attr_getstack(&attr, &base, &bytes) == 0 && bytes;
    // The attributes are released before the result is looked at, so both ways out free them; low
    // and size are written only on success.
    pthread_attr_destroy(&attr);
    if (!known) return false;
    *low = uintptr_t(base);
    *size = bytes;
    return true;
}

}  // namespace zun::platform
