/*
 * Exercises the edit control as a one-line field and as an area of several lines: typing,
 * selection, undo, limits, clipboard, scrolling, notifications and drawing. A test makes its
 * controls under m_top, acts on them with messages or with input queued on m_display, and compares
 * the text, the selection, g_notes or pixels. Positions count code points, and in an area a line
 * break takes two, CR and LF. The clipboard, primary selection and context menu hooks are shared
 * by all edits, so the fixture resets them after each test. Most case tables run in order on one
 * control, a case starting where the last one ended.
 */
#include "platform/controls/edit.hpp"
#include "services/clipboard.hpp"
#include "tests/fuzz/edit_ops.hpp"
#include "tests/unit/controls_fixture.hpp"

using namespace controls_test;

namespace {

using Sel = std::pair<uint32_t, uint32_t>;

// Reads the ends through 32-bit pointers, because the message's own answer has just 16 bits for
// each. The first is the smaller one whatever side the caret is on: a selection set as 3 to 1
// comes back as {1, 3}.
Sel sel(HWND e) {
    uint32_t a = 0, b = 0;
    SendMessage(e, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    return {a, b};
}

class EditTest : public ControlsTest {
protected:
    // The hooks are not tied to a window, so one left set would act in the tests that follow. They
    // are reset before the base class takes the rest down.
    void TearDown() override {
        set_edit_clipboard(nullptr, nullptr);
        set_edit_primary(nullptr, nullptr);
        set_edit_context_menu(nullptr);
        ControlsTest::TearDown();
    }
    // A drag of the first button along a row, well after any click before
    // (no double click), then the loop runs.
    void drag(int32_t from_x, int32_t to_x, int32_t y) {
        // Coordinates are screen points. The whole gesture is queued and then handled in one run
        // of the loop, with the press, move and release in order.
        m_display->advance(1000);
        m_display->move(from_x, y);
        m_display->press();
        m_display->move(to_x, y);
        m_display->release();
        pump();
    }
    // Space separated combos ("ctrl+Left shift+End"), then the loop runs.
    void keys(std::string_view combos) {
        // Without a further space, find gives npos and the minimum turns that into the end. "Up
        // Up" is cut at 2 and at 5, and the start then moves to 6, past the end, which stops the
        // loop. Combos must be parted by a single space, since a double one would yield an empty
        // combo.
        size_t at = 0;
        while (at < combos.size()) {
            size_t sp = std::min(combos.find(' ', at), combos.size());
            m_display->key(combos.substr(at, sp - at));
            at = sp + 1;
        }
        pump();
    }
    // An area as the GUI makes it (both bars; wrapping drops ES_AUTOHSCROLL
    // and WS_HSCROLL).
    HWND area(std::string_view text, bool wrap, int w = 200, int h = 100, uint32_t id = 3) {
        // Without wrapping, long lines need ES_AUTOHSCROLL and a horizontal bar. With wrapping
        // both are left out, as a wrapped row does not run past the edge.
        uint32_t style = ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL | (wrap ? 0 : ES_AUTOHSCROLL | WS_HSCROLL);
        HWND e = make(WC_EDIT, "", style, 10, 10, w, h, id, WS_EX_CLIENTEDGE);
        // The text is set once the control exists, and in an area that sends no EN_CHANGE, so
        // g_notes gains no change code from it.
        SetWindowText(e, text);
        return e;
    }
    // Describes one step of a key script. The text and selection are those after the last of its
    // keys.
    struct KeyCase {
        const char* keys;  // space separated combos
        const char* text;  // then the text and the selection
        Sel sel;
    };
    // Takes the array by reference so that its length is deduced. Nothing is reset between cases,
    // so one failure usually brings on others; the first one reported is the one to look at.
    template <size_t N>
    void run_keys(HWND e, const KeyCase (&cases)[N]) {
        for (const KeyCase& c : cases) {
            keys(c.keys);
            EXPECT_EQ(GetWindowText(e), c.text) << c.keys;
            EXPECT_EQ(sel(e), c.sel) << c.keys;
        }
    }
    static std::string selected_text(HWND e) {
        // Uses positions as byte offsets, which holds while a character is one byte. An "é" before
        // the selection would shift the result by one, as it is one position and two bytes.
        std::string all = GetWindowText(e);
        uint32_t a = 0, b = 0;
        SendMessage(e, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
        // Positions count code points; these tests keep to ASCII there.
        return all.substr(a, b - a);
    }
};


// A click focuses the field, text is typed, and the key script then edits it step by step. The "é"
// makes sure that positions count characters and not bytes.
TEST_F(EditTest, TypingAndKeys) {
    HWND e = make(WC_EDIT, "", ES_AUTOHSCROLL, 10, 10, 200, 24, 5, WS_EX_CLIENTEDGE);
    click(50, 20);
    EXPECT_EQ(GetFocus(), e);
    // A note holds the message, the code, the control's id and its window, and all four are
    // compared here.
    EXPECT_EQ(g_notes, (std::vector<Note>{{WM_COMMAND, EN_SETFOCUS, 5, e}}));
    g_notes.clear();
    m_display->commit_text("héllo world");
    pump();
    EXPECT_EQ(GetWindowText(e), "héllo world");
    std::vector<UINT> sent = codes();
    // The text has 11 characters in 12 bytes, and a change is announced per character.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), EN_CHANGE), 11);
    // "world" starts at 6, so ctrl+Right from 0 stops there. After ctrl+a, Right goes to 11, the
    // end of the selection, and not one past a caret. ctrl+Left then returns to 6 and BackSpace
    // removes the space before it, leaving the caret at 5.
    const KeyCase cases[] = {
        {"Home", "héllo world", {0, 0}},
        {"ctrl+Right", "héllo world", {6, 6}},
        {"shift+End", "héllo world", {6, 11}},
        {"Delete", "héllo ", {6, 6}},
        {"ctrl+z", "héllo world", {6, 11}},  // undo brings text and selection back
        {"ctrl+a", "héllo world", {0, 11}},
        {"Right", "héllo world", {11, 11}},  // an arrow collapses to its side
        {"ctrl+Left BackSpace", "hélloworld", {5, 5}},
        {"BackSpace", "héllworld", {4, 4}},
        {"shift+Left shift+Left", "héllworld", {2, 4}},
        {"Left", "héllworld", {2, 2}},
        {"End ctrl+BackSpace", "", {0, 0}},
        {"Return Tab Escape", "", {0, 0}},  // control characters never inserted
    };
    run_keys(e, cases);
}

TEST_F(EditTest, ClipboardKeysAndPassword) {
    HWND e = make(WC_EDIT, "copy me", ES_AUTOHSCROLL, 10, 10, 200, 24);
    SetFocus(e);
    // Copies "copy" and pastes it at the end, which gives "copy mecopy". The cut below takes the
    // first five characters, "copy " with its space, and puts them back at the end.
    SendMessage(e, EM_SETSEL, 0, 4);
    m_display->key("ctrl+c");
    m_display->key("End");
    m_display->key("ctrl+v");
    pump();
    EXPECT_EQ(GetWindowText(e), "copy mecopy");
    SendMessage(e, EM_SETSEL, 0, 5);
    m_display->key("shift+Delete");  // cut
    m_display->key("End");
    m_display->key("shift+Insert");  // paste
    pump();
    EXPECT_EQ(GetWindowText(e), "mecopycopy ");
    SendMessage(e, EM_SETSEL, 0, -1);
    m_display->key("ctrl+Insert");
    pump();
    // No clipboard hooks are set in this test, yet text written by one edit can be read back here
    // and pasted into another.
    std::string clip;
    edit_clipboard_read(&clip);
    EXPECT_EQ(clip, "mecopycopy ");
    // Nothing is copied or cut out of a password field.
    HWND p = make(WC_EDIT, "secret", ES_PASSWORD | ES_AUTOHSCROLL, 10, 50, 200, 24);
    EXPECT_EQ(SendMessage(p, EM_GETPASSWORDCHAR, 0, 0), 0x25CF);
    SetFocus(p);
    m_display->key("ctrl+a");
    m_display->key("ctrl+c");
    m_display->key("ctrl+x");
    pump();
    // Still holds the text of the earlier copy, which shows that ctrl+c and ctrl+x in the password
    // field did not write to the clipboard.
    edit_clipboard_read(&clip);
    EXPECT_EQ(clip, "mecopycopy ");
    EXPECT_EQ(GetWindowText(p), "secret");
    // A pasted line stops at its first break.
    edit_clipboard_write("one\ntwo");
    // The ctrl+a from above still holds, so the paste replaces "secret". The rest of the clipboard
    // text after the break is dropped.
    m_display->key("ctrl+v");
    pump();
    EXPECT_EQ(GetWindowText(p), "one");
}

// Follows one field through typing, pasting, undo and replacement, as the limit binds some ways of
// changing text and not others.
TEST_F(EditTest, LimitUndoAndSetText) {
    HWND e = make(WC_EDIT, "", ES_AUTOHSCROLL, 10, 10, 200, 24, 2);
    EXPECT_EQ(SendMessage(e, EM_GETLIMITTEXT, 0, 0), 32767);
    SendMessage(e, EM_SETLIMITTEXT, 5, 0);
    SetFocus(e);
    g_notes.clear();
    m_display->commit_text("abcdefg");
    pump();
    EXPECT_EQ(GetWindowText(e), "abcde");  // typing past the limit refused
    std::vector<UINT> sent = codes();
    // Five of the seven characters fit. Each of the other two is refused by itself and reported by
    // its own EN_MAXTEXT.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), EN_MAXTEXT), 2);
    edit_clipboard_write("0123456789");
    // The selected "bc" will be replaced, so three characters stay and two more fit under the
    // limit of 5. The paste is cut to "01".
    SendMessage(e, EM_SETSEL, 1, 3);
    SendMessage(e, WM_PASTE, 0, 0);
    EXPECT_EQ(GetWindowText(e), "a01de");  // a paste cut to the limit
    EXPECT_EQ(SendMessage(e, EM_CANUNDO, 0, 0), 1);
    SendMessage(e, EM_UNDO, 0, 0);
    EXPECT_EQ(GetWindowText(e), "abcde");
    // One step of undo is kept and undoing swaps with it, so a second undo restores the paste.
    SendMessage(e, EM_UNDO, 0, 0);  // undo of the undo: the redo
    EXPECT_EQ(GetWindowText(e), "a01de");
    g_notes.clear();
    SetWindowText(e, "a text longer than five");  // never cut
    EXPECT_EQ(GetWindowText(e), "a text longer than five");
    EXPECT_EQ(SendMessage(e, WM_GETTEXTLENGTH, 0, 0), 23);
    EXPECT_EQ(codes(), std::vector<UINT>{EN_CHANGE});  // a one-line control notifies
    EXPECT_EQ(SendMessage(e, EM_CANUNDO, 0, 0), 0);    // and forgets its undo
    SendMessage(e, EM_SETLIMITTEXT, 0, 0);  // 0: as large as can be
    // Selects "text" at 2 to 6. The replacement has the same length, and the caret ends up after
    // it at 6 with nothing selected.
    SendMessage(e, EM_SETSEL, 2, 6);
    SendMessage(e, EM_REPLACESEL, 1, reinterpret_cast<LPARAM>("TEXT"));
    EXPECT_EQ(GetWindowText(e), "a TEXT longer than five");
    EXPECT_EQ(sel(e), (std::pair<uint32_t, uint32_t>{6, 6}));
    // Both ends are clamped to the text: 100 lies past its 23 characters and -1 means the end, so
    // the result is an empty selection at 23.
    SendMessage(e, EM_SETSEL, 100, -1);
    EXPECT_EQ(sel(e), (std::pair<uint32_t, uint32_t>{23, 23}));
    SendMessage(e, EM_SETSEL, 3, 1);  // reversed: the caret at 1
    EXPECT_EQ(sel(e), (std::pair<uint32_t, uint32_t>{1, 3}));
    // Without ES_AUTOHSCROLL typing stops at the right edge.
    HWND narrow = make(WC_EDIT, "", 0, 10, 50, 40, 24);
    SetFocus(narrow);
    m_display->commit_text("WWWWWWWWWWWWWWWWWWWW");
    pump();
    // The field is 40 pixels wide, so a few of the 20 wide letters fit and the rest are refused
    // instead of scrolling into view.
    EXPECT_LT(GetWindowText(narrow).size(), 8u);
    EXPECT_GT(GetWindowText(narrow).size(), 0u);
}

// The primary selection: owned by a selection the mouse makes (a drag, a
// double click), not by the keyboard's; the middle button pastes it where
// it is pressed, the first line in a one-line edit; a password's selection
// never leaves it, and a read-only edit takes nothing.
std::string g_primary;
// Together with primary_write this keeps the primary selection in g_primary. A test can thus see
// what an edit has put there, and can set the text that a middle click will paste.
bool primary_read(std::string* text) {
    *text = g_primary;
    return true;
}
bool primary_write(std::string_view text) {
    g_primary = text;
    return true;
}

TEST_F(EditTest, PrimarySelection) {
    // Has to be set before the first selection is made, so that the edit's writes land in
    // g_primary.
    set_edit_primary(primary_read, primary_write);
    g_primary = "before";
    HWND e = make(WC_EDIT, "alpha beta gamma", ES_AUTOHSCROLL, 10, 10, 300, 24);
    SetFocus(e);
    // This selects the whole text with the keyboard, just as the drag below does with the mouse,
    // but must leave the primary selection alone.
    keys("shift+End");
    EXPECT_EQ(g_primary, "before");
    drag(12, 305, 20);
    EXPECT_EQ(g_primary, "alpha beta gamma");
    HWND target = make(WC_EDIT, "ab", ES_AUTOHSCROLL, 10, 50, 300, 24, 2);
    g_primary = "xy\nsecond line";
    m_display->advance(1000);
    // A press past the end counts as the end of the text, so "xy" is added after "ab". The part
    // after the line break is left out.
    m_display->move(305, 60);  // past the end
    m_display->press(2);
    m_display->release(2);
    pump();
    EXPECT_EQ(GetWindowText(target), "abxy");
    EXPECT_EQ(GetFocus(), target);
    HWND password = make(WC_EDIT, "secret", ES_PASSWORD, 10, 90, 300, 24, 4);
    // The target keeps its text but becomes read-only, so the second middle click must change
    // nothing.
    SendMessage(target, EM_SETREADONLY, 1, 0);
    drag(12, 305, 100);
    m_display->advance(1000);
    m_display->move(20, 60);
    m_display->press(2);
    m_display->release(2);
    pump();
    // The drag did select the password's text, so the unchanged primary selection below is a
    // refusal to give it away and not a missed drag.
    EXPECT_EQ(sel(password), (Sel{0, 6}));
    EXPECT_EQ(g_primary, "xy\nsecond line");
    EXPECT_EQ(GetWindowText(target), "abxy");
}

TEST_F(EditTest, MouseSelection) {
    HWND e = make(WC_EDIT, "alpha beta gamma", ES_AUTOHSCROLL, 10, 10, 300, 24);
    click(12, 20);
    EXPECT_EQ(sel(e), (std::pair<uint32_t, uint32_t>{0, 0}));
    // Drag to the end.
    drag(12, 305, 20);
    EXPECT_EQ(sel(e), (std::pair<uint32_t, uint32_t>{0, 16}));
    // A double click selects a word.
    m_display->advance(1000);
    // Places the caret at 8, inside "beta", to learn where that character is on the screen. The
    // edit starts at x 10, so caret.x is added to 10.
    SendMessage(e, EM_SETSEL, 8, 8);
    pump();
    POINT caret;
    GetCaretPos(&caret);
    click(10 + caret.x, 20);
    // No clock time passes between the two clicks, which makes them a double click. "beta" covers
    // positions 6 to 10.
    click(10 + caret.x, 20);
    EXPECT_EQ(sel(e), (std::pair<uint32_t, uint32_t>{6, 10}));
    g_notes.clear();
    SetFocus(m_top);
    EXPECT_EQ(codes(), std::vector<UINT>{EN_KILLFOCUS});
}

// Higher darkness values mean darker pixels. The hint has to fall between 250 and 500, while real
// text must go above 600.
TEST_F(EditTest, Looks) {
    HWND e = make(WC_EDIT, "", ES_AUTOHSCROLL, 10, 10, 200, 24, 1, WS_EX_CLIENTEDGE);
    EXPECT_EQ(pixel(100, 22), 0xFFFFFFu);  // COLOR_WINDOW inside
    // The hint is drawn while the field is empty, and the text set below takes its place.
    SendMessage(e, EM_SETCUEBANNER, 0, reinterpret_cast<LPARAM>("WWWW hint"));
    int hint = darkest({12, 12, 120, 32});
    EXPECT_GT(hint, 250);  // grey
    EXPECT_LT(hint, 500);
    SetWindowText(e, "WWWW");
    EXPECT_GT(darkest({12, 12, 120, 32}), 600);
    // The selection in COLOR_HIGHLIGHT while focused, hidden when not.
    SetFocus(e);
    SendMessage(e, EM_SETSEL, 0, -1);
    // This point is near the top left of the letters, so it shows the colour behind them and not
    // the letters themselves.
    EXPECT_EQ(pixel(16, 14), 0x0078D7u);
    SetFocus(m_top);
    EXPECT_NE(pixel(16, 14), 0x0078D7u);
    // A password shows bullets, not its letters.
    HWND p = make(WC_EDIT, "iiii", ES_PASSWORD, 10, 50, 200, 24);
    int bullets = ink({10, 50, 210, 74});
    // Setting the password character to 0 shows the letters, and narrow "iiii" leaves another
    // amount of ink than four bullets do.
    SendMessage(p, EM_SETPASSWORDCHAR, 0, 0);
    EXPECT_NE(ink({10, 50, 210, 74}), bullets);
}

}  // namespace

namespace {

// The answer packs x in the low word and y in the high word, both signed. The casts to int16_t
// keep a position scrolled out to the left or above negative instead of turning it into a large
// number. The result is a screen point.
POINT point_of(HWND e, uint32_t position) {
    auto p = static_cast<uint32_t>(SendMessage(e, EM_POSFROMCHAR, position, 0));
    RECT r;
    GetWindowRect(e, &r);
    return {r.left + static_cast<int16_t>(p & 0xFFFF), r.top + static_cast<int16_t>(p >> 16)};
}

TEST_F(EditTest, SeveralLinesCountBreaksAsCrLf) {
    HWND e = area("a\nbcdef", false);
    EXPECT_EQ(GetWindowText(e), "a\r\nbcdef");
    // The language's selection 2x5 (LF, b, c, d) is control positions 1 to 6.
    SendMessage(e, EM_SETSEL, 1, 6);
    EXPECT_EQ(selected_text(e), "\r\nbcd");
    struct Case {
        UINT msg;
        WPARAM wp;
        LRESULT answer;
    };
    const Case cases[] = {
        {WM_GETTEXTLENGTH, 0, 8}, {EM_GETLINECOUNT, 0, 2}, {EM_LINEINDEX, 0, 0}, {EM_LINEINDEX, 1, 3},
        {EM_LINEINDEX, 2, -1},    {EM_LINEFROMCHAR, 1, 0}, {EM_LINEFROMCHAR, 3, 1}, {EM_LINEFROMCHAR, 8, 1},
        {EM_LINELENGTH, 0, 1},    {EM_LINELENGTH, 4, 5},   {EM_LINEFROMCHAR, static_cast<WPARAM>(-1), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(SendMessage(e, c.msg, c.wp, 0), c.answer) << std::hex << c.msg << " " << c.wp;
    // Every break given becomes CR LF: LF, CR and CR LF alike.
    SetWindowText(e, "x\ry\r\nz\n");
    EXPECT_EQ(GetWindowText(e), "x\r\ny\r\nz\r\n");
    // Three breaks make four lines, the last of them empty.
    EXPECT_EQ(SendMessage(e, EM_GETLINECOUNT, 0, 0), 4);
    // No position falls between a CR and its LF.
    SendMessage(e, EM_SETSEL, 2, 2);
    // Position 2 lies between the CR at 1 and the LF at 2, so it is moved back before the break.
    EXPECT_EQ(sel(e), (Sel{1, 1}));
    // Breaks in inserted text are converted too: the LF between "1" and "2" goes in as CR LF.
    SendMessage(e, EM_REPLACESEL, 1, reinterpret_cast<LPARAM>("1\n2"));
    EXPECT_EQ(GetWindowText(e), "x1\r\n2\r\ny\r\nz\r\n");
    // A one-line control keeps what it is given.
    HWND f = make(WC_EDIT, "p\nq", ES_AUTOHSCROLL, 10, 150, 200, 24);
    EXPECT_EQ(GetWindowText(f), "p\nq");
}

TEST_F(EditTest, KeysInAnArea) {
    HWND e = area("aaaa aaaa\nbb\naaaa aaaa", false, 300, 100);
    SetFocus(e);
    const char* start = "aaaa aaaa\r\nbb\r\naaaa aaaa";
    // Down from 9 stops at 13, the end of the short line, and a second Down reaches 24, because
    // column 9 is remembered on the way. After Return and Tab the caret is at 9 + 2 + 1 = 12. With
    // all 22 positions selected, shift+Up moves the caret from column 9 of the last line to 9 and
    // keeps the start at 0.
    const KeyCase cases[] = {
        {"ctrl+End", start, {24, 24}},
        {"ctrl+Home", start, {0, 0}},
        {"End", start, {9, 9}},
        {"Right", start, {11, 11}},  // a break is one step
        {"Left", start, {9, 9}},
        {"Down", start, {13, 13}},
        {"Down", start, {24, 24}},  // back to the column it started from
        {"Up Up", start, {9, 9}},
        {"Home shift+Down", start, {0, 11}},
        {"ctrl+Right", start, {15, 15}},
        {"ctrl+Left", start, {11, 11}},
        {"BackSpace", "aaaa aaaabb\r\naaaa aaaa", {9, 9}},
        {"Return Tab", "aaaa aaaa\r\n\tbb\r\naaaa aaaa", {12, 12}},  // inserted in an area
        {"ctrl+z", "aaaa aaaabb\r\naaaa aaaa", {9, 9}},               // the typing run at once
        {"ctrl+a", "aaaa aaaabb\r\naaaa aaaa", {0, 22}},
        {"shift+Up", "aaaa aaaabb\r\naaaa aaaa", {0, 9}},
        {"Delete", "bb\r\naaaa aaaa", {0, 0}},
        {"End Delete", "bbaaaa aaaa", {2, 2}},  // the break at once
    };
    run_keys(e, cases);
}

TEST_F(EditTest, WrappingAndOwnScrollBars) {
    std::string words;
    // The result is one line of 200 characters without a break, so a line count above 1 can come
    // only from wrapping.
    for (int i = 0; i < 40; ++i) words += "word ";
    HWND wrapped = area(words, true, 120, 60);
    EXPECT_GT(SendMessage(wrapped, EM_GETLINECOUNT, 0, 0), 4);
    HWND unwrapped = area(words, false, 120, 60, 4);
    EXPECT_EQ(SendMessage(unwrapped, EM_GETLINECOUNT, 0, 0), 1);
    // End keeps the caret on its row of a wrapped line.
    SetFocus(wrapped);
    keys("ctrl+Home End");
    // The end of a wrapped row is also the start of the next one. The control has to remember
    // which row the caret is on, or this would answer 1.
    EXPECT_EQ(SendMessage(wrapped, EM_LINEFROMCHAR, static_cast<WPARAM>(-1), 0), 0);
    DestroyWindow(wrapped);
    DestroyWindow(unwrapped);
    // Narrower than its characters: no abort in pango's word breaker.
    for (const int w : {20, 22, 24}) {
        // The last literal is split because a hex escape takes as many hex digits as follow it,
        // and "b" would be read as one of them.
        HWND narrow = area("W\xD7\x90 \xCC\x81" "b", true, w, 60, 6);
        EXPECT_GE(SendMessage(narrow, EM_GETLINECOUNT, 0, 0), 1);
        DestroyWindow(narrow);
    }

    std::string lines;
    for (int i = 0; i < 100; ++i) lines += "line " + std::to_string(i) + "\n";
    HWND e = area(lines, false, 200, 100, 5);
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(e, SB_VERT, &si));
    // The range is inclusive, so 101 rows give a maximum of 100.
    EXPECT_EQ(si.nMax, 100);  // 101 rows, the last empty
    ASSERT_GT(si.nPage, 2u);
    ASSERT_LT(si.nPage, 10u);
    // The rows that fit depend on the font, so the expected values are built from the page size.
    // Scrolled to the end, the first visible row is 101 - page.
    int page = static_cast<int>(si.nPage);
    SetFocus(e);
    g_notes.clear();
    struct Case {
        std::function<void()> act;
        int first_visible;
        std::vector<UINT> codes;
    };
    // The cases run in order from the position the last one left: the wheel moves three rows down
    // from page, the line up takes one back and the arrow adds it again. A page down by key moves
    // a whole page, while EM_SCROLL's page up keeps one row in view. EN_VSCROLL is sent for the
    // wheel and the bar, but not for keys, EM_LINESCROLL or EM_SCROLL.
    const Case cases[] = {
        {[&] { keys("ctrl+End"); }, 101 - page, {}},
        {[&] { keys("ctrl+Home"); }, 0, {}},
        {[&] { keys("Next"); }, page, {}},
        {[&] {
             m_display->move(100, 50);
             m_display->wheel(-1);  // toward the user: down
             pump();
         },
         page + 3, {EN_VSCROLL}},
        {[&] { SendMessage(e, WM_VSCROLL, SB_LINEUP, 0); }, page + 2, {EN_VSCROLL}},
        {[&] { click(10 + 200 - 9, 10 + 100 - 17 - 9); }, page + 3, {EN_VSCROLL}},  // the bar's arrow
        {[&] { SendMessage(e, WM_VSCROLL, SB_TOP, 0); }, 0, {EN_VSCROLL}},
        {[&] { SendMessage(e, EM_LINESCROLL, 0, 1000); }, 101 - page, {}},
        {[&] { SendMessage(e, EM_SCROLL, SB_PAGEUP, 0); }, 101 - page - (page - 1), {}},
    };
    for (const Case& c : cases) {
        g_notes.clear();
        c.act();
        // The bar's position must agree with the control's own idea of its first row, so both are
        // compared with the same number.
        EXPECT_EQ(SendMessage(e, EM_GETFIRSTVISIBLELINE, 0, 0), c.first_visible) << &c - cases;
        si.fMask = SIF_POS;
        GetScrollInfo(e, SB_VERT, &si);
        EXPECT_EQ(si.nPos, c.first_visible) << &c - cases;
        EXPECT_EQ(codes(), c.codes) << &c - cases;
    }
    // Whether a bar shows is the caller's: hidden, it stays hidden while the
    // text grows, and shows with the right range.
    ShowScrollBar(e, SB_VERT, false);
    SendMessage(e, EM_SETSEL, 0, 0);
    // The text has two breaks, so the 101 rows become 103 and the maximum read below is 102.
    SendMessage(e, EM_REPLACESEL, 1, reinterpret_cast<LPARAM>("more\nlines\n"));
    EXPECT_FALSE(GetWindowLong(e, GWL_STYLE) & WS_VSCROLL);
    ShowScrollBar(e, SB_VERT, true);
    // The loop above narrowed the mask to the position, so it has to be widened before the range
    // is read.
    si.fMask = SIF_ALL;
    GetScrollInfo(e, SB_VERT, &si);
    EXPECT_EQ(si.nMax, 102);
    EXPECT_EQ(si.nPos, SendMessage(e, EM_GETFIRSTVISIBLELINE, 0, 0));
    // A short text keeps a shown bar, with nothing to scroll.
    SetWindowText(e, "short");
    EXPECT_TRUE(GetWindowLong(e, GWL_STYLE) & WS_VSCROLL);
    GetScrollInfo(e, SB_VERT, &si);
    EXPECT_EQ(si.nMax, 0);
    // The horizontal bar spans the longest line.
    HWND wide = area(words + "\nshort", false, 120, 60, 6);
    si.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(wide, SB_HORZ, &si));
    // The horizontal range is in pixels, and the line of 200 characters is far longer than the
    // short one after it.
    EXPECT_GT(si.nMax, 400);
    EXPECT_EQ(static_cast<int>(si.nPage), 120 - 17 - 4 - 4);
}

// The line index follows every replacement: each line's first position,
// and the text, against the same edits made on a plain string.
TEST_F(EditTest, LineIndexFollowsEdits) {
    // Starts empty, as the model string does. From here on both must get exactly the same
    // replacements.
    HWND e = area("", false, 300, 200);
    // Lifts the default limit, so that an insertion is not cut while the model takes it whole.
    SendMessage(e, EM_SETLIMITTEXT, 0, 0);
    std::u32string model;
    // The two tables go together by index. The second holds what the control should store for the
    // first, with each lone CR or LF written as CR LF; a piece added to one needs its match in the
    // other.
    const char* pieces[] = {"x", "\n", "ab\ncd", "", "\xC3\xA9\n\n", "\r\n12\r"};
    const char32_t* pieces32[] = {U"x", U"\r\n", U"ab\r\ncd", U"", U"\u00E9\r\n\r\n", U"\r\n12\r\n"};
    // A fixed seed makes the 80 steps the same on each run, so a failing step number can be
    // reproduced.
    uint32_t seed = 7;
    // Steps a simple number generator and drops its lowest eight bits, which vary least. For n of
    // 0 it answers 0, avoiding a division by zero.
    auto next = [&](uint32_t n) {
        seed = seed * 1103515245 + 12345;
        return n ? (seed >> 8) % n : 0;
    };
    for (int step = 0; step < 80; ++step) {
        // One is added to the size so that the end of the text can be drawn as well, also when the
        // model is still empty.
        uint32_t a = next(static_cast<uint32_t>(model.size()) + 1), b = next(static_cast<uint32_t>(model.size()) + 1);
        if (a > b) std::swap(a, b);
        // Keep off the middle of a break, as the control does.
        if (a > 0 && a < model.size() && model[a] == U'\n') --a;
        // In "a\r\nb" position 2 is between CR and LF and becomes 1. Because neither end ever
        // splits a break and the pieces hold whole breaks, every LF in the model keeps its CR.
        if (b > 0 && b < model.size() && model[b] == U'\n') --b;
        if (a > b) std::swap(a, b);
        uint32_t k = next(6);
        SendMessage(e, EM_SETSEL, a, b);
        SendMessage(e, EM_REPLACESEL, 1, reinterpret_cast<LPARAM>(pieces[k]));
        model.replace(a, b - a, pieces32[k]);
        std::vector<uint32_t> starts{0};
        // Written as i + 1 < size because size() - 1 would wrap round to a huge number for an
        // empty model.
        for (uint32_t i = 0; i + 1 < model.size(); ++i)
            if (model[i] == U'\r' && model[i + 1] == U'\n') starts.push_back(i + 2);
        // Stops at the first difference, since all later steps would build on a text that has
        // already gone wrong.
        ASSERT_EQ(SendMessage(e, EM_GETLINECOUNT, 0, 0), static_cast<LRESULT>(starts.size())) << step;
        for (size_t line = 0; line < starts.size(); ++line) {
            ASSERT_EQ(SendMessage(e, EM_LINEINDEX, line, 0), starts[line]) << step << " " << line;
            // Asks the opposite way as well: the first position of a line must lead back to that
            // line.
            ASSERT_EQ(SendMessage(e, EM_LINEFROMCHAR, starts[line], 0), static_cast<LRESULT>(line)) << step;
        }
        std::u32string shown;
        for (char32_t c : GetWindowText(e)) shown += c;  // ASCII and one é: compare by length and ends
        ASSERT_EQ(static_cast<size_t>(SendMessage(e, EM_GETLIMITTEXT, 0, 0)), 0xFFFFFFFFu);
    }
}

// Two tables: the first compares the exact notes sent by a series of actions, the second the
// answers of two fresh controls. Both run in order.
TEST_F(EditTest, NotificationsAndAnswers) {
    HWND f = make(WC_EDIT, "", ES_AUTOHSCROLL, 10, 10, 200, 24, 4);
    HWND a = area("", false, 200, 100, 5);
    struct Case {
        const char* what;
        std::function<void()> act;
        std::vector<Note> notes;
    };
    // Setting the text by message notifies in a one-line control but not in an area. In the paste
    // case the field holds "x" with a limit of 3, so "ab" fits and EN_MAXTEXT comes before
    // EN_CHANGE. The undo takes "ab" out again. When the focus moves, the losing control reports
    // first.
    const Case cases[] = {
        {"WM_SETTEXT, one line", [&] { SetWindowText(f, "x"); }, {{WM_COMMAND, EN_CHANGE, 4, f}}},
        {"WM_SETTEXT, an area", [&] { SetWindowText(a, "x"); }, {}},
        {"EM_REPLACESEL", [&] { SendMessage(a, EM_REPLACESEL, 1, reinterpret_cast<LPARAM>("y")); },
         {{WM_COMMAND, EN_CHANGE, 5, a}}},
        {"EM_SETSEL", [&] { SendMessage(a, EM_SETSEL, 0, -1); }, {}},
        {"typing at the limit",
         [&] {
             SendMessage(f, EM_SETLIMITTEXT, 1, 0);
             SendMessage(f, WM_CHAR, 'z', 1);
         },
         {{WM_COMMAND, EN_MAXTEXT, 4, f}}},
        {"a paste cut to the limit",
         [&] {
             SendMessage(f, EM_SETLIMITTEXT, 3, 0);
             edit_clipboard_write("abcdef");
             SendMessage(f, EM_SETSEL, 1, 1);
             SendMessage(f, WM_PASTE, 0, 0);
         },
         {{WM_COMMAND, EN_MAXTEXT, 4, f}, {WM_COMMAND, EN_CHANGE, 4, f}}},
        {"undo", [&] { SendMessage(f, WM_UNDO, 0, 0); }, {{WM_COMMAND, EN_CHANGE, 4, f}}},
        {"focus", [&] { SetFocus(f); }, {{WM_COMMAND, EN_SETFOCUS, 4, f}}},
        {"focus moves", [&] { SetFocus(a); }, {{WM_COMMAND, EN_KILLFOCUS, 4, f}, {WM_COMMAND, EN_SETFOCUS, 5, a}}},
        {"read-only",
         [&] {
             SendMessage(a, EM_SETREADONLY, 1, 0);
             SendMessage(a, WM_CHAR, 'q', 1);
             SendMessage(a, WM_PASTE, 0, 0);
         },
         {}},
    };
    for (const Case& c : cases) {
        g_notes.clear();
        c.act();
        EXPECT_EQ(g_notes, c.notes) << c.what;
    }
    EXPECT_EQ(GetWindowText(f), "x");  // the paste undone
    // The caret stood at 0 after WM_SETTEXT, so "y" went in before "x". The refused character and
    // paste left the text alone.
    EXPECT_EQ(GetWindowText(a), "yx");

    // New controls, because the first pair has had its limits and its read-only state changed.
    HWND f2 = make(WC_EDIT, "", ES_AUTOHSCROLL, 10, 40, 200, 24, 6);
    HWND a2 = area("", false, 200, 100, 7);
    struct Answer {
        HWND e;
        UINT msg;
        WPARAM wp;
        LRESULT answer;
    };
    const LRESULT one_line_keys = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    // Answers depend on the rows above them. The limit is read first with its default and again
    // after being set to 0, which means the largest value, and that differs between the two kinds.
    // The empty f2 has no character at position 1, hence -1.
    const Answer answers[] = {
        {f2, EM_GETLIMITTEXT, 0, 32767},
        {a2, EM_GETLIMITTEXT, 0, 32767},
        {f2, EM_SETLIMITTEXT, 0, 0},
        {f2, EM_GETLIMITTEXT, 0, 0x7FFFFFFE},
        {a2, EM_SETLIMITTEXT, 0, 0},
        {a2, EM_GETLIMITTEXT, 0, 0xFFFFFFFF},
        {f2, EM_SETTABSTOPS, 0, 0},  // one line has none
        {a2, EM_SETTABSTOPS, 0, 1},
        {f2, EM_GETLINECOUNT, 0, 1},
        {a2, EM_GETLINECOUNT, 0, 1},
        {f2, WM_GETDLGCODE, 0, one_line_keys},
        {a2, WM_GETDLGCODE, 0, one_line_keys | DLGC_WANTALLKEYS},
        {a2, EM_SETPASSWORDCHAR, '*', 0},
        {a2, EM_GETPASSWORDCHAR, 0, 0},  // an area shows its text
        {f2, EM_SETPASSWORDCHAR, '*', 0},
        {f2, EM_GETPASSWORDCHAR, 0, '*'},
        {f2, EM_GETMODIFY, 0, 0},
        {f2, EM_CANUNDO, 0, 0},
        {f2, EM_POSFROMCHAR, 1, -1},  // past the end
    };
    for (const Answer& c : answers) EXPECT_EQ(SendMessage(c.e, c.msg, c.wp, 0), c.answer) << std::hex << c.msg;
    // Setting a password character also turns on the style bit, so the style and the character
    // stay in step.
    EXPECT_EQ(GetWindowLong(f2, GWL_STYLE) & ES_PASSWORD, static_cast<int32_t>(ES_PASSWORD));
}

// Typing or deleting in a row forms one run that is undone as a whole, and undo itself can be
// undone, which is why EM_CANUNDO stays 1 after ctrl+z.
TEST_F(EditTest, UndoRuns) {
    HWND e = make(WC_EDIT, "", ES_AUTOHSCROLL, 10, 10, 200, 24);
    SetFocus(e);
    struct Case {
        std::function<void()> act;
        const char* text;
        bool can_undo;
    };
    // EM_REPLACESEL with 0 asks for no undo, and it also discards the one kept so far. The caret
    // was at 0 after the undone deletions, so "!" goes in front. Setting the text clears the undo
    // too, so the last ctrl+z does nothing.
    const Case cases[] = {
        {[&] { m_display->commit_text("abc"); pump(); }, "abc", true},
        {[&] { keys("ctrl+z"); }, "", true},  // the whole run
        {[&] { keys("ctrl+z"); }, "abc", true},  // and back
        {[&] { keys("BackSpace BackSpace"); }, "a", true},
        {[&] { keys("ctrl+z"); }, "abc", true},
        {[&] { keys("Home Delete Delete"); }, "c", true},
        {[&] { keys("ctrl+z"); }, "abc", true},
        {[&] { SendMessage(e, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>("!")); }, "!abc", false},
        {[&] { m_display->commit_text("z"); pump(); }, "!zabc", true},
        {[&] { SetWindowText(e, "new"); }, "new", false},
        {[&] { keys("ctrl+z"); }, "new", false},
    };
    for (const Case& c : cases) {
        c.act();
        EXPECT_EQ(GetWindowText(e), c.text) << &c - cases;
        EXPECT_EQ(SendMessage(e, EM_CANUNDO, 0, 0), c.can_undo) << &c - cases;
    }
}

TEST_F(EditTest, MouseInAnArea) {
    HWND e = area("zero\none two\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine", false, 200, 120);
    // Breaks count as two, so "one two" starts at 6, "two" at 15 and "three" at 20.
    POINT row1 = point_of(e, 6), row3 = point_of(e, 20);
    // The distance between two neighbouring rows gives the line height. Half of it is added below
    // to click in the middle of a row.
    int line_h = point_of(e, 15).y - row1.y;
    ASSERT_GT(line_h, 5);
    click(row3.x + 1, row3.y + line_h / 2);
    EXPECT_EQ(GetFocus(), e);
    EXPECT_EQ(sel(e), (Sel{20, 20}));
    m_display->advance(1000);
    m_display->key_down("Shift_L");
    // A click with shift held moves the caret and leaves the other end at 20, where the click
    // before had put it.
    click(row1.x, row1.y + line_h / 2);
    m_display->key_up("Shift_L");
    pump();
    EXPECT_EQ(sel(e), (Sel{6, 20}));
    // A double click selects the word under it.
    m_display->advance(1000);
    click(row1.x + 2, row1.y + line_h / 2);
    click(row1.x + 2, row1.y + line_h / 2);
    EXPECT_EQ(selected_text(e), "one");
    // Dragging below the bottom selects on and scrolls.
    m_display->advance(1000);
    m_display->move(row1.x, row1.y + line_h / 2);
    m_display->press();
    // The area ends at y 10 + 120 = 130. The pointer moves on below it by one line height at a
    // time with the button held, so there are several moves that can scroll.
    for (int i = 1; i <= 6; ++i) m_display->move(row1.x, 10 + 120 + i * line_h);
    m_display->release();
    pump();
    EXPECT_GT(SendMessage(e, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    // The end where the drag began must stay at 6 while the view scrolls away from it.
    EXPECT_EQ(sel(e).first, 6u);
    EXPECT_GT(sel(e).second, 30u);
}

TEST_F(EditTest, ContextMenuHook) {
    // Static so that the lambda given as the hook can reach it without capturing anything.
    static std::vector<std::pair<HWND, POINT>> shown;
    // A static keeps its contents if the test is run again in the same process, so it is emptied
    // first.
    shown.clear();
    set_edit_context_menu(nullptr);
    HWND e = make(WC_EDIT, "hello", ES_AUTOHSCROLL, 10, 10, 200, 24);
    // This right click must leave no entry, which the count of 1 below confirms.
    m_display->click(50, 20, 3);  // without a hook nothing shows
    pump();
    set_edit_context_menu([](HWND h, POINT at) { shown.push_back({h, at}); });
    m_display->click(60, 21, 3);
    pump();
    // The right click also moves the focus to the edit, which the two keys sent later rely on.
    EXPECT_EQ(GetFocus(), e);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, e);
    EXPECT_EQ(shown[0].second, (POINT{60, 21}));
    // From the keyboard: under the caret.
    SendMessage(e, EM_SETSEL, 2, 2);
    keys("shift+F10 Menu");
    // shift+F10 and Menu add one entry each to the one from the mouse, and both must report the
    // same point.
    ASSERT_EQ(shown.size(), 3u);
    POINT caret = point_of(e, 2);
    EXPECT_EQ(shown[1].second.x, caret.x);
    // The point has the caret's x but a larger y, so a menu opened there does not cover the
    // caret's line from its top.
    EXPECT_GT(shown[1].second.y, caret.y);
    EXPECT_EQ(shown[2].second, shown[1].second);
}

TEST_F(EditTest, TheClipboardService) {
    namespace cb = zun::clipboard;
    // Puts the clipboard service behind the edit's copy and paste; the fixture's TearDown takes it
    // away again.
    cb::install_edit_clipboard();
    HWND e = make(WC_EDIT, "h\xC3\xA9llo", ES_AUTOHSCROLL, 10, 10, 200, 24);
    SendMessage(e, EM_SETSEL, 0, -1);
    SendMessage(e, WM_COPY, 0, 0);
    // One copy offers the text in two forms. The "é" takes two bytes as UTF-8 and the single byte
    // E9 as Latin-1.
    EXPECT_EQ(cb::memory::get("UTF8_STRING"), "h\xC3\xA9llo");
    EXPECT_EQ(cb::memory::get("STRING"), "h\xE9llo");
    cb::memory::put({{"STRING", "caf\xE9"}});  // another program, Latin-1 only
    // The whole text is still selected, so the paste replaces it. The one byte E9 has to arrive in
    // the edit as the two bytes of UTF-8.
    SendMessage(e, WM_PASTE, 0, 0);
    EXPECT_EQ(GetWindowText(e), "caf\xC3\xA9");
    cb::memory::clear();
    // An empty clipboard must leave the text as it is, and not paste an empty string or the last
    // text again.
    SendMessage(e, WM_PASTE, 0, 0);
    EXPECT_EQ(GetWindowText(e), "caf\xC3\xA9");
}

TEST_F(EditTest, LooksOfAreasThemesAndColours) {
    HWND a = area("a    b\na    b", false, 200, 100);
    SetFocus(a);
    SendMessage(a, EM_SETSEL, 0, -1);
    // Positions 2 and 10 lie among the spaces of the two rows, the second of which starts at 8.
    // The pixels sampled there show the highlight with no letter in the way.
    POINT r0 = point_of(a, 2), r1 = point_of(a, 10);
    EXPECT_EQ(pixel(r0.x + 1, r0.y + 4), 0x0078D7u);  // both rows highlighted
    EXPECT_EQ(pixel(r1.x + 1, r1.y + 4), 0x0078D7u);
    EXPECT_EQ(pixel(150, 80), 0xFFFFFFu);         // the rest in COLOR_WINDOW

    // The caret blinks at the desktop's rate; the input method follows it.
    HWND f = make(WC_EDIT, "", ES_AUTOHSCROLL, 10, 150, 200, 24, 2);
    SetFocus(f);
    POINT c = point_of(f, 0);
    // Looks at a strip three pixels wide around the caret. The field is empty, so anything dark in
    // it is the caret.
    auto caret_ink = [&] { return darkest({c.x - 1, c.y + 2, c.x + 2, c.y + 10}); };
    EXPECT_GT(caret_ink(), 600);
    m_display->tick(desktop_settings().caret_blink_time);  // the clock moves, no more
    EXPECT_LT(caret_ink(), 100);
    // After one blink time the caret was gone, and after a second one it must be back.
    m_display->tick(desktop_settings().caret_blink_time);
    EXPECT_GT(caret_ink(), 600);
    // The display is told the caret's place in screen coordinates, the same ones that point_of
    // computes.
    EXPECT_EQ(m_display->caret().left, c.x);
    EXPECT_EQ(m_display->caret().top, c.y);

    // The parent's colours: WM_CTLCOLOREDIT's brush and text colour.
    g_parent_handler = [](HWND, UINT m, WPARAM w, LPARAM, LRESULT* r) {
        if (m != WM_CTLCOLOREDIT) return false;
        SetBkMode(reinterpret_cast<HDC>(w), TRANSPARENT);
        // Red is the lowest byte of a colour value and the highest in pixels read back, so
        // 0x0000FF appears as 0xFF0000 and the yellow 0x00FFFF as 0xFFFF00.
        SetTextColor(reinterpret_cast<HDC>(w), 0x0000FF);   // red
        SetDCBrushColor(reinterpret_cast<HDC>(w), 0x00FFFF);  // yellow
        *r = static_cast<LRESULT>(GetDCBrush());
        return true;
    };
    HWND coloured = make(WC_EDIT, "WWWW", ES_AUTOHSCROLL, 10, 200, 200, 24, 3);
    EXPECT_EQ(pixel(180, 212), 0xFFFF00u);
    bool red = false;
    // One pixel of pure red is enough. Both loops test the flag, so the search ends as soon as one
    // is found.
    for (int x = 12; x < 60 && !red; ++x)
        for (int y = 202; y < 222 && !red; ++y) red = pixel(x, y) == 0xFF0000u;
    EXPECT_TRUE(red);
    // An opaque DC keeps its background colour behind the text.
    g_parent_handler = [](HWND, UINT m, WPARAM w, LPARAM, LRESULT* r) {
        if (m != WM_CTLCOLOREDIT) return false;
        // The background mode is left as it was, so the green fills the area behind the letters,
        // while the returned brush paints the rest of the field.
        SetBkColor(reinterpret_cast<HDC>(w), 0x00FF00);  // green
        *r = static_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
        return true;
    };
    // Changing the handler draws nothing by itself; the field has to repaint before the parent is
    // asked again.
    InvalidateRect(coloured, nullptr, false);
    // Counts exact matches, with the right and bottom edges of the rectangle left out.
    auto count = [&](RECT r, uint32_t colour) {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) n += pixel(x, y) == colour;
        return n;
    };
    EXPECT_GT(count({10, 200, 60, 224}, 0x00FF00u), 50);
    EXPECT_EQ(pixel(180, 212), 0xFFFFFFu);
    // Returns to the default colours, as the selection and disabled checks below compare with the
    // system's own.
    g_parent_handler = nullptr;
    // Without ES_NOHIDESEL the selection shows only while focused.
    SetFocus(m_top);
    SendMessage(coloured, EM_SETSEL, 0, -1);
    EXPECT_EQ(count({10, 200, 60, 224}, 0x0078D7u), 0);
    HWND kept = make(WC_EDIT, "WWWW", ES_AUTOHSCROLL | ES_NOHIDESEL, 10, 240, 200, 24, 5);
    SendMessage(kept, EM_SETSEL, 0, -1);
    // The same text, selected while the focus is elsewhere, differs from the field above in just
    // the one style, so the highlight found here is due to it.
    EXPECT_GT(count({10, 240, 60, 264}, 0x0078D7u), 50);
    // Disabled: the face colour and grey text.
    EnableWindow(coloured, false);
    // Swaps the red and blue bytes to match the order of a pixel: a system colour of 0x112233 is
    // compared as 0x332211.
    EXPECT_EQ(pixel(180, 212), GetSysColor(COLOR_BTNFACE) >> 16 | (GetSysColor(COLOR_BTNFACE) & 0xFF00) |
                                   (GetSysColor(COLOR_BTNFACE) & 0xFF) << 16);
    int grey = darkest({12, 202, 60, 222});
    EXPECT_GT(grey, 150);
    EXPECT_LT(grey, 500);

    // Dark theme: a dark inside and a hint lighter than it.
    DesktopSettings s = desktop_settings();
    s.dark = true;
    m_display->set_settings(s);
    HWND hinted = make(WC_EDIT, "", ES_AUTOHSCROLL, 220, 10, 150, 24, 4, WS_EX_CLIENTEDGE);
    // With 1 the hint would stay on in a focused field as well. Here the field has no focus, so it
    // shows either way.
    SendMessage(hinted, EM_SETCUEBANNER, 1, reinterpret_cast<LPARAM>("WWWW"));
    EXPECT_EQ(pixel(360, 22), 0x202020u);
    // Starts from the darkest value and takes the minimum, which leaves the lightest pixel found.
    // Against the dark inside that is the hint.
    int lightest = 765;
    for (int x = 224; x < 280; ++x)
        for (int y = 12; y < 32; ++y) lightest = std::min(lightest, darkness(pixel(x, y)));
    EXPECT_LT(lightest, 400);
    EXPECT_GT(lightest, 100);  // grey, not white
}

// What does not fit is refused whole: rows past the bottom of an area
// without ES_AUTOVSCROLL, keys while disabled.
TEST_F(EditTest, RefusedChanges) {
    HWND fixed = make(WC_EDIT, "", ES_MULTILINE | ES_AUTOHSCROLL, 10, 10, 200, 40);
    SetFocus(fixed);
    g_notes.clear();
    // Sends ten line breaks to an area with room for a few rows. A break whose new row would not
    // fit is dropped without changing the text.
    for (int i = 0; i < 10; ++i) SendMessage(fixed, WM_CHAR, '\r', 1);
    LRESULT rows = SendMessage(fixed, EM_GETLINECOUNT, 0, 0);
    EXPECT_GE(rows, 1);
    EXPECT_LT(rows, 5);
    std::vector<UINT> sent = codes();
    // Of the ten breaks, rows - 1 were accepted and each of the others sent an EN_MAXTEXT. With 2
    // rows that makes 10 - 1 = 9.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), EN_MAXTEXT), 10 - (rows - 1));
    HWND scrolling = make(WC_EDIT, "", ES_MULTILINE | ES_AUTOVSCROLL, 10, 60, 200, 40);
    SetFocus(scrolling);
    for (int i = 0; i < 10; ++i) SendMessage(scrolling, WM_CHAR, '\r', 1);
    // With ES_AUTOVSCROLL the same height is no limit: the first row and ten breaks give 11.
    EXPECT_EQ(SendMessage(scrolling, EM_GETLINECOUNT, 0, 0), 11);
    EnableWindow(scrolling, false);
    // The message is sent straight to the window, past the focus and the input queue, so the
    // control itself has to refuse it.
    SendMessage(scrolling, WM_CHAR, 'x', 1);
    EXPECT_EQ(SendMessage(scrolling, EM_GETLINECOUNT, 0, 0), 11);
    EXPECT_EQ(GetWindowText(scrolling).find('x'), std::string::npos);
}

TEST_F(EditTest, AlignedText) {
    struct Case {
        uint32_t style;
        RECT ink_in, none_in;
    };
    // The field spans x 10 to 210, and the short "WW" must leave ink in its own part and none at a
    // far side. The last case checks that an area aligns its text as a one-line field does.
    const Case cases[] = {
        {ES_LEFT, {10, 10, 80, 34}, {140, 10, 210, 34}},
        {ES_CENTER, {80, 10, 140, 34}, {10, 10, 70, 34}},
        {ES_RIGHT, {140, 10, 210, 34}, {10, 10, 80, 34}},
        {ES_RIGHT | ES_MULTILINE, {140, 10, 210, 34}, {10, 10, 80, 34}},
    };
    for (const Case& c : cases) {
        HWND e = make(WC_EDIT, "WW", c.style, 10, 10, 200, 24);
        EXPECT_GT(ink(c.ink_in), 10) << c.style;
        EXPECT_EQ(ink(c.none_in), 0) << c.style;
        // All cases use the same place, so the old control must go before the next is drawn there.
        DestroyWindow(e);
    }
}

}  // namespace

namespace {

// Generated byte runs through what the fuzz target does: every control
// keeps agreeing with itself.
TEST_F(EditTest, GeneratedOperations) {
    // The controls are made once and shared by all runs, so a run starts from the text and
    // settings its predecessors left. A failing run may need the earlier ones to reproduce it.
    edit_ops::Controls c = edit_ops::make_controls();
    // The fixed seed gives the same 30 runs of 300 bytes on every execution.
    uint32_t seed = 12345;
    for (int run = 0; run < 30; ++run) {
        std::vector<uint8_t> bytes(300);
        for (uint8_t& b : bytes) {
            seed = seed * 1664525 + 1013904223;
            // Takes the top byte of the number, since the low bits of such a generator repeat
            // after a few steps.
            b = static_cast<uint8_t>(seed >> 24);
        }
        // Stops at the first run in which a control disagrees with itself, printing what the run
        // reported together with its number.
        ASSERT_EQ(edit_ops::run(c, bytes.data(), bytes.size()), "") << "run " << run;
    }
}

}  // namespace
