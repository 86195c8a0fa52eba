// Shadows under boxes: the box is drawn into an offscreen surface, each
// shadow entry is its alpha scaled by the spread, blurred, tinted and put
// down at its offset, and the box itself goes last.
#include <cmath>
#include <cstring>
#include <vector>

#include "datatypes/pair.hpp"
#include "draw/walker.hpp"
#include "services/image_record.hpp"

namespace zun::draw {

namespace {

// Divides a blur length to give the Gaussian's sigma. It is used for the reach in shadowed_box and
// for the sigma of each shadow, so the two stay in step: a blur of 10 gives a sigma of about 5.32.
constexpr double BLUR_TO_SIGMA = 1.8799711;

// Three box blurs approximate a Gaussian of this sigma.
void box_sizes(double sigma, int sizes[3]) {
    // The ideal width lies between two neighbouring odd sizes, and m says how many of the three
    // passes take the smaller one. For sigma 2 the ideal is 4.12, so lower is 3 and upper 5; m is
    // 1.5, rounded to 2, and the sizes are 3, 3, 5. Odd sizes keep each box centred on its pixel.
    const double ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0) lower--;
    const int upper = lower + 2;
    const double m = (12 * sigma * sigma - 3.0 * lower * lower - 12.0 * lower - 9) / (-4.0 * lower - 4);
    const int mi = int(std::lround(m));
    for (int i = 0; i < 3; i++) sizes[i] = i < mi ? lower : upper;
}

// A box blur of radius r along each row, then down each column; sums in
// fixed point, the columns a row at a time so memory is read in order.
void box_rows(const uint8_t* src, uint8_t* dst, int w, int h, int stride, int r) {
    // The sum is at most 255 * (2r + 1), so its product with scale stays within 255 * 65536 and
    // fits 32 bits. Pixels outside the row count as zero but the divisor stays the full box width,
    // so alpha fades out at the borders.
    const uint32_t scale = (1u << 16) / uint32_t(2 * r + 1);
    for (int y = 0; y < h; y++) {
        const uint8_t* s = src + size_t(y) * stride;
        uint8_t* d = dst + size_t(y) * stride;
        uint32_t sum = 0;
        for (int i = 0; i <= r && i < w; i++) sum += s[i];
        for (int x = 0; x < w; x++) {
            // The window is written before it slides: pixel x + r + 1 enters and x - r leaves. The
            // leaving pixel is read again from src after dst was written there, so src and dst
            // must be different buffers.
            d[x] = uint8_t((sum * scale + 0x8000) >> 16);
            if (x + r + 1 < w) sum += s[x + r + 1];
            if (x - r >= 0) sum -= s[x - r];
        }
    }
}

// Keeps one running sum per column and slides all of them down together, with the same window and
// rounding as box_rows. The caller owns sums so that its storage is reused between passes.
void box_columns(const uint8_t* src, uint8_t* dst, int w, int h, int stride, int r, std::vector<uint32_t>& sums) {
    const uint32_t scale = (1u << 16) / uint32_t(2 * r + 1);
    sums.assign(size_t(w), 0);
    for (int i = 0; i <= r && i < h; i++) {
        const uint8_t* s = src + size_t(i) * stride;
        for (int x = 0; x < w; x++) sums[x] += s[x];
    }
    for (int y = 0; y < h; y++) {
        uint8_t* d = dst + size_t(y) * stride;
        for (int x = 0; x < w; x++) d[x] = uint8_t((sums[x] * scale + 0x8000) >> 16);
        if (y + r + 1 < h) {
            const uint8_t* s = src + size_t(y + r + 1) * stride;
            for (int x = 0; x < w; x++) sums[x] += s[x];
        }
        if (y - r >= 0) {
            const uint8_t* s = src + size_t(y - r) * stride;
            for (int x = 0; x < w; x++) sums[x] -= s[x];
        }
    }
}

// Blurs an A8 surface in place. Each pass goes from data to tmp by rows and back by columns, so
// the result is in the surface however many passes are skipped; a box of size 1 has radius 0 and
// changes nothing. A sigma of 0.3 or less, or NaN, leaves the surface as it was.
void blur_alpha(cairo_surface_t* a8, double sigma) {
    if (!(sigma > 0.3)) return;
    cairo_surface_flush(a8);
    uint8_t* data = cairo_image_surface_get_data(a8);
    const int w = cairo_image_surface_get_width(a8), h = cairo_image_surface_get_height(a8);
    const int stride = cairo_image_surface_get_stride(a8);
    std::vector<uint8_t> tmp(size_t(stride) * h);
    std::vector<uint32_t> sums;
    int sizes[3];
    box_sizes(sigma, sizes);
    for (int size : sizes) {
        const int r = (size - 1) / 2;
        if (r <= 0) continue;
        box_rows(data, tmp.data(), w, h, stride, r);
        box_columns(tmp.data(), data, w, h, stride, r, sums);
    }
    cairo_surface_mark_dirty(a8);
}

// A blur or spread no offscreen surface could hold: refused, as its
// margins would not fit an int.
constexpr int32_t MAX_SHADOW_EXTENT = 1 << 24;

// The caller has checked that the cell is an integer. The cursor moves on only after the range
// check, so an error is raised with the cursor still on the bad value. Negative values within the
// limit pass.
double take_extent(Walker& w) {
    const int32_t v = w.at->as_int();
    if (v > MAX_SHADOW_EXTENT || v < -MAX_SHADOW_EXTENT) w.invalid_here();
    ++w.at;
    return v;
}

// Each call adds one shadow to the state's list, and the off word empties it. The first integer is
// the blur and the second the spread, so a spread cannot be given without a blur. The colour
// starts as opaque black.
void cmd_shadow_impl(Walker& w) {
    if (w.maybe(O_OFF)) return w.st.shadows.clear();
    if (!(w.more() && w.at->is(TYPE_PAIR))) w.invalid_here();
    Shadow s{double(pair::x_of(w.at)), double(pair::y_of(w.at)), 0, 0, Rgba{0, 0, 0, 1}, false};
    ++w.at;
    if (w.more() && w.at->is(TYPE_INTEGER)) {
        s.blur = take_extent(w);
        if (w.more() && w.at->is(TYPE_INTEGER)) s.spread = take_extent(w);
    }
    w.maybe_colour(&s.colour);
    s.inset = w.maybe(O_INSET);  // kept; drawn as an outer shadow
    w.st.shadows.push_back(s);
}

}  // namespace

