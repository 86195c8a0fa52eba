// Ctrl-C inside natives that can run long (parse, the base encoders, codecs,
// image decoders, file reads, sort, mold, find): they look at the console's
// interrupt flag now and then and halt the command as the evaluator does
// between steps. A look is one load of a flag: loops look once a step of
// real work (a rule loop, a row, a block, a merge), never in a loop of
// cheap steps.
#pragma once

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

}  // namespace zun::interrupt
