#include "startup/compiled_library.hpp"

#include <algorithm>
#include <vector>

#include "core/symbols.hpp"
#include "datatypes/context.hpp"
#include "datatypes/function.hpp"
#include "datatypes/logic.hpp"
#include "datatypes/series/block.hpp"
#include "datatypes/series/string.hpp"
#include "datatypes/word.hpp"
#include "interpreter/actions.hpp"
#include "interpreter/eval.hpp"
#include "interpreter/stack.hpp"

namespace zun::compiled_library {

namespace {

bool on(const Cell& refinement) { return !logic::false_value(&refinement); }

// The words a library function's Zun body reads from outside itself (the
// natives and functions it calls, the datatypes it names), each with the
// value it held when the compiled body was bound: the compiled body stands
// for the Zun one only while every one of them still holds it.
struct Kept {
    uint32_t index;
    Cell value;
};
struct Guard {
    // words of the global context by index (most of them), the others whole
    std::vector<Kept> globals;
    std::vector<Cell> words, values;
    bool bound = false;
};
Guard g_guards[BODY_COUNT];

void collect_words(const Cell& block, NodeId own_context, Guard& g, int depth) {
    if (depth > 32) return;
    const int32_t count = block::length_from_head(&block);
    for (int32_t i = 0; i < count; i++) {
        const Cell cell = *block::cell_at(&block, block::head_index(&block) + i);
        if (block::any_block_q(cell.type()) && cell.data2) {
            collect_words(cell, own_context, g, depth + 1);
            continue;
        }
        if (!word::bindable_type_q(cell.type()) || !cell.data1 || cell.data1 == own_context) continue;
        const Cell* value = context::bound_value(&cell);
        if (!value) continue;
        if (cell.data1 == context::g_global_context) {
            if (std::any_of(g.globals.begin(), g.globals.end(), [&](const Kept& k) { return k.index == cell.data3; }))
                continue;
            g.globals.push_back({cell.data3, *value});
        } else {
            g.words.push_back(cell);
            g.values.push_back(*value);
        }
    }
}
}  // namespace

bool intact(Body body) {
    const Guard& g = g_guards[body];
    if (!g.bound) [[unlikely]]
        return false;
    memory::SeriesBuffer* b = context::global_values();
    const Cell* cells = b->cells();
    const uint32_t count = uint32_t(b->used() / sizeof(Cell));
    for (const Kept& k : g.globals)
        if (k.index >= count || !same_bits(cells[k.index], k.value)) return false;
    for (size_t i = 0; i < g.words.size(); i++) {
        const Cell* value = context::bound_value(&g.words[i]);
        if (!value || !same_bits(*value, g.values[i])) return false;
    }
    return true;
}

bool global_guard(Body body, std::vector<std::pair<uint32_t, Cell>>* words) {
    const Guard& g = g_guards[body];
    if (!g.bound || !g.words.empty()) return false;
    for (const Kept& k : g.globals) words->emplace_back(k.index, k.value);
    return true;
}

namespace {

// replace series pattern value /all /deep /case: texts and chars in a text
// no object watches (/deep changes nothing in a text).
bool replace(Cell* frame) {
    return intact(REPLACE) && string::replace_text(&frame[0], &frame[1], &frame[2], on(frame[3]), on(frame[5]));
}

// split series dlm: a text, char or bitset delimiter.
bool split(Cell* frame) {
    if (!intact(SPLIT)) return false;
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
    if (!intact(REJOIN)) return false;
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
    if (!intact(EMPTY)) return false;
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

// mod a b, modulo a b: two integers (the only case worked out here).
bool integer_mod(Cell* frame, bool guarded) {
    int32_t r;
    if (!guarded || !frame[0].is(TYPE_INTEGER) || !frame[1].is(TYPE_INTEGER) ||
        !integer_modulo(frame[0].as_int(), frame[1].as_int(), &r))
        return false;
    frame[0] = integer_cell(r);
    return true;
}
bool mod(Cell* frame) { return integer_mod(frame, intact(MOD)); }
// (modulo's Zun body calls mod's)
bool modulo(Cell* frame) { return integer_mod(frame, intact(MODULO) && intact(MOD)); }

struct Bound {
    const char* word;
    function::Compiled body;
    Body guard;
};
constexpr Bound k_bodies[] = {{"replace", replace, REPLACE}, {"split", split, SPLIT},
                              {"rejoin", rejoin, REJOIN}, {"empty?", empty, EMPTY},
                              {"mod", mod, MOD},          {"modulo", modulo, MODULO}};

}  // namespace

void bind() {
    for (const Bound& b : k_bodies) {
        const Cell* value = context::find_word_value(symbol::make(b.word), context::g_global_context);
        if (!value || !value->is(TYPE_FUNCTION)) continue;
        const Cell fn = *value;
        const Cell body = function::body(fn);
        Guard& g = g_guards[b.guard];
        g = Guard{};
        if (body.is(TYPE_BLOCK)) collect_words(body, fn.data1, g, 0);
        g.bound = true;
        function::set_compiled(fn, b.body);
    }
}

}  // namespace zun::compiled_library
