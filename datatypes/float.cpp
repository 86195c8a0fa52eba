/*
 * Carries out float! actions on cells holding a double in words 2 and 3, and lends the same
 * arithmetic, comparison, rounding and text code to other types that hold doubles. Stack handlers
 * such as add go through math_op, which hands tuple!, money!, vector!, pair and point operands to
 * their own code, computes the rest with do_math and writes the result over argument 0. Text goes
 * through form_text, which picks digits by kind and reformats with another precision when the text
 * looks like binary noise; its static buffer and g_pretty are shared state. register_type puts the
 * handlers in the registry, through which math_op also finds the handlers of other types. The trig
 * part reduces angles while still in degrees.
 */
#include "datatypes/float.hpp"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>

#include "core/float_text.hpp"
#include "core/memory.hpp"
#include "core/rng.hpp"
#include "core/support.hpp"
#include "core/symbols.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/logic.hpp"
#include "datatypes/money.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/series/block.hpp"
#include "datatypes/series/string.hpp"
#include "datatypes/series/vector.hpp"
#include "datatypes/time.hpp"
#include "datatypes/word.hpp"
#include "interpreter/lexer.hpp"
#include "interpreter/stack.hpp"

namespace zun::float_ {

bool g_pretty = true;
bool g_full = false;

namespace {

// Indexed by the MATH_ codes, 0 add to 4 remainder, as is OP_NAMES below; both must keep that
// order.
constexpr int ACTION_OF_OP[] = {A_ADD, A_SUBTRACT, A_MULTIPLY, A_DIVIDE, A_REMAINDER};
constexpr const char* OP_NAMES[] = {"add", "subtract", "multiply", "divide", "remainder"};
constexpr uint64_t SIGN_BIT = uint64_t(1) << 63;

uint64_t bits_of(double d) { return std::bit_cast<uint64_t>(d); }
double quiet_nan() { return std::bit_cast<double>(QUIET_NAN_BITS); }

using support::datatype_cell;

// A global word; none until words can be made.
Cell word_named(const char* name) {
    return symbols::ready() ? *word::make_global(name) : shared_none_cell;
}

using support::fire_invalid_type;

[[noreturn]] void fire_not_related(const Cell& word, uint32_t type) {
    Cell datatype = datatype_cell(type);
    support::fire_error(ErrorId::script_not_related, &word, &datatype);
}

[[noreturn]] void fire_bad_to(int type, const Cell* spec) {
    Cell datatype = datatype_cell(uint32_t(type));
    support::fire_error(ErrorId::script_bad_to_arg, &datatype, spec);
}

[[noreturn]] void fire_overflow() { support::fire_error(ErrorId::math_overflow); }

// Truncation toward zero as the processor does it: NaN and out-of-range
// values give -2147483648.
int32_t truncate32(double d) {
    // The bounds are exclusive and one below the minimum because the fraction is dropped:
    // -2147483648.5 still truncates to -2147483648. The test comes before the cast since C++
    // leaves an out-of-range cast undefined.
    return d > -2147483649.0 && d < 2147483648.0 ? int32_t(d) : INT32_MIN;
}

using StackFn = void (*)();

// Finds another type's own handler for an op. The op indexes ACTION_OF_OP unchecked, so callers
// make sure it is 0 to 4 first.
StackFn math_slot(uint32_t type, int op) {
    AnyHandler fn = registry::entry(type, ACTION_OF_OP[op]);
    if (!fn) fire_invalid_type(type);
    return reinterpret_cast<StackFn>(fn);
}

// ---------------------------------------------------------------- make and to

// [mantissa exponent]: mantissa x 10^exponent, the exponent truncated.
bool from_block(Cell* spec, double* out) {
    // The length counts from the block's current position, so exactly two cells must follow it. [3
    // 2] gives 300.0, and [1.5 2.9] gives 150.0, since the exponent 2.9 is cut to 2.
    if (block::length_from_head(spec) != 2) return false;
    const Cell* cells = block::cell_at(spec, block::head_index(spec));
    double parts[2];
    for (int i = 0; i < 2; i++) {
        if (cells[i].is(TYPE_INTEGER)) parts[i] = double(cells[i].as_int());
        else if (cells[i].is(TYPE_FLOAT)) parts[i] = cells[i].as_double();
        else return false;
    }
    *out = parts[0] * std::pow(10.0, std::trunc(parts[1]));
    return true;
}

// Up to 8 bytes from the head, big-endian: the bit pattern of the double.
double from_binary(const Cell* binary) {
    const memory::SeriesBuffer* buffer = memory::buffer_of(binary->data2);
    int64_t head = int32_t(binary->data1);
    if (head < 0) head = 0;
    int64_t length = int64_t(buffer->used()) - head;
    const uint8_t* p = buffer->data() + buffer->head + head;
    // Fewer than 8 bytes fill the low end of the pattern: the single byte 01 gives bits 1, the
    // smallest positive double. With no bytes after the head the loop does not run and the result
    // is 0.0.
    uint64_t bits = 0;
    for (int64_t i = 0; i < length && i < 8; i++) bits = bits << 8 | p[i];
    return std::bit_cast<double>(bits);
}

// ---------------------------------------------------------------- text

struct KindFormat {
    int precision;  // of "%.<n>g"; 0: the molding layout with 6 digits
    // The precision form_text formats with again when the first text looks noisy.
    int retry;
    bool point;    // ".0" added to a text without a point
    bool percent;  // "%" appended
    // The complete text for a value taken as zero; it already has its point or percent sign, so no
    // suffix step follows.
    const char* zero;
};
// One row per TextKind, in the order of its values, because form_text indexes the table with the
// kind.
constexpr KindFormat KIND_FORMATS[] = {
    {7, 5, true, false, "0.0"},  {16, 14, true, false, "0.0"}, {7, 14, false, true, "0%"},
    {13, 14, false, true, "0%"}, {0, 5, false, false, "0.0"},  {7, 5, false, false, "0"},
};

// Writes "e", a minus sign if needed and the bare digits, and answers the position after them
// without ending the string. Digits come out lowest first, so they are collected and then copied
// in reverse: -12 gives "e-12".
char* write_exponent(char* p, int x) {
    *p++ = 'e';
    if (x < 0) {
        *p++ = '-';
        x = -x;
    }
    char digits[8];
    int n = 0;
    do digits[n++] = char('0' + x % 10);
    while (x /= 10);
    while (n) *p++ = digits[--n];
    return p;
}

// printf's "%.<precision>g" (correctly rounded, ties to even), the exponent
// already without '+' and leading zeros. Answers the length.
int format_g(double value, int precision, char* out) {
    char* p = out;
    // signbit rather than a comparison with zero, so that negative zero is written "-0".
    if (std::signbit(value)) *p++ = '-';
    if (value == 0) {
        *p++ = '0';
        *p = 0;
        return int(p - out);
    }
    dtoa::Decimal d;
    dtoa::to_decimal(value, precision, &d);
    // decpt is where the point falls in the digit string, so the exponent is one less: 123.45 has
    // digits "12345", decpt 3 and exponent 2. It is taken after rounding to the precision, so a
    // value rounded up to the next power of ten is judged by its new exponent.
    int x = d.decpt - 1;
    // The layout rule of "%g": exponent form below 10^-4 or when the integer part needs more
    // digits than the precision.
    if (x < -4 || x >= precision) {
        *p++ = d.digits[0];
        if (d.length > 1) {
            *p++ = '.';
            std::memcpy(p, d.digits + 1, size_t(d.length - 1));
            p += d.length - 1;
        }
        p = write_exponent(p, x);
    } else if (d.decpt <= 0) {
        *p++ = '0';
        *p++ = '.';
        // Zeros between the point and the first digit: digits "123" with decpt -2 give "0.00123".
        for (int i = 0; i < -d.decpt; i++) *p++ = '0';
        std::memcpy(p, d.digits, size_t(d.length));
        p += d.length;
    } else if (d.decpt < d.length) {
        std::memcpy(p, d.digits, size_t(d.decpt));
        p += d.decpt;
        *p++ = '.';
        std::memcpy(p, d.digits + d.decpt, size_t(d.length - d.decpt));
        p += d.length - d.decpt;
    } else {
        std::memcpy(p, d.digits, size_t(d.length));
        p += d.length;
        // The digits end before the point, so zeros fill the gap: "12" with decpt 4 gives "1200".
        for (int i = d.length; i < d.decpt; i++) *p++ = '0';
    }
    *p = 0;
    return int(p - out);
}

// A long text ending in "01" or "99" (before any exponent) is taken for
// binary noise.
bool noisy(const char* text, int length) {
    // With an exponent, only the part before "e" is measured and tested, and it must be longer
    // than 16 characters.
    const char* e = static_cast<const char*>(std::memchr(text, 'e', size_t(length)));
    int end;
    if (e) {
        end = int(e - text);
        if (end <= 16) return false;
    } else {
        const char* t = text + (text[0] == '-');
        // A leading "0" is not a significant digit, so such a text may be one character longer
        // before it counts as long. A minus sign is skipped when looking for that zero but still
        // counts in the length.
        if (length <= (t[0] == '0' ? 17 : 16)) return false;
        end = length;
    }
    if (end < 2) return false;
    char a = text[end - 2], b = text[end - 1];
    return (a == '0' && b == '1') || (a == '9' && b == '9');
}

// Answers what is left of the caller's character allowance. The text is appended whole even when
// it is longer, so the answer may be negative.
int append_text(Cell* buffer, const char* text, int part) {
    string::append_c_string(buffer, text);
    return part - int(std::strlen(text));
}

// ---------------------------------------------------------------- comparison

uint32_t ordered32(float f) {
    // Maps the bit pattern to an unsigned number that grows with the value, so subtracting two of
    // them counts the floats between. Both zeros map to 0x80000000; the smallest positive float is
    // one above and the smallest negative one below, a distance of 2.
    uint32_t bits = std::bit_cast<uint32_t>(f);
    return (bits & 0x80000000u) ? 0u - bits : bits | 0x80000000u;
}

// value1 against a money!, exactly. A NaN answers unordered whichever side it
// is on; otherwise the money's order against the float, reversed.
int compare_money(Cell* value1, Cell* value2, int op) {
    const double d = value1->as_double();
    if (std::isnan(d)) return money::compare_float(value2, d, op);
    return -money::compare_float(value2, d, op);
}

// ---------------------------------------------------------------- rounding

struct RoundMode {
    // With no field set, halves go away from zero. If several are set, the order of the tests in
    // round_quotient decides.
    bool even, down, half_down, floor, ceiling, half_ceiling;
};

// Rounds a quotient to a whole number. It works on the magnitude and puts the sign back, except
// for floor and ceiling, whose direction depends on the sign. For -2.5 the default gives -3, while
// even, half_down and half_ceiling give -2.
double round_quotient(double q, const RoundMode& mode) {
    double t = std::fabs(q);
    bool negative = q < 0;
    auto with_sign = [negative](double x) { return negative ? -x : x; };
    if (mode.down) return with_sign(std::floor(t));
    if (mode.floor) return std::floor(q);
    if (mode.ceiling) return std::ceil(q);
    double low = std::floor(t);
    // From 2^53 up, adding 0.5 rounds back to low and the tie branches run; this does no harm, as
    // floor and ceil both answer t there.
    double half = low + 0.5;
    if (t < half) return with_sign(low);
    if (t > half) return with_sign(std::ceil(t));
    // Reached only on an exact tie. The remainder by 2 shows whether the whole part is odd: 3.5
    // leaves 1.5 and goes up to 4, 2.5 leaves 0.5 and goes down to 2.
    if (mode.even) return with_sign(std::fmod(t, 2.0) >= 1.0 ? std::ceil(t) : low);
    if (mode.half_down) return with_sign(low);
    if (mode.half_ceiling) return std::ceil(q);
    return with_sign(std::ceil(t));
}

// value rounded to a multiple of scale, |value| x 2^-53 <= scale.
double round_to_scale(double value, double scale, const RoundMode& mode) {
    if (scale >= 1.0) {
        double r = round_quotient(value / scale, mode) * scale;
        // Rounding the quotient up can carry the product past the largest finite double, which is
        // raised as an overflow instead of being returned as infinity.
        if (std::isinf(r)) fire_overflow();
        return r;
    }
    // The reciprocal of a scale this small may not be finite: work at the
    // scale's own binary exponent, where both stay exact, and come back after.
    int shift = 0;
    if (std::ilogb(scale) < -1021) {
        shift = -std::ilogb(scale);
        // This cannot overflow: by the precondition value is at most 2^53 times scale, and scale
        // itself comes to lie between 1 and 2.
        value = std::ldexp(value, shift);
        scale = std::ldexp(scale, shift);
    }
    // Dividing by the reciprocal keeps decimal scales accurate. For 0.29 at scale 0.1 the
    // reciprocal is 10, 2.9 rounds to 3 and 3 / 10 gives 0.3, where 3 * 0.1 would give
    // 0.30000000000000004.
    double reciprocal = 1.0 / scale;
    double r = round_quotient(value * reciprocal, mode) / reciprocal;
    return shift ? std::ldexp(r, -shift) : r;
}

}  // namespace

// ---------------------------------------------------------------------------
// Makers and readers

void set_result(double value) { *stack::g_base = make_value(value); }

Cell* push(double value) {
    Cell* cell = stack::push_cell();
    *cell = make_value(value);
    return cell;
}

// Takes the two halves as bits, without passing through a double, so every pattern arrives
// unchanged. Note the order: low goes in word 2, high in word 3.
Cell* push_halves(uint32_t high, uint32_t low) {
    Cell* cell = stack::push_cell();
    *cell = make_cell(TYPE_FLOAT, 0, low, high);
    return cell;
}

Cell* append_to_block(const Cell* block, double value) {
    Cell* cell = support::append_cell(block);
    *cell = make_value(value);
    return cell;
}

// Clears the sign bit in the high half, which also handles negative zero and NaN without any
// arithmetic.
double abs_(uint32_t low, uint32_t high) {
    return std::bit_cast<double>(uint64_t(high & 0x7FFFFFFFu) << 32 | low);
}

// The bias is just below 0.5 so that 0.49999999999999994 still gives 0; adding 0.5 itself would
// round the sum up to 1.0. An exact 0.5 does reach 1.
int32_t to_int32(double value) { return truncate32(value + ROUNDING_BIAS); }

bool nan_q(uint32_t low, uint32_t high) {
    // An exponent of all ones marks infinity or NaN, and only a NaN has mantissa bits set. The
    // mantissa's top 20 bits lie in the high half, the rest in low.
    return (high & 0x7FF00000u) == 0x7FF00000u && ((high & 0xFFFFFu) | low) != 0;
}

bool special_q(double value) {
    return (bits_of(value) & 0x7FF0000000000000ull) == 0x7FF0000000000000ull;
}

bool almost_equal32_q(float a, float b) {
    // A NaN is the one value unequal to itself, so this turns NaN away before the bit distances
    // below, which would treat it as an ordinary number.
    if (a != a || b != b) return false;
    if (a == b) return true;
    // At the very top of the range the tolerance is much wider: bit patterns less than 0x100000
    // apart are equal if the signs agree. Infinity, 0x7F800000, therefore equals finite floats
    // above 0x7F700000, about 3.19e38.
    if (std::fabs(a) >= FLT_MAX || std::fabs(b) >= FLT_MAX) {
        if (std::signbit(a) != std::signbit(b)) return false;
        uint32_t pa = std::bit_cast<uint32_t>(std::fabs(a));
        uint32_t pb = std::bit_cast<uint32_t>(std::fabs(b));
        return (pa > pb ? pa - pb : pb - pa) < 0x100000u;
    }
    uint32_t ka = ordered32(a), kb = ordered32(b);
    return (ka > kb ? ka - kb : kb - ka) <= 10;
}

// ---------------------------------------------------------------------------
// Arithmetic

double do_math(double left, double right, int op) {
    switch (op) {
        case MATH_ADD: return left + right;
        case MATH_SUBTRACT: return left - right;
        case MATH_MULTIPLY: return left * right;
        case MATH_DIVIDE: return left / right;
        case MATH_REMAINDER:
            // An infinite divisor leaves a finite left side as it is. A NaN on the right, or a
            // left side that is not finite, gives the quiet NaN. A zero divisor goes on to fmod,
            // which answers NaN and raises no error.
            if (!std::isfinite(right))
                return std::isnan(right) || !std::isfinite(left) ? quiet_nan() : left;
            return std::fmod(left, right);
        default: {
            Cell callee = stack::current_callee_word();
            Cell datatype = datatype_cell(TYPE_FLOAT);
            support::fire_error(ErrorId::script_cannot_use, &callee, &datatype);
        }
    }
}

// The right operand's type decides the route. Tuple, money, vector, pair and point operands are
// passed to their types' code; for the others both sides become doubles, do_math computes and the
// result is stored in argument 0 with its type chosen below.
Cell* math_op(int op) {
    Cell* left = stack::argument(0);
    Cell* right = left + 1;
    uint32_t t1 = left->type(), t2 = right->type();
    switch (t2) {
        case TYPE_INTEGER: case TYPE_CHAR: case TYPE_FLOAT: case TYPE_PERCENT: case TYPE_TIME:
            break;
        case TYPE_TUPLE: case TYPE_MONEY:
            // Their arithmetic takes a number in the first cell itself.
            if (unsigned(op) > MATH_REMAINDER) fire_invalid_type(t2);
            math_slot(t2, op)();
            return left;
        case TYPE_VECTOR: {
            // The number is copied out first because its cell is the one that receives the result.
            const Cell scalar = *left;
            *left = *vector::math_scalar(op, right, &scalar, true);
            return left;
        }
        case TYPE_PAIR: case TYPE_POINT2D: case TYPE_POINT3D:
            if (t1 == TYPE_TIME) fire_invalid_type(t2);
            // Their handlers want the pair or point in the first cell. Swapping the operands is
            // only right for add and multiply, which give the same result either way round;
            // subtract and divide raise an error naming the operation.
            if (op == MATH_SUBTRACT || op == MATH_DIVIDE)
                fire_not_related(word_named(OP_NAMES[op]), t2);
            if (op == MATH_ADD || op == MATH_MULTIPLY) {
                StackFn fn = math_slot(t2, op);
                std::swap(*left, *right);
                fn();
                return left;
            }
            fire_invalid_type(t2);
        default:
            fire_invalid_type(t2);
    }
    if (t2 == TYPE_CHAR && (t1 == TYPE_TIME || t1 == TYPE_PERCENT)) fire_invalid_type(t2);
    double a = t1 == TYPE_INTEGER ? double(left->as_int()) : left->as_double();
    double b = t2 == TYPE_INTEGER || t2 == TYPE_CHAR ? double(right->as_int()) : right->as_double();
    uint32_t type;
    // One time! on either side makes the result a time!. Otherwise the left side decides: percent!
    // times integer! stays percent!, float! times percent! is float!, and an integer! on the left
    // gives float!.
    if ((t1 == TYPE_TIME) != (t2 == TYPE_TIME)) type = TYPE_TIME;
    else if (t1 == TYPE_PERCENT && t2 != TYPE_PERCENT) type = TYPE_PERCENT;
    else type = t1 == TYPE_INTEGER ? TYPE_FLOAT : t1;
    double result = do_math(a, b, op);
    // A time divided by a time is a ratio: time! divide makes it a float!.
    if (type == TYPE_TIME && !(t1 == t2 && op == MATH_DIVIDE)) result = time_::check_range(result);
    left->set_type(type);
    // Word 1 is unused by a float!, so whatever the previous value kept there is cleared.
    left->data1 = 0;
    left->set_double(result);
    return left;
}

void add() { math_op(MATH_ADD); }
void subtract() { math_op(MATH_SUBTRACT); }
void multiply() { math_op(MATH_MULTIPLY); }
void divide() { math_op(MATH_DIVIDE); }
void remainder() { math_op(MATH_REMAINDER); }

void power() {
    Cell* base = stack::argument(0);
    const Cell* exponent = base + 1;
    double e;
    if (exponent->is(TYPE_INTEGER)) e = double(exponent->as_int());
    else if (exponent->is(TYPE_FLOAT)) e = exponent->as_double();
    else {
        // The parameter's spec word needs the action's spec: none until the
        // evaluator exists.
        Cell callee = stack::current_callee_word();
        Cell datatype = datatype_cell(exponent->type());
        support::fire_error(ErrorId::script_expect_arg, &callee, &datatype, &shared_none_cell);
    }
    // Only the double is replaced, so the base keeps its type. No range check follows: a negative
    // base with a fractional exponent gives NaN.
    base->set_double(std::pow(base->as_double(), e));
}

// Word 3 holds the high half, so this clears the sign bit in place and leaves the type alone;
// argument 0 is also the result.
void absolute() { stack::argument(0)->data3 &= 0x7FFFFFFFu; }

// Subtracting from 0.0 rather than flipping the sign makes the negation of 0.0 come out as 0.0,
// not -0.0.
void negate(Cell* number) { number->set_double(0.0 - number->as_double()); }

// The fraction is dropped first, so 2.9 counts as even. NaN and values outside 32 bits truncate to
// -2147483648 and are therefore even too.
bool even_q(Cell* number) { return (truncate32(number->as_double()) & 1) == 0; }
bool odd_q(Cell* number) { return (truncate32(number->as_double()) & 1) != 0; }

namespace {
// Whether v has something to round at scale s: not when the scale is not
// above zero or is finer than v's last bit.
bool roundable(double v, double s) { return s > 0 && !(s < std::fabs(v) * 0x1p-53); }
}  // namespace

// Doubles above 2^53 have no fraction and come back untouched, as do infinities.
double round_plain(double d) { return roundable(d, 1.0) ? round_to_scale(d, 1.0, RoundMode{}) : d; }

void round(Cell* value, Cell* scale, bool even, bool down, bool half_down, bool floor, bool ceiling,
           bool half_ceiling) {
    if (scale && scale->is(TYPE_MONEY)) fire_not_related(stack::current_callee_word(), TYPE_MONEY);
    bool percent = value->is(TYPE_PERCENT);
    double v = value->as_double();
    // A percent! holds the fraction, so its whole unit is 0.01: 12.3% is stored as 0.123 and
    // rounds to 0.12.
    double s = percent ? 0.01 : 1.0;
    if (scale) {
        switch (scale->type()) {
            case TYPE_INTEGER: s = double(scale->as_int()); break;
            case TYPE_FLOAT: case TYPE_PERCENT: case TYPE_TIME: s = scale->as_double(); break;
            default: fire_invalid_type(scale->type());
        }
        s = std::fabs(s);
        if (percent) s /= 100.0;
    }
    // Nothing to round is not an error: the value keeps even its type. 1e300 with an integer!
    // scale of 1 stays a float! and never reaches the overflow test below.
    if (!roundable(v, s)) return;
    double r = round_to_scale(v, s, RoundMode{even, down, half_down, floor, ceiling, half_ceiling});
    if (scale && scale->is(TYPE_INTEGER)) {
        // Written as a negated range test so that NaN, which fails both comparisons, raises the
        // overflow as well.
        if (!(r > -2147483649.0 && r < 2147483648.0)) fire_overflow();
        integer::init_cell(value, int32_t(r));
        return;
    }
    // The result takes the scale's type, so a float! rounded to a time! scale becomes a time!.
    if (scale) value->set_type(scale->type());
    value->set_double(r);
}

// ---------------------------------------------------------------------------
// Conversion, text, comparison, random

Cell* make(Cell*, Cell* spec, int type) {
    double d;
    switch (spec->type()) {
        case TYPE_BLOCK: case TYPE_PAREN: case TYPE_HASH:
            if (!from_block(spec, &d)) fire_bad_to(type, spec);
            break;
        case TYPE_STRING: case TYPE_FILE: case TYPE_URL: case TYPE_TAG: case TYPE_EMAIL:
        case TYPE_REF:
            // Text for a percent! is scanned as a whole value, so a percent form and plain numbers
            // are all accepted. A plain number is stored as it stands: "2" becomes 2.0, which is
            // 200%.
            if (type == TYPE_PERCENT) {
                const Cell* scanned = support::scan_one_value(spec);
                if (!scanned->is(TYPE_PERCENT) && !scanned->is(TYPE_FLOAT) && !scanned->is(TYPE_INTEGER))
                    fire_bad_to(type, spec);
                d = scanned->is(TYPE_INTEGER) ? double(scanned->as_int()) : scanned->as_double();
                break;
            }
            // The empty text is refused before the scanner is called, and the unit tells the
            // scanner how wide the string's characters are.
            if (string::length_from_head(spec) == 0 ||
                lexer::scan_float(string::head_pointer(spec), string::length_from_head(spec),
                                  string::buffer_of(spec)->unit(), &d) != lexer::SCAN_OK)
                fire_bad_to(type, spec);
            break;
        case TYPE_CHAR: case TYPE_INTEGER:
            d = double(spec->as_int());
            break;
        case TYPE_FLOAT: case TYPE_PERCENT: case TYPE_TIME:
            d = spec->as_double();
            break;
        case TYPE_BINARY:
            d = from_binary(spec);
            break;
        case TYPE_MONEY:
            d = money::to_float(spec);
            break;
        default:
            fire_bad_to(type, spec);
    }
    Cell* result = push(d);
    // push makes a float! cell, so the wanted type is set afterwards; the double itself is the
    // same for float! and percent!.
    result->set_type(uint32_t(type));
    return result;
}

const char* form_text(double value, int kind) {
    static char buffer[48];
    uint64_t bits = bits_of(value);
    // Infinities and NaN are answered as fixed texts before any formatting, so they get neither
    // ".0" nor "%".
    if ((bits & 0x7FF0000000000000ull) == 0x7FF0000000000000ull)
        return (bits & 0xFFFFFFFFFFFFFull) ? "1.#NaN" : (bits & SIGN_BIT) ? "-1.#INF" : "1.#INF";
    const KindFormat& format = KIND_FORMATS[kind];
    // Under g_pretty a magnitude below EPSILON is shown as plain zero, which also drops its sign.
    if (g_pretty && std::fabs(value) < EPSILON) return format.zero;
    int length;
    if (format.precision == 0) {
        const char* text = dtoa::form_float(value, 6, false);
        length = int(std::strlen(text));
        // Copied into this function's buffer because the steps below edit the text in place.
        std::memcpy(buffer, text, size_t(length) + 1);
    } else {
        length = format_g(value, format.precision, buffer);
    }
    // For TEXT_FLOAT, 434.99999999999994 first gives "434.9999999999999", 17 characters ending in
    // "99"; formatted again with 14 digits it is "435", and the step below makes it "435.0".
    if (g_pretty && noisy(buffer, length)) length = format_g(value, format.retry, buffer);
    if (format.percent) {
        buffer[length++] = '%';
        buffer[length] = 0;
    } else if (format.point && !std::memchr(buffer, '.', size_t(length))) {
        char* e = static_cast<char*>(std::memchr(buffer, 'e', size_t(length)));
        size_t at = e ? size_t(e - buffer) : size_t(length);
        // Opens a two-character gap before the exponent, or before the end if there is none, and
        // moves the closing zero byte along with the tail: "1e20" becomes "1.0e20", "100" becomes
        // "100.0".
        std::memmove(buffer + at + 2, buffer + at, size_t(length) - at + 1);
        buffer[at] = '.';
        buffer[at + 1] = '0';
    }
    return buffer;
}

int form(Cell* value, Cell* buffer, Cell*, int part) {
    return append_text(buffer, form_text(value->as_double(), TEXT_FLOAT), part);
}

int mold(Cell* value, Cell* buffer, bool, bool, bool, Cell*, int part, int) {
    return append_text(buffer, dtoa::form_float(value->as_double(), 0, true), part);
}

int compare(Cell* value1, Cell* value2, int op) {
    uint32_t t2 = value2->type();
    // These three ops demand the same type, so a float! never strictly equals an integer!; the
    // other ops convert and compare across types.
    if ((op == COMP_STRICT_EQUAL || op == COMP_SAME || op == COMP_FIND) && t2 != value1->type())
        return 1;
    double a = value1->as_double(), b;
    switch (t2) {
        case TYPE_INTEGER: b = double(value2->as_int()); break;
        case TYPE_FLOAT: case TYPE_PERCENT: case TYPE_TIME: b = value2->as_double(); break;
        case TYPE_MONEY: return compare_money(value1, value2, op);
        default: return COMPARE_UNCOMPARABLE;
    }
    switch (op) {
        // Equality allows the shared tolerance, strict equality compares exactly and treats both
        // zeros as equal, and same compares bits, which tells the zeros apart but matches a NaN
        // with an identical one.
        case COMP_EQUAL: case COMP_NOT_EQUAL: return almost_equal_q(a, b) ? 0 : 1;
        case COMP_STRICT_EQUAL: return a == b ? 0 : 1;
        case COMP_SAME: return bits_of(a) == bits_of(b) ? 0 : 1;
        default: break;
    }
    // The answers are chosen to make every ordering test on a NaN fail: 1 reads as greater for the
    // lesser ops, -1 as less for the greater ops.
    if (a != a || b != b) {
        switch (op) {
            case COMP_LESSER: case COMP_LESSER_EQUAL: return 1;
            case COMP_GREATER: case COMP_GREATER_EQUAL: return -1;
            // A NaN matches nothing in a search; sorting keeps it in place.
            case COMP_STRICT_LIT: case COMP_LOOSE_LIT: case COMP_FIND: return 1;
            default: return 0;
        }
    }
    // Ordering has no tolerance, so 0.30000000000000004 is greater than 0.3 here although
    // COMP_EQUAL takes them as equal.
    return (a > b) - (a < b);
}

double scaled_draw(int32_t draw, double x) { return double(draw) / 2147483647.0 * x; }

double random_float(double x, bool secure) {
    if (!secure) return scaled_draw(rng::next(), x);
    double r1 = double(rng::secure_int31());
    double r2 = double(rng::secure_int31());
    // One 31-bit draw cannot fill a double's 53-bit mantissa, so r1 supplies a fraction below r2's
    // last step. With both draws at 2147483647 the sum is 2147483648 and the result is x itself.
    return (r2 + r1 / 2147483647.0) * x / 2147483648.0;
}

void random(Cell* value, bool seed, bool secure, bool) {
    if (seed) {
        // Both halves of the double are mixed into the seed, so values that differ in only one
        // half still give different seeds.
        rng::seed(int32_t(value->data2 ^ value->data3));
        value->set_type(TYPE_UNSET);
        return;
    }
    value->set_double(random_float(value->as_double(), secure));
}

void register_type() {
    // The entries stand in action-number order, with the number of each row's first entry in the
    // margin, so a handler can only be added at its own position. make fills two places, for make
    // and for to.
    static const SlotTable slots = make_slots(
        /*  1 */ own<A_MAKE>(make), own<A_RANDOM>(random), E, own<A_TO>(make), own<A_FORM>(form),
        /*  6 */ own<A_MOLD>(mold), E, E, own<A_COMPARE>(compare), own<A_ABSOLUTE>(absolute),
        /* 11 */ own<A_ADD>(add), own<A_DIVIDE>(divide), own<A_MULTIPLY>(multiply),
        /* 14 */ own<A_NEGATE>(negate), own<A_POWER>(power), own<A_REMAINDER>(remainder),
        /* 17 */ own<A_ROUND>(round), own<A_SUBTRACT>(subtract), own<A_EVEN_Q>(even_q),
        /* 20 */ own<A_ODD_Q>(odd_q), E, E, E, E, E,
        /* 26 */ E, E, E, E, E, E, E, E,
        /* 34 */ E, E, E, E, E, E, E, E,
        /* 42 */ E, E, E, E, E, E, E, E,
        /* 50 */ E, E, E, E, E, E, E, E,
        /* 58 */ E, E, E, E, E);
    registry::register_type(TYPE_FLOAT, 0, "float!", slots);
}

}  // namespace zun::float_

namespace zun::trig {

double degrees_to_radians(double x, int mode) {
    // The reduction is done in degrees because fmod is exact there: 390 becomes exactly 30, and
    // rounding enters only with the conversion by pi at the end.
    x = std::fmod(x, 360.0);
    if (x > 180.0 || x < -180.0) x += x >= 0 ? -360.0 : 360.0;
    if (x > 90.0 || x < -90.0) {
        // Mode 0 shifts by half a turn, which leaves a tangent unchanged: 135 becomes -45. Mode 2
        // mirrors about 90 or -90, which leaves a sine unchanged: 150 becomes 30. With another
        // mode the angle stays within -180 to 180.
        if (mode == 0) x += x >= 0 ? -180.0 : 180.0;
        else if (mode == 2) x = x >= 0 ? 180.0 - x : -180.0 - x;
    }
    return x * 3.141592653589793 / 180.0;
}

}  // namespace zun::trig
