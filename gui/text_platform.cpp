/*
 * Provides four text routines of system/view/platform, which take their arguments in consecutive
 * cells and leave the answer in the first of them. They check that an object has the fields they
 * will read by position, then pass the work to the layout, font or para code. The measuring itself
 * sits in size_text, which picks one of three ways by the face's type. The routines come from a
 * single table, which bind_text_routines walks to fill the platform object.
 */
#include "gui/text_platform.hpp"

#include <cstring>

#include "core/support.hpp"
#include "core/symbols.hpp"
#include "datatypes/context.hpp"
#include "datatypes/function.hpp"
#include "datatypes/logic.hpp"
#include "datatypes/object.hpp"
#include "datatypes/point.hpp"
#include "datatypes/series/block.hpp"
#include "draw/text_layout.hpp"
#include "gui/font.hpp"
#include "gui/widget.hpp"
#include "interpreter/stack.hpp"
#include "startup/boot_texts.hpp"

namespace zun::gui {

namespace {

using draw::field_of;
using draw::object_with_fields;
using draw::word_is;
using routine::MachineResult;

// An object read by position must have the fields it is read for.
void need_fields(const Cell* value, uint32_t n) {
    // Callers index the fields right after this call and test no result, so the error must not
    // return here.
    if (!object_with_fields(value, n)) support::fire_error(ErrorId::script_invalid_arg, value);
}

// Faces whose text is laid out as their painting lays it out.
bool painted_face_q(const Cell* type) {
    return word_is(type, "base") || word_is(type, "rich-text") || word_is(type, "window") ||
           word_is(type, "panel");
}

MachineResult size_text_routine(Cell* args) {
    need_fields(&args[0], FACE_FIELDS);
    const Cell* text = &args[1];
    // A none value asks for the face's own text. If that is no string either, size_text answers
    // none instead of raising an error.
    if (text->is(TYPE_NONE)) text = field_of(&args[0], FACE_TEXT);
    else if (!text->is(TYPE_STRING)) support::fire_invalid_type(text->type());
    const Cell t = *text;
    size_text(&args[0], &t, &args[0]);
    return MachineResult{};
}

MachineResult text_box_metrics_routine(Cell* args) {
    need_fields(&args[0], FACE_FIELDS);
    const Cell* type = field_of(&args[0], FACE_TYPE);
    if (!word_is(type, "rich-text")) {
        const Cell word = *type;
        support::fire_error(ErrorId::script_face_type, &word);
    }
    // Checked only after the type, so that a face of another type gets the face-type error first.
    need_fields(&args[0], RICH_TEXT_FIELDS);
    if (!field_of(&args[0], FACE_TEXT)->is(TYPE_STRING)) {
        args[0] = shared_none_cell;
        return MachineResult{};
    }
    const Cell* handles = field_of(&args[0], FACE_HANDLES);
    draw::TextLayout* layout = draw::handles_layout(handles);
    // The kept layout is used again only while cell 3 of the handles is a logic false. With no
    // layout, another type there or a true, the text is laid out afresh. The layout is tested
    // first, so the handles are not indexed without one.
    if (!layout || !block::cell_at(handles, 3)->is(TYPE_LOGIC) || block::cell_at(handles, 3)->data1) {
        const Cell face = args[0];
        layout = draw::os_text_box_layout(&face, false).layout;
    }
    draw::os_text_box_metrics(*layout, &args[1], args[2].as_int(), &args[0]);
    return MachineResult{};
}

MachineResult update_font_routine(Cell* args) {
    need_fields(&args[0], FONT_FIELDS);
    update_font(&args[0], args[1].as_int());
    // The answer takes the cell the font came in, so it is written only after update_font has used
    // it.
    args[0] = shared_none_cell;
    return MachineResult{};
}

MachineResult update_para_routine(Cell* args) {
    need_fields(&args[0], FACE_FIELDS);
    update_para(&args[0], args[1].as_int());
    args[0] = shared_none_cell;
    return MachineResult{};
}

struct Routine {
    const char* name;
    const char* spec;
    routine::Entry entry;
};
// The argument order in a spec is the order of cells its entry reads: `type` stands third in
// text-box-metrics and is read as args[2]. Change both together.
const Routine k_routines[] = {
    {"size-text", "face [object!] value [any-type!]", size_text_routine},
    {"text-box-metrics", "box [object!] arg0 [any-type!] type [integer!]", text_box_metrics_routine},
    {"update-font", "font [object!] flags [integer!]", update_font_routine},
    {"update-para", "face [object!] flags [integer!]", update_para_routine},
};

// Field look-ups by symbol: the symbols are made first, as making one may
// move the buffers the fields lie in.
Cell* named_field(Cell* object, uint32_t symbol) {
    // Null is accepted, so look-ups can be nested and a missing step gives null at the end.
    if (!object || !object->is(TYPE_OBJECT)) return nullptr;
    const int32_t i = context::find_word(object->data1, symbol, true);
    return i < 0 ? nullptr : object::values_base(object) + i;
}
Cell* view_field(uint32_t system, uint32_t view) {
    return named_field(context::find_word_value(system, context::global()), view);
}

}  // namespace

void size_text(const Cell* face, const Cell* text, Cell* out) {
    if (!text->is(TYPE_STRING)) {
        *out = shared_none_cell;
        return;
    }
    // Copied before anything is written, as out may be the same cell as face; size_text_routine
    // calls it that way.
    const Cell f = *face, t = *text;
    double room_w = 0, room_h = 0;
    if (!painted_face_q(field_of(&f, FACE_TYPE)) && widget::text_room(&f, &t, &room_w, &room_h)) {
        point2D::init_cell(out, float(room_w), float(room_h));
        return;
    }
    std::unique_ptr<draw::TextLayout> layout;
    if (painted_face_q(field_of(&f, FACE_TYPE))) {
        layout = draw::face_text_layout(&f, &t);
    } else {
        // one unbounded line per paragraph, tabs every eight average characters
        const Cell font = *field_of(&f, FACE_FONT);
        // A copy, so that the tab stop set below stays with this measurement.
        draw::TextFormat format(*draw::text_format(object_with_fields(&font, FONT_FIELDS) ? &font : nullptr));
        PangoFontMetrics* metrics =
            pango_context_get_metrics(draw::shared_context(), format.desc, pango_language_get_default());
        // Pango gives widths in units of 1/PANGO_SCALE: an average width of 7168 is 7, which puts
        // the tabs 56 apart.
        format.tab_stop = 8.0 * pango_font_metrics_get_approximate_char_width(metrics) / PANGO_SCALE;
        pango_font_metrics_unref(metrics);
        // measured in blocks of lines: one layout of many lines costs their square
        double w = 0, h = 0;
        // Blocks are stacked, so the widest one gives the width and the heights add up: 120 by 40
        // and 90 by 20 make 120 by 60.
        for (std::unique_ptr<draw::TextLayout>& block : draw::create_text_blocks(&t, format)) {
            w = std::max(w, block->text_width());
            h += block->text_height();
        }
        point2D::init_cell(out, float(w), float(h));
        return;
    }
    const float w = float(layout->text_width()), h = float(layout->text_height());
    point2D::init_cell(out, w, h);
}

void bind_text_routines() {
    stack::StackScope scope;
    const uint32_t system = symbol::make("system"), view = symbol::make("view");
    const uint32_t platform = symbol::make("platform");
    for (const Routine& r : k_routines) {
        const uint32_t name = symbol::make(r.name);
        const Cell made = boot_texts::make_routine(r.spec, r.entry);
        // Looked up from the global context again for each routine, after its symbol and value are
        // made, so the slot pointer is fresh. A missing object or word leaves that routine out
        // without an error.
        if (Cell* slot = named_field(named_field(view_field(system, view), platform), name)) *slot = made;
    }
}

}  // namespace zun::gui
