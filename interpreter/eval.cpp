#include "interpreter/eval.hpp"

#include <algorithm>
#include <charconv>
#include <bit>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numeric>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/case_folding.hpp"
#include "core/collector.hpp"
#include "core/memory.hpp"
#include "core/ownership.hpp"
#include "core/sorting.hpp"
#include "core/rng.hpp"
#include "core/support.hpp"
#include "core/symbols.hpp"
#include "datatypes/context.hpp"
#include "datatypes/error.hpp"
#include "datatypes/float.hpp"
#include "datatypes/function.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/logic.hpp"
#include "datatypes/native.hpp"
#include "datatypes/object.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/series/bitset.hpp"
#include "datatypes/series/block.hpp"
#include "datatypes/series/map.hpp"
#include "datatypes/char.hpp"
#include "datatypes/series/series.hpp"
#include "datatypes/series/string.hpp"
#include "datatypes/typeset.hpp"
#include "datatypes/word.hpp"
#include "interpreter/actions.hpp"
#include "interpreter/fast_paths.hpp"
#include "interpreter/interrupt.hpp"
#include "interpreter/lexer.hpp"
#include "interpreter/native_table.hpp"
#include "interpreter/natives.hpp"
#include "interpreter/path_eval.hpp"
#include "interpreter/stack.hpp"
#include "interpreter/trace.hpp"
#include "startup/compiled_library.hpp"

// Keeps g++ from specialising the call path across calls; clang has no such
// attribute.
#if defined(__clang__)
#define ZUN_NO_IPA
#else
#define ZUN_NO_IPA gnu::noipa
#endif

namespace zun::interpreter {

volatile sig_atomic_t g_interrupt = 0;

namespace {

constexpr uint32_t CELL = sizeof(Cell);

// Argument classes, in the header of the argument spec's typeset entries.
constexpr uint32_t CLASS_NORMAL = 0;
constexpr uint32_t CLASS_GET = 1u << 20;
constexpr uint32_t CLASS_LITERAL = 1u << 21;
constexpr uint32_t CLASS_MASK = CLASS_GET | CLASS_LITERAL;
constexpr uint32_t CLASS_RETURN = CLASS_MASK;

// Refinement slots of a native call live in the caller's C++ frame.
constexpr uint32_t FAST_SLOTS = 32;
constexpr int32_t SLOT_OFF = INT32_MIN;  // given, switched off: -1 again before the call

// The code position lives outside every series (errors copy it into near
// whatever runtime made them); the collector marks it through code_position().
Cell g_position = make_cell(TYPE_UNSET);
Cell* const g_code_position = &g_position;

inline memory::SeriesBuffer* buf(NodeId node) { return memory::buffer_of(node); }
inline const Cell* cells_of(NodeId node) { return buf(node)->head_cell(); }
inline uint32_t length_of(NodeId node) { return buf(node)->used() / CELL; }
inline uint32_t head_of(const Cell& series) {
    int32_t h = int32_t(series.data1);
    return h > 0 ? uint32_t(h) : 0;
}

inline uint32_t tail_of(const Code& code) {
    if (!code.node) return 0;
    uint32_t n = length_of(code.node);
    return n < code.limit ? n : code.limit;
}
inline Cell cell_at(const Code& code, uint32_t pos) { return cells_of(code.node)[pos]; }
// The code's cells and its tail, read once: good until code runs.
struct View {
    const Cell* cells;
    uint32_t tail;
};
[[gnu::always_inline]] inline View view_of(const Code& code) {
    if (!code.node) return {nullptr, 0};
    memory::SeriesBuffer* b = buf(code.node);
    const uint32_t n = b->used() / CELL;
    return {b->head_cell(), n < code.limit ? n : code.limit};
}

inline bool refinement_word_q(uint32_t type) {
    return type >= TYPE_WORD && type <= TYPE_REFINEMENT;
}

Cell unset_value() { return make_cell(TYPE_UNSET); }
Cell none_value() { return make_cell(TYPE_NONE); }

[[noreturn]] void fire(ErrorId id, Cell a1) { support::fire_error(id, &a1); }
[[noreturn]] void fire(ErrorId id, Cell a1, Cell a2) { support::fire_error(id, &a1, &a2); }

// A return or exit whose target is the frame at `record`, which do marked as
// a body (do marks the frame of its caller, whatever pushed it): the exit
// goes on from there to the function, or becomes the error of a return
// outside any function.
inline Flow pass_on(Flow flow, const stack::CallFrame* record) {
    if ((flow == Flow::return_ || flow == Flow::exit) && stack::g_frame_top == record + 1) [[unlikely]]
        return stack::throw_return_signal(flow == Flow::return_);
    return flow;
}


Flow eval_expression(const Code& code, uint32_t& pos, bool no_infix, bool as_data);
[[gnu::noinline]] Flow eval_active(const Code& code, uint32_t& pos, bool as_data);
// v: the code's cells, read again after anything that ran code.
// op: the value of the operator word at pos, found by the caller.
[[gnu::noinline]] Flow eval_infix(const Code& code, View& v, uint32_t& pos, Cell* entry,
                                  const Cell* op);

// Types that stand for themselves in code, and the values a word gives
// without a call or an error: one bit test each.
constexpr uint64_t type_bit(uint32_t type) { return uint64_t(1) << type; }
constexpr uint64_t ACTIVE_CELLS =
    type_bit(TYPE_WORD) | type_bit(TYPE_SET_WORD) | type_bit(TYPE_LIT_WORD) |
    type_bit(TYPE_GET_WORD) | type_bit(TYPE_ISSUE) | type_bit(TYPE_NATIVE) | type_bit(TYPE_ACTION) |
    type_bit(TYPE_OP) | type_bit(TYPE_FUNCTION) | type_bit(TYPE_PATH) | type_bit(TYPE_LIT_PATH) |
    type_bit(TYPE_SET_PATH) | type_bit(TYPE_GET_PATH) | type_bit(TYPE_ROUTINE) | type_bit(TYPE_PAREN);
constexpr uint64_t ACTIVE_VALUES = type_bit(TYPE_NATIVE) | type_bit(TYPE_ACTION) |
                                   type_bit(TYPE_FUNCTION) | type_bit(TYPE_ROUTINE) |
                                   type_bit(TYPE_UNSET) | type_bit(TYPE_OP);
inline bool in_set(uint64_t set, uint32_t type) { return type < 64 && ((set >> type) & 1); }
// The same sets as one byte per type id: one load and a test.
struct TypeTable {
    uint8_t in[256];
    constexpr explicit TypeTable(uint64_t set) : in{} {
        for (uint32_t t = 0; t < 64; t++) in[t] = (set >> t) & 1;
    }
};
constexpr TypeTable ACTIVE_CELL_TABLE{ACTIVE_CELLS};
constexpr TypeTable ACTIVE_VALUE_TABLE{ACTIVE_VALUES};

// What a cell gives without running anything: the cell itself when it stands
// for itself, the value of a located word holding no function; else nullptr.
// Good until the next allocation.
inline const Cell* inert_value(const Cell* c) {
    if (!c->is(TYPE_WORD)) return in_set(ACTIVE_CELLS, c->type()) ? nullptr : c;
    const Cell* value = context::bound_value(c);
    return value && !in_set(ACTIVE_VALUES, value->type()) ? value : nullptr;
}

// The value of a located word of the running function or the global
// context, found without a call (as a step reads it); nullptr for any other.
inline const Cell* located_value(const Cell* word) {
    const NodeId context = word->data1;
    const uint32_t index = word->data3;
    if (index == context::NO_INDEX) return nullptr;
    if (context == stack::g_values_context) return context::running_value(index);
    if (context == context::g_global_context) return context::global_values()->cells() + index;
    return nullptr;
}

// The value of a word after a value, as bound_value gives it: the running
// function's words and the global ones read as a step reads them.
[[gnu::always_inline]] inline const Cell* lookahead_value(const Cell* word) {
    const Cell* value = located_value(word);
    return value ? value : context::bound_value(word);
}

// Whether the cell at pos of the code is a word holding an operator.
inline bool operator_at(const View& v, uint32_t pos) {
    if (pos >= v.tail || !v.cells[pos].is(TYPE_WORD)) return false;
    const Cell* op = context::bound_value(&v.cells[pos]);
    return op && op->is(TYPE_OP);
}

// A value the code at pos produced without a call, now on top.
[[gnu::noinline]] void trace_push(const Code& code, uint32_t pos) {
    trace_event(TRACE_PUSH, code.node, int32_t(pos), nullptr, stack::g_top - 1);
}

// Cells whose evaluation sends events of its own rather than push.
constexpr uint64_t CALLING_CELLS =
    type_bit(TYPE_WORD) | type_bit(TYPE_SET_WORD) | type_bit(TYPE_PAREN) | type_bit(TYPE_PATH) |
    type_bit(TYPE_GET_PATH) | type_bit(TYPE_SET_PATH);

constexpr uint64_t CALLED_VALUES =
    type_bit(TYPE_NATIVE) | type_bit(TYPE_ACTION) | type_bit(TYPE_FUNCTION) | type_bit(TYPE_ROUTINE);

// v: the code's cells, good until something allocates or runs.
[[gnu::noinline, ZUN_NO_IPA]] Flow call_plain(const Cell& function, const Cell& name,
                                             const Code& code, uint32_t& pos, View v);
inline Flow call_plain(const Cell& function, const Cell& name, const Code& code, uint32_t& pos) {
    return call_plain(function, name, code, pos, view_of(code));
}
// Untraced: the caller found no tracer just now and nothing ran since;
// cells and tail: the code's (not a View, whose padding word the step loops
// would keep and rebuild around the call).
template <bool Untraced>
[[gnu::noinline]] Flow eval_set_word(const Cell& word, const Code& code, const Cell* cells, uint32_t tail,
                                     uint32_t& pos);
Flow run_block(NodeId node, uint32_t head, uint32_t extra);
// The block's words one by one: callers often have just written the cell
// in pieces, and one wide load of it would wait for those stores.
inline Flow run_inline(const Cell& blk) {
    return run_block(blk.data2, head_of(blk), blk.data3);
}
// A paren met in code: its value pushed. A tracer sees it as a block
// evaluation of its own, given as a paren.
[[gnu::noinline]] Flow run_traced_paren(const Cell& paren);
inline Flow push_paren(const Cell& paren) {
    if (g_trace_switch) [[unlikely]]
        return run_traced_paren(paren);
    return run_inline(paren);
}

// An expression at c that runs code (value: the value of a word at c).
template <bool Untraced>
[[gnu::always_inline]] inline Flow eval_running_any(const Code& code, const View& v, uint32_t& pos,
                                                    const Cell* c, const Cell* value, bool as_data) {
    const Cell cell = *c;
    if (cell.is(TYPE_WORD) && in_set(CALLED_VALUES, value->type())) {
        pos++;
        return call_plain(*value, cell, code, pos, v);
    } else if (cell.is(TYPE_SET_WORD)) {
        pos++;
        return eval_set_word<Untraced>(cell, code, v.cells, v.tail, pos);
    } else if (cell.is(TYPE_PAREN)) {
        pos++;
        if constexpr (!Untraced) return push_paren(cell);
        return run_inline(cell);
    } else if (cell.is(TYPE_PATH)) {
        pos++;
        return walk_get_path(cell, code, pos);
    }
    return eval_active(code, pos, as_data);
}

// An expression at c, a cell other than a word, that runs code. pos is at c.
template <bool Untraced>
[[gnu::always_inline]] inline Flow eval_running_cell(const Code& code, const View& v, uint32_t& pos,
                                                     const Cell* c, uint32_t type, bool as_data) {
    if (type == TYPE_SET_WORD) {
        const Cell cell = *c;
        pos++;
        return eval_set_word<Untraced>(cell, code, v.cells, v.tail, pos);
    } else if (type == TYPE_PAREN) {
        pos++;
        if constexpr (!Untraced) return push_paren(*c);
        return run_block(c->data2, head_of(*c), c->data3);
    } else if (type == TYPE_PATH) {
        const Cell cell = *c;
        pos++;
        return walk_get_path(cell, code, pos);
    }
    return eval_active(code, pos, as_data);
}

// A word at c whose value runs code (or is unset!). pos is at c.
[[gnu::always_inline]] inline Flow eval_running_word(const Code& code, const View& v, uint32_t& pos,
                                                     const Cell* c, const Cell* value, bool as_data) {
    if (in_set(CALLED_VALUES, value->type())) {
        const Cell cell = *c;
        pos++;
        return call_plain(*value, cell, code, pos, v);
    }
    return eval_active(code, pos, as_data);
}

template <bool Untraced>
[[gnu::always_inline]] inline Flow eval_running(const Code& code, const View& v, uint32_t& pos,
                                                const Cell* c, uint32_t type, const Cell* value,
                                                bool as_data) {
    return type == TYPE_WORD ? eval_running_word(code, v, pos, c, value, as_data)
                             : eval_running_cell<Untraced>(code, v, pos, c, type, as_data);
}

// A value found without running anything, pushed; pos goes past it.
template <bool Untraced>
[[gnu::always_inline]] inline void push_found(const Code& code, View& v, uint32_t& pos,
                                              const Cell* value) {
    stack::push(value);
    if (!Untraced && g_trace_switch) [[unlikely]] {
        trace_push(code, pos);
        v = view_of(code);
    }
    pos++;
}

// The operator after a value, if a word there holds one (entry: where the
// value's expression began on the stack).
template <bool Local>
[[gnu::always_inline]] inline Flow infix_after(const Code& code, View& v, uint32_t& pos, Cell* entry) {
    if (pos >= v.tail || !v.cells[pos].is(TYPE_WORD)) return Flow::normal;
    // Most words after a value are the next argument, not an operator.
    const Cell* op = lookahead_value(&v.cells[pos]);
    if (!op || !op->is(TYPE_OP)) return Flow::normal;
    if constexpr (!Local) return eval_infix(code, v, pos, entry, op);
    View view{v.cells, v.tail};
    uint32_t at = pos;
    const Flow flow = eval_infix(code, view, at, entry, op);
    v = view;
    pos = at;
    return flow;
}

// One expression, inline in the loops of blocks and argument lists. v holds
// the code's cells on entry and again on return. A value found in the code,
// or the value of a word that holds no function, is pushed without running
// anything, so the cells are still good for the operator check after it.
// Untraced: the caller found no tracer just now, so fetch and push events
// cannot be due (nothing runs between that check and the push).
// The value at pos pushed when it runs nothing (a literal, a word holding
// no function), else run (ran set).
template <bool Untraced>
[[gnu::always_inline]] inline Flow push_or_run(const Code& code, View& v, uint32_t& pos, bool as_data,
                                               bool& ran) {
    const Cell* c = v.cells + pos;
    const bool word = c->is(TYPE_WORD);
    const Cell* value = word ? context::value_address(c, c->data1) : c;
    if (!(word ? ACTIVE_VALUE_TABLE : ACTIVE_CELL_TABLE).in[value->type()]) {
        push_found<Untraced>(code, v, pos, value);
        return Flow::normal;
    }
    ran = true;
    if (Flow flow = eval_running_any<Untraced>(code, v, pos, c, value, as_data); flow != Flow::normal)
        return flow;
    v = view_of(code);
    return Flow::normal;
}

template <bool Untraced>
[[gnu::always_inline]] inline Flow eval_step(const Code& code, View& v, uint32_t& pos, bool no_infix,
                                             bool as_data) {
    Cell* const entry = stack::g_top;
    if (!Untraced && g_trace_switch) [[unlikely]] {
        trace_event(TRACE_FETCH, code.node, int32_t(pos), nullptr, v.cells + pos);
        v = view_of(code);
    }
    bool ran;
    if (Flow flow = push_or_run<Untraced>(code, v, pos, as_data, ran); flow != Flow::normal) return flow;
    if (no_infix) return Flow::normal;
    return infix_after<false>(code, v, pos, entry);
}

// The cells of a block from its head, node not 0.
[[gnu::always_inline]] inline View block_view(NodeId node) {
    memory::SeriesBuffer* const b = buf(node);
    return {b->head_cell(), b->used() / CELL};
}

// eval_step for the loop of a user block (code: the block node's from the
// head), with no tracer due. pos and v go to called code as copies, so that
// in the loop they stay in registers; the word test comes first. Inlined in
// a big caller that keeps much else live this does not pay: eval_step there.
[[gnu::always_inline]] inline Flow user_step(const Code& code, NodeId node, View& v, uint32_t& pos) {
    Cell* const entry = stack::g_top;
    const Cell* c = v.cells + pos;
    const uint32_t type = c->type();
    const Cell* value = c;
    bool runs;
    if (type == TYPE_WORD) {
        value = context::value_address(c, c->data1);
        runs = ACTIVE_VALUE_TABLE.in[value->type()];
    } else {
        runs = ACTIVE_CELL_TABLE.in[type];
    }
    if (!runs) {
        push_found<true>(code, v, pos, value);
    } else {
        uint32_t at = pos;
        const Flow flow = eval_running<true>(code, v, at, c, type, value, false);
        pos = at;
        if (flow != Flow::normal) return flow;
        v = block_view(node);
    }
    return infix_after<true>(code, v, pos, entry);
}

// eval_step for a native's argument with no tracer due; ran is set when
// the expression ran code (a call, an operator): a tracer may be installed
// and the caller's shape pushed out since. A value found in the code or a
// word's value that runs nothing leaves ran as it was.
[[gnu::always_inline]] inline Flow eval_argument(const Code& code, View& v, uint32_t& pos, bool& ran) {
    Cell* const entry = stack::g_top;
    if (Flow flow = push_or_run<true>(code, v, pos, false, ran); flow != Flow::normal) return flow;
    if (pos >= v.tail || !v.cells[pos].is(TYPE_WORD)) return Flow::normal;
    const Cell* op = lookahead_value(&v.cells[pos]);
    if (!op || !op->is(TYPE_OP)) return Flow::normal;
    ran = true;
    return eval_infix(code, v, pos, entry, op);
}

// Every event of one expression, while a tracer is installed.
[[gnu::noinline]] Flow eval_traced(const Code& code, View& v, uint32_t& pos, bool no_infix,
                                   bool as_data) {
    return eval_step<false>(code, v, pos, no_infix, as_data);
}

[[gnu::always_inline]] inline Flow eval_inline(const Code& code, View& v, uint32_t& pos,
                                               bool no_infix, bool as_data) {
    if (g_trace_switch) [[unlikely]]
        return eval_traced(code, v, pos, no_infix, as_data);
    return eval_step<true>(code, v, pos, no_infix, as_data);
}

// ---------------------------------------------------------------- blocks

// The expressions of a block, evaluated on top of the stack; the last value is
// left pushed (unset! for an empty block). Parens and function bodies run so
// without a frame of their own (an evaluation frame would be hidden from every
// listing anyway).
[[gnu::noinline]] Flow run_block_crossing(NodeId node, uint32_t head, uint32_t extra, bool library);

// The expr event after an expression of a user block.
[[gnu::noinline]] View trace_expression(const Code& code, uint32_t pos) {
    trace_event(TRACE_EXPR, code.node, int32_t(pos), nullptr, stack::g_top - 1);
    return view_of(code);
}

// A step of a user block while Ctrl-C or a tracer is due: the expr event
// after it too. The code position is set.
[[gnu::noinline]] Flow block_step(const Code& code, View& v, uint32_t& pos) {
    if (g_interrupt) [[unlikely]] {
        Cell* const start = stack::g_top;
        if (Flow flow = interrupt::halt_flow(); flow != Flow::normal) return flow;
        g_code_position->data1 = pos;
        stack::g_top = start;
    }
    if (Flow flow = eval_inline(code, v, pos, false, false); flow != Flow::normal) return flow;
    if (g_trace_switch) [[unlikely]]
        v = trace_expression(code, pos);
    return Flow::normal;
}

// The rest of a user block's steps, from pos (before the tail), while Ctrl-C
// or a tracer may be due.
[[gnu::noinline]] Flow run_watched_steps(const Code& code, View v, uint32_t pos, Cell* start) {
    do {
        g_code_position->data1 = pos;
        stack::g_top = start;
        if (Flow flow = block_step(code, v, pos); flow != Flow::normal) return flow;
    } while (pos < v.tail);
    return Flow::normal;
}

// The steps of a user block run by user code, from pos, which is before
// the tail of v, the block's cells; the code position follows them. Ctrl-C
// and a tracer are looked for once after each step (and once before the
// first): while either is due the steps go through block_step. Local: the
// steps go through user_step.
template <bool Local>
[[gnu::always_inline]] inline Flow user_steps(NodeId node, uint32_t pos, View v) {
    Cell* const start = stack::g_top;
    const Code code{node, UINT32_MAX};
    if constexpr (!Local) {
        do {
            g_code_position->data1 = pos;
            stack::g_top = start;
            if (g_interrupt | g_trace_switch) [[unlikely]] {
                if (Flow flow = block_step(code, v, pos); flow != Flow::normal) return flow;
                continue;
            }
            if (Flow flow = eval_step<true>(code, v, pos, false, false); flow != Flow::normal) return flow;
            if (g_trace_switch) [[unlikely]]
                v = trace_expression(code, pos);
        } while (pos < v.tail);
        return Flow::normal;
    }
    if (g_interrupt | g_trace_switch) [[unlikely]]
        return run_watched_steps(code, v, pos, start);
    do {
        g_code_position->data1 = pos;
        stack::g_top = start;
        if (Flow flow = user_step(code, node, v, pos); flow != Flow::normal) return flow;
        if (g_interrupt | g_trace_switch) [[unlikely]] {
            if (g_trace_switch) v = trace_expression(code, pos);
            if (pos >= v.tail) break;
            return run_watched_steps(code, v, pos, start);
        }
    } while (pos < v.tail);
    return Flow::normal;
}
// The code position is put back on the normal way out only (an error's
// catch point puts it back: see EvalState), so that an error leaving a
// block's steps has no landing pad here.
template <bool Local = false>
[[gnu::always_inline]] inline Flow run_user_steps(NodeId node, uint32_t pos, uint32_t extra, View v) {
    const Cell saved = *g_code_position;
    *g_code_position = make_cell(TYPE_BLOCK, pos, node, extra);
    const Flow flow = user_steps<Local>(node, pos, v);
    *g_code_position = saved;
    return flow;
}

// A block with nothing from its head on: unset!.
[[gnu::noinline]] Flow run_empty_block() {
    // An empty body is a loop's whole step: Ctrl-C is looked for here too.
    if (g_interrupt) [[unlikely]]
        if (Flow flow = interrupt::halt_flow(); flow != Flow::normal) return flow;
    *stack::push_cell() = unset_value();
    return Flow::normal;
}

// The steps of a library block run by library code, from pos (before the tail).
[[gnu::noinline]] Flow run_library_steps(NodeId node, uint32_t pos, View v) {
    Cell* const start = stack::g_top;
    const Code code{node, UINT32_MAX};
    do {
        if (g_interrupt) [[unlikely]]
            if (Flow flow = interrupt::halt_flow(); flow != Flow::normal) return flow;
        stack::g_top = start;
        if (Flow flow = eval_inline(code, v, pos, false, false); flow != Flow::normal) return flow;
    } while (pos < v.tail);
    return Flow::normal;
}

Flow run_block(NodeId node, uint32_t head, uint32_t extra) {
    stack::check_machine_stack();
    if (!node) [[unlikely]]
        return run_empty_block();
    memory::SeriesBuffer* const b = buf(node);
    const View v = block_view(node);
    if (head >= v.tail) [[unlikely]]
        return run_empty_block();
    // Library code runs unseen: no code position for errors, no trace events.
    static_assert(memory::LIBRARY_FLAG << 8 == stack::LIBRARY_BYTE << 24);
    const uint32_t library = (b->flags & memory::LIBRARY_FLAG) << 8;
    if (library != stack::g_library_code) [[unlikely]]
        return run_block_crossing(node, head, extra, library != 0);
    if (library) return run_library_steps(node, head, v);
    return run_user_steps<true>(node, head, extra, v);
}

// Library code that user code called (a library function's loops run
// prepared then, as the user's do; start-up's own library code, the
// preprocessor's survey of a script among it, runs its loops in the
// evaluator).
bool g_library_for_user = false;

// Library code handing a block of user code to the evaluator, or user code
// calling into the library: the marks of library code change for the block,
// and put_back restores them on the normal way out (an error's catch point
// does it otherwise: see EvalState).
class LibraryMarks {
public:
    explicit LibraryMarks(bool library)
        : m_code(stack::g_library_code), m_switch(g_trace_switch), m_user(g_user_trace_switch),
          m_library(library), m_for_user(g_library_for_user) {
        if (library && !m_code) g_library_for_user = true;
        stack::g_library_code = library ? stack::LIBRARY_BYTE << 24 : 0;
        if (library) {
            g_user_trace_switch = g_trace_switch;
            g_trace_switch = 0;
        } else {
            g_trace_switch = g_user_trace_switch;
        }
    }
    LibraryMarks(const LibraryMarks&) = delete;
    LibraryMarks& operator=(const LibraryMarks&) = delete;
    void put_back() const {
        stack::g_library_code = m_code;
        g_library_for_user = m_for_user;
        if (m_library) {
            // `trace on` or `trace off` may have changed what the user runs with
            g_trace_switch = g_user_trace_switch;
            g_user_trace_switch = m_user;
        } else {
            g_user_trace_switch = g_trace_switch;
            g_trace_switch = m_switch;
        }
    }

private:
    uint32_t m_code;
    uint32_t m_switch;
    uint32_t m_user;
    bool m_library;
    bool m_for_user;
};

Flow run_block_crossing(NodeId node, uint32_t head, uint32_t extra, bool library) {
    const LibraryMarks marks(library);
    const Flow flow = run_block(node, head, extra);
    marks.put_back();
    return flow;
}

Flow run_traced_paren(const Cell& paren) {
    ParenTraceScope scope(paren.data2);
    trace_event(TRACE_ENTER, paren.data2, int32_t(head_of(paren)), nullptr, nullptr);
    if (Flow flow = run_inline(paren); flow != Flow::normal) return flow;
    if (g_trace_switch) [[likely]]
        trace_event(TRACE_EXIT, paren.data2, paren.data2 ? int32_t(length_of(paren.data2)) : -1,
                    nullptr, stack::g_top - 1);
    return Flow::normal;
}

// ---------------------------------------------------------------- argument spec

[[noreturn]] void fire_bad_spec(const Cell& item) { fire(ErrorId::script_bad_func_def, item); }

bool named(const Cell& word, uint32_t symbol) {
    return symbol::canonical(word.data2) == symbol::canonical(symbol);
}

// Appends the typeset of a parameter (its type block, when it holds anything,
// else every type but unset!) with the class bits; answers the next spec index.
uint32_t append_parameter(const Cell* cache, NodeId spec, uint32_t i, uint32_t cls) {
    Cell* ts;
    if (i + 1 < length_of(spec) && cells_of(spec)[i + 1].is(TYPE_BLOCK) &&
        block::length_from_head(&cells_of(spec)[i + 1]) > 0) {
        const Cell types = cells_of(spec)[i + 1];
        ts = typeset::append_from_spec(cache, &types);
        i++;
    } else {
        ts = typeset::append_any_value(cache);
        if (i + 1 < length_of(spec) && cells_of(spec)[i + 1].is(TYPE_BLOCK)) i++;
    }
    ts->header = (ts->header & ~CLASS_MASK) | cls;  // good until the next allocation
    return i + 1;
}

NodeId build_spec_cache(const Cell& fn_in) {
    const Cell fn = fn_in;  // fn_in may lie in a buffer the building moves
    const bool native = fn.is(TYPE_NATIVE) || fn.is(TYPE_ACTION);
    const NodeId spec = fn.data2;
    Cell* cache = block::push_new(int32_t(length_of(spec)) + 1);  // on the stack: a root
    const uint32_t local = refinements::get(refinements::local)->data2;
    const uint32_t return_symbol = sym::id(sym::return_);
    uint32_t refinements = 0, slot = 0, locals = 0;
    bool in_locals = false;
    for (uint32_t i = 0; i < length_of(spec);) {
        const Cell c = cells_of(spec)[i];
        switch (c.type()) {
            case TYPE_WORD: case TYPE_LIT_WORD: case TYPE_GET_WORD:
                if (in_locals) {
                    locals += c.is(TYPE_WORD);
                    i++;
                    break;
                }
                i = append_parameter(cache, spec, i,
                                     c.is(TYPE_WORD) ? CLASS_NORMAL
                                     : c.is(TYPE_GET_WORD) ? CLASS_GET : CLASS_LITERAL);
                slot++;
                break;
            case TYPE_SET_WORD:
                if (!named(c, return_symbol)) fire_bad_spec(c);
                in_locals = false;
                i = append_parameter(cache, spec, i, CLASS_RETURN);
                break;
            case TYPE_REFINEMENT: {
                i++;
                if (named(c, local)) {
                    in_locals = true;
                    locals = 1;
                    break;
                }
                if (in_locals) break;
                Cell r = c;
                r.header = TYPE_REFINEMENT;
                // Natives: the ordinal of the refinement; functions: its stack slot.
                refinements++;
                r.data3 = native ? refinements : slot;
                slot++;
                block::append_cell(cache, &r);
                break;
            }
            default:
                i++;
                break;
        }
    }
    if (!native && locals) {
        Cell n = integer_cell(int32_t(locals));
        block::append_cell(cache, &n);
    } else if (native && refinements) {
        Cell n = integer_cell(int32_t(refinements));
        block::append_cell(cache, &n);
    }
    const NodeId node = cache->data2;
    // Re-read the more-block: building allocated.
    *function::more_cell(&fn, function::MORE_ARGUMENTS) = make_cell(TYPE_BLOCK, 0, node, 0);
    stack::g_top = cache;
    return node;
}

// The more-block cell i of a function, native, action or routine; good until
// the next allocation.
inline const Cell* more_of(const Cell& fn, uint32_t i) { return cells_of(fn.data3) + i; }

inline NodeId spec_cache(const Cell& fn) {
    const Cell* cached = more_of(fn, function::MORE_ARGUMENTS);
    return cached->is(TYPE_BLOCK) ? cached->data2 : build_spec_cache(fn);
}

// Spec cell of parameter n (word, lit-word, get-word and refinement entries,
// from 0) for error reports.
Cell parameter_word(const Cell& fn, uint32_t n) {
    const NodeId spec = fn.data2;
    for (uint32_t i = 0, k = 0; i < length_of(spec); i++) {
        const Cell& c = cells_of(spec)[i];
        if (c.is(TYPE_WORD) || c.is(TYPE_LIT_WORD) || c.is(TYPE_GET_WORD) || c.is(TYPE_REFINEMENT))
            if (k++ == n) return c;
    }
    return *words::get(words::anon);
}

// The parameter number of cache entry i.
uint32_t parameter_of(NodeId cache, uint32_t i) {
    uint32_t n = 0;
    for (uint32_t k = 0; k < i; k++) {
        const Cell& e = cells_of(cache)[k];
        n += e.is(TYPE_REFINEMENT) || (e.is(TYPE_TYPESET) && (e.header & CLASS_MASK) != CLASS_RETURN);
    }
    return n;
}

[[noreturn]] void fire_expect_arg(const Cell& name, uint32_t type, const Cell& fn, uint32_t param) {
    const Cell datatype = make_cell(TYPE_DATATYPE, type);
    const Cell word = parameter_word(fn, param);
    support::fire_error(ErrorId::script_expect_arg, &name, &datatype, &word);
}

// ---------------------------------------------------------------- fetching arguments

struct CallState {
    CallState(const Cell& function, const Cell& call_name, const Code& source, uint32_t& position,
              NodeId spec_block, bool infix_call)
        : fn(function), name(call_name), code(source), pos(position), spec(spec_block),
          infix(infix_call), native(function.is(TYPE_NATIVE) || function.is(TYPE_ACTION)) {}

