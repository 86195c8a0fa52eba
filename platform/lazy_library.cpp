/*
 * Opens a shared library at its first lookup and finds functions in it by name. Library::symbol
 * raises an error at once on failure, while resolve_stub, being noexcept, returns a function that
 * raises when called. Only successes are cached, so a failed open or lookup is tried again next
 * time.
 */
#include "platform/lazy_library.hpp"

#include <dlfcn.h>

#include <cstring>

#include "core/support.hpp"
#include "datatypes/series/string.hpp"

namespace zun::lazy {

void* Library::find(const char* name, const char** missing) noexcept {
    void* handle = m_handle.load(std::memory_order_acquire);
    if (!handle) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Another thread may have opened the library while this one waited for the lock.
        handle = m_handle.load(std::memory_order_relaxed);
        if (!handle) {
            // RTLD_LOCAL: the library's symbols serve only our lookups.
            handle = dlopen(m_soname, RTLD_NOW | RTLD_LOCAL);
            if (!handle) {
                *missing = m_soname;
                return nullptr;
            }
            m_handle.store(handle, std::memory_order_release);
        }
    }
    void* f = dlsym(handle, name);
    if (!f) *missing = name;
    return f;
}

void* Library::symbol(const char* name) {
    const char* missing = nullptr;
    void* f = find(name, &missing);
    if (!f) raise_cannot_open(missing);
    return f;
}

void raise_cannot_open(const char* what) {
    Cell* text = string::load_c_text(what, uint32_t(std::strlen(what)), 0);
    const Cell arg = *text;
    support::fire_error(ErrorId::access_cannot_open, &arg);
}

namespace {

// What the last failed stub resolution of this thread missed, for the raise
// that follows it.
thread_local const char* t_missing = nullptr;

[[noreturn]] void stub_failed() { raise_cannot_open(t_missing); }

}  // namespace

void* resolve_stub(Library& library, const char* name, std::atomic<void*>& slot) noexcept {
    const char* missing = nullptr;
    void* f = library.find(name, &missing);
    if (!f) {
        // Only the pointer is kept, so name must outlive the call to stub_failed, which must run
        // on this thread before another resolution fails.
        t_missing = missing;
        return reinterpret_cast<void*>(&stub_failed);
    }
    // Racing threads store the same address.
    slot.store(f, std::memory_order_release);
    return f;
}

}  // namespace zun::lazy
