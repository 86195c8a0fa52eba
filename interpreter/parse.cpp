// The parse engine's loop: rule blocks, keywords and their entries on the rule
// stack, the trace callback. Matching single values against the input lives
// in parse_match.cpp.
//
// The engine's own values sit on the value stack (which never moves): the
// scratch/result cell, the current rules block, the current input, a work
// cell, then two cells per open collect. Paren and callback evaluations run
// above them and the top is put back after each.
#include "interpreter/parse.hpp"

#include <algorithm>
#include <vector>

#include "core/collector.hpp"
#include "core/support.hpp"
#include "core/symbols.hpp"
#include "datatypes/context.hpp"
#include "datatypes/logic.hpp"
#include "datatypes/series/block.hpp"
#include "datatypes/series/string.hpp"
#include "datatypes/word.hpp"
#include "interpreter/actions.hpp"
#include "interpreter/eval.hpp"
#include "interpreter/interrupt.hpp"
#include "interpreter/parse_internal.hpp"

namespace zun::parser {

namespace {

// init treats this anchor together with the rules buffer as the sign that the work blocks exist,
// and builds them again when either is gone.
collector::Anchor g_anchor;
Cell g_inputs;  // block! cells: node and head index (the base of the running parse)
// The rule stack, made of three-cell entries. A parse started from a paren or the callback uses
// the same block and pushes above the outer parse's entries.
Cell g_rules;

// Keyword entry codes (the pair's x).
enum Code : int32_t {
    // The callback receives the rule stack with these pairs inside, so a script can see the
    // numbers and changing one changes what it sees.
    REPEAT = -1, TO = -2, THRU = -3, COPY = -4, SET = -5, NOT = -6, INTO = -7, REMOVE = -9,
    WHILE = -11, COLLECT = -12, KEEP = -13, AHEAD = -16, CHANGE = -17, CHANGE_ONLY = -18,
    CASE = -19,
};

// K_NONE_ means that a symbol is no keyword, while K_NONE is the none keyword. K_NONE_ has to be
// 0, because resolve tables and tests treat it as the empty answer.
enum Keyword {
    K_NONE_, K_ANY, K_BREAK, K_COPY, K_END, K_FAIL, K_INTO, K_OPT, K_NOT, K_QUOTE, K_CASE,
    K_REJECT, K_SET, K_SKIP, K_SOME, K_THRU, K_TO, K_NONE, K_BAR, K_IF, K_REMOVE, K_WHILE,
    K_INSERT, K_COLLECT, K_KEEP, K_AHEAD, K_CHANGE, K_COUNT
};

// Collect kinds, kept in the entry's first triple and shown by the marker.
enum CollectKind : int32_t { C_PLAIN = 0, C_SET, C_INTO, C_AFTER };

// The inverse of keyword_search: gives the canonical symbol of a keyword. A new keyword needs a
// case here, or it gets 0 and is entered in the table under that id.
uint32_t keyword_symbol(Keyword k) {
    switch (k) {
        case K_ANY: return sym::id(sym::any);
        case K_BREAK: return sym::id(sym::break_);
        case K_COPY: return sym::id(sym::copy);
        case K_END: return sym::id(sym::end);
        case K_FAIL: return sym::id(sym::fail);
        case K_INTO: return sym::id(sym::into);
        case K_OPT: return sym::id(sym::opt);
        case K_NOT: return sym::id(sym::not_);
        case K_QUOTE: return sym::id(sym::quote);
        case K_CASE: return sym::id(sym::case_);
        case K_REJECT: return sym::id(sym::reject);
        case K_SET: return sym::id(sym::set);
        case K_SKIP: return sym::id(sym::skip);
        case K_SOME: return sym::id(sym::some);
        case K_THRU: return sym::id(sym::thru);
        case K_TO: return sym::id(sym::to);
        case K_NONE: return sym::id(sym::none);
        case K_BAR: return sym::id(sym::bar);
        case K_IF: return sym::id(sym::if_);
        case K_REMOVE: return sym::id(sym::remove_);
        case K_WHILE: return sym::id(sym::while_);
        case K_INSERT: return sym::id(sym::insert);
        case K_COLLECT: return sym::id(sym::collect);
        case K_KEEP: return sym::id(sym::keep);
        case K_AHEAD: return sym::id(sym::ahead);
        case K_CHANGE: return words::get(words::change)->data2;
        default: return 0;
    }
}

// Keyword by canonical symbol id; the keyword symbols are start-up symbols,
// so a small table holds them all.
constexpr uint32_t KEYWORD_TABLE = 8192;
uint8_t g_keywords[KEYWORD_TABLE];

// Ids beyond the table are left out here; keyword_search finds those with its closing loop.
void build_keyword_table() {
    std::fill(g_keywords, g_keywords + KEYWORD_TABLE, uint8_t(K_NONE_));
    for (int k = K_ANY; k < K_COUNT; k++) {
        const uint32_t id = keyword_symbol(Keyword(k));
        if (id < KEYWORD_TABLE) g_keywords[id] = uint8_t(k);
    }
}

// Tries the symbol itself, then its canonical spelling. A canonical id inside the table settles
// the question, also when the answer is no keyword; just larger ids need the walk over the
// keywords.
Keyword keyword_search(uint32_t symbol) {
    if (symbol < KEYWORD_TABLE && g_keywords[symbol] != K_NONE_) return Keyword(g_keywords[symbol]);
    const uint32_t canonical = symbol::canonical(symbol);
    if (canonical < KEYWORD_TABLE) return Keyword(g_keywords[canonical]);
    for (int k = K_ANY; k < K_COUNT; k++)
        if (keyword_symbol(Keyword(k)) == canonical) return Keyword(k);
    return K_NONE_;
}

// Every rule word asks: the answer by symbol id (any spelling), keyword + 1,
// 0 while not yet asked. Symbol ids live as long as the runtime; init clears it.
std::vector<uint8_t> g_keyword_cache;

// Answers a symbol not asked before and remembers the answer. The stored value is one higher than
// the keyword, so a plain word is stored as 1 and stays distinct from 0, not yet asked. Ids from 2
// to the 24th on are not cached, which bounds the memory used.
[[gnu::noinline]] Keyword keyword_of_slow(uint32_t symbol) {
    const Keyword k = keyword_search(symbol);
    if (symbol < (1u << 24)) {
        // Grows to at least double the size, so a run of new symbols does not resize each time: at
        // size 8192, symbol 9000 makes it 16384.
        if (symbol >= g_keyword_cache.size())
            g_keyword_cache.resize(std::max<size_t>(symbol + 1, 2 * g_keyword_cache.size()), 0);
        g_keyword_cache[symbol] = uint8_t(k + 1);
    }
    return k;
}

// The quick path is one bounds test and one byte; a zero byte or an id past the end goes to
// keyword_of_slow.
inline Keyword keyword_of(uint32_t symbol) {
    if (symbol < g_keyword_cache.size())
        if (const uint8_t k = g_keyword_cache[symbol]) return Keyword(k - 1);
    return keyword_of_slow(symbol);
}

inline uint32_t ascii_upper(uint32_t c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

// Compares canonical symbols, so another spelling of the same word matches too. A get-word or
// set-word does not.
bool is_word_sym(const Cell& c, sym::Name n) {
    return c.is(TYPE_WORD) && symbol::canonical(c.data2) == sym::id(n);
}

// Values a repetition or search matches in one pass over the input.
bool simple_value(uint32_t t) {
    switch (t) {
        case TYPE_BLOCK: case TYPE_WORD: case TYPE_PAREN: case TYPE_INTEGER: case TYPE_DATATYPE:
        case TYPE_TYPESET: case TYPE_SET_WORD: case TYPE_GET_WORD: case TYPE_PATH: case TYPE_UNSET:
            return false;
        default:
            return true;
    }
}

// Negative numbers survive the unsigned fields because readers cast back to int32_t: a maximum of
// -1, for no upper bound, comes back as -1.
Cell triple(int32_t a, int32_t b, int32_t c) {
    return make_cell(TYPE_TRIPLE, uint32_t(a), uint32_t(b), uint32_t(c));
}
// The x goes into data2 and the y into data3, which is where resolve reads the keyword code and
// the flag of keep.
Cell pair(int32_t x, int32_t y) { return make_cell(TYPE_PAIR, 0, uint32_t(x), uint32_t(y)); }

// Leaves a non-local exit of a paren or the callback: caught by parse().
struct Leave {
    // Flow::normal has a meaning of its own here: the callback asked to stop in the middle of a
    // step, and parse() then answers false instead of passing a flow up.
    Flow flow;
};

// Hot paths read the buffers directly: good until the next allocation.
inline Cell* cells_of(const Cell& blk) { return memory::buffer_of(blk.data2)->head_cell(); }
// The buffer counts bytes and a cell takes 16 of them, hence the shift by 4.
inline int32_t cells_in(const Cell& blk) { return int32_t(memory::buffer_of(blk.data2)->used() >> 4); }
int32_t work_length(const Cell& blk) { return cells_in(blk); }
Cell* work_cell(const Cell& blk, int32_t i) { return cells_of(blk) + i; }

// For into, which grows both blocks: a rule that enters itself through nested input ends in an
// error instead of growing without bound.
void check_limit() {
    if (work_length(g_rules) > WORK_BLOCK_LIMIT || work_length(g_inputs) > WORK_BLOCK_LIMIT)
        support::fire_error(ErrorId::script_parse_stack);
}

// A state machine that runs nested rules without recursing in C++. Open blocks and keywords sit on
// the rule stack, m_state names the next step, and m_match carries the latest outcome to whichever
// entry is uncovered. A block ends by popping its entry; if a keyword lies beneath, resolve
// applies that keyword's effect and then goes on, loops again or fails.
class Engine {
public:
    Engine(Cell* regs, const Options& options)
        : m_regs(regs), m_mode(options.mode), m_has_limit(options.has_limit),
          m_limit(options.limit), m_callback(options.callback) {}

    void run();
    bool collected() const { return m_collected; }
    bool match() const { return m_match; }

private:
    // A failed rule goes from AFTER_MATCH to ALTERNATIVE, a matched one to NEXT_RULE. When a
    // keyword is the top entry both go to RESOLVE instead. FINISH ends a parse that ran its
    // course, STOP one that the callback ended.
    enum State {
        BEGIN_BLOCK, NEXT_RULE, END_BLOCK, ALTERNATIVE, AFTER_MATCH, DISPATCH, KEYWORD_ARG,
        RESOLVE, FINISH, STOP
    };

    // Registers on the value stack.
    Cell* m_regs;
    // Holds the block of the outermost collect until parse() copies it out as the result.
    Cell& scratch() { return m_regs[0]; }
    Cell& rules() { return m_regs[1]; }
    Cell& work() { return m_regs[3]; }
    // The collect at depth d, counted from 0, owns the cells at 2 * d and 2 * d + 1 from here, so
    // they are found by depth and not by the stack's top.
    Cell* collect_cells() { return m_regs + 4; }  // marker, then block or target
    // Built afresh for each match, because parens, insert and remove can change the input's length
    // between two rules.
    Input in() { return Input{&m_regs[2], end_position()}; }
    Cell& input() { return m_regs[2]; }

    int m_mode;
    bool m_has_limit;
    int32_t m_limit;
    const Cell* m_callback;
    int32_t m_rs_base = 0;  // first entry of this parse on the rule stack
    int32_t m_rpos = 0;     // rule position: cell index from the rules buffer start
    bool m_match = true;
    // Set by end_block for resolve_into: whether the block just left had run to its tail, which a
    // block that failed halfway had not.
    bool m_block_complete = false;
    // Raised by break and reject, and lowered by the loop that obeys it in resolve_repeat.
    bool m_break = false;
    int32_t m_collect_depth = 0;
    int32_t m_into_depth = 0;  // inputs entered by into above the outermost
    bool m_collected = false;
    Cell m_enter{};  // block to enter (BEGIN_BLOCK)
    Cell m_value{};  // value to dispatch (DISPATCH)
    // Tells dispatch that the value came out of a word, so that a word holding another word is not
    // followed a second time.
    bool m_from_word = false;
    bool m_in_arg = false;  // dispatching a keyword's argument
    State m_state = BEGIN_BLOCK;

    // Input.
    bool outermost() const { return m_into_depth == 0; }
    // The /part limit applies to the outermost input, not to a series entered by into. It is
    // clamped on each call: with 5 items, a limit of 7 gives 5 and a limit of -2 gives 0.
    int32_t end_position() {
        const int32_t tail = input_tail(&input());
        return m_has_limit && outermost() ? std::clamp(m_limit, 0, tail) : tail;
    }
    int32_t head() { return int32_t(input().data1); }
    // Guards the lower bound alone. Callers that may pass the tail clamp the position themselves.
    void set_head(int32_t h) { input().data1 = uint32_t(std::max(h, 0)); }
    bool at_end() { return head() >= end_position(); }
    int32_t remaining() { return std::max(end_position() - head(), 0); }

    // Rules.
    int32_t rules_tail() { return cells_in(rules()); }
    // Returns a copy, so the rule stays valid when a paren run afterwards makes the rules buffer
    // move.
    Cell rule_at(int32_t i) { return cells_of(rules())[i]; }
    bool has_rule(int32_t i) { return i >= 0 && i < rules_tail(); }

    // Rule stack.
    int32_t top_entry() { return work_length(g_rules) - 3; }
    Cell* entry(int32_t e, int i) { return work_cell(g_rules, e + i); }
    // The third cell tells the two sorts of entry apart: a pair for a keyword, the parent rules
    // for a block. The base test keeps a nested parse from taking an outer parse's entry for its
    // own.
    bool top_is_keyword() {
        return top_entry() >= m_rs_base && entry(top_entry(), 2)->is(TYPE_PAIR);
    }
    // A block entry holds none, a triple and the parent rules. A keyword entry holds its own data,
    // a triple and the code pair. In both, the triple is a rule position, the input head and the
    // number of items remaining at the time of the push; the resolvers rely on that order.
    void push_entry(const Cell& c0, const Cell& c1, const Cell& c2) {
        memory::SeriesBuffer* b = memory::buffer_of(g_rules.data2);
        // (the inputs grow only by into, which checks them itself)
        if (int32_t(b->used() >> 4) > WORK_BLOCK_LIMIT) [[unlikely]]
            support::fire_error(ErrorId::script_parse_stack);
        if (b->tail + 3 * sizeof(Cell) <= b->size) {  // room: no allocation, write in place
            memory::written(b);  // the stack may have grown old with start-up's values
            Cell* cell = b->tail_cell();
            cell[0] = c0;
            cell[1] = c1;
            cell[2] = c2;
            b->tail += 3 * sizeof(Cell);
            return;
        }
        block::append_cell(&g_rules, &c0);
        block::append_cell(&g_rules, &c1);
        block::append_cell(&g_rules, &c2);
    }
    // A break or reject that reached a block with no loop around it is spent.
    void pop_entry() {
        memory::SeriesBuffer* b = memory::buffer_of(g_rules.data2);
        b->tail -= 3 * sizeof(Cell);
        // When a keyword entry is uncovered the flag stays up, so that a loop directly around the
        // block can still act on it.
        if (!top_is_keyword()) m_break = false;
    }

    // Events: false stops the parse.
    bool event(words::Name name) {
        if (!m_callback) return true;
        return invoke_callback(words::get(name));
    }
    bool event_end() {
        if (!m_callback) return true;
        // Built from a copy of the push word with its symbol replaced; data1 of 0 leaves the new
        // word without a context.
        Cell end = *words::get(words::push);
        end.data2 = sym::id(sym::end);
        end.data1 = 0;
        end.data3 = uint32_t(-1);
        return invoke_callback(&end);
    }
    bool invoke_callback(const Cell* event_word);

    // Steps.
    void begin_block();
    void next_rule();
    void end_block();
    void alternative();
    // The common way on after a step. A keyword on top takes the outcome first, since it may turn
    // it round, as not does, or start another round.
    void after_match() {
        if (top_is_keyword()) m_state = RESOLVE;
        else m_state = m_match ? NEXT_RULE : ALTERNATIVE;
    }
    void dispatch();
    bool sequence_rejects(const Cell* cells, int32_t i, int32_t tail, int64_t c, int depth);
    bool block_rejects(const Cell& block, int64_t c, int depth);
    // No real answer can equal this: open_alternative returns a position one before a rule, which
    // is -1 at the lowest.
    static constexpr int32_t ALL_FAIL = INT32_MIN;
    int32_t open_alternative(int32_t from);
    int32_t first_open(const Cell* cells, int32_t from, int32_t tail, int64_t c, int depth);
    // An ASCII char or one-byte text against an ASCII unit c: 1 when it
    // surely fails, 0 when it may match, -1 when may_start must tell.
    [[gnu::always_inline]] int ascii_rejects(const Cell& v, int64_t c) const {
        // A c of -1, for the end of the input, also leaves here and is left to may_start.
        if (c < 0 || c >= 0x80) return -1;
        uint32_t first;
        if (v.is(TYPE_CHAR)) {
            first = v.data2;
        } else if (v.is(TYPE_STRING)) {
            memory::SeriesBuffer* b = memory::buffer_of(v.data2);
            // Wider units, and a text with nothing left after its position, are not decided by
            // looking at one byte.
            if (b->unit() != 1 || int64_t(b->used()) <= int64_t(v.data1)) return -1;
            first = b->head_ptr()[v.data1];
        } else {
            return -1;
        }
        if (first >= 0x80) return -1;
        // In mode 2 the units must be equal. Otherwise both are raised first, so 'a' (97) and 'A'
        // (65) meet at 65 and the answer is 0, may match.
        return !(uint32_t(c) == first || (m_mode != 2 && ascii_upper(uint32_t(c)) == ascii_upper(first)));
    }
    // Whether the alternative from cell i surely fails: a literal there is
    // judged without a call.
    bool alternative_rejects(const Cell* cells, int32_t i, int32_t tail, int64_t c, int depth) {
        if (i < tail) {
            const int quick = ascii_rejects(cells[i], c);
            if (quick >= 0) return quick;
        }
        return sequence_rejects(cells, i, tail, c, depth);
    }
    void keyword(const Cell& word);
    void keyword_argument();
    void resolve();
    void finish();
    void matched() {  // a matching operation ended: event match, then after-match
        if (event(words::match)) after_match();
        else m_state = STOP;
    }

    void push_keyword(Code code, const Cell& c0, int32_t arg_index, int32_t flag = 0);
    void repetition(int32_t min, int32_t max, Code code, int32_t arg_index);
    void counted(const Cell& count);
    int32_t skip_rule(int32_t i);
    [[noreturn]] void end_error(const Cell& word) {
        Cell w = word;
        support::fire_error(ErrorId::script_parse_end, &w);
    }
    [[noreturn]] void rule_error(const Cell& value) {
        Cell v = value;
        support::fire_error(ErrorId::script_parse_rule, &v);
    }

    // Keywords with effects of their own.
    void into(const Cell& word);
    void insert(const Cell& word);
    void change(const Cell& word);
    void remove(const Cell& word);
    void collect(const Cell& word);
    void keep(const Cell& word);
    bool marked_input(const Cell& c, int32_t* mark);
    Cell argument_value(const Cell& c);
    Cell eval_paren(const Cell& paren);
    // Every loop of the rules comes back here: a Ctrl-C halts the parse (an
    // endless while is the user's to stop).
    void watch_interrupt() {
        // Thrown rather than returned, so that it leaves from inside a resolver and reaches
        // parse(), which puts the value stack back.
        if (interrupt::pending()) [[unlikely]]
            throw Leave{interrupt::halt_flow()};
    }

    // Results of entries.
    void resolve_repeat(int32_t e, Code code);
    void resolve_search(int32_t e, Code code);
    void resolve_into();
    void resolve_collect(int32_t e);
    void resolve_keep(int32_t e, bool pick);
    void deliver(const Cell& value, bool splice);
    void set_word_from(const Cell& word_cell, const Cell& value);
    Cell copy_part(int32_t from, int32_t to);
    Cell item_value(int32_t index);
};

// ---------------------------------------------------------------- the loop

void Engine::run() {
    // Entries below this length belong to an outer parse. Later tests against the base keep this
    // engine from popping or resolving them.
    m_rs_base = work_length(g_rules);
    m_enter = rules();
    // One before the first rule, because next_rule steps forward before it reads.
    m_rpos = block::head_index(&rules()) - 1;
    m_state = BEGIN_BLOCK;
    for (;;) {
        switch (m_state) {
            case BEGIN_BLOCK: begin_block(); break;
            case NEXT_RULE: next_rule(); break;
            case END_BLOCK: end_block(); break;
            case ALTERNATIVE: alternative(); break;
            case AFTER_MATCH: after_match(); break;
            case DISPATCH: dispatch(); break;
            case KEYWORD_ARG: keyword_argument(); break;
            case RESOLVE: resolve(); break;
            case FINISH: finish(); return;
            case STOP:  // the callback said stop: no result of a finished parse
                m_match = false;
                m_collected = false;
                return;
        }
    }
}

// Saves the rule position, input head and parent rules, then makes m_enter the current block. The
// entry is pushed before alternatives are judged, so a block given up at once still has an entry
// for end_block to pop.
void Engine::begin_block() {
    // Values a keep has kept stay when a later rule fails: no roll-back.
    push_entry(make_cell(TYPE_NONE), triple(m_rpos, head(), remaining()), rules());
    rules() = m_enter;
    m_rpos = block::head_index(&m_enter) - 1;
    m_match = true;
    if (!event(words::push)) {
        m_state = STOP;
        return;
    }
    if (!m_callback) {
        // Skips alternatives that cannot start at the head. With ALL_FAIL the position stays
        // before the first rule, so end_block sees the block as not completed.
        const int32_t open = open_alternative(m_rpos + 1);
        if (open == ALL_FAIL) {
            m_match = false;
            m_state = END_BLOCK;
            return;
        }
        m_rpos = open;
    }
    next_rule();  // the NEXT_RULE step
}

void Engine::next_rule() {
    const int32_t tail = rules_tail();
    // The position stops at the tail, so coming here again at the end of a block does not run past
    // it.
    if (m_rpos < tail) m_rpos++;
    if (m_rpos < tail) {
        if (!event(words::fetch)) {
            m_state = STOP;
            return;
        }
        m_value = rule_at(m_rpos);
        m_from_word = false;
        m_in_arg = false;
        dispatch();  // the DISPATCH step, without a round through the loop
        return;
    }
    // A keyword entry can still be open at the end of the rules; it is settled before the block
    // beneath it is closed.
    m_state = top_is_keyword() ? RESOLVE : END_BLOCK;
}

void Engine::end_block() {
    const int32_t e = top_entry();
    // The base entry is not popped here: finish still needs the current rules, and WorkScope cuts
    // the stack back afterwards.
    if (e == m_rs_base) {
        m_state = event(words::pop) ? FINISH : STOP;
        return;
    }
    // Has to be computed before the parent's rules and position are restored below, which would
    // make the comparison speak of the parent block.
    m_block_complete = m_rpos >= rules_tail();
    if (!event(words::pop)) {
        m_state = STOP;
        return;
    }
    // The parent and its position are read before pop_entry gives the entry up.
    const Cell parent = *entry(e, 2);
    m_rpos = int32_t(entry(e, 1)->data1);
    rules() = parent;
    pop_entry();
    if (top_is_keyword()) m_state = RESOLVE;
    else m_state = m_match ? NEXT_RULE : ALTERNATIVE;
}

void Engine::alternative() {
    const int32_t e = top_entry();
    // Each alternative starts where the block was entered, so what the failed one consumed is
    // undone. The clamp covers rules that shortened the input in the meantime.
    set_head(std::min(int32_t(entry(e, 1)->data2), input_tail(&input())));
    const uint32_t bar = sym::id(sym::bar);
    const int32_t tail = rules_tail();
    const Cell* cells = cells_of(rules());
    for (int32_t i = m_rpos + 1; i < tail; i++) {
        const Cell* c = cells + i;
        if (c->is(TYPE_WORD) && c->data2 == bar) {
            // Both choices leave the position on a bar, and next_rule then steps to the rule after
            // it. Under a callback nothing is skipped, so each alternative is tried and shows its
            // events.
            const int32_t open = m_callback ? i : open_alternative(i + 1);
            // open_alternative has already looked at the later alternatives too, so there is no
            // reason to search for the next bar.
            if (open == ALL_FAIL) break;
            m_rpos = open;
            m_match = true;
            m_state = NEXT_RULE;
            return;
        }
    }
    m_state = END_BLOCK;
}

// Alternatives whose first step is a match that fails at the head are passed
// over without entering their rules: the engine would try that match first,
// with nothing done before it. Answers the position before the first rule of
// the first alternative from `from` that may match (a bar, or the block's
// start), or ALL_FAIL when none may. Not used under a callback, whose events show
// every step.
int32_t Engine::open_alternative(int32_t from) {
    // Just text input is judged by its first unit. For blocks and binaries the answer is the
    // unchanged start, and the rules are tried normally.
    if (!string::any_string_q(input().type())) return from - 1;
    const int64_t c = head() < end_position() ? int64_t(unit_at(&input(), head())) : -1;
    return first_open(cells_of(rules()), from, rules_tail(), c, 0);  // nothing there allocates
}

// The same over cells[.. tail] from cell `from`, for text input whose unit at
// the head is c (-1: the end), `depth` blocks down.
int32_t Engine::first_open(const Cell* cells, int32_t from, int32_t tail, int64_t c, int depth) {
    const uint32_t bar = sym::id(sym::bar);
    for (;;) {
        // For [#"a" | #"b" | #"c"] with c at the head, the alternatives at cells 0 and 2 are
        // rejected, the one at 4 may match, and the answer is 3, the second bar.
        if (!alternative_rejects(cells, from, tail, c, depth)) return from - 1;
        while (from < tail && !(cells[from].data2 == bar && cells[from].is(TYPE_WORD))) from++;
        if (from >= tail) return ALL_FAIL;
        // A bar in last place puts from at the tail. That empty alternative is not rejected,
        // because it matches without consuming input.
        from++;
    }
}

// Whether the rules from cell i (to the tail or the next bar) surely fail on
// text input whose unit at the head is c (-1: the end). Only a first step that
// matches a char, a charset or a text (through a word, some, copy, set, or a
// block of such alternatives) is judged; anything else may match.
bool Engine::sequence_rejects(const Cell* cells, int32_t i, int32_t tail, int64_t c, int depth) {
    // An empty sequence matches. The depth bound ends the descent into blocks that reach
    // themselves through a word; past it the engine decides.
    if (i >= tail || depth > 3) return false;
    const Cell* v = cells + i;
    if (v->is(TYPE_WORD)) {
        switch (keyword_of(v->data2)) {
            case K_NONE_: break;
            case K_SOME:
                // An incomplete some, copy or set is reported as possible, so the engine runs it
                // and raises its usual error.
                if (i + 1 >= tail) return false;
                v = cells + i + 1;
                break;
            case K_COPY: case K_SET:
                if (i + 2 >= tail || !cells[i + 1].is(TYPE_WORD)) return false;
                v = cells + i + 2;
                break;
            // Other keywords may succeed without consuming input or have effects of their own, as
            // any and insert do, so the unit at the head proves nothing about them.
            default: return false;
        }
        if (v->is(TYPE_WORD)) {  // a word naming the rule
            if (keyword_of(v->data2) != K_NONE_) return false;
            v = context::bound_value(v);
            // A word without a value to look at here is left to the engine, which reads it in the
            // normal way.
            if (!v) return false;
        }
    }
    if (v->is(TYPE_BLOCK)) return block_rejects(*v, c, depth + 1);
    const int quick = ascii_rejects(*v, c);
    // may_start answers the opposite question, whether the value can match, hence the negation.
    return quick >= 0 ? quick : !may_start(*v, c, m_mode);
}

// A block rule surely fails when each of its alternatives does.
bool Engine::block_rejects(const Cell& block, int64_t c, int depth) {
    const int32_t tail = cells_in(block);
    const int32_t from = block::head_index(&block);
    // An empty block matches, so it cannot be rejected.
    if (from < 0 || from >= tail) return false;
    return first_open(cells_of(block), from, tail, c, depth) == ALL_FAIL;
}

void Engine::finish() {
    // Success needs the top rules to have run to their tail and the input to be consumed up to the
    // limit. With /part 3 on five characters, reaching index 3 is enough. m_collected is left
    // alone, so a finished collect is answered even when the match failed.
    m_match = m_match && m_rpos >= rules_tail();
    if (remaining() >= 1 && outermost()) m_match = false;
    if (!event_end()) {
        m_match = false;
        m_collected = false;
    }
}

void Engine::dispatch() {
    // A copy, because keyword stores a word's value in m_value and calls dispatch again.
    const Cell v = m_value;
    switch (v.type()) {
        case TYPE_BLOCK:
            m_enter = v;
            m_state = BEGIN_BLOCK;
            return;
        case TYPE_WORD:
            if (m_from_word) {
                // Inside a keyword's argument, a word found in a word is matched as a literal
                // value against the input; elsewhere it is an error.
                if (m_in_arg) {
                    m_match = match_literal(in(), v, m_mode);
                    matched();
                    return;
                }
                rule_error(v);
            }
            keyword(v);
            return;
        case TYPE_DATATYPE: case TYPE_TYPESET:
            m_match = match_type(in(), v);
            matched();
            return;
        case TYPE_SET_WORD: {
            Cell w = v;
            // Stores the input cell itself, so the word holds the same series at the current
            // position, and a get-word or a mark can come back to it.
            const Cell here = input();
            word::set_value(&w, &here);
            after_match();
            return;
        }
        case TYPE_GET_WORD: {
            Cell w = v;
            const Cell value = *word::get_value(&w);
            // A get-word may move within the current input but not to another series: the rule
            // position and saved heads below were made for this one.
            if (value.type() != input().type() || value.data2 != input().data2)
                support::fire_error(ErrorId::script_parse_invalid_ref, &value);
            // The stored index can lie past the tail if the input has since been shortened.
            set_head(std::min(int32_t(value.data1), input_tail(&input())));
            m_match = true;
            after_match();
            return;
        }
        case TYPE_INTEGER:
            counted(v);
            return;
        case TYPE_PAREN: {
            // The paren runs for its effects and its result is dropped; m_match stays as it was,
            // so a false result does not fail the rule.
            eval_paren(v);
            if (!event(words::paren)) {
                m_state = STOP;
                return;
            }
            const int32_t tail = rules_tail();
            // The code may have shortened the running rules block. The position then goes to the
            // last cell, so that next_rule steps to the tail and the block ends. The input head
            // gets the same care on the next line.
            if (m_rpos >= tail) m_rpos = std::max(tail - 1, block::head_index(&rules()) - 1);
            if (head() > input_tail(&input())) set_head(input_tail(&input()));
            after_match();
            return;
        }
        case TYPE_PATH:
            rule_error(v);
        default:
            m_match = match_literal(in(), v, m_mode);
            matched();
            return;
    }
}

void Engine::keyword(const Cell& w) {
    const Keyword k = keyword_of(w.data2);
    if (k == K_NONE_) {
        Cell copy = w;
        const Cell value = *word::get_value(&copy);
        if (value.is(TYPE_UNSET)) rule_error(w);
        m_value = value;
        m_from_word = true;
        // Recursion goes one level deep at this point: m_from_word is set, so a word found as the
        // value does not come back to keyword.
        dispatch();  // the DISPATCH step: a word's value is no word again
        return;
    }
    const bool has_next = has_rule(m_rpos + 1);
    switch (k) {
        case K_NONE: m_match = true; matched(); return;
        case K_END: m_match = at_end(); matched(); return;
        case K_SKIP:
            m_match = !at_end();
            if (m_match) set_head(head() + 1);
            matched();
            return;
        case K_FAIL: m_match = false; matched(); return;
        case K_BREAK: case K_REJECT:
            // Both jump to the tail. After break the block ends as matched; after reject
            // alternative() starts at the tail, finds no bar and ends the block as failed. m_break
            // then stops the loop in either case.
            m_match = k == K_BREAK;
            m_break = true;
            m_rpos = rules_tail();
            matched();
            return;
        case K_BAR:
            // Reached after the rules before the bar have matched, so the remaining alternatives
            // are passed over and the block counts as completed.
            m_rpos = rules_tail();
            m_state = NEXT_RULE;
            return;
        case K_ANY: case K_SOME: case K_OPT: case K_WHILE:
            if (!has_next) end_error(w);
            // The bounds are 1 and none for some, 0 and 1 for opt, 0 and none for any and while.
            // The separate code for while exempts it from the progress test in resolve_repeat.
            repetition(k == K_SOME ? 1 : 0, k == K_OPT ? 1 : -1, k == K_WHILE ? WHILE : REPEAT,
                       m_rpos + 1);
            return;
        case K_TO: case K_THRU:
            if (!has_next) end_error(w);
            // To end and thru end need no search and push no entry. The max keeps the head from
            // moving back when it already lies beyond the /part limit.
            if (is_word_sym(rule_at(m_rpos + 1), sym::end)) {
                m_rpos++;
                set_head(std::max(head(), end_position()));
                m_match = true;
                matched();
                return;
            }
            push_keyword(k == K_TO ? TO : THRU, triple(0, 0, 1), m_rpos + 1);
            return;
        case K_COPY: case K_SET:
            if (!has_next || !rule_at(m_rpos + 1).is(TYPE_WORD) || !has_rule(m_rpos + 2))
                end_error(w);
            m_rpos++;
            // The target word goes into the entry's first cell, and resolve sets it after the rule
            // has matched, so a failed rule leaves the word as it was.
            push_keyword(k == K_COPY ? COPY : SET, rule_at(m_rpos), m_rpos + 1);
            return;
        case K_NOT: case K_AHEAD:
            if (!has_next) end_error(w);
            push_keyword(k == K_NOT ? NOT : AHEAD, triple(0, 0, 1), m_rpos + 1);
            return;
        case K_IF: {
            if (!has_next || !rule_at(m_rpos + 1).is(TYPE_PAREN)) end_error(w);
            m_rpos++;
            const Cell result = eval_paren(rule_at(m_rpos));
            m_match = !logic::false_value(&result);
            matched();
            return;
        }
        case K_INTO: into(w); return;
        case K_QUOTE:
            if (!has_next) end_error(w);
            m_rpos++;
            // The cell is compared as it stands, so a word or block after quote is matched
            // literally and not run as a rule.
            m_match = match_literal(in(), rule_at(m_rpos), m_mode);
            matched();
            return;
        case K_CASE: {
            if (!has_next || !rule_at(m_rpos + 1).is(TYPE_WORD)) end_error(w);
            Cell flag_word = rule_at(m_rpos + 1);
            const Cell flag = *word::get_value(&flag_word);
            if (!has_rule(m_rpos + 2)) end_error(w);
            m_rpos++;
            // The entry keeps the old mode and the new one is set afterwards. Resolving the entry
            // brings the old mode back whether the rule matched or not.
            push_keyword(CASE, triple(m_mode, 0, 0), m_rpos + 1);
            m_mode = logic::false_value(&flag) ? 0 : 2;
            return;
        }
        case K_REMOVE: remove(w); return;
        case K_INSERT: insert(w); return;
        case K_CHANGE: change(w); return;
        case K_COLLECT: collect(w); return;
        case K_KEEP: keep(w); return;
        default: rule_error(w);
    }
}

// Pushes a keyword entry whose argument starts at arg_index, then runs it.
void Engine::push_keyword(Code code, const Cell& c0, int32_t arg_index, int32_t flag) {
    push_entry(c0, triple(arg_index, head(), remaining()), pair(code, flag));
    m_rpos = arg_index;
    m_state = event(words::push) ? KEYWORD_ARG : STOP;
}

void Engine::repetition(int32_t min, int32_t max, Code code, int32_t arg_index) {
    // The count begins at 1, since it includes the iteration about to run.
    push_keyword(code, triple(min, max, 1), arg_index);
}

// Handles "3 rule" as exactly three and "2 4 rule" as two to four. The second bound may also come
// from a word holding an integer, and it must not be below the first.
void Engine::counted(const Cell& count) {
    const int32_t n = count.as_int();
    if (n < 0) support::fire_error(ErrorId::script_out_of_range, &count);
    if (!has_rule(m_rpos + 1)) rule_error(count);
    int32_t m = n;
    Cell second = rule_at(m_rpos + 1);
    if (second.is(TYPE_WORD) && keyword_of(second.data2) == K_NONE_) {
        const Cell value = *word::get_value(&second);
        if (value.is(TYPE_INTEGER)) second = value;
    }
    if (second.is(TYPE_INTEGER)) {
        m = second.as_int();
        m_rpos++;
        if (!has_rule(m_rpos + 1)) rule_error(count);
        if (m < 0) support::fire_error(ErrorId::script_out_of_range, &second);
        if (m < n) rule_error(count);
    }
    // Zero repetitions match without running the rule, so its cells have to be stepped over.
    // skip_rule answers the rule's last cell, and next_rule moves on from there.
    if (m == 0) {
        m_rpos = skip_rule(m_rpos + 1);
        m_match = true;
        after_match();
        return;
    }
    repetition(n, m, REPEAT, m_rpos + 1);
}

// The last cell of the rule that starts at cell i (a keyword with its
// arguments). A loop, not recursion: the rules may be long.
int32_t Engine::skip_rule(int32_t i) {
    // For change some "a" "b" starting at cell 1, change adds one to values, some moves on to cell
    // 3, the text there ends the rule, and 3 + 1 gives cell 4, the replacement value.
    int32_t values = 0;  // change values that follow the rule
    for (;;) {
        if (!has_rule(i)) return i - 1 + values;
        const Cell c = rule_at(i);
        if (c.is(TYPE_INTEGER)) {
            // One or two leading integers are the bounds of a counted rule, and the rule itself
            // still follows.
            i += has_rule(i + 1) && rule_at(i + 1).is(TYPE_INTEGER) ? 2 : 1;
            continue;
        }
        if (!c.is(TYPE_WORD)) return i + values;
        switch (keyword_of(c.data2)) {
            case K_ANY: case K_SOME: case K_OPT: case K_WHILE: case K_NOT: case K_AHEAD:
            case K_TO: case K_THRU: case K_REMOVE: case K_INTO:
                i++;
                continue;
            case K_COPY: case K_SET: case K_CASE:
                i += 2;
                continue;
            // The argument is exactly one cell, whatever its type, so it is not examined as a
            // rule.
            case K_QUOTE: case K_IF: return i + 1 + values;
            case K_KEEP:
                i += has_rule(i + 1) && is_word_sym(rule_at(i + 1), sym::pick) ? 2 : 1;
                continue;
            case K_COLLECT:
                if (has_rule(i + 1) && (is_word_sym(rule_at(i + 1), sym::set) ||
                                        is_word_sym(rule_at(i + 1), sym::into) ||
                                        is_word_sym(rule_at(i + 1), sym::after)))
                    i += 2;
                i++;
                continue;
            case K_INSERT: case K_CHANGE: {
                const bool change = keyword_of(c.data2) == K_CHANGE;
                // After an optional only, insert takes a value, or a mark and a value. Change with
                // a mark has the same shape, but without one it takes a rule and then a value,
                // which is why the loop goes on for it.
                if (has_rule(i + 1) && is_word_sym(rule_at(i + 1), sym::only)) i++;
                int32_t mark;
                if (has_rule(i + 1) && marked_input(rule_at(i + 1), &mark)) return i + 2 + values;
                if (!change) return i + 1 + values;
                values++;
                i++;
                continue;
            }
            default: return i + values;
        }
    }
}

// Runs a keyword's argument and is entered again for each round of a loop or search. Blocks and
// nested keywords go back through the state machine, while a literal under a loop or search is
// handled in one call here.
void Engine::keyword_argument() {
    // A keyword at the end of the rules has nothing to run; its entry is resolved as if the
    // argument had matched.
    if (!has_rule(m_rpos)) {
        m_match = true;
        after_match();
        return;
    }
    Cell v = rule_at(m_rpos);
    const int32_t e = top_entry();
    const Code code = Code(int32_t(entry(e, 2)->data2));
    m_from_word = false;
    // For collect and keep a word that holds a word is a rule error, not a literal to match.
    m_in_arg = code != COLLECT && code != KEEP;
    const bool one_pass = code == REPEAT || code == WHILE || code == TO || code == THRU;
    if (one_pass && v.is(TYPE_WORD) && keyword_of(v.data2) == K_NONE_) {
        // A word naming a simple value repeats or searches in one pass, as
        // the value itself would.
        const Cell value = *word::get_value(&v);
        const uint32_t t = value.type();
        // On text or binary input a one-pass search takes a char, bitset, binary or text from a
        // word; on a block any simple value will do. Values outside this set keep the word and are
        // tried position by position through keyword.
        const bool searchable = t == TYPE_CHAR || t == TYPE_BITSET || t == TYPE_BINARY ||
                                string::any_string_q(t) || block::any_block_q(input().type());
        if (simple_value(t) && (code == REPEAT || code == WHILE || searchable)) v = value;
    }
    switch (v.type()) {
        case TYPE_BLOCK: m_enter = v; m_state = BEGIN_BLOCK; return;
        case TYPE_WORD: keyword(v); return;
        case TYPE_INTEGER: case TYPE_PAREN: case TYPE_TYPESET: case TYPE_DATATYPE:
        case TYPE_SET_WORD: case TYPE_GET_WORD: case TYPE_PATH:
            m_value = v;
            m_state = DISPATCH;
            return;
        default: break;
    }
    if (code == REPEAT || code == WHILE) {
        const Cell bounds = *entry(e, 0);
        const int32_t min = int32_t(bounds.data1);
        // With a minimum of 0 the loop matches even when not one item did, as for any "x" in front
        // of "abc".
        m_match = match_repeat(in(), v, min, int32_t(bounds.data2), m_mode) || min == 0;
    } else if (code == TO || code == THRU) {
        m_match = scan_to(in(), v, m_mode, code == THRU);
    } else {
        m_value = v;
        m_state = DISPATCH;
        return;
    }
    // This path resolves the entry by itself, so it fires both events and pops here; resolve does
    // not see the entry.
    if (!event(words::match) || !event(words::pop)) {
        m_state = STOP;
        return;
    }
    pop_entry();
    after_match();
}

// ---------------------------------------------------------------- entries

void Engine::resolve() {
    // A paren inside the argument may have shortened the input.
    if (head() > input_tail(&input())) set_head(input_tail(&input()));
    // Applies the effect of the keyword whose argument has just ended. Repetition and search have
    // their own exits because they may run the argument again; the other codes share the pop at
    // the end.
    const int32_t e = top_entry();
    const Code code = Code(int32_t(entry(e, 2)->data2));
    switch (code) {
        case REPEAT: case WHILE: resolve_repeat(e, code); return;
        case TO: case THRU: resolve_search(e, code); return;
        case COPY:
            if (m_match) {
                const Cell word_cell = *entry(e, 0);
                const Cell copied = copy_part(int32_t(entry(e, 1)->data2), head());
                set_word_from(word_cell, copied);
            }
            break;
        case SET:
            if (m_match) {
                const Cell word_cell = *entry(e, 0);
                const int32_t from = int32_t(entry(e, 1)->data2);
                // Set takes the first item of the matched stretch, or none when the rule matched
                // without moving, as opt may.
                const Cell value = head() > from ? item_value(from) : make_cell(TYPE_NONE);
                set_word_from(word_cell, value);
            }
            break;
        case NOT:
            // The outcome is reversed and the head goes back in both cases, so not consumes
            // nothing.
            m_match = !m_match;
            set_head(std::min(int32_t(entry(e, 1)->data2), input_tail(&input())));
            break;
        case AHEAD:
            // The outcome stands but the head returns to the start, so the following rules see the
            // same input again.
            set_head(std::min(int32_t(entry(e, 1)->data2), input_tail(&input())));
            break;
        case INTO: resolve_into(); break;
        case REMOVE:
            if (m_match) {
                const int32_t from = int32_t(entry(e, 1)->data2);
                // Removes what the rule matched: from head 2 to head 5 takes three items out, and
                // parsing goes on at index 2, where the rest has moved to.
                Cell s = input();
                s.data1 = uint32_t(from);
                Cell count = integer_cell(std::max(head() - from, 0));
                actions::remove_direct(&s, &count, nullptr);
                set_head(from);
            }
            break;
        case CHANGE: case CHANGE_ONLY: {
            // The value follows the rule whether or not it matched.
            if (!has_rule(m_rpos + 1)) end_error(*words::get(words::change));
            m_rpos++;
            if (m_match) {
                const int32_t from = int32_t(entry(e, 1)->data2);
                work() = argument_value(rule_at(m_rpos));
                Cell s = input();
                s.data1 = uint32_t(from);
                // Replaces the matched stretch, whose length is the distance from the saved head.
                // The head then takes the index of the series handed back, as the lengths of old
                // and new may differ.
                const Cell* after = actions::change_direct(&s, &work(), std::max(head() - from, 0),
                                                           code == CHANGE_ONLY, 1);
                set_head(int32_t(after->data1));
            }
            break;
        }
        case COLLECT: resolve_collect(e); break;
        case KEEP: resolve_keep(e, entry(e, 2)->data3 != 0); break;
        case CASE: m_mode = int32_t(entry(e, 0)->data1); break;
        default: break;
    }
    if (!event(words::pop)) {
        m_state = STOP;
        return;
    }
    pop_entry();
    after_match();
}

// An iteration that brought the input no nearer its end stops the loop (but
// while's): removing or changing input in place still makes progress.
void Engine::resolve_repeat(int32_t e, Code code) {
    watch_interrupt();
    Cell* bounds = entry(e, 0);
    const int32_t min = int32_t(bounds->data1), max = int32_t(bounds->data2);
    const int32_t count = int32_t(bounds->data3);
    // A maximum of -1 means no upper bound. The count includes the iteration that has just ended.
    bool go_on = m_match && (max == -1 || count < max);
    // The entry holds the number of items left when this iteration began. If 5 were left then and
    // 5 are left now, nothing was gained and an unbounded loop would not end.
    if (code != WHILE && remaining() >= int32_t(entry(e, 1)->data3)) go_on = false;
    // Lowered here so that an enclosing loop does not stop as well.
    if (m_break) {
        go_on = false;
        m_break = false;
    }
    if (go_on) {
        // The saved head and remaining number are renewed for each iteration, so progress is
        // measured per round and not from the start of the loop.
        bounds->data3 = uint32_t(count + 1);
        Cell* saved = entry(e, 1);
        saved->data2 = uint32_t(head());
        saved->data3 = uint32_t(remaining());
        m_rpos = int32_t(saved->data1);
        m_state = event(words::iterate) ? KEYWORD_ARG : STOP;
        return;
    }
    // A failed last iteration does not count. With a minimum of 2, two matches and a failure leave
    // count at 3, and 3 - 1 is enough. After a success the count is taken whole.
    m_match = m_match ? count >= min : (min == 0 || count - 1 >= min);
    if (!event(words::pop)) {
        m_state = STOP;
        return;
    }
    pop_entry();
    after_match();
}

// A compound to/thru target: tried at each position up to and at the end.
void Engine::resolve_search(int32_t e, Code code) {
    watch_interrupt();
    Cell* saved = entry(e, 1);
    const int32_t start = int32_t(saved->data2);
    // To goes back to the position where the match began; thru stays behind what was matched.
    if (m_match) {
        if (code == TO) set_head(start);
    } else if (start >= end_position()) {
        set_head(std::min(start, input_tail(&input())));
    } else {
        // Moves the start one item on and runs the argument again, so the rule is tried afresh at
        // each position. The attempt at the end position is made too, and m_match still false
        // after it ends the search.
        saved->data2 = uint32_t(start + 1);
        set_head(start + 1);
        m_rpos = int32_t(saved->data1);
        m_match = true;
        m_state = event(words::pop) && event(words::iterate) ? KEYWORD_ARG : STOP;
        return;
    }
    if (!event(words::pop)) {
        m_state = STOP;
        return;
    }
    pop_entry();
    after_match();
}

void Engine::into(const Cell& w) {
    if (!block::any_block_q(input().type())) {
        const Cell value = input();
        support::fire_error(ErrorId::script_parse_block, &value);
    }
    if (!has_rule(m_rpos + 1)) end_error(w);
    Cell rule = rule_at(m_rpos + 1);
    if (rule.is(TYPE_WORD)) rule = *word::get_value(&rule);
    if (!rule.is(TYPE_BLOCK)) end_error(w);
    const int32_t keyword_index = m_rpos;
    m_rpos++;
    // An input at its end, or an item that is not a series, fails the rule without an error, so
    // another alternative can be tried.
    if (at_end()) {
        m_match = false;
        matched();
        return;
    }
    const Cell item = item_value(head());
    const uint32_t t = item.type();
    if (!block::any_block_q(t) && !string::any_string_q(t) && t != TYPE_BINARY) {
        m_match = false;
        matched();
        return;
    }
    // Has to come before the inputs block grows, because push_entry checks the rule stack alone.
    check_limit();
    // The last cell is refreshed with the outer input and its current head before the item goes on
    // top; resolve_into reads its way back from that cell.
    memory::written(g_inputs.data2);
    *work_cell(g_inputs, work_length(g_inputs) - 1) = input();
    block::append_cell(&g_inputs, &item);
    input() = item;
    m_into_depth++;
    push_entry(triple(0, 0, 1), triple(keyword_index + 1, head(), remaining()), pair(INTO, 0));
    if (!event(words::push)) {
        m_state = STOP;
        return;
    }
    // The resolved block is entered directly. When it ends, the INTO entry is uncovered and
    // resolve_into runs.
    m_enter = rule;
    m_state = BEGIN_BLOCK;
}

void Engine::resolve_into() {
    // Judged while the inner input is still current: the inner rules must have completed and
    // consumed the item to its tail. Only then is the outer input put back.
    m_match = m_match && m_block_complete && head() >= input_tail(&input());
    block::set_tail_at(&g_inputs, work_length(g_inputs) - 1);
    input() = *work_cell(g_inputs, work_length(g_inputs) - 1);
    m_into_depth--;
    // The whole item counts as consumed, so the outer head moves past it. After a failure it stays
    // on the item.
    if (m_match) set_head(head() + 1);
}

// A word or get-word holding the input series marks a position in it.
bool Engine::marked_input(const Cell& c, int32_t* mark) {
    if (!c.is(TYPE_WORD) && !c.is(TYPE_GET_WORD)) return false;
    if (c.is(TYPE_WORD) && keyword_of(c.data2) != K_NONE_) return false;
    Cell w = c;
    if (!w.data1) return false;
    const Cell* value = word::get_value(&w);
    if (value->type() != input().type() || value->data2 != input().data2) return false;
    *mark = std::min(int32_t(value->data1), input_tail(&input()));
    return true;
}

Cell Engine::eval_paren(const Cell& paren) {
    // The evaluation leaves its result in the cell that was the top. It is copied before the top
    // goes back, since later pushes reuse that cell.
    Cell* top = stack::g_top;
    if (Flow flow = interpreter::eval_block(&paren, false); flow != Flow::normal) throw Leave{flow};
    const Cell result = *top;
    stack::g_top = top;
    return result;
}

// The value of insert and change: a paren's result, a word's value, else the cell.
Cell Engine::argument_value(const Cell& c) {
    switch (c.type()) {
        case TYPE_PAREN: {
            const Cell result = eval_paren(c);
            // There is no way to return a stop from inside the keyword that asked for the value,
            // so it is thrown and parse() turns it into false.
            if (!event(words::paren)) throw Leave{Flow::normal};
            return result;
        }
        case TYPE_WORD: case TYPE_GET_WORD: {
            Cell w = c;
            const Cell value = *word::get_value(&w);
            if (value.is(TYPE_UNSET)) support::fire_error(ErrorId::script_no_value, &w);
            return value;
        }
        case TYPE_PATH: rule_error(c);
        default: return c;
    }
}

void Engine::insert(const Cell& w) {
    int32_t i = m_rpos + 1;
    if (!has_rule(i)) end_error(w);
    bool only = false;
    if (is_word_sym(rule_at(i), sym::only)) {
        only = true;
        i++;
    }
    if (!has_rule(i)) end_error(w);
    int32_t at = head();
    int32_t mark;
    if (marked_input(rule_at(i), &mark)) {
        at = mark;
        i++;
        if (!has_rule(i)) rule_error(w);
    }
    // The position rests on the value's cell, so the next step starts after it.
    m_rpos = i;
    work() = argument_value(rule_at(i));
    // Copied after the value has been computed, since a paren there may have changed the input.
    Cell s = input();
    s.data1 = uint32_t(at);
    const Cell* after = actions::insert_direct(&s, &work(), -1, only, 1, false);
    const int32_t inserted = int32_t(after->data1) - at;
    // An insertion at or before the head pushes the rest along, and the head moves with it: head
    // 5, mark 2 and three items give head 8. An insertion after the head leaves it alone.
    if (at <= head()) set_head(head() + inserted);
    m_match = true;
    after_match();
}

void Engine::change(const Cell& w) {
    int32_t i = m_rpos + 1;
    if (!has_rule(i)) end_error(w);
    bool only = false;
    if (is_word_sym(rule_at(i), sym::only)) {
        only = true;
        i++;
    }
    if (!has_rule(i)) end_error(w);
    int32_t mark;
    // With a mark there is no rule to match, so the change happens at once. Without one an entry
    // is pushed, and the value is read when that entry resolves.
    if (marked_input(rule_at(i), &mark)) {
        if (!has_rule(i + 1)) end_error(w);
        m_rpos = i + 1;
        work() = argument_value(rule_at(i + 1));
        // The mark may lie on either side of the head: mark 2 with head 6 and mark 6 with head 2
        // both replace four items from index 2.
        const int32_t from = std::min(mark, head());
        Cell s = input();
        s.data1 = uint32_t(from);
        const Cell* after = actions::change_direct(&s, &work(), std::abs(head() - mark), only, 1);
        set_head(int32_t(after->data1));
        m_match = true;
        after_match();
        return;
    }
    m_rpos = i - 1;
    push_keyword(only ? CHANGE_ONLY : CHANGE, triple(0, 0, 1), i);
}

void Engine::remove(const Cell& w) {
    if (!has_rule(m_rpos + 1)) end_error(w);
    const Cell next = rule_at(m_rpos + 1);
    if (next.is(TYPE_PATH)) rule_error(next);
    int32_t mark;
    // With a mark, the stretch between it and the head is removed at once. Otherwise a rule
    // follows, and its match is removed when the entry resolves.
    if (marked_input(next, &mark)) {
        m_rpos++;
        const int32_t from = std::min(mark, head());
        Cell s = input();
        s.data1 = uint32_t(from);
        Cell count = integer_cell(std::abs(head() - mark));
        actions::remove_direct(&s, &count, nullptr);
        set_head(from);
        m_match = true;
        after_match();
        return;
    }
    push_keyword(REMOVE, triple(0, 0, 1), m_rpos + 1);
}

// ---------------------------------------------------------------- collect and keep

void Engine::collect(const Cell& w) {
    int32_t i = m_rpos + 1;
    CollectKind kind = C_PLAIN;
    Cell marker = make_cell(TYPE_NONE);
    Cell target{};
    if (has_rule(i) && rule_at(i).is(TYPE_WORD)) {
        const Cell c = rule_at(i);
        if (is_word_sym(c, sym::set)) kind = C_SET;
        else if (is_word_sym(c, sym::into)) kind = C_INTO;
        else if (is_word_sym(c, sym::after)) kind = C_AFTER;
        if (kind != C_PLAIN) {
            if (!has_rule(i + 1) || !rule_at(i + 1).is(TYPE_WORD)) end_error(w);
            marker = rule_at(i + 1);
            i += 2;
        }
    }
    if (!has_rule(i)) end_error(w);
    if (kind == C_INTO || kind == C_AFTER) {
        target = *word::get_value(&marker);
        const uint32_t t = target.type();
        if (!block::any_block_q(t) && !string::any_string_q(t) && t != TYPE_BINARY)
            support::fire_error(ErrorId::script_parse_into_type);
        const bool block_input = block::any_block_q(input().type());
        // A binary target needs binary input, and block input cannot be collected into text, whose
        // buffer holds no cells.
        if (t != input().type() && (t == TYPE_BINARY || (block_input && string::any_string_q(t))))
            support::fire_error(ErrorId::script_parse_into_type);
        // Inserting into the series being parsed would shift the input beneath the saved
        // positions.
        if (target.data2 == input().data2) support::fire_error(ErrorId::script_parse_into_bad);
        // The marker's type doubles as a tag for deliver: get-word for into, refinement for after.
        // Another type means that values are appended to the new block.
        marker.set_type(kind == C_INTO ? TYPE_GET_WORD : TYPE_REFINEMENT);
    }
    // Two cells on the value stack: the marker, then the block or target.
    Cell* cells = collect_cells() + 2 * m_collect_depth;
    // The top is set to the slot of this depth, so the two pushes land in the cells where deliver
    // and resolve_collect look for them.
    stack::g_top = cells;
    *stack::push_cell() = marker;
    if (kind == C_INTO || kind == C_AFTER) stack::push(&target);
    else block::push_new(8);
    m_collect_depth++;
    m_rpos = i - 1;
    const int32_t kept = kind == C_INTO || kind == C_AFTER ? int32_t(target.data1) : 0;
    push_keyword(COLLECT, triple(kind, kept, 0), i);
}

void Engine::resolve_collect(int32_t e) {
    const CollectKind kind = CollectKind(int32_t(entry(e, 0)->data1));
    Cell* cells = collect_cells() + 2 * (m_collect_depth - 1);
    const Cell marker = cells[0];
    const Cell made = cells[1];
    // The made series is moved to the work cell before the top drops below its own cell, so it
    // stays on the stack.
    work() = made;
    stack::g_top = cells;
    // Lowered before deliver is called, so that a nested block goes to the enclosing collect and
    // not into itself. None of this depends on m_match: a failed rule still yields what was kept.
    m_collect_depth--;
    switch (kind) {
        case C_PLAIN:
            if (m_collect_depth == 0) {
                scratch() = work();
                m_collected = true;
            } else {
                const Cell value = work();
                deliver(value, false);
            }
            break;
        case C_SET: set_word_from(marker, work()); break;
        default: break;  // the target's word keeps its own position
    }
}

Cell Engine::item_value(int32_t index) {
    const Cell& s = input();
    // Text gives a char, binary an integer, and a block a copy of its cell.
    switch (input_kind(&s)) {
        case STRING_INPUT: return make_cell(TYPE_CHAR, 0, unit_at(&s, index));
        case BINARY_INPUT: return integer_cell(int32_t(unit_at(&s, index)));
        default: return *block::cell_at(&s, index);
    }
}

// Copies the items from one index up to but not including the other. The work cell is cleared
// first, receives the copy and keeps it on the value stack, so the next use of that cell replaces
// it.
Cell Engine::copy_part(int32_t from, int32_t to) {
    Cell s = input();
    s.data1 = uint32_t(from);
    Cell part = integer_cell(std::max(to - from, 0));
    work() = make_cell(TYPE_NONE);
    actions::copy_direct(&s, &work(), &part, false, nullptr);
    return work();
}

void Engine::set_word_from(const Cell& word_cell, const Cell& value) {
    Cell w = word_cell;
    // Setting needs an ordinary word, so the copy is retyped whatever the cell was.
    w.set_type(TYPE_WORD);
    work() = value;
    word::set_value(&w, &work());
}

void Engine::keep(const Cell& w) {
    if (m_collect_depth == 0) {
        Cell k = w;
        support::fire_error(ErrorId::script_parse_keep, &k);
    }
    int32_t i = m_rpos + 1;
    bool pick = false;
    if (has_rule(i) && is_word_sym(rule_at(i), sym::pick)) {
        pick = true;
        i++;
    }
    if (!has_rule(i)) end_error(w);
    if (rule_at(i).is(TYPE_PAREN)) {
        m_rpos = i;
        const Cell result = eval_paren(rule_at(i));
        if (!event(words::paren)) {
            m_state = STOP;
            return;
        }
        work() = result;
        // A paren's result is kept without consuming input. With pick, a block result is spliced
        // item by item; other results go in whole.
        deliver(work(), pick && block::any_block_q(result.type()));
        m_match = true;
        after_match();
        return;
    }
    m_rpos = i - 1;
    push_keyword(KEEP, triple(0, 0, 1), i, pick ? 1 : 0);
}

void Engine::resolve_keep(int32_t e, bool pick) {
    if (!m_match) return;
    const int32_t from = int32_t(entry(e, 1)->data2);
    const int32_t arg = int32_t(entry(e, 1)->data1);
    const int32_t n = head() - from;
    // A rule that matched without moving keeps nothing, and neither does one that moved the head
    // back.
    if (n <= 0) return;
    // keep copy word rule: the copy's value is what is kept.
    const Cell first = rule_at(arg);
    if (is_word_sym(first, sym::copy) && has_rule(arg + 1) && rule_at(arg + 1).is(TYPE_WORD)) {
        Cell word_cell = rule_at(arg + 1);
        work() = *word::get_value(&word_cell);
        deliver(work(), false);
        return;
    }
    // A single item is kept as the item itself: one character becomes a char, not a text of length
    // one.
    if (n == 1) {
        work() = item_value(from);
        deliver(work(), false);
        return;
    }
    const Cell* target = &collect_cells()[2 * (m_collect_depth - 1) + 1];
    const Cell marker = collect_cells()[2 * (m_collect_depth - 1)];
    const bool into_target = marker.is(TYPE_GET_WORD) || marker.is(TYPE_REFINEMENT);
    if (into_target && !block::any_block_q(target->type()) && !block::any_block_q(input().type())) {
        Cell* t = &collect_cells()[2 * (m_collect_depth - 1) + 1];
        // Between text or binary series the whole stretch is tried in one go. If keep_run
        // declines, the general path below takes over.
        if (keep_run(&input(), from, t, marker.is(TYPE_REFINEMENT))) return;
    }
    // Over "123", keep pick some digit adds three chars, while the same rule without pick adds the
    // one text "123".
    if (pick) {
        for (int32_t k = from; k < from + n; k++) {
            work() = item_value(k);
            deliver(work(), false);
        }
        return;
    }
    work() = copy_part(from, from + n);
    deliver(work(), false);
}

// Puts a kept value into the innermost collect: appended to its block, or
// into an into/after target (into: at its position, which moves past it).
void Engine::deliver(const Cell& value, bool splice) {
    Cell* cells = collect_cells() + 2 * (m_collect_depth - 1);
    const Cell marker = cells[0];
    Cell* target = &cells[1];
    if (splice) {
        // The series is pushed first because each nested deliver overwrites the work cell, which
        // is where the caller's reference usually points.
        Cell* spliced = stack::push(&value);  // work() is reused for each item
        const int32_t n = block::length_from_head(spliced);
        for (int32_t k = 0; k < n; k++) {
            const Cell item = *block::cell_at(spliced, block::head_index(spliced) + k);
            deliver(item, false);
        }
        stack::pop(1);
        return;
    }
    work() = value;
    if (marker.is(TYPE_GET_WORD)) {
        Cell* after = actions::insert_direct(target, &work(), -1, true, 1, false);
        // The position moves past the inserted item, so the next one lands behind it and the order
        // is kept.
        target->data1 = after->data1;
    } else if (marker.is(TYPE_REFINEMENT)) {
        // Inserts through a copy of the target, so the position held by this collect does not
        // move.
        Cell t = *target;
        actions::insert_direct(&t, &work(), -1, true, 1, true);
    } else {
        block::append_cell(target, &work());
    }
}

bool Engine::invoke_callback(const Cell* event_word) {
    // The callback gets the event, the match state, the rules at the current position, the input
    // at its head and the rule stack. Its answer stops the parse when it is false.
    Cell args[5];
    args[0] = *event_word;
    args[1] = logic::make_value(m_match);
    args[2] = rules();
    // The position is -1 just after entering a block from its first cell, which is no valid index.
    args[2].data1 = uint32_t(std::max(m_rpos, 0));
    args[3] = input();
    args[4] = g_rules;
    Cell* top = stack::g_top;
    for (Cell& a : args) stack::push(&a);  // rooted while the call runs
    const Cell* name = words::get(words::parse_callback);
    Flow flow = interpreter::call_function(m_callback, top, 5, true, name);
    // A flow that leaves the callback ends the parse as well; the top is then put back by parse().
    if (flow != Flow::normal) throw Leave{flow};
    const Cell answer = stack::g_top[-1];
    stack::g_top = top;
    return !logic::false_value(&answer);
}

// Puts the work blocks back as the parse found them, however it ends.
class WorkScope {
public:
    WorkScope() {
        init();
        m_rules_head = g_rules.data1;
        m_inputs_head = g_inputs.data1;
        m_rules_tail = work_length(g_rules);
        m_inputs_tail = work_length(g_inputs);
        // Moving the heads to the tails makes both blocks appear to start with this parse's own
        // entries, which is what its callback sees. The outer heads return in the destructor.
        g_rules.data1 = uint32_t(m_rules_tail);
        g_inputs.data1 = uint32_t(m_inputs_tail);
    }
    ~WorkScope() {
        // The tails are cut first, which drops entries left open when a parse ends early, and the
        // heads then go back to the outer parse's base.
        block::set_tail_at(&g_rules, m_rules_tail);
        block::set_tail_at(&g_inputs, m_inputs_tail);
        g_rules.data1 = m_rules_head;
        g_inputs.data1 = m_inputs_head;
    }
    WorkScope(const WorkScope&) = delete;
    WorkScope& operator=(const WorkScope&) = delete;

private:
    uint32_t m_rules_head, m_inputs_head;
    int32_t m_rules_tail, m_inputs_tail;
};

}  // namespace

void init() {
    // Further calls return at once, so the accessors below and each WorkScope can call this
    // freely.
    if (g_anchor.current() && g_rules.data2) return;
    g_anchor.make();
    build_keyword_table();
    g_keyword_cache.assign(KEYWORD_TABLE, 0);
    g_inputs = *block::make_in(nullptr, 8);
    g_rules = *block::make_in(nullptr, 100);
}

// Hands out the shared cell itself, so a caller sees the base of the running parse and not a copy
// of it.
Cell* input_stack() {
    init();
    return &g_inputs;
}
Cell* rule_stack() {
    init();
    return &g_rules;
}

// Sets up the stack cells the engine works in, runs it and turns its state into a result: the
// collected block if the outermost collect ended, else a logic. On each return the value stack's
// top is back where it was.
Flow parse(const Cell* input, const Cell* rules, const Options& options, Cell* result) {
    WorkScope scope;
    Cell* const start = stack::g_top;
    // A copy of the options, because the callback pointer is redirected to the rooted cell and the
    // caller's options must stay as they are.
    Options opts = options;
    if (opts.callback) opts.callback = stack::push(opts.callback);  // rooted while we run
    // Taken after the callback has been pushed, so that the four registers and the collect cells
    // above them lie together.
    Cell* regs = stack::g_top;
    for (int i = 0; i < 4; i++) *stack::push_cell() = make_cell(TYPE_UNSET);
    regs[1] = *rules;
    regs[2] = *input;
    const int32_t tail = input_tail(&regs[2]);
    // A series can stand past its tail if it was shortened earlier; the engine starts from a valid
    // position.
    if (int32_t(regs[2].data1) > tail) regs[2].data1 = uint32_t(tail);
    // The outermost input is the first entry of the inputs block, and into overwrites the last
    // entry before adding its own.
    block::append_cell(&g_inputs, &regs[2]);
    Engine engine(regs, opts);
    try {
        engine.run();
    } catch (const Leave& leave) {
        stack::g_top = start;
        if (leave.flow != Flow::normal) return leave.flow;
        *result = logic::make_value(false);  // the callback stopped the parse
        return Flow::normal;
    }
    *result = engine.collected() ? regs[0] : logic::make_value(engine.match());
    // Comes after the result has been copied out of the registers, which lie above this top.
    stack::g_top = start;
    return Flow::normal;
}

}  // namespace zun::parser
