// Support routines that need the evaluator: paths, switch look-up, the
// argument checks of compiled functions and calls with refinements.
#include <algorithm>
#include <memory>

#include "core/memory.hpp"
#include "core/support.hpp"
#include "datatypes/context.hpp"
#include "datatypes/function.hpp"
#include "datatypes/logic.hpp"
#include "datatypes/object.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/series/block.hpp"
#include "datatypes/series/string.hpp"
#include "datatypes/typeset.hpp"
#include "datatypes/word.hpp"
#include "interpreter/actions.hpp"
#include "interpreter/lexer.hpp"
#include "interpreter/native_table.hpp"
#include "interpreter/stack.hpp"

namespace zun::support {

namespace {

// Byte counts of a buffer are divided by this to get a number of cells.
constexpr uint32_t CELL = sizeof(Cell);

// Finds the buffer through its node at each call, so the answer stays right when an allocation has
// moved the buffer; the pointer itself must not be kept across one.
inline const Cell* cells_of(NodeId node) { return memory::buffer_of(node)->head_cell(); }
inline uint32_t length_of(NodeId node) { return memory::buffer_of(node)->used() / CELL; }

// Gathers the three arguments of script expect-arg: the word of the function being called, the
// datatype that was refused and the word of parameter n, counted from 0. Callers rely on it not
// returning.
[[noreturn]] void fire_expect(uint32_t type, int32_t parameter) {
    const Cell callee = stack::current_callee_word();
    const Cell datatype = make_cell(TYPE_DATATYPE, type);
    const Cell word = function::nth_parameter(parameter);
    fire_error(ErrorId::script_expect_arg, &callee, &datatype, &word);
}

bool notifying_series_q(uint32_t type) {
    // The range test needs the path types to stay numbered in one run from TYPE_PATH to
    // TYPE_GET_PATH.
    return type == TYPE_BLOCK || type == TYPE_PAREN || type == TYPE_HASH ||
           (type >= TYPE_PATH && type <= TYPE_GET_PATH);
}

}  // namespace

// Steps from the head value through the other elements, letting the path action of the current
// value's type answer the next value. For a/b/c the action of a's value is given b, then the
// action of that result is given c. With set, just the last step gets the value to store.
void eval_path(bool set, const Cell* path_in, const Cell* items, uint32_t count) {
    if (count == 0) fire_error(ErrorId::script_empty_path);
    // The walk's cells live on the stack: stable addresses, seen by the collector.
    Cell* s = stack::g_top;
    // Offsets from s of the cells pushed below; SLOTS is their number and has to stay last.
    enum { PATH, CURRENT, PARENT, PREVIOUS, ELEMENT, ASSIGN, SLOTS };
    for (int i = 0; i < SLOTS; i++) *stack::push_cell() = make_cell(TYPE_NONE);
    s[PATH] = *path_in;
    // Copied before the walk, because slot 0 is both the source of the assigned value and the
    // place of the final result.
    s[ASSIGN] = *stack::g_base;
    const Cell head = items[0];
    s[CURRENT] = head;
    s[PREVIOUS] = head;
    // A head word stands for its value. PARENT becomes the owner of its context just when that
    // context is neither the global one nor an object's; otherwise it stays none!.
    if (head.is(TYPE_WORD)) {
        s[CURRENT] = *word::get_value(&head);
        const NodeId context = head.data1;
        if (context != context::global() && !context::owner_of(context)->is(TYPE_OBJECT))
            s[PARENT] = *context::owner_of(context);
    }
    const Cell* place = nullptr;  // where the last step found the current value
    for (uint32_t k = 1; k < count; k++) {
        s[ELEMENT] = items[k];
        const bool last = k + 1 == count;
        bool notify = false;
        // From k = 2 on, PARENT holds a value the walk itself has passed through. In obj/list/1
        // with set, the last step is k = 2: PARENT is obj and CURRENT is list, so the object can
        // be told that a value inside its field changes.
        if (set && last && k >= 2) {
            const Cell& parent = s[PARENT];
            if (parent.is(TYPE_OBJECT) && parent.data3) {
                // Nothing has allocated since the last step answered `place`.
                const std::optional<Cell> word = place ? object::word_of_value(&parent, place) : std::nullopt;
                // When the field was reached by something other than a plain word, PREVIOUS is
                // replaced by the field's word. Setting the whole header drops the flags it
                // carried.
                if (word && !s[PREVIOUS].is(TYPE_WORD)) {
                    Cell w = *word;
                    w.header = TYPE_WORD;
                    s[PREVIOUS] = w;
                }
                notify = word.has_value();
            } else {
                // An object whose word 3 is 0 also comes here and gets false, since the test
                // accepts block-like types alone.
                notify = notifying_series_q(parent.type());
            }
        }
        const auto fn = reinterpret_cast<SlotFnT<A_EVAL_PATH>>(
            actions::lookup_or_error(&s[CURRENT], A_EVAL_PATH, &s[PATH], &s[ELEMENT], int(k - 1)));
        // The element to assign is passed on the last step of a set and is null otherwise, which
        // is how the action tells reading from writing. k - 1 counts the steps from 0.
        const Cell* r = fn(&s[CURRENT], &s[ELEMENT], set && last ? &s[ASSIGN] : nullptr, &s[PATH],
                           &s[PARENT], &s[PREVIOUS], int(k - 1), false, false, last, notify);
        // Copied before the slots shift, so the answer survives even if it points at a cell about
        // to be overwritten. place keeps the address itself, for the object look-up of the next
        // step.
        const Cell answer = *r;
        place = r;
        s[PARENT] = s[CURRENT];
        s[CURRENT] = answer;
        s[PREVIOUS] = items[k];
    }
    // Taken out before the six cells are dropped from the stack.
    const Cell result = s[CURRENT];
    stack::g_top = s;
    stack::set_result(&result);
}

// Example: key 2 in [1 a 2 b] with steps of two compares cells 0 and 2 and answers b. A key that
// is itself a block! matches nothing, and a block without a buffer gives none!.
void switch_lookup(bool one_step, bool block_flag) {
    Cell key = *stack::argument(0);
    const Cell blk = *stack::argument(1);
    Cell found = make_cell(TYPE_NONE);
    if (!key.is(TYPE_BLOCK) && blk.data2) {
        const NodeId node = blk.data2;
        const uint32_t step = one_step ? 1 : 2;
        // A negative index is read as the head of the block.
        const uint32_t head = int32_t(blk.data1) > 0 ? blk.data1 : 0;
        // Length and cells are fetched anew on each pass and the element is copied, so the loop
        // holds no pointer into the buffer while the comparison runs.
        for (uint32_t i = head; i < length_of(node); i += step) {
            Cell element = cells_of(node)[i];
            if (element.type() != key.type() || !actions::compare(&element, &key, COMP_EQUAL))
                continue;
            // Here every cell after the match is looked at, whatever the step. With no block!
            // among them the answer stays none!, and later matches are not tried.
            if (block_flag) {
                for (uint32_t j = i + 1; j < length_of(node); j++) {
                    if (cells_of(node)[j].is(TYPE_BLOCK)) {
                        found = cells_of(node)[j];
                        break;
                    }
                }
            } else {
                // A match in the last cell has no follower, so the element itself is the answer.
                found = i + 1 < length_of(node) ? cells_of(node)[i + 1] : element;
            }
            break;
        }
    }
    if (one_step) stack::push(&found);
    else stack::set_result(&found);
}

// Answers the argument unchanged, so that a check can be wrapped around an expression.
Cell* check_arg_type(const Cell* typeset, int32_t parameter, Cell* argument) {
    if (!typeset::has(typeset, argument->type())) fire_expect(argument->type(), parameter);
    return argument;
}

// A negative index passes through without touching the stack.
int32_t check_stack_arg_type(int32_t i, const Cell* typeset, int32_t parameter) {
    if (i >= 0) check_arg_type(typeset, parameter, stack::argument(i));
    return i;
}

Cell* check_opt_arg_type(const Cell* refinement, const Cell* typeset, int32_t parameter,
                         Cell* argument) {
    // While word 1 of the refinement is 0 its argument is not in use, so its type is not looked
    // at.
    if (!refinement->data1) return argument;
    return check_arg_type(typeset, parameter, argument);
}

Cell* reject_unset_arg(int32_t parameter, Cell* argument) {
    if (argument->is(TYPE_UNSET)) fire_expect(TYPE_UNSET, parameter);
    return argument;
}

// Builds the slot array the callee reads: -1 for a refinement that is off, else the index of its
// first argument. A group with slot 2, first 3 and count 1 stores 3 in slots[1] when true; when
// false, argument 3 becomes none! and slots[1] stays -1.
Flow call_with_refinements(uint32_t index, bool native, uint32_t slot_count,
                           const RefinementGroup* groups, uint32_t group_count) {
    int32_t fast[32];
    std::unique_ptr<int32_t[]> many;
    int32_t* slots = fast;
    // Up to 32 slots need no heap allocation; a longer array is owned by many, which lives until
    // the callee has returned.
    if (slot_count > 32) {
        many.reset(new int32_t[slot_count]);
        slots = many.get();
    }
    std::fill(slots, slots + slot_count, -1);
    for (uint32_t g = 0; g < group_count; g++) {
        const RefinementGroup& group = groups[g];
        // Such a group is passed over whole: its argument cells are not blanked either.
        if (group.slot < 1 || group.slot > slot_count) continue;
        if (logic::true_value_q(group.value)) {
            slots[group.slot - 1] = int32_t(group.first);
        } else {
            for (uint32_t k = 0; k < group.count; k++)
                *stack::argument(int(group.first + k)) = make_cell(TYPE_NONE);
        }
    }
    // An index outside its table leaves entry null, the same as an empty table place, so one test
    // below covers both.
    natives::Entry entry = nullptr;
    if (native && index >= 1 && index <= natives::TABLE_SIZE) entry = natives::g_table[index - 1];
    if (!native && index >= 1 && index <= uint32_t(ACTION_COUNT))
        entry = actions::g_dispatch_table[index - 1];
    if (!entry) not_done_raise();
    return entry(native ? 1 : 0, slot_count ? slots : nullptr);
}

Cell* scan_value_of_type(const Cell* text, uint32_t type) {
    Cell* scanned = scan_one_value(text);
    // Text that scan_one_value refuses comes back as none! and so fails this test for every other
    // type. The scanned cell is left on the stack.
    if (!scanned->is(type)) fire_bad_to(type, text);
    return scanned;
}

}  // namespace zun::support

