/*
 * Turns font objects and text values into cairo drawing. The font command stores a format, colour
 * and decorations in the text state, and later text commands read them, falling back to a default
 * format and the pen's colour. Strings are laid out here from that state, while a face brings its
 * own layout and takes only the colour from it. A window pass can also draw a face's own text
 * through the same path, with the interpreter's stack saved and put back around it.
 */
#include "draw/text_draw.hpp"

#include "draw/text_render.hpp"
#include "gui/font.hpp"
#include "interpreter/eval.hpp"
#include "interpreter/stack.hpp"

namespace zun::draw {

namespace {

// The general face fields are checked first, so the type can be read; a rich-text face must also
// pass the larger field check.
bool face_q(const Cell* value) {
    if (!object_with_fields(value, gui::FACE_FIELDS)) return false;
    return !word_is(field_of(value, gui::FACE_TYPE), "rich-text") ||
           object_with_fields(value, gui::RICH_TEXT_FIELDS);
}

// A face's box filled with its colour before its text, for faces that do not
// keep a layout of their own.
void fill_face_box(cairo_t* cr, double x, double y, const Cell* face) {
    const Cell* colour = field_of(face, gui::FACE_COLOR);
    const Cell* size = field_of(face, gui::FACE_SIZE);
    if (!colour->is(TYPE_TUPLE)) return;
    double w, h;
    if (!xy_of(size, &w, &h)) return;
    const Rgba c = tuple_colour(colour);
    cairo_save(cr);
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
    cairo_restore(cr);
}

}  // namespace

// Both refusals come before the first write, so a false return leaves the state as it was. A font
// without a tuple colour clears the flag, and text goes back to the pen's colour.
bool font_command(TextState& state, const Cell* font) {
    if (!object_with_fields(font, gui::FONT_FIELDS)) return false;
    const Cell* size = field_of(font, gui::FONT_SIZE);
    if (size->is(TYPE_INTEGER) && size->as_int() > MAX_FONT_POINTS) return false;
    state.format = text_format(font);
    const Cell* colour = field_of(font, gui::FONT_COLOR);
    state.font_colour = colour->is(TYPE_TUPLE);
    if (state.font_colour) state.text_colour = tuple_colour(colour);
    state.decorations = font_decoration_flags(font);
    return true;
}

bool text_command(cairo_t* cr, TextState& state, Rgba pen, double x, double y, const Cell* value) {
    const Rgba colour = state.font_colour ? state.text_colour : pen;
    // layouts made here render as the target wants its text
    TextRenderingScope rendering(win::text_rendering_of(cr));
    if (value->is(TYPE_STRING)) {
        if (!state.format) {
            // Kept in the state, so later strings drawn with it reuse this format.
            state.format = default_format();
        }
        // the spacing goes on a copy: a font's cached format stays as made
        TextFormat format(*state.format);
        line_spacing(format, nullptr);
        if (format.text_align != 0) {
            std::unique_ptr<TextLayout> layout = create_text_layout(value, format, 0, 0);
            apply_font_decorations(*layout, state.decorations);
            draw_layout(cr, x, y, *layout, colour);
            return true;
        }
        // blocks of lines, drawn only where the clip lets them show
        double clip_x1, clip_y1, clip_x2, clip_y2;
        cairo_clip_extents(cr, &clip_x1, &clip_y1, &clip_x2, &clip_y2);
        double top = y;
        for (std::unique_ptr<TextLayout>& block : create_text_blocks(value, format)) {
            // With a clip from 100 to 200 and blocks 60 high starting at 0, the block at 0 is
            // skipped, those at 60, 120 and 180 are drawn, and 240 ends the loop.
            if (top >= clip_y2) break;
            apply_font_decorations(*block, state.decorations);
            const double height = block->text_height();
            if (top + height > clip_y1) draw_layout(cr, x, top, *block, colour);
            top += height;
        }
        return true;
    }
    if (!face_q(value)) return false;
    const Cell face = *value;
    FaceLayout made = os_text_box_layout(&face, false);
    if (made.owned) fill_face_box(cr, x, y, &face);
    draw_text_backdrops(cr, x, y, *made.layout);
    draw_layout(cr, x, y, *made.layout, colour);
    return true;
}

void draw_face_own_text(cairo_t* cr, const Cell* face, Rgba window_text) {
    if (!face_q(face) || word_is(field_of(face, gui::FACE_TYPE), "window") ||
        !field_of(face, gui::FACE_TEXT)->is(TYPE_STRING))
        return;
    // A fresh state keeps the pass's own text settings untouched; setting the flag makes the
    // colour chosen below win over the pen argument.
    TextState state;
    const Cell font = *field_of(face, gui::FACE_FONT);
    const Cell* colour = object_with_fields(&font, gui::FONT_FIELDS) ? field_of(&font, gui::FONT_COLOR) : nullptr;
    state.font_colour = true;
    state.text_colour = colour && colour->is(TYPE_TUPLE) ? tuple_colour(colour) : window_text;
    const Cell face_copy = *face;
    // A catch point of its own: an error drops the face's text, the pass goes on.
    Cell* top = stack::g_top;
    Cell* base = stack::g_base;
    stack::CallFrame* frames = stack::g_frame_top;
    stack::push_native_frame(nullptr);
    stack::push_try_frame(nullptr);
    const interpreter::EvalState eval_state = interpreter::eval_state();
    try {
        text_command(cr, state, window_text, 0, 0, &face_copy);
    } catch (const Unwind& u) {
        // Only errors are swallowed; other unwinds carry on to the caller.
        if (u.code != Flow::error) throw;
        interpreter::restore_eval_state(eval_state);
        stack::adjust_after_error();
    }
    // Reached after success and after a dropped error alike, this removes both frames pushed
    // above.
    stack::g_frame_top = frames;
    stack::g_base = base;
    stack::g_top = top;
}

}  // namespace zun::draw
