#include "startup/library.hpp"

#include <cstdlib>
#include <cstring>

#include "core/collector.hpp"
#include "core/memory.hpp"
#include "core/symbols.hpp"
#include "datatypes/context.hpp"
#include "datatypes/object.hpp"
#include "datatypes/series/block.hpp"
#include "gui/text_platform.hpp"
#include "interpreter/eval.hpp"
#include "interpreter/lexer.hpp"
#include "startup/boot_texts.hpp"
#include "startup/compiled_library.hpp"
#include "interpreter/stack.hpp"
#include "startup/system_object.hpp"

#include "library_modules.inc"

namespace zun::library {

namespace {

// A module starts with its header: the word Zun and a block.
void skip_header(Cell* code) {
    memory::SeriesBuffer* b = memory::buffer_of(code->data2);
    uint32_t count = b->used() / sizeof(Cell);
    Cell* cells = b->head_cell() + code->data1;
    if (count - code->data1 < 2 || !cells[0].is(TYPE_WORD) || !cells[1].is(TYPE_BLOCK)) return;
    if (symbol::name(cells[0].data2) == "Zun") code->data1 += 2;
}

// Every block, paren and path of a module, nested ones too, carries the
// library flag: the evaluator runs them unseen by tracing and error reports.
constexpr uint64_t type_bit(uint32_t t) { return uint64_t(1) << t; }
// The types block::any_block_q answers true for, as one mask.
constexpr uint64_t BLOCK_TYPES = type_bit(TYPE_BLOCK) | type_bit(TYPE_PAREN) | type_bit(TYPE_HASH) |
                                 type_bit(TYPE_PATH) | type_bit(TYPE_LIT_PATH) |
                                 type_bit(TYPE_SET_PATH) | type_bit(TYPE_GET_PATH);
static_assert(TYPE_GET_PATH == TYPE_PATH + 3 && TYPE_HASH < 64);

void mark_library_code(NodeId node) {
    memory::SeriesBuffer* b = memory::buffer_of(node);
    if (b->flags & memory::LIBRARY_FLAG) return;
    b->flags |= memory::LIBRARY_FLAG;
    // Nothing here allocates: the cells stay where they are.
    const Cell* end = b->tail_cell();
    for (const Cell* cell = b->head_cell(); cell < end; ++cell)
        if (const uint32_t t = cell->type(); t < 64 && (BLOCK_TYPES >> t) & 1 && cell->data2)
            mark_library_code(cell->data2);
}

// The words whose literal blocks a module's code hands over once.
struct Makers {
    uint32_t func, function, does, has, context, object, make, object_type;
};

Makers makers() {
    return {symbol::make("func"),    symbol::make("function"), symbol::make("does"),
            symbol::make("has"),     symbol::make("context"),  symbol::make("object"),
            symbol::make("make"),    symbol::make("object!")};
}

bool word_named(const Cell& c, uint32_t symbol) {
    return c.is(TYPE_WORD) && symbol::canonical(c.data2) == symbol::canonical(symbol);
}

bool maker_name(uint32_t s, const Makers& m) {
    for (uint32_t name : {m.func, m.function, m.does, m.has, m.context, m.object, m.make})
        if (symbol::canonical(s) == symbol::canonical(name)) return true;
    return false;
}

void mark_once(const Cell& c) { memory::buffer_of(c.data2)->flags |= memory::ONCE_FLAG; }

bool literal_block(const Cell& c) { return c.is(TYPE_BLOCK) && c.data2 && c.data1 == 0; }

// A module's top-level code runs once, and so does the spec of an object it
// makes there (context, object or make object! and a literal block): the
// spec and body blocks written after func, function, does or has in such
// code reach only the function made from them, which may then keep them
// uncopied (function::build). A spec that sets one of these words is left
// alone, as the words in it may mean something else there.
void mark_handed_once(NodeId node, uint32_t from, const Makers& m) {
    const uint32_t n = memory::buffer_of(node)->used() / sizeof(Cell);
    const Cell* cells = memory::buffer_of(node)->head_cell();  // nothing here allocates
    for (uint32_t i = from; i < n; i++)
        if (cells[i].is(TYPE_SET_WORD) && maker_name(cells[i].data2, m)) return;
    const Cell none = make_cell(TYPE_NONE);
    for (uint32_t i = from; i < n; i++) {
        const Cell& c = cells[i];
        if (!literal_block(c)) continue;
        const Cell& before = i > from ? cells[i - 1] : none;
        const Cell& twice_before = i > from + 1 ? cells[i - 2] : none;
        if (word_named(before, m.context) || word_named(before, m.object) ||
            (word_named(twice_before, m.make) && word_named(before, m.object_type))) {
            mark_handed_once(c.data2, 0, m);
        } else if (word_named(before, m.does)) {
            mark_once(c);
        } else if (literal_block(before) &&
                   (word_named(twice_before, m.function) || word_named(twice_before, m.has))) {
            mark_once(c);
        } else if (literal_block(before) && word_named(twice_before, m.func)) {
            mark_once(before);
            mark_once(c);
        }
    }
}

}  // namespace

// Loading the library leaves little garbage, and a collection in the middle
// of it would cost more than all of it: none runs until the library is in,
// and the first budget counts from there. The stress build still collects,
// to test the loader's paths: at every allocation when ZUN_GC_STRESS_LOAD is
// set, else at every 61st, since collecting the growing library at each of
// its allocations made every stress-build start take most of a minute. Once
// it is in, at every ZUN_GC_STRESS_INTERVAL-th when that is set (the longest
// GUI tests), else at every one.
class NoCollection {
public:
    NoCollection() {
        collector::set_enabled(ZUN_GC_STRESS > 0 && m_was_on);
        if (ZUN_GC_STRESS > 0 && !std::getenv("ZUN_GC_STRESS_LOAD"))
            m_interval = memory::set_stress_interval(61);
    }
    NoCollection(const NoCollection&) = delete;
    NoCollection& operator=(const NoCollection&) = delete;
    ~NoCollection() {
        if (const char* every = std::getenv("ZUN_GC_STRESS_INTERVAL"))
            if (const int n = std::atoi(every); n > 0) m_interval = uint32_t(n);
        if (m_interval) memory::set_stress_interval(m_interval);
        collector::set_enabled(m_was_on);
        memory::restart_budget();
    }

private:
    bool m_was_on = collector::enabled();
    uint32_t m_interval = 0;
};

namespace {

// The module's text decoded into a block on the stack, marked as library code.
Cell* push_module_code(const LibraryModule& m) {
    Cell* code = stack::push_cell();
    boot_texts::load(code, m.bytes, m.size);
    skip_header(code);
    mark_library_code(code->data2);
    mark_handed_once(code->data2, code->data1, makers());
    return code;
}

void run_module(const LibraryModule& m) {
    stack::StackScope scope;
    Cell* code = push_module_code(m);
    if (Flow flow = interpreter::eval_block(code, false); flow != Flow::normal)
        interpreter::raise_pending(flow);
}

bool g_loaded[library_module_count > 0 ? library_module_count : 1];

}  // namespace

void load_all() {
    system_object::LibraryLoad loading;
    NoCollection quiet;
    for (uint32_t i = 0; i < library_module_count; i++) {
        if (library_modules[i].on_demand) continue;
        run_module(library_modules[i]);
        g_loaded[i] = true;
    }
    gui::bind_text_routines();
    compiled_library::bind();
    // Shapes made while the library loaded know no compiled bodies.
    interpreter::note_start_up_values();
    // The library's objects took start-up class ids; a script's first object
    // gets the first run-time one.
    object::end_startup_classes();
    collector::age_start_up();
}

bool load_on_demand(const char* name) {
    for (uint32_t i = 0; i < library_module_count; i++) {
        const LibraryModule& m = library_modules[i];
        if (!m.on_demand || std::strcmp(m.name, name) != 0) continue;
        if (!g_loaded[i]) {
            // Marked loaded first: a module that asks for itself runs once.
            g_loaded[i] = true;
            system_object::LibraryLoad loading;
            run_module(m);
        }
        return true;
    }
    return false;
}

void read_on_demand_texts() {
    for (uint32_t i = 0; i < library_module_count; i++) {
        if (!library_modules[i].on_demand) continue;
        stack::StackScope scope;
        push_module_code(library_modules[i]);
    }
}

uint32_t module_count() { return library_module_count; }
bool module_on_demand(uint32_t i) { return i < library_module_count && library_modules[i].on_demand; }
const char* module_name(uint32_t i) { return i < library_module_count ? library_modules[i].name : ""; }

const uint8_t* module_text(uint32_t i, size_t* size) {
    *size = i < library_module_count ? library_modules[i].size : 0;
    return i < library_module_count ? reinterpret_cast<const uint8_t*>(library_modules[i].bytes) : nullptr;
}

}  // namespace zun::library
