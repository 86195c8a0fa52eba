// Path evaluation: the walk of path!, get-path! and set-path! values, each step
// delegated to the eval-path action of the type of the value reached so far.
#pragma once
#include <cstdint>

#include "core/cell.hpp"
#include "core/memory.hpp"
#include "datatypes/context.hpp"
#include "interpreter/fast_paths.hpp"
#include "interpreter/eval.hpp"
#include "interpreter/stack.hpp"

namespace zun::interpreter {

enum class PathMode : uint8_t {
    get,          // path!: a function reached on the way is called
    get_no_call,  // get-path!
    set,          // set-path!: assigns slot 0 of the current frame
};

// Walks the path. A function it calls takes its arguments from the code at
// *index, which is advanced past them (code nullptr: none available). The
// result is pushed (push_mode) or written into slot 0 of the current frame.
[[nodiscard]] Flow eval_path(const Cell* path, const Cell* code, uint32_t* index, PathMode mode,
                             bool push_mode, bool case_);
// The same from inside the evaluator: the result is always pushed.
[[nodiscard]] Flow walk_path(const Cell& path, const Code& code, uint32_t& pos, PathMode mode,
                             bool case_);
// walk_path for a path met in code, in get mode: three arguments leave the
// short reads registers enough to need no saves.
[[nodiscard]] Flow walk_get_path(const Cell& path, const Code& code, uint32_t& pos);
// The word and the integer of a word/integer path, else nullptr. Good until
// the next allocation.
inline const Cell* word_integer_steps(const Cell& path) {
    const NodeId node = path.data2;
    if (!node) return nullptr;
    memory::SeriesBuffer* b = memory::buffer_of(node);
    const int32_t h = int32_t(path.data1);
    const uint32_t head = h > 0 ? uint32_t(h) : 0;
    const Cell* cells = b->head_cell() + head;
    if (b->used() != (uint64_t(head) + 2) * sizeof(Cell) || !cells[0].is(TYPE_WORD) ||
        !cells[1].is(TYPE_INTEGER))
        return nullptr;
    return cells;
}
// What walk_get_path pushes for word/integer on a block when that runs
// nothing (the item is no function), read with no walk; else nullptr.
// Good until the next allocation.
inline const Cell* path_item(const Cell& path) {
    const Cell* cells = word_integer_steps(path);
    if (!cells) return nullptr;
    const Cell* first = context::bound_value(&cells[0]);
    if (!first || !first->is(TYPE_BLOCK)) return nullptr;
    const Cell* item = actions::block_pick(*first, cells[1].as_int());
    return function_type_q(item->type()) ? nullptr : item;
}
// What a get walk of word/integer, word/:word (on a block) or word/word (an
// object's field or a map's value), or of a longer chain of such steps,
// answers when it runs and raises nothing, read with no walk; else nullptr.
// Good until the next allocation.
const Cell* path_value(const Cell& path);
// A set-path's store with no walk, what the walk's last step does (the
// value then pushed): object/word, the object with no change handler and
// the field remembered (its word marked); block/integer or block/:word, the
// item within the block and its change heard by no owner; map/word, the key
// set or added as the map's step does it; and paths of three steps or more
// ending so, the steps before the last read as
// path_value reads them and the object holding the container, if any, with
// no change handler. False, having changed nothing, for anything else (an
// index out of range raises on the walk).
bool set_path_value(const Cell& path, const Cell& value);
// The value of a paren holding one pure expression (nothing in it runs,
// raises or is seen), worked out with no block evaluation; false when it
// must be evaluated (a tracer, a Ctrl-C waiting, anything else in it).
bool pure_paren_value(const Cell& paren, Cell* out);
// Each collection and each fresh start: the object fields remembered for
// short paths may name contexts whose nodes are reused.
void forget_remembered_fields();

}  // namespace zun::interpreter
