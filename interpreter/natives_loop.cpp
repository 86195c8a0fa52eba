// Loop natives: while, until, loop, repeat, forever, foreach, forall and
// remove-each, and the iteration steps that foreach, remove-each, set and
// compiled loops share.
//
// Each loop runs its body in a loop frame named <body>: break and continue
// find that frame, make it current and come back as a status; the loop takes
// them and passes every other status on unchanged. Nothing is allocated per
// iteration: the loop words are set through their own binding, and the
// iteration state lives in cells pushed once below the loop frame.
#include <algorithm>
#include <cstdint>

#include "core/support.hpp"
#include "core/symbols.hpp"
#include "datatypes/context.hpp"
#include "datatypes/function.hpp"
#include "datatypes/logic.hpp"
#include "datatypes/native.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/series/block.hpp"
#include "datatypes/series/image.hpp"
#include "datatypes/series/map.hpp"
#include "datatypes/series/series.hpp"
#include "datatypes/series/string.hpp"
#include "datatypes/word.hpp"
#include "interpreter/actions.hpp"
#include "interpreter/eval.hpp"
#include "interpreter/natives.hpp"

namespace zun::natives {

namespace {

// With the check flag: the argument at `position` must have a type `ok`
// accepts; `parameter` counts the spec's parameters and refinements from 0.
template <typename Ok> void check_arg(int check, const Cell* args, int position, int32_t parameter, Ok ok) {
    if (!check || ok(args[position].type())) return;
    Cell callee = stack::current_callee_word();
    Cell datatype = make_cell(TYPE_DATATYPE, args[position].type());
    Cell word = function::nth_parameter(parameter);
    support::fire_error(ErrorId::script_expect_arg, &callee, &datatype, &word);
}
bool block_type(uint32_t t) { return t == TYPE_BLOCK; }
bool count_type(uint32_t t) { return t == TYPE_INTEGER || t == TYPE_FLOAT; }
bool words_type(uint32_t t) { return t == TYPE_WORD || t == TYPE_BLOCK; }
bool series_type(uint32_t t) {
    return block::any_block_q(t) || string::any_string_q(t) || t == TYPE_BINARY ||
           t == TYPE_VECTOR || t == TYPE_IMAGE;
}
bool settable_word(uint32_t t) { return t >= TYPE_WORD && t <= TYPE_GET_WORD; }

Flow none_result() {
    stack::set_result_reset(&shared_none_cell);
    return Flow::normal;
}

// Pushes the loop frame; its slot 0, the loop's result so far, starts unset!.
void open_loop() {
    stack::push_loop_frame(words::get(words::body));
    *stack::push_cell() = make_cell(TYPE_UNSET);
}

// Pops the loop frame; its slot 0 becomes the native's result.
Flow close_loop() {
    stack::pop_frame_set_result();
    stack::reset_keep_result();
    return Flow::normal;
}

// The body's value lands in the loop frame's slot 0.
Flow run_body(const Cell* body) {
    stack::reset();
    return interpreter::eval_loop_body(body);
}

// What a status means to the loop whose frame is current.
enum class Then { go_on, stop, pass_on };
Then then(Flow flow) {
    switch (flow) {
        case Flow::normal: case Flow::continue_: return Then::go_on;
        case Flow::break_: return Then::stop;
        default: return Then::pass_on;
    }
}

// Code that may run user code under C++ (an object's on-change* handler, an
// owner's change handler): a status raised there comes back as a status.
template <typename F> Flow guarded(F f) {
    try {
        f();
    } catch (const PendingFlow& pending) {
        return pending.code;
    }
    return Flow::normal;
}

// Item i (from 1) of a block-like value from its head; none! outside.
Cell item_at(const Cell* series, int32_t i) {
    const int64_t index = int64_t(block::head_index(series)) + i - 1;
    if (index < 0 || index >= block::length_from_start(series)) return make_cell(TYPE_NONE);
    return *block::cell_at(series, int32_t(index));
}

Cell picked(const Cell* series, int32_t i) {
    if (block::any_block_q(series->type())) return item_at(series, i);
    Cell s = *series;
    return *actions::pick_direct(&s, i, nullptr);
}

// Word i of a word block; any other value raises script invalid-arg.
Cell loop_word(const Cell* words, int32_t i) {
    Cell word = item_at(words, i);
    if (!settable_word(word.type())) support::fire_error(ErrorId::script_invalid_arg, &word);
    return word;
}

bool at_end(const Cell* series) {
    if (series->is(TYPE_IMAGE)) return int64_t(int32_t(series->data1)) >= image::count_of(series);
    return series::at_tail_q(series);
}

Cell* loop_base() { return stack::g_base; }

// When a loop's rounds are offered to a pure program: at the start, then
// after ever longer runs of the evaluator's rounds, one after each drop.
class PureTries {
public:
    // Offers the rounds when due: done counts those the program ran; true
    // when they ended the loop.
    bool ended(const interpreter::PureLoop& loop, uint32_t& done) {
        done = 0;
        if (!due()) return false;
        const auto outcome = interpreter::run_pure_rounds(loop, done);
        if (outcome == interpreter::LoopOutcome::ended) return true;
        if (outcome == interpreter::LoopOutcome::paused) return false;
        m_off = outcome == interpreter::LoopOutcome::refused;
        m_wait = m_backoff;
        m_backoff = std::min<uint32_t>(m_backoff * 2, 4096);
        return false;
    }

private:
    bool due() {
        if (m_wait == 0) return !m_off;
        m_wait--;
        return false;
    }

