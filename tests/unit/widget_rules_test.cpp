// The arithmetic behind control faces that scripts cannot watch directly:
// line breaks counted twice by a multi-line control, slider and progress
// positions, scroller ratios, flag words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/support.hpp"
#include "datatypes/error.hpp"
#include "gui/widget_internal.hpp"
#include "interpreter/eval.hpp"
#include "interpreter/lexer.hpp"
#include "interpreter/stack.hpp"
#include "run_code.hpp"
#include "startup/init.hpp"

namespace zun {
namespace {

// Calls the GUI's widget helpers directly on face objects built by short scripts and compares the
// numbers, flag bits and font handles they return. The suite starts the runtime once and defines
// face! and the block kept, which every face is made from and appended to. All tests share that
// runtime, so a test that catches an error must restore the stack before it ends.
class WidgetRules : public ::testing::Test {
protected:
    // Runs once before the first test. The runtime must be up before any script runs, and face!
    // must exist before face() is called.
    static void SetUpTestSuite() {
        startup::init_runtime();
        stack::push_try_frame(nullptr);
        // Set-words in a row share the value that ends the chain: offset through data start as
        // none, enabled? and visible? as true. A spec in a test therefore only names the fields it
        // cares about.
        run("face!: make object! [type: 'base offset: size: text: image: color: menu: data: none "
            "enabled?: visible?: true selected: flags: options: parent: pane: state: rate: edge: para: font: "
            "actors: extra: draw: none handler-1: handler-2: none]");
        run("kept: copy []");
    }

    // The value of the code, on the stack (good until the next allocation).
    static Cell* run(const char* code) { return test::run_code(code); }
    // A face kept in a block a word holds, so the collector keeps it.
    static Cell face(const char* spec) {
        // The set-word f: runs inside the append, and the last f makes the face the value of the
        // code instead of the block.
        std::string code = std::string("append kept f: make face! [") + spec + "] f";
        // Returns a copy of the cell, because the one on the stack lasts only until the next
        // allocation.
        return *run(code.c_str());
    }
};

TEST_F(WidgetRules, LineBreaksCountTwiceInTheControl) {
    const Cell f = face("text: \"a^/bcdef^/\"");
    struct Case {
        int32_t text, control;
    };
    // "a" LF "bcdef" LF: the selection 2x5 is control positions 1 to 6
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, 3}, Case{5, 6}, Case{7, 8}, Case{8, 10}}) {
        // Direction 1 goes from text to control offsets and -1 goes back. Only breaks before the
        // offset count: 1 stands before the first LF and stays 1, 2 is past it and becomes 3, and
        // 8 is past both and becomes 10.
        EXPECT_EQ(gui::widget::adjust_line_breaks(&f, c.text, 1), c.control) << c.text;
        EXPECT_EQ(gui::widget::adjust_line_breaks(&f, c.control, -1), c.text) << c.control;
    }
    const Cell none = face("text: none");
    // With no text there are no breaks to count, so the offset comes back unchanged.
    EXPECT_EQ(gui::widget::adjust_line_breaks(&none, 4, 1), 4);
}

TEST_F(WidgetRules, RangePositionsAndScrollerRatios) {
    struct Position {
        const char* spec;
        int32_t position;
    };
    // The position is the fraction times the longer side, cut to a whole number: 50% of 200 is
    // 100, and 0.339 of 100 is 33. An integer is not taken as a fraction, so data of 1 gives 0
    // rather than the full length.
    for (const Position c : {Position{"size: 20x200 data: 50%", 100}, Position{"size: 100x20 data: 0.339", 33},
                             Position{"size: 100x20 data: 1", 0}, Position{"size: 100x20 data: none", 0},
                             Position{"size: (100.0, 30.5) data: 10%", 10}}) {
        const Cell f = face(c.spec);
        EXPECT_EQ(gui::widget::range_position(&f), c.position) << c.spec;
    }
    struct Ratio {
        const char* value;
        double ratio;
    };
    // Fractions are clamped to 0 through 1. The result -1 marks a value that is not a fraction,
    // the integer 1 included, and cannot be confused with a clamped ratio.
    for (const Ratio c : {Ratio{"25%", 0.25}, Ratio{"1.5", 1.0}, Ratio{"-0.2", 0.0}, Ratio{"1", -1},
                          Ratio{"none", -1}, Ratio{"\"x\"", -1}}) {
        const Cell v = *run(c.value);
        EXPECT_DOUBLE_EQ(gui::widget::scroller_ratio(&v), c.ratio) << c.value;
    }
}

TEST_F(WidgetRules, FlagWords) {
    const Cell a = face("flags: [tri-state password]");
    // Bits of the words in a block are combined into one value.
    EXPECT_EQ(gui::widget::flag_bits(&a), 0xA0000u);
    const Cell b = face("flags: 'no-border");
    // A single word works without a block. This is the top bit of 32, so the comparison has to be
    // unsigned.
    EXPECT_EQ(gui::widget::flag_bits(&b), 0x80000000u);
    const Cell c = face("flags: [focusable bogus]");
    bool raised = false;
    try {
        gui::widget::flag_bits(&c);
    } catch (const Unwind&) {
        raised = true;
        // The C++ catch skipped the interpreter's own handling, so the stack is put right for the
        // tests that follow.
        stack::adjust_after_error();
    }
    EXPECT_TRUE(raised);
}

// A control's font holds what a pango description cannot: underline,
// strike-out and orientation; fonts differing only there are distinct.
TEST_F(WidgetRules, ControlFontsCarryTheWholeFont) {
    // The new face picks up whatever object fnt holds at that moment, so each font must be made
    // just before its face.
    auto font_face = [](const char* style, int angle) {
        std::string code = std::string("append kept fnt: make object! [name: none size: 12 style: ") + style +
                           " weight: none angle: " + std::to_string(angle) +
                           " color: none anti-alias?: false shadow: none state: none parent: none "
                           "on-change*: func [w o n] [] on-deep-change*: func [o w t a n i p] []] fnt";
        run(code.c_str());
        return face("font: fnt");
    };
    struct Case {
        const char* style;
        int angle;
        win::FontDecorations want;
    };
    // The angle is given in degrees and the orientation expected in tenths of a degree: 45 becomes
    // 450.
    const Case cases[] = {
        {"[bold]", 0, {false, false, 0}},
        {"[underline]", 0, {true, false, 0}},
        {"[bold strike]", 0, {false, true, 0}},
        {"[underline strike]", 45, {true, true, 450}},
    };
    std::vector<win::HFONT> seen;
    for (const Case& c : cases) {
        const Cell f = font_face(c.style, c.angle);
        const win::HFONT h = gui::widget::font_handle_of(&f);
        ASSERT_NE(h, 0u) << c.style;
        const win::FontDecorations d = win::GetFontDecorations(h);
        EXPECT_EQ(d.underline, c.want.underline) << c.style;
        EXPECT_EQ(d.strike, c.want.strike) << c.style;
        EXPECT_EQ(d.orientation, c.want.orientation) << c.style;
        // No earlier case may have this handle. [bold] and [bold strike] differ only in the
        // strike-out, so sharing fonts by description alone would fail here.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), h), 0) << c.style;
        seen.push_back(h);
    }
}

}  // namespace
}  // namespace zun
