/*
 * Sets a layout's width and picks its wrap mode by comparing that width with half an em of the
 * largest font in use.
 */
#include "platform/text_wrap.hpp"

#include <pango/pangocairo.h>

#include <algorithm>

namespace zun::win {

namespace {

// The em of the largest font, in pango units of the layout's pixels.
double largest_em(PangoLayout* layout, double largest_points) {
    PangoContext* context = pango_layout_get_context(layout);
    double dpi = pango_cairo_context_get_resolution(context);
    if (dpi <= 0) dpi = 96;
    double points = largest_points;
    double pixels = 0;
    const PangoFontDescription* desc = pango_layout_get_font_description(layout);
    // A layout without a font of its own draws with the context's font.
    if (!desc) desc = pango_context_get_font_description(context);
    if (desc) {
        const double size = pango_font_description_get_size(desc);
        // An absolute size is already in pango units of pixels; a size in points still needs the
        // resolution.
        if (pango_font_description_get_size_is_absolute(desc)) pixels = size;
        else points = std::max(points, size / PANGO_SCALE);
    }
    // 12 points at 96 DPI give 12 * 1024 * 96 / 72 = 16384 units, or 16 pixels, so boxes under 8
    // pixels wrap at characters.
    return std::max(pixels, points * PANGO_SCALE * dpi / 72);
}

}  // namespace

void set_word_wrap(PangoLayout* layout, int width, double largest_points) {
    pango_layout_set_width(layout, width);
    // A negative width means no wrapping in pango and must not count as narrow.
    const bool narrow = width >= 0 && width < largest_em(layout, largest_points) / 2;
    pango_layout_set_wrap(layout, narrow ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
}

}  // namespace zun::win
