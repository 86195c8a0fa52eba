/*
 * Grows series buffers for appends, builds and raises errors, and tracks the nodes being walked so
 * that cyclic values end in a marker. A raised error is built by the installed maker, pushed on
 * the value stack, shown to the tracer if one is set, prepared, and then announced by throwing an
 * Unwind. The maker and the former start as interim versions, which work until others are
 * installed. The cycle stack needs cycles::init before its first push.
 */
#include "core/support.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "core/console_out.hpp"
#include "core/runtime.hpp"
#include "datatypes/error.hpp"
#include "datatypes/series/string.hpp"
#include "interpreter/stack.hpp"

namespace zun {

namespace {
// The catalog is included twice with different macro definitions: here each error yields a row,
// below each category yields its title. error_info indexes the rows by ErrorId, so their order
// must follow that enum.
constexpr ErrorInfo k_errors[] = {
#define ZUN_ERROR(sym, code, cat, cat_name, id_name, message) \
    {code, cat, cat_name, id_name, message},
#include "error_catalog.inc"
#undef ZUN_ERROR
};
constexpr const char* k_titles[] = {
#define ZUN_ERROR(sym, code, cat, cat_name, id_name, message)
#define ZUN_ERROR_CATEGORY(index, name, title) title,
#include "error_catalog.inc"
#undef ZUN_ERROR_CATEGORY
#undef ZUN_ERROR
};
}  // namespace

// The id is not range-checked here; interim_report compares it with count_ before calling.
const ErrorInfo& error_info(ErrorId id) { return k_errors[size_t(id)]; }

const char* error_category_title(uint8_t category) {
    return category < std::size(k_titles) ? k_titles[category] : "Error";
}

}  // namespace zun

