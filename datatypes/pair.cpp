/*
 * Implements the pair! datatype: two signed 32-bit coordinates kept in words 2 and 3 of a cell,
 * with handlers for building, arithmetic, comparison, rounding, text output and path access. The
 * arithmetic actions share one routine that works on the stack arguments in place and moves to
 * point2D! arithmetic when integers cannot carry the result. Writing a coordinate through a path
 * changes the pair first, then puts it back into its container, and only then runs the change
 * handler or ownership check. Nothing reaches the evaluator until the handler table has been
 * registered.
 */
#include "datatypes/pair.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/ownership.hpp"
#include "core/rng.hpp"
#include "core/support.hpp"
#include "core/symbols.hpp"
#include "datatypes/context.hpp"
#include "datatypes/float.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/logic.hpp"
#include "datatypes/object.hpp"
#include "datatypes/point.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/series/block.hpp"
#include "datatypes/series/string.hpp"
#include "datatypes/word.hpp"
#include "interpreter/lexer.hpp"
#include "interpreter/stack.hpp"

namespace zun::pair {

namespace {

using support::datatype_cell;

using support::fire_invalid_type;

[[noreturn]] void fire_bad_to(const Cell* spec) { support::fire_bad_to(TYPE_PAIR, spec); }

[[noreturn]] void fire_invalid_path(const Cell* path, const Cell* element) {
    // The error needs a cell to show, so an absent path is replaced by the shared none cell.
    support::fire_error(ErrorId::script_invalid_path, path ? path : &shared_none_cell, element);
}

// Toward zero; a value no 32-bit integer holds is an error rather than the
// processor's 0x80000000.
int32_t truncate_checked(double d, const Cell* culprit) {
    if (!std::isfinite(d)) support::fire_error(ErrorId::script_invalid_arg, culprit);
    // Both limits are exact in a double and lie just outside the range, so values whose fraction
    // is dropped still pass: 2147483647.9 gives 2147483647 and -2147483648.9 gives -2147483648.
    // The test must come before the cast, which is undefined for values out of range.
    if (!(d > -2147483649.0 && d < 2147483648.0)) support::fire_error(ErrorId::math_overflow);
    return int32_t(d);
}

// A number (integer! or float!) of a block spec as a coordinate.
bool block_coordinate(const Cell* cell, int32_t* out) {
    // Other types, percent! included, answer false and leave the output unset, so the caller must
    // raise its error before reading it.
    if (cell->is(TYPE_INTEGER)) *out = cell->as_int();
    else if (cell->is(TYPE_FLOAT)) *out = truncate_checked(cell->as_double(), cell);
    else return false;
    return true;
}

// Runs the point2D! arithmetic on both arguments as points.
Cell* redo_as_points(int op, int32_t rx, int32_t ry) {
    // Expects the left argument to hold its original pair, since it is converted from there. The
    // right one may still be an integer! or float!, so it is first rewritten as the pair of
    // operands already worked out.
    Cell* left = stack::argument(0);
    Cell* right = left + 1;
    init_cell(right, rx, ry);
    to_point2D(left);
    to_point2D(right);
    return point2D::do_math(op);
}

// Scales without truncating, so the result is a point even when both products are whole: 3x4 times
// 0.5 gives (1.5, 2.0). Both coordinates are read before the cell is overwritten.
Cell* scale_point(Cell* left, double f, int op) {
    double x = double(x_of(left)), y = double(y_of(left));
    if (op == MATH_MULTIPLY) return point2D::init_cell(left, float(x * f), float(y * f));
    return point2D::init_cell(left, float(x / f), float(y / f));
}

int32_t round_coordinate(int32_t v, Cell* scale, bool even, bool down, bool half_down,
                         bool floor, bool ceiling, bool half_ceiling) {
    Cell c = integer_cell(v);
    integer::round(&c, scale, even, down, half_down, floor, ceiling, half_ceiling);
    // Rounding may leave something other than an integer! in the cell; it is then read as a double
    // and cut back to a coordinate, with an overflow error if it does not fit.
    if (c.is(TYPE_INTEGER)) return c.as_int();
    return truncate_checked(c.as_double(), &c);
}

}  // namespace

Cell* push(int32_t x, int32_t y) {
    Cell* cell = stack::push_cell();
    *cell = make_value(x, y);
    return cell;
}

// The answered cell lies in the block's buffer, so it is good only until the next allocation.
Cell* append_to_block(const Cell* block, int32_t x, int32_t y) {
    Cell* cell = support::append_cell(block);
    *cell = make_value(x, y);
    return cell;
}

// Answers 1 for x and 2 for y, comparing canonical symbols. Any other element raises an error,
// whose kind depends on the reference: a pair! value (from pick) gives cannot-use, a path or none
// gives invalid-path.
int field_index(const Cell* word, const Cell* reference) {
    if (word::any_word_type_q(word->type())) {
        uint32_t s = symbol::canonical(word->data2);
        if (s == symbol::canonical(sym::id(sym::x))) return 1;
        if (s == symbol::canonical(sym::id(sym::y))) return 2;
    }
    if (reference && reference->is(TYPE_PAIR))
        support::fire_error(ErrorId::script_cannot_use, word, reference);
    fire_invalid_path(reference, word);
}

// Converts in place. A float holds whole numbers exactly only up to 16777216, so larger
// coordinates may be rounded.
void to_point2D(Cell* cell) { point2D::init_cell(cell, float(x_of(cell)), float(y_of(cell))); }

namespace {
// The changed value goes into the container's cell that still holds the old
// one, so a handler that reads the field sees the new value. Reading a field
// or series cell through the container's path access answers the cell itself.
void store_in_container(const Cell* container, const Cell* element, const Cell* old_value,
                        const Cell* new_value) {
    const AnyHandler handler = registry::entry(container->type(), A_EVAL_PATH);
    if (!handler) return;
    stack::StackScope scope;
    Cell* cells = stack::push(container);
    stack::push(element);
    // A null value asks for a read, and the last flag, notify, is false so that this look-up
    // reports no change of its own.
    Cell* at = reinterpret_cast<SlotFnT<A_EVAL_PATH>>(handler)(
        &cells[0], &cells[1], nullptr, nullptr, nullptr, nullptr, 0, false, true, true, false);
    // Writes only where the cell still equals the old pair bit for bit. If the caller changed the
    // container's own cell, the new value is already there and the comparison leaves it alone. The
    // pointer is used at once, before anything can allocate and move the buffer.
    if (at && std::memcmp(at, old_value, sizeof(Cell)) == 0) *at = *new_value;
}
}  // namespace

void report_set_path(const Cell* container, const Cell* element, const Cell* old_value,
                     const Cell* new_value, const Cell* stored, int32_t index) {
    // Without a container the pair stands alone, and there is nothing to update or notify.
    if (!container) return;
    store_in_container(container, element, old_value, new_value);
    if (container->is(TYPE_OBJECT)) {
        object::call_on_change(container, element, old_value, new_value);
        return;
    }
    ownership::check_owner(container, words::get(words::set_path), stored, index, 1);
}

Cell* do_math(int op) {
    Cell* left = stack::argument(0);
    Cell* right = left + 1;
    // Kept aside because the left cell is overwritten with the new x before y is computed.
    const int32_t x1 = x_of(left), y1 = y_of(left);
    int32_t rx, ry;
    switch (right->type()) {
        case TYPE_PAIR:
            rx = x_of(right);
            ry = y_of(right);
            break;
        case TYPE_INTEGER:
            rx = ry = right->as_int();
            break;
        case TYPE_FLOAT: case TYPE_PERCENT: {
            double f = right->as_double();
            if (op == MATH_MULTIPLY || op == MATH_DIVIDE) {
                // Dividing by infinity is let through and gives zeros, while multiplying by it is
                // refused; NaN is refused for both.
                if (std::isnan(f) || (op == MATH_MULTIPLY && std::isinf(f)))
                    support::fire_error(ErrorId::script_invalid_arg, right);
                return scale_point(left, f, op);
            }
            if (!std::isfinite(f)) support::fire_error(ErrorId::script_invalid_arg, right);
            double t = std::trunc(f);
            // No integer holds the operand: its own value goes into the point
            // arithmetic, which the float already is.
            if (!(t > -2147483649.0 && t < 2147483648.0)) {
                to_point2D(left);
                return point2D::do_math(op);
            }
            // For the remaining operators the fraction is dropped before the operation: 1x1 + 2.7
            // adds 2 and gives 3x3.
            rx = ry = int32_t(t);
            break;
        }
        case TYPE_POINT2D:
            to_point2D(left);
            return point2D::do_math(op);
        default:
            fire_invalid_type(right->type());
    }
    Cell status = make_cell(TYPE_UNSET);
    int32_t x = integer::do_math(x1, rx, op, &status);
    // A status cell that is no longer unset means the integer result cannot be used, so the whole
    // operation is repeated on points, not just this coordinate.
    if (!status.is(TYPE_UNSET)) return redo_as_points(op, rx, ry);
    left->data2 = uint32_t(x);
    int32_t y = integer::do_math(y1, ry, op, &status);
    if (!status.is(TYPE_UNSET)) {
        // The new x is already stored; the original must be put back, or the point arithmetic
        // would apply the operator to x twice.
        left->data2 = uint32_t(x1);
        return redo_as_points(op, rx, ry);
    }
    left->data3 = uint32_t(y);
    return left;
}

// Serves both make and to, and ignores the prototype. One number fills both coordinates, so 5
// gives 5x5.
Cell* make(Cell*, Cell* spec, int) {
    int32_t x, y;
    switch (spec->type()) {
        case TYPE_INTEGER:
            x = y = spec->as_int();
            break;
        case TYPE_FLOAT:
            x = y = truncate_checked(spec->as_double(), spec);
            break;
        case TYPE_BLOCK: case TYPE_PAREN: {
            Cell first, second;
            // Only the first two values are read, so further ones are ignored: [1 2 3] gives 1x2.
            if (block::length_from_head(spec) < 2) support::fire_error(ErrorId::syntax_malconstruct, spec);
            first = *block::cell_at(spec, block::head_index(spec));
            second = *block::cell_at(spec, block::head_index(spec) + 1);
            if (!block_coordinate(&first, &x) || !block_coordinate(&second, &y))
                support::fire_error(ErrorId::syntax_malconstruct, spec);
            break;
        }
        case TYPE_POINT2D: {
            double px = point::coordinate(spec, 0), py = point::coordinate(spec, 1);
            if (!std::isfinite(px) || !std::isfinite(py))
                support::fire_error(ErrorId::script_invalid_arg, spec);
            x = truncate_checked(px, spec);
            y = truncate_checked(py, spec);
            break;
        }
        case TYPE_STRING:
            return support::scan_value_of_type(spec, TYPE_PAIR);
        case TYPE_PAIR:
            return stack::push(spec);
        default:
            fire_bad_to(spec);
    }
    return push(x, y);
}

void random(Cell* value, bool seed, bool secure, bool) {
    if (seed) {
        // Both coordinates fold into one seed by exclusive or: 3x5 gives 6, as does 5x3. The
        // argument then becomes unset, as seeding has no result.
        rng::seed(int32_t(value->data2 ^ value->data3));
        value->set_type(TYPE_UNSET);
        return;
    }
    // Each coordinate is the limit for its own draw. x is drawn before y, and swapping them would
    // change the pairs a given seed produces.
    value->data2 = uint32_t(rng::integer(secure, x_of(value)));
    value->data3 = uint32_t(rng::integer(secure, y_of(value)));
}

int form(Cell* value, Cell* buffer, Cell*, int part) {
    // The longest text, -2147483648x-2147483648, takes 23 characters and a terminator, so it fits
    // and the count is exact. The budget answered may go below zero.
    char text[32];
    int n = std::snprintf(text, sizeof text, "%dx%d", x_of(value), y_of(value));
    string::append_c_string(buffer, text);
    return part - n;
}

int mold(Cell* value, Cell* buffer, bool, bool, bool, Cell* arg, int part, int) {
    return form(value, buffer, arg, part);
}

Cell* eval_path(Cell* parent, Cell* element, Cell* value, Cell* path, Cell* grandparent,
                Cell* previous, int, bool, bool, bool, bool notify) {
    int i;
    if (element->is(TYPE_INTEGER)) {
        i = element->as_int();
        if (i != 1 && i != 2) fire_invalid_path(path, element);
    } else if (element->is(TYPE_WORD)) {
        i = field_index(element, path ? path : &shared_none_cell);
    } else {
        fire_invalid_path(path, element);
    }
    if (!value) return integer::push(i == 1 ? x_of(parent) : y_of(parent));
    if (!value->is(TYPE_INTEGER)) fire_invalid_type(value->type());
    // The copy must be taken before the write: it is what the handler receives as the old value
    // and how the container's cell is recognised. Setting x of 3x4 to 5 keeps 3x4 here and leaves
    // 5x4 in the parent.
    const Cell old = *parent;
    (i == 1 ? parent->data2 : parent->data3) = value->data2;
    if (notify) report_set_path(grandparent, previous, &old, parent, value, i);
    return value;
}

int compare(Cell* value1, Cell* value2, int op) {
    if (value2->is(TYPE_POINT2D)) {
        // Across types nothing is strictly equal (as integer! against float!).
        if (op == COMP_STRICT_EQUAL || op == COMP_SAME || op == COMP_FIND) return 1;
        Cell as_point = *value1;  // value1 may be a stored value: converted aside
        to_point2D(&as_point);
        return point2D::compare(&as_point, value2, op);
    }
    if (!value2->is(TYPE_PAIR)) return COMPARE_UNCOMPARABLE;
    int32_t a = x_of(value1), b = x_of(value2);
    // y decides only when the x values are equal, so 1x9 sorts before 2x0 and 3x5 after 3x4.
    if (a == b) {
        a = y_of(value1);
        b = y_of(value2);
    }
    // Answers -1, 0 or 1 without subtracting, which could overflow for coordinates far apart.
    return (a > b) - (a < b);
}

void absolute() {
    Cell* value = stack::argument(0);
    value->data2 = uint32_t(integer::abs_checked(x_of(value)));
    value->data3 = uint32_t(integer::abs_checked(y_of(value)));
}

void negate(Cell* value) {
    // Unsigned subtraction wraps, where signed negation of -2147483648 would be undefined; that
    // coordinate comes back unchanged.
    value->data2 = 0u - value->data2;
    value->data3 = 0u - value->data3;
}

void round(Cell* value, Cell* scale, bool even, bool down, bool half_down, bool floor,
           bool ceiling, bool half_ceiling) {
    if (scale && scale->is(TYPE_MONEY)) {
        Cell callee = stack::current_callee_word();
        Cell datatype = datatype_cell(TYPE_MONEY);
        support::fire_error(ErrorId::script_not_related, &callee, &datatype);
    }
    // A pair! scale gives each coordinate its own step: 17x23 to 5x10 rounds to 15x20. Any other
    // scale is used for both.
    const bool composite = scale && scale->is(TYPE_PAIR);
    Cell part_scale;
    Cell* s = scale;
    if (composite) {
        part_scale = integer_cell(x_of(scale));
        s = &part_scale;
    }
    int32_t x = round_coordinate(x_of(value), s, even, down, half_down, floor, ceiling,
                                 half_ceiling);
    // The scale pointer still refers to this cell, so refilling it switches the step for y.
    if (composite) part_scale = integer_cell(y_of(scale));
    int32_t y = round_coordinate(y_of(value), s, even, down, half_down, floor, ceiling,
                                 half_ceiling);
    init_cell(value, x, y);
}

Cell* pick(Cell* value, int index, Cell* index_cell) {
    if (index_cell && word::any_word_type_q(index_cell->type()))
        index = field_index(index_cell, value);
    if (index != 1 && index != 2) {
        // Reports the index as the caller gave it when that was an integer!, otherwise the number
        // received.
        Cell n = index_cell && index_cell->is(TYPE_INTEGER) ? *index_cell : integer_cell(index);
        support::fire_error(ErrorId::script_out_of_range, &n);
    }
    return integer::push(index == 1 ? x_of(value) : y_of(value));
}

Cell* reverse(Cell* value, Cell*, Cell*) {
    std::swap(value->data2, value->data3);
    return value;
}

// Pair results are written over argument 0, so the pointer do_math answers can be dropped here.
void add() { do_math(MATH_ADD); }
void subtract() { do_math(MATH_SUBTRACT); }
void multiply() { do_math(MATH_MULTIPLY); }
void divide() { do_math(MATH_DIVIDE); }
void remainder() { do_math(MATH_REMAINDER); }
void and_() { do_math(MATH_AND); }
void or_() { do_math(MATH_OR); }
void xor_() { do_math(MATH_XOR); }

void register_type() {
    // The table is positional: an entry must stay at its action's number, and the number opening
    // each row is that of its first entry.
    static const SlotTable slots = make_slots(
        /*  1 */ own<A_MAKE>(make), own<A_RANDOM>(random), E, own<A_TO>(make),
        /*  5 */ own<A_FORM>(form), own<A_MOLD>(mold), own<A_EVAL_PATH>(eval_path), E,
        /*  9 */ own<A_COMPARE>(compare), own<A_ABSOLUTE>(absolute), own<A_ADD>(add),
        /* 12 */ own<A_DIVIDE>(divide), own<A_MULTIPLY>(multiply), own<A_NEGATE>(negate), E,
        /* 16 */ own<A_REMAINDER>(remainder), own<A_ROUND>(round), own<A_SUBTRACT>(subtract),
        /* 19 */ E, E, own<A_AND>(and_), E, own<A_OR>(or_), own<A_XOR>(xor_),
        /* 25 */ E, E, E, E, E, E, E,
        /* 32 */ E, E, E, E, E, E, E, own<A_PICK>(pick),
        /* 40 */ E, E, E, own<A_REVERSE>(reverse), E, E, E, E,
        /* 48 */ E, E, E, E, E, E, E, E,
        /* 56 */ E, E, E, E, E, E, E);
    registry::register_type(TYPE_PAIR, 0, "pair!", slots);
}

}  // namespace zun::pair
