// Natives over words, objects, maps and list markers, case conversion and
// series coercion: construct, value?, extend, unset, new-line, new-line?,
// context?, uppercase, lowercase and as.
#include "core/case_folding.hpp"
#include "core/support.hpp"
#include "datatypes/context.hpp"
#include "datatypes/logic.hpp"
#include "datatypes/object.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/series/block.hpp"
#include "datatypes/series/map.hpp"
#include "datatypes/word.hpp"
#include "interpreter/native_args.hpp"
#include "interpreter/natives.hpp"

namespace zun::natives {

using namespace args;

namespace {

// These are the word types that value? looks through to the value they hold. A word of another
// type counts as a value in itself.
bool value_word_q(uint32_t type) {
    return type == TYPE_WORD || type == TYPE_SET_WORD || type == TYPE_GET_WORD || type == TYPE_LIT_WORD;
}

void unset_word(Cell* word) {
    Cell unset{TYPE_UNSET, 0, 0, 0};
    word::set_value(word, &unset);
}

void set_new_line(Cell* cell, bool on) {
    // Just the one flag bit changes, so the type and the other bits of the header stay as they
    // were.
    cell->header = on ? cell->header | NEW_LINE_FLAG : cell->header & ~NEW_LINE_FLAG;
}

// The as native converts within one of these groups and refuses to cross from one to the other.
enum class SeriesGroup { NONE, LIST, TEXT };

// Types outside both lists, hash and binary among them, answer NONE, which as treats as not
// convertible.
SeriesGroup group_of(uint32_t type) {
    switch (type) {
    case TYPE_BLOCK: case TYPE_PAREN: case TYPE_PATH: case TYPE_LIT_PATH: case TYPE_SET_PATH:
    case TYPE_GET_PATH: return SeriesGroup::LIST;
    case TYPE_STRING: case TYPE_FILE: case TYPE_URL: case TYPE_TAG: case TYPE_EMAIL:
    case TYPE_REF: return SeriesGroup::TEXT;
    default: return SeriesGroup::NONE;
    }
}

Flow change_case(const int32_t* refinements, bool upper) {
    // Without /part the converter gets null in place of a length.
    const Cell* part = used(refinements, 0) ? arg(refinements[0]) : nullptr;
    Cell value = *arg(0);  // the converter wants a cell outside series buffers
    unicode::change_case_value(&value, part, upper);
    return result(&value);
}

}  // namespace

Flow construct(int, const int32_t* refinements) {
    const Cell* prototype = used(refinements, 0) ? arg(refinements[0]) : &shared_none_cell;
    Cell* made = object::push_new(prototype, arg(0), used(refinements, 1));
    return result(made);
}

// A word is judged by the value it holds and anything else by itself, so a word holding unset and
// a bare unset both answer false.
Flow value_q(int, const int32_t*) {
    Cell* v = arg(0);
    if (value_word_q(v->type())) return logic_result(!word::get_value(v)->is(TYPE_UNSET));
    return logic_result(!v->is(TYPE_UNSET));
}

Flow extend(int, const int32_t* refinements) {
    if (!arg(0)->is(TYPE_MAP)) not_done_raise();
    map::extend(arg(0), arg(1), used(refinements, 0));
    return keep_result();
}

// Accepts a single word or a block of words, and skips block elements of other types. The block's
// length is read again for each step because setting a word may run code that changes the block.
Flow unset(int, const int32_t*) {
    Cell* target = arg(0);
    if (target->is(TYPE_WORD)) {
        unset_word(target);
    } else {
        // Each word is copied out first: its change handler may move the block.
        for (int32_t i = block::head_index(target); i < block::length_from_start(target); i++) {
            Cell element = *block::cell_at(target, i);
            if (element.is(TYPE_WORD)) unset_word(&element);
        }
    }
    Cell unset{TYPE_UNSET, 0, 0, 0};
    return result(&unset);
}

Flow new_line(int, const int32_t* refinements) {
    const Cell* position = arg(0);
    const bool mark = arg(1)->data1 != 0;
    const bool all = used(refinements, 0), skip = used(refinements, 1);
    const int32_t start = block::head_index(position), tail = block::length_from_start(position);
    // The flags are set straight in the buffer's cells, past the block functions, so the write is
    // announced first.
    memory::written(position->data2);
    if (!all && !skip) {
        // At the tail there is no cell to mark, and the argument is kept as the result unchanged.
        if (start < tail) {
            set_new_line(block::cell_at(position, start), mark);
        }
        return keep_result();
    }
    // With /all alone the step stays 1, which the loop below reads as marking each cell.
    int32_t step = 1;
    if (skip) {
        Cell* size = arg(refinements[1]);
        step = int32_t(size->data2);
        // Zero would divide by zero in the loop's remainder, so it is refused together with
        // negative sizes.
        if (step <= 0) support::fire_error(ErrorId::script_out_of_range, size);
    }
    for (int32_t i = 0; start + i < tail; i++) {
        // With a size of 3, the cells at offsets 0, 3 and 6 from the position get the mark and
        // those between get its opposite, which clears older markers when mark is true.
        set_new_line(block::cell_at(position, start + i), (step == 1 || i % step == 0) ? mark : !mark);
    }
    return keep_result();
}

Flow new_line_q(int, const int32_t*) {
    const Cell* position = arg(0);
    int32_t start = block::head_index(position);
    // A position at or past the tail has no cell to read the flag from and answers false.
    if (start < 0 || start >= block::length_from_start(position)) return logic_result(false);
    return logic_result((block::cell_at(position, start)->header & NEW_LINE_FLAG) != 0);
}

Flow context_q(int, const int32_t*) {
    NodeId context = arg(0)->data1;
    // Zero means the word is bound to no context, so the answer is none.
    if (context == 0) return none_result();
    return result(context::owner_of(context));
}

Flow uppercase(int, const int32_t* refinements) { return change_case(refinements, true); }
Flow lowercase(int, const int32_t* refinements) { return change_case(refinements, false); }

Flow as(int, const int32_t*) {
    const Cell* type_arg = arg(0);
    Cell* spec = arg(1);
    // The target may be a datatype or an example value, whose own type is then used.
    uint32_t target = type_arg->is(TYPE_DATATYPE) ? type_arg->data1 : type_arg->type();
    SeriesGroup group = group_of(target);
    // The NONE test is needed besides the comparison: two unlisted types would both be NONE and
    // compare equal.
    if (group == SeriesGroup::NONE || group != group_of(spec->type())) {
        Cell from = make_cell(TYPE_DATATYPE, spec->type());
        Cell to = make_cell(TYPE_DATATYPE, target);
        support::fire_error(ErrorId::script_not_same_class, &from, &to);
    }
    // Just the type of the copied cell changes, so the coerced series shares the buffer and index
    // of the original: a change through one shows in the other.
    Cell coerced = *spec;
    coerced.set_type(target);
    return result(&coerced);
}

}  // namespace zun::natives
