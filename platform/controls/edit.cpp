// EDIT, one line or several: its own blinking caret, selection by keys and
// mouse, the clipboard keys, one-level undo, a text limit, password bullets
// and a cue banner; the window's own scroll bars for several lines; EN_CHANGE
// after every change, EN_SETFOCUS, EN_KILLFOCUS and EN_MAXTEXT.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/controls/edit_internal.hpp"
#include "platform/controls/fonts.hpp"

namespace zun::win {

namespace {

// Holds what was last copied while no clipboard service is installed, so copy and paste still work
// among the edits of this process.
std::string g_clipboard_standin;
// Succeeds even before anything was written, when it hands back an empty string.
bool standin_read(std::string* text) {
    *text = g_clipboard_standin;
    return true;
}
bool standin_write(std::string_view text) {
    g_clipboard_standin = text;
    return true;
}
ClipboardReader g_reader = standin_read;
ClipboardWriter g_writer = standin_write;
ClipboardReader g_primary_reader = nullptr;
ClipboardWriter g_primary_writer = nullptr;
EditContextMenu g_context_menu = nullptr;

}  // namespace

void set_edit_clipboard(ClipboardReader reader, ClipboardWriter writer) {
    g_reader = reader ? reader : standin_read;
    g_writer = writer ? writer : standin_write;
}
bool edit_clipboard_read(std::string* text) { return g_reader(text); }
bool edit_clipboard_write(std::string_view text) { return g_writer(text); }
void set_edit_primary(ClipboardReader reader, ClipboardWriter writer) {
    g_primary_reader = reader;
    g_primary_writer = writer;
}
// With no reader installed this answers false and leaves *text untouched, the same answer as a
// failed read, so callers need only one test.
bool edit_primary_read(std::string* text) { return g_primary_reader && g_primary_reader(text); }
bool edit_primary_write(std::string_view text) { return g_primary_writer && g_primary_writer(text); }
void set_edit_context_menu(EditContextMenu show) { g_context_menu = show; }
EditContextMenu edit_context_menu() { return g_context_menu; }

}  // namespace zun::win