namespace zun::support {

Cell* alloc_tail_cell(NodeId block_node) {
    memory::SeriesBuffer* b = memory::buffer_of(block_node);
    // A cell takes 16 bytes: with tail 48 and size 48 the buffer is expanded to 96. b must be
    // replaced by the result, as the expansion may move the buffer.
    if (b->tail + 16 > b->size) b = memory::expand_series(b, int64_t(b->size) * 2);
    memory::written(b);
    Cell* cell = b->tail_cell();
    // Gives the new cell a valid type before the caller fills it in.
    cell->header = TYPE_UNSET;
    b->tail += 16;
    return cell;
}

Cell* append_cell(const Cell* block) { return alloc_tail_cell(block->data2); }

// Extends the tail by n bytes and returns where they start; their contents are left for the caller
// to write.
uint8_t* reserve_bytes(NodeId node, uint32_t n) {
    memory::SeriesBuffer* b = memory::buffer_of(node);
    if (uint64_t(b->tail) + n > b->size) {
        // Either doubling is enough, as tail never exceeds size: size 16, tail 10 and n 20 ask for
        // 40 where 30 are needed; size 64, tail 60 and n 10 ask for 128.
        int64_t grow = n > b->size ? int64_t(n) * 2 : int64_t(b->size) * 2;
        b = memory::expand_series(b, grow);
    }
    memory::written(b);
    uint8_t* old_tail = b->tail_ptr();
    b->tail += n;
    return old_tail;
}

// Repeats the n bytes at start until count copies stand there, and returns the end. The caller
// must have reserved n * count bytes.
uint8_t* replicate_bytes(uint8_t* start, int32_t n, int32_t count) {
    if (n <= 0 || count <= 0) return start;
    size_t total = size_t(n) * size_t(count);
    size_t done = size_t(n);
    // The finished part doubles each round, so source and target never overlap: n 3 and count 5 go
    // from 3 to 6 to 12 bytes, and the last 3 are copied below.
    while (done * 2 <= total) {
        std::memcpy(start + done, start, done);
        done *= 2;
    }
    if (done < total) std::memcpy(start + done, start, total - done);
    return start + total;
}

namespace {
NodeId g_literals = 0;
uint32_t g_literal_base = 0;

// Appends the text of a simple argument; values whose form comes later show
// their datatype.
void interim_arg_text(const Cell* arg, std::string& out) {
    char buf[64];
    switch (arg->type()) {
    case TYPE_NONE: out += "none"; return;
    case TYPE_LOGIC: out += arg->data1 == 1 ? "true" : "false"; return;
    case TYPE_INTEGER: std::snprintf(buf, sizeof buf, "%d", arg->as_int()); break;
    case TYPE_FLOAT: std::snprintf(buf, sizeof buf, "%.16g", arg->as_double()); break;
    default: std::snprintf(buf, sizeof buf, "<value of type %u>", arg->type()); break;
    }
    out += buf;
}

void interim_form_error(const Cell* error, char* out, size_t size) {
    std::snprintf(out, size, "%s", interim_report(error).c_str());
}

// Errors are made and formed through these two pointers, so a replacement also takes effect for
// fire_error and print_error.
ErrorMaker g_maker = make_interim_error;
ErrorFormer g_former = interim_form_error;
}  // namespace

void make_interim_error(Cell* result, ErrorId id, const Cell* a1, const Cell* a2,
                        const Cell* a3) {
    NodeId args = 0;
    if (a1 || a2 || a3) {
        // Copy first: an argument inside a series may move when we allocate.
        const Cell none{TYPE_NONE, 0, 0, 0};
        const Cell copies[3] = {a1 ? *a1 : none, a2 ? *a2 : none, a3 ? *a3 : none};
        // All three slots are stored once one argument is given, so a reader can index them
        // without a count; with no arguments the node stays 0.
        args = memory::alloc_cells_holding(3, copies, 3);
    }
    *result = Cell{TYPE_ERROR, uint32_t(id), args, 0};
}

std::string interim_report(const Cell* error) {
    const ErrorId id = error_id_of(error);
    if (uint32_t(id) >= uint32_t(ErrorId::count_)) return "*** Internal Error: invalid error";
    const ErrorInfo& info = error_info(id);
    const Cell* args = error->data2 ? memory::buffer_of(error->data2)->cells() : nullptr;
    std::string text = std::string("*** ") + error_category_title(info.category) + ": ";
    bool first = true;
    // The message is a small template: quoted parts are copied, argN is replaced by argument N,
    // and other characters are skipped. With 7 as first argument, "bad" :arg1 "here" gives: bad 7
    // here.
    for (const char* t = info.message; *t;) {
        if (*t == '"') {
            const char* end = std::strchr(t + 1, '"');
            if (!end) break;
            if (!first) text += ' ';
            text.append(t + 1, end - t - 1);
            first = false;
            t = end + 1;
        } else if (std::strncmp(t, ":arg", 4) == 0 || std::strncmp(t, "arg", 3) == 0) {
            const char* digit = t + (*t == ':' ? 4 : 3);
            // Digits 1 to 3 become indexes 0 to 2; another character falls outside the range and
            // prints none.
            int n = *digit - '1';
            if (!first) text += ' ';
            if (args && n >= 0 && n < 3) interim_arg_text(&args[n], text);
            else text += "none";
            first = false;
            t = digit + 1;
        } else {
            t++;
        }
    }
    return text + "\n*** Where: ???";
}

void set_boot_literals(NodeId block, uint32_t first_index) {
    g_literals = block;
    g_literal_base = first_index;
}

Cell* boot_literal(uint32_t i) {
    // Looked up through the node on each call, so a moved buffer does no harm. With base 100,
    // literal 5 is cell 105.
    return memory::buffer_of(g_literals)->cells() + g_literal_base + i;
}

uint32_t boot_literal_ref(uint32_t i) { return boot_literal(i)->data1; }

void set_error_maker(ErrorMaker maker) { g_maker = maker; }

namespace {
ErrorTracer g_error_tracer = nullptr;
}
void set_error_tracer(ErrorTracer tracer) { g_error_tracer = tracer; }
void set_error_former(ErrorFormer former) { g_former = former; }

void make_error(Cell* result, ErrorId id, const Cell* a1, const Cell* a2, const Cell* a3) {
    g_maker(result, id, a1, a2, a3);
}

void form_error(const Cell* error, char* out, size_t size) { g_former(error, out, size); }

std::string print_error(const Cell* error) {
    char text[2048];
    form_error(error, text, sizeof text);
    const size_t length = std::strlen(text);
    console_out::write_units(text, length, 1, true);
    return std::string(text, length);
}

ErrorId error_id_of(const Cell* error) {
    // An error for which real_q is false holds its id directly in data1, as make_interim_error
    // writes it.
    return error::real_q(error) ? error::id_of(error) : ErrorId(error->data1);
}

namespace {
// Each raiser throws from its own frame: an error's unwinding walks every
// frame twice, and these are the first.
[[noreturn, gnu::always_inline]] inline void raise(ErrorId id, const Cell* a1, const Cell* a2, const Cell* a3) {
    // The arguments may lie on the value stack: make the error before pushing.
    Cell error;
    g_maker(&error, id, a1, a2, a3);
    // Before the value stack exists, the local cell stands in for the slot.
    Cell* slot = stack::initialised() ? stack::push(&error) : &error;
    if (g_error_tracer) [[unlikely]]
        g_error_tracer(slot);
    stack::prepare_error(slot);
    // The exception carries only the kind of flow; the error's details stay in the cell.
    throw Unwind{Flow::error};
}
}  // namespace

void fire_error(ErrorId id, const Cell* a1, const Cell* a2, const Cell* a3) { raise(id, a1, a2, a3); }

void fire_invalid_type(uint32_t type) {
    Cell datatype = datatype_cell(type);
    raise(ErrorId::script_invalid_type, &datatype, nullptr, nullptr);
}

void fire_bad_to(uint32_t type, const Cell* spec) {
    Cell datatype = datatype_cell(type);
    raise(ErrorId::script_bad_to_arg, &datatype, spec, nullptr);
}

void fire_make_error(const Cell* type, const Cell* spec) {
    raise(ErrorId::script_bad_make_arg, type, spec, nullptr);
}

// A value that is not an integer is read as a float, so callers must pass one of these two.
int32_t to_int_checked(const Cell* value) {
    if (value->is(TYPE_INTEGER)) return value->as_int();
    double d = value->as_double();
    // NaN needs its own test because it fails both comparisons. In range, the fraction is cut
    // toward zero: 2.9 gives 2 and -2.9 gives -2.
    if (std::isnan(d) || d > 2147483647.0 || d < -2147483648.0)
        fire_error(ErrorId::script_out_of_range, value);
    return int32_t(d);
}

// Returns the limit left after indenting: level 2 with limit 80 appends 8 spaces and gives 72. The
// result may go negative.
int mold_indent(Cell* buffer, int level, int limit) {
    for (int i = 0; i < level; i++) string::append_ascii(buffer, "    ", 4);
    return limit - 4 * level;
}

}  // namespace zun::support

