// The error box on the in-memory display: shown modal with the caption, the
// text and OK, ended by each of its ways out; without a display the text
// goes to standard error only.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/runtime.hpp"
#include "gui/backend.hpp"
#include "gui/error_box.hpp"
#include "gui/face.hpp"
#include "platform/controls/controls.hpp"
#include "platform/dialogs/dialog_frame.hpp"
#include "platform/display_memory.hpp"
#include "startup/init.hpp"

using namespace zun::win;

namespace {

// What the hook saw while the box was open. owner_enabled starts as true, so a hook that never ran
// fails the modal check instead of passing it.
struct Seen {
    std::string title, text, button;
    bool owner_enabled = true;
    int turns = 0;
};
Seen g_seen;
std::function<void(MemoryDisplay*, HWND)> g_input;
MemoryDisplay* g_display = nullptr;
HWND g_owner = 0;

// Runs on each turn of the box's message loop. On turn 0 it records the box and then sends the
// input; a box which that input ends leaves turns at 1, and one that ignores it reaches turn 1 and
// leaves 2.
void on_open(HWND box, int turn) {
    g_seen.turns = turn + 1;
    if (turn > 0) return;  // input only once: a second turn means it was ignored
    g_seen.title = GetWindowText(box);
    for (HWND c : EnumChildWindows(box)) {
        if (GetClassName(c) == WC_STATIC) g_seen.text = GetWindowText(c);
        if (GetClassName(c) == WC_BUTTON) g_seen.button = GetWindowText(c);
    }
    g_seen.owner_enabled = IsWindowEnabled(g_owner);
    // Comes last because the input may end the box, and its controls with it.
    g_input(g_display, box);
}

class ErrorBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto d = std::make_unique<MemoryDisplay>();
        g_display = d.get();
        ASSERT_TRUE(open(std::move(d)));
        WNDCLASS wc;
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = "BoxOwner";
        ASSERT_NE(RegisterClass(wc), 0);
        g_owner = CreateWindowEx(0, "BoxOwner", "app", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, 0);
        // Made active so the test can check that activation returns here once the box is gone.
        SetActiveWindow(g_owner);
        dialogs::set_open_hook(on_open);
        g_seen = {};
    }
    void TearDown() override {
        // The hook is a global of the dialogs and would otherwise stay set for later tests.
        dialogs::set_open_hook(nullptr);
        close();
    }
};

// The OK button's centre in screen pixels.
POINT ok_centre(HWND box) {
    for (HWND c : EnumChildWindows(box))
        if (GetClassName(c) == WC_BUTTON) {
            // The rectangle is in screen coordinates, as the simulated click needs.
            RECT r;
            GetWindowRect(c, &r);
            return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        }
    return {-1, -1};
}