namespace zun::support {

// Scans twice: a dry run that shows whether the text loads at all, then the run that stores the
// value. The cell is pushed first and stays on the stack for the caller.
Cell* scan_one_value(const Cell* text) {
    Cell* out = stack::push_cell();
    *out = make_cell(TYPE_NONE);
    // Bad text is no value, not a syntax error: a scan that loads nothing
    // tells first.
    lexer::Options check;
    check.one_value = true;
    check.produce = false;
    uint32_t scanned = 0;
    if (lexer::load_string(out, text, 0, -1, check, &scanned) == int32_t(TYPE_ERROR)) {
        *out = make_cell(TYPE_NONE);
        return out;
    }
    *out = make_cell(TYPE_NONE);
    lexer::Options options;
    options.one_value = true;
    uint32_t consumed = 0;
    lexer::load_string(out, text, 0, -1, options, &consumed);
    // Only a text that is one value as a whole converts: "1x2 junk" is no
    // pair. Blanks around the value are allowed on both sides.
    const int32_t length = string::length_from_start(text) - string::head_index(text);
    Cell t = *text;
    const uint8_t* p = string::head_pointer(&t);
    const uint32_t unit = string::buffer_of(&t)->unit();
    // Starts at the first character the scan did not consume. For "1x2 junk" the loop stops at the
    // j, index 4, and the loaded pair is replaced by none!.
    for (int32_t i = int32_t(consumed); i < length; i++) {
        const uint32_t c = string::get_char(p + int64_t(i) * unit, unit);
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            *out = make_cell(TYPE_NONE);
            break;
        }
    }
    return out;
}

}  // namespace zun::support
