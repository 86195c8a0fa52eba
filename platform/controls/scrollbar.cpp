// SCROLLBAR (SB_CTL): a bar of its own telling its parent what the user asks
// (WM_HSCROLL / WM_VSCROLL, the control in lParam). It never moves its own
// position: the application sets it; only the dragged thumb follows the pointer.
#include <algorithm>

#include "platform/controls/control_draw.hpp"
#include "platform/window_internal.hpp"

namespace zun::win::controls {

namespace {

// Draws a scroll bar and turns presses, drags, held buttons and keys into scroll messages for the
// parent. Both painting and hit testing take their layout from geometry, so what is drawn and what
// is pressed agree. A press captures the mouse and records the held part; a timer then repeats
// arrows and troughs, while pointer moves drive the thumb, until end_hold clears the state and
// tells the parent. The SBM_ messages that change the range, page or position pass through
// set_info, which keeps the three consistent.
enum Part { None, ArrowUp, PageUp, Thumb, PageDown, ArrowDown };

struct ScrollBar : ControlBase {
    // Starts with the range 0 to 100 and page 0, which geometry draws as a square thumb.
    SCROLLINFO si{sizeof(SCROLLINFO), 0, 0, 100, 0, 0, 0};
    Part held = None;        // the part a left press holds
    POINT pointer;           // the last pointer position while held
    int32_t grab_offset = 0; // pointer within the thumb at the press
    bool dragging = false;
};

StateTable<ScrollBar> g_bars;
constexpr uintptr_t k_repeat_timer = 1;

bool vertical(HWND hwnd) { return style_of(hwnd) & SBS_VERT; }

// The bar's geometry along its length.
struct Geometry {
    int32_t length = 0, arrow = 0, thumb_start = 0, thumb_len = 0;
    int32_t track_start() const { return arrow; }
    int32_t track_len() const { return std::max(0, length - 2 * arrow); }
};

// The largest distance from nMin that the position can have. With 0 to 99 and page 10 it is 99 - 9
// = 90, so the last page ends exactly at 99; pages 0 and 1 both give 99.
int64_t scroll_span(const SCROLLINFO& si) {  // positions the thumb can take, less one
    return std::max<int64_t>(int64_t(si.nMax) - si.nMin - std::max<int64_t>(int64_t(si.nPage) - 1, 0), 0);
}

// Lays out the arrows and the thumb in client pixels along the bar. A thumb_len of 0 means there
// is no thumb, which part_at and paint both check for. With a 200 pixel track, range 0 to 99 and
// page 10, the thumb is 20 long if the minimum allows it, and position 45 puts it 45 * 180 / 90 =
// 90 pixels into the track.
Geometry geometry(HWND hwnd, const ScrollBar& b) {
    RECT r;
    GetClientRect(hwnd, &r);
    bool v = vertical(hwnd);
    Geometry g;
    g.length = v ? r.height() : r.width();
    int32_t thick = v ? r.width() : r.height();
    // On a bar shorter than two full arrows, each arrow gets half the length so that they never
    // overlap.
    g.arrow = std::min(thick, g.length / 2);
    int64_t range = int64_t(b.si.nMax) - b.si.nMin + 1;
    int32_t track = g.track_len();
    // A range of one position, a disabled window or a track too short for the smallest thumb
    // leaves only the arrows.
    if (range <= 1 || !IsWindowEnabled(hwnd) || track < scaled(hwnd, 8)) return g;
    int32_t min_thumb = scaled(hwnd, 8);
    g.thumb_len = b.si.nPage ? static_cast<int32_t>(track * int64_t(b.si.nPage) / range) : thick;
    g.thumb_len = std::clamp(g.thumb_len, std::min(min_thumb, track), track);
    int64_t span = scroll_span(b.si);
    // During a drag the thumb is placed by the tracked position, since nPos stays put until the
    // application sets it.
    int32_t pos = b.dragging ? b.si.nTrackPos : b.si.nPos;
    g.thumb_start = g.track_start() +
                    (span ? static_cast<int32_t>((int64_t(pos) - b.si.nMin) * (track - g.thumb_len) / span) : 0);
    return g;
}

Part part_at(HWND hwnd, const ScrollBar& b, POINT p) {
    RECT r;
    GetClientRect(hwnd, &r);
    if (!inside(r, p.x, p.y)) return None;
    Geometry g = geometry(hwnd, b);
    int32_t at = vertical(hwnd) ? p.y : p.x;
    if (at < g.arrow) return ArrowUp;
    if (at >= g.length - g.arrow) return ArrowDown;
    // Without a thumb the space between the arrows is dead: a press there starts no hold.
    if (!g.thumb_len) return None;
    if (at < g.thumb_start) return PageUp;
    if (at >= g.thumb_start + g.thumb_len) return PageDown;
    return Thumb;
}

void send_scroll(HWND hwnd, WPARAM code, int32_t pos = 0) {
    scroll_parent(hwnd, vertical(hwnd), static_cast<UINT>(code), pos);
}

WPARAM code_of(Part part) {
    switch (part) {
        case ArrowUp: return SB_LINEUP;
        case ArrowDown: return SB_LINEDOWN;
        case PageUp: return SB_PAGEUP;
        case PageDown: return SB_PAGEDOWN;
        // Thumb and None have no step code; both callers rule them out first.
        default: return SB_ENDSCROLL;
    }
}

// One step of a held arrow or trough; the trough stops once the thumb has
// reached the pointer.
void step_held(HWND hwnd, ScrollBar& b) {
    if (b.held == None || b.held == Thumb) return;
    // Tested afresh on each tick, so repeating pauses while the pointer is off the held part and
    // resumes when it returns. For a trough it relies on the parent having moved the position in
    // answer to earlier steps.
    if (part_at(hwnd, b, b.pointer) != b.held) return;
    send_scroll(hwnd, code_of(b.held));
}

// The inverse of geometry's thumb placement: takes the pointer back to where the thumb would
// start, then scales pixels to positions. Adding room / 2 rounds to the nearest: with room 180 and
// span 90, pixel 91 gives (8190 + 90) / 180 = 46.
int32_t track_pos_at(HWND hwnd, const ScrollBar& b, POINT p) {
    Geometry g = geometry(hwnd, b);
    int32_t room = g.track_len() - g.thumb_len;
    int32_t at = (vertical(hwnd) ? p.y : p.x) - b.grab_offset - g.track_start();
    int64_t span = scroll_span(b.si);
    // The thumb fills the track, so there is nowhere to drag it and nothing to divide by.
    if (room <= 0) return b.si.nMin;
    int64_t pos = b.si.nMin + (int64_t(std::clamp(at, 0, room)) * span + room / 2) / room;
    return static_cast<int32_t>(pos);
}

// SetScrollInfo's rules: the page within the range, the position within
// min..max - max(page - 1, 0).
int set_info(HWND hwnd, ScrollBar& b, const SCROLLINFO& in, bool redraw) {
    SCROLLINFO& cur = b.si;
    if (in.fMask & SIF_RANGE) cur.nMin = in.nMin, cur.nMax = in.nMax;
    if (in.fMask & SIF_PAGE) cur.nPage = in.nPage;
    if (in.fMask & SIF_POS) cur.nPos = in.nPos;
    int64_t range = int64_t(cur.nMax) - cur.nMin + 1;
    // The page is clamped before the position because scroll_span depends on it. Both are clamped
    // whatever the mask says, so a new range alone can move the position: with 0 to 99 and page
    // 10, position 95 becomes 90.
    cur.nPage = static_cast<UINT>(std::clamp<int64_t>(cur.nPage, 0, std::max<int64_t>(range, 0)));
    cur.nPos = static_cast<int32_t>(std::clamp<int64_t>(cur.nPos, cur.nMin, cur.nMin + scroll_span(cur)));
    if (redraw) InvalidateRect(hwnd, nullptr, false);
    return cur.nPos;
}

void paint(HWND hwnd, ScrollBar& b) {
    ThemeScope theme(hwnd);
    PAINTSTRUCT ps;
    cairo_t* cr = BeginPaint(hwnd, &ps);
    if (!cr) return;
    RECT r;
    GetClientRect(hwnd, &r);
    bool v = vertical(hwnd), enabled = IsWindowEnabled(hwnd);
    const ScrollBarInk ink = scroll_bar_ink();
    fill_rect(cr, r, ink.track);
    Geometry g = geometry(hwnd, b);
    // Turns a stretch along the bar into a rectangle across its full thickness, so the drawing
    // below serves both directions.
    auto span_rect = [&](int32_t from, int32_t len) {
        return v ? RECT{r.left, from, r.right, from + len} : RECT{from, r.top, from + len, r.bottom};
    };
    if (b.held == PageUp || b.held == PageDown) {
        RECT t = b.held == PageUp ? span_rect(g.track_start(), g.thumb_start - g.track_start())
                                  : span_rect(g.thumb_start + g.thumb_len, g.length - g.arrow - g.thumb_start - g.thumb_len);
        fill_rect(cr, t, ink.track_held);
    }
    COLORREF arrow_ink = !enabled ? sys_colour(COLOR_BTNSHADOW) : ink.arrow;
    int32_t thick = v ? r.width() : r.height();
    for (Part part : {ArrowUp, ArrowDown}) {
        RECT a = part == ArrowUp ? span_rect(0, g.arrow) : span_rect(g.length - g.arrow, g.arrow);
        // The arrow looks pressed only while the pointer is still over it, matching when step_held
        // repeats.
        if (b.held == part && part_at(hwnd, b, b.pointer) == part) fill_rect(cr, a, ink.arrow_held);
        set_colour(cr, arrow_ink);
        detail::draw_scroll_arrow(cr, (a.left + a.right) / 2.0, (a.top + a.bottom) / 2.0, std::min(thick, g.arrow) / 4.0, v, part == ArrowUp);
    }
    if (g.thumb_len) {
        RECT t = span_rect(g.thumb_start, g.thumb_len);
        int pad = scaled(hwnd, 2);
        t = v ? RECT{t.left + pad, t.top, t.right - pad, t.bottom} : RECT{t.left, t.top + pad, t.right, t.bottom - pad};
        fill_rect(cr, t, b.dragging ? ink.thumb_dragged : ink.thumb);
    }
    EndPaint(hwnd, &ps);
}

// Ends a press of any part. The held state is cleared before the parent hears of it, so a capture
// change during its handler finds no hold to end again. A drag reports its final position first;
// after that message b is not read again, as the parent may have destroyed the window.
void end_hold(HWND hwnd, ScrollBar& b) {
    KillTimer(hwnd, k_repeat_timer);
    bool was_dragging = b.dragging;
    b.held = None;
    b.dragging = false;
    InvalidateRect(hwnd, nullptr, false);
    if (was_dragging) send_scroll(hwnd, SB_THUMBPOSITION, b.si.nTrackPos);
    send_scroll(hwnd, SB_ENDSCROLL);
}

LRESULT CALLBACK_scrollbar(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    ScrollBar* b = state_for(g_bars, hwnd, msg);
    if (!b || msg == WM_NCCREATE) return DefWindowProc(hwnd, msg, wp, lp);
    LRESULT result = 0;
    if (common_message(hwnd, *b, msg, wp, lp, &result)) return result;
    switch (msg) {
        case WM_PAINT: paint(hwnd, *b); return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            b->pointer = {x_of(lp), y_of(lp)};
            Part part = part_at(hwnd, *b, b->pointer);
            if (part == None) return 0;
            SetCapture(hwnd);
            b->held = part;
            if (part == Thumb) {
                Geometry g = geometry(hwnd, *b);
                // Keeps the grabbed point of the thumb under the pointer: a press at 112 on a
                // thumb starting at 107 stores 5, which track_pos_at subtracts again.
                b->grab_offset = (vertical(hwnd) ? b->pointer.y : b->pointer.x) - g.thumb_start;
                // Must be set before the drag is drawn, or the thumb would jump to the position
                // left by an earlier drag.
                b->si.nTrackPos = b->si.nPos;
                b->dragging = true;
            } else {
                send_scroll(hwnd, code_of(part));
                // The first step was sent at the press itself; the timer waits the longer first
                // delay before repeating.
                SetTimer(hwnd, k_repeat_timer, k_hold_first_delay, nullptr);
            }
            InvalidateRect(hwnd, nullptr, false);
            return 0;
        }
        case WM_TIMER:
            if (wp != k_repeat_timer) return 0;
            // The same timer id replaces the first delay with the repeat delay. It comes before
            // the step because the parent may end the hold while handling it, and setting the
            // timer afterwards would start it again.
            SetTimer(hwnd, k_repeat_timer, k_hold_repeat_delay, nullptr);
            step_held(hwnd, *b);
            return 0;
        case WM_MOUSEMOVE:
            if (b->held == None) return 0;
            b->pointer = {x_of(lp), y_of(lp)};
            if (b->dragging) {
                int32_t pos = track_pos_at(hwnd, *b, b->pointer);
                if (pos != b->si.nTrackPos) {
                    b->si.nTrackPos = pos;
                    send_scroll(hwnd, SB_THUMBTRACK, pos);
                }
            }
            // Needed outside a drag too, since the pressed look of an arrow depends on the
            // pointer.
            InvalidateRect(hwnd, nullptr, false);
            return 0;
        case WM_LBUTTONUP:
            if (b->held == None) return 0;
            ReleaseCapture();  // WM_CAPTURECHANGED ends the hold, unless the parent destroyed us there
            // The state is looked up again because b may no longer exist. If the capture change
            // has already ended the hold, held is None and the parent gets no second SB_ENDSCROLL.
            if ((b = g_bars.get(hwnd)) && b->held != None) end_hold(hwnd, *b);
            return 0;
        case WM_CAPTURECHANGED:
            // Capture passing to this same window does not break the hold.
            if (b->held != None && static_cast<HWND>(lp) != hwnd) end_hold(hwnd, *b);
            return 0;
        case WM_KEYDOWN: {
            WPARAM code;
            switch (wp) {
                case VK_UP: case VK_LEFT: code = SB_LINEUP; break;
                case VK_DOWN: case VK_RIGHT: code = SB_LINEDOWN; break;
                case VK_PRIOR: code = SB_PAGEUP; break;
                case VK_NEXT: code = SB_PAGEDOWN; break;
                case VK_HOME: code = SB_TOP; break;
                case VK_END: code = SB_BOTTOM; break;
                default: return 0;
            }
            send_scroll(hwnd, code);
            // Each key press is a complete action, closed at once like a released button.
            send_scroll(hwnd, SB_ENDSCROLL);
            return 0;
        }
        case SBM_SETSCROLLINFO:
            return lp ? set_info(hwnd, *b, *reinterpret_cast<const SCROLLINFO*>(lp), wp != 0) : b->si.nPos;
        case SBM_GETSCROLLINFO: {
            if (!lp) return 0;
            auto* out = reinterpret_cast<SCROLLINFO*>(lp);
            if (out->fMask & SIF_RANGE) out->nMin = b->si.nMin, out->nMax = b->si.nMax;
            if (out->fMask & SIF_PAGE) out->nPage = b->si.nPage;
            if (out->fMask & SIF_POS) out->nPos = b->si.nPos;
            // Outside a drag the stored track position is left over from the last one, so the real
            // position is answered.
            if (out->fMask & SIF_TRACKPOS) out->nTrackPos = b->dragging ? b->si.nTrackPos : b->si.nPos;
            return 1;
        }
        case SBM_SETPOS: {
            int32_t old = b->si.nPos;
            SCROLLINFO si;
            // set_info reads only the fields named in the mask, so the others can stay as they
            // are.
            si.fMask = SIF_POS;
            si.nPos = static_cast<int32_t>(wp);
            set_info(hwnd, *b, si, lp != 0);
            return old;
        }
        case SBM_GETPOS: return b->si.nPos;
        case SBM_SETRANGE:
        case SBM_SETRANGEREDRAW: {
            int32_t old = b->si.nPos;
            SCROLLINFO si;
            si.fMask = SIF_RANGE;
            si.nMin = static_cast<int32_t>(wp);
            si.nMax = static_cast<int32_t>(lp);
            set_info(hwnd, *b, si, msg == SBM_SETRANGEREDRAW);
            return old;
        }
        case SBM_GETRANGE:
            if (wp) *reinterpret_cast<int32_t*>(wp) = b->si.nMin;
            if (lp) *reinterpret_cast<int32_t*>(lp) = b->si.nMax;
            return 0;
        default: return DefWindowProc(hwnd, msg, wp, lp);
    }
}

}  // namespace

void register_scrollbar() { register_control(WC_SCROLLBAR, CALLBACK_scrollbar, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW); }

}  // namespace zun::win::controls