    uint32_t m_wait = 0;
    uint32_t m_backoff = 1;
    bool m_off = false;
};

// ---------------------------------------------------------------- remove-each's gap

// remove-each removes as it goes, and each removal moves the rest of the
// series down: quadratic in a long one. Where nothing a round does can reach
// the series, its removal waits instead: the items kept are moved down over
// those removed as the loop goes, and the rest of the series follows once,
// when the loop ends in any way or before a round that could see it. A round
// runs so when its body names only the loop words, words holding scalars,
// literals and functions that only compute on what they are given (nested
// blocks and parens alike), and its items are scalars too.

bool scalar_type(uint32_t t) {
    switch (t) {
        case TYPE_UNSET: case TYPE_NONE: case TYPE_LOGIC: case TYPE_CHAR: case TYPE_INTEGER:
        case TYPE_FLOAT: case TYPE_PAIR: case TYPE_PERCENT: case TYPE_TUPLE: case TYPE_TIME:
        case TYPE_DATE: case TYPE_MONEY: case TYPE_DATATYPE: case TYPE_TYPESET: case TYPE_POINT2D:
        case TYPE_POINT3D:
        // words are names: nothing the body may call looks up their values
        case TYPE_WORD: case TYPE_SET_WORD: case TYPE_GET_WORD: case TYPE_LIT_WORD:
        case TYPE_REFINEMENT:
            return true;
        default:
            return false;
    }
}

// Natives and actions that evaluate no value they are given but literal
// blocks (which the scan reads too), look up no word and change nothing.
bool computes_only(const Cell& fn) {
    uint32_t type = fn.type();
    if (type == TYPE_OP) type = (fn.header >> op::WRAPPED_SHIFT) & TYPE_MASK;
    const uint32_t index = fn.data1;
    if (type == TYPE_NATIVE) {
        if (index < 1 || index > TABLE_SIZE) return false;
        static const Entry safe[] = {
            if_, unless, either, any, all, switch_, case_, equal_q, not_equal_q, strict_equal_q,
            lesser_q, greater_q, lesser_or_equal_q, greater_or_equal_q, same_q, not_, type_q,
            negative_q, positive_q, max_, min_, zero_q, sign_q, nan_q, square_root, break_, continue_};
        return std::find(std::begin(safe), std::end(safe), g_table[index - 1]) != std::end(safe);
    }
    if (type == TYPE_ACTION) {
        switch (index) {
            case A_ABSOLUTE: case A_ADD: case A_DIVIDE: case A_MULTIPLY: case A_NEGATE: case A_POWER:
            case A_REMAINDER: case A_ROUND: case A_SUBTRACT: case A_EVEN_Q: case A_ODD_Q: case A_AND:
            case A_COMPLEMENT: case A_OR: case A_XOR: case A_FIND: case A_HEAD_Q: case A_INDEX_Q:
            case A_LENGTH_Q: case A_PICK: case A_SELECT: case A_TAIL_Q:
                return true;
            default:
                return false;
        }
    }
    if (type == TYPE_ROUTINE && fn.data3) {
        const Cell entry = memory::buffer_of(fn.data3)->head_cell()[function::MORE_ENTRY];
        return entry.is(TYPE_INTEGER) && routine::tested_type(routine::entry(uint32_t(entry.as_int()))) >= 0;
    }
    return false;
}

struct BodyScan {
    const Cell* words;  // the loop's word or word block
    NodeId series;
    uint32_t cells_left = 512;  // a longer body is not worth the look
    bool sets_words = false;    // sets a word other than the loop's
};

bool loop_word_q(const Cell& word, const BodyScan& s) {
    if (!word.data1 || word.data3 == context::NO_INDEX) return false;
    auto same = [&](const Cell& w) { return w.data1 == word.data1 && w.data3 == word.data3; };
    if (!s.words->is(TYPE_BLOCK)) return same(*s.words);
    const int32_t count = block::length_from_head(s.words);
    for (int32_t i = 1; i <= count; i++)
        if (same(item_at(s.words, i))) return true;
    return false;
}

// A path the body may hold: a loop word's item with literal steps, or a
// function's refinements.
bool closed_path(const Cell& path, const BodyScan& s) {
    memory::SeriesBuffer* b = memory::buffer_of(path.data2);
    const Cell* first = b->head_cell() + path.data1;
    const Cell* end = b->tail_cell();
    if (first >= end || !first->is(TYPE_WORD)) return false;
    bool refinements = false;
    if (!loop_word_q(*first, s)) {
        const Cell* value = context::bound_value(first);
        if (!value || !computes_only(*value)) return false;
        refinements = true;
    }
    for (const Cell* c = first + 1; c < end; c++)
        if (!c->is(TYPE_WORD) && (refinements || !c->is(TYPE_INTEGER))) return false;
    return true;
}

bool closed_block(const Cell& block, BodyScan& s, int depth) {
    if (depth > 16 || block.data2 == s.series) return false;
    memory::SeriesBuffer* b = memory::buffer_of(block.data2);
    const Cell* end = b->tail_cell();
    for (const Cell* c = b->head_cell() + block.data1; c < end; c++) {
        if (s.cells_left-- == 0) return false;
        const uint32_t t = c->type();
        if (t == TYPE_BLOCK || t == TYPE_PAREN) {
            if (!closed_block(*c, s, depth + 1)) return false;
        } else if (t == TYPE_WORD || t == TYPE_GET_WORD || t == TYPE_SET_WORD) {
            if (loop_word_q(*c, s)) continue;
            const Cell* value = context::bound_value(c);
            if (!value) return false;
            if (t == TYPE_SET_WORD) s.sets_words = true;
            if (!scalar_type(value->type()) && !(t == TYPE_WORD && computes_only(*value))) return false;
        } else if (t == TYPE_PATH) {
            if (!closed_path(*c, s)) return false;
        } else if (string::any_string_q(t) || t == TYPE_BINARY) {
            if (c->data2 == s.series) return false;
        } else if (!scalar_type(t)) {
            return false;
        }
    }
    return true;
}

bool gap_may_open(const Cell* args, int32_t n, bool* sets_words) {
    const Cell& series = args[1];
    if (n < 1 || !(series.is(TYPE_BLOCK) || series.is(TYPE_STRING)) || !series.data2) return false;
    // an owner would be told of each removal as it is made
    if (memory::buffer_of(series.data2)->flags & memory::OWNED_FLAG) return false;
    // a loop word with a change handler would run code as it is set
    auto plain = [](const Cell& w) { return w.is(TYPE_WORD) && word::plain_target(&w); };
    if (args[0].is(TYPE_BLOCK)) {
        if (args[0].data2 == series.data2) return false;  // the words are read from it each round
        for (int32_t i = 1; i <= n; i++)
            if (!plain(item_at(&args[0], i))) return false;
    } else if (!plain(args[0])) {
        return false;
    }
    BodyScan s{&args[0], series.data2};
    if (!closed_block(args[2], s, 0)) return false;
    *sets_words = s.sets_words;
    return true;
}

// The series as remove-each sees it: the items kept, [start, kept), then a
// gap, then those still to come from `rest` on.
class RemovalGap {
public:
    RemovalGap(const Cell& series, int32_t n, const Cell* args)
        : m_node(series.data2), m_n(uint32_t(n)), m_allowed(gap_may_open(args, n, &m_sets_words)) {}
    ~RemovalGap() { close(); }
    RemovalGap(const RemovalGap&) = delete;
    RemovalGap& operator=(const RemovalGap&) = delete;