namespace zun::interpreter {

namespace {
const char* cycle_marker(uint32_t type, bool mold) {
    if (!mold) return "...";
    switch (type) {
    case TYPE_BLOCK:
    case TYPE_HASH: return "[...]";
    case TYPE_PAREN: return "(...)";
    case TYPE_MAP: return "#[...]";
    case TYPE_OBJECT: return "make object! [...]";
    default: return "...";
    }
}
}  // namespace

// False means the value is not being walked already, and buffer and limit are untouched. Otherwise
// the marker replaces its contents, and a molded block's [...] takes 5 off the limit.
bool mold_cycle_marker(const Cell* value, Cell* buffer, int* limit, bool mold) {
    // Objects, errors and ports are walked through their context, any series
    // through its buffer's node.
    const uint32_t type = value->type();
    const bool context = type == TYPE_OBJECT || type == TYPE_ERROR || type == TYPE_PORT;
    NodeId node = context ? value->data1 : value->data2;
    if (!cycles::find(node)) return false;
    const char* marker = cycle_marker(value->type(), mold);
    string::append_c_string(buffer, marker);
    *limit -= int(std::strlen(marker));
    return true;
}

}  // namespace zun::interpreter

namespace zun::cycles {

namespace {
// Entries 0 to g_pos - 1 are the nodes being walked, outermost first.
NodeId* g_base = nullptr;
int g_pos = 0;
}  // namespace

void init() {
    // The array is allocated once and kept; a later init only empties the stack.
    if (!g_base) g_base = static_cast<NodeId*>(runtime::allocate(CAPACITY * sizeof(NodeId)));
    g_pos = 0;
}

void push(NodeId node) {
    g_base[g_pos++] = node;
    // Checked after the store, so the write stays inside the array and at most CAPACITY - 1
    // entries remain. The stack is emptied before the throw, which leaves it usable after the
    // error.
    if (g_pos >= CAPACITY) {
        g_pos = 0;
        support::fire_error(ErrorId::internal_too_deep);
    }
}

void pop() {
    // An extra pop on an empty stack is ignored, as can happen once push has emptied it.
    if (g_pos > 0) g_pos--;
}

// Dropping 3 of 5 leaves 2; dropping more than there are leaves 0.
void drop(int n) { g_pos = n < g_pos ? g_pos - n : 0; }
void reset() { g_pos = 0; }

bool find(NodeId node) {
    for (int i = 0; i < g_pos; i++)
        if (g_base[i] == node) return true;
    return false;
}

int depth() { return g_pos; }

}  // namespace zun::cycles