    Cell fn;
    Cell name;
    const Code& code;
    uint32_t& pos;
    NodeId spec;
    bool infix;
    bool native;  // native! or action!: refinements take no cell
    const Cell* path = nullptr;  // a copy in the caller's frame
    uint32_t path_index = 0;
    uint32_t flags = 0;
    int32_t* slots = nullptr;  // natives: one per refinement
    uint32_t slot_count = 0;
    uint64_t given = 0;  // refinements named so far, by ordinal or slot (below 64)
    uint32_t locals = 0;
    uint32_t at = 0;  // where the call stands in the code, for the tracer
};

// One argument by class, pushed.
Flow fetch_one(const Code& code, uint32_t& pos, uint32_t cls, bool infix, bool one_cell) {
    if (cls == CLASS_NORMAL) {
        if (one_cell) {
            const Code one{code.node, pos + 1};
            return eval_expression(one, pos, true, false);
        }
        return eval_expression(code, pos, infix, false);
    }
    const Cell c = cell_at(code, pos++);
    if (cls == CLASS_GET) {
        stack::push(&c);
        return Flow::normal;
    }
    switch (c.type()) {
        case TYPE_PAREN:
            return push_paren(c);
        case TYPE_GET_WORD:
            stack::push(word::get_value(&c));
            return Flow::normal;
        case TYPE_GET_PATH: {
            uint32_t none = 0;
            return walk_path(c, Code{}, none, PathMode::get_no_call, false);
        }
        default:
            stack::push(&c);
            return Flow::normal;
    }
}

[[noreturn]] void fire_no_arg(const CallState& s, uint32_t entry) {
    const Cell word = parameter_word(s.fn, parameter_of(s.spec, entry));
    fire(ErrorId::script_no_arg, s.name, word);
}

inline void check_type(const CallState& s, const Cell& ts, const Cell* value, uint32_t entry) {
    if (!typeset::has(&ts, value->type())) [[unlikely]]
        fire_expect_arg(s.name, value->type(), s.fn, parameter_of(s.spec, entry));
}

// The argument of typeset entry `entry`, fetched and checked, pushed.
Flow fetch_checked(CallState& s, const Cell& ts, uint32_t entry) {
    const uint32_t cls = ts.header & CLASS_MASK;
    if (s.pos >= tail_of(s.code)) {
        if (s.flags) {
            *stack::push_cell() = none_value();
            return Flow::normal;
        }
        if (cls == CLASS_LITERAL && typeset::has(&ts, TYPE_UNSET)) {
            *stack::push_cell() = unset_value();
            return Flow::normal;
        }
        fire_no_arg(s, entry);
    }
    if (Flow flow = fetch_one(s.code, s.pos, cls, s.infix, s.flags & CALL_ONE_CELL);
        flow != Flow::normal)
        return flow;
    check_type(s, ts, stack::g_top - 1, entry);
    return Flow::normal;
}

// The argument of an inactive refinement still stands in the code: taken and
// dropped (with one-cell arguments skipped without evaluation).
Flow skip_argument(CallState& s, const Cell& ts, uint32_t entry) {
    if (s.pos >= tail_of(s.code)) {
        if (!s.flags) fire_no_arg(s, entry);
        return Flow::normal;
    }
    if (s.flags & CALL_ONE_CELL) {
        s.pos++;
        return Flow::normal;
    }
    Cell* top = stack::g_top;
    if (Flow flow = fetch_one(s.code, s.pos, ts.header & CLASS_MASK, s.infix, false);
        flow != Flow::normal)
        return flow;
    stack::g_top = top;
    return Flow::normal;
}

// apply/all: a logic! in the code switches each refinement.
Flow fetch_switch(CallState& s, const Cell& refinement, uint32_t entry, bool* on) {
    *on = false;
    if (s.pos < tail_of(s.code)) {
        if (Flow flow = fetch_one(s.code, s.pos, CLASS_NORMAL, false, s.flags & CALL_ONE_CELL);
            flow != Flow::normal)
            return flow;
        const Cell* value = stack::g_top - 1;
        if (!value->is(TYPE_LOGIC))
            fire_expect_arg(s.name, value->type(), s.fn, parameter_of(s.spec, entry));
        *on = !logic::false_value(value);
        if (s.native) {
            stack::pop(1);
            if (*on) s.slots[refinement.data3 - 1] = int32_t(stack::g_top - stack::g_base);
        }
    } else if (!s.native) {
        *stack::push_cell() = logic::make_value(false);
    }
    return Flow::normal;
}

// The arguments in spec order up to the refinements (with apply/all, all of them).
Flow fetch_in_order(CallState& s) {
    const bool values_in_code = s.flags && !(s.flags & CALL_CODE_REFINEMENTS);
    bool active = true;
    bool left = s.infix;  // the left operand, already in slot 0
    for (uint32_t i = 0; i < length_of(s.spec); i++) {
        const Cell e = cells_of(s.spec)[i];  // re-read: fetching evaluates code
        switch (e.type()) {
            case TYPE_TYPESET: {
                if ((e.header & CLASS_MASK) == CLASS_RETURN) break;
                if (!active) {
                    if (values_in_code)
                        if (Flow flow = skip_argument(s, e, i); flow != Flow::normal) return flow;
                    if (!s.native) *stack::push_cell() = none_value();
                    break;
                }
                if (left) {
                    left = false;
                    check_type(s, e, stack::g_base, i);
                    break;
                }
                if (Flow flow = fetch_checked(s, e, i); flow != Flow::normal) return flow;
                break;
            }
            case TYPE_REFINEMENT:
                if (!values_in_code) {
                    if (s.native) return Flow::normal;  // nothing more to push
                    *stack::push_cell() = logic::make_value(false);
                    active = false;
                    break;
                }
                if (Flow flow = fetch_switch(s, e, i, &active); flow != Flow::normal) return flow;
                break;
            case TYPE_INTEGER:
                if (!s.native) s.locals = uint32_t(e.as_int());
                break;
            default:
                break;
        }
    }
    return Flow::normal;
}

bool has_refinements(const CallState& s) {
    for (uint32_t i = 0; i < length_of(s.spec); i++)
        if (cells_of(s.spec)[i].is(TYPE_REFINEMENT)) return true;
    return false;
}

int32_t find_refinement(const CallState& s, const Cell& element) {
    const uint32_t wanted = symbol::canonical(element.data2);
    const Cell* entries = cells_of(s.spec);
    for (uint32_t i = 0, n = length_of(s.spec); i < n; i++)
        if (entries[i].is(TYPE_REFINEMENT) && symbol::canonical(entries[i].data2) == wanted)
            return int32_t(i);
    return -1;
}

// A refinement named by a path element or in the code: switched on or off,
// its arguments fetched (or taken and dropped).
Flow use_refinement(CallState& s, const Cell& element, bool on) {
    const int32_t at = find_refinement(s, element);
    if (at < 0) fire(ErrorId::script_no_refine, s.name, element);
    const Cell r = cells_of(s.spec)[at];
    const uint32_t key = r.data3;
    const bool seen = key < 64 ? (s.given >> key) & 1
                               : (s.native ? s.slots[key - 1] != -1 : stack::g_base[key].data1 == 1);
    if (seen) fire(ErrorId::script_dup_refine, s.path ? *s.path : element);
    if (key < 64) s.given |= uint64_t(1) << key;
    Cell* base = stack::g_base;  // the value stack never moves
    if (s.native) s.slots[key - 1] = on ? int32_t(stack::g_top - base) : SLOT_OFF;
    else if (on) base[key] = logic::make_value(true);
    uint32_t m = 0;
    for (uint32_t i = uint32_t(at) + 1; i < length_of(s.spec); i++) {
        const Cell e = cells_of(s.spec)[i];
        if (!e.is(TYPE_TYPESET)) break;
        if ((e.header & CLASS_MASK) == CLASS_RETURN) continue;
        m++;
        if (!on) {
            if (Flow flow = skip_argument(s, e, i); flow != Flow::normal) return flow;
            continue;
        }
        if (Flow flow = fetch_checked(s, e, i); flow != Flow::normal) return flow;
        if (!s.native) {
            base[key + m] = stack::g_top[-1];
            stack::pop(1);
        }
    }
    return Flow::normal;
}

Flow walk_refinements(CallState& s) {
    if (s.path) {
        const NodeId path = s.path->data2;
        for (uint32_t k = s.path_index; k < length_of(path); k++) {  // the code may change the path
            const Cell element = cells_of(path)[k];
            bool on = true;
            if (element.is(TYPE_GET_WORD)) {
                on = !logic::false_value(word::get_value(&element));
            } else if (!refinement_word_q(element.type())) {
                if (s.flags && !has_refinements(s)) break;
                fire(ErrorId::script_bad_refine, element);
            }
            if (Flow flow = use_refinement(s, element, on); flow != Flow::normal) return flow;
        }
    }
    if (s.flags & CALL_CODE_REFINEMENTS) {
        while (s.pos < tail_of(s.code)) {
            const Cell element = cell_at(s.code, s.pos);
            if (!element.is(TYPE_REFINEMENT)) {
                if (!has_refinements(s)) break;
                fire(ErrorId::script_bad_refine, element);
            }
            s.pos++;
            bool on = false;
            if (s.pos < tail_of(s.code)) {
                if (Flow flow = fetch_one(s.code, s.pos, CLASS_NORMAL, false, s.flags & CALL_ONE_CELL);
                    flow != Flow::normal)
                    return flow;
                on = !logic::false_value(stack::g_top - 1);
                stack::pop(1);
            }
            if (Flow flow = use_refinement(s, element, on); flow != Flow::normal) return flow;
        }
    }
    return Flow::normal;
}

Flow fetch_arguments(CallState& s) {
    if (s.infix) stack::push_cell();  // the left operand, already in slot 0
    if (Flow flow = fetch_in_order(s); flow != Flow::normal) return flow;
    if (s.path || (s.flags & CALL_CODE_REFINEMENTS)) return walk_refinements(s);
    return Flow::normal;
}

// A status pending in user code that ran under the entry point comes back here.
[[gnu::always_inline]] inline Flow call_entry(natives::Entry entry, const int32_t* slots) {
    try {
        return entry(0, slots);
    } catch (const PendingFlow& pending) {
        return pending.code;
    }
}

// The C++ entry of a native or action; nullptr when its index names none.
inline natives::Entry entry_of(const Cell& fn) {
    const uint32_t index = fn.data1;
    if (fn.is(TYPE_NATIVE)) {
        if (index >= 1 && index <= natives::TABLE_SIZE) return natives::g_table[index - 1];
    } else if (index >= 1 && index <= uint32_t(ACTION_COUNT)) {
        return actions::g_dispatch_table[index - 1];
    }
    return nullptr;
}

Flow call_native(CallState& s) {
    const natives::Entry entry = entry_of(s.fn);
    if (!entry) not_done_raise();
    for (uint32_t i = 0; i < s.slot_count; i++)
        if (s.slots[i] == SLOT_OFF) s.slots[i] = -1;
    trace(TRACE_CALL, s.code.node, int32_t(s.at), &s.name, &s.fn);
    return call_entry(entry, s.slot_count ? s.slots : nullptr);
}

// ---------------------------------------------------------------- running bodies

// Points a function context's values at the running call's arguments; the
// caller's pointer goes back by put_back, or by the call's frame record when
// an error cuts it (recursion).
class ValuesMarks {
public:
    // The call's frame (the top one) records the context and what it held,
    // as push_function_frame does: an error that cuts the frame puts the
    // values back there (stack::cut_to_kind), so that the error's unwinding
    // has no landing pad here; put_back does it on the normal way out.
    explicit ValuesMarks(NodeId context)
        : m_context(context),
          m_saved(stack::exchange_values(context, stack::values_word(stack::g_base))) {
        stack::CallFrame* const record = stack::g_frame_top - 1;
#ifndef NDEBUG
        if (record < stack::g_frame_bottom || record->kind() != stack::FUNCTION_FRAME) {
            std::fputs("zun: a call's values were pointed with no function frame on top\n", stderr);
            std::abort();
        }
#endif
        // (a frame pushed for another context, the function's own where a
        // method's image runs with its frame context: a call changes one)
        if (record->function_context != context) {
            record->function_context = context;
            record->saved_values = m_saved;
        }
    }
    ValuesMarks(const ValuesMarks&) = delete;
    ValuesMarks& operator=(const ValuesMarks&) = delete;
    // Re-read: the context record may have moved meanwhile.
    void put_back() const { stack::set_values(m_context, m_saved); }

private:
    NodeId m_context;
    uint32_t m_saved;
};

// Points a method image's stand-in at the object the run is for, and puts
// back what it pointed at however the run ends (a method of another object
// made from the same prototype may run inside).
class StandInScope {
public:
    StandInScope(NodeId stand_in, NodeId object) : m_stand_in(stand_in) {
        if (!stand_in) return;
        Cell* c = context::cell_of(stand_in);
        m_values = c->data2;
        m_owner = c[1];
        c->data2 = context::cell_of(object)->data2;
        c[1] = *context::owner_of(object);
    }
    StandInScope(const StandInScope&) = delete;
    StandInScope& operator=(const StandInScope&) = delete;
    ~StandInScope() {
        if (!m_stand_in) return;
        Cell* c = context::cell_of(m_stand_in);  // re-read: the record may have moved
        c->data2 = m_values;
        c[1] = m_owner;
    }

private:
    NodeId m_stand_in;
    NodeId m_values = 0;
    Cell m_owner{};
};

// The end of a body's run shared by every way of running one: the marks put
// on this call's frame come off, and a return or exit made for it stops here.
inline Flow end_function_body(Flow flow, stack::CallFrame* record, uint32_t marks) {
    // A break, continue or throw has cut the frame stack below this frame.
    if (record < stack::g_frame_top) record->header &= ~marks;
    // A return from user code passes the bodies of library functions: only
    // one that made this frame current ends here.
    if ((flow == Flow::return_ || flow == Flow::exit) && stack::g_frame_top == record + 1)
        return Flow::normal;
    return flow;
}

// A library function's compiled body run in its filled frame: true when it
// answered (slot 0 holds the value, or *flow the flow something it called
// stopped it with), false when the Zun body must run. A tracer sees every
// call run its body.
[[gnu::noinline]] bool ran_compiled(function::Compiled body, Flow* flow) {
    if (!body || g_trace_switch) return false;
    *flow = Flow::normal;
    try {
        return body(stack::g_base);
    } catch (const PendingFlow& pending) {
        *flow = pending.code;
        return true;
    }
}

// body: a copy of the function's body cell.
[[gnu::always_inline]] inline Flow eval_function_body(const Cell& fn, const Cell body) {
    const ValuesMarks values(fn.data1);
    FunctionTraceScope tracing(fn.header);
    stack::CallFrame* record = stack::g_frame_top - 1;  // this call's frame
    // return and exit stop here (a user block's only when it is user code)
    const bool library = body.data2 && (buf(body.data2)->flags & memory::LIBRARY_FLAG);
    const uint32_t marks = (stack::BODY_BYTE | (library ? stack::LIBRARY_BODY_BYTE : 0)) << 24;
    record->header |= marks;
    Flow flow = Flow::normal;
    if (g_trace_switch && !library) [[unlikely]] {
        const Cell name = stack::current_callee_word();
        trace_event(TRACE_PROLOG, body.data2, -1, &name, &fn);
    }
    if (block::any_block_q(body.type()) && body.data2) {
        // the body is a block evaluation of its own for tracers
        if (g_trace_switch && !library) [[unlikely]]
            trace_event(TRACE_ENTER, body.data2, int32_t(head_of(body)), nullptr, nullptr);
        flow = run_inline(body);
        if (flow == Flow::normal) *stack::g_base = stack::g_top[-1];
        if (g_trace_switch && flow == Flow::normal && !library) [[unlikely]]
            trace_event(TRACE_EXIT, body.data2, int32_t(length_of(body.data2)), nullptr,
                        stack::g_base);
    } else {
        *stack::g_base = unset_value();
    }
    if (g_trace_switch && flow == Flow::normal && !library) [[unlikely]] {
        const Cell name = stack::current_callee_word();
        trace_event(TRACE_EPILOG, body.data2, -1, &name, &fn);
    }
    const Flow ended = end_function_body(flow, record, marks);
    values.put_back();
    return ended;
}

bool declared_type_matches(const Cell& types, const Cell& value) {
    const Cell first = cells_of(types.data2)[head_of(types)];
    if (symbol::canonical(first.data2) == symbol::canonical(sym::id(sym::any_type_type))) return true;
    const Cell* type = context::bound_value(&first);
    if (!type) return false;
    if (type->is(TYPE_TYPESET)) return typeset::has(type, value.type());
    return type->is(TYPE_DATATYPE) && type->data1 == value.type();
}

// Routines with declared machine types check each argument, last first.
void check_routine_arguments(const Cell& fn, const Cell& name) {
    const NodeId spec = fn.data2;
    uint32_t k = routine::arity(&fn);
    for (uint32_t i = length_of(spec); i-- > 0 && k > 0;) {
        const Cell word = cells_of(spec)[i];
        if (!word.is(TYPE_WORD)) continue;
        const Cell value = stack::g_base[--k];
        const Cell types = i + 1 < length_of(spec) ? cells_of(spec)[i + 1] : none_value();
        if (!types.is(TYPE_BLOCK) || block::length_from_head(&types) == 0 ||
            !cells_of(types.data2)[head_of(types)].is(TYPE_WORD))
            fire(ErrorId::script_invalid_type_spec, types.is(TYPE_BLOCK) ? types : word);
        if (!declared_type_matches(types, value)) {
            // The value's datatype, as every other expect-arg names it.
            const Cell datatype = make_cell(TYPE_DATATYPE, value.type());
            support::fire_error(ErrorId::script_expect_arg, &name, &datatype, &word);
        }
    }
}

// True when every argument a routine checks is declared any-type!: its check
// can then never fail, nor its spec be found bad.
bool routine_checks_nothing(const Cell& fn) {
    const NodeId spec = fn.data2;
    uint32_t k = routine::arity(&fn);
    for (uint32_t i = length_of(spec); i-- > 0 && k > 0;) {
        const Cell word = cells_of(spec)[i];
        if (!word.is(TYPE_WORD)) continue;
        --k;
        const Cell types = i + 1 < length_of(spec) ? cells_of(spec)[i + 1] : none_value();
        if (!types.is(TYPE_BLOCK) || block::length_from_head(&types) == 0) return false;
        const Cell first = cells_of(types.data2)[head_of(types)];
        if (!first.is(TYPE_WORD) ||
            symbol::canonical(first.data2) != symbol::canonical(sym::id(sym::any_type_type)))
            return false;
    }
    return true;
}

// A routine's entry point and return type, kept by more-block so that a
// call reads no series. Only a collection frees a more-block's node for
// reuse, so an entry of an older collection epoch is read again.
extern uint32_t g_shape_epoch;
struct RoutineEntry {  // all zero bits while empty (more 0), as a shape's is
    NodeId more;
    uint32_t epoch;
    routine::Entry entry;
    int32_t return_type;
};
constexpr uint32_t ROUTINE_TABLE = 64;
RoutineEntry g_routine_entries[ROUTINE_TABLE];

// The entry as fn's more-block holds it; its entry point nullptr when none.
RoutineEntry routine_entry_read(const Cell& fn) {
    const Cell entry_cell = *more_of(fn, function::MORE_ENTRY);
    const Cell return_cell = *more_of(fn, function::MORE_OWNER);
    return RoutineEntry{
        fn.data3, g_shape_epoch,
        entry_cell.is(TYPE_INTEGER) ? routine::entry(uint32_t(entry_cell.as_int())) : nullptr,
        return_cell.is(TYPE_INTEGER) ? return_cell.as_int() : routine::NO_RETURN_TYPE};
}

[[gnu::noinline]] const RoutineEntry& read_routine_entry(const Cell& fn) {
    const RoutineEntry read = routine_entry_read(fn);
    if (!read.entry) not_done_raise();
    RoutineEntry& e = g_routine_entries[fn.data3 % ROUTINE_TABLE];
    e = read;
    return e;
}

inline const RoutineEntry& routine_entry_of(const Cell& fn) {
    const RoutineEntry& e = g_routine_entries[fn.data3 % ROUTINE_TABLE];
    if (e.more == fn.data3 && e.epoch == g_shape_epoch) [[likely]]
        return e;
    return read_routine_entry(fn);
}

// found: fn's entry, with an entry point.
[[gnu::always_inline]] inline Flow run_routine(const Cell& fn, const Cell& name,
                                               const RoutineEntry& found, bool check) {
    const routine::Entry entry = found.entry;
    const int32_t return_type = found.return_type;
    Cell* args = stack::g_base;
    routine::MachineResult result;
    trace(TRACE_CALL, 0, -1, &name, &fn);
    try {
        if (fn.header & routine::CELL_ARGUMENTS_FLAG) {
            stack::push_native_frame(words::get(words::body));
            result = entry(args);
            stack::pop_frame();
        } else {
            if (check) check_routine_arguments(fn, name);
            result = entry(args);
        }
    } catch (const PendingFlow& pending) {
        return pending.code;
    }
    switch (return_type) {
        case TYPE_LOGIC: *args = logic::make_value(result.integer != 0); break;
        case TYPE_INTEGER: *args = integer_cell(result.integer); break;
        case TYPE_FLOAT:
            *args = make_cell(TYPE_FLOAT);
            args->set_double(result.number);
            break;
        default: break;  // the routine wrote its result itself
    }
    return Flow::normal;
}

[[gnu::always_inline]] inline Flow call_routine(const Cell& fn, const Cell& name, bool check = true) {
    return run_routine(fn, name, routine_entry_of(fn), check);
}

// ---------------------------------------------------------------- calls

Cell call_name(const CallOptions& o, const Code& code, uint32_t pos) {
    Cell candidate = none_value();
    if (o.name) candidate = *o.name;
    else if (code.node && pos > 0 && pos - 1 < length_of(code.node)) candidate = cell_at(code, pos - 1);
    else if (o.path) candidate = *o.path;
    if (word::any_word_type_q(candidate.type())) return candidate;
    return *words::get(words::anon);
}

[[gnu::noinline]] Flow run_call(CallState& s) {
    // An operator's left operand, on top, becomes slot 0 of its call.
    if (s.infix) stack::g_top--;
    const stack::CallFrame* const record = stack::g_frame_top;
    switch (s.fn.type()) {
        case TYPE_NATIVE: case TYPE_ACTION: {
            int32_t fast[FAST_SLOTS];
            std::unique_ptr<int32_t[]> many;
            const NodeId spec = s.spec;
            const uint32_t n = length_of(spec);
            const Cell last = n ? cells_of(spec)[n - 1] : none_value();
            s.slot_count = last.is(TYPE_INTEGER) ? uint32_t(last.as_int()) : 0;
            if (s.slot_count > FAST_SLOTS) {
                many.reset(new int32_t[s.slot_count]);
                s.slots = many.get();
            } else {
                s.slots = fast;
            }
            std::fill(s.slots, s.slots + s.slot_count, -1);
            stack::push_interp_native_frame(&s.name);
            if (Flow flow = fetch_arguments(s); flow != Flow::normal) return pass_on(flow, record);
            if (Flow flow = call_native(s); flow != Flow::normal) return pass_on(flow, record);
            break;
        }
        case TYPE_ROUTINE:
            stack::push_interp_native_frame(&s.name);
            if (Flow flow = fetch_arguments(s); flow != Flow::normal) return pass_on(flow, record);
            function::push_locals(int32_t(s.locals));
            if (Flow flow = call_routine(s.fn, s.name); flow != Flow::normal) return pass_on(flow, record);
            break;
        case TYPE_FUNCTION:
            stack::push_interp_function_frame(&s.name);
            if (Flow flow = fetch_arguments(s); flow != Flow::normal) return pass_on(flow, record);
            function::push_locals(int32_t(s.locals));
            // An operator's function has no cell of its own below the frame:
            // one above the locals keeps it alive while the body runs.
            if (s.infix) stack::push(&s.fn);
            trace(TRACE_CALL, s.code.node, int32_t(s.at), &s.name, &s.fn);
            if (Flow flow = exec_function(&s.fn); flow != Flow::normal) return pass_on(flow, record);
            break;
        default:
            not_done_raise();
    }
    stack::pop_frame();
    return Flow::normal;
}

// The built-in actions and natives that have fast paths, by the values their
// words got at start-up: a script that redefines `+`, `add` or `pick` gets
// its own function. An op! shares the index, spec and more-block of the
// function it wraps, so it matches that function's entry.
// Division and remainder have no fast-path op code: the evaluator works out
// their integer case itself (op: MATH_DIVIDE or MATH_REMAINDER) and leaves
// a zero divisor and the one overflow to the action, which raises.
enum FastKind : uint8_t {
    FAST_KIND_NONE, FAST_KIND_MATH, FAST_KIND_COMPARE, FAST_KIND_DIVIDE, FAST_KIND_PICK, FAST_KIND_SERIES,
    FAST_KIND_BRANCH, FAST_KIND_NOT, FAST_KIND_NUMBER, FAST_KIND_SAME, FAST_KIND_TYPE, FAST_KIND_TO,
    FAST_KIND_RANDOM
};
// Op codes of the number functions (FAST_KIND_NUMBER): one argument, but
// min and max, and round/to (the scale second), which take two.
enum NumberOp : uint8_t {
    NUM_EVEN, NUM_ODD, NUM_ZERO, NUM_POSITIVE, NUM_NEGATIVE, NUM_ABSOLUTE, NUM_NEGATE,
    NUM_SQUARE_ROOT, NUM_MIN, NUM_MAX, NUM_SINE, NUM_COSINE, NUM_TANGENT, NUM_LOG_2, NUM_LOG_10,
    NUM_LOG_E, NUM_EXP, NUM_ROUND, NUM_SIGN, NUM_ROUND_TO
};
// Op codes of the branch natives.
enum : uint8_t { BRANCH_EITHER, BRANCH_IF, BRANCH_UNLESS };
// The integer case of a target, kind and op code in one, so the operator
// loop needs a single switch.
enum IntegerStep : uint8_t {
    STEP_NONE, STEP_ADD, STEP_SUBTRACT, STEP_MULTIPLY, STEP_OR, STEP_AND, STEP_XOR, STEP_EQUAL,
    STEP_NOT_EQUAL, STEP_LESSER, STEP_LESSER_OR_EQUAL, STEP_GREATER, STEP_GREATER_OR_EQUAL,
    STEP_DIVIDE, STEP_REMAINDER
};
struct FastTarget {
    NodeId spec = 0;
    NodeId more = 0;
    uint8_t kind = FAST_KIND_NONE;
    uint8_t op = 0;
    uint8_t step = STEP_NONE;
};
FastTarget g_fast_actions[ACTION_COUNT + 1];
FastTarget g_fast_natives[natives::TABLE_SIZE + 1];

// The start-up values of the series actions pure programs' rounds run on
// blocks, and the refinements they take there.
Cell g_append_action, g_take_action, g_remove_action, g_reverse_action, g_insert_action, g_at_action,
    g_skip_action, g_copy_action, g_make_action, g_poke_action, g_put_action, g_sort_action, g_round_action;
uint32_t g_last_symbol, g_part_symbol, g_only_symbol, g_to_symbol;
// The text functions prepared programs call in place (pure_calls.inc).
Cell g_find_action, g_select_action, g_form_action, g_to_action, g_trim_action, g_clear_action,
    g_replace_function, g_rejoin_function;
// The library's attempt: its block runs as try's does until an error, which
// the evaluator's attempt then catches.
Cell g_attempt_function;
// The start-up `//`, which wraps the library's modulo, and the library's mod
// and modulo (prepared as operators).
Cell g_modulo_op, g_mod_function, g_modulo_function;
// The start-up `**` and the power action it wraps; `<<`, `>>` and `>>>` and
// the shift routines they wrap.
Cell g_power_op, g_power_action;
Cell g_shift_ops[3], g_shift_routines[3];
uint32_t g_all_symbol, g_case_symbol, g_head_symbol, g_tail_symbol, g_lines_symbol, g_with_symbol, g_default_symbol;
inline bool same_action(const Cell& fn, const Cell& action) {
    return fn.is(TYPE_ACTION) && fn.data1 == action.data1 && fn.data2 == action.data2 &&
           fn.data3 == action.data3;
}
inline bool append_action(const Cell& fn) { return same_action(fn, g_append_action); }

void capture_fast_targets() {
    static const struct {
        const char* word;
        uint8_t kind;
        uint8_t op;
        uint8_t step = STEP_NONE;
    } targets[] = {
        {"add", FAST_KIND_MATH, actions::FAST_ADD, STEP_ADD},
        {"subtract", FAST_KIND_MATH, actions::FAST_SUBTRACT, STEP_SUBTRACT},
        {"multiply", FAST_KIND_MATH, actions::FAST_MULTIPLY, STEP_MULTIPLY},
        {"or~", FAST_KIND_MATH, actions::FAST_OR, STEP_OR},
        {"and~", FAST_KIND_MATH, actions::FAST_AND, STEP_AND},
        {"xor~", FAST_KIND_MATH, actions::FAST_XOR, STEP_XOR},
        {"divide", FAST_KIND_DIVIDE, MATH_DIVIDE, STEP_DIVIDE},
        {"remainder", FAST_KIND_DIVIDE, MATH_REMAINDER, STEP_REMAINDER},
        {"equal?", FAST_KIND_COMPARE, actions::FAST_EQUAL, STEP_EQUAL},
        {"not-equal?", FAST_KIND_COMPARE, actions::FAST_NOT_EQUAL, STEP_NOT_EQUAL},
        {"strict-equal?", FAST_KIND_COMPARE, actions::FAST_STRICT_EQUAL, STEP_EQUAL},
        {"lesser?", FAST_KIND_COMPARE, actions::FAST_LESSER, STEP_LESSER},
        {"lesser-or-equal?", FAST_KIND_COMPARE, actions::FAST_LESSER_OR_EQUAL, STEP_LESSER_OR_EQUAL},
        {"greater?", FAST_KIND_COMPARE, actions::FAST_GREATER, STEP_GREATER},
        {"greater-or-equal?", FAST_KIND_COMPARE, actions::FAST_GREATER_OR_EQUAL, STEP_GREATER_OR_EQUAL},
        {"pick", FAST_KIND_PICK, 0},
        {"length?", FAST_KIND_SERIES, actions::FAST_LENGTH_Q},
        {"index?", FAST_KIND_SERIES, actions::FAST_INDEX_Q},
        {"head?", FAST_KIND_SERIES, actions::FAST_HEAD_Q},
        {"tail?", FAST_KIND_SERIES, actions::FAST_TAIL_Q},
        {"next", FAST_KIND_SERIES, actions::FAST_NEXT},
        {"back", FAST_KIND_SERIES, actions::FAST_BACK},
        {"head", FAST_KIND_SERIES, actions::FAST_HEAD},
        {"tail", FAST_KIND_SERIES, actions::FAST_TAIL},
        {"either", FAST_KIND_BRANCH, BRANCH_EITHER},
        {"if", FAST_KIND_BRANCH, BRANCH_IF},
        {"unless", FAST_KIND_BRANCH, BRANCH_UNLESS},
        {"not", FAST_KIND_NOT, 0},
        {"even?", FAST_KIND_NUMBER, NUM_EVEN},
        {"odd?", FAST_KIND_NUMBER, NUM_ODD},
        {"zero?", FAST_KIND_NUMBER, NUM_ZERO},
        {"positive?", FAST_KIND_NUMBER, NUM_POSITIVE},
        {"negative?", FAST_KIND_NUMBER, NUM_NEGATIVE},
        {"absolute", FAST_KIND_NUMBER, NUM_ABSOLUTE},
        {"negate", FAST_KIND_NUMBER, NUM_NEGATE},
        {"square-root", FAST_KIND_NUMBER, NUM_SQUARE_ROOT},
        {"sine", FAST_KIND_NUMBER, NUM_SINE},
        {"cosine", FAST_KIND_NUMBER, NUM_COSINE},
        {"tangent", FAST_KIND_NUMBER, NUM_TANGENT},
        {"log-2", FAST_KIND_NUMBER, NUM_LOG_2},
        {"log-10", FAST_KIND_NUMBER, NUM_LOG_10},
        {"log-e", FAST_KIND_NUMBER, NUM_LOG_E},
        {"exp", FAST_KIND_NUMBER, NUM_EXP},
        {"round", FAST_KIND_NUMBER, NUM_ROUND},
        {"sign?", FAST_KIND_NUMBER, NUM_SIGN},
        {"min", FAST_KIND_NUMBER, NUM_MIN},
        {"max", FAST_KIND_NUMBER, NUM_MAX},
        {"same?", FAST_KIND_SAME, 0},
        {"type?", FAST_KIND_TYPE, 0},
        {"to", FAST_KIND_TO, 0},
        {"random", FAST_KIND_RANDOM, 0},
    };
    for (FastTarget& t : g_fast_actions) t = FastTarget{};
    for (FastTarget& t : g_fast_natives) t = FastTarget{};
    for (const auto& t : targets) {
        const Cell* value = context::find_word_value(symbol::make(t.word), context::global());
        if (!value) continue;
        const uint32_t index = value->data1;
        FastTarget* slot = nullptr;
        if (value->is(TYPE_ACTION) && index >= 1 && index <= uint32_t(ACTION_COUNT))
            slot = &g_fast_actions[index];
        else if (value->is(TYPE_NATIVE) && index >= 1 && index <= natives::TABLE_SIZE)
            slot = &g_fast_natives[index];
        if (slot) *slot = FastTarget{value->data2, value->data3, t.kind, t.op, t.step};
    }
    // A global word's start-up value when it has the type, else none.
    const auto global_of = [](const char* name, uint32_t type) {
        const Cell* value = context::find_word_value(symbol::make(name), context::global());
        return value && value->is(type) ? *value : Cell{};
    };
    const auto action = [&](const char* name) { return global_of(name, TYPE_ACTION); };
    g_append_action = action("append");
    g_take_action = action("take");
    g_remove_action = action("remove");
    g_reverse_action = action("reverse");
    g_insert_action = action("insert");
    g_at_action = action("at");
    g_skip_action = action("skip");
    g_copy_action = action("copy");
    g_find_action = action("find");
    g_trim_action = action("trim");
    g_clear_action = action("clear");
    g_select_action = action("select");
    g_form_action = action("form");
    g_to_action = action("to");
    g_poke_action = action("poke");
    g_sort_action = action("sort");
    g_put_action = action("put");
    g_round_action = action("round");
    const auto compiled_function = [](const char* name) {
        const Cell* value = context::find_word_value(symbol::make(name), context::global());
        return value && value->is(TYPE_FUNCTION) && function::compiled(*value) ? *value : Cell{};
    };
    g_replace_function = compiled_function("replace");
    g_rejoin_function = compiled_function("rejoin");
    g_attempt_function = global_of("attempt", TYPE_FUNCTION);
    g_modulo_op = global_of("//", TYPE_OP);
    g_mod_function = compiled_function("mod");
    g_modulo_function = compiled_function("modulo");
    g_power_op = global_of("**", TYPE_OP);
    g_power_action = action("power");
    static const char* const shifts[3][2] = {{"<<", "shift-left"}, {">>", "shift-right"}, {">>>", "shift-logical"}};
    for (uint32_t k = 0; k < 3; k++) {
        g_shift_ops[k] = global_of(shifts[k][0], TYPE_OP);
        g_shift_routines[k] = global_of(shifts[k][1], TYPE_ROUTINE);
    }
    g_all_symbol = symbol::canonical(symbol::make("all"));
    g_case_symbol = symbol::canonical(symbol::make("case"));
    g_head_symbol = symbol::canonical(symbol::make("head"));
    g_tail_symbol = symbol::canonical(symbol::make("tail"));
    g_lines_symbol = symbol::canonical(symbol::make("lines"));
    g_with_symbol = symbol::canonical(symbol::make("with"));
    g_default_symbol = symbol::canonical(symbol::make("default"));
    g_make_action = action("make");
    g_last_symbol = symbol::canonical(symbol::make("last"));
    g_part_symbol = symbol::canonical(symbol::make("part"));
    g_only_symbol = symbol::canonical(symbol::make("only"));
    g_to_symbol = symbol::canonical(symbol::make("to"));
}

// to integer! or to float! of a text, as the datatypes scan it; false for
// text they would refuse (the action raises) and for other targets.
[[gnu::noinline]] bool text_to_number(Cell* base) {
    Cell text = base[1];
    const uint32_t type = base[0].data1;
    if ((type != TYPE_INTEGER && type != TYPE_FLOAT) || !text.data2) return false;
    const int32_t length = string::length_from_head(&text);
    if (length <= 0) return false;
    const uint8_t* const from = string::head_pointer(&text);
    const uint32_t unit = string::buffer_of(&text)->unit();
    if (type == TYPE_INTEGER) {
        int32_t n;
        if (lexer::scan_integer(from, length, unit, &n) != lexer::SCAN_OK) return false;
        base[0] = integer_cell(n);
        return true;
    }
    double d;
    if (lexer::scan_float(from, length, unit, &d) != lexer::SCAN_OK) return false;
    float_::init_cell(base, d);
    return true;
}

// to integer! and to float! of an integer, a float or a text, and to char!
// of an integer, as their actions make them; false for any other target or
// value, and for a number out of the target's range (the action raises).
inline bool number_to(Cell* base) {
    const Cell& target = base[0];
    Cell& v = base[1];
    const bool integer = v.is(TYPE_INTEGER);
    if (target.is(TYPE_DATATYPE) && v.is(TYPE_STRING)) [[unlikely]]
        return text_to_number(base);
    if (target.is(TYPE_DATATYPE) && target.data1 == TYPE_CHAR && integer) {
        const int32_t n = v.as_int();
        if (n < 0 || uint32_t(n) > char_::MAX_CODE_POINT) return false;
        base[0] = char_::make_value(uint32_t(n));
        return true;
    }
    if (!target.is(TYPE_DATATYPE) || (!integer && !v.is(TYPE_FLOAT))) return false;
    if (target.data1 == TYPE_INTEGER) {
        if (integer) {
            base[0] = integer_cell(v.as_int());
            return true;
        }
        if (integer::out_of_range_q(&v)) return false;
        base[0] = integer_cell(int32_t(v.as_double()));
        return true;
    }
    if (target.data1 != TYPE_FLOAT) return false;
    const double d = integer ? double(v.as_int()) : v.as_double();
    float_::init_cell(base, d);
    return true;
}

// fn: an action! or native! of type `type` (an op! with the type it wraps);
// nullptr unless it is one of the start-up values above.
inline const FastTarget* fast_target(const Cell& fn, uint32_t type) {
    const uint32_t index = fn.data1;
    const FastTarget* t;
    if (type == TYPE_ACTION && index <= uint32_t(ACTION_COUNT)) t = &g_fast_actions[index];
    else if (type == TYPE_NATIVE && index <= natives::TABLE_SIZE) t = &g_fast_natives[index];
    else return nullptr;
    // A slot with no target has no spec to match: one compare of both ids.
    uint64_t identity, wanted;
    std::memcpy(&identity, &fn.data2, sizeof identity);
    std::memcpy(&wanted, &t->spec, sizeof wanted);
    return identity == wanted ? t : nullptr;
}
inline const FastTarget* fast_target(const Cell& fn) { return fast_target(fn, fn.type()); }

// The integer case of divide and remainder when the action would not raise.
inline bool integer_divide(int op, Cell* left, int32_t right) {
    const int32_t a = left->as_int();
    if (right == 0 || (right == -1 && a == INT32_MIN)) return false;
    integer::do_math(a, right, op, left);
    return true;
}

// A fast path on the arguments of a call fetched into base[0] and base[1]
// (slots 0 and 1 of its frame): true when it left the result in base[0],
// false when the action must run.
// The number functions on integers and floats, as their actions and natives
// work them out, the result in base[0] (a changed number keeps its flags);
// false for other values and for what would raise (the lowest integer's
// absolute value or negation), which the function itself then decides.
inline bool number_function(uint8_t op, Cell* base) {
    Cell& v = base[0];
    const bool integer = v.is(TYPE_INTEGER);
    if (!integer && !v.is(TYPE_FLOAT)) return false;
    const int32_t n = v.as_int();
    const double d = integer ? double(n) : v.as_double();
    switch (op) {
        case NUM_EVEN: case NUM_ODD:
            if (!integer) return false;
            v = logic::make_value(((n & 1) == 0) == (op == NUM_EVEN));
            return true;
        case NUM_ZERO: v = logic::make_value(integer ? n == 0 : d == 0.0); return true;
        case NUM_POSITIVE: v = logic::make_value(d > 0.0); return true;
        case NUM_NEGATIVE: v = logic::make_value(d < 0.0); return true;
        case NUM_ABSOLUTE: case NUM_NEGATE:
            if (integer) {
                if (n == INT32_MIN) return false;
                v.data2 = uint32_t(op == NUM_NEGATE || n < 0 ? -n : n);
            } else if (op == NUM_ABSOLUTE) {
                v.data3 &= 0x7FFFFFFFu;
            } else {
                v.set_double(0.0 - d);
            }
            return true;
        case NUM_SQUARE_ROOT: float_::init_cell(&v, std::sqrt(d)); return true;
        case NUM_SINE: float_::init_cell(&v, natives::math::sine(d, false)); return true;
        case NUM_COSINE: float_::init_cell(&v, natives::math::cosine(d, false)); return true;
        case NUM_TANGENT: float_::init_cell(&v, natives::math::tangent(d, false)); return true;
        case NUM_LOG_2: float_::init_cell(&v, natives::math::log_2(d)); return true;
        case NUM_LOG_10: float_::init_cell(&v, natives::math::log_10(d)); return true;
        case NUM_LOG_E: float_::init_cell(&v, natives::math::log_e(d)); return true;
        case NUM_EXP: float_::init_cell(&v, natives::math::exp(d)); return true;
        case NUM_SIGN: v = integer_cell(integer ? (n > 0) - (n < 0) : (d > 0.0) - (d < 0.0)); return true;
        case NUM_ROUND:  // (an integer is its own rounding)
            if (!integer) v.set_double(float_::round_plain(d));
            return true;
        case NUM_ROUND_TO: {
            // By an integer or float scale, as the types' round does it;
            // a scale or a result that would overflow is the action's to raise.
            Cell& scale = base[1];
            if (scale.is(TYPE_INTEGER)) {
                if (scale.as_int() == INT32_MIN ||
                    !(std::fabs(d) + std::fabs(double(scale.as_int())) < 2147483647.0))
                    return false;
            } else if (!scale.is(TYPE_FLOAT)) {
                return false;
            }
            if (integer) integer::round(&v, &scale, false, false, false, false, false, false);
            else float_::round(&v, &scale, false, false, false, false, false, false);
            return true;
        }
        case NUM_MIN: case NUM_MAX: {
            // Integers and floats, no NaN among them: the lesser by plain
            // order (an integer's double is exact); the value kept as it is.
            const Cell& w = base[1];
            const bool w_integer = w.is(TYPE_INTEGER);
            if (!w_integer && !w.is(TYPE_FLOAT)) return false;
            const double e = w_integer ? double(w.as_int()) : w.as_double();
            if (d != d || e != e) return false;
            const bool lesser = integer && w_integer ? n < w.as_int() : d < e;
            if (op == NUM_MAX ? lesser : !lesser) v = w;
            return true;
        }
        default: return false;
    }
}

// random of an integer or a float as their actions draw it; false for
// other values.
inline bool random_number(Cell* base) {
    Cell& v = base[0];
    if (v.is(TYPE_INTEGER)) v.data2 = uint32_t(rng::integer(false, v.as_int()));
    else if (v.is(TYPE_FLOAT)) v.set_double(float_::random_float(v.as_double(), false));
    else return false;
    return true;
}

[[gnu::always_inline]] inline bool fast_call_at(uint8_t kind, uint8_t op, Cell* base) {
    switch (kind) {
        case FAST_KIND_MATH:
            return actions::fast_math_core(op, base, base + 1, base);
        case FAST_KIND_COMPARE: {
            bool truth;
            if (!actions::fast_compare_core(op, base, base + 1, &truth)) return false;
            *base = logic::make_value(truth);
            return true;
        }
        case FAST_KIND_DIVIDE:
            return base[0].is(TYPE_INTEGER) && base[1].is(TYPE_INTEGER) &&
                   integer_divide(op, base, base[1].as_int());
        case FAST_KIND_PICK:
            return base[1].is(TYPE_INTEGER) && actions::fast_pick_core(base, base[1].as_int(), base);
        case FAST_KIND_NOT:
            *base = logic::make_value(logic::false_value(base));
            return true;
        case FAST_KIND_NUMBER:
            return number_function(op, base);
        case FAST_KIND_TYPE:
            *base = Cell{TYPE_DATATYPE, base->type(), 0, 0};
            return true;
        case FAST_KIND_TO:
            return number_to(base);
        case FAST_KIND_RANDOM:
            return random_number(base);
        case FAST_KIND_SAME:  // reads the two cells alone: nothing raises or allocates
            *base = logic::make_value(natives::same_values_q(base, base + 1));
            return true;
        default:
            return actions::fast_series_core(op, base, base);
    }
}

// An add, subtract or multiply that overflows: the float! result as the
// action gives it.
[[gnu::cold, gnu::noinline]] bool integer_overflow(int op, Cell* left, int32_t right) {
    integer::do_math(left->as_int(), right, op, left);
    return true;
}

// A built-in operator on an integer left operand and an integer right one,
// the result in place of the left; false when the action must decide (a
// zero divisor, the one division overflow, an operator with no integer case).
// Leaf: false on an overflow too, so the step calls nothing.
template <bool Leaf = false>
[[gnu::always_inline]] inline bool integer_step(const FastTarget& t, Cell* left, int32_t right) {
    const int32_t a = left->as_int();
    int32_t r;
    switch (t.step) {
        case STEP_ADD:
            if (__builtin_add_overflow(a, right, &r)) [[unlikely]]
                return !Leaf && integer_overflow(MATH_ADD, left, right);
            left->data2 = uint32_t(r);
            return true;
        case STEP_SUBTRACT:
            if (__builtin_sub_overflow(a, right, &r)) [[unlikely]]
                return !Leaf && integer_overflow(MATH_SUBTRACT, left, right);
            left->data2 = uint32_t(r);
            return true;
        case STEP_MULTIPLY:
            if (__builtin_mul_overflow(a, right, &r)) [[unlikely]]
                return !Leaf && integer_overflow(MATH_MULTIPLY, left, right);
            left->data2 = uint32_t(r);
            return true;
        case STEP_OR: left->data2 = uint32_t(a | right); return true;
        case STEP_AND: left->data2 = uint32_t(a & right); return true;
        case STEP_XOR: left->data2 = uint32_t(a ^ right); return true;
        case STEP_EQUAL: *left = logic::make_value(a == right); return true;
        case STEP_NOT_EQUAL: *left = logic::make_value(a != right); return true;
        case STEP_LESSER: *left = logic::make_value(a < right); return true;
        case STEP_LESSER_OR_EQUAL: *left = logic::make_value(a <= right); return true;
        case STEP_GREATER: *left = logic::make_value(a > right); return true;
        case STEP_GREATER_OR_EQUAL: *left = logic::make_value(a >= right); return true;
        case STEP_DIVIDE:
            if (!Leaf) return integer_divide(MATH_DIVIDE, left, right);
            if (right == 0 || right == -1 || a % right != 0) return false;
            left->data2 = uint32_t(a / right);
            return true;
        case STEP_REMAINDER:
            if (!Leaf) return integer_divide(MATH_REMAINDER, left, right);
            if (right == 0 || right == -1) return false;
            left->data2 = uint32_t(a % right);
            return true;
        default: return false;
    }
}

inline bool number_q(const Cell& c) { return c.is(TYPE_INTEGER) || c.is(TYPE_FLOAT); }

// A built-in operator on integer! and float! operands, a float among them:
// the result in place of the left, as the action works it out (float
// arithmetic raises nothing, a float's equality is its tolerant one); false
// for other operands and for the operators with no float case (or~, and~,
// xor~), which the action refuses.
[[gnu::noinline]] bool float_step(const FastTarget& t, Cell* left, const Cell& right) {
    if (!number_q(*left) || !number_q(right)) return false;
    int op;
    switch (t.step) {
        case STEP_ADD: op = MATH_ADD; break;
        case STEP_SUBTRACT: op = MATH_SUBTRACT; break;
        case STEP_MULTIPLY: op = MATH_MULTIPLY; break;
        case STEP_DIVIDE: op = MATH_DIVIDE; break;
        case STEP_REMAINDER: op = MATH_REMAINDER; break;
        case STEP_OR: case STEP_AND: case STEP_XOR: case STEP_NONE:
            return false;
        default:
            op = -1;
    }
    const double a = left->is(TYPE_INTEGER) ? double(left->as_int()) : left->as_double();
    const double b = right.is(TYPE_INTEGER) ? double(right.as_int()) : right.as_double();
    if (op < 0) {
        // The comparison of the float compare action: no order with a NaN.
        bool truth;
        switch (t.op) {
            case actions::FAST_EQUAL: truth = float_::almost_equal_q(a, b); break;
            case actions::FAST_NOT_EQUAL: truth = !float_::almost_equal_q(a, b); break;
            case actions::FAST_STRICT_EQUAL: truth = left->type() == right.type() && a == b; break;
            case actions::FAST_LESSER: truth = a < b; break;
            case actions::FAST_LESSER_OR_EQUAL: truth = a <= b; break;
            case actions::FAST_GREATER: truth = a > b; break;
            case actions::FAST_GREATER_OR_EQUAL: truth = a >= b; break;
            default: return false;
        }
        *left = logic::make_value(truth);
        return true;
    }
    left->set_type(TYPE_FLOAT);
    left->data1 = 0;
    left->set_double(float_::do_math(a, b, op));
    return true;
}

// Two floats: the arithmetic and the orderings worked out inline, as
// float_step works them out; the rest (equality, remainder) there.
[[gnu::always_inline]] inline bool float_float_step(const FastTarget& t, Cell* left, const Cell& right) {
    const double a = left->as_double();
    const double b = right.as_double();
    double r;
    switch (t.step) {
        case STEP_ADD: r = a + b; break;
        case STEP_SUBTRACT: r = a - b; break;
        case STEP_MULTIPLY: r = a * b; break;
        case STEP_DIVIDE: r = a / b; break;
        case STEP_LESSER: *left = logic::make_value(a < b); return true;
        case STEP_LESSER_OR_EQUAL: *left = logic::make_value(a <= b); return true;
        case STEP_GREATER: *left = logic::make_value(a > b); return true;
        case STEP_GREATER_OR_EQUAL: *left = logic::make_value(a >= b); return true;
        default: return float_step(t, left, right);
    }
    left->data1 = 0;
    left->set_double(r);
    return true;
}

// integer_step, float_float_step for two floats, else float_step.
template <bool Leaf = false>
[[gnu::always_inline]] inline bool number_step(const FastTarget& t, Cell* left, const Cell& right) {
    if (left->is(TYPE_INTEGER) && right.is(TYPE_INTEGER)) [[likely]]
        return integer_step<Leaf>(t, left, right.as_int());
    if (left->is(TYPE_FLOAT) && right.is(TYPE_FLOAT)) return float_float_step(t, left, right);
    return float_step(t, left, right);
}

// The fast target of an operator, from the one table slot its function's
// index names (a slot with no target has no spec to match).
inline const FastTarget* operator_target(const Cell* op) {
    return fast_target(*op, op::wrapped_type(op));
}


// The right operand of a built-in operator when it is an integer in the code
// or held by such a word; else nullptr.
inline const Cell* leaf_integer_operand(const Cell* cell) {
    if (cell->is(TYPE_INTEGER)) return cell;
    if (!cell->is(TYPE_WORD)) return nullptr;
    const Cell* value = located_value(cell);
    return value && value->is(TYPE_INTEGER) ? value : nullptr;
}

// The number a short path reads, else nullptr.
inline const Cell* path_number(const Cell& path) {
    const Cell* value = path_value(path);
    return value && number_q(*value) ? value : nullptr;
}

// The same for an integer or a float, also read by a short path.
inline const Cell* leaf_number_operand(const Cell* cell) {
    if (number_q(*cell)) return cell;
    if (cell->is(TYPE_PATH)) return path_number(*cell);
    if (!cell->is(TYPE_WORD)) return nullptr;
    const Cell* value = located_value(cell);
    return value && number_q(*value) ? value : nullptr;
}

// The value of the expression at pos when it needs no evaluation: an inert
// value, or a word holding one, with no operator after it; else nullptr.
inline const Cell* plain_value(const View& v, uint32_t pos) {
    if (g_trace_switch || pos >= v.tail) return nullptr;
    const Cell* value = inert_value(v.cells + pos);
    return value && !operator_at(v, pos + 1) ? value : nullptr;
}

// Room for a frame and the few cells of one operation.
inline bool frame_room() {
    return stack::g_top + 4 < stack::g_end && stack::g_frame_top + 1 < stack::g_frame_end;
}

// An operand of plain_equality, a word or a lit-word in the code: the word
// the lit-word gives, or the word's value when it is a word, none! or
// logic!; false for anything else.
inline bool equality_operand(const Cell& c, Cell* out) {
    if (c.is(TYPE_LIT_WORD)) {
        *out = c;
        out->set_type(TYPE_WORD);
        return true;
    }
    const Cell* value = lookahead_value(&c);
    if (!value) return false;
    const uint32_t type = value->type();
    if (!word::any_word_type_q(type) && type != TYPE_NONE && type != TYPE_LOGIC) return false;
    *out = *value;
    return true;
}

// `a = b`, `a <> b` or `a == b` at pos, no operator after it, a and b words
// or lit-words in the code giving words, none! or logic! values (`kind =
// 'rubber`, `x = none`): what the comparison's function gives, which for
// these modes and values raises nothing and runs nothing; pos moved past it.
[[gnu::noinline]] bool plain_equality(uint8_t mode, const View& v, uint32_t& pos, Cell* out) {
    const Cell& a = v.cells[pos];
    const Cell& b = v.cells[pos + 2];
    Cell left, right;
    if (!(a.is(TYPE_WORD) || a.is(TYPE_LIT_WORD)) || !(b.is(TYPE_WORD) || b.is(TYPE_LIT_WORD)) ||
        operator_at(v, pos + 3) || !equality_operand(a, &left) || !equality_operand(b, &right))
        return false;
    *out = logic::make_value(actions::compare(&left, &right, mode));
    pos += 3;
    return true;
}

// `a op b` at pos and no operator after it, a and b numbers given in the
// code or held by words, op a built-in operator: worked out into *out, as
// the operator's function would (nothing runs, nothing can fail), and pos
// moved past it; false, with nothing changed, for anything else. Only with
// room for the frame and operands the general way would push, so stack
// overflows stay where they were.
bool plain_operation(const View& v, uint32_t& pos, Cell* out) {
    if (g_trace_switch || pos + 2 >= v.tail || !v.cells[pos + 1].is(TYPE_WORD) || !frame_room())
        return false;
    // Operators are mostly global words.
    const Cell& word = v.cells[pos + 1];
    const Cell* op = word.data1 == context::g_global_context && word.data3 != context::NO_INDEX
                         ? context::global_values()->cells() + word.data3
                         : context::bound_value(&word);
    const FastTarget* t;
    const Cell* left;
    const Cell* right;
    if (!op || !op->is(TYPE_OP) || !(t = operator_target(op))) return false;
    if (!(left = leaf_number_operand(v.cells + pos)) || !(right = leaf_number_operand(v.cells + pos + 2)))
        return t->kind == FAST_KIND_COMPARE && t->op <= actions::FAST_STRICT_EQUAL &&
               plain_equality(t->op, v, pos, out);
    if (operator_at(v, pos + 3)) return false;
    Cell result = *left;
    if (!number_step<true>(*t, &result, *right)) return false;
    *out = result;
    pos += 3;
    return true;
}
// ---------------------------------------------------------------- pure expressions

// A pure expression: a value that runs nothing (a literal, or a word holding
// such a value), a number followed by built-in operators on numbers given in
// the code, held by words, read by short paths or worked out by a paren
// holding one pure expression, or a paren holding one pure expression.
// Nothing in it can fail, run user code, allocate or be seen from outside,
// so it is worked out ahead, with no frame and no block evaluation; on
// anything else the caller evaluates the expression the general way from
// its start. Only while no tracer is installed and no Ctrl-C waits, and with
// room for what the general way would push, so its overflows stay where
// they were. A whole block is taken so only while no Ctrl-C waits (a block
// evaluation looks for one).
constexpr uint32_t PURE_DEPTH = 8;  // parens inside parens
constexpr uint32_t PURE_ROOM_CELLS = 2 * PURE_DEPTH + 4;

inline bool pure_allowed() {
    return !(g_trace_switch | g_user_trace_switch) && stack::g_top + PURE_ROOM_CELLS < stack::g_end &&
           stack::g_frame_top + 2 < stack::g_frame_end;
}


// lookahead_value where the compiler may choose not to inline it: forced
// into the pure-expression loops it costs them registers.
inline const Cell* pure_word_value(const Cell* word) { return lookahead_value(word); }

// An operator word's value as pure_word_value gives it: the global words
// looked at first, as operators mostly are.
inline const Cell* operator_word_value(const Cell* word) {
    if (word->data1 == context::g_global_context && word->data3 != context::NO_INDEX)
        return context::global_values()->cells() + word->data3;
    return pure_word_value(word);
}

// An operand other than a paren: its value in *out. A path gives what a
// short path reads (never a function), unset! aside.
inline bool pure_operand(const Cell& c, Cell* out) {
    const Cell* value = &c;
    if (c.is(TYPE_WORD)) {
        value = pure_word_value(&c);
        if (!value || in_set(ACTIVE_VALUES, value->type())) return false;
    } else if (c.is(TYPE_PATH)) {
        if (!(value = path_value(c)) || value->is(TYPE_UNSET)) return false;
    } else if (in_set(ACTIVE_CELLS, c.type()) || c.is(TYPE_UNSET)) {
        return false;  // an unset! value is an error where it is used
    }
    *out = *value;
    return true;
}

bool pure_expression(const Cell* cells, uint32_t tail, uint32_t& pos, Cell* out, uint32_t depth);

// What a built-in comparison (mode 0 to 6) gives two string! values: their
// compare action's order read as the comparison reads it.
inline bool text_comparison_holds(const Cell& a, const Cell& b, uint8_t mode) {
    return actions::fast_integer_compare(mode, string::compare_texts(&a, &b, mode), 0);
}

// A comparison of two strings, the right one given in the code, held by a
// word or read by a short path: the logic the comparison's function gives
// in place of the left (nothing allocates, runs or fails).
[[gnu::noinline]] bool string_comparison(const FastTarget& t, Cell* left, const Cell& operand,
                                         const Cell* found) {
    if (t.kind != FAST_KIND_COMPARE || !left->is(TYPE_STRING)) return false;
    if (operand.is(TYPE_PATH)) found = path_value(operand);
    if (!found || !found->is(TYPE_STRING)) return false;
    *left = logic::make_value(text_comparison_holds(*left, *found, t.op));
    return true;
}

// The operator t on the number *left and a right operand given in the
// code, held by a word, read by a short path or worked out by a paren holding
// one pure expression, the result in place of the left. found: the operand
// cell, or the value its word holds (nullptr for none). Running a paren
// would look for a Ctrl-C: none may wait.
[[gnu::noinline]] bool number_operation(const FastTarget& t, Cell* left, const Cell& operand,
                                        const Cell* found, uint32_t depth) {
    if (!number_q(*left)) return string_comparison(t, left, operand, found);
    if (operand.is(TYPE_PATH)) found = path_value(operand);
    if (found && number_q(*found)) return number_step(t, left, *found);
    if (!operand.is(TYPE_PAREN) || depth >= PURE_DEPTH || !operand.data2 || g_interrupt) return false;
    memory::SeriesBuffer* b = buf(operand.data2);
    const uint32_t tail = b->used() / CELL;
    uint32_t p = head_of(operand);
    Cell right;
    return pure_expression(b->head_cell(), tail, p, &right, depth + 1) && p == tail &&
           number_step(t, left, right);
}

// The pure expression at pos of cells up to tail: its value in *out and pos
// past it, else false with pos as it was. A paren operand is gone into in
// the same loop, the place after it kept, so a whole expression takes one
// call.
bool pure_expression(const Cell* cells, uint32_t tail, uint32_t& pos, Cell* out, uint32_t depth) {
    struct Place {
        const Cell* cells;
        uint32_t tail;
        uint32_t p;
    };
    Place outer[PURE_DEPTH];
    uint32_t open = 0;  // parens gone into
    uint32_t p = pos;
    for (;;) {
        if (p >= tail) return false;
        const Cell& c = cells[p];
        if (!c.is(TYPE_PAREN)) break;
        if (depth + open >= PURE_DEPTH || !c.data2 || g_interrupt) return false;
        outer[open++] = Place{cells, tail, p + 1};
        memory::SeriesBuffer* b = buf(c.data2);
        tail = b->used() / CELL;
        p = head_of(c);
        cells = b->head_cell();
    }
    if (!pure_operand(cells[p], out)) return false;
    p++;
    for (;;) {
        while (p < tail && cells[p].is(TYPE_WORD)) {
            const Cell* op = operator_word_value(&cells[p]);
            if (!op || !op->is(TYPE_OP)) break;  // a word that starts the next expression
            if (p + 1 >= tail) return false;
            const FastTarget* t = operator_target(op);
            if (!t) return false;
            // Integers inline; floats, paths and parens out of line.
            const Cell& operand = cells[p + 1];
            const Cell* right = operand.is(TYPE_WORD) ? pure_word_value(&operand) : &operand;
            bool done;
            if (right && right->type() == out->type() && out->is(TYPE_INTEGER))
                done = integer_step(*t, out, right->as_int());
            else if (right && right->type() == out->type() && out->is(TYPE_FLOAT))
                done = float_float_step(*t, out, *right);
            else
                done = number_operation(*t, out, operand, right, depth + open);
            if (!done) return false;
            p += 2;
        }
        if (!open) break;
        if (p != tail) return false;  // a paren holding more than one expression
        const Place& back = outer[--open];
        cells = back.cells;
        tail = back.tail;
        p = back.p;
    }
    pos = p;
    return true;
}

// Set-words whose value was found not to be a pure expression, by the
// block's node and the value's position: the pure expressions are not tried
// there again for a while (`s: s + (v/:j * either t [f i] [f j])` fails
// each round after reading half of it). Only a hint: a stale one costs the
// general way, which is always right. Each collection forgets them (nodes
// are reused).
struct NotPure {
    NodeId node = 0;
    uint32_t pos = 0;
    uint32_t skips = 0;  // rounds left before the pure expressions are tried again
};
constexpr uint32_t NOT_PURE_HINTS = 256;
constexpr uint32_t NOT_PURE_SKIPS = 64;
NotPure g_not_pure[NOT_PURE_HINTS];

inline NotPure& not_pure_hint(NodeId node, uint32_t pos) {
    return g_not_pure[(node * 31u + pos) % NOT_PURE_HINTS];
}

// ---------------------------------------------------------------- plain calls

// A call without path, call flags or infix operand: the arguments are the
// normal ones, in spec order, up to the first refinement. This is the call of
// almost every word in running code, so it takes the short way through the
// argument spec.

[[noreturn, gnu::noinline]] void fire_no_arg_at(const Cell& fn, const Cell& name, NodeId spec,
                                               uint32_t entry) {
    const Cell word = parameter_word(fn, parameter_of(spec, entry));
    fire(ErrorId::script_no_arg, name, word);
}

[[noreturn, gnu::noinline]] void fire_expect_at(const Cell& fn, const Cell& name, NodeId spec,
                                               uint32_t entry, uint32_t type) {
    fire_expect_arg(name, type, fn, parameter_of(spec, entry));
}

// The argument of typeset entry `entry` (a copy: fetching may move the
// cache), pushed and checked.
[[gnu::always_inline]] inline Flow fetch_plain(const Cell& fn, const Cell& name, NodeId spec,
                                               uint32_t entry, const Cell& ts, const Code& code,
                                               View& v, uint32_t& pos) {
    const uint32_t cls = ts.header & CLASS_MASK;
    if (pos >= v.tail) [[unlikely]] {
        if (cls == CLASS_LITERAL && typeset::has(&ts, TYPE_UNSET)) {
            *stack::push_cell() = unset_value();
            return Flow::normal;
        }
        fire_no_arg_at(fn, name, spec, entry);
    }
    if (cls == CLASS_NORMAL) {
        if (Flow flow = eval_inline(code, v, pos, false, false); flow != Flow::normal) return flow;
    } else {
        if (Flow flow = fetch_one(code, pos, cls, false, false); flow != Flow::normal) return flow;
        v = view_of(code);
    }
    const uint32_t type = stack::g_top[-1].type();
    if (!typeset::has(&ts, type)) [[unlikely]]
        fire_expect_at(fn, name, spec, entry, type);
    return Flow::normal;
}

// The arguments up to the first refinement; answers the entry after the last
// one fetched (a refinement, the local count or the end) in *stop.
inline Flow fetch_plain_arguments(const Cell& fn, const Cell& name, NodeId spec, const Code& code,
                                  uint32_t& pos, uint32_t* stop) {
    const uint32_t n = length_of(spec);
    View v = view_of(code);
    uint32_t i = 0;
    for (; i < n; i++) {
        const Cell e = cells_of(spec)[i];  // re-read: fetching evaluates code
        if (e.is(TYPE_TYPESET)) {
            if ((e.header & CLASS_MASK) == CLASS_RETURN) continue;
            if (Flow flow = fetch_plain(fn, name, spec, i, e, code, v, pos); flow != Flow::normal)
                return flow;
        } else {
            break;  // a refinement, or the count of local slots
        }
    }
    *stop = i;
    return Flow::normal;
}

// What a plain call needs of a function's argument spec, kept in a small
// table by more-block so that a call walks no series: the accepted types of
// the leading arguments, the cells a function pushes after them (false for
// a refinement and for /local, none! for the rest) and a native's
// refinement slots. Every collection empties the table, since only a
// collection frees a more-block's node for reuse.
constexpr uint32_t SHAPE_ARGS = 8;
constexpr uint32_t SHAPE_TABLE = 256;  // the tables kept by more-block beside the shapes
// A program calling the methods of many objects (a function value each)
// keeps more shapes than functions of its own.
constexpr uint32_t SHAPE_SLOTS = 1024;
struct alignas(128) Shape {  // a power of two: a table index is one shift
    // A method call reads only the first 64 bytes: spec to compiled.
    // spec and more lie as a cell's words 2 and 3 do: one compare finds both
    NodeId spec = 0;    // the function's spec block
    NodeId more = 0;    // 0: no entry
    uint8_t type = 0;
    uint8_t simple = 0;  // else the call takes the general way
    uint8_t args = 0;
    uint8_t tail = 0;    // functions: cells after the arguments
    uint8_t fast = 0;    // natives and actions: the kind of their fast path (start-up values)
    uint8_t fast_op = 0;
    uint8_t unchecked = 0;  // routines: no argument check can fail
    uint8_t user_body = 0;  // functions: the body is a user block with a series
    uint8_t tested_type = 0;  // routines: 1 + the type a one-argument type test answers for
    uint8_t one_branch = 0;   // functions: the body looked like one branch when shaped
    uint8_t not_pure = 0;     // functions: no pure program can run a call
    uint8_t quoted = 0;       // natives: bit k, argument k is taken as written (then not simple)
    uint8_t shared_runs = 0;
    // a pending method's shape whose image's program runs it with no copy
    // made: kept for pure programs alone (with stand_in 0), or in the table
    // for an image whose blocks may leave a run (with stand_in set: the
    // evaluator's steps run a copy, copied_for_steps)
    uint8_t image_pending = 0;
    // a method running a shared image: the context the run's frame fills
    // (the prototype function's), the image's stand-in and the object it
    // stands in for (stand_in 0: the function runs its own body; object is
    // then a copy's object for the image's program, see image below)
    NodeId frame_context = 0;
    NodeId stand_in = 0;
    NodeId object = 0;
    // a method whose body was copied from its prototype's image (image 0:
    // none, or the copy no longer holds it): the image's stand-in and the
    // prototype function's context; pure programs run the image's program
    // for it while the copy holds the image, as last found when the count
    // of writes to code was image_seen (the copy's object then in object)
    NodeId image = 0;
    uint64_t image_seen = 0;
    function::Compiled compiled = nullptr;  // functions: their compiled body, if any
    uint32_t slots = 0;  // natives and actions: refinement slots
    uint32_t tested_typeset = 0;  // routines: the symbol of the typeset word a one-argument test reads
    uint64_t falses = 0; // bit k: tail cell k is logic false, else none!
    uint64_t accept[SHAPE_ARGS] = {};
    Cell body{};         // functions: the more-block's body, set once at creation
    uint32_t body_head = 0;  // functions: the body's head, never negative
    NodeId image_stand_in = 0;
    NodeId image_frame = 0;
    // An empty shape is all zero bits: the table lies in pages never written
    // until a shape is put there.
    union {
        RoutineEntry routine{};  // routines: the entry the more-block holds
        natives::Entry entry;    // natives and actions: their table entry, if any
    };
};
static_assert(sizeof(Shape) == 256);
static_assert(offsetof(Shape, compiled) + sizeof(function::Compiled) <= 64);
Shape g_shapes[SHAPE_SLOTS];  // sets of two entries
// A more-block's place in a table of `size` entries (a power of two): node
// numbers come in strides (each object's methods are made together), which
// a plain remainder would crowd into a few places.
template <uint32_t size> inline uint32_t more_slot(NodeId more) {
    static_assert((size & (size - 1)) == 0 && size > 1);
    return (more * 0x9E3779B1u) >> (32 - std::countr_zero(size));
}
inline Shape* shape_set(const Cell& fn) { return &g_shapes[more_slot<SHAPE_SLOTS / 2>(fn.data3) * 2]; }
uint32_t g_shape_epoch = 1;

// A shape pushed out of the table is kept here until the next collection,
// found from its function's argument-spec cache cell (word 1 the epoch,
// word 3 its number + 1): a program calling more functions than the table
// holds (a method of each of many objects) copies a shape back rather than
// building it again. Chunks never move.
constexpr uint32_t KEPT_CHUNK = 64;  // shapes are 256 bytes: 16 KB a chunk
constexpr uint32_t KEPT_LIMIT = 256 * KEPT_CHUNK;  // 4 MB at most
std::vector<std::unique_ptr<Shape[]>> g_kept_chunks;
uint32_t g_kept = 0;

const Shape* kept_shape(const Cell& fn) {
    const Cell& cache = cells_of(fn.data3)[function::MORE_ARGUMENTS];
    if (!cache.is(TYPE_BLOCK) || cache.data1 != g_shape_epoch || cache.data3 == 0) return nullptr;
    const uint32_t i = cache.data3 - 1;
    if (i >= g_kept) return nullptr;
    const Shape* kept = &g_kept_chunks[i / KEPT_CHUNK][i % KEPT_CHUNK];
    return kept->more == fn.data3 && kept->spec == fn.data2 && kept->type == fn.type() ? kept : nullptr;
}

void keep_shape(const Shape& sh) {
    Cell& cache = buf(sh.more)->head_cell()[function::MORE_ARGUMENTS];
    if (!cache.is(TYPE_BLOCK)) return;
    uint32_t i;
    if (cache.data1 == g_shape_epoch && cache.data3 && cache.data3 <= g_kept) {
        i = cache.data3 - 1;  // kept before: its place again
    } else {
        if (g_kept >= KEPT_LIMIT) return;
        if (g_kept / KEPT_CHUNK == g_kept_chunks.size())
            g_kept_chunks.push_back(std::make_unique<Shape[]>(KEPT_CHUNK));
        i = g_kept++;
        cache.data1 = g_shape_epoch;
        cache.data3 = g_kept;
    }
    g_kept_chunks[i / KEPT_CHUNK][i % KEPT_CHUNK] = sh;
}

// Each collection: shapes are made again, and the stack context mirrored
// for look-ups is forgotten (its node may have been freed).
void forget_branch_bodies();
void forget_refinements();
namespace pure {
const Shape* image_copy_shape(const Cell& fn, const function::ImageCopy& from);
void forget(bool collecting);
void sift();
extern uint32_t g_shut;
constexpr uint32_t MAX_SHUT_BODIES = 4;
extern NodeId g_shut_bodies[MAX_SHUT_BODIES];
extern uint32_t g_shut_bodies_count;
}
// A method given a copy of its body drops a shape that runs its shared image.
void forget_shape_of(const Cell& fn) {
    Shape* set = shape_set(fn);
    for (uint32_t i = 0; i < 2; i++)
        if (set[i].more == fn.data3) set[i] = Shape{};
    if (const Shape* kept = kept_shape(fn)) const_cast<Shape*>(kept)->more = 0;
}

void forget_shapes_and_values(bool collecting) {
    g_shape_epoch++;  // routine entries and kept shapes
    g_kept = 0;
    // Emptied by their keys alone: an entry whose key is 0 matches no
    // function and is written whole when put to use (so with the
    // refinements and the branch bodies).
    for (Shape& sh : g_shapes) sh.spec = sh.more = 0;
    std::fill(std::begin(g_not_pure), std::end(g_not_pure), NotPure{});
    stack::forget_values_context();
    forget_branch_bodies();
    forget_refinements();
    pure::forget(collecting);
}
void forget_shapes_and_values() { forget_shapes_and_values(false); }
// A collection's marker: the programs that survive it are sifted once it
// has marked.
void forget_at_collection() { forget_shapes_and_values(true); }

// A typeset keeps type t as bit 7 - t % 8 of its byte t / 8: each byte
// reversed gives the mask's byte.
uint64_t type_mask(const Cell& ts) {
    static constexpr auto reversed = [] {
        std::array<uint8_t, 256> r{};
        for (uint32_t b = 0; b < 256; b++)
            for (uint32_t k = 0; k < 8; k++)
                if (b & (1u << k)) r[b] |= uint8_t(0x80u >> k);
        return r;
    }();
    uint8_t bytes[8];
    std::memcpy(bytes, &ts.data1, sizeof bytes);
    uint64_t mask = 0;
    for (uint32_t k = 0; k < 8; k++) mask |= uint64_t(reversed[bytes[k]]) << (8 * k);
    return mask;
}

// A body that may be one branch native on a condition and literal blocks
// (branch_body looks closer at every call).
bool one_branch_body_q(NodeId body, uint32_t head) {
    const uint32_t n = length_of(body);
    if (head + 4 > n || head + 7 < n) return false;
    const Cell* c = cells_of(body) + head;
    return c[0].is(TYPE_WORD) && c[1].is(TYPE_WORD) &&
           (c[n - head - 1].is(TYPE_BLOCK) || c[n - head - 2].is(TYPE_BLOCK));
}

// The newest shape first, the one it displaces second: two functions called
// in turn whose more-blocks share a set no longer rebuild each other's shape
// at every call (a holder of the moved entry finds it again through
// shape_again).
const Shape& put_shape(const Cell& fn, const Shape& sh) {
    Shape* set = shape_set(fn);
    if (set[1].more) keep_shape(set[1]);
    set[1] = set[0];
    set[0] = sh;
    return set[0];
}

// The shape of the first method of each pending record method shaped since
// the last collection, with no more-block and object: the methods made from
// one prototype share their spec, argument-spec cache and image, so another
// method of the same record method takes a copy of it.
struct MethodShape {
    Shape shape;
    NodeId record = 0;
    uint32_t k = 0;
    uint32_t epoch = 0;
    NodeId table = 0;  // the word table the image's function words index
    NodeId cache = 0;  // the argument-spec cache
};
constexpr uint32_t METHOD_SHAPES = 64;
MethodShape g_method_shapes[METHOD_SHAPES];
inline MethodShape& method_shape_slot(const function::SharedKey& key) {
    return g_method_shapes[((key.record + key.k) * 0x9E3779B1u) >> (32 - std::countr_zero(METHOD_SHAPES))];
}

bool image_program_made(NodeId image);

// fn's shape copied from the one kept for its record method, or nullptr.
const Shape* method_shape(const Cell& fn, const function::SharedKey& key) {
    const MethodShape& m = method_shape_slot(key);
    if (m.epoch != g_shape_epoch || m.record != key.record || m.k != key.k ||
        m.table != key.table || m.shape.spec != fn.data2 ||
        (m.shape.image_pending && !image_program_made(m.shape.image)))
        return nullptr;
    Cell& cache = buf(fn.data3)->head_cell()[function::MORE_ARGUMENTS];
    if (!cache.is(TYPE_BLOCK)) cache = make_cell(TYPE_BLOCK, 0, m.cache, 0);
    Shape sh = m.shape;
    sh.more = fn.data3;
    sh.object = key.object;
    return &put_shape(fn, sh);
}

// Moves when a shape of a kind not met before is made: a function's own, or
// the first of a prototype's method (its other objects' come quietly from
// it). A compile that missed shapes waits for it to move (remake_program).
uint32_t g_new_shapes = 0;

void keep_method_shape(const Shape& sh, const function::SharedKey& key, NodeId cache) {
    g_new_shapes++;
    MethodShape& m = method_shape_slot(key);
    m.shape = sh;
    m.shape.more = 0;
    m.shape.object = 0;
    m.record = key.record;
    m.k = key.k;
    m.epoch = g_shape_epoch;
    m.table = key.table;
    m.cache = cache;
}

// What fn's argument-spec cache spec tells of its calls, into sh; whether
// they are simple (plain arguments, few enough).
bool shape_from_spec(const Cell& fn, NodeId spec, Shape& sh) {
    sh.more = fn.data3;
    sh.spec = fn.data2;
    sh.type = uint8_t(fn.type());
    const bool native = fn.is(TYPE_NATIVE) || fn.is(TYPE_ACTION);
    const uint32_t n = length_of(spec);
    const Cell* e = cells_of(spec);
    bool simple = true;
    // A return: after the arguments takes no cell (a return: before one
    // would shift the entries the error reports name).
    bool returned = false;
    uint32_t i = 0, args = 0;
    for (; i < n && e[i].is(TYPE_TYPESET); i++) {
        const uint32_t cls = e[i].header & CLASS_MASK;
        if (cls == CLASS_RETURN) {
            returned = true;
        } else if (native && (cls == CLASS_LITERAL || cls == CLASS_GET) && !returned &&
                   args < SHAPE_ARGS) {
            sh.quoted |= uint8_t(1u << args);
            sh.accept[args++] = type_mask(e[i]);
        } else if (cls != CLASS_NORMAL || returned || args >= SHAPE_ARGS) {
            simple = false;
            args++;
        } else {
            sh.accept[args++] = type_mask(e[i]);
        }
    }
    sh.args = uint8_t(args);
    uint32_t tail = 0;
    for (; i < n; i++) {
        if (e[i].is(TYPE_REFINEMENT)) {
            if (tail < 64) sh.falses |= uint64_t(1) << tail;
            tail++;
        } else if (e[i].is(TYPE_TYPESET)) {
            if ((e[i].header & CLASS_MASK) != CLASS_RETURN) tail++;
        } else if (e[i].is(TYPE_INTEGER)) {
            const uint32_t count = uint32_t(e[i].as_int());
            if (native) {
                sh.slots = count;
                if (count > FAST_SLOTS) simple = false;
            } else if (count) {
                if (tail < 64) sh.falses |= uint64_t(1) << tail;
                tail += count;
            }
        }
    }
    if (!native && tail > 64) simple = false;
    sh.tail = uint8_t(native ? 0 : std::min<uint32_t>(tail, 255));
    return simple;
}

// The body fields of the shape of a function running body itself.
void own_body_shape(const Cell& fn, const Cell& body, Shape& sh) {
    sh.compiled = function::compiled(fn);
    sh.body = body;
    sh.user_body = block::any_block_q(sh.body.type()) && sh.body.data2 &&
                   !(buf(sh.body.data2)->flags & memory::LIBRARY_FLAG);
    sh.body_head = head_of(sh.body);
    sh.one_branch = sh.user_body && one_branch_body_q(sh.body.data2, sh.body_head);
}

// fn: a copy (building the argument spec allocates).
[[gnu::noinline]] const Shape& build_shape(const Cell& fn) {
    if (const Shape* kept = kept_shape(fn)) return put_shape(fn, *kept);
    function::SharedKey key;
    const bool method = function::shared_key(fn, &key);
    if (method)
        if (const Shape* copied = method_shape(fn, key)) return *copied;
    function::ImageCopy from;
    if (!method && function::image_of_copy(fn, &from))
        if (const Shape* copied = pure::image_copy_shape(fn, from)) {
            g_new_shapes++;
            return *copied;
        }
    const NodeId spec = spec_cache(fn);
    Shape sh;
    const bool native = fn.is(TYPE_NATIVE) || fn.is(TYPE_ACTION);
    const bool simple = shape_from_spec(fn, spec, sh);
    function::SharedBody shared;
    if (fn.is(TYPE_FUNCTION) && function::shared_body(fn, &shared, true) &&  // may allocate
        (!shared.copies_only || image_program_made(shared.image.data2))) {
        sh.body = shared.image;
        sh.user_body = 1;
        sh.body_head = head_of(sh.body);
        sh.frame_context = shared.function_context;
        sh.stand_in = shared.stand_in;
        sh.object = shared.object;
        if (shared.copies_only) {  // the copies' program, else a copy (copied_for_steps)
            sh.image_pending = 1;
            sh.image = shared.image.data2;
            sh.image_stand_in = shared.stand_in;
            sh.image_frame = shared.function_context;
        }
    } else if (fn.is(TYPE_FUNCTION)) {
        own_body_shape(fn, function::exposed_body(fn), sh);  // (exposing may allocate)
        function::ImageCopy copied;
        if (sh.user_body && function::image_of_copy(fn, &copied)) {
            sh.image = copied.image;
            sh.image_stand_in = copied.stand_in;
            sh.image_frame = copied.function_context;
            if (method) {  // copied just now: the image's code, its words moved to the object
                sh.image_seen = memory::g_code_writes;
                sh.object = key.object;
            }
        }
    }
    if (fn.is(TYPE_ROUTINE)) {
        sh.routine = routine_entry_read(fn);
        if (!(fn.header & routine::CELL_ARGUMENTS_FLAG)) sh.unchecked = routine_checks_nothing(fn);
        const int32_t tested = routine::tested_type(sh.routine.entry);
        const bool test = sh.unchecked && sh.args == 1 && sh.tail == 0 && sh.routine.return_type == TYPE_LOGIC &&
                          !(fn.header & routine::CELL_ARGUMENTS_FLAG);
        if (tested >= 0 && test) sh.tested_type = uint8_t(tested + 1);
        if (test) sh.tested_typeset = routine::tested_typeset(sh.routine.entry);
    }
    // Quoted arguments keep a native off the ways that evaluate every
    // argument; call_quoted_native takes it when the rest is simple.
    sh.simple = simple && !sh.quoted;
    if (!simple) sh.quoted = 0;
    if (native) sh.entry = entry_of(fn);
    if (const FastTarget* t = native ? fast_target(fn) : nullptr) {
        sh.fast = t->kind;
        sh.fast_op = t->op;
    }
    if (method && sh.stand_in) keep_method_shape(sh, key, spec);
    if (!method) g_new_shapes++;
    return put_shape(fn, sh);
}

// A function's argument-spec cache once the evaluator has built it, else
// 0 (any other value too).
NodeId built_spec_cache(const Cell& fn) {
    if (!fn.is(TYPE_FUNCTION) || !fn.data3 || !fn.data2) return 0;
    memory::SeriesBuffer* const more = buf(fn.data3);
    if (more->used() <= function::MORE_ARGUMENTS * CELL) return 0;
    const Cell& cache = more->head_cell()[function::MORE_ARGUMENTS];
    return cache.is(TYPE_BLOCK) ? cache.data2 : 0;
}

// A plain function's shape made with nothing allocated: build_shape's once
// the evaluator has built its argument-spec cache (a shape found means a
// cache built: callers holding one may read the cache and must not
// allocate). nullptr for any other function.
const Shape* plain_shape_quietly(const Cell& fn) {
    if (!built_spec_cache(fn)) return nullptr;
    const Cell body = cells_of(fn.data3)[function::MORE_BODY];
    if (function::pending_q(body) ||
        (body.data2 && block::any_block_q(body.type()) &&
         (buf(body.data2)->flags & memory::TEMPLATE_BODY_FLAG)))
        return nullptr;
    return &build_shape(fn);
}

// The shape of a prototype's method whose body is the template its
// objects' methods copy, made with nothing allocated and kept nowhere: its
// shape of its own exposes the body, copying it for the function first
// (when the evaluator calls it). Read by a compile that takes a make's
// prototype for the object made, whose methods are copies of these. False
// for any other function, or before its argument-spec cache is built.
bool template_shape_quietly(const Cell& fn, Shape* out) {
    const NodeId spec = built_spec_cache(fn);
    if (!spec) return false;
    const Cell body = cells_of(fn.data3)[function::MORE_BODY];
    if (!body.is(TYPE_BLOCK) || function::pending_q(body) || !body.data2 ||
        !(buf(body.data2)->flags & memory::TEMPLATE_BODY_FLAG))
        return false;
    Shape sh;
    const bool simple = shape_from_spec(fn, spec, sh);
    own_body_shape(fn, body, sh);
    sh.simple = simple;
    *out = sh;
    return true;
}

inline bool shape_holds(const Shape& sh, const Cell& fn) {
    uint64_t key, have;
    std::memcpy(&key, &fn.data2, sizeof key);
    std::memcpy(&have, &sh.spec, sizeof have);
    return have == key && sh.type == fn.type();
}

// fn's table entry when it holds fn's shape, else nullptr.
inline const Shape* shape_found(const Cell& fn) {
    const Shape* set = shape_set(fn);
    if (shape_holds(set[0], fn)) [[likely]]
        return set;
    if (shape_holds(set[1], fn)) return set + 1;
    return nullptr;
}
inline const Shape& shape_of(const Cell& fn) {
    if (const Shape* sh = shape_found(fn)) [[likely]]
        return *sh;
    return build_shape(fn);
}

// The table entry of fn again after code ran: the calls it made may have put
// another function's shape in its slot. An entry for fn's more-block is
// fn's own even after a collection: the call keeps fn, and its more-block, alive,
// and no other value of a type that has shapes shares a more-block.
inline const Shape* shape_again(const Shape* sh, const Cell& fn) {
    if (sh->more == fn.data3) [[likely]]
        return sh;
    return &shape_of(fn);
}

// A block! in the code at pos with no operator after it: pushed as
// evaluating it would push it, with no tracer to tell.
inline bool push_literal_block(const View& v, uint32_t& pos) {
    if (pos >= v.tail || g_trace_switch) return false;
    const Cell* c = v.cells + pos;
    if (!c->is(TYPE_BLOCK) || operator_at(v, pos + 1)) return false;
    stack::push(c);
    pos++;
    return true;
}

// Argument i of a plain call that takes its value from the code, fetched
// and checked.
[[gnu::always_inline]] inline Flow fetch_argument(const Cell& fn, const Cell& name, const Shape*& sh,
                                                  const Code& code, View& v, uint32_t& pos,
                                                  uint32_t i) {
    if (pos >= v.tail) [[unlikely]]
        fire_no_arg_at(fn, name, spec_cache(fn), i);
    if (Flow flow = eval_inline(code, v, pos, false, false); flow != Flow::normal) return flow;
    sh = shape_again(sh, fn);
    const uint32_t type = stack::g_top[-1].type();
    if (!((sh->accept[i] >> type) & 1)) [[unlikely]]
        fire_expect_at(fn, name, spec_cache(fn), i, type);
    return Flow::normal;
}

// The leading arguments of a plain call from the first on, fetched and
// checked. A branch native's blocks are taken straight from the code where
// they stand there.
template <bool BRANCH = false>
[[gnu::always_inline]] inline Flow fetch_shaped(const Cell& fn, const Cell& name, const Shape*& sh,
                                                const Code& code, View v, uint32_t& pos,
                                                uint32_t first = 0) {
    for (uint32_t i = first; i < sh->args; i++) {
        if (BRANCH && i > 0 && push_literal_block(v, pos)) {
            if (!((sh->accept[i] >> TYPE_BLOCK) & 1)) [[unlikely]]
                fire_expect_at(fn, name, spec_cache(fn), i, TYPE_BLOCK);
            continue;
        }
        if (Flow flow = fetch_argument(fn, name, sh, code, v, pos, i); flow != Flow::normal)
            return flow;
    }
    return Flow::normal;
}
template <bool BRANCH = false>
[[gnu::always_inline]] inline Flow fetch_shaped(const Cell& fn, const Cell& name, const Shape*& sh,
                                                const Code& code, uint32_t& pos, uint32_t first = 0) {
    return fetch_shaped<BRANCH>(fn, name, sh, code, view_of(code), pos, first);
}

// Other counts of a native's arguments, out of line.
[[gnu::noinline]] Flow fetch_shaped_out(const Cell& fn, const Cell& name, const Shape*& sh,
                                        const Code& code, View v, uint32_t& pos) {
    return fetch_shaped(fn, name, sh, code, v, pos);
}

// Argument i of a native, fetched and checked. While ran is false no
// tracer is installed and nothing has run since the shape was found, so
// neither is looked at again until an argument runs code.
[[gnu::always_inline]] inline Flow fetch_native_argument(const Cell& fn, const Cell& name,
                                                         const Shape*& sh, const Code& code,
                                                         View& v, uint32_t& pos, uint32_t i,
                                                         bool& ran) {
    if (ran) [[unlikely]]
        return fetch_argument(fn, name, sh, code, v, pos, i);
    if (pos >= v.tail) [[unlikely]]
        fire_no_arg_at(fn, name, spec_cache(fn), i);
    if (Flow flow = eval_argument(code, v, pos, ran); flow != Flow::normal) return flow;
    if (ran) sh = shape_again(sh, fn);
    const uint32_t type = stack::g_top[-1].type();
    if (!((sh->accept[i] >> type) & 1)) [[unlikely]]
        fire_expect_at(fn, name, spec_cache(fn), i, type);
    return Flow::normal;
}

// A native's arguments: one or two, the common counts, with no loop. ran:
// as fetch_native_argument; other counts count as running code.
[[gnu::always_inline]] inline Flow fetch_native_arguments(const Cell& fn, const Cell& name,
                                                          const Shape*& sh, const Code& code,
                                                          View v, uint32_t& pos, bool& ran) {
    const uint32_t args = sh->args;
    if (args - 1 > 1) [[unlikely]] {
        ran = true;
        return fetch_shaped_out(fn, name, sh, code, v, pos);
    }
    if (Flow flow = fetch_native_argument(fn, name, sh, code, v, pos, 0, ran); flow != Flow::normal)
        return flow;
    if (args == 1) return Flow::normal;
    return fetch_native_argument(fn, name, sh, code, v, pos, 1, ran);
}


// The count blocks (one or two) after a branch native's condition, all
// literal blocks in the code with no operator after the last and room for
// them on the stack: pushed at once, as evaluating them would push them,
// with no tracer to tell. False, with nothing pushed, when they must be
// fetched one by one.
inline bool push_literal_blocks(const View& v, uint32_t& pos, uint32_t count, const Shape* sh) {
    if (count - 1 > 1 || pos + count > v.tail || g_trace_switch || stack::g_top + count >= stack::g_end)
        return false;
    const Cell* c = v.cells + pos;
    if (!c[0].is(TYPE_BLOCK) || !c[count - 1].is(TYPE_BLOCK) || operator_at(v, pos + count) ||
        !(((sh->accept[1] & sh->accept[count]) >> TYPE_BLOCK) & 1))
        return false;
    Cell* const top = stack::g_top;
    top[0] = c[0];
    top[count - 1] = c[count - 1];
    stack::g_top = top + count;
    pos += count;
    return true;
}

// A string operand of a condition: a string in the code, held by a word of
// the running function or the global context, or read by a short path; else
// nullptr.
inline const Cell* leaf_string_operand(const Cell* cell) {
    const Cell* value = cell->is(TYPE_WORD)   ? located_value(cell)
                        : cell->is(TYPE_PATH) ? path_value(*cell)
                                              : cell;
    return value && value->is(TYPE_STRING) ? value : nullptr;
}

// fused_condition for two strings (`name = "x"`, `a/key < b/key`): compared
// as the comparison's function compares them, which for two strings
// allocates nothing, runs nothing and raises nothing.
[[gnu::noinline]] bool fused_string_condition(const Cell& fn, const Cell& name, const Shape* sh,
                                              const Cell* c, uint32_t& pos) {
    const Cell* left = leaf_string_operand(c);
    const Cell* op;
    const FastTarget* t;
    const Cell* right;
    if (!left || !(op = located_value(c + 1)) || !op->is(TYPE_OP) || !(t = operator_target(op)) ||
        t->kind != FAST_KIND_COMPARE || !(right = leaf_string_operand(c + 2)))
        return false;
    const Cell result = logic::make_value(text_comparison_holds(*left, *right, t->op));
    stack::push(&result);
    pos += 3;
    if (!((sh->accept[0] >> TYPE_LOGIC) & 1)) [[unlikely]]
        fire_expect_at(fn, name, spec_cache(fn), 0, TYPE_LOGIC);
    return true;
}

// A condition `word op value` before a block: a word of the running function
// or the global context holding a number, a built-in comparison, a number
// given in the code or held by such a word. Pushed, compared as
// eval_inline and eval_infix would (nothing can run or fail), and checked;
// false, with nothing done, for any other condition or with a tracer.
inline bool fused_condition(const Cell& fn, const Cell& name, const Shape* sh, View v,
                            uint32_t& pos) {
    if (pos + 3 >= v.tail || g_trace_switch) return false;
    const Cell* c = v.cells + pos;
    if (!c[1].is(TYPE_WORD) || !c[3].is(TYPE_BLOCK)) return false;
    if (!c[0].is(TYPE_WORD)) return fused_string_condition(fn, name, sh, c, pos);
    const Cell* left = located_value(c);
    if (left && left->is(TYPE_STRING)) return fused_string_condition(fn, name, sh, c, pos);
    const Cell* op;
    const FastTarget* t;
    const Cell* right;
    if (!left || !number_q(*left) || !(op = located_value(c + 1)) || !op->is(TYPE_OP) ||
        !(t = operator_target(op)) || t->kind != FAST_KIND_COMPARE ||
        !(right = leaf_number_operand(c + 2)))
        return false;
    Cell* const entry = stack::push(left);
    number_step(*t, entry, *right);
    pos += 3;
    if (!((sh->accept[0] >> TYPE_LOGIC) & 1)) [[unlikely]]
        fire_expect_at(fn, name, spec_cache(fn), 0, TYPE_LOGIC);
    return true;
}

// A branch native's condition, then its blocks.
[[gnu::always_inline]] inline Flow fetch_branch(const Cell& fn, const Cell& name, const Shape*& sh,
                                                const Code& code, View v, uint32_t& pos) {
    if (sh->args < 2) [[unlikely]]
        return fetch_shaped<true>(fn, name, sh, code, v, pos);
    if (!fused_condition(fn, name, sh, v, pos))
        if (Flow flow = fetch_argument(fn, name, sh, code, v, pos, 0); flow != Flow::normal)
            return flow;
    if (push_literal_blocks(v, pos, sh->args - 1u, sh)) [[likely]]
        return Flow::normal;
    return fetch_shaped<true>(fn, name, sh, code, pos, 1);
}

// The cells a shaped call pushes after its arguments (a shape keeps at most
// 64). The end of the stack is looked at once; near it they go one by one,
// so an overflow comes at the cell where it always did.
[[gnu::noinline]] void push_tail_slowly(const Shape* sh) {
    for (uint32_t k = 0, n = sh->tail; k < n; k++)
        *stack::push_cell() = ((sh->falses >> k) & 1) ? logic::make_value(false) : none_value();
}

inline void push_tail(const Shape* sh) {
    const uint32_t n = sh->tail;
    if (!n) return;
    Cell* const c = stack::g_top;
    if (c + n >= stack::g_end) [[unlikely]]
        return push_tail_slowly(sh);
    stack::g_top = c + n;
    // none or false by one bit of the shape: only the header word differs
    // (false is logic! 0, the type after none!)
    static_assert(TYPE_LOGIC == TYPE_NONE + 1 && sizeof(Cell) == 16);
    uint64_t falses = sh->falses;
    if (n <= 4) {
        // a few cells: each written as two 8-byte words
        for (uint32_t k = 0; k < n; k++, falses >>= 1) {
            const uint64_t words[2] = {TYPE_NONE + (falses & 1), 0};
            std::memcpy(static_cast<void*>(c + k), words, sizeof words);
        }
        return;
    }
    // A frame of many words (a library function's locals): all none two
    // cells a store pair, then the few false headers over them.
#if defined(__SSE2__)
    const __m128i none = _mm_set_epi64x(0, TYPE_NONE);
    uint32_t k = 0;
    for (; k + 1 < n; k += 2) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(c + k), none);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(c + k + 1), none);
    }
    if (k < n) _mm_storeu_si128(reinterpret_cast<__m128i*>(c + k), none);