    bool open() const { return m_on; }

    // A round whose items could lead to the series finds it whole, and the
    // loop goes on removing as it goes.
    void before_round(Cell* cursor) {
        if (!m_on) {
            if (!m_allowed) return;
            m_on = true;
            m_kept = m_rest = cursor->data1;
        }
        memory::SeriesBuffer* b = memory::buffer_of(m_node);
        if (b->unit() != sizeof(Cell)) return;  // a text's items are chars
        const uint32_t total = b->used() / sizeof(Cell);
        const Cell* cells = b->head_cell();
        for (uint32_t i = m_rest; i < std::min(total, m_rest + m_n); i++) {
            if (!scalar_type(cells[i].type())) {
                close();
                cursor->data1 = m_rest;
                // (a word the body sets may keep this round's item)
                if (m_sets_words) m_allowed = false;
                return;
            }
        }
    }

    // The round's group, [rest, rest + n), is kept or removed.
    void after_round(Cell* cursor, bool removed) {
        memory::SeriesBuffer* b = memory::buffer_of(m_node);
        const uint32_t unit = b->unit();
        const uint32_t total = b->used() / unit;
        const uint32_t group = m_rest < total ? std::min(m_n, total - m_rest) : 0;
        if (!removed) {
            slide(b, group);
            m_kept += group;
        }
        m_rest += group;
        cursor->data1 = std::max(cursor->data1, m_rest);
    }

