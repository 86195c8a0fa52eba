// Ctrl-C inside natives that can run long (parse, the base encoders, codecs,
// image decoders, file reads, sort, mold, find): they look at the console's
// interrupt flag now and then and halt the command as the evaluator does
// between steps. A look is one load of a flag, cheap enough for any loop
// whose step does real work; tighter loops look every so many steps through
// a Countdown.
#pragma once
#include <cstdint>

#include "interpreter/eval.hpp"
#include "interpreter/stack.hpp"

namespace zun::interrupt {

inline bool pending() { return interpreter::g_interrupt != 0; }

// Runs `halt` for a pending Ctrl-C and answers its status (the halt's throw),
// the flag cleared; normal when nothing is pending or no halt is defined.
Flow halt_flow();

// Halts the command when a Ctrl-C is pending: the halt's status leaves as a
// PendingFlow, which the native's caller turns back into a status. Memory the
// native holds must be owned by guards (the throw unwinds through it).
[[gnu::noinline]] void halt_now();
inline void check() {
    if (pending()) [[unlikely]]
        halt_now();
}

// For loops of cheap steps: looks at the flag every `every` steps.
class Countdown {
public:
    explicit Countdown(uint32_t every = 4096) : m_every(every), m_left(every) {}
    void step() {
        if (--m_left == 0) [[unlikely]] {
            m_left = m_every;
            check();
        }
    }

private:
    uint32_t m_every;
    uint32_t m_left;
};

}  // namespace zun::interrupt