#else
    const uint64_t none[2] = {TYPE_NONE, 0};
    for (uint32_t k = 0; k < n; k++) std::memcpy(static_cast<void*>(c + k), none, sizeof none);
#endif
    for (; falses; falses &= falses - 1) c[std::countr_zero(falses)].header = TYPE_LOGIC;
}

// The end of a call of a user function on the way a tracer may see, its
// body run: the frame comes off and the result goes to slot.
[[gnu::noinline]] Flow end_user_call(Flow flow, const stack::CallFrame* record, const Cell& name,
                                     const Code& code, uint32_t& pos, Cell* slot) {
    if (flow != Flow::normal) return pass_on(flow, record);
    stack::pop_frame();
    *slot = slot[1];
    stack::g_top = slot + 1;
    trace(TRACE_RETURN, code.node, int32_t(pos), &name, slot);
    return Flow::normal;
}

// The end of a user body that stopped early or turned a tracer on: as
// eval_function_body ends it.
[[gnu::noinline]] Flow finish_user_body(Flow flow, const Cell& fn, NodeId body,
                                        stack::CallFrame* record) {
    if (flow == Flow::normal) {
        *stack::g_base = stack::g_top[-1];
        if (g_trace_switch) {
            trace_event(TRACE_EXIT, body, int32_t(length_of(body)), nullptr, stack::g_base);
            const Cell name = stack::current_callee_word();
            trace_event(TRACE_EPILOG, body, -1, &name, &fn);
        }
    }
    return end_function_body(flow, record, stack::BODY_BYTE << 24);
}

