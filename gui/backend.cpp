/*
 * Carries window messages to the language-level handler system/view/awake and its answer back to
 * the window layer. do_events takes a message and gives it to pre_dispatch, which turns it into
 * events through dispatch_event; call_awake runs the handler inside guarded, and an answer below 1
 * keeps the message from DispatchMessage. Window procedures join the same path through report and
 * report_message. g_current points at the message being handled, so each nested dispatch saves and
 * restores it. Faces live in g_slots, and a window stores the index of its own. init comes first,
 * since it installs the hooks and the collector's marker.
 */
#include "gui/backend.hpp"
#include "gui/camera_face.hpp"

#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/collector.hpp"
#include "core/console_out.hpp"
#include "core/runtime.hpp"
#include "core/support.hpp"
#include "core/symbols.hpp"
#include "datatypes/context.hpp"
#include "datatypes/object.hpp"
#include "datatypes/pair.hpp"
#include "datatypes/point.hpp"
#include "datatypes/series/block.hpp"
#include "datatypes/time.hpp"
#include "datatypes/triple.hpp"
#include "datatypes/tuple.hpp"
#include "draw/window_target.hpp"
#include "gui/error_box.hpp"
#include "gui/event.hpp"
#include "gui/face.hpp"
#include "gui/menus.hpp"
#include "gui/widget.hpp"
#include "interpreter/eval.hpp"
#include "interpreter/stack.hpp"
#include "platform/controls/combobox.hpp"
#include "platform/controls/controls.hpp"
#include "platform/window.hpp"
#include "services/clipboard.hpp"
#include "startup/boot_texts.hpp"

