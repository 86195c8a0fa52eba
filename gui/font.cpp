/*
 * Turns font objects into records holding a Pango description and pixel heights, and para objects
 * into window style bits. A font's record sits as a handle in the block of its own state field:
 * the first request builds it and later ones reuse it until an update drops it. Faces that use a
 * font are listed in its parent field, and an update walks that list to set the font again on
 * them. Scaled heights follow one module-wide DPI. Two helpers at the end count UTF-16 units and
 * convert between them and characters.
 */
#include "gui/font.hpp"
#include "gui/face.hpp"
#include "gui/text_platform.hpp"

#include <algorithm>

#include "core/externals.hpp"
#include "datatypes/logic.hpp"
#include "datatypes/series/block.hpp"
#include "datatypes/series/string.hpp"
#include "datatypes/triple.hpp"
#include "interpreter/stack.hpp"

namespace zun::gui {

namespace {

int g_screen_dpi = 96;

using draw::field_of;
using draw::holds_word;
using draw::word_is;

// Identity, not equality: two fonts with equal fields are still different objects here.
bool same_object(const Cell* a, const Cell* b) {
    return a->is(TYPE_OBJECT) && b->is(TYPE_OBJECT) && a->data1 == b->data1;
}

// Frees the external-resource entries of the handle! values in a block.
void release_handles(const Cell* block) {
    // The walk starts at the block's head, so a font state's first cell, the font itself, is not
    // visited.
    for (const Cell* c = block::head_cell(const_cast<Cell*>(block)); c < block::tail_cell(block); ++c)
        if (draw::handle_resource(c)) externals::free_(int32_t(c->data3), true);
}

// A new block on the stack holding the values; the answered cell is good
// until the next allocation.
Cell* push_block_of(std::initializer_list<Cell> values) {
    Cell* made = block::push_new(int32_t(values.size()));
    const Cell copy = *made;
    for (const Cell& v : values) block::append_cell(&copy, &v);
    return made;
}

// The font's size in points: a positive integer, else the default size; a
// size past the largest text is laid out at is taken as that one.
int font_points(const Cell* font) {
    const Cell* size = field_of(font, FONT_SIZE);
    if (!size->is(TYPE_INTEGER) || size->as_int() <= 0) return draw::default_size();
    return std::min(size->as_int(), draw::MAX_FONT_POINTS);
}

// Pixel height as CreateFont takes it: the points at a DPI, negative.
int pixel_height(int size, int dpi) { return int(int64_t(size) * dpi / -72); }

// Adds the face to the list unless it is there (the list made when missing).
void add_parent(const Cell* font, const Cell* face) {
    // The face is copied first because making the list or appending to it allocates, after which
    // the caller's pointer may no longer be good.
    const Cell face_copy = *face;
    Cell* parent = field_of(font, FONT_PARENT);
    if (!parent->is(TYPE_BLOCK)) {
        stack::StackScope scope;
        const Cell made = *block::push_new(4);
        *field_of(font, FONT_PARENT) = made;
        parent = field_of(font, FONT_PARENT);
    }
    for (const Cell* c = block::head_cell(parent); c < block::tail_cell(parent); ++c)
        if (same_object(c, &face_copy)) return;
    const Cell list = *parent;
    block::append_cell(&list, &face_copy);
}

}  // namespace

// Sets the fourth cell, counted from the start of a rich-text face's handles block, to true. Other
// face types, objects with too few fields and shorter blocks are left alone, so callers may pass
// whatever a font's parent list holds.
void mark_layout_stale(const Cell* face) {
    if (!draw::object_with_fields(face, RICH_TEXT_FIELDS) ||
        !word_is(field_of(face, FACE_TYPE), "rich-text"))
        return;
    Cell* handles = field_of(face, FACE_HANDLES);
    if (handles->is(TYPE_BLOCK) && block::length_from_start(handles) >= 4)
        *block::cell_at(handles, 3) = shared_true_cell;
}

FontRecord::~FontRecord() {
    if (desc) pango_font_description_free(desc);
}

int screen_dpi() { return g_screen_dpi; }
// Changing the DPI does not touch existing records: each keeps its scaled height until make_font
// next runs for it with scaled set.
void set_screen_dpi(int dpi) { g_screen_dpi = dpi > 0 ? dpi : 96; }

// Answers the state block only if it belongs to this font: head at index 1, at least four cells,
// and the font itself in cell 0. This is not a pure query, as a block failing the test is replaced
// by none in the font's field.
Cell* font_state(const Cell* font) {
    Cell* state = field_of(font, FONT_STATE);
    if (!state->is(TYPE_BLOCK)) return nullptr;
    const Cell* cells = block::cell_at(state, 0);
    if (block::head_index(state) == 1 && block::length_from_start(state) >= 4 &&
        same_object(cells, font))
        return state;
    // A block copied from another font is not trusted. Its records are the
    // other font's: the copy only lets go of them, and the collector
    // releases them once neither font reaches them.
    *state = shared_none_cell;
    return nullptr;
}

Cell* font_make_state(const Cell* font) {
    const Cell font_copy = *font;
    stack::StackScope scope;
    Cell* made = push_block_of({font_copy, shared_none_cell, shared_none_cell, shared_none_cell});
    // With the head at 1, the record's handle goes in cell 1, while cell 0 keeps the owner that
    // font_state compares.
    made->data1 = 1;  // the font itself stays before the head
    const Cell state = *made;
    *field_of(&font_copy, FONT_STATE) = state;
    return field_of(&font_copy, FONT_STATE);
}

void font_release_state(const Cell* font) {
    // Going through font_state means a block copied from another font is dropped without freeing
    // that font's handles.
    Cell* state = font_state(font);
    if (!state) return;
    release_handles(state);
    *state = shared_none_cell;
}

// An explicit positive weight wins over the bold style: weight 300 with bold stays 300, and 1200
// becomes 999.
int font_weight(const Cell* font, int default_weight) {
    const Cell* w = field_of(font, FONT_WEIGHT);
    if (w->is(TYPE_INTEGER) && w->as_int() > 0) return std::min(w->as_int(), 999);
    return default_weight;
}

// The caller owns the result; make_font hands it to the record, whose destructor frees it. Pango
// sizes are in 1/1024 point, so 12 points are stored as 12288.
PangoFontDescription* describe_font(const Cell* font) {
    const Cell* style = field_of(font, FONT_STYLE);
    const int weight = font_weight(font, holds_word(style, "bold") ? 700 : 400);
    PangoFontDescription* desc = pango_font_description_new();
    const Cell* name = field_of(font, FONT_NAME);
    const std::string family = name->is(TYPE_STRING) ? draw::family_name(name) : draw::default_family();
    pango_font_description_set_family(desc, family.c_str());
    pango_font_description_set_size(desc, font_points(font) * PANGO_SCALE);
    pango_font_description_set_weight(desc, PangoWeight(weight));
    pango_font_description_set_style(desc, holds_word(style, "italic") ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return desc;
}

FontRecord* font_handle(const Cell* font) {
    Cell* state = font_state(font);
    if (!state) return nullptr;
    // The state of a font without a record holds none at its head, and the cast also yields null
    // for a resource of another kind.
    return dynamic_cast<FontRecord*>(draw::handle_resource(block::head_cell(state)));
}

// An existing record is returned as it is, so changed style, name or weight fields take effect
// only after font_release_state. Just the scaled height and DPI are refreshed on reuse.
FontRecord* make_font(const Cell* face, const Cell* font, bool scaled) {
    const Cell font_copy = *font;
    FontRecord* record = font_handle(&font_copy);
    if (!record) {
        // The state block first: an entry no value holds yet would not
        // outlive a collection.
        if (!font_state(&font_copy)) font_make_state(&font_copy);
        auto* made = new FontRecord;
        const int points = font_points(&font_copy);
        made->height = pixel_height(points, 96);
        const Cell* angle = field_of(&font_copy, FONT_ANGLE);
        // Tenths of a degree: an angle of 45 becomes 450, and a non-integer angle counts as 0.
        made->orientation = angle->is(TYPE_INTEGER) ? angle->as_int() * 10 : 0;
        const Cell* aa = field_of(&font_copy, FONT_ANTI_ALIAS);
        made->quality = aa->is(TYPE_LOGIC) && aa->data1 ? 4 : word_is(aa, "ClearType") ? 5 : 0;
        const Cell* style = field_of(&font_copy, FONT_STYLE);
        made->underline = holds_word(style, "underline");
        made->strike = holds_word(style, "strike");
        made->desc = describe_font(&font_copy);
        const Cell handle = draw::resource_handle(made, draw::font_kind(), handle::FONT);
        // The state is looked up again because making the handle may allocate.
        block::head_cell(font_state(&font_copy))[0] = handle;
        record = made;
    }
    if (scaled) {
        record->scaled_height = pixel_height(font_points(&font_copy), g_screen_dpi);
        record->dpi = g_screen_dpi;
    }
    // Listing the face here is what lets update_font reach it later; callers without a face pass
    // null.
    if (face && face->is(TYPE_OBJECT)) add_parent(&font_copy, face);
    return record;
}

FontRecord* make_font_scaled(const Cell* font) { return make_font(nullptr, font, true); }

void update_font(const Cell* font, int32_t) {
    const Cell font_copy = *font;
    // The old record must go first, or make_font would find it and keep its outdated description.
    font_release_state(&font_copy);
    make_font(nullptr, &font_copy, true);
    const Cell parent = *field_of(&font_copy, FONT_PARENT);
    if (!parent.is(TYPE_BLOCK)) return;
    // each face's font set again and its window redrawn: re-read the block
    // after each, setting a font allocates
    for (int32_t i = 0; i < block::length_from_head(&parent); ++i) {
        const Cell face = block::head_cell(const_cast<Cell*>(&parent))[i];
        mark_layout_stale(&face);
        if (draw::object_with_fields(&face, FACE_FIELDS)) set_font(&face);
    }
}

void update_para(const Cell* face, int32_t) {
    if (!draw::object_with_fields(face, FACE_FIELDS)) return;
    mark_layout_stale(face);
    Cell* state = field_of(face, FACE_STATE);
    if (!state->is(TYPE_BLOCK)) return;
    if (face::type_is(face, "area")) remake_area(face);
    else set_para_style(face);
    // Read again, since remaking an area or setting the style may have changed the face's state.
    state = field_of(face, FACE_STATE);
    if (!state->is(TYPE_BLOCK) || block::length_from_start(state) < 2) return;
    Cell* mask = block::cell_at(state, 1);
    // The bit is added to the mask, so changes already noted there stay.
    if (mask->is(TYPE_INTEGER)) mask->data2 |= 0x40000;
}

uint32_t para_style_flags(const Cell* type, const Cell* para) {
    if (!draw::object_with_fields(para, PARA_FIELDS)) return 0;
    const Cell* align = field_of(para, PARA_ALIGN);
    const Cell* v_align = field_of(para, PARA_V_ALIGN);
    const Cell* wrap_cell = field_of(para, PARA_WRAP);
    // A wrap of none counts as wrapping; false or a value of another type does not.
    const bool wrap = wrap_cell->is(TYPE_NONE) || (wrap_cell->is(TYPE_LOGIC) && wrap_cell->data1);
    // Per type group: left, centre, right, other; top, middle, bottom, other.
    struct Group {
        uint32_t h[4], v[4];
    };
    const bool base = word_is(type, "base"), rich = word_is(type, "rich-text");
    const bool button = word_is(type, "button") || word_is(type, "toggle");
    const bool check = word_is(type, "check") || word_is(type, "radio");
    const bool field = word_is(type, "field") || word_is(type, "area");
    const bool text = word_is(type, "text");
    Group g{{0, 0, 0, 0}, {0, 0, 0, 0}};
    uint32_t wrap_bits = 0;
    if (base || rich) {
        // The fourth entry serves a missing or unknown word. A base with no alignment and wrap
        // none gets 1 | 4 | 0x10 = 0x15, centred both ways, while a rich-text gets only 0x10.
        g = {{0, 1, 2, base ? 1u : 0u}, {0, 4, 8, base ? 4u : 0u}};
        if (wrap) wrap_bits = 0x10;
    } else if (button || check) {
        // An unknown horizontal word centres a button or toggle but puts a check or radio at the
        // left; both fall back to the middle vertically.
        g = {{0x100, 0x300, 0x200, button ? 0x300u : 0x100u}, {0x400, 0xC00, 0x800, 0xC00}};
    } else if (field || text) {
        g = {{0, 1, 2, 0}, {0, 0x200, 0, 0}};
        if (!wrap) wrap_bits = text ? 0x4000 : 0xC0;
    }
    auto pick = [](const Cell* w, const char* a, const char* b, const char* c) {
        return word_is(w, a) ? 0 : word_is(w, b) ? 1 : word_is(w, c) ? 2 : 3;
    };
    return g.h[pick(align, "left", "center", "right")] | wrap_bits |
           g.v[pick(v_align, "top", "middle", "bottom")];
}

// The text must end in a zero unit; a surrogate pair counts as two.
int32_t utf16_length(const char16_t* text) {
    int32_t n = 0;
    while (text[n]) ++n;
    return n;
}

// With direction 0 or more, turns count characters from start into UTF-16 units; otherwise turns
// count units from the head into characters and ignores start. For three characters whose second
// lies above 0xFFFF, two characters from 0 give 3 units, and 3 units give back 2 characters.
int32_t utf16_index_adjust(const Cell* str, int32_t start, int32_t count, int direction) {
    const int32_t head = string::head_index(str);
    const int32_t length = string::length_from_start(str) - head;
    if (direction >= 0) {
        int32_t units = count;
        for (int32_t i = std::max(start, 0); i < std::min(start + count, length); ++i)
            if (string::char_at(str, head + i) > 0xFFFF) ++units;
        return units;
    }
    // count UTF-16 units from the head back to characters
    int32_t units = 0, chars = 0;
    // A count ending inside a pair takes in the whole character: 2 units of that example also give
    // 2.
    while (chars < length && units < count) {
        units += string::char_at(str, head + chars) > 0xFFFF ? 2 : 1;
        ++chars;
    }
    // Units beyond the end count as one character each: 6 units against that example's 4 give 3 +
    // 2 = 5.
    return chars + std::max(0, count - units);
}

}  // namespace zun::gui