[[gnu::noinline]] bool branch_body(const Cell& fn, const Shape* sh, View v, Cell* slot,
                                   stack::CallFrame* record, Cell* caller_base, const Cell& name,
                                   const Code& code, uint32_t& pos, Flow* out);

// A user call ending with a value (which may lie in its frame): the frame
// comes off, the value goes to slot, the function's copy, the top after it.
[[gnu::always_inline]] inline void end_call_with(const Cell& value, stack::CallFrame* record,
                                                 Cell* caller_base, Cell* slot) {
    const Cell result = value;
    stack::pop_own_frame(record, caller_base);
    *slot = result;
    stack::g_top = slot + 1;
}

// The end of a user body's run: its last value is the call's when it ran
// to its end with no tracer; else the call ends as a tracer may see it.
[[gnu::always_inline]] inline Flow end_body_run(Flow flow, const Cell& fn, NodeId body,
                                                stack::CallFrame* record, Cell* caller_base,
                                                const Cell& name, const Code& code, uint32_t& pos,
                                                Cell* slot) {
    if (flow == Flow::normal && !g_trace_switch) [[likely]] {
        end_call_with(stack::g_top[-1], record, caller_base, slot);
        return Flow::normal;
    }
    return end_user_call(finish_user_body(flow, fn, body, record), record, name, code, pos, slot);
}

// A method called this often gets a copy of its body, which pure programs
// may run: the image serves objects whose methods run a few times each.
constexpr uint8_t SHARED_RUNS = 16;

// The shape of fn, a pending method whose image holds blocks that may
// leave the run, once given a copy of its body for the evaluator's steps.
[[gnu::noinline]] const Shape* copied_for_steps(const Cell& fn) {
    function::body(fn);  // may allocate; forgets fn's shape
    return &shape_of(fn);
}

// A method's shared image run as its body (see StandInScope).
[[gnu::noinline]] Flow run_shared_steps(const Cell& fn, const Shape* sh, View v) {
    if (sh->image_pending) [[unlikely]] {  // (the callers copy first)
        sh = copied_for_steps(fn);
        const ValuesMarks values(fn.data1);
        const Flow flow = run_user_steps(sh->body.data2, sh->body_head, sh->body.data3, block_view(sh->body.data2));
        values.put_back();
        return flow;
    }
    const Cell body = sh->body;  // the run may put another function's shape in its slot
    const uint32_t head = sh->body_head;
    const bool copy_now = ++const_cast<Shape*>(sh)->shared_runs == SHARED_RUNS;
    // Held: the method may be given a copy of its body meanwhile (`make
    // self`), and the image and its stand-in be held by nothing else.
    stack::push(&body);
    Flow flow;
    {
        const ValuesMarks values(sh->frame_context);
        {
            StandInScope stand_in(sh->stand_in, sh->object);
            flow = run_user_steps(body.data2, head, body.data3, v);
        }
        values.put_back();
    }
    if (copy_now && flow == Flow::normal) function::body(fn);
    return flow;
}