    // The rest of the series moves down to the items kept.
    void close() {
        if (!m_on) return;
        m_on = false;
        if (m_kept == m_rest) return;
        memory::SeriesBuffer* b = memory::buffer_of(m_node);
        slide(b, b->used() / b->unit() - m_rest);
        b->tail -= (m_rest - m_kept) * b->unit();
        m_rest = m_kept;
    }

private:
    // count items from rest moved down to the kept ones' end.
    void slide(memory::SeriesBuffer* b, uint32_t count) {
        if (m_kept == m_rest) return;
        const uint32_t unit = b->unit();
        memory::written(b);
        std::memmove(b->head_ptr() + size_t(m_kept) * unit, b->head_ptr() + size_t(m_rest) * unit,
                     size_t(count) * unit);
    }

    NodeId m_node;
    uint32_t m_kept = 0, m_rest = 0, m_n;
    bool m_sets_words = false;
    bool m_allowed;
    bool m_on = false;
};

}  // namespace

// ---------------------------------------------------------------- helpers

int32_t count_to_integer(Cell* count) {
    if (count->is(TYPE_FLOAT)) *count = integer_cell(support::to_int_checked(count));
    return count->as_int();
}

bool series_has_more_q(const Cell* series) { return !at_end(series); }

void set_words_from_block(const Cell* words, const Cell* source, int32_t n, bool any, bool only,
                          bool some) {
    const bool items = !only && (block::any_block_q(source->type()) || source->is(TYPE_MAP));
    if (items) {
        for (int32_t i = 1; i <= n; i++) {
            Cell word = loop_word(words, i);
            if (!any && picked(source, i).is(TYPE_UNSET))
                support::fire_error(ErrorId::script_need_value, &word);
        }
    }
    for (int32_t i = 1; i <= n; i++) {
        const Cell value = items ? picked(source, i) : *source;
        if (some && value.is(TYPE_NONE)) continue;
        Cell word = loop_word(words, i);
        if (!any && value.is(TYPE_UNSET)) support::fire_error(ErrorId::script_need_value, &word);
        word::set_value(&word, &value);
    }
}

// The words are checked too: a value that is no word has no place to be set.
void set_words_from_string(const Cell* words, const Cell* series, int32_t n) {
    for (int32_t i = 1; i <= n; i++) {
        Cell word = loop_word(words, i);
        const Cell value = picked(series, i);
        word::set_value(&word, &value);
    }
}

bool foreach_next(int32_t n) {
    Cell* series = loop_base() - 2;
    const Cell* words = loop_base() - 1;
    if (n <= 0 || !series_has_more_q(series)) return false;
    const uint32_t type = series->type();
    if (string::any_string_q(type) || type == TYPE_BINARY || type == TYPE_VECTOR) {
        set_words_from_string(words, series, n);
    } else if (type == TYPE_MAP) {
        if (n != 2) support::fire_error(ErrorId::script_invalid_arg, words);
        return map::foreach_step(series, words, n);  // moves the cursor itself
    } else if (type == TYPE_IMAGE) {
        image::foreach_step(words, series, n);
    } else {
        set_words_from_block(words, series, n, true, false, false);
    }
    series->data1 += uint32_t(n);
    return true;
}

bool foreach_next_word() {
    Cell* series = loop_base() - 2;
    Cell* word = loop_base() - 1;  // on the stack: a first set stores its index here
    // An item of a block, set to a word whose value has a place and no
    // change handler: read and stored in place, as the general way does.
    if (block::any_block_q(series->type()) && series->data2) {
        memory::SeriesBuffer* b = memory::buffer_of(series->data2);
        const int32_t head = int32_t(series->data1);
        if (head >= 0 && uint64_t(head) < b->used() / sizeof(Cell)) {
            if (Cell* target = word::plain_target(word)) {
                *target = b->head_cell()[head];
                series->data1 += 1;
                return true;
            }
        }
    }
    if (!series_has_more_q(series)) return false;
    const Cell value = picked(series, 1);
    word::set_value(word, &value);
    series->data1 += 1;
    return true;
}

void remove_each_next(int32_t n) {
    if (logic::false_value(loop_base())) return;
    Cell* series = loop_base() - 2;
    Cell* count = loop_base() - 3;
    series->data1 -= uint32_t(n);
    const Cell* rest = actions::remove_direct(series, n == 1 ? nullptr : count, nullptr);
    series->data1 = rest->data1;
}

bool forall_next(bool advance) {
    Cell* value = word::get_value(loop_base() - 1);
    if (advance) value->data1 += 1;
    return at_end(value);
}

void forall_set_word() { word::set_value(loop_base() - 1, loop_base() - 2); }

void forall_sync_index() { (loop_base() - 2)->data1 = word::get_value(loop_base() - 1)->data1; }

void repeat_step(Cell* word) {
    Cell* value = word::get_value(word);
    if (!value->is(TYPE_INTEGER)) support::fire_error(ErrorId::script_invalid_arg, value);
    value->data2 += 1;
    const NodeId context = word->data1;
    if (context && context::kind_of(context::cell_of(context)) == context::OBJECT_KIND) {
        const Cell counted = *value;
        word::set_value(word, &counted);  // the object's change handling runs
    }
}

// ---------------------------------------------------------------- natives

// The result is unset! however the loop ends, break/return included.
Flow while_(int check, const int32_t*) {
    Cell* const args = stack::g_base;
    check_arg(check, args, 0, 0, block_type);
    check_arg(check, args, 1, 1, block_type);
    open_loop();
    PureTries tries;
    for (;;) {
        uint32_t done;
        if (tries.ended({&args[1], &args[0]}, done)) break;
        stack::reset();
        Flow flow = interpreter::eval_condition(&args[0]);
        if (flow == Flow::break_ || flow == Flow::continue_)
            support::fire_error(ErrorId::throw_while_cond);
        if (flow != Flow::normal) return flow;
        if (!logic::result_true_q()) break;
        flow = run_body(&args[1]);
        if (then(flow) == Then::stop) break;
        if (then(flow) == Then::pass_on) return flow;
    }
    stack::pop_frame();
    stack::set_result_reset(&shared_unset_cell);
    return Flow::normal;
}

Flow until(int check, const int32_t*) {
    Cell* const args = stack::g_base;
    check_arg(check, args, 0, 0, block_type);
    open_loop();
    PureTries tries;
    for (;;) {
        uint32_t done;
        if (tries.ended({&args[0], nullptr, nullptr, nullptr, UINT32_MAX, nullptr, true}, done)) break;
        const Flow flow = run_body(&args[0]);
        if (flow == Flow::continue_) continue;  // no test
        if (then(flow) == Then::stop) break;
        if (then(flow) == Then::pass_on) return flow;
        if (logic::result_true_q()) break;
    }
    return close_loop();
}

Flow loop(int check, const int32_t*) {
    Cell* const args = stack::g_base;
    check_arg(check, args, 0, 0, count_type);
    check_arg(check, args, 1, 1, block_type);
    const int32_t count = count_to_integer(&args[0]);
    if (count <= 0) return none_result();
    open_loop();
    PureTries tries;
    for (int32_t i = 0; i < count; i++) {
        uint32_t done;
        if (tries.ended({&args[1], nullptr, nullptr, nullptr, uint32_t(count - i)}, done)) break;
        i += int32_t(done);
        const Flow flow = run_body(&args[1]);
        if (then(flow) == Then::stop) break;
        if (then(flow) == Then::pass_on) return flow;
    }
    return close_loop();
}

// The value argument's cell is the counter; the word is set from it at the
// start of each iteration, so the body cannot change the count.
Flow repeat(int check, const int32_t*) {
    Cell* const args = stack::g_base;
    check_arg(check, args, 0, 0, [](uint32_t t) { return t == TYPE_WORD; });
    check_arg(check, args, 1, 1, count_type);
    check_arg(check, args, 2, 2, block_type);
    Cell* const word = &args[0];
    Cell* const counter = &args[1];
    int32_t left = count_to_integer(counter);
    if (left <= 0) return none_result();
    *counter = integer_cell(1);
    open_loop();
    PureTries tries;
    for (; left > 0; left--) {
        uint32_t done;
        if (tries.ended({&args[2], nullptr, word, counter, uint32_t(left)}, done)) break;
        left -= int32_t(done);
        stack::reset();
        Flow flow = Flow::normal;
        if (Cell* target = word::plain_target(word)) *target = *counter;
        else flow = guarded([&] { word::set_value(word, counter); });
        if (flow == Flow::normal) flow = run_body(&args[2]);
        if (then(flow) == Then::stop) break;
        if (then(flow) == Then::pass_on) return flow;
        counter->data2 += 1;
    }
    return close_loop();
}

// Each iteration's value is dropped; the result is what break leaves.
Flow forever(int check, const int32_t*) {
    Cell* const args = stack::g_base;
    check_arg(check, args, 0, 0, block_type);
    open_loop();
    PureTries tries;
    interpreter::PureLoop rounds{&args[0]};
    rounds.endless = true;
    for (;;) {
        uint32_t done;
        if (tries.ended(rounds, done)) break;
        const Flow flow = run_body(&args[0]);
        if (then(flow) == Then::stop) break;
        if (then(flow) == Then::pass_on) return flow;
    }
    return close_loop();
}

Flow foreach(int check, const int32_t*) {
    Cell* const args = stack::g_base;
    check_arg(check, args, 0, 0, words_type);
    check_arg(check, args, 1, 1, [](uint32_t t) { return series_type(t) || t == TYPE_MAP; });
    check_arg(check, args, 2, 2, block_type);
    const bool several = args[0].is(TYPE_BLOCK);
    const int32_t n = several ? block::length_from_head(&args[0]) : 1;
    if (several && n == 0) support::fire_error(ErrorId::script_invalid_arg, &args[0]);
    if (!several && args[1].is(TYPE_MAP)) support::fire_error(ErrorId::script_invalid_arg, &args[0]);
    stack::push(&args[1]);  // the copy whose head walks the series
    stack::push(&args[0]);
    open_loop();
    PureTries tries;
    for (;;) {
        // Words over a block, a word over a text: the rounds are offered as
        // repeat's are (the items of a last round short of one for each
        // word left here, and what a text has gained meanwhile).
        Cell* const series = loop_base() - 2;
        const bool text = !several && string::any_string_q(series->type());
        if ((series->is(TYPE_BLOCK) || text) && series->data2) {
            const int64_t left = text ? string::length_from_head(series) : block::length_from_head(series);
            uint32_t done = 0;
            interpreter::PureLoop loop{&args[2], nullptr, loop_base() - 1, nullptr, uint32_t(left / n), series};
            loop.stride = uint32_t(n);
            loop.endless = left % n != 0 || text;  // (counting out leaves the rest here)
            const bool ended = left >= n && tries.ended(loop, done);
            series->data1 += done * uint32_t(n);
            if (ended) break;
        }
        bool more = false;
        Flow flow = guarded([&] { more = several ? foreach_next(n) : foreach_next_word(); });
        if (flow == Flow::normal && !more) break;
        if (flow == Flow::normal) flow = run_body(&args[2]);
        if (then(flow) == Then::stop) break;
        if (then(flow) == Then::pass_on) return flow;
    }
    return close_loop();
}

// The word itself walks the series; it is put back at its start unless a
// break ended the loop.
Flow forall(int check, const int32_t*) {
    Cell* const args = stack::g_base;
    check_arg(check, args, 0, 0, [](uint32_t t) { return t == TYPE_WORD; });
    check_arg(check, args, 1, 1, block_type);
    Cell* const start = stack::push(word::get_value(&args[0]));
    if (!series_type(start->type())) {
        Cell callee = stack::current_callee_word();
        Cell datatype = make_cell(TYPE_DATATYPE, start->type());
        Cell parameter = function::nth_parameter(0);
        support::fire_error(ErrorId::script_expect_arg, &callee, &datatype, &parameter);
    }
    stack::push(&args[0]);
    open_loop();
    bool broke = false;
    PureTries tries;
    const bool walkable = start->is(TYPE_BLOCK) || start->is(TYPE_STRING) || start->is(TYPE_BINARY);
    if (!forall_next(false)) {
        for (;;) {
            // The rounds offered as repeat's are, the word walking its series
            // (a round that starts at the tail ends them).
            if (walkable) {
                uint32_t done = 0;
                interpreter::PureLoop loop{&args[1], nullptr, loop_base() - 1, nullptr, UINT32_MAX, start};
                loop.walks = true;
                if (tries.ended(loop, done)) {
                    broke = loop.broke;
                    break;
                }
                if (forall_next(false)) break;
            }
            const Flow flow = run_body(&args[1]);
            if (then(flow) == Then::stop) {
                broke = true;
                break;
            }
            if (then(flow) == Then::pass_on) return flow;
            const Cell now = *word::get_value(loop_base() - 1);
            if (!series_type(now.type()) || now.data2 != start->data2)
                support::fire_error(ErrorId::script_bad_loop_series, &now);
            if (forall_next(true)) break;
        }
    }
    if (!broke) {
        stack::reset_keep_result();
        const Flow flow = guarded(forall_set_word);
        if (then(flow) == Then::pass_on) return flow;
    }
    return close_loop();
}

Flow remove_each(int check, const int32_t*) {
    Cell* const args = stack::g_base;
    check_arg(check, args, 0, 0, words_type);
    check_arg(check, args, 1, 1, series_type);
    check_arg(check, args, 2, 2, block_type);
    const bool several = args[0].is(TYPE_BLOCK);
    const int32_t n = several ? block::length_from_head(&args[0]) : 1;
    *stack::push_cell() = integer_cell(n);
    stack::push(&args[1]);
    stack::push(&args[0]);
    open_loop();
    RemovalGap gap(args[1], n, args);
    for (;;) {
        gap.before_round(loop_base() - 2);
        bool more = false;
        Flow flow = guarded([&] { more = several ? foreach_next(n) : foreach_next_word(); });
        if (flow == Flow::normal && !more) break;
        if (flow == Flow::normal) flow = run_body(&args[2]);
        if (gap.open()) {
            if (flow == Flow::normal || flow == Flow::continue_)
                gap.after_round(loop_base() - 2, flow == Flow::normal && !logic::false_value(loop_base()));
        } else if (flow == Flow::normal) {
            flow = guarded([&] { remove_each_next(n); });
        }
        if (then(flow) == Then::stop) break;
        if (then(flow) == Then::pass_on) return flow;  // (the gap closes on the way out)
    }
    gap.close();
    stack::pop_frame();
    stack::set_result_reset(&args[1]);
    return Flow::normal;
}

}  // namespace zun::natives