void cmd_shadow(Walker& w, const Cell*) { cmd_shadow_impl(w); }

// Called by cmd_box when the list has shadows. The box is painted once into a surface of its own,
// and both the shadows and the final box are made from that one picture.
void shadowed_box(Walker& w, double x, double y, double wd, double ht, double radius) {
    const double lw = w.st.width;
    // how far shadows reach beyond the box: offscreen surfaces need no more
    const double tw = cairo_image_surface_get_width(cairo_get_target(w.cr));
    const double th = cairo_image_surface_get_height(cairo_get_target(w.cr));
    // A shadow's reach is its offset, its spread and three sigmas of blur, the same three sigmas
    // that set the margin below.
    double reach = 0;
    for (const Shadow& s : w.st.shadows)
        reach = std::max(reach, std::min(std::fabs(s.dx) + std::fabs(s.dy), tw + th) + std::fabs(s.spread) +
                                    3 * std::fabs(s.blur) / BLUR_TO_SIGMA);
    const double limit_w = tw + reach, limit_h = th + reach;
    const double want_w = std::min(wd + lw, limit_w), want_h = std::min(ht + lw, limit_h);
    if (!offscreen_ok(want_w, want_h)) {  // nothing to shade, or beyond any use
        box_path(w.cr, x, y, wd, ht, radius);
        return paint_path(w, true);
    }
    const int bw = int(std::ceil(want_w)), bh = int(std::ceil(want_h));
    cairo_surface_t* shape = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bw, bh);
    auto shape_ref = adopt_surface(shape);
    if (cairo_surface_status(shape) != CAIRO_STATUS_SUCCESS) support::fire_error(ErrorId::internal_no_memory);
    {
        cairo_t* scr = cairo_create(shape);
        // paint_path draws on w.cr, so the walker is pointed at the offscreen context for this
        // scope. The destructor destroys that context and puts the outer one back, also when
        // painting throws.
        struct Swap {
            Walker& w;
            cairo_t* outer;
            ~Swap() {
                cairo_destroy(w.cr);
                w.cr = outer;
            }
        } swap{w, w.cr};
        w.cr = scr;
        // Must follow the switch of w.cr: a new cairo context starts with cairo's default pen, not
        // the walker's.
        w.apply_stroke();
        cairo_set_antialias(scr, w.st.antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
        // Shifted by half the line width so the outer half of the stroke fits: with a width of 4
        // the path starts at 2 and the stroke at 0.
        box_path(scr, lw / 2, lw / 2, wd, ht, radius);
        const double bounds[4] = {lw / 2, lw / 2, wd + lw / 2, ht + lw / 2};
        paint_path(w, true, bounds);
    }
    cairo_surface_flush(shape);
    // the box lands where it would without a shadow
    const double ox = x - lw / 2, oy = y - lw / 2;
    // Read after the scope above has ended, when w.cr is the outer context again.
    cairo_t* cr = w.cr;
    for (const Shadow& s : w.st.shadows) {
        // Grows the box by the spread on each side: 100 wide with a spread of 10 gives kx = 1.2,
        // so 120. A negative spread of half the side or more leaves no shadow, and a zero side
        // keeps factor 1 to avoid a division by zero.
        const double kx = wd > 0 ? (2 * s.spread + wd) / wd : 1, ky = ht > 0 ? (2 * s.spread + ht) / ht : 1;
        if (!(kx > 0 && ky > 0)) continue;
        const double sigma = std::max(0.0, s.blur) / BLUR_TO_SIGMA;
        const int margin = int(std::ceil(3 * sigma)) + 1;
        const double sw = std::ceil(bw * kx) + 2 * margin, sh = std::ceil(bh * ky) + 2 * margin;
        if (!offscreen_ok(sw, sh)) continue;
        cairo_surface_t* alpha = cairo_image_surface_create(CAIRO_FORMAT_A8, int(sw), int(sh));
        auto alpha_ref = adopt_surface(alpha);
        if (cairo_surface_status(alpha) != CAIRO_STATUS_SUCCESS) support::fire_error(ErrorId::internal_no_memory);
        cairo_t* acr = cairo_create(alpha);
        cairo_translate(acr, margin, margin);
        cairo_scale(acr, kx, ky);
        // The A8 target keeps only the shape's alpha, so a translucent box casts a fainter shadow.
        cairo_set_source_surface(acr, shape, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(acr), CAIRO_FILTER_BILINEAR);
        cairo_paint(acr);
        cairo_destroy(acr);
        blur_alpha(alpha, sigma);
        cairo_set_source_rgba(cr, s.colour.r, s.colour.g, s.colour.b, s.colour.a);
        // Taking off the margin and the spread puts the grown shape evenly around the offset box:
        // with ox 20, dx 5, spread 10 and margin 17 the mask goes at -2 and the shape in it starts
        // at 15.
        cairo_mask_surface(cr, alpha, ox + s.dx - s.spread - margin, oy + s.dy - s.spread - margin);
    }
    cairo_set_source_surface(cr, shape, ox, oy);
    cairo_paint(cr);
}

}  // namespace zun::draw