// The steps of a shaped call's body in its filled frame: the function's own
// body, or a method's shared image.
template <bool Local = false>
[[gnu::always_inline]] inline Flow run_body_steps(const Cell& fn, const Shape* sh, View v) {
    if (sh->stand_in) [[unlikely]]
        return run_shared_steps(fn, sh, v);
    const ValuesMarks values(fn.data1);
    const Flow flow = run_user_steps<Local>(sh->body.data2, sh->body_head, sh->body.data3, v);
    values.put_back();
    return flow;
}

// The body of a user function called by user code with no tracer and no
// trace flag: what eval_function_body and run_block would do, with nothing
// checked twice. The result goes straight to slot, the function's copy;
// with a tracer the return event is sent too.
[[gnu::always_inline]] inline Flow run_user_body(const Cell& fn, const Shape* sh, View v,
                                                 const Cell& name, const Code& code,
                                                 uint32_t& pos, Cell* slot,
                                                 stack::CallFrame* record, Cell* caller_base) {
    if (sh->one_branch) [[unlikely]] {
        Flow flow;
        if (branch_body(fn, sh, v, slot, record, caller_base, name, code, pos, &flow)) return flow;
    }
    record->header |= stack::BODY_BYTE << 24;
    const NodeId body = sh->body.data2;
    const Flow flow = run_body_steps(fn, sh, v);
    return end_body_run(flow, fn, body, record, caller_base, name, code, pos, slot);
}

// The evaluator's run of a body whose program is made from the frame the
// run leaves (its locals set), when it ends normally or by its return.
[[gnu::noinline]] Flow run_learning_body(const Cell& fn, const Shape* sh, View v, const Cell& name,
                                         const Code& code, uint32_t& pos, Cell* slot,
                                         stack::CallFrame* record, Cell* caller_base);

// A call run by a pure program (pure_calls.inc), or dropped by it; learn:
// not run, its program to be made from the frame the evaluator's run leaves.
enum class PureOutcome : uint8_t { not_run, done, dropped, learn };
[[gnu::noinline]] PureOutcome pure_call(const Cell& fn, const Shape* sh, Cell* result);

// pure_call of fn; where no program of a pending method's image serves,
// again on the copy of the body it then gets (whose own program may).
inline PureOutcome pure_call_or_copy(const Cell& fn, const Shape*& sh, Cell* result) {
    PureOutcome outcome = pure_call(fn, sh, result);
    if (outcome == PureOutcome::not_run) sh = shape_again(sh, fn);  // a compile may have put shapes in its place
    if (outcome == PureOutcome::not_run && sh->image_pending) [[unlikely]] {
        sh = copied_for_steps(fn);
        if (!sh->not_pure) outcome = pure_call(fn, sh, result);
    }
    return outcome;
}

void learn_from_run(const Cell& fn, const Shape* sh);
[[gnu::noinline]] Flow remake_dropped_call(const Cell& fn, const Shape* sh, const Cell& name,
                                           const Code& code, uint32_t& pos, Cell* slot,
                                           stack::CallFrame* record, Cell* caller_base);

[[gnu::always_inline]] inline Flow run_shaped_body(const Cell& fn, const Cell& name,
                                                   const Shape* sh, const Code& code,
                                                   uint32_t& pos, uint32_t at, Cell* slot,
                                                   stack::CallFrame* record, Cell* caller_base);

Flow run_learning_body(const Cell& fn, const Shape* sh, View v, const Cell& name, const Code& code,
                       uint32_t& pos, Cell* slot, stack::CallFrame* record, Cell* caller_base) {
    record->header |= stack::BODY_BYTE << 24;
    const NodeId body = sh->body.data2;
    // A return leaves its value in the first slot: the argument there as the
    // call began is kept for the look (held, as nothing else may hold it;
    // a deep recursion's levels past the guards' room look at normal ends).
    Cell* const base = stack::g_base;
    Cell first = base[0];
    std::optional<GcRoot> held;
    if (sh->args && GcRoot::depth() < GcRoot::CAPACITY / 4) held.emplace(&first);
    const Flow flow = run_body_steps(fn, sh, v);
    if (flow == Flow::normal && !g_trace_switch) {
        learn_from_run(fn, shape_again(sh, fn));
    } else if ((flow == Flow::return_ || flow == Flow::exit) && held && stack::g_frame_top == record + 1 &&
               stack::g_base == base && !g_trace_switch) {
        sh = shape_again(sh, fn);  // (may allocate: before the swap)
        Cell value = base[0];
        const GcRoot kept(&value);  // (the look may make shapes, and collect)
        base[0] = first;
        learn_from_run(fn, sh);
        base[0] = value;
    }
    return end_body_run(flow, fn, body, record, caller_base, name, code, pos, slot);
}

// Leaves the result in slot, the function's copy, and the top after it, and
// sends the return event.
[[gnu::always_inline]] inline Flow call_shaped_function(const Cell& fn, const Cell& name,
                                                        const Shape* sh, const Code& code,
                                                        View v, uint32_t& pos, uint32_t at,
                                                        Cell* slot) {
    stack::CallFrame* const record = stack::g_frame_top;  // this call's frame
    Cell* const caller_base = stack::g_base;
    stack::push_interp_function_frame(&name);
    if (Flow flow = fetch_shaped(fn, name, sh, code, v, pos); flow != Flow::normal)
        return pass_on(flow, record);
    push_tail(sh);
    return run_shaped_body(fn, name, sh, code, pos, at, slot, record, caller_base);
}

// Whether a shaped function's body may run as user steps or a pure program:
// a user block, and no tracer, trace flag or library code about.
[[gnu::always_inline]] inline bool user_steps_may_run(const Cell& fn, const Shape* sh) {
    constexpr uint32_t TRACE_FLAGS = FUNCTION_UNTRACED_FLAG | FUNCTION_TRACED_FLAG;
    return !(g_trace_switch | stack::g_library_code | (fn.header & TRACE_FLAGS)) && sh->user_body;
}

// Whether a shaped function's body is a library block with steps that may
// run without eval_function_body: no tracer (library code sends no events
// of its own, and the call's events are not due) and no trace flag.
[[gnu::always_inline]] inline bool library_steps_may_run(const Cell& fn, const Shape* sh) {
    constexpr uint32_t TRACE_FLAGS = FUNCTION_UNTRACED_FLAG | FUNCTION_TRACED_FLAG;
    if (g_trace_switch | (fn.header & TRACE_FLAGS) || sh->user_body || sh->stand_in ||
        !block::any_block_q(sh->body.type()) || !sh->body.data2)
        return false;
    memory::SeriesBuffer* const b = buf(sh->body.data2);
    return (b->flags & memory::LIBRARY_FLAG) && sh->body_head < b->used() / CELL;
}

// The body of a library function, its frame filled, run as
// eval_function_body and run_block run it, with nothing looked at twice:
// its context's values at the arguments, the frame marked as a library
// body, the steps under the library's marks (user code calling in: a
// tracer's switch kept for the user's code, as run_block_crossing does).
[[gnu::noinline]] Flow run_library_steps_body(const Cell& fn, const Shape* sh, const Cell& name,
                                              const Code& code, uint32_t& pos, Cell* slot,
                                              stack::CallFrame* record, Cell* caller_base) {
    constexpr uint32_t marks = (stack::BODY_BYTE | stack::LIBRARY_BODY_BYTE) << 24;
    const NodeId body = sh->body.data2;  // kept alive by fn, on the stack
    const uint32_t head = sh->body_head;
    record->header |= marks;
    Flow flow;
    {
        const ValuesMarks values(fn.data1);
        stack::check_machine_stack();
        const View v = block_view(body);
        if (stack::g_library_code) {
            flow = run_library_steps(body, head, v);
        } else {
            const LibraryMarks marks(true);
            flow = run_library_steps(body, head, v);
            marks.put_back();
        }
        values.put_back();
    }
    if (flow == Flow::normal && !g_trace_switch) [[likely]] {
        end_call_with(stack::g_top[-1], record, caller_base, slot);
        return Flow::normal;
    }
    if (flow == Flow::normal) *stack::g_base = stack::g_top[-1];
    return end_user_call(end_function_body(flow, record, marks), record, name, code, pos, slot);
}

// Pure runs shut (when shut is true) while a call whose pure run dropped is
// made again. Shut for one function's body, the calls of other functions
// still run their programs (loops and comparators stay shut): a recursive
// function whose whole tree is too large for one run is made again by the
// evaluator, its calls of other functions still prepared.
class PureShutScope {
public:
    explicit PureShutScope(bool shut = true) : m_by(shut) { pure::g_shut += m_by; }
    PureShutScope(bool shut, NodeId body) : m_by(shut) {
        if (!shut) return;
        if (pure::g_shut == pure::g_shut_bodies_count && pure::g_shut_bodies_count < pure::MAX_SHUT_BODIES) {
            pure::g_shut_bodies[pure::g_shut_bodies_count++] = body;
            m_body = true;
        }
        pure::g_shut++;
    }
    ~PureShutScope() {
        pure::g_shut -= m_by;
        pure::g_shut_bodies_count -= m_body;
    }
    PureShutScope(const PureShutScope&) = delete;
    PureShutScope& operator=(const PureShutScope&) = delete;

private:
    const uint32_t m_by;
    bool m_body = false;
};

// A library function's body: a pure program when it has one (as the pure
// programs of user functions run library functions they call), else its
// steps. No tracer is about (library_steps_may_run), nor one user code
// keeps while library code runs.
[[gnu::noinline]] Flow run_library_body(const Cell& fn, const Shape* sh, const Cell& name,
                                        const Code& code, uint32_t& pos, Cell* slot,
                                        stack::CallFrame* record, Cell* caller_base) {
    if (!sh->not_pure && !g_user_trace_switch) {
        Cell result;
        const PureOutcome outcome = pure_call(fn, sh, &result);
        if (outcome == PureOutcome::done) {
            end_call_with(result, record, caller_base, slot);
            return Flow::normal;
        }
        if (outcome == PureOutcome::dropped) {
            PureShutScope shut;
            sh = shape_again(sh, fn);  // a collection in the run forgot the shapes
            return run_library_steps_body(fn, sh, name, code, pos, slot, record, caller_base);
        }
        sh = shape_again(sh, fn);  // a compile may have put shapes in its place
    }
    return run_library_steps_body(fn, sh, name, code, pos, slot, record, caller_base);
}

// The body of a shaped call whose frame is filled: run by a pure program,
// the user steps or, under a tracer, the general way.
[[gnu::always_inline]] inline Flow run_shaped_body(const Cell& fn, const Cell& name,
                                                   const Shape* sh, const Code& code,
                                                   uint32_t& pos, uint32_t at, Cell* slot,
                                                   stack::CallFrame* record, Cell* caller_base) {
    if (sh->compiled) [[unlikely]] {
        Flow flow;
        if (ran_compiled(sh->compiled, &flow)) {
            if (flow != Flow::normal) return pass_on(flow, record);
            end_call_with(*stack::g_base, record, caller_base, slot);
            return Flow::normal;
        }
    }
    if (user_steps_may_run(fn, sh)) [[likely]] {
        memory::SeriesBuffer* b = buf(sh->body.data2);
        const uint32_t n = b->used() / CELL;
        if (sh->body_head < n) [[likely]] {
            if (!sh->not_pure) {
                Cell result;
                const PureOutcome outcome = pure_call_or_copy(fn, sh, &result);
                if (outcome == PureOutcome::done) {
                    end_call_with(result, record, caller_base, slot);
                    return Flow::normal;
                }
                if (outcome == PureOutcome::dropped)
                    return remake_dropped_call(fn, sh, name, code, pos, slot, record, caller_base);
                sh = shape_again(sh, fn);  // a compile may have put shapes in its place
                if (sh->image_pending) [[unlikely]]
                    sh = copied_for_steps(fn);
                b = buf(sh->body.data2);
                if (outcome == PureOutcome::learn) [[unlikely]]
                    return run_learning_body(fn, sh, View{b->head_cell(), b->used() / CELL}, name, code, pos,
                                             slot, record, caller_base);
            } else if (sh->image_pending) [[unlikely]] {
                sh = copied_for_steps(fn);
                b = buf(sh->body.data2);
            }
            return run_user_body(fn, sh, View{b->head_cell(), b->used() / CELL}, name, code, pos,
                                 slot, record, caller_base);
        }
    }
    if (library_steps_may_run(fn, sh))
        return run_library_body(fn, sh, name, code, pos, slot, record, caller_base);
    // A tracer may run other calls and give this shape's slot to them; a
    // shared image is not the function's body to trace: its copy runs.
    const Cell body = sh->stand_in ? function::body(fn) : sh->body;
    trace(TRACE_CALL, code.node, int32_t(at), &name, &fn);
    return end_user_call(eval_function_body(fn, body), record, name, code, pos, slot);
}

// The argument at pos when finding it runs nothing: a value that stands for
// itself, a word holding one or a block's item by path, with no operator
// after it; else nullptr. Good until the next allocation.
inline const Cell* inert_argument(View v, uint32_t pos) {
    if (pos >= v.tail) return nullptr;
    const Cell* c = v.cells + pos;
    const Cell* value = c->is(TYPE_PATH) ? path_item(*c) : inert_value(c);
    return value && !operator_at(v, pos + 1) ? value : nullptr;
}

// A routine!'s frame is a native's; its unused refinements and locals are
// pushed as a function's are.
[[gnu::noinline]] Flow call_framed_routine(const Cell& fn, const Cell& name, const Shape* sh,
                                           const Code& code, View v, uint32_t& pos) {
    stack::push_interp_native_frame(&name);
    if (Flow flow = fetch_shaped(fn, name, sh, code, v, pos); flow != Flow::normal) return flow;
    // A type test answered in its frame as its entry would answer it.
    if (sh->tested_type && !g_trace_switch) [[likely]] {
        Cell* const arg = stack::g_base;
        *arg = logic::make_value(arg->type() == sh->tested_type - 1u);
        stack::pop_own_top_frame();
        return Flow::normal;
    }
    push_tail(sh);
    sh = shape_again(sh, fn);
    if (!sh->routine.entry) not_done_raise();
    if (Flow flow = run_routine(fn, name, sh->routine, !sh->unchecked); flow != Flow::normal)
        return flow;
    stack::pop_own_top_frame();
    return Flow::normal;
}

// A type test of an argument found without running anything: nothing could
// see its frame, so none is pushed; where the frame or the argument would
// overflow a stack, the call goes the usual way.
[[gnu::noinline]] Flow call_shaped_routine(const Cell& fn, const Cell& name, const Shape* sh,
                                           const Code& code, View v, uint32_t& pos) {
    if (sh->tested_type && !g_trace_switch && stack::g_frame_top < stack::g_frame_end &&
        stack::g_top + 1 < stack::g_end) {
        if (const Cell* value = inert_argument(v, pos)) {
            const uint32_t type = value->type();
            if ((sh->accept[0] >> type) & 1) [[likely]] {
                *stack::g_top++ = logic::make_value(type == sh->tested_type - 1u);
                pos++;
                return Flow::normal;
            }
        }
    }
    return call_framed_routine(fn, name, sh, code, v, pos);
}

// The value of a block's one cell when it needs no call (a literal, or a
// word holding such a value): running the block would run nothing, so its
// frame and cells could not be seen. nullptr when the block must run, or
// when the frame or cell it would push would overflow (the run raises
// that), or a Ctrl-C waits (the run looks for one). Good until the next
// allocation.
inline const Cell* single_value(const Cell* cell) {
    if (g_interrupt || stack::g_frame_top >= stack::g_frame_end || stack::g_top + 1 >= stack::g_end)
        return nullptr;
    return inert_value(cell);
}

// A branch's chosen block run the general way, under the evaluation frame
// the native would push: a block with no series or nothing in it, a library
// block, or one that library code runs.
[[gnu::noinline]] Flow run_branch_block(const Cell& blk) {
    const stack::CallFrame* const record = stack::g_frame_top;
    stack::push_eval_frame(words::get(words::body));
    if (Flow f = run_inline(blk); f != Flow::normal) return pass_on(f, record);
    stack::pop_frame_set_result();
    return Flow::normal;
}

// A library block with steps that library code chose: what run_block would
// do, under the evaluation frame the native would push.
[[gnu::noinline]] Flow run_library_branch(NodeId node, uint32_t head, View v) {
    Cell* const base = stack::g_base;
    stack::CallFrame* const record = stack::g_frame_top;
    stack::push_eval_frame(words::get(words::body));
    stack::check_machine_stack();
    if (Flow f = run_library_steps(node, head, v); f != Flow::normal) return pass_on(f, record);
    *base = *stack::pop_own_frame(record, base);
    return Flow::normal;
}

// A user block that user code chose, from head, before the tail of v, its
// cells: what run_block would do, under the evaluation frame the native
// would push. Out of line, so the calls that take other ways keep their
// registers. Local: the steps go through user_step.
template <bool Local = false>
[[gnu::noinline]] Flow run_branch_steps(NodeId node, uint32_t head, uint32_t extra, View v);
template <bool Local = false>
[[gnu::always_inline]] inline Flow run_branch_steps_here(NodeId node, uint32_t head, uint32_t extra, View v) {
    Cell* const base = stack::g_base;
    stack::CallFrame* const record = stack::g_frame_top;
    stack::push_eval_frame(words::get(words::body));
    if (Flow f = run_user_steps<Local>(node, head, extra, v); f != Flow::normal)
        return pass_on(f, record);
    *base = *stack::pop_own_frame(record, base);
    return Flow::normal;
}
template <bool Local>
[[gnu::noinline]] Flow run_branch_steps(NodeId node, uint32_t head, uint32_t extra, View v) {
    return run_branch_steps_here<Local>(node, head, extra, v);
}

// either, if and unless in the native's frame: the chosen block runs under
// the evaluation frame the native would push, with no native entry between.
// False when the native must run (either on unset!, which raises, or a user
// block that library code hands over).
[[gnu::always_inline]] inline bool run_branch(uint8_t op, Flow* flow) {
    Cell* const base = stack::g_base;
    if (op == BRANCH_EITHER && base->is(TYPE_UNSET)) return false;
    const bool truth = !logic::false_value(base);
    uint32_t which = 1;
    if (op == BRANCH_EITHER) which = truth ? 1 : 2;
    else if (truth != (op == BRANCH_IF)) which = 0;
    *flow = Flow::normal;
    if (!which) {
        stack::set_result_reset(&shared_none_cell);
        return true;
    }
    const Cell blk = base[which];
    if (!blk.is(TYPE_BLOCK)) return false;
    if (!blk.data2) [[unlikely]] {
        *flow = run_branch_block(blk);
        return true;
    }
    {
        memory::SeriesBuffer* b = buf(blk.data2);
        const bool library = b->flags & memory::LIBRARY_FLAG;
        if (stack::g_library_code && !library) return false;
        const uint32_t head = head_of(blk);
        if (head + 1 == b->used() / CELL) {
            if (const Cell* value = single_value(b->head_cell() + head)) {
                *base = *value;
                return true;
            }
        }
    }
    // Read again: nothing above stays live across the value's look-up.
    memory::SeriesBuffer* b = buf(blk.data2);
    const uint32_t head = head_of(blk);
    const uint32_t n = b->used() / CELL;
    if (head >= n || (b->flags & memory::LIBRARY_FLAG)) [[unlikely]] {
        // Library code runs only library blocks here.
        *flow = head < n && stack::g_library_code
                    ? run_library_branch(blk.data2, head, View{b->head_cell(), n})
                    : run_branch_block(blk);
        return true;
    }
    // A user block run by user code: what run_block would do.
    *flow = run_branch_steps_here(blk.data2, head, blk.data3, View{b->head_cell(), n});
    return true;
}

// A native's refinement slots, all unused: the first eight (few natives
// have more) by two fixed stores; a fill over the count is a call of memset.
[[gnu::always_inline]] inline void clear_slots(int32_t* slots, uint32_t count) {
    static_assert(FAST_SLOTS >= 8);
    std::fill(slots, slots + 8, -1);
    if (count > 8) [[unlikely]]
        std::fill(slots + 8, slots + count, -1);
}

// The native's own entry on the arguments fetched, in its frame.
// The refinement slots are filled only here: a fast path needs none.
// ran: whether code ran since no tracer was found.
[[gnu::always_inline]] inline Flow enter_native(const Cell& fn, const Cell& name, const Shape* sh,
                                                int32_t* slots, const Code& code, uint32_t at,
                                                bool ran = true) {
    const natives::Entry entry = sh->entry;
    if (!entry) not_done_raise();
    const uint32_t slot_count = sh->slots;  // read before a tracer runs other calls
    clear_slots(slots, slot_count);
    if (ran) trace(TRACE_CALL, code.node, int32_t(at), &name, &fn);
    if (Flow flow = call_entry(entry, slot_count ? slots : nullptr); flow != Flow::normal)
        return flow;
    stack::pop_own_top_frame();
    return Flow::normal;
}

// either, if and unless as their start-up values.
[[gnu::always_inline]] inline Flow call_branch_native(const Cell& fn, const Cell& name, const Shape* sh,
                                          const Code& code, View v, uint32_t& pos, uint32_t at) {
    stack::push_interp_native_frame(&name);
    if (Flow flow = fetch_branch(fn, name, sh, code, v, pos); flow != Flow::normal) return flow;
    if (!g_trace_switch) {
        Flow flow;
        if (run_branch(sh->fast_op, &flow)) {
            if (flow != Flow::normal) return flow;
            stack::pop_own_top_frame();  // the native's own frame, pushed above
            return Flow::normal;
        }
    }
    int32_t slots[FAST_SLOTS];
    return enter_native(fn, name, sh, slots, code, at);
}

[[gnu::always_inline]] inline Flow call_shaped_native(const Cell& fn, const Cell& name,
                                                      const Shape* sh, const Code& code,
                                                      View v, uint32_t& pos, uint32_t at) {
    if (sh->fast == FAST_KIND_BRANCH) [[unlikely]]
        return call_branch_native(fn, name, sh, code, v, pos, at);
    int32_t slots[FAST_SLOTS];
    bool ran = g_trace_switch;  // a tracer takes every argument the general way
    stack::push_interp_native_frame(&name);
    if (Flow flow = fetch_native_arguments(fn, name, sh, code, v, pos, ran); flow != Flow::normal)
        return flow;
    if (sh->fast && !(ran && g_trace_switch)) {
        if (fast_call_at(sh->fast, sh->fast_op, stack::g_base)) {
            stack::pop_own_top_frame();
            return Flow::normal;
        }
    }
    return enter_native(fn, name, sh, slots, code, at, ran);
}

[[gnu::always_inline]] inline Flow call_plain_function(const Cell& fn, const Cell& name,
                                                       NodeId spec, const Code& code,
                                                       uint32_t& pos, uint32_t at) {
    stack::push_interp_function_frame(&name);
    uint32_t i;
    if (Flow flow = fetch_plain_arguments(fn, name, spec, code, pos, &i); flow != Flow::normal)
        return flow;
    // The refinements are unused: false, and none! for their arguments; the
    // last entry may count the local slots.
    uint32_t locals = 0;
    for (const uint32_t n = length_of(spec); i < n; i++) {
        const Cell e = cells_of(spec)[i];
        if (e.is(TYPE_REFINEMENT)) *stack::push_cell() = logic::make_value(false);
        else if (e.is(TYPE_TYPESET) && (e.header & CLASS_MASK) != CLASS_RETURN)
            *stack::push_cell() = none_value();
        else if (e.is(TYPE_INTEGER)) locals = uint32_t(e.as_int());
    }
    if (locals) {
        *stack::push_cell() = logic::make_value(false);
        for (uint32_t k = 1; k < locals; k++) *stack::push_cell() = none_value();
    }
    trace(TRACE_CALL, code.node, int32_t(at), &name, &fn);
    if (Flow flow; ran_compiled(function::compiled(fn), &flow)) {
        if (flow != Flow::normal) return flow;
        stack::pop_frame();
        return Flow::normal;
    }
    Cell body = more_of(fn, 0)[function::MORE_BODY];
    if (function::exposing_needed(body)) [[unlikely]]
        body = function::exposed_body(fn);
    if (Flow flow = eval_function_body(fn, body); flow != Flow::normal) return flow;
    stack::pop_frame();
    return Flow::normal;
}

// A native or action with more refinements than the slots a call keeps on the
// machine stack: the general way, with its slots on the heap.
[[gnu::noinline]] Flow call_native_many_slots(const Cell& fn, const Cell& name, NodeId spec,
                                              const Code& code, uint32_t& pos, uint32_t count) {
    CallState s(fn, name, code, pos, spec, false);
    std::vector<int32_t> slots(count, -1);
    s.slots = slots.data();
    s.slot_count = count;
    stack::push_interp_native_frame(&name);
    if (Flow flow = fetch_arguments(s); flow != Flow::normal) return flow;
    if (Flow flow = call_native(s); flow != Flow::normal) return flow;
    stack::pop_frame();
    return Flow::normal;
}

[[gnu::always_inline]] inline Flow call_plain_native(const Cell& fn, const Cell& name,
                                                     NodeId spec, const Code& code,
                                                     uint32_t& pos, uint32_t at) {
    const uint32_t n = length_of(spec);
    const Cell last = n ? cells_of(spec)[n - 1] : none_value();
    const uint32_t slot_count = last.is(TYPE_INTEGER) ? uint32_t(last.as_int()) : 0;
    if (slot_count > FAST_SLOTS) [[unlikely]]
        return call_native_many_slots(fn, name, spec, code, pos, slot_count);
    int32_t slots[FAST_SLOTS];
    std::fill(slots, slots + slot_count, -1);
    stack::push_interp_native_frame(&name);
    uint32_t stop;
    if (Flow flow = fetch_plain_arguments(fn, name, spec, code, pos, &stop); flow != Flow::normal)
        return flow;
    const natives::Entry entry = entry_of(fn);
    if (!entry) not_done_raise();
    trace(TRACE_CALL, code.node, int32_t(at), &name, &fn);
    if (Flow flow = call_entry(entry, slot_count ? slots : nullptr); flow != Flow::normal)
        return flow;
    stack::pop_frame();
    return Flow::normal;
}

// A native whose shape is simple but for arguments taken as written (the
// loop word of repeat, foreach, forall): those fetched as the spec walk
// fetches them, the others on the shape, then its entry.
[[gnu::noinline]] Flow call_quoted_native(const Cell& fn, const Cell& name, const Shape* sh,
                                          const Code& code, View v, uint32_t& pos, uint32_t at) {
    // What a quoted argument takes other than its own cell: a paren's value,
    // a get-word's or get-path's (get-arguments take those cells as well).
    constexpr uint64_t UNQUOTED = type_bit(TYPE_PAREN) | type_bit(TYPE_GET_WORD) |
                                  type_bit(TYPE_GET_PATH);
    stack::push_interp_native_frame(&name);
    for (uint32_t i = 0; i < sh->args; i++) {
        if ((sh->quoted >> i) & 1) {
            const Cell* c = v.cells + pos;
            if (pos < v.tail && !in_set(UNQUOTED, c->type())) {
                const uint32_t type = c->type();
                stack::push(c);
                pos++;
                if (!((sh->accept[i] >> type) & 1)) [[unlikely]]
                    fire_expect_at(fn, name, spec_cache(fn), i, type);
                continue;
            }
            const NodeId spec = spec_cache(fn);
            const Cell ts = cells_of(spec)[i];
            if (Flow flow = fetch_plain(fn, name, spec, i, ts, code, v, pos); flow != Flow::normal)
                return flow;
            sh = shape_again(sh, fn);  // a paren may have run
        } else if (Flow flow = fetch_argument(fn, name, sh, code, v, pos, i); flow != Flow::normal) {
            return flow;
        }
    }
    int32_t slots[FAST_SLOTS];
    return enter_native(fn, name, sh, slots, code, at);
}

// The call of a function value met in code, with its name; the result
// replaces the function's copy pushed first, which keeps it alive meanwhile.
// Functions whose spec the shape table does not cover: the argument spec
// walked at each call.
[[gnu::noinline]] Flow call_unshaped(const Cell& fn, const Cell& name, const Code& code,
                                     uint32_t& pos, uint32_t at) {
    if (fn.is(TYPE_FUNCTION)) return call_plain_function(fn, name, spec_cache(fn), code, pos, at);
    return call_plain_native(fn, name, spec_cache(fn), code, pos, at);
}

// The trace of a call's open, the function copied first: the tracer may
// move the series it lies in.
[[gnu::noinline]] Cell* push_traced_open(const Cell& function, const Cell& name, const Code& code,
                                         uint32_t pos) {
    const Cell fn = function;
    trace_event(TRACE_OPEN, code.node, int32_t(pos), nullptr, &name);
    return stack::push(&fn);
}

// The callee's copy pushed (the open event sent while a tracer is installed).
[[gnu::always_inline]] inline Cell* push_callee(const Cell& source, const Cell& name,
                                               const Code& code, uint32_t& pos, View& v) {
    if (g_trace_switch) [[unlikely]] {
        Cell* const slot = push_traced_open(source, name, code, pos);
        v = view_of(code);
        return slot;
    }
    return stack::push(&source);
}

// The shape of the callee's copy, found or built; v is read again when that
// allocated.
[[gnu::always_inline]] inline const Shape* callee_shape(const Cell& fn, const Code& code, View& v) {
    const Shape* found = shape_found(fn);
    if (!found) [[unlikely]] {
        found = &build_shape(fn);
        v = view_of(code);  // building allocated
    }
    return found;
}

// call_plain for a native or action: a function of its own, so the calls
// of user functions and natives each keep their registers.
[[gnu::noinline, ZUN_NO_IPA]] Flow call_plain_native_value(const Cell& function, const Cell& name,
                                                          const Code& code, uint32_t& pos, View v) {
    const uint32_t at = pos - 1;
    Cell* const slot = push_callee(function, name, code, pos, v);
    const Cell& fn = *slot;  // the copy stays there until the result replaces it
    const stack::CallFrame* const record = stack::g_frame_top;
    Flow flow;
    const Shape* const found = callee_shape(fn, code, v);
    if (!found->simple) [[unlikely]]
        flow = found->quoted ? call_quoted_native(fn, name, found, code, v, pos, at)
                             : call_unshaped(fn, name, code, pos, at);
    else
        flow = call_shaped_native(fn, name, found, code, v, pos, at);
    if (flow != Flow::normal) return pass_on(flow, record);
    *slot = slot[1];
    stack::g_top = slot + 1;
    trace(TRACE_RETURN, code.node, int32_t(pos), &name, slot);
    return Flow::normal;
}

// call_plain for a user function or a routine.
[[gnu::noinline, ZUN_NO_IPA]] Flow call_plain_user_value(const Cell& function, const Cell& name,
                                                        const Code& code, uint32_t& pos, View v) {
    const uint32_t type = function.type();
    const Cell* source = &function;
    Cell routine;  // a copy: making its shape allocates
    if (type != TYPE_FUNCTION) [[unlikely]] {
        routine = function;
        const Shape* sh = type == TYPE_ROUTINE ? shape_found(routine) : nullptr;
        if (type == TYPE_ROUTINE && !sh) {
            sh = &build_shape(routine);
            v = view_of(code);  // building allocated
        }
        if (!sh || !sh->simple) {
            CallOptions o;
            o.name = &name;
            return call_value(routine, code, pos, o, false);
        }
        source = &routine;
    }
    const uint32_t at = pos - 1;
    Cell* const slot = push_callee(*source, name, code, pos, v);
    const Cell& fn = *slot;  // the copy stays there until the result replaces it
    const stack::CallFrame* const record = stack::g_frame_top;
    Flow flow;
    const Shape* const found = callee_shape(fn, code, v);
    if (!found->simple) [[unlikely]]
        flow = call_unshaped(fn, name, code, pos, at);
    else if (type == TYPE_FUNCTION) {
        return call_shaped_function(fn, name, found, code, v, pos, at, slot);
    } else
        flow = call_shaped_routine(fn, name, found, code, v, pos);
    if (flow != Flow::normal) return pass_on(flow, record);
    *slot = slot[1];
    stack::g_top = slot + 1;
    trace(TRACE_RETURN, code.node, int32_t(pos), &name, slot);
    return Flow::normal;
}

// The refinements of a function with a shape, laid out once so that a
// path call `f/r1/r2 a b` finds each refinement and checks its arguments
// without walking the spec: per refinement its name, its cell (a native's
// slot + 1, a function's frame cell), its spec entry and its arguments'
// entries and accepted types. A spec with more refinements or arguments
// than the layout keeps, or an argument taken other than by evaluation,
// leaves the layout unusable: those calls take the general way.
constexpr uint32_t REFINE_MAX = 16;
constexpr uint32_t REFINE_ARGS = 16;
struct Refinements {
    NodeId spec = 0;  // as a shape: spec and more found by one compare
    NodeId more = 0;
    uint8_t type = 0;
    uint8_t usable = 0;
    uint8_t count = 0;
    uint32_t symbol[REFINE_MAX] = {};  // canonical
    uint32_t written[REFINE_MAX] = {};  // as the spec writes it
    uint8_t key[REFINE_MAX] = {};
    uint8_t first[REFINE_MAX] = {};  // of its arguments in entry/accept
    uint8_t args[REFINE_MAX] = {};
    uint8_t entry[REFINE_ARGS] = {};
    uint64_t accept[REFINE_ARGS] = {};
};
constexpr uint32_t REFINE_TABLE = 128;  // fewer functions are called with refinements
Refinements g_refinements[REFINE_TABLE];