namespace zun::win::controls {

namespace {

using namespace edit;

// The per-window state that CALLBACK_edit looks up for every message; the functions below get it
// as a reference along with the window.
StateTable<Edit> g_edits;
// Compared in WM_TIMER and passed to KillTimer, so the three places must keep using the same id.
constexpr uintptr_t k_blink_timer = 1;

// Read from the window style on each call, so EM_SETREADONLY takes effect just by changing the
// style bit.
bool readonly(HWND hwnd) { return style_of(hwnd) & ES_READONLY; }
// GetKeyState's high bit is set while the key is down; the low bit, a toggle state, is masked out.
bool key_down(int vk) { return GetKeyState(vk) & 0x8000; }

// ---- view -----------------------------------------------------------------------

void restart_blink(HWND hwnd, Edit& e) {
    // An edit without the focus starts no timer and leaves caret_on false, as kill_focus set it.
    if (!e.focused) return;
    // Shown at once and the timer set afresh, so the caret stays visible while the user types or
    // moves it instead of vanishing in mid-movement.
    e.caret_on = true;
    uint32_t blink = desktop_settings().caret_blink_time;
    if (blink == 0 || blink == UINT32_MAX) KillTimer(hwnd, k_blink_timer);  // a caret that does not blink
    else SetCosmeticTimer(hwnd, k_blink_timer, blink);
}

// After the selection moved: the caret shown, kept in view when asked.
void changed_view(HWND hwnd, Edit& e, bool scroll = true) {
    // Scrolling goes first so that the bars, the input method's caret and the repaint all work
    // from the final offsets.
    if (scroll) scroll_to_caret(hwnd, e);
    update_bars(hwnd, e);
    place_ime_caret(hwnd, e);
    restart_blink(hwnd, e);
    InvalidateRect(hwnd, nullptr, false);
}

// Both positions are byte offsets: anchor is the end that stays put while a selection is extended,
// caret the end that moves. Equal values mean no selection. The remembered column goal_x is left
// alone here, so horizontal moves have to reset it themselves.
void set_selection(HWND hwnd, Edit& e, size_t anchor, size_t caret, bool scroll = true) {
    e.anchor = e.buf.snap(anchor);
    e.caret = e.buf.snap(caret);
    changed_view(hwnd, e, scroll);
}

// The window's own text follows ours (GetWindowText reads it).
void store_text(HWND hwnd, const Edit& e) { DefWindowProc(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(e.buf.text().c_str())); }

// Has to follow a change of the buffer and precede changed_view: the rows counted for the old text
// no longer hold, and a goal_x of -1 makes the next Up or Down take its column from the caret
// again.
void text_changed(HWND hwnd, Edit& e) {
    e.rows_known = false;
    e.goal_x = -1;
    // This goes straight to DefWindowProc; sending WM_SETTEXT to the window instead would come
    // back through set_text and reset the caret, the undo step and the modified flag.
    store_text(hwnd, e);
}

// ---- changing the text -----------------------------------------------------------

bool is_space(char32_t c) { return c == U' ' || c == U'\t' || c == U'\r' || c == U'\n'; }
// A word is any run of non-space characters, so "foo.bar" counts as one. The byte must lie inside
// the text, which the callers test before asking.
bool is_word_at(const Edit& e, size_t byte) { return !is_space(decode_at(e.buf.text(), byte)); }

// Passes the spaces before i, then the word before them, stopping at that word's first byte. In
// "ab cd " it goes from 6 over the space to 5 and on to 3, the start of "cd".
size_t word_left(const Edit& e, size_t i) {
    while (i > 0 && !is_word_at(e, e.buf.prev(i))) i = e.buf.prev(i);
    while (i > 0 && is_word_at(e, e.buf.prev(i))) i = e.buf.prev(i);
    return i;
}
// The mirror image stops at the start of the next word, not at the end of this one: in "ab cd" it
// goes from 0 through "ab" to 2, then over the space to 3.
size_t word_right(const Edit& e, size_t i) {
    while (i < e.buf.size() && is_word_at(e, i)) i = e.buf.next(i);
    while (i < e.buf.size() && !is_word_at(e, i)) i = e.buf.next(i);
    return i;
}

// What fits in a one-line control without ES_AUTOHSCROLL: the longest
// prefix of insert whose line is no wider than the text rectangle.
size_t fitting_prefix(HWND hwnd, Edit& e, std::string_view insert) {
    const std::string& t = e.buf.text();
    // Measures the whole line as it would read with the first n characters of insert in place of
    // the selection. In a password field the bullets are measured, since they are what is drawn.
    auto width_with = [&](size_t n) {
        std::string line = t.substr(0, e.lo()) + std::string(insert.substr(0, prefix_bytes(insert, n))) + t.substr(e.hi());
        if (!e.password) return text_width(hwnd, e, line);
        std::string bullets;
        for (size_t i = count_chars(line); i > 0; --i) append_utf8(bullets, e.password);
        return text_width(hwnd, e, bullets);
    };
    int room = text_rect(hwnd).width();
    // The search counts characters, not bytes, so a cut can't split a UTF-8 sequence; prefix_bytes
    // turns the result back into bytes.
    size_t lo = 0, hi = count_chars(insert);
    // When everything fits one measurement is enough. The comparison is strict, so a line exactly
    // as wide as the rectangle counts as too wide.
    if (width_with(hi) < room) return insert.size();
    while (lo < hi) {  // the largest n that fits
        // Rounded up so that the range always shrinks: with lo 2 and hi 3, mid is 3, and either
        // branch ends the loop. Rounded down, mid would be 2 and lo = mid would repeat forever. If
        // nothing fits, lo stays 0.
        size_t mid = (lo + hi + 1) / 2;
        if (width_with(mid) < room) lo = mid;
        else hi = mid - 1;
    }
    return prefix_bytes(insert, lo);
}

// A change of [at, at + removed) into inserted bytes, merged into the
// typing or deleting run before it; before: the selection an undo brings
// back (a delete key widens the selection to what it deletes first).
void remember_undo(Edit& e, UndoStep::Kind kind, size_t at, std::string removed, size_t inserted,
                   std::pair<size_t, size_t> before) {
    UndoStep& u = e.undo;
    // Typing joins the step when it starts where the previous insert ended: after one byte at 5, a
    // byte at 6 meets 5 + 1 and the step becomes two bytes at 5. The step's removed text and old
    // selection stay those of the first keystroke, so one undo takes back the whole run.
    if (kind == UndoStep::typing && u.kind == kind && removed.empty() && u.at + u.inserted == at) {
        u.inserted += inserted;
        return;
    }
    if (kind == UndoStep::deleting && u.kind == kind && inserted == 0) {
        // Backspacing in "abc" removes "c" at 2, then "b" at 1; 1 + 1 equals 2, so the step moves
        // to 1 and the new text goes in front, giving "bc".
        if (at + removed.size() == u.at) {  // Backspace again
            u.at = at;
            u.removed = removed + u.removed;
            return;
        }
        // The Delete key keeps removing at one offset, so the new text goes behind what is already
        // held.
        if (at == u.at) {  // Delete again
            u.removed += removed;
            return;
        }
    }
    // Anything that does not continue the run replaces the step; only one is ever kept.
    u = {kind, at, std::move(removed), inserted, before.first, before.second};
}

// Several lines without ES_AUTOVSCROLL take no more rows than they show.
bool overflows(HWND hwnd, Edit& e) {
    // Needs the changed text in the buffer and rows_known cleared, because it compares the rows
    // the text takes now with those that can be seen.
    return multiline(hwnd) && !(style_of(hwnd) & ES_AUTOVSCROLL) && row_count(hwnd, e) > visible_rows(hwnd, e);
}

// Replaces the selection, as typing, a paste or EM_REPLACESEL do: cut to the
// limit (and to the width of a one-line control without ES_AUTOHSCROLL),
// EN_MAXTEXT when cut; nothing at all when none of a non-empty insert fits.
// Answers whether the text changed.
bool replace_selection(HWND hwnd, Edit& e, std::string_view raw, UndoStep::Kind kind,
                       std::pair<size_t, size_t> before = {SIZE_MAX, SIZE_MAX}) {
    // SIZE_MAX stands for "not given": the selection as it is now is then what an undo restores.
    if (before.first == SIZE_MAX) before = {e.anchor, e.caret};
    std::string insert = e.buf.normalize(raw);
    // The characters that stay, those outside the selection. With 10 characters and 2 to 5
    // selected, 10 - 5 + 2 = 7 stay, so a limit of 8 leaves room for one.
    size_t kept = e.buf.chars() - e.buf.char_of(e.hi()) + e.buf.char_of(e.lo());
    // A text set by the program may exceed the limit; the test keeps the unsigned subtraction from
    // wrapping and gives no room instead.
    size_t room = e.limit > kept ? e.limit - kept : 0;
    bool cut = false;
    if (count_chars(insert) > room) {
        insert.resize(prefix_bytes(insert, room));
        cut = true;
    }
    if (!multiline(hwnd) && !(style_of(hwnd) & ES_AUTOHSCROLL)) {
        size_t fits = fitting_prefix(hwnd, e, insert);
        cut = cut || fits < insert.size();
        insert.resize(fits);
    }
    // A limit that falls between the two characters of a line break leaves a lone carriage return
    // at the end, which is dropped.
    if (e.buf.multiline() && !insert.empty() && insert.back() == '\r') insert.pop_back();  // half a break
    // Two ways of having nothing to do: a non-empty insert was cut away completely, in which case
    // the selected text is kept, not deleted, or there is neither text to insert nor a selection
    // to remove.
    if ((insert.empty() && !raw.empty() && cut) || (insert.empty() && e.lo() == e.hi())) {
        if (cut) notify_parent(hwnd, EN_MAXTEXT);
        return false;
    }
    size_t at = e.lo();
    // Copied before the replacement, both for the undo step and for putting the text back if the
    // rows overflow.
    std::string removed = e.buf.text().substr(at, e.hi() - at);
    e.buf.replace(at, e.hi(), insert);
    e.rows_known = false;
    // Row wrapping is only known once the text is in place, so the change is made, measured and
    // taken back if too tall. Anchor and caret have not been touched yet, so the old selection is
    // still right after the rollback.
    if (overflows(hwnd, e)) {
        e.buf.replace(at, at + insert.size(), removed);
        e.rows_known = false;
        notify_parent(hwnd, EN_MAXTEXT);
        return false;
    }
    if (cut) notify_parent(hwnd, EN_MAXTEXT);
    // EM_REPLACESEL without its undo flag comes here with none; the old step must go, since its
    // offsets refer to the text before this change.
    if (kind == UndoStep::none) e.undo = {};
    else remember_undo(e, kind, at, std::move(removed), insert.size(), before);
    e.anchor = e.caret = at + insert.size();
    e.modified = true;
    text_changed(hwnd, e);
    changed_view(hwnd, e);
    // Sent last, when the buffer, the window's text and the view already agree, so a parent that
    // reads the text in its handler gets the new one.
    notify_parent(hwnd, EN_CHANGE);
    return true;
}

// Swaps the step for its inverse, so a second undo redoes the change. After typing "ab" at 5, the
// first undo removes it and records "ab" as removed at 5 with nothing inserted; the next one puts
// it back.
bool undo(HWND hwnd, Edit& e) {
    UndoStep u = std::move(e.undo);
    if (u.kind == UndoStep::none) return false;
    std::string now = e.buf.text().substr(u.at, u.inserted);
    e.buf.replace(u.at, u.at + u.inserted, u.removed);
    // Has to be built before anchor and caret are overwritten below, as it stores them for the way
    // back. The kind is other, so later typing or deleting starts a step of its own.
    e.undo = {UndoStep::other, u.at, std::move(now), u.removed.size(), e.anchor, e.caret};
    // Clamped because the restored text may be shorter than the remembered offsets.
    e.anchor = std::min(u.anchor, e.buf.size());
    e.caret = std::min(u.caret, e.buf.size());
    e.modified = true;
    text_changed(hwnd, e);
    set_selection(hwnd, e, e.anchor, e.caret);
    notify_parent(hwnd, EN_CHANGE);
    return true;
}

// Replacement by the program, not by the user: undo, modified flag and scroll offsets start over
// and the caret goes to the start. It sends no EN_CHANGE; the WM_SETTEXT handler decides about
// that.
void set_text(HWND hwnd, Edit& e, std::string_view text) {
    e.buf.set(text);  // never cut to the limit
    e.undo = {};
    e.anchor = e.caret = 0;
    e.top_row = 0;
    e.scroll_x = 0;
    e.modified = false;
    text_changed(hwnd, e);
    changed_view(hwnd, e);
}

// ---- the clipboard ---------------------------------------------------------------

bool copy(Edit& e) {
    // The false answer matters to WM_CUT, which deletes only after a copy that worked, so a
    // password, an empty selection or a failed clipboard write leaves the text as it is.
    if (e.password || e.lo() == e.hi()) return false;  // nothing leaves a password field
    return edit_clipboard_write(e.buf.text().substr(e.lo(), e.hi() - e.lo()));
}

// A selection made with the mouse owns the primary selection.
void own_primary(const Edit& e) {
    // Hidden text is kept back here too, and an empty selection does not replace what the primary
    // selection already holds.
    if (!e.password && e.lo() != e.hi()) edit_primary_write(e.buf.text().substr(e.lo(), e.hi() - e.lo()));
}

// The text read from a clipboard, cut at a NUL, and to its first line in a
// one-line edit, put in place of the selection.
void insert_pasted(HWND hwnd, Edit& e, std::string text) {
    // When find matches nothing it returns npos, the largest size_t, and min then keeps the full
    // length. The line cut below relies on the same: "ab\ncd" becomes "ab", a text without a break
    // stays whole.
    text.resize(std::min(text.size(), text.find('\0')));
    if (!multiline(hwnd)) text.resize(std::min(text.size(), text.find_first_of("\r\n")));  // its first line
    // The kind other keeps a paste an undo step of its own, never merged with typing before or
    // after it.
    replace_selection(hwnd, e, text, UndoStep::other);
}

void paste(HWND hwnd, Edit& e) {
    std::string text;
    if (edit_clipboard_read(&text)) insert_pasted(hwnd, e, std::move(text));
}

// The middle button pastes the primary selection where it is pressed.
void paste_primary(HWND hwnd, Edit& e, LPARAM lp) {
    std::string text;
    // Tested and read before anything else, so a read-only edit or a failed read changes neither
    // focus nor selection.
    if (readonly(hwnd) || !edit_primary_read(&text)) return;
    if (GetFocus() != hwnd) SetFocus(hwnd);
    const size_t at = byte_at(hwnd, e, x_of(lp), y_of(lp));
    // Collapsed to the pressed position, so the paste inserts there and does not replace an
    // earlier selection.
    set_selection(hwnd, e, at, at);
    insert_pasted(hwnd, e, std::move(text));
}

// ---- keys ------------------------------------------------------------------------

// The caret a number of rows up or down, keeping to the x it started from.
void move_rows(HWND hwnd, Edit& e, int delta, bool extend) {
    // Up and Down aim at a point: the remembered x at the top of the wanted row. Passing through a
    // short row therefore doesn't lose the column, and the next long row gets it back.
    RowPlace p = place_of(hwnd, e, e.caret);
    RECT tr = text_rect(hwnd);
    // Kept relative to the text, not the window, so scrolling does not disturb it: x 50 with a
    // left edge of 4 and scroll_x of 10 gives 56, and the call below turns it back into 56 + 4 -
    // 10 = 50.
    if (e.goal_x < 0) e.goal_x = p.x - tr.left + e.scroll_x;
    int goal = e.goal_x;
    // Past the first or last row the caret stays in that row, still at the goal column.
    int row = std::clamp(p.row + delta, 0, row_count(hwnd, e) - 1);
    size_t to = byte_at(hwnd, e, goal + tr.left - e.scroll_x, row_top(hwnd, e, row));
    set_selection(hwnd, e, extend ? e.anchor : to, to);
    e.goal_x = goal;
}

size_t row_start(HWND hwnd, Edit& e) { return row_range(hwnd, e, place_of(hwnd, e, e.caret).row).first; }
size_t row_end(HWND hwnd, Edit& e) {
    auto [start, end] = row_range(hwnd, e, place_of(hwnd, e, e.caret).row);
    // A wrapped row ends before the space it wrapped at, so the caret stays on it.
    if (end > start && end < e.buf.size() && end != e.buf.line_end(e.buf.line_of(start)) &&
        decode_at(e.buf.text(), e.buf.prev(end)) == U' ')
        return e.buf.prev(end);
    return end;
}

void delete_key(HWND hwnd, Edit& e, bool forward, bool word) {
    if (readonly(hwnd)) return;
    // Saved before the anchor is moved below, so that undoing a plain Backspace brings back a bare
    // caret and not a selection of the deleted character.
    std::pair<size_t, size_t> before{e.anchor, e.caret};
    if (e.lo() == e.hi()) {
        // At the edge of the text there is nothing to delete in that direction.
        if (forward ? e.caret >= e.buf.size() : e.caret == 0) return;
        // With no selection, one is made over the next or previous character or word; an existing
        // selection is deleted as it is, whatever the key's direction or Ctrl.
        e.anchor = forward ? (word ? word_right(e, e.caret) : e.buf.next(e.caret))
                           : (word ? word_left(e, e.caret) : e.buf.prev(e.caret));
    }
    replace_selection(hwnd, e, "", UndoStep::deleting, before);
}

// A position of -1 marks a request from the keyboard, which context_menu answers by placing the
// menu at the caret.
void context_menu_at_caret(HWND hwnd) { SendMessage(hwnd, WM_CONTEXTMENU, hwnd, -1); }

// Answers whether the key was a movement key, even if it moved nothing, so that on_key stops
// there.
bool movement_key(HWND hwnd, Edit& e, WPARAM vk, bool ctrl, bool shift) {
    bool multi = multiline(hwnd);
    // Shift keeps the anchor and so extends the selection; without it both ends go to the new
    // place. These moves set a new column, hence the reset of goal_x.
    auto go = [&](size_t to) {
        e.goal_x = -1;
        set_selection(hwnd, e, shift ? e.anchor : to, to);
    };
    // With 2 to 5 selected, Left goes to 2 and Right to 5 without a further step. With Ctrl held
    // the word move starts from the caret instead.
    bool collapse = !shift && !ctrl && e.anchor != e.caret;  // an arrow collapses the selection to its side
    // One line has no row above or below, so the vertical arrows act as horizontal ones; the
    // remapping must come before the switch.
    if (!multi && vk == VK_UP) vk = VK_LEFT;
    if (!multi && vk == VK_DOWN) vk = VK_RIGHT;
    switch (vk) {
        case VK_LEFT: go(collapse ? e.lo() : ctrl ? word_left(e, e.caret) : e.buf.prev(e.caret)); return true;
        case VK_RIGHT: go(collapse ? e.hi() : ctrl ? word_right(e, e.caret) : e.buf.next(e.caret)); return true;
        case VK_HOME: go(ctrl || !multi ? 0 : row_start(hwnd, e)); return true;
        case VK_END: go(ctrl || !multi ? e.buf.size() : row_end(hwnd, e)); return true;
        case VK_UP:
        case VK_DOWN: move_rows(hwnd, e, vk == VK_UP ? -1 : 1, shift); return true;
        case VK_PRIOR:
        case VK_NEXT: {
            if (!multi) return true;
            int page = visible_rows(hwnd, e) * (vk == VK_PRIOR ? -1 : 1);
            // View and caret go by the same number of rows, so the caret keeps about the same
            // height in the window while the text pages past it.
            scroll_to(hwnd, e, e.top_row + page, e.scroll_x);
            move_rows(hwnd, e, page, shift);
            return true;
        }
        default: return false;
    }
}

// Clipboard keys and Ctrl+Z send messages to the window instead of calling the functions, so they
// take the same path, with the same read-only tests, as requests from a menu or the program.
void on_key(HWND hwnd, Edit& e, WPARAM vk) {
    bool ctrl = key_down(VK_CONTROL), shift = key_down(VK_SHIFT);
    if (movement_key(hwnd, e, vk, ctrl, shift)) return;
    switch (vk) {
        case VK_BACK: delete_key(hwnd, e, false, ctrl); return;
        case VK_DELETE:
            if (shift) SendMessage(hwnd, WM_CUT, 0, 0);
            else delete_key(hwnd, e, true, ctrl);
            return;
        case VK_INSERT:
            if (ctrl) SendMessage(hwnd, WM_COPY, 0, 0);
            else if (shift) SendMessage(hwnd, WM_PASTE, 0, 0);
            return;
        case VK_APPS: context_menu_at_caret(hwnd); return;
        case VK_F10:
            if (shift) context_menu_at_caret(hwnd);
            return;
        default: break;
    }
    if (!ctrl) return;
    switch (vk) {
        case 'A': set_selection(hwnd, e, 0, e.buf.size()); return;
        case 'C': SendMessage(hwnd, WM_COPY, 0, 0); return;
        case 'X': SendMessage(hwnd, WM_CUT, 0, 0); return;
        case 'V': SendMessage(hwnd, WM_PASTE, 0, 0); return;
        case 'Z': SendMessage(hwnd, EM_UNDO, 0, 0); return;
        default: return;
    }
}

void on_char(HWND hwnd, Edit& e, char32_t c) {
    if (readonly(hwnd)) return;
    bool multi = multiline(hwnd);
    // Enter may arrive as either character; both become one two-character break.
    if (multi && (c == U'\r' || c == U'\n')) {
        replace_selection(hwnd, e, "\r\n", UndoStep::typing);
        return;
    }
    if (multi && c == U'\t') {
        replace_selection(hwnd, e, "\t", UndoStep::typing);
        return;
    }
    // Backspace, Escape and the Ctrl+letter codes arrive as characters below 0x20 and stop here,
    // as does Tab in a one-line edit. Surrogates and values past 0x10FFFF are not characters that
    // UTF-8 can encode.
    if (c < 0x20 || c == 0x7F || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return;  // control characters never
    // Ctrl with Alt is let through because AltGr is reported as that pair, and many layouts need
    // it for ordinary characters.
    if (key_down(VK_CONTROL) && !key_down(VK_MENU)) return;
    std::string utf8;
    append_utf8(utf8, c);
    replace_selection(hwnd, e, utf8, UndoStep::typing);
}

// ---- scrolling -------------------------------------------------------------------

void on_scroll(HWND hwnd, Edit& e, int bar, WPARAM wp) {
    bool vert = bar == SB_VERT;
    // Vertical positions count rows, horizontal ones pixels. A page is one row or one character
    // width short of the view, so 10 visible rows page by 9 and one stays in sight; it is never
    // less than 1.
    int page = vert ? std::max(1, visible_rows(hwnd, e) - 1) : std::max(1, text_rect(hwnd).width() - e.char_w);
    int step = vert ? 1 : e.char_w;
    int pos = vert ? e.top_row : e.scroll_x;
    SCROLLINFO si;
    // The thumb position is asked for in full, as the message itself carries only 16 bits of it.
    si.fMask = SIF_TRACKPOS | SIF_RANGE;
    GetScrollInfo(hwnd, bar, &si);
    switch (wp & 0xFFFF) {
        case SB_LINEUP: pos -= step; break;
        case SB_LINEDOWN: pos += step; break;
        case SB_PAGEUP: pos -= page; break;
        case SB_PAGEDOWN: pos += page; break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: pos = si.nTrackPos; break;
        case SB_TOP: pos = 0; break;
        case SB_BOTTOM: pos = si.nMax; break;
        // Codes that do not move anything, such as the end of a scroll, leave without notifying
        // the parent.
        default: return;
    }
    if (vert) scroll_to(hwnd, e, pos, e.scroll_x);
    else scroll_to(hwnd, e, e.top_row, std::min(pos, std::max(0, si.nMax - text_rect(hwnd).width())));
    place_ime_caret(hwnd, e);
    notify_parent(hwnd, vert ? EN_VSCROLL : EN_HSCROLL);
}

// ---- messages --------------------------------------------------------------------

size_t position_arg(const Edit& e, WPARAM wp) { return e.buf.byte_of(static_cast<size_t>(wp)); }
// Messages count code points while the buffer works in bytes, so positions are converted on the
// way in and out: behind a leading two-byte character the byte offset is 2 and the position 1.
LRESULT position_of(const Edit& e, size_t byte) { return static_cast<LRESULT>(e.buf.char_of(byte)); }

LRESULT get_sel(const Edit& e, WPARAM wp, LPARAM lp) {
    size_t lo = e.buf.char_of(e.lo()), hi = e.buf.char_of(e.hi());
    if (wp) *reinterpret_cast<uint32_t*>(wp) = static_cast<uint32_t>(lo);
    if (lp) *reinterpret_cast<uint32_t*>(lp) = static_cast<uint32_t>(hi);
    // Each half has 16 bits, so a larger position makes the packed answer -1; the 32-bit values
    // written above are still complete. A selection from 3 to 7 packs as 3 + 7 * 65536 = 458755.
    if (lo > 0xFFFF || hi > 0xFFFF) return -1;
    return static_cast<LRESULT>(lo | (hi << 16));
}

void set_sel(HWND hwnd, Edit& e, WPARAM wp, LPARAM lp) {
    // Narrowed to 32 bits first, so that -1 is recognised whether or not the caller extended its
    // sign to 64 bits.
    auto start = static_cast<int32_t>(wp);
    auto end = static_cast<int32_t>(lp);
    if (start < 0) {  // no selection, the caret kept
        set_selection(hwnd, e, e.caret, e.caret);
        return;
    }
    // The start becomes the anchor and the end the caret, without sorting: 0 and -1 select
    // everything with the caret at the end, while 5 and 2 leave the caret at 2.
    size_t from = e.buf.byte_of(static_cast<size_t>(start));
    size_t to = end < 0 ? e.buf.size() : e.buf.byte_of(static_cast<size_t>(end));
    set_selection(hwnd, e, from, to);
}

// The row of a character (-1: of the selection's start).
int row_of_position(HWND hwnd, Edit& e, WPARAM wp) {
    if (!multiline(hwnd)) return 0;
    size_t byte = static_cast<intptr_t>(wp) < 0 ? e.lo() : position_arg(e, wp);
    return place_of(hwnd, e, byte).row;
}

LRESULT line_message(HWND hwnd, Edit& e, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case EM_GETLINECOUNT: return multiline(hwnd) ? row_count(hwnd, e) : 1;
        case EM_LINEFROMCHAR: return row_of_position(hwnd, e, wp);
        case EM_LINEINDEX: {
            // A negative argument means the caret's row here, unlike in row_of_position, where it
            // means that of the selection's start; EM_LINELENGTH makes the same distinction.
            int row = static_cast<intptr_t>(wp) < 0 ? place_of(hwnd, e, e.caret).row : static_cast<int>(wp);
            if (row >= row_count(hwnd, e)) return -1;
            return position_of(e, row_range(hwnd, e, row).first);
        }
        case EM_LINELENGTH: {
            int row = static_cast<intptr_t>(wp) < 0 ? place_of(hwnd, e, e.caret).row : row_of_position(hwnd, e, wp);
            auto [start, end] = row_range(hwnd, e, row);
            return static_cast<LRESULT>(e.buf.char_of(end) - e.buf.char_of(start));
        }
        case EM_GETLINE: {
            if (!lp || static_cast<int>(wp) >= row_count(hwnd, e)) return 0;
            auto [start, end] = row_range(hwnd, e, static_cast<int>(wp));
            auto* out = reinterpret_cast<char*>(lp);
            uint16_t room = 0;
            // The buffer's first two bytes hold its size on entry and are overwritten by the text,
            // so they are read first; memcpy avoids relying on the buffer's alignment. The result
            // counts bytes and no terminating NUL is written.
            std::memcpy(&room, out, sizeof room);
            size_t n = std::min<size_t>(room, end - start);
            std::memcpy(out, e.buf.text().data() + start, n);
            return static_cast<LRESULT>(n);
        }
        case EM_GETFIRSTVISIBLELINE:
            if (multiline(hwnd)) return e.top_row;
            // A one-line edit answers with a character instead of a row: the one at the left edge
            // of the text rectangle.
            return position_of(e, byte_at(hwnd, e, text_rect(hwnd).left, 0));
        case EM_LINESCROLL:
            if (!multiline(hwnd)) return 0;
            scroll_to(hwnd, e, e.top_row + static_cast<int>(lp), e.scroll_x + static_cast<int>(static_cast<intptr_t>(wp)) * e.char_w);
            place_ime_caret(hwnd, e);
            return 1;
        case EM_SCROLL: {
            if (!multiline(hwnd)) return 0;
            int page = std::max(1, visible_rows(hwnd, e) - 1);
            int delta = wp == SB_LINEUP ? -1 : wp == SB_LINEDOWN ? 1 : wp == SB_PAGEUP ? -page : wp == SB_PAGEDOWN ? page : 0;
            int before = e.top_row;
            scroll_to(hwnd, e, e.top_row + delta, e.scroll_x);
            place_ime_caret(hwnd, e);
            // The low half is the number of rows really scrolled, which can be less than asked,
            // with 1 in the high half. Going through uint16_t keeps a negative count, such as
            // 0xFFFE for -2, out of the high half.
            return static_cast<LRESULT>(static_cast<uint16_t>(e.top_row - before)) | (LRESULT{1} << 16);
        }
        case EM_POSFROMCHAR: {
            // A position equal to the length is valid and names the place behind the last
            // character.
            if (wp > e.buf.chars()) return -1;
            RowPlace p = place_of(hwnd, e, position_arg(e, wp));
            // A place scrolled out of view can have negative coordinates; without the uint16_t
            // casts the sign of x would spill over y.
            return static_cast<LRESULT>(static_cast<uint16_t>(p.x)) | static_cast<LRESULT>(static_cast<uint16_t>(p.y)) << 16;
        }
        case EM_CHARFROMPOS: {
            size_t byte = byte_at(hwnd, e, x_of(lp), y_of(lp));
            // Capped so that a position in a long text cannot run into the row in the upper half.
            auto position = static_cast<LRESULT>(std::min<size_t>(e.buf.char_of(byte), 0xFFFF));
            LRESULT row = multiline(hwnd) ? std::min(place_of(hwnd, e, byte).row, 0xFFFF) : 0;
            return position | row << 16;
        }
        default: return 0;
    }
}

void context_menu(HWND hwnd, Edit& e, LPARAM lp) {
    if (GetFocus() != hwnd) SetFocus(hwnd);
    EditContextMenu show = edit_context_menu();
    if (!show) return;
    POINT at{x_of(lp), y_of(lp)};
    if (lp == -1) {  // from the keyboard: at the caret
        RowPlace p = place_of(hwnd, e, e.caret);
        // Just below the caret's row, so the menu does not cover it. This point is in client
        // coordinates and has to be converted, whereas a point in the message is already a screen
        // one.
        at = {p.x, p.y + e.line_h};
        ClientToScreen(hwnd, &at);
    }
    show(hwnd, at);
}

void set_focus(HWND hwnd, Edit& e) {
    // Set before changed_view, because restart_blink does nothing for an edit without the focus.
    e.focused = true;
    // The caret is made as tall as a line, so the font has to be measured first.
    prepare(hwnd, e);
    CreateCaret(hwnd, 1, e.line_h);
    changed_view(hwnd, e, false);
    notify_parent(hwnd, EN_SETFOCUS);
}

void kill_focus(HWND hwnd, Edit& e) {
    e.focused = false;
    e.caret_on = false;
    KillTimer(hwnd, k_blink_timer);
    // Only our own caret is destroyed; another window may have made its caret by now.
    if (caret_window() == hwnd) DestroyCaret();
    if (e.dragging) {
        // Cleared before the capture is released, so the capture message that follows finds no
        // drag left to end.
        e.dragging = false;
        if (GetCapture() == hwnd) ReleaseCapture();
    }
    InvalidateRect(hwnd, nullptr, false);
    notify_parent(hwnd, EN_KILLFOCUS);
}

void create(HWND hwnd, Edit& e, const CREATESTRUCT* cs) {
    uint32_t style = cs ? cs->style : 0;
    if (style & ES_MULTILINE) {
        // Own bars imply scrolling that way.
        if (style & WS_HSCROLL) style |= ES_AUTOHSCROLL;
        if (style & WS_VSCROLL) style |= ES_AUTOVSCROLL;
        // Written back because multiline-only checks such as overflows read the window's style,
        // not this local copy.
        SetWindowLong(hwnd, GWL_STYLE, static_cast<int32_t>(style));
    } else if (style & ES_PASSWORD) {
        e.password = U'\u25CF';
    }
    // The buffer is told at creation whether it keeps line breaks, so it is made before the
    // initial text goes in.
    e.buf = TextBuffer((style & ES_MULTILINE) != 0);
    if (cs) e.buf.set(cs->lpszName);
}

LRESULT edit_message(HWND hwnd, Edit& e, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case EM_GETSEL: return get_sel(e, wp, lp);
        case EM_SETSEL: set_sel(hwnd, e, wp, lp); return 0;
        case EM_REPLACESEL:
            // A null string counts as an empty one and deletes the selection. Read-only is not
            // tested: it holds back the user's edits, not the program's.
            replace_selection(hwnd, e, lp ? reinterpret_cast<const char*>(lp) : "", wp ? UndoStep::other : UndoStep::none);
            return 0;
        case EM_SETLIMITTEXT:
            // Zero asks for the largest limit of the control's kind. Text already longer is not
            // cut; the limit only bears on later insertions.
            e.limit = wp ? static_cast<size_t>(wp) : multiline(hwnd) ? EDIT_MAX_LIMIT_MULTILINE : EDIT_MAX_LIMIT_ONE_LINE;
            return 0;
        case EM_GETLIMITTEXT: return static_cast<LRESULT>(e.limit);
        case EM_CANUNDO: return e.undo.kind != UndoStep::none;
        case EM_UNDO:
        case WM_UNDO: return undo(hwnd, e);
        case EM_EMPTYUNDOBUFFER: e.undo = {}; return 0;
        case EM_GETMODIFY: return e.modified;
        case EM_SETMODIFY: e.modified = wp != 0; return 0;
        case EM_SETPASSWORDCHAR:
            if (multiline(hwnd)) return 0;
            // Zero shows the text again. The style bit is changed to match, and the layout is
            // dropped because it was made for the characters displayed until now.
            e.password = static_cast<char32_t>(wp);
            SetWindowLong(hwnd, GWL_STYLE, static_cast<int32_t>(wp ? style_of(hwnd) | ES_PASSWORD : style_of(hwnd) & ~ES_PASSWORD));
            e.buf.forget_layout();
            e.rows_known = false;
            changed_view(hwnd, e);
            return 0;
        case EM_GETPASSWORDCHAR: return static_cast<LRESULT>(e.password);
        case EM_SETREADONLY:
            SetWindowLong(hwnd, GWL_STYLE, static_cast<int32_t>(wp ? style_of(hwnd) | ES_READONLY : style_of(hwnd) & ~ES_READONLY));
            InvalidateRect(hwnd, nullptr, false);
            return 1;
        case EM_SETCUEBANNER:
            e.cue = lp ? reinterpret_cast<const char*>(lp) : "";
            e.cue_when_focused = wp != 0;
            InvalidateRect(hwnd, nullptr, false);
            return 1;
        case EM_GETCUEBANNER: {
            if (!wp || lp <= 0) return 0;
            // The size includes the terminating NUL: 5 allows at most 4 bytes of text. Sizes of
            // zero or less were turned away above, so the subtraction cannot wrap.
            size_t n = std::min<size_t>(static_cast<size_t>(lp) - 1, e.cue.size());
            std::memcpy(reinterpret_cast<char*>(wp), e.cue.data(), n);
            reinterpret_cast<char*>(wp)[n] = 0;
            return 1;
        }
        case EM_SETTABSTOPS: {
            if (!multiline(hwnd)) return 0;
            const auto* stops = reinterpret_cast<const int32_t*>(lp);
            // A count of zero or a null pointer clears the list of tab stops.
            e.tabs.assign(stops && wp ? stops : nullptr, stops && wp ? stops + wp : nullptr);
            e.layout_dpi = 0;  // the layout is made again with them
            changed_view(hwnd, e, false);
            return 1;
        }
        case EM_SCROLLCARET: changed_view(hwnd, e); return 1;
        case EM_GETRECT:
            if (lp) *reinterpret_cast<RECT*>(lp) = text_rect(hwnd);
            return 0;
        case WM_COPY: copy(e); return 0;
        case WM_CUT:
            // The order matters: copy runs first and its failure keeps the text from being
            // deleted.
            if (!readonly(hwnd) && copy(e)) replace_selection(hwnd, e, "", UndoStep::other);
            return 0;
        case WM_PASTE:
            if (!readonly(hwnd)) paste(hwnd, e);
            return 0;
        case WM_CLEAR:
            if (!readonly(hwnd) && e.lo() != e.hi()) replace_selection(hwnd, e, "", UndoStep::other);
            return 0;
        default: return line_message(hwnd, e, msg, wp, lp);
    }
}

LRESULT mouse_message(HWND hwnd, Edit& e, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_LBUTTONDOWN: {
            if (GetFocus() != hwnd) SetFocus(hwnd);
            // With the capture, the drag goes on when the pointer leaves the window and the
            // button's release is still seen here.
            SetCapture(hwnd);
            e.dragging = true;
            e.goal_x = -1;
            size_t at = byte_at(hwnd, e, x_of(lp), y_of(lp));
            // Shift+click extends from the existing anchor; a plain click starts a new selection
            // that WM_MOUSEMOVE then widens.
            set_selection(hwnd, e, (wp & MK_SHIFT) ? e.anchor : at, at);
            return 0;
        }
        case WM_LBUTTONDBLCLK: {
            // Grows both ways from the pressed place to the nearest spaces: in "ab cd", a press at
            // 4 gives 3 to 5. Unlike a Ctrl+arrow move, it takes no spaces along.
            size_t from = byte_at(hwnd, e, x_of(lp), y_of(lp)), to = from;
            while (from > 0 && is_word_at(e, e.buf.prev(from))) from = e.buf.prev(from);
            while (to < e.buf.size() && is_word_at(e, to)) to = e.buf.next(to);
            set_selection(hwnd, e, from, to);
            own_primary(e);
            return 0;
        }
        case WM_MBUTTONDOWN:
        case WM_MBUTTONDBLCLK: paste_primary(hwnd, e, lp); return 0;
        case WM_MOUSEMOVE:
            if (e.dragging) set_selection(hwnd, e, e.anchor, byte_at(hwnd, e, x_of(lp), y_of(lp)));
            return 0;
        case WM_LBUTTONUP:
            if (e.dragging) {
                // As in kill_focus, the flag goes first because releasing the capture sends
                // WM_CAPTURECHANGED back to this window.
                e.dragging = false;
                ReleaseCapture();
                own_primary(e);
            }
            return 0;
        case WM_CAPTURECHANGED:
            // Losing the capture to another window ends the drag; a message naming this window
            // does not.
            if (static_cast<HWND>(lp) != hwnd) e.dragging = false;
            return 0;
        case WM_RBUTTONUP: {
            POINT at{x_of(lp), y_of(lp)};
            ClientToScreen(hwnd, &at);
            // WM_CONTEXTMENU takes screen coordinates, packed 16 bits each; sending it lets the
            // window procedure handle mouse and keyboard requests alike.
            SendMessage(hwnd, WM_CONTEXTMENU, hwnd, static_cast<LPARAM>(static_cast<uint16_t>(at.x)) |
                                                        static_cast<LPARAM>(static_cast<uint16_t>(at.y)) << 16);
            return 0;
        }
        case WM_CONTEXTMENU: context_menu(hwnd, e, lp); return 0;
        case WM_MOUSEWHEEL: {
            if (!multiline(hwnd)) return DefWindowProc(hwnd, msg, wp, lp);
            int delta = static_cast<int16_t>(wp >> 16);
            // One notch of 120 scrolls three rows. Multiplying before dividing lets finer wheels
            // work too: a delta of 40 gives 40 * 3 / 120 = 1 row.
            scroll_to(hwnd, e, e.top_row - delta * 3 / WHEEL_DELTA, e.scroll_x);
            place_ime_caret(hwnd, e);
            notify_parent(hwnd, EN_VSCROLL);
            return 0;
        }
        default: return DefWindowProc(hwnd, msg, wp, lp);
    }
}

