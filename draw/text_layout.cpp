/*
 * Lays out strings with pango, styles ranges of them, measures the result and draws it with cairo.
 * Text becomes UTF-8 with a table of byte offsets per character, which the setters, metrics and
 * backdrops use to pass between character positions and pango's byte indexes. Setters only edit an
 * attribute list; commit hands it to the layout and has to run before measuring or drawing.
 * os_text_box_layout takes a face through the whole path: format, layout, registration in the
 * handles of a rich-text face, font decorations, then the style block. Backdrops are painted apart
 * from the text and are used up by painting.
 */
#include "draw/text_layout.hpp"
#include "draw/text_render.hpp"

#include <algorithm>
#include <cmath>

#include "core/externals.hpp"
#include "core/support.hpp"
#include "datatypes/logic.hpp"
#include "datatypes/pair.hpp"
#include "datatypes/point.hpp"
#include "datatypes/series/block.hpp"
#include "datatypes/series/string.hpp"
#include "datatypes/triple.hpp"
#include "datatypes/tuple.hpp"
#include "datatypes/word.hpp"
#include "gui/font.hpp"
#include "interpreter/stack.hpp"
#include "platform/text_wrap.hpp"

namespace zun::draw {

namespace {

// Pango units per logical pixel: multiply on the way into pango, divide on the way out.
constexpr double S = PANGO_SCALE;

// The string's characters as UTF-8 with each character's byte offset; code
// points UTF-8 cannot carry become U+FFFD so every character keeps a place.
void utf8_of(const Cell* text, std::string& out, std::vector<int32_t>& offsets) {
    out.clear();
    offsets.clear();
    if (text->is(TYPE_STRING)) {
        const int32_t head = string::head_index(text);
        // A string cell positioned past the end of its series counts as empty instead of giving a
        // negative length.
        const int32_t n = std::max(0, string::length_from_start(text) - head);
        offsets.reserve(size_t(n) + 1);
        out.reserve(size_t(n));
        for (int32_t i = 0; i < n; ++i) {
            uint32_t c = string::char_at(text, head + i);
            if (c == 0 || (c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) c = 0xFFFD;
            offsets.push_back(int32_t(out.size()));
            char buf[6];
            out.append(buf, size_t(g_unichar_to_utf8(c, buf)));
        }
    }
    // One closing offset, the total size, follows the characters, so the end of a range can be
    // looked up like its start. A one-byte, a two-byte and a one-byte character give 0, 1, 3, 4; a
    // value that is not a string gives just 0.
    offsets.push_back(int32_t(out.size()));
}

// The horizontal span of the bytes start..end of a line, from the first
// character's leading edge to the last one's trailing edge, in pango units.
std::pair<int, int> x_span(PangoLayoutLine* line, const char* text, int32_t start, int32_t end) {
    int x0 = 0, x1 = 0;
    pango_layout_line_index_to_x(line, start, FALSE, &x0);
    // The last character is found by stepping back from end, so the range must not be empty. The
    // edges are sorted afterwards because in right-to-left text the leading edge lies to the
    // right.
    pango_layout_line_index_to_x(line, int(g_utf8_find_prev_char(text, text + end) - text), TRUE, &x1);
    return {std::min(x0, x1), std::max(x0, x1)};
}

// The share of the free space that goes before the text: half for centre (2), all of it for
// trailing (1), none otherwise.
double factor(int align) { return align == 2 ? 0.5 : align == 1 ? 1.0 : 0.0; }

// Raises the error with a copy of the styles cell whose index is moved to the offending item, so
// the report points at that place in the block.
[[noreturn]] void invalid_at(const Cell* styles, const Cell* at) {
    Cell where = *styles;
    where.data1 = uint32_t(at - block::buffer_of(styles)->head_cell());
    support::fire_error(ErrorId::script_draw_invalid, &where);
}

double number_of(const Cell* c) { return c->is(TYPE_INTEGER) ? c->as_int() : c->as_double(); }

}  // namespace

// The fourth part is a transparency, so it is inverted: 0 is opaque, 255 invisible, and 128 gives
// an alpha of 127 / 255, about 0.5. Tuples of three parts are opaque.
Rgba tuple_colour(const Cell* tuple) {
    uint8_t b[tuple::MAX_LENGTH];
    tuple::get_bytes(tuple, b);
    return Rgba{b[0] / 255.0, b[1] / 255.0, b[2] / 255.0,
                tuple::length_of(tuple) > 3 ? (255 - b[3]) / 255.0 : 1.0};
}

bool xy_of(const Cell* c, double* x, double* y) {
    if (c->is(TYPE_PAIR)) {
        *x = pair::x_of(c);
        *y = pair::y_of(c);
    } else if (c->is(TYPE_POINT2D)) {
        *x = point::coordinate(c, 0);
        *y = point::coordinate(c, 1);
    } else {
        // The outputs stay untouched here; callers rely on the zeros they set beforehand.
        return false;
    }
    return true;
}

// The layout holds its own reference to the attribute list, so the one kept in attrs is dropped
// separately.
TextLayout::~TextLayout() {
    if (layout) g_object_unref(layout);
    if (attrs) pango_attr_list_unref(attrs);
}

// Pango does not notice edits to a list it already holds, so the setters raise attrs_changed and
// the list is set again here. Calls without pending changes return at once, which lets each
// measuring or drawing function call this freely.
void TextLayout::commit() {
    if (!attrs_changed) return;
    pango_layout_set_attributes(layout, attrs);
    // a larger font may make the box too narrow for wrapping at words
    if (wrap && box_w > 0) win::set_word_wrap(layout, int(box_w * S), largest_points);
    attrs_changed = false;
}

// Gives the offset that aligns the text as a whole within its box; it is 0 without a box, with
// wrapping or for leading text. A box of 100.5 and centred text 60 wide give 20.25, and text wider
// than the box gives a negative shift. It does not commit, so callers do that first.
double TextLayout::shift_x() {
    if (box_w < 0 || wrap || !text_align) return 0;
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    return (box_w - logical.width / S) * factor(text_align);
}

// Works like shift_x for the height, but takes the height from text_height, which commits and
// honours uniform spacing: three lines of 20 centred in a box of 100.5 start at 20.25.
double TextLayout::shift_y() {
    if (box_h < 0 || !para_align) return 0;
    return (box_h - text_height()) * factor(para_align);
}

double TextLayout::text_height() {
    commit();
    // Pango puts the extra spacing only between lines. With a natural height of 15 and a spacing
    // of 20, three lines measure 55 there, while uniform spacing counts the last line in full and
    // gives 60.
    if (uniform) return pango_layout_get_line_count(layout) * spacing;
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    return logical.height / S;
}

// Takes the widest line after cutting white space from the end of each, so blanks left at a line
// break do not widen the text.
double TextLayout::text_width() {
    commit();
    const char* text = pango_layout_get_text(layout);
    double widest = 0;
    for (GSList* l = pango_layout_get_lines_readonly(layout); l; l = l->next) {
        auto* line = static_cast<PangoLayoutLine*>(l->data);
        const int32_t start = line->start_index;
        int32_t end = start + line->length;
        while (end > start) {
            const char* prev = g_utf8_find_prev_char(text + start, text + end);
            // No previous character, or one that is not white space, ends the trimming.
            if (!prev || !g_unichar_isspace(g_utf8_get_char(prev))) break;
            end = int32_t(prev - text);
        }
        // A line of blanks alone adds nothing, and x_span needs at least one character.
        if (end == start) continue;
        const auto [x0, x1] = x_span(line, text, start, end);
        widest = std::max(widest, (x1 - x0) / S);
    }
    return widest;
}

// Finds the last character that starts at or before the byte, so a byte inside a character maps to
// that character. With offsets 0, 1, 3, 4, byte 2 gives character 1, and byte 4, the end of the
// text, gives 3.
int32_t TextLayout::char_of_byte(int32_t byte) const {
    auto it = std::upper_bound(bytes.begin(), bytes.end(), byte);
    return std::max<int32_t>(0, int32_t(it - bytes.begin()) - 1);
}

namespace {

// Inserts the attribute over the characters, replacing what the same kind
// set there before, as a range property would.
void change(TextLayout& t, PangoAttribute* attr, int32_t start, int32_t length) {
    attr->start_index = guint(t.bytes[size_t(start)]);
    // INT32_MAX means up to the end of the text. Other lengths must keep start + length within the
    // offset table, whose closing entry serves a range that ends with the text.
    attr->end_index = length == INT32_MAX ? PANGO_ATTR_INDEX_TO_TEXT_END : guint(t.bytes[size_t(start + length)]);
    // The list takes ownership of the attribute, so it is not freed here.
    pango_attr_list_change(t.attrs, attr);
    t.attrs_changed = true;
}

}  // namespace

void TextLayout::set_colour(int32_t start, int32_t length, Rgba c) {
    // Scales 0 to 1 onto pango's 16 bits: a tuple byte of 128 becomes 128 / 255 * 65535 = 32896.
    // Alpha is an attribute of its own in pango, so a colour takes two changes.
    auto channel = [](double v) { return guint16(std::lround(v * 65535)); };
    change(*this, pango_attr_foreground_new(channel(c.r), channel(c.g), channel(c.b)), start, length);
    change(*this, pango_attr_foreground_alpha_new(channel(c.a)), start, length);
}
void TextLayout::set_weight(int32_t start, int32_t length, int weight) {
    change(*this, pango_attr_weight_new(PangoWeight(weight)), start, length);
}
void TextLayout::set_italic(int32_t start, int32_t length) {
    change(*this, pango_attr_style_new(PANGO_STYLE_ITALIC), start, length);
}
void TextLayout::set_underline(int32_t start, int32_t length) {
    change(*this, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), start, length);
}
void TextLayout::set_strike(int32_t start, int32_t length) {
    change(*this, pango_attr_strikethrough_new(TRUE), start, length);
}
void TextLayout::set_family(int32_t start, int32_t length, const std::string& family) {
    change(*this, pango_attr_family_new(family.c_str()), start, length);
}
void TextLayout::set_size(int32_t start, int32_t length, double points) {
    // a size pango cannot hold is refused, as a bad size is by a range setter
    if (!(points > 0 && points < 10000)) return;
    // This only grows: a range later set to a smaller size does not lower it, so commit wraps with
    // the largest size that was ever asked for.
    largest_points = std::max(largest_points, points);
    change(*this, pango_attr_size_new(int(std::lround(points * PANGO_SCALE))), start, length);
}
// Kept in characters and outside the attribute list, so no commit is needed; draw_text_backdrops
// turns the range into bytes.
void TextLayout::add_backdrop(int32_t start, int32_t length, Rgba c) {
    backdrops.push_back(Backdrop{start, length, c});
}

namespace {

std::unique_ptr<TextLayout> layout_of_utf8(const std::string& utf8, std::vector<int32_t> bytes,
                                           const TextFormat& format, double width, double height) {
    auto t = std::make_unique<TextLayout>();
    t->bytes = std::move(bytes);
    t->layout = pango_layout_new(layout_context());
    t->attrs = pango_attr_list_new();
    // a word broken at the line's end gets no hyphen
    pango_attr_list_insert(t->attrs, pango_attr_insert_hyphens_new(FALSE));
    // Set by hand because the hyphen attribute went in without change(); otherwise a layout
    // without styles would never receive it.
    t->attrs_changed = true;
    pango_layout_set_font_description(t->layout, format.desc);
    pango_layout_set_text(t->layout, utf8.data(), int(utf8.size()));
    // Without a stop of its own the format gets four times the font size: 12 pixels give 48, which
    // is 49152 units. One stop is enough, as pango repeats the interval beyond the last one.
    const double stop = format.tab_stop > 0 ? format.tab_stop : 4 * format.size_px;
    PangoTabArray* tabs = pango_tab_array_new(1, FALSE);
    pango_tab_array_set_tab(tabs, 0, PANGO_TAB_LEFT, int(std::lround(stop * S)));
    pango_layout_set_tabs(t->layout, tabs);
    // The layout has taken its own copy of the tabs.
    pango_tab_array_free(tabs);
    t->text_align = format.text_align;
    t->para_align = format.para_align;
    t->wrap = format.wrap;
    t->uniform = format.uniform;
    t->spacing = format.spacing;
    pango_layout_set_alignment(t->layout, t->text_align == 2   ? PANGO_ALIGN_CENTER
                                          : t->text_align == 1 ? PANGO_ALIGN_RIGHT
                                                               : PANGO_ALIGN_LEFT);
    // A width or height of 0 or less leaves that side without a box, which turns off its alignment
    // shift and, for the width, wrapping. The half pixel gives a little room to text that fits
    // exactly.
    if (width > 0) t->box_w = width + 0.5;
    if (height > 0) t->box_h = height + 0.5;
    if (t->wrap && t->box_w > 0) win::set_word_wrap(t->layout, int(t->box_w * S));
    // Pango wants the gap between lines, not the line height: a spacing of 20 over a natural 15
    // sets 5 pixels. line_spacing never goes below the natural height, so the gap it leads to is
    // not negative.
    if (t->uniform) pango_layout_set_spacing(t->layout, int(std::lround((t->spacing - format.natural) * S)));
    return t;
}

}  // namespace

std::unique_ptr<TextLayout> create_text_layout(const Cell* text, const TextFormat& format, double width,
                                               double height) {
    std::string utf8;
    std::vector<int32_t> bytes;
    utf8_of(text, utf8, bytes);
    return layout_of_utf8(utf8, std::move(bytes), format, width, height);
}

// Cuts the text into layouts of LINES_PER_BLOCK lines each, without a box. The line end between
// two blocks belongs to neither. Empty text gives one empty block, and a text that ends right at a
// cut gets an empty last block for its final line.
std::vector<std::unique_ptr<TextLayout>> create_text_blocks(const Cell* text, const TextFormat& format) {
    std::string utf8;
    std::vector<int32_t> all;
    utf8_of(text, utf8, all);
    std::vector<std::unique_ptr<TextLayout>> blocks;
    size_t from = 0;  // byte where the block starts
    size_t first_char = 0;
    for (;;) {
        size_t end = from;
        // Stops on the last line end of the block rather than behind it. With two lines per block,
        // "a\nb\nc" finds the line ends at 1 and 3, so the block is bytes 0 to 3 and the next one
        // starts at 4.
        for (int lines = 0; lines < LINES_PER_BLOCK; lines++) {
            end = utf8.find('\n', end);
            if (end == std::string::npos) break;
            if (lines + 1 < LINES_PER_BLOCK) end++;
        }
        const bool last = end == std::string::npos;
        if (last) end = utf8.size();
        // the block's characters, their offsets counted from its start
        size_t last_char = first_char;
        while (last_char < all.size() - 1 && size_t(all[last_char]) < end) last_char++;
        std::vector<int32_t> bytes;
        bytes.reserve(last_char - first_char + 1);
        for (size_t i = first_char; i < last_char; i++) bytes.push_back(int32_t(all[i] - from));
        // Each block needs its own closing offset, just as utf8_of adds one for the whole text.
        bytes.push_back(int32_t(end - from));
        blocks.push_back(layout_of_utf8(utf8.substr(from, end - from), std::move(bytes), format, 0, 0));
        if (last) break;
        from = end + 1;  // past the line end between two blocks
        first_char = last_char + 1;
    }
    return blocks;
}

int font_decoration_flags(const Cell* font) {
    if (!object_with_fields(font, gui::FONT_FIELDS)) return 0;
    const Cell* style = field_of(font, gui::FONT_STYLE);
    // Bit 1 stands for underline and bit 2 for strike, as apply_font_decorations reads them.
    return (holds_word(style, "underline") ? 1 : 0) | (holds_word(style, "strike") ? 2 : 0);
}

void apply_font_decorations(TextLayout& layout, int flags) {
    if (layout.length() == 0) return;
    if (flags & 1) layout.set_underline(0, INT32_MAX);
    if (flags & 2) layout.set_strike(0, INT32_MAX);
}

// Walks the style block with a current range: a pair sets it and the items after it apply to it
// until the next pair. Items before the first pair, or after a range that misses the text, are
// still checked but change nothing. Later styles replace earlier ones of the same kind where they
// overlap.
void text_box_styles(TextLayout& layout, const Cell* styles, bool) {
    const int32_t n = layout.length();
    int32_t start = 0, length = 0;
    const Cell block_cell = *styles;
    const Cell* end = block::tail_cell(&block_cell);
    for (const Cell* at = block::head_cell(const_cast<Cell*>(&block_cell)); at < end; ++at) {
        const bool some = length > 0;
        switch (at->type()) {
        case TYPE_PAIR:
        {
            // the part of the range inside the text: cut at both ends
            const int64_t from = int64_t(pair::x_of(at)) - 1;
            // Pairs hold a position counted from 1 and a length; 64 bits keep the sums from
            // overflowing. In a text of 10 characters, 8x5 gives start 7 and length 3, 0x4 gives
            // start 0 and length 3, and 20x3 gives an empty range.
            const int64_t to = from + std::max(pair::y_of(at), 0);
            start = int32_t(std::clamp<int64_t>(from, 0, n));
            length = int32_t(std::clamp<int64_t>(to, start, n)) - start;
            continue;
        }
        case TYPE_TUPLE:
            if (some) layout.set_colour(start, length, tuple_colour(at));
            continue;
        case TYPE_STRING:
            if (some) layout.set_family(start, length, family_name(at));
            continue;
        case TYPE_INTEGER:
        case TYPE_FLOAT:
            if (some) layout.set_size(start, length, number_of(at));
            continue;
        default:
            break;
        }
        if (word_is(at, "backdrop") && at->is(TYPE_WORD)) {
            // The colour must follow the word; a block that ends here is reported at its tail.
            if (++at >= end) invalid_at(&block_cell, at);
            const Cell* colour = at;
            if (colour->is(TYPE_WORD)) {
                // A word stands for its value, looked up once. If that is not a tuple either, the
                // check below raises the error.
                const Cell* v = word::get_value(colour);
                colour = v ? v : colour;
            }
            if (!colour->is(TYPE_TUPLE)) invalid_at(&block_cell, at);
            if (some) layout.add_backdrop(start, length, tuple_colour(colour));
        } else if (at->is(TYPE_WORD) && word_is(at, "bold")) {
            if (some) layout.set_weight(start, length, 700);
        } else if (at->is(TYPE_WORD) && word_is(at, "italic")) {
            if (some) layout.set_italic(start, length);
        } else if (at->is(TYPE_WORD) &&
                   (word_is(at, "underline") || word_is(at, "strike") || word_is(at, "border"))) {
            const Cell* word = at;
            // An optional tuple and then an optional lit-word are stepped over. Left in place, the
            // tuple would be read as a text colour and the lit-word would raise an error.
            if (at + 1 < end && at[1].is(TYPE_TUPLE)) ++at;
            if (at + 1 < end && at[1].is(TYPE_LIT_WORD)) ++at;
            if (!some) continue;
            if (word_is(word, "underline")) layout.set_underline(start, length);
            else if (word_is(word, "strike")) layout.set_strike(start, length);
        } else {
            invalid_at(&block_cell, at);
        }
    }
}

// Gives the layout held in the first handles cell, or nullptr when the block is too short, the
// handle no longer resolves or the resource is of another type.
TextLayout* handles_layout(const Cell* handles) {
    if (!handles->is(TYPE_BLOCK) || block::length_from_start(handles) < 4) return nullptr;
    return dynamic_cast<TextLayout*>(handle_resource(block::cell_at(handles, 0)));
}

namespace {

bool rich_face_q(const Cell* face) {
    return word_is(field_of(face, gui::FACE_TYPE), "rich-text") && object_with_fields(face, gui::RICH_TEXT_FIELDS);
}

// The format of a face's text with its para, tab and spacing settings, and
// its box (the size's parts rounded).
struct FaceFormat {
    std::unique_ptr<TextFormat> format;
    double w = 0, h = 0;
};
FaceFormat face_format(const Cell* face, bool rich) {
    using namespace gui;
    // Cells are copied before use, as making formats can allocate and move the buffers they came
    // from.
    const Cell f = *face;
    const Cell font = *field_of(&f, FACE_FONT);
    FaceFormat out;
    // The cached format is shared by everything that uses the font, so the face's own settings go
    // into a copy.
    out.format = std::make_unique<TextFormat>(*text_format(object_with_fields(&font, FONT_FIELDS) ? &font : nullptr));
    TextFormat& format = *out.format;
    const Cell para = *field_of(&f, FACE_PARA);
    // Without a para object, rich text wraps from the top leading corner (0x10), and other faces
    // are centred both ways (5).
    const uint32_t flags = object_with_fields(&para, PARA_FIELDS) ? para_style_flags(field_of(&f, FACE_TYPE), &para)
                                                                 : rich ? 0x10u : 5u;
    para_format(format, flags);
    if (rich) {
        tab_stops(format, field_of(&f, FACE_TABS));
        const Cell spacing = *field_of(&f, FACE_LINE_SPACING);
        // Only the word default keeps pango's own line heights; a value that is not a number, such
        // as none, still switches to uniform spacing at the natural height.
        if (!(spacing.is(TYPE_WORD) && word_is(&spacing, "default"))) line_spacing(format, &spacing);
    }
    if (xy_of(field_of(&f, FACE_SIZE), &out.w, &out.h)) {
        // Rounds to whole pixels, 99.5 to 100. A face without a usable size keeps 0 by 0, which
        // means no box.
        out.w = int(out.w + 0.5);
        out.h = int(out.h + 0.5);
    }
    return out;
}

}  // namespace

// Uses the face's settings for a text given by the caller; font colour, decorations and the style
// block are not applied.
std::unique_ptr<TextLayout> face_text_layout(const Cell* face, const Cell* text) {
    const Cell f = *face, t = *text;
    const FaceFormat settings = face_format(&f, rich_face_q(&f));
    return create_text_layout(&t, *settings.format, settings.w, settings.h);
}

// Builds the complete layout of a face. For rich text the handles block is brought up to date as
// well: cell 0 holds the layout's handle, cell 2 the text it was made from and cell 3 whether it
// is stale.
FaceLayout os_text_box_layout(const Cell* face, bool catch_flag) {
    using namespace gui;
    const Cell f = *face;
    const bool rich = rich_face_q(&f);
    const Cell font = *field_of(&f, FACE_FONT);
    const bool has_font = object_with_fields(&font, FONT_FIELDS);
    const FaceFormat settings = face_format(&f, rich);

    // Stays -1 unless the face still holds a live layout, whose table entry is then reused.
    int32_t entry = -1;
    if (rich) {
        Cell* handles = field_of(&f, FACE_HANDLES);
        if (handles->is(TYPE_BLOCK) && block::length_from_start(handles) >= 4) {
            if (handles_layout(handles)) entry = int32_t(block::cell_at(handles, 0)->data3);
            *block::cell_at(handles, 3) = shared_false_cell;
        } else {
            stack::StackScope scope;
            Cell* made = block::push_new(4);
            // The new block is first reachable through the stack only; the copy is stored in the
            // face before the scope ends.
            const Cell list = *made;
            const Cell values[4] = {shared_none_cell, make_cell(TYPE_HANDLE, handle::RICH_TEXT, 0, handle::NO_SLOT),
                                    shared_none_cell, shared_false_cell};
            for (const Cell& v : values) block::append_cell(&list, &v);
            *field_of(&f, FACE_HANDLES) = list;
        }
        *block::cell_at(field_of(&f, FACE_HANDLES), 2) = *field_of(&f, FACE_TEXT);
    }

    FaceLayout out;
    out.owned = create_text_layout(field_of(&f, FACE_TEXT), *settings.format, settings.w, settings.h);
    out.layout = out.owned.get();
    if (rich) {
        // Ownership passes to the resource table, while out.layout stays as a plain pointer. For
        // other faces out.owned keeps the layout, and it dies with the returned value.
        TextLayout* made = out.owned.release();
        Cell handle;
        if (entry >= 0)
            handle = replace_resource(entry, made, handle::RICH_TEXT);
        else
            handle = resource_handle(made, layout_kind(), handle::RICH_TEXT);
        *block::cell_at(field_of(&f, FACE_HANDLES), 0) = handle;
    }

    if (has_font) {
        const Cell* colour = field_of(&font, FONT_COLOR);
        // Font settings cover the whole text and come before the style block, so its ranges
        // override them.
        if (colour->is(TYPE_TUPLE)) out.layout->set_colour(0, out.layout->length(), tuple_colour(colour));
        apply_font_decorations(*out.layout, font_decoration_flags(&font));
    }
    const Cell data = *field_of(&f, FACE_DATA);
    if (data.is(TYPE_BLOCK) && block::length_from_head(&data) > 1) {
        // A bad style leaves no backdrops, and a kept layout marked stale.
        struct Guard {
            const Cell& face;
            FaceLayout& out;
            bool rich;
            bool done = false;
            // Runs on the normal way out too, where done is set; it acts only when text_box_styles
            // is left early by an error.
            ~Guard() {
                if (done) return;
                out.layout->backdrops.clear();
                if (rich) *block::cell_at(field_of(&face, FACE_HANDLES), 3) = shared_true_cell;
            }
        } guard{f, out, rich};
        text_box_styles(*out.layout, &data, catch_flag);
        guard.done = true;
    }
    return out;
}

// Answers one query chosen by type: 0 and 6 give the corners of a character, 1 and 5 the character
// at a point, 2 a line's height, 3 the size of the text, and other values the line count.
// Positions count from 1, and points are relative to the box, hence the shifts.
void os_text_box_metrics(TextLayout& t, const Cell* arg, int type, Cell* out) {
    t.commit();
    PangoLayout* layout = t.layout;
    const double sx = t.shift_x(), sy = t.shift_y();
    switch (type) {
    case 0:
    case 6: {
        const int32_t pos = arg->is(TYPE_INTEGER) ? arg->as_int() : 1;
        // The upper limit is the length itself, not the last character, so a position past the end
        // gives the place behind the text.
        const int32_t index = std::clamp(pos - 1, 0, t.length());
        PangoRectangle r;
        pango_layout_index_to_pos(layout, t.bytes[size_t(index)], &r);
        double x = r.x / S + sx, y = r.y / S + sy;
        const double height = t.uniform ? t.spacing : r.height / S;
        // Type 6 moves from the leading top corner to the trailing bottom one; type 0 keeps the
        // top from going above the box.
        if (type == 6) {
            x += r.width / S;
            y += height;
        } else if (y < 0) {
            y = 0;
        }
        point2D::init_cell(out, float(x), float(y));
        return;
    }
    case 1:
    case 5: {
        double px = 0, py = 0;
        xy_of(arg, &px, &py);
        int index = 0, trailing = 0;
        // trailing is above 0 when the point lies in the character's far half. On the far half of
        // the third character, type 1 answers 4, the place behind it, while type 5 answers 3, the
        // character itself.
        pango_layout_xy_to_index(layout, int(std::lround((px - sx) * S)), int(std::lround((py - sy) * S)), &index,
                                 &trailing);
        int32_t c = t.char_of_byte(index);
        if (type == 1 && trailing > 0) ++c;
        *out = integer_cell(c + 1);
        return;
    }
    case 2: {
        int32_t pos = arg->is(TYPE_INTEGER) ? arg->as_int() : 1;
        PangoLayoutIter* iter = pango_layout_get_iter(layout);
        double height = 0;
        // Uses up the position line by line; a line's length is the distance to the next line's
        // start, so a line end counts with its own line. In "ab\ncd" position 3 stops on the first
        // line, and position 4 leaves 1 and stops on the second. Positions past the end get the
        // last line.
        for (;;) {
            PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(iter, nullptr, &logical);
            height = t.uniform ? t.spacing : logical.height / S;
            const int32_t first = t.char_of_byte(line->start_index);
            // The iterator moves on here, so the height and the first character are read
            // beforehand.
            const bool last = !pango_layout_iter_next_line(iter);
            const int32_t next =
                last ? t.length() : t.char_of_byte(pango_layout_iter_get_line_readonly(iter)->start_index);
            pos -= next - first;
            if (pos <= 0 || last) break;
        }
        pango_layout_iter_free(iter);
        Cell result = make_cell(TYPE_FLOAT);
        result.set_double(height);
        *out = result;
        return;
    }
    case 3:
        point2D::init_cell(out, float(t.text_width()), float(t.text_height()));
        return;
    default:
        *out = integer_cell(pango_layout_get_line_count(layout));
        return;
    }
}

// Fills one rectangle per line that a range touches, then forgets the ranges. It has to come
// before draw_layout, or the colour would cover the text.
void draw_text_backdrops(cairo_t* cr, double x, double y, TextLayout& t) {
    if (t.backdrops.empty()) return;
    t.commit();
    const double ox = x + t.shift_x(), oy = y + t.shift_y();
    for (const TextLayout::Backdrop& b : t.backdrops) {
        const int32_t from = t.bytes[size_t(b.start)], to = t.bytes[size_t(b.start + b.length)];
        cairo_set_source_rgba(cr, b.colour.r, b.colour.g, b.colour.b, b.colour.a);
        PangoLayoutIter* iter = pango_layout_get_iter(t.layout);
        do {
            PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
            const int32_t s = std::max<int32_t>(line->start_index, from);
            const int32_t e = std::min<int32_t>(line->start_index + line->length, to);
            // In a do-while loop this still runs the condition, so the iterator advances to the
            // next line.
            if (s >= e) continue;
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(iter, nullptr, &logical);
            const double top = oy + logical.y / S;
            const double height = t.uniform ? t.spacing : logical.height / S;
            const auto [x0, x1] = x_span(line, pango_layout_get_text(t.layout), s, e);
            // x_span counts from the line's own start, so logical.x adds the line's offset within
            // the layout.
            const int left = int(ox + (logical.x + x0) / S + 0.5);
            const int width = int((x1 - x0) / S + 0.5);
            // The height is practically rounded up, 15.2 to 16 but 15.0 to 15, so that
            // neighbouring lines leave no gap.
            cairo_rectangle(cr, left, int(top + 0.5), width, int(height + 0.99));
            cairo_fill(cr);
        } while (pango_layout_iter_next_line(iter));
        pango_layout_iter_free(iter);
    }
    t.backdrops.clear();
}

void draw_layout(cairo_t* cr, double x, double y, TextLayout& t, Rgba colour) {
    // Committing comes first because the shifts below measure the text with its attributes.
    t.commit();
    cairo_save(cr);
    // This colour shows where no range sets a foreground of its own.
    cairo_set_source_rgba(cr, colour.r, colour.g, colour.b, colour.a);
    cairo_move_to(cr, x + t.shift_x(), y + t.shift_y());
    pango_cairo_show_layout(cr, t.layout);
    cairo_restore(cr);
}

}  // namespace zun::draw