void forget_refinements() {
    for (Refinements& r : g_refinements) r.spec = r.more = 0;  // (see forget_shapes_and_values)
}

inline Refinements& refinements_slot(const Cell& fn) { return g_refinements[fn.data3 % REFINE_TABLE]; }

// fn: a copy (the spec may be made).
[[gnu::noinline]] const Refinements& build_refinements(const Cell& fn) {
    const NodeId spec = spec_cache(fn);
    const bool native = fn.is(TYPE_NATIVE) || fn.is(TYPE_ACTION);
    Refinements r;
    r.spec = fn.data2;
    r.more = fn.data3;
    r.type = uint8_t(fn.type());
    bool usable = true;
    uint32_t args = 0;
    const Cell* e = cells_of(spec);
    for (uint32_t i = 0, n = length_of(spec); i < n; i++) {
        if (!e[i].is(TYPE_REFINEMENT)) continue;
        const uint32_t key = e[i].data3;
        if (r.count == REFINE_MAX || key >= 64 || (native && (key == 0 || key > FAST_SLOTS))) {
            usable = false;
            break;
        }
        const uint32_t j = r.count++;
        r.symbol[j] = symbol::canonical(e[i].data2);
        r.written[j] = e[i].data2;
        r.key[j] = uint8_t(key);
        r.first[j] = uint8_t(args);
        for (uint32_t k = i + 1; k < n && e[k].is(TYPE_TYPESET); k++) {
            const uint32_t cls = e[k].header & CLASS_MASK;
            if (cls == CLASS_RETURN) continue;
            if (cls != CLASS_NORMAL || args == REFINE_ARGS) usable = false;
            if (!usable) break;
            r.entry[args] = uint8_t(k);
            r.accept[args++] = type_mask(e[k]);
            r.args[j]++;
        }
        if (!usable) break;
    }
    r.usable = usable;
    Refinements& slot = refinements_slot(fn);
    slot = r;
    return slot;
}

inline bool refinements_hold(const Refinements& r, const Cell& fn) {
    uint64_t key, have;
    std::memcpy(&key, &fn.data2, sizeof key);
    std::memcpy(&have, &r.spec, sizeof have);
    return have == key && r.type == fn.type();
}

inline const Refinements& refinements_of(const Cell& fn) {
    const Refinements& r = refinements_slot(fn);
    if (refinements_hold(r, fn)) [[likely]]
        return r;
    return build_refinements(fn);
}

// The layout of fn again after code ran: the calls it made may have put
// another function's layout in its slot, or a collection emptied the table.
inline const Refinements* refinements_again(const Refinements* r, const Cell& fn) {
    if (refinements_hold(*r, fn)) [[likely]]
        return r;
    return &build_refinements(fn);
}

// The index of the refinement named by element in fn's layout, or -1.
// Most paths write a refinement as its spec does: that symbol is tried
// before the canonical one is looked up.
inline int32_t refinement_index(const Refinements& r, const Cell& element) {
    for (uint32_t j = 0; j < r.count; j++)
        if (r.written[j] == element.data2) return int32_t(j);
    const uint32_t wanted = symbol::canonical(element.data2);
    for (uint32_t j = 0; j < r.count; j++)
        if (r.symbol[j] == wanted) return int32_t(j);
    return -1;
}

// A refinement's argument: evaluated and checked when it is on, taken and
// dropped when it is off. ran: as fetch_native_argument.
[[gnu::always_inline]] inline Flow fetch_refinement_argument(const Cell& fn, const Cell& name, const Code& code,
                                      uint32_t& pos, uint32_t entry, uint64_t accept, bool on,
                                      bool& ran) {
    View v = view_of(code);
    if (pos >= v.tail) [[unlikely]]
        fire_no_arg_at(fn, name, spec_cache(fn), entry);
    Cell* const top = stack::g_top;
    if (Flow flow = ran ? eval_inline(code, v, pos, false, false) : eval_argument(code, v, pos, ran);
        flow != Flow::normal)
        return flow;
    if (!on) {
        stack::g_top = top;
        return Flow::normal;
    }
    const uint32_t type = stack::g_top[-1].type();
    if (!((accept >> type) & 1)) [[unlikely]]
        fire_expect_at(fn, name, spec_cache(fn), entry, type);
    return Flow::normal;
}

// The path's elements from index k on, each a refinement switched on (a
// get-word: by its value) with its arguments taken from the code. A native
// gets a slot per refinement (its slots -1 on entry), a function its frame
// cells. The path is read again at each element and the layout after each
// argument: an argument's code may change the path or push the layout out.
// The refinements given are kept in a mask, so a native's slot of one given
// and switched off stays -1. ran: as fetch_native_argument.
[[gnu::always_inline]] inline Flow use_path_refinements(const Cell& fn, const Cell& name,
                                                        const Cell& path, uint32_t k,
                                                        const Code& code, uint32_t& pos,
                                                        const Refinements* r, int32_t* slots,
                                                        bool& ran) {
    Cell* const base = stack::g_base;  // the value stack never moves
    uint64_t given = 0;
    for (;; k++) {
        memory::SeriesBuffer* const b = buf(path.data2);
        if (k >= b->used() / CELL) break;
        const Cell element = b->head_cell()[k];
        bool on = true;
        if (element.is(TYPE_GET_WORD)) on = !logic::false_value(word::get_value(&element));
        else if (!refinement_word_q(element.type())) fire(ErrorId::script_bad_refine, element);
        const int32_t j = refinement_index(*r, element);
        if (j < 0) fire(ErrorId::script_no_refine, name, element);
        const uint32_t key = r->key[j];
        if ((given >> key) & 1) fire(ErrorId::script_dup_refine, path);
        given |= uint64_t(1) << key;
        if (slots) {
            if (on) slots[key - 1] = int32_t(stack::g_top - base);
        } else if (on) {
            base[key] = logic::make_value(true);
        }
        for (uint32_t m = 0, count = r->args[j]; m < count; m++) {
            const uint32_t a = r->first[j] + m;
            if (Flow flow = fetch_refinement_argument(fn, name, code, pos, r->entry[a], r->accept[a],
                                                      on, ran);
                flow != Flow::normal)
                return flow;
            if (on && !slots) base[key + 1 + m] = *--stack::g_top;
            if (ran) r = refinements_again(r, fn);
        }
    }
    return Flow::normal;
}

// A path call `f/r1/r2 a b` of a native, action or user function with a
// shape and a usable refinement layout: its frame filled as the general
// way fills it, in the same order and with the same errors, without the
// spec walked. The shape and the layout are looked up once, and again only
// after an argument's code ran. Other calls, and any while a tracer is
// installed, take the general way.
[[gnu::always_inline]] inline Flow call_refined_prepared(const Cell& function, const Cell& head,
                                                       const Cell& path_cell, uint32_t path_index,
                                                       const Code& code, uint32_t& pos) {
    const uint32_t type = function.type();
    const Cell fn = function;
    const Cell name = head;
    const Cell path = path_cell;
    const Shape* sh = nullptr;
    const Refinements* r = nullptr;
    if (!g_trace_switch && (type == TYPE_NATIVE || type == TYPE_ACTION || type == TYPE_FUNCTION)) {
        sh = shape_found(fn);
        if (!sh) sh = &build_shape(fn);
        r = &refinements_slot(fn);
        if (!refinements_hold(*r, fn)) {
            r = &build_refinements(fn);
            sh = shape_found(fn);  // making the layout may have collected
        }
    }
    if (!sh || !sh->simple || !r->usable) {
        CallOptions o;
        o.path = &path;
        o.path_index = path_index;
        o.name = &name;
        return call_value(fn, code, pos, o, false);
    }
    const uint32_t at = pos > 0 ? pos - 1 : 0;
    Cell* const slot = stack::push(&fn);  // keeps fn alive; the result replaces it
    stack::CallFrame* const record = stack::g_frame_top;
    Flow flow;
    if (type == TYPE_FUNCTION) {
        Cell* const caller_base = stack::g_base;
        stack::push_interp_function_frame(&name);
        flow = fetch_shaped(fn, name, sh, code, pos);
        if (flow == Flow::normal) {
            push_tail(sh);
            bool ran = true;  // the leading arguments took the general step
            flow = use_path_refinements(fn, name, path, path_index, code, pos,
                                        refinements_again(r, fn), nullptr, ran);
        }
        if (flow != Flow::normal) return pass_on(flow, record);
        sh = shape_again(sh, fn);
        return run_shaped_body(fn, name, sh, code, pos, at, slot, record, caller_base);
    }
    int32_t slots[FAST_SLOTS];
    clear_slots(slots, sh->slots);
    stack::push_interp_native_frame(&name);
    bool ran = false;  // no tracer: looked at above
    flow = fetch_native_arguments(fn, name, sh, code, view_of(code), pos, ran);
    if (flow == Flow::normal)
        flow = use_path_refinements(fn, name, path, path_index, code, pos,
                                    ran ? refinements_again(r, fn) : r, slots, ran);
    if (flow != Flow::normal) return pass_on(flow, record);
    if (ran) sh = shape_again(sh, fn);
    const natives::Entry entry = sh->entry;
    if (!entry) not_done_raise();
    const uint32_t slot_count = sh->slots;  // read before a tracer runs other calls
    if (ran) trace(TRACE_CALL, code.node, int32_t(at), &name, &fn);
    flow = call_entry(entry, slot_count ? slots : nullptr);
    if (flow != Flow::normal) return pass_on(flow, record);
    stack::pop_own_top_frame();
    *slot = slot[1];
    stack::g_top = slot + 1;
    trace(TRACE_RETURN, code.node, int32_t(pos), &name, slot);
    return Flow::normal;
}

// Two ways, each a tail call: nothing here needs a register saved.
Flow call_plain(const Cell& function, const Cell& name, const Code& code, uint32_t& pos, View v) {
    const uint32_t type = function.type();
    if (type == TYPE_NATIVE || type == TYPE_ACTION)
        return call_plain_native_value(function, name, code, pos, v);
    return call_plain_user_value(function, name, code, pos, v);
}

// ---------------------------------------------------------------- expressions

[[noreturn]] void fire_system_code() { support::fire_error(ErrorId::internal_zun_system); }

bool system_issue_q(const Cell& issue) {
    const uint32_t s = symbol::canonical(issue.data2);
    return s == symbol::canonical(sym::id(sym::system_)) ||
           s == symbol::canonical(sym::id(sym::system_global));
}

Flow eval_word(const Cell& word, const Code& code, uint32_t& pos) {
    const Cell* value = context::value_address(&word, word.data1);
    switch (value->type()) {
        case TYPE_NATIVE: case TYPE_ACTION: case TYPE_FUNCTION: case TYPE_ROUTINE:
            return call_plain(*value, word, code, pos);
        case TYPE_UNSET:
            fire(ErrorId::script_no_value, word);
        case TYPE_OP:
            fire(ErrorId::script_no_op_arg, word);
        default:
            stack::push(value);
            return Flow::normal;
    }
}

// Runs any on-change* handler a set may call; a status it leaves comes back.
Flow set_word_guarded(Cell* word, const Cell* value) {
    try {
        context::set_word_value(word, value, word->data1, true);
    } catch (const PendingFlow& pending) {
        return pending.code;
    }
    return Flow::normal;
}

template <bool Untraced>
[[gnu::noinline]] Flow eval_set_word_framed(const Cell& word, const Code& code, View v, uint32_t& pos,
                                            const Cell* fn = nullptr);

// plain_target for a word of the running function or of the global context;
// nullptr for the others.
[[gnu::always_inline]] inline Cell* global_or_running_target(const Cell& word) {
    const NodeId context = word.data1;
    const uint32_t index = word.data3;
    if (index == context::NO_INDEX) return nullptr;
    if (context == stack::g_values_context) return context::running_value(index);
    if (context != context::g_global_context) return nullptr;
    memory::SeriesBuffer* b = context::global_values();
    return index < b->used() / sizeof(Cell) ? b->cells() + index : nullptr;
}

// A set-word's value worked out ahead when nothing would run while its frame
// is there (a pure expression), else the framed evaluation.
template <bool Untraced>
[[gnu::noinline]] Flow eval_set_word_pure(const Cell& word, const Code& code, View v, uint32_t& pos) {
    NotPure& hint = not_pure_hint(code.node, pos);
    if (hint.node == code.node && hint.pos == pos && hint.skips) {
        hint.skips--;
        return eval_set_word_framed<Untraced>(word, code, v, pos);
    }
    uint32_t end = pos;
    Cell value;
    if (!pure_expression(v.cells, v.tail, end, &value, 0)) {
        hint = NotPure{code.node, pos, NOT_PURE_SKIPS};
        return eval_set_word_framed<Untraced>(word, code, v, pos);
    }
    Cell* target = word::plain_target(&word);
    if (!target) return eval_set_word_framed<Untraced>(word, code, v, pos);
    *target = value;
    stack::push(&value);
    pos = end;
    return Flow::normal;
}

// The value of a word bound to a context that has values, read inline
// (bound_value's out-of-line cases included); nullptr when it has none.
[[gnu::always_inline]] inline const Cell* any_bound_value(const Cell& word) {
    return context::any_bound_value(&word);
}

// A number given in the code, held by a word or read by a short path;
// nullptr for anything else.
[[gnu::always_inline]] inline const Cell* step_number(const Cell& c) {
    const Cell* value = c.is(TYPE_WORD) ? any_bound_value(c) : c.is(TYPE_PATH) ? path_value(c) : &c;
    return value && number_q(*value) ? value : nullptr;
}

// A set-word's value of one built-in operator on two numbers given in the
// code or held by words (`i + 1`), no operator after them; op: the
// operator's value, or nullptr when the caller has not looked (a word of
// another context at pos). Any other value takes the pure expressions or
// the frame.
template <bool Untraced>
[[gnu::noinline]] Flow eval_set_word_step(const Cell& word, const Code& code, View v, uint32_t& pos,
                                          const Cell* op) {
    if (!op) {
        if (!pure_allowed()) return eval_set_word_framed<Untraced>(word, code, v, pos);
        if (pos + 1 >= v.tail || !v.cells[pos + 1].is(TYPE_WORD) ||
            !(op = any_bound_value(v.cells[pos + 1])) || !op->is(TYPE_OP))
            return eval_set_word_pure<Untraced>(word, code, v, pos);
    }
    const Cell* left = step_number(v.cells[pos]);
    const Cell* right;
    const FastTarget* t;
    const uint32_t end = pos + 3;
    if (!left || end > v.tail || !(right = step_number(v.cells[pos + 2])) ||
        !(t = fast_target(*op, op::wrapped_type(op))) || operator_at(v, end))
        return eval_set_word_pure<Untraced>(word, code, v, pos);
    // Worked out in place on the stack: no address of a local escapes, so
    // the fall-backs stay tail calls.
    Cell* result = stack::push(left);
    Cell* target;
    if (!number_step(*t, result, *right) || !(target = word::plain_target(&word))) {
        stack::g_top = result;
        return eval_set_word_framed<Untraced>(word, code, v, pos);
    }
    *target = *result;
    pos = end;
    return Flow::normal;
}

// An operand of a field's step: an integer in the code, a word of the
// field's context read through its values, or a word held elsewhere.
[[gnu::always_inline]] inline const Cell* field_step_number(const Cell& c, NodeId context,
                                                             const Cell* values, uint32_t count) {
    const Cell* value = &c;
    if (c.is(TYPE_WORD)) {
        if (c.data1 == context) value = c.data3 < count ? values + c.data3 : nullptr;
        else if (!(value = located_value(&c))) value = any_bound_value(c);
    }
    return value && number_q(*value) ? value : nullptr;
}

// operator_at read inline, with no call.
[[gnu::always_inline]] inline bool operator_word_at(const View& v, uint32_t pos) {
    if (pos >= v.tail || !v.cells[pos].is(TYPE_WORD)) return false;
    const Cell* op = any_bound_value(v.cells[pos]);
    return op && op->is(TYPE_OP);
}

// Any shape but the one eval_set_field_step takes: the code's cells read again.
template <bool Untraced>
[[gnu::noinline]] Flow eval_set_field_general(const Cell& word, const Code& code, uint32_t& pos) {
    return eval_set_word_step<Untraced>(word, code, view_of(code), pos, nullptr);
}

// More than one operation (`x: x + (vx * dt)`): the pure expressions, else
// the frame; the code's cells read again.
template <bool Untraced>
[[gnu::noinline]] Flow eval_set_field_pure(const Cell& word, const Code& code, uint32_t& pos) {
    return eval_set_word_pure<Untraced>(word, code, view_of(code), pos);
}

// eval_set_word_step for a word bound to a context other than the running
// function's, an object's field most often, whose values series is found
// once for the target and the operands; the word at pos is not one of the
// running function's or the global context's. Any other shape takes the
// general way, which decides again from the start (an object with a change
// handler takes the frame there).
template <bool Untraced>
[[gnu::noinline, ZUN_NO_IPA]] Flow eval_set_field_step(const Cell& word, const Code& code, View v,
                                                     uint32_t& pos) {
    const NodeId context = word.data1;
    const uint32_t index = word.data3;
    const uint32_t at = pos;
    const uint32_t end = at + 3;
    const Cell* op;
    const FastTarget* t;
    if (!context || end > v.tail || !v.cells[at + 1].is(TYPE_WORD) || !pure_allowed() ||
        !(op = located_value(&v.cells[at + 1])) || !op->is(TYPE_OP) ||
        !(t = operator_target(op))) [[unlikely]]
        return eval_set_field_general<Untraced>(word, code, pos);
    if (operator_word_at(v, end)) return eval_set_field_pure<Untraced>(word, code, pos);
    const Cell* record = context::cell_of(context);
    const bool object = context::kind_of(record) == context::OBJECT_KIND;
    // A stack context's values are not in a series: the general way.
    if (!record->data2 || (record->header & context::STACK_FLAG) || (object && record[1].data3))
        [[unlikely]]
        return eval_set_field_general<Untraced>(word, code, pos);
    memory::SeriesBuffer* const b = buf(record->data2);
    Cell* const values = b->cells();
    const uint32_t count = b->used() / CELL;
    if (index >= count) [[unlikely]]
        return eval_set_field_general<Untraced>(word, code, pos);
    // An object's word is marked once assigned.
    const context::Mark mark = object ? context::assigned_mark(context, index) : nullptr;
    const Cell* left = field_step_number(v.cells[at], context, values, count);
    const Cell* right;
    if (!left) [[unlikely]]
        return eval_set_field_general<Untraced>(word, code, pos);
    if (!(right = field_step_number(v.cells[at + 2], context, values, count))) {
        if (v.cells[at + 2].is(TYPE_PAREN)) return eval_set_field_pure<Untraced>(word, code, pos);
        return eval_set_field_general<Untraced>(word, code, pos);
    }
    // Worked out in the free cell on top of the stack (pure_allowed left
    // room): pushed only once it is good. Leaf: nothing is called; an
    // overflow or an uneven division takes the general way.
    Cell* const result = stack::g_top;
    *result = *left;
    if (!number_step<true>(*t, result, *right)) [[unlikely]]
        return eval_set_field_general<Untraced>(word, code, pos);
    mark.set();
    values[index] = *result;
    stack::g_top = result + 1;
    pos = end;
    return Flow::normal;
}

// plain_target for a word of any other context: an object's field (marked
// as set; nullptr when the object has a change handler), a loop's word or a
// word of a function not the innermost running one.
[[gnu::noinline]] Cell* other_target(const Cell& word) {
    if (!word.data1 || word.data3 == context::NO_INDEX) return nullptr;
    return word::record_target(word.data1, word.data3);
}

// A value that runs nothing set to the word, and pushed, with no frame: when
// the frame's record and its two cells would fit, as the frame's way has
// them, and no tracer would see its events. pos goes past the value.
template <bool Untraced>
[[gnu::always_inline]] inline bool set_without_frame(const Cell& word, const Cell& value,
                                                     uint32_t& pos) {
    Cell* target;
    if (!((Untraced || !g_trace_switch) && stack::g_top + 2 < stack::g_end &&
          stack::g_frame_top < stack::g_frame_end &&
          ((target = global_or_running_target(word)) || (target = other_target(word)))))
        return false;
    const Cell result = value;
    *target = result;
    *stack::g_top++ = result;
    pos++;
    return true;
}

// Nothing that runs while a set-word's frame is there could see it when the
// value is a pure one: a value that runs nothing (value: it, or nullptr for
// a word of another context or a paren), or one built-in operator on two
// integers (`i + 1`). Such a value with no operator after it is set with no
// frame where set_without_frame can; the others go on to the pure
// expressions, anything else to the frame.
template <bool Untraced>
[[gnu::noinline]] Flow eval_set_word_plain(const Cell& word, const Code& code, View v, uint32_t& pos,
                                           const Cell* value) {
    const uint32_t next = pos + 1;
    if (next < v.tail && v.cells[next].is(TYPE_WORD)) {
        if (!pure_allowed()) return eval_set_word_framed<Untraced>(word, code, v, pos);
        const Cell* op = located_value(&v.cells[next]);
        if (!op) return eval_set_word_framed<Untraced>(word, code, v, pos);
        if (op->is(TYPE_OP)) return eval_set_word_step<Untraced>(word, code, v, pos, op);
    }
    if (value && set_without_frame<Untraced>(word, *value, pos)) return Flow::normal;
    if (!pure_allowed()) return eval_set_word_framed<Untraced>(word, code, v, pos);
    return eval_set_word_pure<Untraced>(word, code, v, pos);
}

// A value given in the code that stands for itself, and no word after it
// (`y: 1 y: 2`): set with no frame where set_without_frame can. Anything
// else takes eval_set_word_plain.
template <bool Untraced>
[[gnu::noinline]] Flow eval_set_word_literal(const Cell& word, const Code& code, View v, uint32_t& pos) {
    const uint32_t next = pos + 1;
    if ((next >= v.tail || !v.cells[next].is(TYPE_WORD)) &&
        set_without_frame<Untraced>(word, v.cells[pos], pos)) [[likely]]
        return Flow::normal;
    return eval_set_word_plain<Untraced>(word, code, v, pos, v.cells + pos);
}

// A value that runs code takes the frame at once.
template <bool Untraced>
Flow eval_set_word(const Cell& word, const Code& code, const Cell* cells, uint32_t tail, uint32_t& pos) {
    const View v{cells, tail};
    if (pos >= v.tail) fire(ErrorId::script_need_value, word);
    const Cell* c = v.cells + pos;
    if (c->is(TYPE_WORD)) {
        const Cell* value = located_value(c);
        if (value && in_set(ACTIVE_VALUES, value->type()))
            return eval_set_word_framed<Untraced>(word, code, v, pos,
                                                  in_set(CALLED_VALUES, value->type()) ? value : nullptr);
        if (!value) return eval_set_field_step<Untraced>(word, code, v, pos);
        // `x: x op y`, the commonest set: straight to its step.
        if (pos + 1 < v.tail && v.cells[pos + 1].is(TYPE_WORD)) {
            const Cell* op = located_value(&v.cells[pos + 1]);
            if (op && op->is(TYPE_OP) && pure_allowed())
                return eval_set_word_step<Untraced>(word, code, v, pos, op);
        }
        return eval_set_word_plain<Untraced>(word, code, v, pos, value);
    }
    if (!in_set(ACTIVE_CELLS | type_bit(TYPE_UNSET), c->type()))
        return eval_set_word_literal<Untraced>(word, code, v, pos);
    if (c->is(TYPE_PAREN) && pure_allowed()) return eval_set_word_pure<Untraced>(word, code, v, pos);
    // `x: o/name = y`: a short path before an operator, worked out ahead
    // when the whole expression is pure.
    if (c->is(TYPE_PATH) && operator_word_at(v, pos + 1) && pure_allowed())
        return eval_set_word_pure<Untraced>(word, code, v, pos);
    return eval_set_word_framed<Untraced>(word, code, v, pos);
}

// A word with a change handler takes this way too. fn: the function the
// word at pos holds, found by the caller just now, or nullptr.
template <bool Untraced>
Flow eval_set_word_framed(const Cell& word, const Code& code, View v, uint32_t& pos, const Cell* fn) {
    stack::CallFrame* const record = stack::g_frame_top;
    Cell* const caller_base = stack::g_base;
    stack::push_interp_native_frame(&word);
    Cell* slot = stack::push(&word);  // slot 0: the word, then the value
    if (!Untraced && g_trace_switch) [[unlikely]] {
        trace_push(code, pos - 1);
        v = view_of(code);
        fn = nullptr;
    }
    Flow flow;
    if (fn && (Untraced || !g_trace_switch)) {
        // The step of a function word, its value known: the call, then any
        // operator after it.
        const Cell name = v.cells[pos++];
        flow = call_plain(*fn, name, code, pos, v);
        if (flow == Flow::normal) {
            v = view_of(code);
            if (pos < v.tail && v.cells[pos].is(TYPE_WORD))
                if (const Cell* op = context::bound_value(&v.cells[pos]); op && op->is(TYPE_OP))
                    flow = eval_infix(code, v, pos, slot + 1, op);
        }
    } else {
        flow = Untraced ? eval_step<true>(code, v, pos, false, false) : eval_inline(code, v, pos, false, false);
    }
    if (flow != Flow::normal) return pass_on(flow, record);
    const Cell value = slot[1];
    if (value.is(TYPE_UNSET)) fire(ErrorId::script_need_value, word);
    if (Cell* target = word::plain_target(slot)) *target = value;
    else if (Flow flow = set_word_guarded(slot, &value); flow != Flow::normal)
        return pass_on(flow, record);
    *slot = value;
    trace(TRACE_SET, code.node, int32_t(pos), &word, &value);
    stack::pop_own_frame(record, caller_base);
    return Flow::normal;
}

// A set-path's value of more than one operation or with a paren operand
// (`b/vx: b/vx - (dx * mag)`): the pure expressions, at in past it; a value
// found not pure is not tried again for a while, as a set-word's.
[[gnu::noinline]] bool set_path_pure(const Code& code, const View& v, uint32_t& at, Cell* value) {
    if (!pure_allowed()) return false;
    NotPure& hint = not_pure_hint(code.node, at);
    if (hint.node == code.node && hint.pos == at && hint.skips) {
        hint.skips--;
        return false;
    }
    if (pure_expression(v.cells, v.tail, at, value, 0)) return true;
    hint = NotPure{code.node, at, NOT_PURE_SKIPS};
    return false;
}

// Whether the value at pos looks like more than one operation (`a - (b *
// c)`, `a * b + c`), which the pure expressions take faster than
// plain_operation fails on it; only which is tried first.
inline bool more_than_one_operation(const View& v, uint32_t pos) {
    return pos + 3 < v.tail && (v.cells[pos + 2].is(TYPE_PAREN) || v.cells[pos + 3].is(TYPE_WORD));
}

// A path alone as the value (`b/value: a/value`): what a short path reads,
// as the pure expressions take it, with no operator after it; else nullptr.
inline const Cell* lone_path_value(const View& v, uint32_t pos) {
    if (!v.cells[pos].is(TYPE_PATH) || operator_at(v, pos + 1) || !pure_allowed()) return nullptr;
    const Cell* value = path_value(v.cells[pos]);
    return value && !value->is(TYPE_UNSET) ? value : nullptr;
}

// A set-path whose value is a plain value or operation, stored by the
// path's short step: nothing runs, so no frame. pos goes past the value.
bool set_path_plain(const Cell& path, const Code& code, uint32_t& pos) {
    if (!frame_room()) return false;
    const View v = view_of(code);
    uint32_t at = pos;
    Cell value;
    if (const Cell* found = plain_value(v, at)) {
        value = *found;
        at++;
    } else if (const Cell* read = lone_path_value(v, at)) {
        value = *read;
        at++;
    } else if (!(more_than_one_operation(v, at)
                     ? set_path_pure(code, v, at, &value) || plain_operation(v, at, &value)
                     : plain_operation(v, at, &value) || set_path_pure(code, v, at, &value))) {
        return false;
    }
    if (!set_path_value(path, value)) return false;
    pos = at;
    return true;
}

[[gnu::noinline]] Flow eval_set_path(const Cell& path, const Code& code, uint32_t& pos) {
    trace(TRACE_PUSH, code.node, int32_t(pos - 1), nullptr, &path);  // as a set-word is pushed
    if (pos >= tail_of(code)) fire(ErrorId::script_need_value, path);
    if (!g_trace_switch && set_path_plain(path, code, pos)) return Flow::normal;
    const stack::CallFrame* const record = stack::g_frame_top;
    stack::push_interp_native_frame(words::get(words::set_path));
    if (Flow flow = eval_expression(code, pos, false, false); flow != Flow::normal)
        return pass_on(flow, record);
    Cell* slot = stack::g_base;
    trace(TRACE_SET, code.node, int32_t(pos), &path, slot);  // the walk that assigns follows
    uint32_t none = 0;
    if (Flow flow = walk_path(path, Code{}, none, PathMode::set, false); flow != Flow::normal)
        return pass_on(flow, record);
    *slot = stack::g_top[-1];
    stack::pop_frame();
    return Flow::normal;
}

// ---------------------------------------------------------------- operators

// The operator's function on the operands already in place (slot 0 and 1).
[[gnu::noinline]] Flow call_in_place(const Cell& fn, const Cell& name, Cell* left) {
    stack::g_top = left;
    const stack::CallFrame* const record = stack::g_frame_top;
    stack::push_interp_native_frame(&name);
    stack::g_top = left + 2;
    const Code none{};
    uint32_t pos = 0;
    CallState s(fn, name, none, pos, spec_cache(fn), true);
    for (uint32_t i = 0; i < 2; i++) check_type(s, cells_of(s.spec)[i], left + i, i);
    int32_t fast[FAST_SLOTS];
    const Cell last = cells_of(s.spec)[length_of(s.spec) - 1];
    s.slot_count = last.is(TYPE_INTEGER) ? std::min<uint32_t>(last.as_int(), FAST_SLOTS) : 0;
    s.slots = fast;
    std::fill(fast, fast + s.slot_count, -1);
    if (Flow flow = call_native(s); flow != Flow::normal) return pass_on(flow, record);
    stack::pop_frame();
    return Flow::normal;
}

// A number for the right operand of a built-in operator without
// evaluating anything: a number in the code, or the number a word holds or
// a short path reads.
inline const Cell* plain_number_operand(const Cell* cell) {
    if (number_q(*cell)) return cell;
    if (cell->is(TYPE_PATH)) return path_number(*cell);
    if (!cell->is(TYPE_WORD)) return nullptr;
    const Cell* value = context::value_address(cell, cell->data1);
    return number_q(*value) ? value : nullptr;
}

// Division and and, or, xor keep their frame while the right operand runs;
// the other built-in operators run it with none.
inline bool frameless_operator(const FastTarget& t) {
    return (t.kind == FAST_KIND_MATH && t.op <= actions::FAST_MULTIPLY) || t.kind == FAST_KIND_COMPARE;
}

// A frameless operator at pos on the integer at entry: its right operand
// evaluated (a paren run straight while no tracer is installed), then an
// integer result taken by the fast path, anything else by the operator's
// native.
[[gnu::always_inline]] inline Flow operate_evaluated(const FastTarget& t, const Code& code, View& v,
                                                     uint32_t& pos, Cell* entry, const Cell* op,
                                                     bool paren) {
    const Cell word = v.cells[pos++];
    Cell fn = *op;
    Flow flow;
    stack::FramelessScope frameless(&word);
    if (paren) {
        const Cell right = v.cells[pos++];
        flow = run_inline(right);
    } else {
        flow = eval_expression(code, pos, true, false);
    }
    if (flow != Flow::normal) return flow;
    v = view_of(code);
    if (entry[1].is(TYPE_INTEGER) && entry[0].is(TYPE_INTEGER)) {
        stack::g_top = entry + 1;
        integer_step(t, entry, entry[1].as_int());  // never false for these operators
        return Flow::normal;
    }
    if (number_step(t, entry, entry[1])) {
        stack::g_top = entry + 1;
        return Flow::normal;
    }
    fn.set_type(op::wrapped_type(&fn));
    flow = call_in_place(fn, word, entry);
    v = view_of(code);
    return flow;
}

[[gnu::noinline]] Flow eval_infix_general(const Code& code, View& v, uint32_t& pos, Cell* entry,
                                          const Cell* op);
[[gnu::noinline]] Flow eval_infix_rest(const Code& code, View& v, uint32_t& pos, Cell* entry,
                                       const Cell* op, const FastTarget* t);
[[gnu::noinline]] Flow eval_infix_chain(const Code& code, View& v, uint32_t& pos, Cell* entry,
                                        const Cell* op);

// After an operator, pos past its right operand: the operators that follow,
// if the word at pos holds one. Mostly it is the next argument: looked at
// here for the usual contexts.
[[gnu::always_inline]] inline Flow infix_next(const Code& code, View& v, uint32_t& pos, Cell* entry) {
    if (pos >= v.tail || !v.cells[pos].is(TYPE_WORD)) return Flow::normal;
    const Cell* op = located_value(v.cells + pos);
    if (!op) return eval_infix_rest(code, v, pos, entry, nullptr, nullptr);
    return op->is(TYPE_OP) ? eval_infix_chain(code, v, pos, entry, op) : Flow::normal;
}