LRESULT CALLBACK_edit(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    Edit* e = state_for(g_edits, hwnd, msg);
    if (e && msg == WM_NCCREATE) {
        create(hwnd, *e, reinterpret_cast<const CREATESTRUCT*>(lp));
        LRESULT r = DefWindowProc(hwnd, msg, wp, lp);
        // Done after the default handling, so the window ends up with the buffer's version of the
        // text and not the raw creation string.
        store_text(hwnd, *e);
        return r;
    }
    if (!e) return DefWindowProc(hwnd, msg, wp, lp);
    switch (msg) {
        case WM_SETTEXT:
            set_text(hwnd, *e, lp ? reinterpret_cast<const char*>(lp) : "");
            // Several lines stay silent when the program sets the text, as in Win32; changes made
            // through replace_selection notify in both kinds.
            if (!multiline(hwnd)) notify_parent(hwnd, EN_CHANGE);
            return 1;
        // A length in bytes, fitting the UTF-8 text that WM_GETTEXT copies out.
        case WM_GETTEXTLENGTH: return static_cast<LRESULT>(e->buf.size());
        // Answered from the window's own copy, which is why text_changed must run after each
        // change of the buffer.
        case WM_GETTEXT: return DefWindowProc(hwnd, msg, wp, lp);
        case WM_IME_STARTCOMPOSITION:
            // a method drawing the composition itself draws it in our font
            ImmSetCompositionFont(hwnd, composition_font(font_description(e->font), GetDpiForWindow(hwnd)));
            return DefWindowProc(hwnd, msg, wp, lp);
        case WM_SETFONT:
            e->font = wp;
            prepare(hwnd, *e);
            // The caret's height comes from the line height that prepare has just worked out for
            // the new font.
            if (e->focused) CreateCaret(hwnd, 1, e->line_h);
            changed_view(hwnd, *e);
            return 0;
        case WM_GETFONT: return static_cast<LRESULT>(e->font);
        case WM_ENABLE: InvalidateRect(hwnd, nullptr, false); return 0;
        case WM_SETTINGCHANGE:
        case WM_THEMECHANGED:
        case WM_DPICHANGED:
            e->layout_dpi = 0;  // the desktop's font, colours or scale: laid out again
            changed_view(hwnd, *e, false);
            return 0;
        case WM_ERASEBKGND: return 1;  // the paint covers it all
        case WM_PAINT: paint(hwnd, *e); return 0;
        case WM_SIZE:
            prepare(hwnd, *e);
            // The same offsets are applied again because a new size changes how far the text can
            // scroll. Only a focused edit is then also scrolled to its caret, so resizing does not
            // move the view of the others.
            scroll_to(hwnd, *e, e->top_row, e->scroll_x);
            changed_view(hwnd, *e, e->focused);
            return 0;
        case WM_GETDLGCODE:
            // Several lines claim all keys, so that a dialog does not take Enter or Tab for
            // itself.
            return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS | (multiline(hwnd) ? LRESULT{DLGC_WANTALLKEYS} : 0);
        case WM_SETCURSOR:
            if (static_cast<HWND>(wp) == hwnd && (lp & 0xFFFF) == HTCLIENT) {
                SetCursor(IDC_IBEAM);
                return 1;
            }
            return DefWindowProc(hwnd, msg, wp, lp);
        case WM_SETFOCUS: set_focus(hwnd, *e); return 0;
        case WM_KILLFOCUS: kill_focus(hwnd, *e); return 0;
        case WM_TIMER:
            if (wp == k_blink_timer && e->focused) {
                e->caret_on = !e->caret_on;
                // Both the place the caret was last drawn and its present one are repainted, so no
                // old caret stays behind if it has moved between two blinks.
                RECT was = e->caret_drawn, now = caret_rect(hwnd, *e);
                InvalidateRect(hwnd, &was, false);
                InvalidateRect(hwnd, &now, false);
            }
            return 0;
        case WM_KEYDOWN:
            if (IsWindowEnabled(hwnd)) on_key(hwnd, *e, wp);
            return 0;
        case WM_SYSKEYDOWN:
            // F10 comes as a system key, so the Shift+F10 request is caught here; a plain F10 goes
            // on to the default handling.
            if (wp == VK_F10 && key_down(VK_SHIFT)) {
                context_menu_at_caret(hwnd);
                return 0;
            }
            return DefWindowProc(hwnd, msg, wp, lp);
        case WM_CHAR:
            if (IsWindowEnabled(hwnd)) on_char(hwnd, *e, static_cast<char32_t>(wp));
            return 0;
        case WM_VSCROLL:
        case WM_HSCROLL:
            // lp is zero for the window's own bars; a scroll bar control would pass its handle
            // there.
            if (lp == 0 && multiline(hwnd)) on_scroll(hwnd, *e, msg == WM_VSCROLL ? SB_VERT : SB_HORZ, wp);
            return 0;
        default: break;
    }
    if ((msg >= WM_MOUSEMOVE && msg <= WM_MOUSEWHEEL) || msg == WM_CAPTURECHANGED || msg == WM_CONTEXTMENU)
        return mouse_message(hwnd, *e, msg, wp, lp);
    // Messages in these ranges that neither edit_message nor line_message knows are answered with
    // 0 and do not reach DefWindowProc.
    if ((msg >= EM_GETSEL && msg <= EM_CHARFROMPOS) || (msg >= WM_CUT && msg <= WM_UNDO) || msg == EM_SETCUEBANNER ||
        msg == EM_GETCUEBANNER)
        return edit_message(hwnd, *e, msg, wp, lp);
    return DefWindowProc(hwnd, msg, wp, lp);
}

}  // namespace

// CS_DBLCLKS is needed for WM_LBUTTONDBLCLK to arrive at all; without it a double click would be
// two presses and select no word.
void register_edit() { register_control(WC_EDIT, CALLBACK_edit, CS_DBLCLKS, IDC_IBEAM); }

}  // namespace zun::win::controls
