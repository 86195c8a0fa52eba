#include "startup/compiled_library.hpp"

#include <algorithm>

#include "core/symbols.hpp"
#include "datatypes/context.hpp"
#include "datatypes/function.hpp"
#include "datatypes/logic.hpp"
#include "datatypes/series/block.hpp"
#include "datatypes/series/string.hpp"
#include "interpreter/actions.hpp"
#include "interpreter/eval.hpp"
#include "interpreter/stack.hpp"

namespace zun::compiled_library {

namespace {

bool on(const Cell& refinement) { return !logic::false_value(&refinement); }

// replace series pattern value /all /deep /case: texts and chars in a text
// no object watches (/deep changes nothing in a text).
bool replace(Cell* frame) {
    return string::replace_text(&frame[0], &frame[1], &frame[2], on(frame[3]), on(frame[5]));
}

// split series dlm: a text, char or bitset delimiter.
bool split(Cell* frame) {
    Cell* const top = stack::g_top;
    const Cell* pieces = string::split_text(&frame[0], &frame[1]);
    if (pieces) frame[0] = *pieces;
    stack::g_top = top;
    return pieces != nullptr;
}

// rejoin block: a block whose values need no evaluation (texts, numbers,
// words holding such values), joined into a text straight from them, as
// reduce and the join would. A block with code in it is reduced by the body.
bool rejoin(Cell* frame) {
    const Cell block = frame[0];
    const int32_t count = block::length_from_head(&block);
    if (count < 1 || stack::g_end - stack::g_top < int64_t(count) + 2) return false;
    Cell* const pieces = stack::g_top;
    // nothing below allocates until the join
    const Cell* cells = block::cell_at(&block, std::max(block::head_index(&block), 0));
    for (int32_t i = 0; i < count; i++) {
        const Cell* value = interpreter::value_without_running(cells + i);
        if (!value) {
            stack::g_top = pieces;
            return false;
        }
        *stack::g_top++ = *value;
    }
    const Cell* text = string::join_pieces(pieces, count);
    if (text) frame[0] = *text;
    stack::g_top = pieces;
    return text != nullptr;
}

// empty? data: none, or the length a series or map has from its index.
bool empty(Cell* frame) {
    Cell data = frame[0];
    if (data.is(TYPE_NONE)) {
        frame[0] = logic::make_value(true);
        return true;
    }
    const int length = actions::length_q_direct(&data);
    if (length < 0) return false;
    frame[0] = logic::make_value(length == 0);
    return true;
}

struct Bound {
    const char* word;
    function::Compiled body;
};
constexpr Bound k_bodies[] = {{"replace", replace}, {"split", split}, {"rejoin", rejoin},
                              {"empty?", empty}};

}  // namespace

void bind() {
    for (const Bound& b : k_bodies) {
        const Cell* value = context::find_word_value(symbol::make(b.word), context::g_global_context);
        if (value && value->is(TYPE_FUNCTION)) function::set_compiled(*value, b.body);
    }
}

}  // namespace zun::compiled_library