// A frameless operator whose right operand must be evaluated, the left
// operand just produced at entry, and the operators after it.
[[gnu::noinline]] Flow operate_right(const FastTarget& t, const Code& code, View& v, uint32_t& pos,
                                     Cell* entry, const Cell* op) {
    stack::g_top = entry + 1;
    if (Flow flow = operate_evaluated(t, code, v, pos, entry, op, v.cells[pos + 1].is(TYPE_PAREN));
        flow != Flow::normal)
        return flow;
    return infix_next(code, v, pos, entry);
}

// Operators after a value: no precedence, grouping to the left. A built-in
// operator on two integers, the right one in the code or held by a word, no
// tracer installed, is done here with no call; anything else, and the
// operators after it, go on in eval_infix_rest, which this one calls last so
// it needs no frame of its own.
Flow eval_infix(const Code& code, View& v, uint32_t& pos, Cell* entry, const Cell* op) {
    if (g_trace_switch || !entry->is(TYPE_INTEGER) || pos + 1 >= v.tail)
        return eval_infix_rest(code, v, pos, entry, op, nullptr);
    const FastTarget* t = operator_target(op);
    if (!t) return eval_infix_rest(code, v, pos, entry, op, nullptr);
    const Cell* right = leaf_integer_operand(v.cells + pos + 1);
    if (!right) {
        if (v.cells[pos + 1].is(TYPE_PAREN) && frameless_operator(*t))
            return operate_right(*t, code, v, pos, entry, op);
        return eval_infix_rest(code, v, pos, entry, op, t);
    }
    if (!integer_step<true>(*t, entry, right->as_int())) return eval_infix_rest(code, v, pos, entry, op, t);
    stack::g_top = entry + 1;
    pos += 2;
    return infix_next(code, v, pos, entry);
}

// The operators after the first of a chain (`i % 8 + 1`), the value before
// them at entry: while each is a built-in operator on that integer and an
// integer in the code or held by a word, done here, where nothing runs and
// no tracer can come; the rest go on in eval_infix_rest.
Flow eval_infix_chain(const Code& code, View& v, uint32_t& pos, Cell* entry, const Cell* op) {
    for (;;) {
        if (g_trace_switch || !entry->is(TYPE_INTEGER) || pos + 1 >= v.tail)
            return eval_infix_rest(code, v, pos, entry, op, nullptr);
        const FastTarget* t = operator_target(op);
        if (!t) return eval_infix_rest(code, v, pos, entry, op, nullptr);
        const Cell* right = leaf_integer_operand(v.cells + pos + 1);
        if (!right || !integer_step<true>(*t, entry, right->as_int()))
            return eval_infix_rest(code, v, pos, entry, op, t);
        stack::g_top = entry + 1;
        pos += 2;
        if (pos >= v.tail || !v.cells[pos].is(TYPE_WORD)) return Flow::normal;
        op = located_value(v.cells + pos);
        if (!op) return eval_infix_rest(code, v, pos, entry, nullptr, nullptr);
        if (!op->is(TYPE_OP)) return Flow::normal;
    }
}

// The operators eval_infix leaves: op is the value of the word at pos, or
// nullptr when not looked up yet; t its fast target when already found. A
// right operand that is not an integer in the code or held by a word runs
// with no frame for the operator; anything else goes the general way, one
// operator at a time.
Flow eval_infix_rest(const Code& code, View& v, uint32_t& pos, Cell* entry, const Cell* op,
                     const FastTarget* t) {
    for (;; op = nullptr, t = nullptr) {
        if (!op) {
            if (pos >= v.tail || !v.cells[pos].is(TYPE_WORD)) return Flow::normal;
            op = context::bound_value(&v.cells[pos]);
            if (!op || !op->is(TYPE_OP)) return Flow::normal;
        }
        if (t || (!g_trace_switch && number_q(*entry) && pos + 1 < v.tail &&
                  (t = operator_target(op)))) {
            if (const Cell* right = plain_number_operand(v.cells + pos + 1)) {
                if (!number_step(*t, entry, *right)) goto general;
                stack::g_top = entry + 1;
                pos += 2;
            } else if (frameless_operator(*t)) {
                return operate_right(*t, code, v, pos, entry, op);
            } else {
                goto general;
            }
        } else {
        general:
            if (Flow flow = eval_infix_general(code, v, pos, entry, op); flow != Flow::normal) return flow;
        }
    }
}

// A native or action of two arguments called as an operator on the left
// operand at entry, with no tracer installed: the right operand fetched
// and both checked on the native's shape, then its entry called, in the
// frame, with the events and errors the general way has (run_call).
[[gnu::always_inline]] inline Flow call_infix_native(const Cell& fn, const Cell& name,
                                                     const Shape* sh, const Code& code,
                                                     uint32_t& pos, Cell* entry) {
    const uint32_t at = pos - 1;
    const stack::CallFrame* const record = stack::g_frame_top;
    stack::g_top = entry;
    stack::push_interp_native_frame(&name);  // the left operand is slot 0
    stack::g_top = entry + 1;
    if (!((sh->accept[0] >> entry->type()) & 1)) [[unlikely]]
        fire_expect_at(fn, name, spec_cache(fn), 0, entry->type());
    View v = view_of(code);
    if (pos >= v.tail) [[unlikely]]
        fire_no_arg_at(fn, name, spec_cache(fn), 1);
    if (Flow flow = eval_inline(code, v, pos, true, false); flow != Flow::normal)
        return pass_on(flow, record);
    sh = shape_again(sh, fn);
    const uint32_t type = stack::g_top[-1].type();
    if (!((sh->accept[1] >> type) & 1)) [[unlikely]]
        fire_expect_at(fn, name, spec_cache(fn), 1, type);
    int32_t slots[FAST_SLOTS];
    if (Flow flow = enter_native(fn, name, sh, slots, code, at); flow != Flow::normal)
        return pass_on(flow, record);
    trace(TRACE_RETURN, code.node, int32_t(pos), &name, stack::g_top - 1);
    return Flow::normal;
}

// The operator at pos called as its function, in a frame of its own, with
// the fetch event before it while a tracer is installed. One that goes out
// in the event, or an operator word changed by it, leaves pos as it is for
// the loop above to look again. The code's cells are read again after
// anything that ran code.
Flow eval_infix_general(const Code& code, View& v, uint32_t& pos, Cell* entry, const Cell* op) {
    if (g_trace_switch) [[unlikely]] {
        trace_event(TRACE_FETCH, code.node, int32_t(pos), nullptr, v.cells + pos);
        v = view_of(code);
        op = context::bound_value(&v.cells[pos]);
        if (!g_trace_switch || !op || !op->is(TYPE_OP)) return Flow::normal;
    }
    stack::g_top = entry + 1;  // the left operand, just produced there
    const Cell word = v.cells[pos++];
    Cell fn = *op;
    fn.set_type(op::wrapped_type(&fn));
    if ((fn.is(TYPE_NATIVE) || fn.is(TYPE_ACTION)) && !g_trace_switch) {
        const Shape* sh = shape_found(fn);
        if (!sh) sh = &build_shape(fn);
        if (sh->simple && sh->args == 2) {
            const Flow flow = call_infix_native(fn, word, sh, code, pos, entry);
            v = view_of(code);
            return flow;
        }
    }
    CallOptions o;
    o.name = &word;
    const Flow flow = call_value(fn, code, pos, o, true);
    v = view_of(code);
    return flow;
}

// The expressions that do more than push a value they find: calls, parens,
// paths, assignments and the word forms. pos is at the expression's cell.
Flow eval_active(const Code& code, uint32_t& pos, bool as_data) {
    Cell c = cell_at(code, pos++);
    Flow flow = Flow::normal;
    switch (c.type()) {
        case TYPE_WORD:
            flow = eval_word(c, code, pos);
            break;
        case TYPE_SET_WORD: {
            const View v = view_of(code);
            flow = eval_set_word<false>(c, code, v.cells, v.tail, pos);
            break;
        }
        case TYPE_PAREN:
            flow = push_paren(c);
            break;
        case TYPE_GET_PATH:
            flow = walk_path(c, code, pos, PathMode::get_no_call, false);
            break;
        case TYPE_SET_PATH:
            flow = eval_set_path(c, code, pos);
            break;
        case TYPE_GET_WORD:
            stack::push(word::get_value(&c));
            break;
        case TYPE_LIT_WORD:
            c.header = TYPE_WORD;
            stack::push(&c);
            break;
        case TYPE_LIT_PATH:
            c.header = TYPE_PATH;
            c.data3 = 0;
            stack::push(&c);
            break;
        case TYPE_OP:
            not_done_raise();
        case TYPE_NATIVE: case TYPE_ACTION: case TYPE_FUNCTION: case TYPE_ROUTINE:
            if (as_data) {
                stack::push(&c);
                break;
            }
            return call_value(c, code, pos, CallOptions{}, false);
        case TYPE_ISSUE:
            if (pos < tail_of(code) && cell_at(code, pos).is(TYPE_BLOCK) && system_issue_q(c))
                fire_system_code();
            stack::push(&c);
            break;
        default:
            stack::push(&c);
            break;
    }
    if (g_trace_switch && flow == Flow::normal && !in_set(CALLING_CELLS, c.type())) [[unlikely]]
        trace_push(code, pos - 1);
    return flow;
}

Flow eval_expression(const Code& code, uint32_t& pos, bool no_infix, bool as_data) {
    View v = view_of(code);
    return eval_inline(code, v, pos, no_infix, as_data);
}

// ---------------------------------------------------------------- hooks

// A spec of set-words, each run of them given a value that runs nothing
// and followed by another set-word or the end (`make vec [x: a y: b z: c]`):
// the fields set in order, marked as set when `marks` (make clears the marks
// of a new object right after), with no block evaluation; false, having set
// nothing, for any other spec (a call, an operator, a word of the object
// being made, a field with a change handler, a tracer or a Ctrl-C waiting,
// more fields than one look holds), which the evaluator runs.
bool set_plain_fields(const Cell& spec, bool marks) {
    if (!spec.data2 || g_interrupt || !pure_allowed()) return false;
    memory::SeriesBuffer* b = buf(spec.data2);
    const Cell* cells = b->head_cell();
    const uint32_t tail = b->used() / sizeof(Cell);
    const uint32_t head = head_of(spec);
    if (head >= tail || !cells[head].is(TYPE_SET_WORD) || !cells[head].data1) return false;
    const NodeId context = cells[head].data1;
    const Cell* record = context::cell_of(context);
    if (context::kind_of(record) != context::OBJECT_KIND || !record->data2 ||
        (record->header & context::STACK_FLAG) || record[1].data3)
        return false;
    const uint32_t count = length_of(record->data2);
    // The shape first, nothing set: each field's index and where its value
    // is read (nothing below allocates, so the places hold). A run of
    // set-words shares the value after it.
    constexpr uint32_t MOST = 32;
    uint32_t index[MOST];
    const Cell* field_value[MOST];
    uint32_t n = 0, run = 0;  // run: the first field of the run still to get a value
    for (uint32_t p = head; p < tail; p++) {
        const Cell& c = cells[p];
        if (c.is(TYPE_SET_WORD)) {
            if (c.data1 != context || c.data3 >= count || n == MOST) return false;
            index[n++] = c.data3;
            continue;
        }
        if (run == n) return false;  // a value no set-word takes
        const Cell* value = c.is(TYPE_WORD) && c.data1 != context ? any_bound_value(c) : &c;
        if (!value || in_set(ACTIVE_CELLS | ACTIVE_VALUES, value->type())) return false;
        for (; run < n; run++) field_value[run] = value;
    }
    if (run != n) return false;  // set-words with no value after them
    Cell* values = buf(record->data2)->cells();
    for (uint32_t k = 0; k < n; k++) {
        if (marks) context::mark_assigned(context, index[k]);
        values[index[k]] = *field_value[k];
    }
    return true;
}

// The spec make's plain setter refused last: make evaluates it next, with
// no second look (the evaluator sets plain fields as the setter would).
const Cell* g_refused_spec = nullptr;

void evaluate_object_spec(Cell* block) {
    const bool refused = g_refused_spec == block;
    g_refused_spec = nullptr;
    if (!refused && set_plain_fields(*block, true)) return;
    Cell* top = stack::g_top;
    if (Flow flow = eval_block(block, false); flow != Flow::normal) raise_pending(flow);
    stack::g_top = top;
}

// A make of a prepared run sets the fields from the values its nodes made
// (pure_calls.inc); nullptr for the evaluator's.
const void* g_made_fields = nullptr;
bool set_made_fields(const Cell& spec);
bool set_new_object_fields(const Cell* block) {
    if (g_made_fields) [[unlikely]]
        return set_made_fields(*block);
    if (set_plain_fields(*block, false)) return true;
    g_refused_spec = block;
    return false;
}

void lexer_callback(const Cell* callback, Cell* args, uint32_t refinement_count, Cell* result);

void run_handler(const Cell* function) {
    if (Flow flow = exec_function(function); flow != Flow::normal) raise_pending(flow);
}

}  // namespace

Flow call_refined_value(const Cell& function, const Cell& head, const Cell& path, uint32_t path_index,
                        const Code& code, uint32_t& pos) {
    return call_refined_prepared(function, head, path, path_index, code, pos);
}

// Parens in paths go into parens in paths at most this deep: code is data,
// and a paren may hold a path that holds it.
namespace { uint32_t g_paren_steps = 0; }

bool pure_paren_value(const Cell& paren, Cell* out) {
    if (!paren.data2 || g_interrupt || g_paren_steps >= PURE_DEPTH || !pure_allowed()) return false;
    memory::SeriesBuffer* b = buf(paren.data2);
    const uint32_t tail = b->used() / CELL;
    uint32_t p = head_of(paren);
    struct Depth {
        Depth() { g_paren_steps++; }
        ~Depth() { g_paren_steps--; }
    } depth;
    return pure_expression(b->head_cell(), tail, p, out, 1) && p == tail;
}

// ================================================================ public

void init() {
    *g_code_position = unset_value();
    forget_shapes_and_values();
    forget_remembered_fields();
    capture_fast_targets();
    static bool marker = false;  // the markers outlive every memory manager
    if (!marker) {
        collector::register_marker(&forget_at_collection);
        collector::register_marker(&forget_remembered_fields);
        collector::register_sifter(&pure::sift);
        marker = true;
    }
    init_tracer();
    error::set_code_position(g_code_position);
    object::set_block_evaluator(&evaluate_object_spec);
    object::set_plain_setter(&set_new_object_fields);
    function::set_body_copied_hook(&forget_shape_of);
    object::set_function_runner(&run_handler);
    lexer::set_callback_hook(&lexer_callback);
}

Cell* code_position() { return g_code_position; }

EvalState eval_state() {
    return {*g_code_position, stack::g_library_code, g_trace_switch, g_user_trace_switch, g_library_for_user};
}
// As the library scopes passed would have put it back: each one carries the
// user's trace setting (changed by `trace` inside it) out to the next.
void restore_eval_state(const EvalState& state) {
    *g_code_position = state.position;
    const uint32_t user_setting = stack::g_library_code ? g_user_trace_switch : g_trace_switch;
    stack::g_library_code = state.library_code;
    g_library_for_user = state.library_for_user;
    g_trace_switch = state.library_code ? state.trace_switch : user_setting;
    g_user_trace_switch = state.library_code ? user_setting : state.user_trace_switch;
}

void note_start_up_values() {
    forget_shapes_and_values();  // shapes keep the fast paths found
    capture_fast_targets();
}

void raise_pending(Flow code) {
    PendingFlow pending;
    pending.code = code;
    throw pending;
}

namespace {
Flow eval_block_here(const Cell blk, bool chain);
}

Flow eval_condition(const Cell* block) {
    // A pure expression, one operation on numbers, or one cell that gives a
    // value without running anything: what the run would leave, with nothing
    // to see the run.
    if (block->data2 && pure_allowed() && !g_interrupt) {
        memory::SeriesBuffer* const b = buf(block->data2);
        const Cell* const cells = b->head_cell();
        const uint32_t tail = b->used() / CELL;
        uint32_t pos = head_of(*block);
        const Cell* found = pos + 1 == tail ? inert_value(cells + pos) : nullptr;
        Cell value;
        if (!found && (pure_expression(cells, tail, pos, &value, 0) ||
                       plain_operation(View{cells, tail}, pos, &value)) && pos == tail)
            found = &value;
        if (found) {
            const Cell result = *found;
            *stack::push_cell() = result;
            *stack::g_base = result;  // as the evaluation frame's pop gives it
            return Flow::normal;
        }
    }
    return eval_loop_body(block);
}

bool chosen_block_value(const Cell& block, Cell* out) {
    if (!block.is(TYPE_BLOCK) || !block.data2 || (g_trace_switch | g_user_trace_switch)) return false;
    memory::SeriesBuffer* const b = buf(block.data2);
    const uint32_t head = head_of(block);
    const uint32_t tail = b->used() / CELL;
    if (head + 1 == tail) {
        const Cell* value = single_value(b->head_cell() + head);
        if (!value) return false;
        *out = *value;
        return true;
    }
    // One pure expression (`[n + 1]`), which the run would work out as
    // nothing could see it do.
    if (head + 3 > tail || g_interrupt || !pure_allowed()) return false;
    uint32_t pos = head;
    return pure_expression(b->head_cell(), tail, pos, out, 0) && pos == tail;
}

// A user block that library code evaluates is traced as user code, its enter
// and exit included.
Flow eval_block(const Cell* block, bool chain) {
    const Cell blk = *block;
    if (stack::g_library_code && blk.data2 && !(buf(blk.data2)->flags & memory::LIBRARY_FLAG))
        [[unlikely]] {
        const LibraryMarks marks(false);
        const Flow flow = eval_block_here(blk, chain);
        marks.put_back();
        return flow;
    }
    return eval_block_here(blk, chain);
}

namespace {
[[gnu::always_inline]] inline Flow eval_framed(const Cell blk, bool chain) {
    stack::CallFrame* const record = stack::g_frame_top;
    Cell* const caller_base = stack::g_base;
    stack::push_eval_frame(words::get(words::body));
    trace(TRACE_ENTER, blk.data2, int32_t(head_of(blk)), nullptr, nullptr);
    // The values land from the frame's slot 0 on: the last is its result.
    if (Flow flow = run_block(blk.data2, head_of(blk), blk.data3); flow != Flow::normal)
        return pass_on(flow, record);
    if (g_trace_switch) [[unlikely]]
        trace_event(TRACE_EXIT, blk.data2, blk.data2 ? int32_t(length_of(blk.data2)) : -1, nullptr,
                    stack::g_top - 1);
    Cell* const slot0 = stack::pop_own_frame(record, caller_base);
    if (chain) *caller_base = *slot0;
    return Flow::normal;
}

Flow eval_block_here(const Cell blk, bool chain) { return eval_framed(blk, chain); }

[[gnu::noinline]] Flow eval_chained(const Cell blk) { return eval_framed(blk, true); }

// An empty block evaluated with no tracer: its frame and unset!, its value.
[[gnu::noinline]] Flow run_empty_framed() {
    Cell* const base = stack::g_base;
    stack::CallFrame* const record = stack::g_frame_top;
    stack::push_eval_frame(words::get(words::body));
    if (Flow f = run_empty_block(); f != Flow::normal) return pass_on(f, record);
    *base = *stack::pop_own_frame(record, base);
    return Flow::normal;
}
}  // namespace

// The library test of eval_block is only due in library code. A user block
// with steps and no tracer to see its enter and exit runs as a chosen
// branch block runs, its buffer read once.
Flow eval_loop_body(const Cell* body) {
    if (stack::g_library_code) [[unlikely]]
        return eval_block(body, true);
    const Cell blk = *body;
    if (g_trace_switch) [[unlikely]]
        return eval_chained(blk);
    if (!blk.data2) return run_empty_framed();
    memory::SeriesBuffer* const b = buf(blk.data2);
    const uint32_t head = head_of(blk);
    const uint32_t n = b->used() / CELL;
    if (head >= n) return run_empty_framed();
    if (b->flags & memory::LIBRARY_FLAG) [[unlikely]]
        return eval_chained(blk);
    return run_branch_steps<true>(blk.data2, head, blk.data3, View{b->head_cell(), n});
}

// A word holding a function, untraced: the call eval_step makes, with the
// value the caller looked up, then an operator after it.
[[gnu::always_inline]] inline Flow call_word_untraced(const Code& code, View& v, uint32_t& pos,
                                                      const Cell* value) {
    Cell* const entry = stack::g_top;
    const Cell name = v.cells[pos];
    pos++;
    if (Flow flow = call_plain(*value, name, code, pos, v); flow != Flow::normal) return flow;
    v = view_of(code);
    if (pos >= v.tail || !v.cells[pos].is(TYPE_WORD)) return Flow::normal;
    const Cell* op = context::bound_value(&v.cells[pos]);
    if (!op || !op->is(TYPE_OP)) return Flow::normal;
    return eval_infix(code, v, pos, entry, op);
}

namespace {
// A value at pos that runs no code, worked out with no frame: a plain value,
// or an operation on plain values; pos goes past it. The first cell's value
// is looked up once, and the operation is tried only when an operator
// follows. False when code must run; *called is then the function a word at
// pos holds, if it holds one.
inline bool plain_value_at(const View& v, uint32_t& pos, Cell* out, const Cell** called) {
    const Cell* c = v.cells + pos;
    const Cell* value;
    if (c->is(TYPE_WORD)) {
        value = context::bound_value(c);
        if (value && in_set(CALLED_VALUES, value->type())) {
            *called = value;
            return false;
        }
        if (value && in_set(ACTIVE_VALUES, value->type())) value = nullptr;
    } else {
        value = in_set(ACTIVE_CELLS, c->type()) ? nullptr : c;
    }
    if (operator_at(v, pos + 1)) return plain_operation(v, pos, out);
    if (!value) return false;
    *out = *value;
    pos++;
    return true;
}
}  // namespace

Flow eval_one_framed(const Cell* block, uint32_t* index, bool push_mode) {
    const Code code{block->data2, UINT32_MAX};
    uint32_t pos = *index;
    View v = view_of(code);
    // A word holding a function (reduce's usual case) is looked up once.
    const Cell* called = nullptr;
    if (!g_trace_switch && pos < v.tail) {
        // A plain value or operation runs no code: no frame to show it in.
        if (Cell result; plain_value_at(v, pos, &result, &called)) {
            stack::push(&result);
            if (!push_mode) *stack::g_base = result;
            *index = pos;
            return Flow::normal;
        }
    }
    const stack::CallFrame* const record = stack::g_frame_top;
    stack::push_interp_native_frame(words::get(words::body));
    if (called) {
        if (Flow flow = call_word_untraced(code, v, pos, called); flow != Flow::normal)
            return pass_on(flow, record);
    } else if (pos < v.tail) {
        if (Flow flow = eval_inline(code, v, pos, false, false); flow != Flow::normal)
            return pass_on(flow, record);
    } else {
        *stack::push_cell() = unset_value();
    }
    *index = pos;
    if (push_mode) stack::pop_frame();
    else stack::pop_frame_set_result();
    return Flow::normal;
}

Flow eval_each_pushed(const Cell* block, uint32_t* index, uint32_t tail, const Cell* full) {
    // A tracer, or no room for the frame or a value: one expression the
    // general way.
    if (g_trace_switch || stack::g_frame_top >= stack::g_frame_end ||
        stack::g_top + 1 >= stack::g_end) [[unlikely]] {
        if (Flow flow = eval_one_framed(block, index, true); flow != Flow::normal) return flow;
        support::clear_new_line(stack::g_top - 1);
        return Flow::normal;
    }
    const Code code{block->data2, UINT32_MAX};
    stack::CallFrame* const record = stack::g_frame_top;
    Cell* const caller_base = stack::g_base;
    stack::push_interp_native_frame(words::get(words::body));
    uint32_t pos = *index;
    View v = view_of(code);
    for (;;) {
        // The frame moves up to the value's slot: what a frame pushed for
        // this expression alone would be.
        Cell* const slot = stack::g_top;
        stack::g_base = slot;
        if (pos < v.tail) [[likely]] {
            if (Flow flow = user_step(code, code.node, v, pos); flow != Flow::normal)
                return pass_on(flow, record);
        } else {
            *stack::push_cell() = unset_value();
        }
        stack::g_top = slot + 1;
        support::clear_new_line(slot);
        if (pos >= std::min(tail, v.tail) || slot + 1 >= full) break;
        // A plain value's push must overflow with no frame of its own.
        if (g_trace_switch || slot + 2 >= stack::g_end) [[unlikely]]
            break;
    }
    stack::pop_own_frame(record, caller_base);
    *index = pos;
    return Flow::normal;
}

namespace {
// Whether a condition's value, in slot, ends any (stop_on_true) or all:
// unset! counts as true.
inline bool condition_stops(const Cell* slot, bool stop_on_true) {
    return logic::false_value(slot) != stop_on_true;
}
}  // namespace

Flow eval_conditions(const Cell* block, uint32_t* index, bool stop_on_true, bool* stopped) {
    const Code code{block->data2, UINT32_MAX};
    *stopped = false;
    View v = view_of(code);
    while (*index < v.tail) {
        // A tracer, or no room for the frame or a value: one condition the
        // general way.
        if (g_trace_switch || stack::g_frame_top >= stack::g_frame_end ||
            stack::g_top + 2 >= stack::g_end) [[unlikely]] {
            if (Flow flow = eval_one_framed(block, index, false); flow != Flow::normal) return flow;
            if ((*stopped = condition_stops(stack::g_base, stop_on_true))) return Flow::normal;
            v = view_of(code);
            continue;
        }
        const Cell* called = nullptr;
        if (Cell value; plain_value_at(v, *index, &value, &called)) {
            *stack::g_top++ = value;  // room looked at above
            *stack::g_base = value;
            if ((*stopped = condition_stops(stack::g_base, stop_on_true))) return Flow::normal;
            continue;  // nothing ran: v holds
        }
        // One frame for the conditions from this one, which runs code, on,
        // moved up to each one's slot: the frame eval_one_framed would push
        // for it.
        stack::CallFrame* const record = stack::g_frame_top;
        Cell* const caller_base = stack::g_base;
        stack::push_interp_native_frame(words::get(words::body));
        uint32_t pos = *index;
        for (;;) {
            Cell* const slot = stack::g_top;
            stack::g_base = slot;
            const Flow flow = user_step(code, code.node, v, pos);
            *index = pos;
            if (flow != Flow::normal) return pass_on(flow, record);
            *caller_base = *slot;
            stack::g_top = slot + 1;
            if ((*stopped = condition_stops(caller_base, stop_on_true))) break;
            v = view_of(code);
            if (pos >= v.tail) break;
            // A plain value's push must overflow with no frame of its own.
            if (g_trace_switch || slot + 2 >= stack::g_end) [[unlikely]]
                break;
        }
        stack::pop_own_frame(record, caller_base);
        if (*stopped) return Flow::normal;
    }
    return Flow::normal;
}

Flow eval_next(Cell* block) {
    uint32_t pos = head_of(*block);
    if (!block->data2 || pos >= length_of(block->data2)) {
        *stack::g_base = unset_value();
        return Flow::normal;
    }
    if (Flow flow = eval_one_framed(block, &pos, false); flow != Flow::normal) return flow;
    block->data1 = pos;
    return Flow::normal;
}

Flow eval_value(const Cell* value, bool push_mode, bool functions_as_data) {
    const Cell v = *value;
    Cell* start = stack::g_top;
    if (!(functions_as_data && function_type_q(v.type()))) {
        // A one-cell block to evaluate from, held on the stack.
        Cell blk = make_cell(TYPE_BLOCK, 0, memory::alloc_cells(1), 0);
        *support::append_cell(&blk) = v;
        stack::push(&blk);
        uint32_t pos = 0;
        if (Flow flow = eval_expression(Code{blk.data2, UINT32_MAX}, pos, false, functions_as_data);
            flow != Flow::normal)
            return flow;
        const Cell result = stack::g_top[-1];
        stack::g_top = start;
        stack::push(&result);
    } else {
        stack::push(&v);
    }
    if (!push_mode) {
        *stack::g_base = *start;
        stack::g_top = start;
    }
    return Flow::normal;
}

[[gnu::noinline]] Flow call_value(const Cell& function, const Code& code, uint32_t& pos,
                                  const CallOptions& o, bool infix) {
    Cell fn = function;
    if (fn.is(TYPE_OP)) fn.set_type(op::wrapped_type(&fn));
    // The options may point into series: copy what is used after user code runs.
    Cell path;
    const Cell name = call_name(o, code, pos);
    trace(TRACE_OPEN, code.node, int32_t(pos), nullptr, &name);
    // The function's copy keeps it alive while it runs; the result replaces it.
    Cell* slot = infix ? nullptr : stack::push(&fn);
    CallState s(fn, name, code, pos, spec_cache(fn), infix);
    s.at = pos > 0 ? pos - 1 : 0;
    if (o.path) {
        path = *o.path;
        s.path = &path;
        s.path_index = o.path_index;
    }
    s.flags = o.flags;
    if (Flow flow = run_call(s); flow != Flow::normal) return flow;
    if (slot) {
        *slot = slot[1];
        stack::g_top = slot + 1;
    }
    trace(TRACE_RETURN, code.node, int32_t(pos), &name, stack::g_top - 1);
    return Flow::normal;
}

Flow call_named(const Cell& function, const Cell& name, const Code& code, uint32_t& pos) {
    // The name may lie in a buffer the call moves; call_plain copies the
    // function before anything can move it.
    const Cell word = name;
    return call_plain(function, word, code, pos);
}

Flow call_function_value(const Cell* function, const Cell* code, uint32_t* index, bool push_mode,
                         const CallOptions& options) {
    const Code source{code ? code->data2 : 0, UINT32_MAX};
    uint32_t pos = code && index ? *index : 0;
    const Cell fn = *function;
    if (!function_type_q(fn.type()) && !fn.is(TYPE_OP)) fire(ErrorId::script_invalid_arg, fn);
    Cell* start = stack::g_top;
    if (Flow flow = call_value(fn, source, pos, options, false); flow != Flow::normal) return flow;
    if (index) *index = pos;
    if (!push_mode) *stack::g_base = *start;
    return Flow::normal;
}

Flow exec_function(const Cell* function) {
    const Cell fn = *function;
    if (Flow flow; ran_compiled(function::compiled(fn), &flow)) return flow;
    return eval_function_body(fn, function::exposed_body(fn));
}

NodeId scan_function_spec(const Cell* function) {
    Cell fn = *function;
    if (fn.is(TYPE_OP)) fn.set_type(op::wrapped_type(&fn));
    return spec_cache(fn);
}

