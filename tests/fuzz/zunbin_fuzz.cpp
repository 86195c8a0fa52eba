// libFuzzer target: the zunbin codec's decode on arbitrary records behind a
// valid header (compact, or word-aligned with ZUNBIN_FUZZ_ALIGNED). The first
// input byte picks the flags' symbol bit. Bad input must end in
// zb-invalid-record, invalid-data or no-codec (not-done for image! records,
// stack-overflow for nesting deeper than walks of values allow, not-same-type
// for a hash! whose keys cannot be compared, as make hash! raises it);
// anything a sanitizer reports, or any other error, is a fault. What loads
// must mold (words, dates and amounts included), or end in too-deep or
// stack-overflow on a value that holds itself too deeply.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/collector.hpp"
#include "core/support.hpp"
#include "datatypes/series/binary.hpp"
#include "datatypes/series/string.hpp"
#include "interpreter/actions.hpp"
#include "interpreter/stack.hpp"
#include "services/zunbin.hpp"
#include "startup/init.hpp"

using namespace zun;

#ifndef ZUNBIN_FUZZ_ALIGNED
#define ZUNBIN_FUZZ_ALIGNED 0
#endif

static void mold_loaded(Cell* loaded) {
    stack::push_try_frame(nullptr);
    try {
        Cell* text = string::make_empty_at(stack::push_cell(), 64);
        actions::mold_direct(loaded, text, false, true, false, nullptr, 1 << 20, 0);
        stack::pop_frame();
    } catch (const Unwind&) {
        stack::adjust_after_error();
        const ErrorId id = support::error_id_of(stack::top());
        stack::pop_frame();
        if (id != ErrorId::internal_too_deep && id != ErrorId::internal_stack_overflow) __builtin_trap();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = (startup::init_runtime(), true);
    (void)started;
    if (size == 0) return 0;
    std::vector<uint8_t> stream = {'Z', 'U', 'N', 'B', 'I', 'N', 2,
                                   uint8_t((ZUNBIN_FUZZ_ALIGNED ? 0 : 1) | (data[0] & 4))};
    stream.insert(stream.end(), data + 1, data + size);
    Cell* frame_base = stack::g_top;
    stack::push_try_frame(nullptr);
    try {
        Cell* bin = binary::push_bytes(stream.data(), uint32_t(stream.size()));
        Cell* loaded = zunbin::codec_decode(bin);
        stack::pop_frame();
        mold_loaded(loaded);
    } catch (const Unwind&) {
        stack::adjust_after_error();
        const ErrorId id = support::error_id_of(stack::top());
        stack::pop_frame();
        if (id != ErrorId::script_zb_invalid_record && id != ErrorId::script_invalid_data &&
            id != ErrorId::access_no_codec && id != ErrorId::internal_not_done &&
            id != ErrorId::internal_stack_overflow && id != ErrorId::script_not_same_type)
            __builtin_trap();
    }
    stack::g_top = frame_base;
    return 0;
}
