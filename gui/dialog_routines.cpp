// The request-* routines over the standard dialogs.
#include "gui/dialogs.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "core/support.hpp"
#include "core/symbols.hpp"
#include "core/unicode.hpp"
#include "datatypes/context.hpp"
#include "datatypes/object.hpp"
#include "datatypes/series/block.hpp"
#include "datatypes/series/string.hpp"
#include "datatypes/tuple.hpp"
#include "datatypes/word.hpp"
#include "gui/backend.hpp"
#include "gui/face.hpp"
#include "gui/routine_results.hpp"
#include "gui/font.hpp"
#include "interpreter/stack.hpp"
#include "platform/dialogs/dialogs.hpp"
#include "services/clipboard.hpp"

namespace zun::gui {

using routine::MachineResult;
namespace dlg = win::dialogs;

namespace {



bool text_q(const Cell* v) { return v->is(TYPE_STRING) || v->is(TYPE_FILE); }

Cell word_cell(const char* name) {
    return word::make_value(TYPE_WORD, context::global(), symbol::make(name), context::NO_INDEX);
}

// A field of the memory-display object, nullptr when there is none.
Cell* memory_display_field(const char* name) {
    const Cell* md = context::find_word_value(symbol::make("memory-display"), context::global());
    if (!md || !md->is(TYPE_OBJECT)) return nullptr;
    const Cell w = word_cell(name);
    // The answer is the object's own slot, not a copy, so take_queued can move the queue's head
    // through it.
    Cell* v = object::select_word(md, &w);
    return v->is(TYPE_BLOCK) ? v : nullptr;
}

// The next queued answer into args[0], with the request logged; false when
// nothing is queued.
bool take_queued(Cell* args, const char* routine, int argc) {
    // An empty or missing queue returns before anything is logged, so requests that go on to a
    // real dialog leave no entry.
    Cell* answers = memory_display_field("answers");
    if (!answers || block::length_from_head(answers) == 0) return false;
    stack::StackScope scope;
    Cell* entry = block::push_new(argc + 1);
    const Cell name = word_cell(routine);
    block::append_cell(entry, &name);
    // The arguments are copied into the log entry before args[0] is overwritten by the answer.
    // With argc 2, request-color logs three values: its name, the colour and the recent colours.
    for (int i = 0; i < argc; ++i) {
        const Cell arg = args[i];
        block::append_cell(entry, &arg);
    }
    if (Cell* log = memory_display_field("requests")) {
        const Cell copy = *log;
        block::append_cell(&copy, entry);
    }
    // Looked up again rather than kept across the block building above, which can allocate.
    answers = memory_display_field("answers");
    args[0] = *block::head_cell(answers);
    // Only the head index changes; the values stay in the block. With three answers queued, the
    // next length_from_head gives two.
    answers->data1++;  // taken: the head moves on
    return true;
}

// paths must not be empty, since a single answer is read from the first cell. The scope can drop
// the block because args[0] already holds the result.
MachineResult paths_result(Cell* args, const std::vector<std::string>& paths, bool multi) {
    stack::StackScope scope;
    Cell* files = clipboard::push_files(paths);
    args[0] = multi ? *files : *block::head_cell(files);
    return MachineResult{};
}

// The filter block as description and pattern pairs; invalid-arg for
// anything but none or a block of strings.
dlg::Filters filters_of(const Cell* filter) {
    dlg::Filters out;
    if (filter->is(TYPE_NONE)) return out;
    if (!filter->is(TYPE_BLOCK)) support::fire_error(ErrorId::script_invalid_arg, filter);
    Cell copy = *filter;
    const int32_t n = block::length_from_head(&copy);
    // Every value is checked before a pair is converted, so a bad one late in the block raises the
    // error with no filter built.
    for (int32_t i = 0; i < n; ++i)
        if (!block::head_cell(&copy)[i].is(TYPE_STRING)) support::fire_error(ErrorId::script_invalid_arg, filter);
    // Steps by pairs and ignores an unpaired last string: five strings give two filters.
    for (int32_t i = 0; i + 1 < n; i += 2) {
        const Cell d = block::head_cell(&copy)[i], p = block::head_cell(&copy)[i + 1];
        out.emplace_back(utf8(&d), utf8(&p));
    }
    return out;
}

}  // namespace

void dialog_prepare() {
    if (!display_open()) return;
    const win::HWND held = win::GetCapture();
    Cell f;
    // Goes on only if a window holds the pointer, the left button is down (the high bit of the key
    // state) and the window belongs to a base face. Otherwise the capture is left alone.
    if (!held || !(win::GetKeyState(win::VK_LBUTTON) & 0x8000) || !face_of_window(held, &f) ||
        !face::type_is(&f, "base"))
        return;
    // LONG_PRESSES counts the presses held by the window. At 2 it drops to 1 and the capture
    // stays; at 1 or 0 it ends at 0 and the capture is released.
    const int32_t n = win::GetWindowLong(held, LONG_PRESSES);
    win::SetWindowLong(held, LONG_PRESSES, n > 0 ? n - 1 : 0);
    if (n <= 1) win::ReleaseCapture();
}

MachineResult request_file(Cell* args) {
    dialog_prepare();
    dlg::FileRequest r;
    // Converted before the queue is consulted, so a malformed filter raises its error even when an
    // answer is waiting, and that answer stays queued.
    r.filters = filters_of(&args[2]);
    // The queue comes before init in each request routine, so a queued answer is returned without
    // trying to open a display.
    if (take_queued(args, "request-file", 5)) return MachineResult{};
    if (!init()) return none_result(args);
    if (args[0].is(TYPE_STRING)) r.title = utf8(&args[0]);
    if (text_q(&args[1])) r.name = utf8(&args[1]);
    r.save = args[3].data1 != 0;
    r.multi = args[4].data1 != 0;
    std::vector<std::string> chosen;
    // A cancelled dialog and an empty selection both answer none, which also meets the need of
    // paths_result for at least one path.
    if (!dlg::request_file(r, &chosen) || chosen.empty()) return none_result(args);
    return paths_result(args, chosen, r.multi);
}

MachineResult request_dir(Cell* args) {
    dialog_prepare();
    if (take_queued(args, "request-dir", 5)) return MachineResult{};
    if (!init()) return none_result(args);
    const std::string title = args[0].is(TYPE_STRING) ? utf8(&args[0]) : std::string();
    const std::string dir = text_q(&args[1]) ? utf8(&args[1]) : std::string();
    std::string chosen;
    if (!dlg::request_dir(title, dir, &chosen)) return none_result(args);
    // Directory values end in a slash: /tmp becomes /tmp/, while / stays as it is.
    if (chosen.back() != '/') chosen += '/';
    return paths_result(args, {chosen}, false);
}

MachineResult request_color(Cell* args) {
    dialog_prepare();
    if (take_queued(args, "request-color", 2)) return MachineResult{};
    if (!init()) return none_result(args);
    uint8_t b[tuple::MAX_LENGTH];
    tuple::get_bytes(&args[0], b);
    // Colours cross to the dialog as 0xRRGGBB: 255.128.0 becomes 0xFF8000, and the shifts after
    // the dialog undo this.
    const uint32_t initial = uint32_t(b[0]) << 16 | uint32_t(b[1]) << 8 | b[2];
    std::vector<uint32_t> custom;
    {
        Cell recent = args[1];
        const int32_t n = block::length_from_head(&recent);
        // Passes at most 16 colours. Values that are not tuples are skipped and do not use up a
        // place.
        for (int32_t i = 0; i < n && custom.size() < 16; ++i) {
            const Cell* v = block::head_cell(&recent) + i;
            if (!v->is(TYPE_TUPLE)) continue;
            tuple::get_bytes(v, b);
            custom.push_back(uint32_t(b[0]) << 16 | uint32_t(b[1]) << 8 | b[2]);
        }
    }
    uint32_t chosen = 0;
    if (!dlg::request_color(initial, custom, &chosen)) return none_result(args);
    const uint8_t out[3] = {uint8_t(chosen >> 16), uint8_t(chosen >> 8), uint8_t(chosen)};
    // The answer has three parts whatever the length of the tuple passed in.
    tuple::init_cell(&args[0], out, 3);
    return MachineResult{};
}

namespace {

// style: bold, italic, both as a block, or none.
void set_style(const Cell* font, bool bold, bool italic) {
    stack::StackScope scope;
    Cell style = make_cell(TYPE_NONE);
    if (bold && italic) {
        Cell* both = block::push_new(2);
        const Cell b = word_cell("bold"), i = word_cell("italic");
        block::append_cell(both, &b);
        block::append_cell(both, &i);
        style = *both;
    } else if (bold || italic) {
        style = word_cell(bold ? "bold" : "italic");
    }
    // Stored while the scope still holds the block, since afterwards the font object is what keeps
    // it reachable.
    object::values_base(font)[FONT_STYLE] = style;
}

// A queued [name size style weight] goes into the font as it stands.
void apply_queued_font(const Cell* font, const Cell* answer) {
    Cell a = *answer;
    const int32_t n = block::length_from_head(&a);
    // Position in the answer is position in the font object. A shorter answer leaves the later
    // fields alone: a name and a size change just those two.
    for (int32_t i = 0; i < n && i < 4; ++i) {
        const Cell v = block::head_cell(&a)[i];
        // A weight that is not an integer, such as none, keeps the font's present weight.
        if (i == FONT_WEIGHT && !v.is(TYPE_INTEGER)) continue;
        object::values_base(font)[i] = v;
    }
}

}  // namespace

MachineResult request_font(Cell* args) {
    // Kept aside because take_queued overwrites args[0], while the routine must fill in and return
    // the caller's own font object.
    const Cell font = args[0];
    dialog_prepare();
    if (take_queued(args, "request-font", 3)) {
        // A block is applied to the font. Any other queued value, such as none for a cancelled
        // dialog, is returned as it is.
        if (args[0].is(TYPE_BLOCK)) {
            apply_queued_font(&font, &args[0]);
            args[0] = font;
        }
        return MachineResult{};
    }
    if (!init()) return none_result(args);
    // the requester starts at the font it is given (selected), shown or not
    dlg::FontChoice choice;
    // Anything but an object with the font fields leaves the requester at the defaults of
    // FontChoice.
    if (const Cell selected = args[1]; draw::object_with_fields(&selected, FONT_FIELDS)) {
        PangoFontDescription* desc = describe_font(&selected);
        if (const char* family = pango_font_description_get_family(desc)) choice.family = family;
        // Pango gives sizes in units of 1/1024 point: 11776 is 11.5 and rounds to 12. A size that
        // rounds to zero is raised to 1.
        choice.points = std::max(1, int(std::lround(pango_font_description_get_size(desc) / double(PANGO_SCALE))));
        choice.weight = pango_font_description_get_weight(desc);
        // Oblique counts as italic too, since the choice has a single flag for both.
        choice.italic = pango_font_description_get_style(desc) != PANGO_STYLE_NORMAL;
        // Freed only now, because the family pointer belongs to the description and had to be
        // copied into choice first.
        pango_font_description_free(desc);
    }
    // The font object has not been touched yet, so cancelling leaves it as it was.
    if (!dlg::request_font(&choice, args[2].data1 != 0)) return none_result(args);
    {
        stack::StackScope scope;
        const Cell* name = string::load_c_text(choice.family.data(), uint32_t(choice.family.size()), 0);
        object::values_base(&font)[FONT_NAME] = *name;
    }
    object::values_base(&font)[FONT_SIZE] = integer_cell(choice.points);
    // Only a weight of exactly 700 becomes the word bold. A weight of 600 gives no bold and is
    // written as a number below.
    set_style(&font, choice.weight == 700, choice.italic);
    // 400 and 700 are not written as numbers, since the style field already tells regular from
    // bold.
    if (choice.weight > 0 && choice.weight != 400 && choice.weight != 700)
        object::values_base(&font)[FONT_WEIGHT] = integer_cell(choice.weight);
    args[0] = font;
    return MachineResult{};
}

}  // namespace zun::gui
