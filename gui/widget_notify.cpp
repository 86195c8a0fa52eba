// What controls tell their parent: WM_COMMAND codes, WM_NOTIFY, scrolls and
// the WM_CTLCOLOR colours, turned into facet updates and events.
#include <algorithm>
#include <cmath>

#include "core/symbols.hpp"
#include "datatypes/object.hpp"
#include "datatypes/series/block.hpp"
#include "datatypes/tuple.hpp"
#include "draw/text_format.hpp"
#include "gui/backend.hpp"
#include "gui/event.hpp"
#include "gui/font.hpp"
#include "gui/widget.hpp"
#include "gui/widget_internal.hpp"
#include "platform/controls/control_draw.hpp"

namespace zun::gui {
// The current message with the window, message and wParam of a window's own
// scroll bar, then the event (backend.cpp).
int report_message(win::HWND hwnd, win::UINT message, win::WPARAM wp, win::LPARAM lp, uint32_t type,
                   uint32_t flags);
}  // namespace zun::gui

namespace zun::gui::widget {

namespace {

constexpr uint32_t SYNC = 0xFFFFFFFF;  // `change` flags: the text is read back

// A tuple's colour as a COLORREF, -1 for anything else.
int64_t colour_of(const Cell* v) {
    // Real colours lie in 0..0xFFFFFF, so the signed 64-bit result keeps -1 distinct from every
    // one of them, black (0) included.
    if (!v->is(TYPE_TUPLE)) return -1;
    uint8_t b[12];
    tuple::get_bytes(v, b);
    // Red goes in the low byte: 255.128.0 gives 0x0080FF. Bytes after the third are ignored.
    return COLORREF(b[0] | (b[1] << 8) | (b[2] << 16));
}

// The colour of the face's font object, -1 when none.
int64_t font_colour(const Cell* f) {
    const Cell font = *face::facet(f, face::FONT);
    // Guards the indexing below: FONT_COLOR is read straight from the object's values, so its
    // shape is checked first.
    if (!draw::object_with_fields(&font, FONT_FIELDS)) return -1;
    return colour_of(object::values_base(&font) + FONT_COLOR);
}

bool font_is_object(const Cell* f) {
    const Cell font = *face::facet(f, face::FONT);
    return draw::object_with_fields(&font, FONT_FIELDS);
}

// Stores the control's face in the `selected` facet of the owner window's face. An owner without a
// face is left alone.
void set_selected_of(HWND owner, const Cell* control_face) {
    Cell of;
    if (face_of(owner, &of)) *face::facet(&of, face::SELECTED) = *control_face;
}

// Asked after an event has run: a handler may have closed the view, and `state` then no longer
// holds a block.
bool state_is_block(const Cell* f) { return face::facet(f, face::STATE)->is(TYPE_BLOCK); }

// Facets are updated before the event goes out, so a handler already sees the new state. Kinds
// without a click meaning return with no event and no change to the window's `selected`.
void on_clicked(HWND control, const Cell* f, Kind kind) {
    uint32_t type = 0;
    switch (kind) {
    case Kind::button: type = event::CLICK; break;
    case Kind::toggle:
        read_check_state(control, f);
        type = event::CHANGE;
        break;
    case Kind::check:
        // A three-state box is advanced by hand, unchecked to checked to indeterminate and round
        // again, and this must come before read_check_state so that the facet gets the new state.
        if (uint32_t(GetWindowLong(control, LONG_FACE_FLAGS)) & FLAG_TRI_STATE) {
            const LRESULT now = SendMessage(control, BM_GETCHECK, 0, 0);
            const WPARAM next = now == BST_UNCHECKED ? BST_CHECKED : now == BST_CHECKED ? BST_INDETERMINATE
                                                                                      : BST_UNCHECKED;
            SendMessage(control, BM_SETCHECK, next, 0);
        }
        read_check_state(control, f);
        type = event::CHANGE;
        break;
    case Kind::radio:
        // A radio that is already checked has nothing to report, and a click arriving while Tab is
        // held down is dropped as well.
        if ((SendMessage(control, BM_GETSTATE, 0, 0) & BST_CHECKED) || (GetKeyState(VK_TAB) & 0x8000)) return;
        read_check_state(control, f);
        type = event::CLICK;
        break;
    default: return;
    }
    // the control's own window: its owner's `selected` naming a face of a
    // modal window would leave the owner without its focus once that closes
    set_selected_of(GetAncestor(control, GA_ROOT), f);
    send_event(control, type);
}

// The control counts from 0 and the `selected` facet from 1: row 2 is stored as 3, and no
// selection (-1) as 0. SELECT is sent while the facet still holds the old value, CHANGE once it
// holds the new one.
void on_selection_change(HWND control, const Cell* f, Kind kind) {
    const UINT get = kind == Kind::text_list ? UINT(LB_GETCURSEL) : UINT(CB_GETCURSEL);
    const int32_t index = int32_t(SendMessage(control, get, 0, 0));
    const Cell* sel = face::facet(f, face::SELECTED);
    if (sel->is(TYPE_INTEGER) && sel->as_int() == index + 1) return;
    const int answer = send_event(control, event::SELECT, uint32_t(index));
    if (!state_is_block(f)) return;  // the face went away
    // The SELECT handler may have moved the selection, so the row is asked for again instead of
    // reusing `index`.
    const int32_t again = int32_t(SendMessage(control, get, 0, 0));
    Cell* now = face::facet(f, face::SELECTED);
    // If the handler has already set the facet to this row, there is no write and no CHANGE.
    if (now->is(TYPE_INTEGER) && now->as_int() == again + 1) return;
    *now = integer_cell(again + 1);
    // CHANGE depends on what the SELECT event returned; any answer but 1 suppresses it, though the
    // facet has been updated by then.
    if (answer == 1) send_event(control, event::CHANGE);
}

// The high word of wp is the notification code and lp the control. Control classes reuse the same
// small numbers for different codes, so the face's kind decides what a number means.
void on_command(HWND hwnd, WPARAM wp, LPARAM lp) {
    if (lp == 0) return;  // menu commands are the menus'
    const HWND control = HWND(lp);
    Cell f;
    if (!face_of(control, &f)) return;
    const Kind kind = kind_of(&f);
    const uint32_t code = uint32_t(wp >> 16) & 0xFFFF;
    switch (code) {
    case BN_CLICKED: on_clicked(control, &f, kind); break;
    case 3:  // BN_UNHILITE, CBN_SETFOCUS
        if (kind == Kind::radio) {
            if (SendMessage(control, BM_GETSTATE, 0, 0) == 0) send_event(control, event::CHANGE);
        } else {
            set_selected_of(GetParent(control), &f);
            send_event(control, event::FOCUS);
        }
        break;
    case EN_CHANGE: {
        Cell parent;
        if (!face_of(hwnd, &parent)) break;
        send_event(control, event::CHANGE, SYNC);
        // The face is fetched again because the CHANGE handler may have altered it or removed the
        // window; the area is only adjusted while it still has one.
        if (kind == Kind::area && face_of(control, &f)) {
            ensure_text_room(control, 1);
            update_area_scrollbars(control, &f, nullptr);
        }
        break;
    }
    case EN_SETFOCUS:
    case 4:  // CBN_KILLFOCUS, LBN_SETFOCUS
        set_selected_of(GetParent(control), &f);
        // The selection is applied before the focus event, so a handler finds it in place.
        if (kind == Kind::field || kind == Kind::area) set_selection(control, &f);
        // For the two drop kinds code 4 means focus lost, for the others focus gained.
        send_event(control, kind == Kind::drop_down || kind == Kind::drop_list ? event::UNFOCUS : event::FOCUS);
        break;
    case EN_KILLFOCUS: send_event(control, event::UNFOCUS); break;
    case 1:  // LBN_SELCHANGE, CBN_SELCHANGE
        if (kind == Kind::text_list || kind == Kind::drop_down || kind == Kind::drop_list)
            on_selection_change(control, &f, kind);
        break;
    case 5:  // CBN_EDITCHANGE, LBN_KILLFOCUS, BN_DOUBLECLICKED
        if (kind == Kind::text_list) send_event(control, event::UNFOCUS);
        else if (kind != Kind::radio) send_event(control, event::CHANGE, SYNC);
        break;
    default: break;
    }
}

// A caption in the font's colour, centred on one line unless `para` says
// otherwise.
LRESULT custom_draw_button(NMCUSTOMDRAW* cd) {
    Cell f;
    const HWND control = cd->hdr.hwndFrom;
    if (!face_of(control, &f)) return 0;
    const Kind kind = kind_of(&f);
    // Returning 0 leaves the drawing to the control itself.
    if (kind != Kind::check && kind != Kind::radio && kind != Kind::button && kind != Kind::toggle) return 0;
    // Only the first draw stage is taken over, and only for enabled controls whose font is an
    // object; the rest keep their default look.
    if (cd->dwDrawStage != CDDS_PREPAINT || (cd->uItemState & CDIS_DISABLED) || !font_is_object(&f)) return 0;
    const int old_mode = SetBkMode(cd->hdc, TRANSPARENT);
    const int64_t colour = font_colour(&f);
    if (colour > 0) SetTextColor(cd->hdc, COLORREF(colour));
    RECT box = cd->rc;
    // Leaves 16 units, scaled to pixels, at the left for the check or radio mark.
    if (kind == Kind::check || kind == Kind::radio) box.left += to_pixels(16);
    if (const Cell* text = face::facet(&f, face::TEXT); text->is(TYPE_STRING)) {
        uint32_t flags = controls::DT_CENTER | controls::DT_VCENTER;
        if (const Cell para = *face::facet(&f, face::PARA); draw::object_with_fields(&para, PARA_FIELDS)) {
            const Cell base = make_cell(TYPE_WORD, 0, symbol::make("base"));
            // The para's flags replace both centring flags instead of adding to them; the
            // single-line flag is added afterwards either way.
            flags = para_style_flags(&base, &para);
        }
        const HFONT font = HFONT(SendMessage(control, WM_GETFONT, 0, 0));
        const COLORREF ink = colour > 0 ? COLORREF(colour) : controls::sys_colour(COLOR_BTNTEXT);
        controls::draw_text(cd->hdc, control, font, utf8_of(text), box, flags | controls::DT_SINGLELINE, ink);
    }
    SetBkMode(cd->hdc, old_mode);
    // Stops the control from drawing its own caption over this one.
    return CDRF_SKIPDEFAULT;
}

// A non-zero result reaches the control as the answer, through parent_message; 0 means default
// handling.
LRESULT on_notify(const NMHDR* hdr) {
    Cell f;
    if (!hdr || !face_of(hdr->hwndFrom, &f)) return 0;
    switch (hdr->code) {
    case TCN_SELCHANGING: return on_tab_changing(hdr->hwndFrom);
    case TCN_SELCHANGE: on_tab_changed(hdr->hwndFrom); return 0;
    case MCN_SELCHANGE:
        // The date is read into the face first, so the CHANGE handler sees the new one.
        read_calendar_date(hdr->hwndFrom, &f);
        send_event(hdr->hwndFrom, event::CHANGE);
        return 0;
    case NM_CUSTOMDRAW:
        return custom_draw_button(reinterpret_cast<NMCUSTOMDRAW*>(const_cast<NMHDR*>(hdr)));
    default: return 0;
    }
}

// Works out the wanted position, hands it to the control, reads it back and only then updates the
// face and sends CHANGE.
void scroller_scrolled(HWND control, const Cell* f, WPARAM wp) {
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    GetScrollInfo(control, SB_CTL, &si);
    const double range = double(si.nMax) - si.nMin;
    const WPARAM code = wp & 0xFFFF;
    auto fraction = [&](const Cell* v) { return v->is(TYPE_FLOAT) || v->is(TYPE_PERCENT) ? v->as_double() : 0.0; };
    switch (code) {
    case SB_LINEUP:
    case SB_LINEDOWN: {
        // An object with too few fields has no steps facet; the arrows then move by 0.
        const Cell* steps = object::field_count(f) > FACET_STEPS ? object::values_base(f) + FACET_STEPS : nullptr;
        // With a range of 0 to 1000 and steps of 10%, an arrow moves by 100, negated for line up.
        int32_t step = steps ? truncated(range * fraction(steps)) : 0;
        if (code == SB_LINEUP) step = -step;
        // The sum is made in 64 bits so it can't overflow, and the upper bound is raised to nMin
        // if needed because std::clamp requires ordered bounds.
        si.nPos = int32_t(std::clamp<int64_t>(int64_t(si.nPos) + step, si.nMin, std::max(si.nMin, si.nMax)));
        break;
    }
    case SB_PAGEUP:
    case SB_PAGEDOWN: {
        // A page is the `selected` fraction of the range: 25% of 1000 moves by 250.
        const int32_t step = truncated(range * fraction(face::facet(f, face::SELECTED)));
        si.nPos = truncated(double(si.nPos) + (code == SB_PAGEUP ? -step : step));
        break;
    }
    // The dragged position travels in the upper 16 bits of wp, so it is at most 65535.
    case SB_THUMBTRACK: si.nPos = int32_t((wp >> 16) & 0xFFFF); break;
    // The end of a scroll brings no new position, so it sends no extra CHANGE.
    case SB_ENDSCROLL: return;
    default: break;
    }
    SetScrollInfo(control, SB_CTL, &si, true);
    // Read back so that the face records the position the control settled on, not the one
    // requested.
    GetScrollInfo(control, SB_CTL, &si);
    read_scroller(f, si);
    send_event(control, event::CHANGE);
}

bool on_scroll(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // Without a control handle the message comes from the window's own scroll bar and is reported
    // as SCROLL.
    if (lp == 0) {
        report_message(hwnd, msg, wp, lp, event::SCROLL, 0);
        return true;
    }
    const HWND control = HWND(lp);
    Cell f;
    if (!face_of(control, &f)) return false;
    if (kind_of(&f) == Kind::slider) {
        read_slider(control, &f);
        const WPARAM code = wp & 0xFFFF;
        // The facet is refreshed for these two closing codes too, but they send no CHANGE.
        if (code != TB_THUMBPOSITION && code != TB_ENDTRACK) send_event(control, event::CHANGE);
        return true;
    }
    if (kind_of(&f) == Kind::scroller) scroller_scrolled(control, &f, wp);
    return true;
}

bool on_control_color(UINT msg, HDC dc, HWND control, LRESULT* out) {
    Cell f;
    // A control window without a face of its own takes the colours of its parent's face.
    if (!face_of(control, &f) && !face_of(GetParent(control), &f)) return false;
    const int64_t text = font_colour(&f);
    if (text >= 0) SetTextColor(dc, COLORREF(text));
    const int64_t back = colour_of(face::facet(&f, face::COLOR));
    if (back >= 0) {
        SetBkColor(dc, COLORREF(back));
        // Once a background is given the default colours no longer apply, so the text colour must
        // be set here too.
        if (text < 0) SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        // The DC brush is a stock object coloured per device context: no brush is created, so none
        // has to be freed.
        SetDCBrushColor(dc, COLORREF(back));
        *out = LRESULT(GetDCBrush());
        return true;
    }
    // With neither colour set, the caller falls back to default colouring.
    if (text < 0) return false;
    if (msg == WM_CTLCOLORSTATIC) {
        SetBkMode(dc, TRANSPARENT);
        *out = LRESULT(GetSysColorBrush(COLOR_BTNFACE));
    } else {
        *out = LRESULT(GetDCBrush());
    }
    return true;
}

}  // namespace

// True means the message is answered with *out. Commands return false even after being acted on,
// so their further processing goes on.
bool parent_message(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT* out) {
    switch (msg) {
    case WM_COMMAND: on_command(hwnd, wp, lp); return false;
    case WM_NOTIFY:
        *out = on_notify(reinterpret_cast<const NMHDR*>(lp));
        return *out != 0;
    case WM_HSCROLL:
    case WM_VSCROLL: *out = 0; return on_scroll(hwnd, msg, wp, lp);
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSTATIC: return on_control_color(msg, HDC(wp), HWND(lp), out);
    default: return false;
    }
}

}  // namespace zun::gui::widget