namespace zun::gui {

using namespace win;

namespace {

// do_events raises loop_depth and running but lowers only running. A loop_depth that is smaller
// after a handler than before it tells dispatch_event that a loop is to end.
LoopCounters g_counters;
bool g_tried = false;
bool g_open = false;
std::string g_error;
// The window the last real mouse move went to, 0 once the pointer has left it. pre_dispatch
// compares against it to find out when the pointer enters a window.
HWND g_hover = 0;
bool g_in_size_move = false;
event::Message g_static_message;
const event::Message* g_current = nullptr;

// Face slots, marked by the collector; a window's long 60 holds slot + 1.
std::vector<Cell> g_slots;
std::vector<uint32_t> g_free_slots;
// [system/view/awake <event>]: the call dispatch evaluates.
Cell g_awake_call = make_cell(TYPE_NONE);
Cell g_refresh_call = make_cell(TYPE_NONE);

// The collector learns of these cells only here, so a face held by nothing but its window stays
// alive through its slot. Freed slots hold none, which is why marking the whole range keeps no
// dropped face.
void mark_slots() {
    if (!g_slots.empty()) collector::mark_cells(g_slots.data(), g_slots.data() + g_slots.size());
    collector::mark_cells(&g_awake_call, &g_awake_call + 1);
    collector::mark_cells(&g_refresh_call, &g_refresh_call + 1);
}

// The window's long is used as the index into g_slots as it stands. 0 means no face, for a dead
// window too, and take_slot never hands out entry 0.
uint32_t slot_of(HWND hwnd) {
    if (!IsWindow(hwnd)) return 0;
    return uint32_t(GetWindowLong(hwnd, LONG_FACE));
}


// ---- hooks of event! ----------------------------------------------------

uint32_t hook_event_window(const event::Message& msg) {
    // The walk climbs through the parents, so a message for an inner window without a face counts
    // for the nearest window around it that has one.
    for (HWND w = msg.window; w; w = GetAncestor(w, GA_PARENT))
        if (slot_of(w)) return w;
    return 0;
}
bool hook_face_of(uint32_t w, Cell* out) { return face_of_window(w, out); }
uint32_t hook_root_owner(uint32_t w) { return GetAncestor(w, GA_ROOTOWNER); }
void hook_client_origin(uint32_t w, int32_t* x, int32_t* y) {
    POINT p;
    ClientToScreen(w, &p);
    *x = p.x, *y = p.y;
}
double hook_scale() { return scale(); }
bool hook_pair_sized(uint32_t w) { return (GetWindowLong(w, LONG_CREATION) & CREATION_PAIR_SIZE) != 0; }
int32_t hook_track(uint32_t w, int bar) {
    SCROLLINFO si;
    si.fMask = SIF_TRACKPOS;
    return GetScrollInfo(w, bar, &si) ? si.nTrackPos : 0;
}
void hook_message_pos(int32_t* x, int32_t* y) {
    // Both halves are signed: on a monitor left of the primary one the low word may be 0xFFF6,
    // which the int16_t cast turns into -10 where a plain mask would give 65526.
    const uint32_t pos = GetMessagePos();
    *x = int16_t(pos & 0xFFFF), *y = int16_t(pos >> 16);
}
bool hook_key_down(uint32_t vk) { return (GetKeyState(int(vk)) & 0x8000) != 0; }
uint32_t hook_map_vk(uint32_t code, uint32_t type) { return MapVirtualKey(code, type); }
int32_t hook_vk_scan(uint32_t ch) { return VkKeyScan(char32_t(ch)); }
uint32_t hook_style(uint32_t w) { return uint32_t(GetWindowLong(w, GWL_STYLE)); }
bool hook_post(const event::Message& m) {
    return PostMessage(m.window, m.message, WPARAM(m.wparam), LPARAM(m.lparam));
}
MSG to_msg(const event::Message& m) {
    MSG msg;
    msg.hwnd = m.window, msg.message = m.message, msg.wParam = WPARAM(m.wparam);
    msg.lParam = LPARAM(m.lparam), msg.time = m.time, msg.pt = {m.x, m.y};
    return msg;
}
// One turn of the loop for a message that was never queued, without key translation or the Escape
// check. It works on a copy because pre_dispatch may clear bits of wparam, and an answer below 1
// drops the message as in do_events.
void hook_dispatch_now(const event::Message& m) {
    event::Message copy = m;
    if (pre_dispatch(copy) < 1) return;
    const event::Message* saved = g_current;
    g_current = &copy;
    const MSG msg = to_msg(copy);
    DispatchMessage(&msg);
    g_current = saved;
}
void hook_window_state(uint32_t w, uint32_t code) { send_window_state(w, code); }

void install_hooks() {
    event::WindowLayer layer;
    layer.event_window = hook_event_window;
    layer.face_of = hook_face_of;
    layer.root_owner = hook_root_owner;
    layer.client_origin = hook_client_origin;
    layer.scale = hook_scale;
    layer.pair_sized = hook_pair_sized;
    layer.scroll_track_position = hook_track;
    layer.message_pos = hook_message_pos;
    layer.key_down = hook_key_down;
    layer.map_virtual_key = hook_map_vk;
    layer.vk_key_scan = hook_vk_scan;
    layer.window_style = hook_style;
    layer.post_message = hook_post;
    layer.dispatch_now = hook_dispatch_now;
    layer.window_state = hook_window_state;
    layer.list_item_at = widget::list_item_at;
    event::set_window_layer(layer);
}

// ---- awake ---------------------------------------------------------------

const Cell* field_of(const Cell* object, const char* name) {
    // A null object answers null, so lookups can be nested: a missing "view" makes the search for
    // "awake" in it null as well.
    if (!object || !object->is(TYPE_OBJECT)) return nullptr;
    const int32_t i = context::find_word(object->data1, symbol::make(name), true);
    return i < 0 ? nullptr : object::values_base(object) + i;
}

bool awake_is_function() {
    const Cell* system = context::find_word_value(symbol::make("system"), context::global());
    const Cell* awake = field_of(field_of(system, "view"), "awake");
    return awake && awake->is(TYPE_FUNCTION);
}

void echo_to_consoles(const std::string& report);

// Runs the work under a try-all frame: nothing it raises leaves here but a
// halt; an error is printed once. Answers the work's answer, or 1.
template <class Work>
int guarded(Work&& work) {
    // The three stack positions are taken before the frames are pushed and put back on each way
    // out, so the work may leave the stack at any height. Whatever it leaves there is lost: a
    // result has to be copied out inside the work.
    Cell* const top = stack::g_top;
    Cell* const base = stack::g_base;
    stack::CallFrame* const frames = stack::g_frame_top;
    stack::push_native_frame(nullptr);
    static Cell anon = make_cell(TYPE_NONE);
    stack::push_try_all_frame(&anon);
    // Stays 1 when the work is cut short by an error or a stray throw, so a failing handler lets
    // its message go on to the window.
    int answer = 1;
    std::string report;
    const interpreter::EvalState state = interpreter::eval_state();
    try {
        answer = work();
    } catch (const PendingFlow&) {
        // throws, returns and exits stop at the frame, silently
    } catch (const Unwind& u) {
        // A halt goes on to the callers, but the stack is put back first, because the lines after
        // the try block are not reached.
        if (u.code != Flow::error) {
            stack::g_frame_top = frames, stack::g_base = base, stack::g_top = top;
            throw;
        }
        interpreter::restore_eval_state(state);
        stack::adjust_after_error();
        report = support::print_error(stack::top());
        cycles::reset();
    }
    stack::g_frame_top = frames;
    stack::g_base = base;
    stack::g_top = top;
    // Done last, on the restored stack, because echo_to_consoles enters guarded again to run the
    // hooks.
    if (!report.empty()) echo_to_consoles(report);
    return answer;
}

// The report of an error a handler let escape goes to the console hooks
// too, so the graphical console shows it in its window; a failure of the
// hooks themselves is printed, not passed to them again.
void echo_to_consoles(const std::string& report) {
    static bool echoing = false;
    if (echoing || console_out::text_hook_count() == 0) return;
    echoing = true;
    const std::string line = report + "\n";
    guarded([&] {
        console_out::call_output_hooks(line.data(), int(line.size()), 0);
        return 1;
    });
    echoing = false;
}

// Evaluates a block guarded. Answers 0 when the result is the word `stop`,
// else 1.
int eval_guarded(Cell* code, Cell* result = nullptr) {
    return guarded([&] {
        if (interpreter::eval_block(code, true) != Flow::normal) return 1;
        const Cell* value = stack::top();
        // Copied before guarded puts the stack back. When the evaluation fails or ends in another
        // flow, the result is left untouched, so the caller must have given it a value.
        if (result) *result = *value;
        if (!value->is(TYPE_WORD)) return 1;
        return symbol::canonical(value->data2) == symbol::canonical(symbol::make("stop")) ? 0 : 1;
    });
}

// A block made once from source text, kept in a marked cell.
Cell* kept_block(Cell* cell, const char* text) {
    // A none cell means not loaded yet. Later calls ignore the text and answer the same block, so
    // changes made to it persist; the cell has to be one that mark_slots marks.
    if (cell->is(TYPE_NONE)) {
        stack::StackScope scope;
        Cell* made = stack::push_cell();
        boot_texts::load(made, text, std::strlen(text));
        *cell = *made;
    }
    return cell;
}

// Calls system/view/awake with the event (see eval_guarded).
int call_awake(const Cell* event_cell) {
    if (!awake_is_function()) return 1;
    // The block holds two values, the path at 0 and a placeholder at 1. The event overwrites the
    // placeholder, so one block serves every call without loading the source again.
    block::head_cell(kept_block(&g_awake_call, "system/view/awake none"))[1] = *event_cell;
    return eval_guarded(&g_awake_call);
}

}  // namespace

void eval_guarded_value(Cell* code, Cell* result) { eval_guarded(code, result); }

// ---- start-up ------------------------------------------------------------

bool init() {
    // Later calls repeat the first answer. g_tried is set before the opening is attempted, so a
    // failed one is not tried again and its reason stays in g_error for display_error.
    if (g_tried) return g_open;
    g_tried = true;
    g_open = win::is_open() || open_from_environment(&g_error);
    if (!g_open) return false;
    collector::register_marker(mark_slots);
    // at exit the windows go without their faces: the runtime is gone by then
    std::atexit([] { shutdown(); });
    install_hooks();
    set_dpi(cursor_monitor_dpi());
    win::register_system_controls();
    clipboard::install_edit_clipboard();  // EDIT's clipboard keys on the real clipboard
    register_classes();
    widget::register_classes();
    // only a program that shows a window of its own is a windowed one: a
    // script run from a terminal keeps its errors on the terminal
    runtime::set_error_box_hook([](const char* caption, const char* text) {
        return face_window_shown() && show_error_box(caption, text);
    });
    return true;
}

bool display_open() { return g_open; }

// The monitors changed: the language-level refresh-screens rebuilds the
// screen faces, when the GUI engine has defined it.
void refresh_screens() {
    // The block looks for the word before using it, so until it is defined the evaluation yields
    // none instead of raising an error.
    eval_guarded(kept_block(&g_refresh_call,
                            "if all [find words-of system/view/platform 'refresh-screens"
                            " function? get in system/view/platform 'refresh-screens] [system/view/platform/refresh-screens]"));
}
const std::string& display_error() { return g_error; }

void shutdown() {
    if (!g_open) return;
    runtime::set_error_box_hook(nullptr);
    // With the table empty, the slot number in a window still open lies past its end.
    // face_of_window then answers false, and messages sent while the layer closes reach no face.
    g_slots.clear();
    g_free_slots.clear();
    // Has to come before win::close, since the render records draw on surfaces that the window
    // layer retains.
    draw::release_all_render_targets();
    camera_face::stop_all();
    win::close();
    g_open = false;
    // Lets a later init open the display again; without it, init would go on answering false.
    g_tried = false;
    event::set_window_layer(event::WindowLayer{});
}

LoopCounters& counters() { return g_counters; }
uint32_t hover_window() { return g_hover; }

// ---- face slots ------------------------------------------------------------

uint32_t take_slot(const Cell* face) {
    if (g_slots.empty()) g_slots.push_back(make_cell(TYPE_NONE));  // slot 0: none
    // The slot freed last is reused first. The first two faces get slots 1 and 2; after
    // free_slot(1) the next face gets 1 again, and the table grows only when no slot is free.
    if (!g_free_slots.empty()) {
        const uint32_t s = g_free_slots.back();
        g_free_slots.pop_back();
        g_slots[s] = *face;
        return s;
    }
    g_slots.push_back(*face);
    return uint32_t(g_slots.size() - 1);
}

void free_slot(uint32_t slot) {
    // Slot 0 and numbers past the end are ignored, which covers windows destroyed after shutdown
    // has emptied the table. A slot must be freed only once, or it would be listed twice and given
    // to two faces.
    if (slot == 0 || slot >= g_slots.size()) return;
    g_slots[slot] = make_cell(TYPE_NONE);
    g_free_slots.push_back(slot);
}

bool face_window_shown() {
    for (const HWND top : EnumWindows())
        if (IsWindowVisible(top) && slot_of(top)) return true;
    return false;
}

// Writes out only when it answers true. No slot, a slot past the end and a freed slot (none, so
// not an object) all answer false.
bool face_of_window(uint32_t hwnd, Cell* out) {
    const uint32_t s = slot_of(hwnd);
    if (s == 0 || s >= g_slots.size() || !g_slots[s].is(TYPE_OBJECT)) return false;
    *out = g_slots[s];
    return true;
}

// ---- the loop ----------------------------------------------------------------

const event::Message* current_message() { return g_current; }

void ensure_current_message() {
    // A message already being dispatched is kept. Otherwise an empty one with the last pointer
    // position stands in, and it stays current until reset_current_message.
    if (g_current) return;
    g_static_message = event::Message{};
    const uint32_t pos = win::is_open() ? GetMessagePos() : 0;
    g_static_message.x = int16_t(pos & 0xFFFF);
    g_static_message.y = int16_t(pos >> 16);
    g_current = &g_static_message;
}

void reset_current_message() { g_current = nullptr; }

namespace {
// The modal window that Escape closes, as a dialog box's Cancel does: the
// window face of the key's window when it is modal and enabled, 0 otherwise
// (also while a drop-down list is open: Escape closes that).
HWND escape_closes(const event::Message& m) {
    if ((m.message != WM_KEYDOWN && m.message != WM_SYSKEYDOWN) || (m.wparam & 0xFFFF) != VK_ESCAPE) return 0;
    const HWND top = GetAncestor(m.window, GA_ROOT);
    Cell wf;
    if (!top || !IsWindowEnabled(top) || !(GetWindowLong(top, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME) ||
        !face_of_window(top, &wf) || !face::type_is(&wf, "window"))
        return 0;
    // Focus may sit in an edit field inside the combo box, so the walk goes from the focused
    // window up to the top one.
    for (HWND c = GetFocus(); c && c != top; c = GetParent(c))
        if (GetClassName(c) == WC_COMBOBOX && SendMessage(c, CB_GETDROPPEDSTATE, 0, 0)) return 0;
    return top;
}
}  // namespace

bool do_events(bool no_wait) {
    if (!init()) return false;
    event::State& es = event::state();
    const int32_t forced = es.forced_flags;
    es.forced_flags = -1;
    bool any = false;
    // Only a waiting loop is counted. A no_wait call handles at most one message and must not use
    // up an exit meant for the loops around it.
    if (!no_wait) g_counters.loop_depth++, g_counters.running++;
    MSG msg;
    for (;;) {
        if (no_wait) {
            if (!PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) break;
        } else if (GetMessage(&msg) <= 0) {
            break;
        }
        any = true;
        event::Message m{msg.hwnd, msg.message, uint64_t(msg.wParam), uint64_t(msg.lParam),
                         msg.time, msg.pt.x, msg.pt.y};
        const bool pass = pre_dispatch(m) >= 1;
        // Asked before the dispatch: Escape closes an open drop-down list there, and a later check
        // would find it closed and close the window as well.
        const HWND escaped = pass ? escape_closes(m) : 0;
        if (pass) {
            const event::Message* saved = g_current;
            g_current = &m;
            // Built from m, not msg, because pre_dispatch may have cleared the SYNTHETIC bit,
            // which the window must not see.
            MSG out = to_msg(m);
            out.lPrivate = msg.lPrivate;
            TranslateMessage(&out);
            DispatchMessage(&out);
            g_current = saved;
        }
        // The dispatch may have destroyed the window, hence the second check. The close is posted,
        // so it arrives as a message of its own in a later turn.
        if (escaped && IsWindow(escaped)) PostMessage(escaped, WM_SYSCOMMAND, SC_CLOSE, 0);
        if (no_wait) break;
    }
    if (!no_wait) {
        g_counters.running--;
        // never below 0: loops ended by exit-event-loop must not keep a
        // later last window from ending the loops around it
        g_counters.pending_exits = std::max(0, g_counters.pending_exits - 1);
        // Passes the exit on to the loop around this one. With pending_exits at 2, the inner loop
        // leaves 1 and posts a quit; the outer one then leaves 0 and posts none.
        if (g_counters.pending_exits > 0) PostQuitMessage(0);
    }
    es.forced_flags = forced;
    return any;
}

int dispatch_event(const event::Message& msg, uint32_t flags, uint32_t type) {
    std::optional<uint32_t> payload = event::payload_for(type, msg, flags);
    // No payload means the message makes no event of this type: the handler is not called, and 1
    // lets the message go on.
    if (!payload) return 1;
    // May change the payload through the pointer, so it has to run before the event is made from
    // it.
    widget::before_dispatch(msg, flags, type, &*payload);
    const Cell ev = *event::set_os_event(type, msg, *payload);
    const int32_t depth = g_counters.loop_depth;
    const event::Message* saved = g_current;
    const int answer = call_awake(&ev);
    g_current = saved;
    // A handler ends a loop by lowering loop_depth. The quit message posted here makes GetMessage
    // answer 0, which breaks the loop in do_events.
    if (g_counters.loop_depth < depth) PostQuitMessage(0);
    return answer;
}

namespace {

bool enabled_face_window(HWND w) { return slot_of(w) && IsWindowEnabled(w); }

// gui/face-enabled?: false when the face or a face it sits in has enabled?
// false; a parent chain deeper than any window stops the walk.
bool face_enabled(HWND w) {
    Cell face;
    if (!face_of_window(w, &face)) return true;
    // Climbs from the face through its parents and ends at the first value that is no object or
    // has too few fields to be a face. The bound of 1000 also ends a chain that loops back on
    // itself.
    for (int depth = 0; depth < 1000 && face.is(TYPE_OBJECT) && object::field_count(&face) >= face::FACETS;
         depth++) {
        const Cell* on = face::facet(&face, face::ENABLED);
        if (on->is(TYPE_LOGIC) && !on->data1) return false;
        face = *face::facet(&face, face::PARENT);
    }
    return true;
}

bool all_over_q(HWND w) {
    Cell face;
    if (!face_of_window(w, &face)) return false;
    return face::has_flag(&face, "all-over");
}

}  // namespace

int pre_dispatch(event::Message& m) {
    // These flags are read from wparam and hold only for mouse messages. The key cases pass 0
    // instead, because their wparam is a key code.
    const uint32_t flags = event::mouse_key_flags(m.wparam) | event::key_state_flags(false);
    event::State& es = event::state();
    switch (m.message) {
    case WM_MOUSEMOVE:
        // A made move skips the position and hover tests and leaves g_hover alone. It reports to
        // an enabled window even when the pointer has not moved.
        if (m.wparam & event::mk::SYNTHETIC) {
            m.wparam &= ~uint64_t(event::mk::SYNTHETIC);
            if (IsWindowEnabled(m.window)) dispatch_event(m, flags, event::OVER);
            return 1;
        }
        // A move to the same point is dropped before the handler or the window sees it.
        // WM_MOUSELEAVE resets the position, so entering again at the old point is reported.
        if (int64_t(m.lparam) == es.last_mouse_position) return 0;
        es.last_mouse_position = int64_t(m.lparam);
        if (enabled_face_window(m.window) && (m.window != g_hover || all_over_q(m.window))) {
            // Leave tracking ends with each WM_MOUSELEAVE, so it is asked for anew at every entry.
            if (m.window != g_hover) {
                TRACKMOUSEEVENT tme;
                tme.dwFlags = TME_LEAVE;
                tme.hwndTrack = m.window;
                TrackMouseEvent(&tme);
            }
            dispatch_event(m, flags, event::OVER);
        }
        // Set after the event, so during the handler hover_window still answers the window the
        // pointer came from.
        g_hover = m.window;
        return 1;
    case WM_MOUSELEAVE:
        es.last_mouse_position = -1;
        dispatch_event(m, flags | event::F_AWAY, event::OVER);
        // The move into the next window may be handled before this leave; g_hover then names that
        // window already and must stay.
        if (m.window == g_hover) g_hover = 0;
        return 1;
    case WM_MOUSEWHEEL:
        return dispatch_event(m, event::mouse_key_flags(m.wparam), event::WHEEL);
    case WM_LBUTTONDOWN:
        menus::clear_context_menu();
        return dispatch_event(m, flags, event::DOWN);
    case WM_LBUTTONUP: {
        const bool synthetic = (m.wparam & event::mk::SYNTHETIC) != 0;
        m.wparam &= ~uint64_t(event::mk::SYNTHETIC);
        Cell face;
        if (GetCapture() == m.window && face_of_window(m.window, &face) && face::type_is(&face, "base"))
            ReleaseCapture();
        const int answer = dispatch_event(m, flags, event::UP);
        // A made release reaches a disabled button, which a real one never
        // does: unpushed, the button clicks no action when it takes it.
        if (synthetic && !face_enabled(m.window)) SendMessage(m.window, BM_SETSTATE, 0, 0);
        return answer;
    }
    case WM_LBUTTONDBLCLK:
        menus::clear_context_menu();
        // The system sends the double click in place of the second button press, so a DOWN is
        // reported first and each UP keeps its DOWN.
        dispatch_event(m, 0, event::DOWN);
        dispatch_event(m, flags, event::DBL_CLICK);
        return 1;
    case WM_RBUTTONDOWN: {
        if (GetCapture()) return 1;
        es.menu_x = int16_t(m.lparam & 0xFFFF);
        es.menu_y = int16_t((m.lparam >> 16) & 0xFFFF);
        POINT screen{es.menu_x, es.menu_y};
        ClientToScreen(m.window, &screen);
        menus::clear_context_menu();
        const int answer = dispatch_event(m, flags, event::ALT_DOWN);
        return menus::show_context_menu(m, screen.x, screen.y) ? 0 : answer;
    }
    case WM_RBUTTONUP: return dispatch_event(m, flags, event::ALT_UP);
    case WM_MBUTTONDOWN: return dispatch_event(m, flags, event::MID_DOWN);
    case WM_MBUTTONUP: return dispatch_event(m, flags, event::MID_UP);
    case WM_XBUTTONDOWN: return dispatch_event(m, flags, event::AUX_DOWN);
    case WM_XBUTTONUP: return dispatch_event(m, flags, event::AUX_UP);
    case WM_KEYDOWN: {
        const int answer = dispatch_event(m, 0, event::KEY_DOWN);
        // KEY follows KEY_DOWN only when the handler did not answer stop, last_key is not -1 and
        // the key is no modifier. Shift gives 0x10 or 0xA0, for example, and so only KEY_DOWN.
        // When KEY is sent, its answer replaces the first.
        const int32_t last = es.last_key;
        const bool modifier = last == 0x10 || last == 0x11 || (last >= 0xA0 && last <= 0xA5);
        if (answer != 0 && last != -1 && !modifier) return dispatch_event(m, 0, event::KEY);
        return answer;
    }
    case WM_SYSKEYDOWN: return dispatch_event(m, 0, event::KEY_DOWN);
    case WM_KEYUP:
    case WM_SYSKEYUP: return dispatch_event(m, 0, event::KEY_UP);
    case WM_CHAR:
        es.last_key = -1;
        return dispatch_event(m, 0, event::KEY);
    default: return 1;
    }
}

// Dispatches an event for a window outside the loop's own dispatch (window
// procedures): the current message gets the window and lParam first.
int report(HWND hwnd, uint32_t type, uint32_t flags, LPARAM lparam, bool set_lparam) {
    // Makes g_current non-null for the copy below. The event takes its time and pointer position
    // from that message, and also its lparam unless set_lparam is given. pre_dispatch is not
    // involved, so hover and key state stay as they are.
    ensure_current_message();
    event::Message m = *g_current;
    m.window = hwnd;
    if (set_lparam) m.lparam = uint64_t(lparam);
    const event::Message* saved = g_current;
    g_current = &m;
    const int answer = dispatch_event(m, flags, type);
    g_current = saved;
    return answer;
}

// As report, for a message other than the one being dispatched (a window's
// own scroll bar).
int report_message(HWND hwnd, UINT message, WPARAM wp, LPARAM lp, uint32_t type, uint32_t flags) {
    ensure_current_message();
    event::Message m = *g_current;
    // wparam and lparam are replaced along with the message number, because payload_for reads the
    // event's data from them. Time and pointer position still come from the current message.
    m.window = hwnd, m.message = message, m.wparam = uint64_t(wp), m.lparam = uint64_t(lp);
    const event::Message* saved = g_current;
    g_current = &m;
    const int answer = dispatch_event(m, flags, type);
    g_current = saved;
    return answer;
}

bool in_size_move() { return g_in_size_move; }
void set_in_size_move(bool on) { g_in_size_move = on; }

}  // namespace zun::gui
