#include "startup/gui_console.hpp"

#include <climits>
#include <cstdint>
#include <cstring>

#include "core/collector.hpp"
#include "core/console_out.hpp"
#include "core/memory.hpp"
#include "core/support.hpp"
#include "core/unicode.hpp"
#include "datatypes/function.hpp"
#include "datatypes/series/block.hpp"
#include "datatypes/series/string.hpp"
#include "datatypes/word.hpp"
#include "interpreter/eval.hpp"
#include "interpreter/stack.hpp"
#include "platform/window.hpp"
#include "services/clipboard.hpp"
#include "services/os_info.hpp"
#include "startup/boot_texts.hpp"
#include "startup/library.hpp"

namespace zun::gui_console {

namespace {

// [gui-console-ctx/terminal/vprint <text> <new-line?>]: the hooks fill in the
// two arguments. Library code: the console's own work stays out of traces.
Cell g_vprint_call = make_cell(TYPE_NONE);

void mark_call() { collector::mark_cells(&g_vprint_call, &g_vprint_call + 1); }

Cell* vprint_call() {
    if (g_vprint_call.is(TYPE_NONE)) {
        constexpr const char* text = "gui-console-ctx/terminal/vprint none none";
        stack::StackScope scope;
        Cell* made = stack::push_cell();
        boot_texts::load(made, text, std::strlen(text));
        memory::buffer_of(made->data2)->flags |= memory::LIBRARY_FLAG;
        g_vprint_call = *made;
    }
    return &g_vprint_call;
}

// A print from deep recursion fails in the printing call, before the
// console's own code runs out of stack.
void need_stack_room() {
    constexpr ptrdiff_t FRAMES_LEFT = 60, CELLS_LEFT = 80;
    if (stack::g_frame_end - stack::g_frame_top <= FRAMES_LEFT || stack::g_end - stack::g_top <= CELLS_LEFT)
        support::fire_error(ErrorId::internal_stack_overflow);
}

// Called by print and prin with the formed text.
void print_value_hook(const Cell* text, int newline) {
    need_stack_room();
    Cell* call = vprint_call();
    Cell* args = block::head_cell(call) + call->data1;
    args[1] = *text;
    args[2] = make_cell(TYPE_LOGIC, newline ? 1 : 0);
    stack::StackScope scope;
    if (Flow flow = interpreter::eval_block(call, false); flow != Flow::normal) interpreter::raise_pending(flow);
}

// Called by the runtime's low-level printers with the UTF-8 they wrote; a
// negative length runs to the NUL. Their text continues the current line.
void print_text_hook(const void* bytes, int length, int flags) {
    const char* text = static_cast<const char*>(bytes);
    size_t count = length < 0 ? std::strlen(text) : size_t(length);
    if (count >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) text += 3, count -= 3;
    stack::StackScope scope;
    const Cell* str = os_info::push_text(text, count);
    print_value_hook(str, flags);
}

// Once: a second call would print everything twice.
routine::MachineResult add_gui_print(Cell* args) {
    static bool added = false;
    if (!added) {
        collector::register_marker(mark_call);
        console_out::add_hooks(print_value_hook, print_text_hook);
    }
    added = true;
    args[0] = make_cell(TYPE_NONE);
    return {};
}

// Milliseconds between the caret's blinks; -1 when the desktop switched
// blinking off.
routine::MachineResult caret_blink_time(Cell*) {
    const win::DesktopSettings& s = win::desktop_settings();
    if (!s.caret_blinks || s.caret_blink_time > uint32_t(INT32_MAX)) return {-1, 0.0};
    return {int32_t(s.caret_blink_time), 0.0};
}

// The console's module, left out of start-up: only the graphical console
// needs it.
routine::MachineResult load_module(Cell* args) {
    library::load_on_demand(MODULE);
    args[0] = make_cell(TYPE_NONE);
    return {};
}

// The primary selection (X11's PRIMARY): the console's mouse selection owns
// it, the middle button pastes it. Reading answers none when there is none.
routine::MachineResult read_primary(Cell* args) {
    std::string text;
    if (clipboard::read_primary_text(&text)) args[0] = *string::load_c_text(text.data(), uint32_t(text.size()), 0);
    else args[0] = make_cell(TYPE_NONE);
    return {};
}
routine::MachineResult write_primary(Cell* args) {
    Cell text = args[0];
    int32_t limit = -1;
    const char* utf8 = unicode::to_utf8(&text, &limit);
    clipboard::write_primary_text(utf8 ? utf8 : "");
    args[0] = make_cell(TYPE_NONE);
    return {};
}

// A block, not words: the hooks need the console's object, and no script
// must reach them without it.
Cell* push_routines() {
    Cell* block = block::push_new(5);
    Cell* made = stack::push_cell();  // each routine kept while it is appended
    *made = boot_texts::make_routine("", add_gui_print);
    block::append_cell(block, made);
    *made = boot_texts::make_routine("return: [integer!]", caret_blink_time, TYPE_INTEGER);
    block::append_cell(block, made);
    *made = boot_texts::make_routine("", load_module);
    block::append_cell(block, made);
    *made = boot_texts::make_routine("", read_primary);
    block::append_cell(block, made);
    *made = boot_texts::make_routine("text [string!]", write_primary, routine::NO_RETURN_TYPE, true);
    block::append_cell(block, made);
    stack::pop(1);
    return block;
}

}  // namespace

void install() {
    stack::StackScope scope;
    Cell* routines = push_routines();
    Cell word = *word::make_global("_gui-console-routines");
    word::set_value(&word, routines);
}

}  // namespace zun::gui_console