namespace {

// Whether a shape takes exactly these arguments, of the types it accepts.
inline bool shape_takes(const Shape& sh, const Cell* args, uint32_t argc) {
    if (!sh.simple || sh.args != argc) return false;
    for (uint32_t i = 0; i < argc; i++)
        if (!((sh.accept[i] >> args[i].type()) & 1)) return false;
    return true;
}

// A user function given exactly its leading arguments, pushed, of the types
// its shape accepts: the cells after them pushed as the spec walk would push
// them, and the shape answered. nullptr, with nothing pushed, when the spec
// must be walked.
const Shape* shaped_arguments(const Cell& fn, uint32_t argc) {
    const Shape& sh = shape_of(fn);
    if (!shape_takes(sh, stack::g_base, argc)) return nullptr;
    push_tail(&sh);
    return &sh;
}

// A body whose pure run was dropped: run again by the evaluator, with no
// pure program for the calls it makes (as remake_dropped_call does).
[[gnu::noinline]] Flow exec_dropped(const Cell& fn) {
    PureShutScope shut;
    return exec_function(&fn);
}

// The body of a function invoked on its shape (a comparator, a callback), in
// the frame invoke pushed: with no tracer, trace flag or library code about,
// a pure program (unless the caller reads an argument back: a pure run
// changes copies) or the user steps run it as they run the evaluator's own
// calls; else exec_function. The result goes to slot 0.
[[gnu::always_inline]] inline Flow exec_shaped(const Cell& fn, const Shape* sh, bool pure_run_ok) {
    if (!user_steps_may_run(fn, sh) || sh->body_head >= length_of(sh->body.data2))
        return exec_function(&fn);
    bool learn = false;
    if (pure_run_ok && !sh->not_pure) {
        Cell result;
        const PureOutcome outcome = pure_call_or_copy(fn, sh, &result);
        if (outcome == PureOutcome::done) {
            *stack::g_base = result;
            return Flow::normal;
        }
        if (outcome == PureOutcome::dropped) return exec_dropped(fn);
        sh = shape_again(sh, fn);  // a compile may have put shapes in its place
        learn = outcome == PureOutcome::learn;
    }
    if (sh->image_pending) [[unlikely]]
        sh = copied_for_steps(fn);
    const NodeId body = sh->body.data2;  // kept alive by fn, on the stack
    stack::check_machine_stack();
    stack::CallFrame* const record = stack::g_frame_top - 1;  // invoke's frame
    record->header |= stack::BODY_BYTE << 24;
    const Flow flow = run_body_steps<true>(fn, sh, block_view(body));
    if (learn && flow == Flow::normal && !g_trace_switch) [[unlikely]]
        learn_from_run(fn, shape_again(sh, fn));
    if (flow != Flow::normal || g_trace_switch) [[unlikely]]
        return finish_user_body(flow, fn, body, record);
    *stack::g_base = stack::g_top[-1];
    return end_function_body(flow, record, stack::BODY_BYTE << 24);
}

// The end of invoke's call: the frame popped and the result put in the
// function's slot, or the flow passed on.
[[gnu::always_inline]] inline Flow end_invoke(Flow flow, const Cell& fn, const stack::CallFrame* record, Cell* slot,
                                                 uint32_t argc, Cell* input_back) {
    if (flow != Flow::normal) return pass_on(flow, record);
    if (input_back && argc > 1) *input_back = stack::g_base[1];
    if (fn.is(TYPE_FUNCTION)) stack::pop_function_frame();
    else stack::pop_frame();
    *slot = slot[1];
    stack::g_top = slot + 1;
    return Flow::normal;
}

// invoke of a user function whose shape is in the table and takes argc
// leading arguments (a comparator or callback called again and again): the
// function's copy, its frame, the arguments copied and checked on the shape,
// the cells after them; the body then runs as the evaluator's shaped calls
// run it, whose values scope (not the frame) points the function's context
// at the arguments.
[[gnu::noinline]] Flow invoke_shaped(const Cell& function, const Shape* sh, const Cell* args,
                                     uint32_t argc, const Cell& name, Cell* input_back) {
    const Cell fn = function;  // function may lie in a series the call changes
    Cell* const slot = stack::push(&fn);  // keeps the function alive; the result replaces it
    Cell* const caller_base = stack::g_base;
    stack::CallFrame* const record = stack::g_frame_top;
    stack::push_frame(&name, stack::FUNCTION_FRAME);
    // Pushing allocates nothing: args stay good until all are copied.
    if (stack::g_top + argc < stack::g_end) [[likely]] {
        Cell* const top = stack::g_top;
        // One or two (callbacks, comparators): a copy loop would be a call of memmove.
        if (argc <= 2) {
            if (argc > 0) top[0] = args[0];
            if (argc > 1) top[1] = args[1];
        } else {
            std::copy(args, args + argc, top);
        }
        stack::g_top = top + argc;
    } else {
        for (uint32_t i = 0; i < argc; i++) stack::push(args + i);
    }
    push_tail(sh);
    if (Flow flow = exec_shaped(fn, sh, !input_back); flow != Flow::normal)
        return pass_on(flow, record);
    if (input_back && argc > 1) *input_back = stack::g_base[1];
    const Cell result = *stack::g_base;
    stack::pop_own_frame(record, caller_base);
    *slot = result;
    stack::g_top = slot + 1;
    return Flow::normal;
}

// A call with its arguments given as cells: the function's copy, a function
// (or native) frame, the arguments checked against the spec, the unused
// refinements, the locals. The result replaces the function's copy, pushed.
// input_back: receives argument 1 as the call left it.
[[gnu::noinline]] Flow invoke_general(const Cell& function, const Cell* args, uint32_t argc,
                                      const Cell& name, Cell* input_back) {
    Cell fn = function;
    if (fn.is(TYPE_OP)) fn.set_type(op::wrapped_type(&fn));
    if (!function_type_q(fn.type())) fire(ErrorId::script_invalid_arg, fn);
    Cell* slot = stack::push(&fn);  // keeps the function alive; the result replaces it
    const stack::CallFrame* const record = stack::g_frame_top;
    if (fn.is(TYPE_FUNCTION)) stack::push_function_frame(&name, fn.data1);
    else stack::push_native_frame(&name);
    // Pushing allocates nothing: args stay good until all are copied.
    for (uint32_t i = 0; i < argc; i++) stack::push(args + i);
    if (fn.is(TYPE_FUNCTION))
        if (const Shape* sh = shaped_arguments(fn, argc))
            // A comparator or callback called again and again: its shape, not its spec.
            return end_invoke(exec_shaped(fn, sh, !input_back), fn, record, slot, argc, input_back);
    const Code none{};
    uint32_t pos = 0;
    CallState s(fn, name, none, pos, spec_cache(fn), false);
    uint32_t given = 0;
    bool active = true;
    for (uint32_t i = 0; i < length_of(s.spec); i++) {
        const Cell e = cells_of(s.spec)[i];
        if (e.is(TYPE_TYPESET) && (e.header & CLASS_MASK) != CLASS_RETURN) {
            if (!active) {
                if (!s.native) *stack::push_cell() = none_value();
            } else if (given < argc) {
                check_type(s, e, stack::g_base + given++, i);
            } else {
                fire_no_arg(s, i);
            }
        } else if (e.is(TYPE_REFINEMENT)) {
            if (active) stack::g_top = stack::g_base + given;  // surplus arguments dropped
            active = false;
            if (!s.native) *stack::push_cell() = logic::make_value(false);
        } else if (e.is(TYPE_INTEGER)) {
            if (s.native) s.slot_count = uint32_t(e.as_int());
            else s.locals = uint32_t(e.as_int());
        }
    }
    if (active) stack::g_top = stack::g_base + given;
    Flow flow;
    switch (fn.type()) {
        case TYPE_FUNCTION:
            function::push_locals(int32_t(s.locals));
            flow = exec_function(&fn);
            break;
        case TYPE_ROUTINE:
            function::push_locals(int32_t(s.locals));
            flow = call_routine(fn, name);
            break;
        default: {
            int32_t fast[FAST_SLOTS];
            std::unique_ptr<int32_t[]> many;
            if (s.slot_count > FAST_SLOTS) {
                many.reset(new int32_t[s.slot_count]);
                s.slots = many.get();
            } else {
                s.slots = fast;
            }
            std::fill(s.slots, s.slots + s.slot_count, -1);
            flow = call_native(s);
            break;
        }
    }
    return end_invoke(flow, fn, record, slot, argc, input_back);
}

inline Flow invoke(const Cell& function, const Cell* args, uint32_t argc, const Cell& name,
                   Cell* input_back) {
    if (function.is(TYPE_FUNCTION))
        if (const Shape* sh = shape_found(function); sh && shape_takes(*sh, args, argc)) [[likely]]
            return invoke_shaped(function, sh, args, argc, name, input_back);
    return invoke_general(function, args, argc, name, input_back);
}

void lexer_callback(const Cell* callback, Cell* args, uint32_t, Cell* result) {
    Cell* top = stack::g_top;
    if (Flow flow = invoke(*callback, args, 5, *words::get(words::lexer_callback), &args[1]);
        flow != Flow::normal)
        raise_pending(flow);
    *result = stack::g_top[-1];
    stack::g_top = top;
}

}  // namespace

Flow call_function(const Cell* function, const Cell* args, uint32_t argc, bool push_mode,
                   const Cell* name) {
    const Cell fn = *function;
    Cell* start = stack::g_top;
    if (Flow flow = invoke(fn, args, argc, name ? *name : *words::get(words::anon), nullptr);
        flow != Flow::normal)
        return flow;
    if (!push_mode) {
        *stack::g_base = *start;
        stack::g_top = start > stack::g_base ? start : stack::g_base + 1;
    }
    return Flow::normal;
}

// ================================================================ sorting with a function

namespace {

// How the comparator's answer orders its two arguments: positive when its
// first argument goes first.
int block_order(const Cell& r) {
    switch (r.type()) {
        case TYPE_LOGIC: return logic::false_value(&r) ? -1 : 1;
        case TYPE_NONE: return -1;
        case TYPE_INTEGER: return r.as_int() > 0 ? 1 : r.as_int() < 0 ? -1 : 0;
        case TYPE_FLOAT: case TYPE_PERCENT: {
            double d = r.as_double();
            return d > 0.0 ? 1 : d < 0.0 ? -1 : 0;
        }
        default: return 1;
    }
}

// Strings count numbers the other way round: an integer is negated.
int string_order(const Cell& r) {
    switch (r.type()) {
        case TYPE_INTEGER: return r.as_int() > 0 ? -1 : r.as_int() < 0 ? 1 : 0;
        case TYPE_FLOAT: case TYPE_PERCENT: {
            double d = r.as_double();
            return d > 0.0 ? -1 : d < 0.0 ? 1 : 0;
        }
        default: return block_order(r);
    }
}

namespace pure {
struct Program;
struct Entry;
}  // namespace pure

// A function value a native calls again and again, and the pure program
// that ran its last call (calls_repeated.inc).
struct RepeatedCall {
    const pure::Program* program = nullptr;  // none: the call takes invoke's way
    pure::Entry* entry = nullptr;
    Cell key{};
    NodeId object = 0;
    bool holding = false;  // nothing the program relies on was written since it last held
    uint64_t accept[SHAPE_ARGS] = {};
};
// After a call that took another way: what the next calls may skip, found again.
void prepare_repeated(RepeatedCall& r, const Cell& fn, uint32_t argc);
// The call made by the program; not_run: nothing was done, make it as usual;
// dropped: make it with pure runs shut.
PureOutcome run_repeated(RepeatedCall& r, const Cell* args, uint32_t argc, Cell* result);

struct FunctionSort {
    const Cell* function;  // on the value stack
    Cell* scratch;         // two series on the value stack, or nullptr
    uint32_t type;         // the sorted series' type
    uint32_t element;      // a vector's element type
    int32_t size;          // units per record
    uint32_t unit;         // bytes per unit
    bool reverse;
    int (*order)(const Cell&);
    RepeatedCall* repeated;
};

// Calls the comparator on two loaded arguments; a status it leaves is raised
// through the sort.
int call_comparator(const FunctionSort& s, const Cell* args) {
    Cell result;
    const PureOutcome outcome = run_repeated(*s.repeated, args, 2, &result);
    if (outcome == PureOutcome::done) [[likely]] {
        // (a truth, the usual answer, read here)
        if (s.order == &block_order && result.is(TYPE_LOGIC)) [[likely]]
            return logic::false_value(&result) ? -1 : 1;
        return s.order(result);
    }
    Cell* top = stack::g_top;
    {
        PureShutScope shut(outcome == PureOutcome::dropped);
        // call_function's push mode: nothing to do after the call.
        if (Flow flow = invoke(*s.function, args, 2, *words::get(words::compare_callback), nullptr);
            flow != Flow::normal)
            raise_pending(flow);
    }
    result = stack::g_top[-1];
    stack::g_top = top;
    prepare_repeated(*s.repeated, *s.function, 2);
    return s.order(result);
}

// The record into scratch series k: the series reaches the comparator whole.
Cell load_record(const FunctionSort& s, const uint8_t* record, int k) {
    Cell* holder = s.scratch + k;
    memory::SeriesBuffer* b = buf(holder->data2);
    const uint32_t bytes = uint32_t(s.size) * s.unit;
    std::memcpy(b->head_ptr(), record, bytes);
    b->tail = b->head + bytes;
    holder->data1 = 0;
    return *holder;
}

int compare_cell_records(const void* a, const void* b, uintptr_t state, uintptr_t) {
    const FunctionSort& s = *reinterpret_cast<const FunctionSort*>(state);
    const Cell* x = static_cast<const Cell*>(a);
    const Cell* y = static_cast<const Cell*>(b);
    if (s.reverse) std::swap(x, y);
    // The function gets the second record first.
    Cell args[2];
    if (s.scratch) {
        args[0] = load_record(s, reinterpret_cast<const uint8_t*>(y), 0);
        args[1] = load_record(s, reinterpret_cast<const uint8_t*>(x), 1);
    } else {
        args[0] = *y;
        args[1] = *x;
    }
    return call_comparator(s, args);
}

// What a comparator reads of an object lies apart from the block, each
// piece found through the one before: the node table's entry of its
// context, the context's record, the entry of its values and the values.
// Each is fetched one record earlier than the next, from the entry four
// records ahead down to the values of the next record, so that each load
// finds the one before it in the cache. (Going on to the texts among the
// values cost more than it saved.)
void objects_ahead(const void* record, const void* last, ptrdiff_t step, uintptr_t) {
    const auto* const p = static_cast<const uint8_t*>(record);
    const auto* const end = static_cast<const uint8_t*>(last);
    // The bytes to the last record, and a record's, as positive counts.
    const ptrdiff_t span = step > 0 ? end - p : p - end;
    const ptrdiff_t width = step > 0 ? step : -step;
    memory::SeriesBuffer* const* const table = memory::g_node_table;
    const auto object = [&](ptrdiff_t k) -> const Cell* {
        if (span < k * width) return nullptr;
        const Cell* const c = reinterpret_cast<const Cell*>(p + k * step);
        return c->is(TYPE_OBJECT) ? c : nullptr;
    };
    // The values' node, from a record already fetched; 0 for none.
    const auto values_of = [&](const Cell* c) -> NodeId {
        const Cell* const cell = table[c->data1]->cells();
        return cell->header & context::STACK_FLAG ? 0 : cell->data2;
    };
    if (const Cell* c = object(4)) __builtin_prefetch(table + c->data1);
    if (const Cell* c = object(3)) __builtin_prefetch(table[c->data1]->cells());
    if (const Cell* c = object(2))
        if (const NodeId v = values_of(c)) __builtin_prefetch(table + v);
    if (const Cell* c = object(1))
        if (const NodeId v = values_of(c)) {
            const auto* const values = reinterpret_cast<const uint8_t*>(table[v]);
            __builtin_prefetch(values);
            __builtin_prefetch(values + 64);
            __builtin_prefetch(values + 128);
        }
}

Cell unit_value(const FunctionSort& s, const uint8_t* p) {
    if (s.type == TYPE_VECTOR && s.element != TYPE_CHAR && s.element != 0) {
        // A vector's elements reach the comparator as the numbers they are.
        if (s.element == TYPE_FLOAT || s.element == TYPE_PERCENT) {
            double d;
            if (s.unit == 8) {
                std::memcpy(&d, p, 8);
            } else {
                float f;
                std::memcpy(&f, p, 4);
                d = f;
            }
            Cell c = make_cell(s.element);
            c.set_double(d);
            return c;
        }
        int32_t n = s.unit == 1 ? int8_t(p[0])
                    : s.unit == 2 ? int16_t(uint16_t(p[0] | p[1] << 8))
                                  : int32_t(string::get_char(p, 4));
        return integer_cell(n);
    }
    return make_cell(TYPE_CHAR, 0, string::get_char(p, s.unit), 0);
}

int compare_unit_records(const void* a, const void* b, uintptr_t state, uintptr_t) {
    const FunctionSort& s = *reinterpret_cast<const FunctionSort*>(state);
    const uint8_t* x = static_cast<const uint8_t*>(a);
    const uint8_t* y = static_cast<const uint8_t*>(b);
    if (s.reverse) std::swap(x, y);
    Cell args[2];
    if (s.scratch) {
        args[0] = load_record(s, y, 0);
        args[1] = load_record(s, x, 1);
    } else {
        args[0] = unit_value(s, y);
        args[1] = unit_value(s, x);
    }
    return call_comparator(s, args);
}

// Sorts `records` records of `width` bytes from byte `offset` of the series'
// buffer in a private copy, then writes them back.
void sort_copy(NodeId node, uint32_t offset, int32_t records, uint32_t width, uint32_t unit,
               const FunctionSort& s, bool stable, sorting::Comparator compare) {
    const uint32_t bytes = uint32_t(records) * width;
    const NodeId copy = memory::alloc_series(bytes / unit, unit, 0);
    const Cell holder = make_cell(unit == CELL ? TYPE_BLOCK : TYPE_BINARY, 0, copy, 0);
    Cell* held = stack::push(&holder);
    // Both buffers are read after the allocation.
    memory::SeriesBuffer* target = buf(copy);
    std::memcpy(target->head_ptr(), buf(node)->head_ptr() + offset, bytes);
    target->tail = target->head + bytes;
    {
        // The copy's address is held across comparator calls.
        memory::NoCompaction fixed;
        auto run = stable ? sorting::merge_sort_ahead : sorting::quick_sort_ahead;
        // (records of objects alone: the comparator gets their cells)
        const bool objects = unit == CELL && !s.scratch;
        run(buf(copy)->head_ptr(), records, int32_t(width), reinterpret_cast<uintptr_t>(&s), 0, compare,
            objects ? &objects_ahead : nullptr);
    }
    // The comparator may have shortened the series: write back what still fits.
    memory::SeriesBuffer* b = buf(node);
    memory::written(b);
    const uint32_t room = b->used() > offset ? b->used() - offset : 0;
    std::memcpy(b->head_ptr() + offset, buf(copy)->head_ptr(), std::min(bytes, room / width * width));
    stack::g_top = held;
}

}  // namespace

void sort_block_with_function(const Cell* series, int32_t head, int32_t records, int32_t size,
                              bool all, const Cell* function, bool reverse, bool stable) {
    if (records < 2) return;
    Cell* top = stack::g_top;
    const NodeId node = series->data2;
    RepeatedCall repeated;
    FunctionSort s{function, nullptr, TYPE_BLOCK, 0, size, CELL, reverse, &block_order, &repeated};
    if (all) {
        s.scratch = block::push_new(size);
        block::push_new(size);
    }
    sort_copy(node, uint32_t(head) * CELL, records, uint32_t(size) * CELL, CELL, s, stable,
              &compare_cell_records);
    stack::g_top = top;
}

void sort_string_with_function(const Cell* series, int32_t head, int32_t records, int32_t size,
                               bool all, const Cell* function, bool reverse, bool stable) {
    if (records < 2) return;
    Cell* top = stack::g_top;
    const Cell value = *series;
    const uint32_t unit = buf(value.data2)->unit();
    RepeatedCall repeated;
    FunctionSort s{function, nullptr, value.type(), value.data3, size, unit, reverse, &string_order,
                   &repeated};
    if (all) {
        for (int k = 0; k < 2; k++) {
            const Cell c = make_cell(value.type(), 0, memory::alloc_series(uint32_t(size), unit, 0),
                                     value.data3);
            Cell* held = stack::push(&c);
            if (k == 0) s.scratch = held;
        }
    }
    sort_copy(value.data2, uint32_t(head) * unit, records, uint32_t(size) * unit, unit, s, stable,
              &compare_unit_records);
    stack::g_top = top;
}

namespace {

// Whether a word is one of the function's own arguments, refinements or
// locals, whose cells its frame holds.
inline bool own_word(const Cell& word, const Cell& fn, const Shape* sh) {
    return word.data1 == fn.data1 && word.data3 < uint32_t(sh->args + sh->tail);
}

// A cell's bits as one vector, for comparing several cells with one test.
using CellBits = uint64_t __attribute__((vector_size(16)));
[[gnu::always_inline]] inline CellBits cell_bits(const Cell& c) {
    CellBits v;
    std::memcpy(&v, &c, sizeof v);
    return v;
}

// The body of a user function that is one either, if or unless (as at
// start-up) on `local op value`, a built-in comparison of integers, or on a
// type test of a local or of `local/integer`, maybe followed by a local that
// gives the body's value, with the arguments and tail in place and no
// tracer, no library code and no trace flag. When the block it chooses gives
// a value with no call (or sets a local to one, or it chooses none), nothing
// in the body could be seen, so the call ends with that value and no body
// run; otherwise the branch is called as the evaluator would call it, with
// nothing looked up or decoded again. Where the body's frames or cells would
// overflow a stack, or a Ctrl-C waits, the body runs as usual.
//
// What the body holds is kept beside the function's shape: its cells and the
// values its branch and operator words held, compared at each call.
struct BranchBody {
    NodeId more = 0;          // the function's more-block; 0: none kept
    NodeId context = 0;       // and its context, whose words the body's locals are
    uint8_t cells = 0;        // the body's cells from its head; 0: not such a body
    uint8_t tested = 0;       // 0: `local op value`; else 1 + the type a test answers for
    uint8_t branch = 0;       // BRANCH_EITHER, BRANCH_IF or BRANCH_UNLESS
    uint8_t blocks = 0;       // 1 or 2
    uint8_t step = 0;         // the comparison
    uint8_t op = 0;           // and its mode
    uint8_t right_local = 0;  // its right operand is a local, else the number in the body
    uint8_t path = 0;         // the tested value is local/integer, the path in the body
    uint8_t branch_cells = 0; // the branch's; one more is a local giving the body's value
    uint32_t rest = 0;        // that local
    uint32_t left = 0;        // the local compared or tested
    uint32_t right = 0;       // the local on the right
    uint64_t accept = 0;      // the types the test takes
    Cell branch_value;        // what the branch word held
    Cell word_value;          // what the operator or test word held
    Cell copy[7];             // the body's cells from its head
};
BranchBody g_branch_bodies[SHAPE_TABLE];

void forget_branch_bodies() {
    for (BranchBody& bb : g_branch_bodies) bb.more = 0;  // (see forget_shapes_and_values)
}

// What the body at v holds, kept in bb (cells 0 when it is no such body;
// more 0 too while the branch native or the test has no shape yet: the next
// call looks again).
[[gnu::noinline]] void decode_branch_body(const Cell& fn, const Shape* sh, View v, BranchBody& bb) {
    bb = BranchBody{};
    bb.more = fn.data3;
    bb.context = fn.data1;
    const uint32_t head = sh->body_head;
    const uint32_t count = v.tail - head;
    const Cell* c = v.cells + head;
    if (v.tail < head + 4 || count > 7 || !c[0].is(TYPE_WORD) ||
        c[0].data1 != context::g_global_context || !c[1].is(TYPE_WORD))
        return;
    const auto local = [&](const Cell& w) { return w.is(TYPE_WORD) && own_word(w, fn, sh); };
    const Cell* globals = context::global_values()->cells();
    const Cell* branch = globals + c[0].data3;
    if (!branch->is(TYPE_NATIVE)) return;
    const Shape* bs = shape_found(*branch);
    if (!bs) {
        bb.more = 0;
        return;
    }
    if (!bs->simple || bs->fast != FAST_KIND_BRANCH || bs->args - 2u > 1 ||
        !((bs->accept[0] >> TYPE_LOGIC) & 1) ||
        !(((bs->accept[1] & bs->accept[bs->args - 1]) >> TYPE_BLOCK) & 1))
        return;
    uint32_t condition_cells;
    const Cell* word;
    if (local(c[1])) {
        if (!c[2].is(TYPE_WORD) || c[2].data1 != context::g_global_context) return;
        word = globals + c[2].data3;
        const FastTarget* t = word->is(TYPE_OP) ? operator_target(word) : nullptr;
        if (!t || t->kind != FAST_KIND_COMPARE) return;
        bb.step = t->step;
        bb.op = t->op;
        bb.left = c[1].data3;
        if (number_q(c[3])) {
            // read from the body's cells, which are checked at each call
        } else if (local(c[3])) {
            bb.right_local = 1;
            bb.right = c[3].data3;
        } else {
            return;
        }
        condition_cells = 3;
    } else {
        if (c[1].data1 != context::g_global_context) return;
        word = globals + c[1].data3;
        if (!word->is(TYPE_ROUTINE)) return;
        const Shape* ts = shape_found(*word);
        if (!ts) {
            bb.more = 0;
            return;
        }
        if (!ts->simple || !ts->tested_type) return;
        bb.tested = ts->tested_type;
        bb.accept = ts->accept[0];
        if (local(c[2])) {
            bb.left = c[2].data3;
        } else if (c[2].is(TYPE_PATH)) {
            bb.path = 1;  // its cells are read at each call: a path can change
        } else {
            return;
        }
        condition_cells = 2;
    }
    const uint32_t blocks = bs->args - 1u;
    const uint32_t cells = 1 + condition_cells + blocks;
    if (count < cells || count > cells + 1 || !c[1 + condition_cells].is(TYPE_BLOCK) ||
        !c[cells - 1].is(TYPE_BLOCK))
        return;
    if (count > cells) {
        if (!local(c[cells])) return;
        bb.rest = c[cells].data3;
    }
    bb.branch_cells = uint8_t(cells);
    bb.branch = bs->fast_op;
    bb.blocks = uint8_t(blocks);
    bb.branch_value = *branch;
    bb.word_value = *word;
    std::copy(c, c + count, bb.copy);
    bb.cells = uint8_t(count);
}

// The value a chosen block's one cell gives with no call (a literal, a
// local, a word holding a non-function), as single_value gives it; nullptr
// when giving it would run something. The function's own words are read
// from its frame at base: its values are not the running ones yet.
inline const Cell* plain_block_value(const Cell* cell, const Cell& fn, const Shape* sh,
                                     Cell* base) {
    if (!cell->is(TYPE_WORD) || cell->data1 != fn.data1) return inert_value(cell);
    const Cell* value = own_word(*cell, fn, sh) ? base + cell->data3 : nullptr;
    return value && !in_set(ACTIVE_VALUES, value->type()) ? value : nullptr;
}

// A body whose branch is followed by a local: when the chosen block (blk,
// nullptr for none) is one cell giving a value with no call, or sets a local
// to one (as set_without_frame sets it), and the local then holds no
// function, the set is made and that local's value is the answer.
[[gnu::noinline]] bool leaf_with_rest(const Cell& fn, const Shape* sh, const BranchBody& bb,
                                      const Cell* blk, Cell* base, Cell* answer) {
    const Cell* value = &shared_none_cell;
    Cell* target = nullptr;
    if (blk) {
        if (!blk->data2) return false;
        memory::SeriesBuffer* b = buf(blk->data2);
        const uint32_t at = head_of(*blk);
        const uint32_t n = b->used() / CELL;
        const Cell* cell = b->head_cell() + at;
        if (at + 2 == n && cell->is(TYPE_SET_WORD) && own_word(*cell, fn, sh)) {
            target = base + cell->data3;
            cell++;
            // a word of another context, and unset!, are set the usual way
            if ((cell->is(TYPE_WORD) && cell->data1 != fn.data1 &&
                 cell->data1 != context::g_global_context) ||
                cell->is(TYPE_UNSET))
                return false;
        } else if (at + 1 != n) {
            return false;
        }
        value = plain_block_value(cell, fn, sh, base);
        if (!value) return false;
    }
    const Cell* result = target == base + bb.rest ? value : base + bb.rest;
    if (in_set(ACTIVE_VALUES, result->type())) return false;
    *answer = *result;
    if (target) *target = *value;
    return true;
}

bool branch_body(const Cell& fn, const Shape* sh, View v, Cell* slot, stack::CallFrame* record,
                 Cell* caller_base, const Cell& name, const Code& code, uint32_t& pos, Flow* out) {
    if (g_interrupt || stack::g_top + 8 >= stack::g_end || stack::g_frame_top + 3 >= stack::g_frame_end)
        return false;
    BranchBody& bb = g_branch_bodies[more_slot<SHAPE_TABLE>(fn.data3)];
    const uint32_t head = sh->body_head;
    const Cell* c = v.cells + head;
    const uint32_t count = v.tail - head;
    // the body and its words as kept, else looked at again; no such body
    // is looked at again until the next collection
    const bool kept = bb.more == fn.data3 && bb.context == fn.data1;
    if (kept && !bb.cells) return false;
    const auto holds = [&] {
        if (!kept || count != bb.cells) return false;
        // The kept cells' word indexes: when the body's differ, the answer
        // is no whatever the values read.
        const Cell* globals = context::global_values()->cells();
        CellBits diff = cell_bits(globals[bb.copy[0].data3]) ^ cell_bits(bb.branch_value);
        diff |= cell_bits(globals[bb.copy[bb.tested ? 1 : 2].data3]) ^ cell_bits(bb.word_value);
        // four cells at least, seven at most
#pragma GCC unroll 4
        for (uint32_t i = 0; i < 4; i++) diff |= cell_bits(c[i]) ^ cell_bits(bb.copy[i]);
        switch (count) {
            case 7: diff |= cell_bits(c[6]) ^ cell_bits(bb.copy[6]); [[fallthrough]];
            case 6: diff |= cell_bits(c[5]) ^ cell_bits(bb.copy[5]); [[fallthrough]];
            case 5: diff |= cell_bits(c[4]) ^ cell_bits(bb.copy[4]); [[fallthrough]];
            default: break;
        }
        return !(diff[0] | diff[1]);
    };
    if (!holds()) [[unlikely]] {
        decode_branch_body(fn, sh, v, bb);
        if (!bb.cells) {
            // No such body (not a shape missing yet): the shape stops
            // offering it. Where many methods share the table their entries
            // push each other out, and each call decoded the body again.
            if (bb.more) const_cast<Shape*>(sh)->one_branch = 0;
            return false;
        }
    }
    Cell* const base = stack::g_base;
    bool yes;
    if (!bb.tested) {
        const Cell* left = base + bb.left;
        const Cell* right = bb.right_local ? base + bb.right : c + 3;
        if (!number_q(*left) || !number_q(*right)) return false;
        Cell truth = *left;
        FastTarget t;
        t.step = bb.step;
        t.op = bb.op;
        number_step(t, &truth, *right);
        yes = !logic::false_value(&truth);
    } else {
        const Cell* value = base + bb.left;
        if (bb.path) {
            // local/integer, as path_item reads it
            const Cell* steps = word_integer_steps(c[2]);
            if (!steps || !own_word(steps[0], fn, sh)) return false;
            value = base + steps[0].data3;
            if (!value->is(TYPE_BLOCK)) return false;
            value = actions::block_pick(*value, steps[1].as_int());
            if (function_type_q(value->type())) return false;
        } else if (in_set(ACTIVE_VALUES, value->type())) {
            return false;
        }
        if (!((bb.accept >> value->type()) & 1)) return false;
        yes = value->type() == bb.tested - 1u;
    }
    const uint8_t op_kind = bb.branch;
    uint32_t which = 1;
    if (op_kind == BRANCH_EITHER) which = yes ? 1 : 2;
    else if (yes != (op_kind == BRANCH_IF)) which = 0;
    const uint32_t after = bb.branch_cells;  // the branch's end, from the head
    const uint32_t first_block = after - bb.blocks;
    if (after == count) {
        // a value the chosen block gives with no call
        const Cell* value = &shared_none_cell;
        if (which) {
            value = nullptr;
            const Cell blk = c[first_block + which - 1];
            if (blk.data2) {
                memory::SeriesBuffer* b = buf(blk.data2);
                const uint32_t at = head_of(blk);
                if (at + 1 == b->used() / CELL)
                    value = plain_block_value(b->head_cell() + at, fn, sh, base);
            }
        }
        if (value) {
            end_call_with(*value, record, caller_base, slot);
            *out = Flow::normal;
            return true;
        }
    } else {
        // a local holding an operator after the blocks would take the last one
        if (base[bb.rest].is(TYPE_OP)) return false;
        Cell result;
        if (leaf_with_rest(fn, sh, bb, which ? &c[first_block + which - 1] : nullptr, base, &result)) {
            end_call_with(result, record, caller_base, slot);
            *out = Flow::normal;
            return true;
        }
    }
    // The body's run, its one step the branch's call made here.
    const NodeId body = sh->body.data2;
    const uint32_t extra = sh->body.data3;
    const Cell word = c[0];
    const Cell callee = bb.branch_value;
    const Cell first = c[first_block];
    const Cell last = c[after - 1];
    const uint32_t blocks = bb.blocks;
    record->header |= stack::BODY_BYTE << 24;
    Flow flow;
    {
        // put back on the normal way out: see ValuesMarks and EvalState
        const ValuesMarks values(fn.data1);
        const Cell position = *g_code_position;
        const Code steps{body, UINT32_MAX};
        Cell* const start = stack::g_top;
        *g_code_position = make_cell(TYPE_BLOCK, head, body, extra);
        Cell* const bslot = stack::push(&callee);
        const stack::CallFrame* const brecord = stack::g_frame_top;
        stack::push_interp_native_frame(&word);
        Cell* const top = stack::g_top;  // room for these was looked at above
        top[0] = logic::make_value(yes);
        top[1] = first;
        top[blocks] = last;
        stack::g_top = top + 1 + blocks;
        if (!run_branch(op_kind, &flow)) [[unlikely]] {  // as call_branch_native: the native's entry
            int32_t slots[FAST_SLOTS];
            flow = enter_native(callee, word, &shape_of(callee), slots, steps, head);
        }
        uint32_t p = head + after;
        if (flow == Flow::normal) {
            stack::pop_own_top_frame();
            *bslot = bslot[1];
            stack::g_top = bslot + 1;
            trace(TRACE_RETURN, body, int32_t(p), &word, bslot);
            // the local after the branch, and what the branch ran may have added
            View rest = block_view(body);
            flow = infix_after<false>(steps, rest, p, bslot);
            if (flow == Flow::normal) {
                if (g_trace_switch) [[unlikely]]
                    rest = trace_expression(steps, p);
                if (p < rest.tail) {
                    stack::g_top = start;
                    flow = run_user_steps(body, p, extra, rest);
                }
            }
        } else {
            flow = pass_on(flow, brecord);
        }
        *g_code_position = position;
        values.put_back();
    }
    *out = end_body_run(flow, fn, body, record, caller_base, name, code, pos, slot);
    return true;
}

#include "interpreter/pure_calls.inc"
#include "interpreter/pure_flat.inc"
#include "interpreter/pure_ints.inc"
#include "interpreter/pure_loops.inc"
#include "interpreter/calls_repeated.inc"

}  // namespace

LoopOutcome run_pure_rounds(const PureLoop& loop, uint32_t& done) { return pure::loop_rounds(loop, done); }

const Cell* value_without_running(const Cell* cell) { return inert_value(cell); }

}  // namespace zun::interpreter