TEST_F(ErrorBoxTest, ShowsModalAndEndsEachWay) {
    struct Case {
        const char* name;
        std::function<void(MemoryDisplay*, HWND)> input;
        int turns;  // 1: ended by the input; 2: still open when input ran out
    };
    const Case cases[] = {
        {"OK clicked", [](MemoryDisplay* d, HWND b) { POINT p = ok_centre(b); d->click(p.x, p.y); }, 1},
        {"Enter", [](MemoryDisplay* d, HWND) { d->key("Return"); }, 1},
        {"Escape", [](MemoryDisplay* d, HWND) { d->key("Escape"); }, 1},
        {"close request", [](MemoryDisplay* d, HWND b) { d->close_request(b); }, 1},
        {"a letter does not end it", [](MemoryDisplay* d, HWND) { d->key("a"); }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so that a box that never opened can't pass on the values of the
        // case before.
        g_seen = {};
        g_input = c.input;
        // Returns only after the box has ended, so g_seen is complete below. It is true even for
        // the ignored letter, where the loop stops for lack of input.
        EXPECT_TRUE(zun::gui::show_error_box("Zun NoName App", "*** Math Error: attempt to divide by zero"));
        EXPECT_EQ(g_seen.title, "Zun NoName App");
        EXPECT_EQ(g_seen.text, "*** Math Error: attempt to divide by zero");
        EXPECT_EQ(g_seen.button, "OK");
        EXPECT_FALSE(g_seen.owner_enabled);  // modal
        EXPECT_EQ(g_seen.turns, c.turns);
        EXPECT_TRUE(IsWindowEnabled(g_owner));
        EXPECT_EQ(GetActiveWindow(), g_owner);
        // no box is left behind
        EXPECT_EQ(EnumWindows().size(), 1u);
    }
}

TEST_F(ErrorBoxTest, LongTextFitsInsideTheBox) {
    // The checks run while the box is open, since its controls are gone once show_error_box
    // returns. No input is sent; the loop ends by itself.
    g_input = [](MemoryDisplay*, HWND box) {
        RECT client, text;
        GetClientRect(box, &client);
        for (HWND c : EnumChildWindows(box)) {
            RECT r;
            GetWindowRect(c, &r);
            POINT o{0, 0};
            // The client area's origin on the screen; subtracting it turns each control's screen
            // rectangle into client coordinates.
            ClientToScreen(box, &o);
            EXPECT_GE(r.left - o.x, 0);
            // The client rectangle starts at 0, so its right and bottom are also the width and
            // height.
            EXPECT_LE(r.right - o.x, client.right);
            EXPECT_LE(r.bottom - o.y, client.bottom);
            if (GetClassName(c) == WC_STATIC) text = r;
        }
        // twenty lines need more room than one
        EXPECT_GT(text.height(), 16 * 20 - 1);
    };
    std::string text;
    // Each line has a run of 100 characters without a space, so the width is put to the test as
    // well as the height.
    for (int i = 0; i < 20; ++i) text += "*** near: [" + std::string(100, 'x') + "]\n";
    EXPECT_TRUE(zun::gui::show_error_box("Zun NoName App", text));
}

// The box of an error nothing caught: only while the program shows a window
// of a face (a script run from a terminal keeps its errors there), and once.
int g_boxes = 0;
// Counts a box on its first turn only, however many turns its loop makes.
void count_box(HWND, int turn) { g_boxes += turn == 0; }

TEST(ErrorBoxHook, OnlyWhileAFaceWindowIsShown) {
    zun::startup::init_runtime();
    ASSERT_TRUE(open(std::make_unique<MemoryDisplay>()));
    ASSERT_TRUE(zun::gui::init());
    dialogs::set_open_hook(count_box);
    zun::runtime::show_error_box("Zun NoName App", "no window");
    EXPECT_EQ(g_boxes, 0);
    WNDCLASS wc;
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "FaceWindow";
    wc.cbWndExtra = 80;  // the backend's window longs
    ASSERT_NE(RegisterClass(wc), 0);
    // Right class and visible, but its LONG_FACE is still zero, so it doesn't count as a face's
    // window.
    const HWND plain = CreateWindowEx(0, "FaceWindow", "plain", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 80, 0);
    zun::runtime::show_error_box("Zun NoName App", "a window of no face");
    EXPECT_EQ(g_boxes, 0);
    // Created without WS_VISIBLE: it gets a face while hidden, so the two conditions are tested
    // one at a time.
    const HWND face = CreateWindowEx(0, "FaceWindow", "face", WS_OVERLAPPEDWINDOW, 0, 0, 100, 80, 0);
    // Any nonzero value marks the window as having a face. 1 refers to no real face, so it is set
    // back to 0 before the window is destroyed.
    SetWindowLong(face, zun::gui::LONG_FACE, 1);
    zun::runtime::show_error_box("Zun NoName App", "a face's window, hidden");
    EXPECT_EQ(g_boxes, 0);
    ShowWindow(face, SW_SHOW);
    zun::runtime::show_error_box("Zun NoName App", "shown");
    EXPECT_EQ(g_boxes, 1);
    // The face's window is still shown, so only the once-only rule can hold this box back.
    zun::runtime::show_error_box("Zun NoName App", "a second error");
    EXPECT_EQ(g_boxes, 1);
    dialogs::set_open_hook(nullptr);
    SetWindowLong(face, zun::gui::LONG_FACE, 0);
    DestroyWindow(face);
    DestroyWindow(plain);
}

TEST(ErrorBoxNoDisplay, TextGoesToStandardError) {
    ASSERT_FALSE(is_open());
    testing::internal::CaptureStderr();
    zun::gui::error_message_box("Zun NoName App", "*** User Error: boom");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Zun NoName App\n*** User Error: boom\n");
    // False tells the caller that no box was shown.
    EXPECT_FALSE(zun::gui::show_error_box("Zun NoName App", "x"));
}

}  // namespace
