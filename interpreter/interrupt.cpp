#include "interpreter/interrupt.hpp"

#include "core/symbols.hpp"
#include "datatypes/context.hpp"

namespace zun::interrupt {

Flow halt_flow() {
    if (!pending()) return Flow::normal;
    interpreter::g_interrupt = 0;
    const Cell* halt = context::find_word_value(symbol::make("halt"), context::global());
    if (!halt || !halt->is(TYPE_FUNCTION)) return Flow::normal;
    const Cell fn = *halt;
    return interpreter::call_function(&fn, nullptr, 0, true);
}

void halt_now() {
    if (Flow flow = halt_flow(); flow != Flow::normal) interpreter::raise_pending(flow);
}

}  // namespace zun::interrupt
