// The image command: at its own size, at a point, stretched between two
// points, onto a quadrilateral of three or four points, or a cropped part of
// any of these.
#include <algorithm>
#include <cmath>

#include "datatypes/series/image.hpp"
#include "draw/walker.hpp"

namespace zun::draw {

namespace {

// The part of the image drawn and where its top-left corner goes.
struct Source {
    double x, y;                     // destination of the part's top-left corner
    double left, top, right, bottom;  // the part, in image pixels
    double width() const { return right - left; }
    double height() const { return bottom - top; }
};

// False when the crop leaves nothing to draw (no error).
bool source_part(const Cell& img, Point at, const Point* crop_offset, const Point* crop_size,
                 Source* out) {
    Source s{at.x, at.y, 0, 0, double(image::width_of(&img)), double(image::height_of(&img))};
    if (crop_offset) {
        const double iw = s.right, ih = s.bottom;
        s.left = crop_offset->x, s.top = crop_offset->y;
        s.right = crop_offset->x + crop_size->x, s.bottom = crop_offset->y + crop_size->y;
        if (s.left > s.right) std::swap(s.left, s.right);
        if (s.top > s.bottom) std::swap(s.top, s.bottom);
        if (s.right <= 0 || s.bottom <= 0) return false;
        if (s.left < 0) s.x -= s.left, s.left = 0;
        if (s.top < 0) s.y -= s.top, s.top = 0;
        s.right = std::min(s.right, iw), s.bottom = std::min(s.bottom, ih);
    }
    *out = s;
    return s.width() > 0 && s.height() > 0;  // right of or below the image: nothing
}

// The projective map of the unit square onto a quadrilateral (corners in the
// order (0,0) (1,0) (1,1) (0,1)): X = (a u + b v + c) / (g u + h v + 1), Y
// likewise with d e f; and its inverse, from the adjugate.
struct Projective {
    double a, b, c, d, e, f, g, h;
    double inv[9];

    bool set(const Point q[4]) {
        const double sx = q[0].x - q[1].x + q[2].x - q[3].x, sy = q[0].y - q[1].y + q[2].y - q[3].y;
        if (sx == 0 && sy == 0) {  // a parallelogram: affine
            g = h = 0;
        } else {
            const double dx1 = q[1].x - q[2].x, dx2 = q[3].x - q[2].x;
            const double dy1 = q[1].y - q[2].y, dy2 = q[3].y - q[2].y;
            const double det = dx1 * dy2 - dx2 * dy1;
            if (det == 0) return false;
            g = (sx * dy2 - dx2 * sy) / det;
            h = (dx1 * sy - sx * dy1) / det;
        }
        a = q[1].x - q[0].x + g * q[1].x, b = q[3].x - q[0].x + h * q[3].x, c = q[0].x;
        d = q[1].y - q[0].y + g * q[1].y, e = q[3].y - q[0].y + h * q[3].y, f = q[0].y;
        inv[0] = e - f * h, inv[1] = c * h - b, inv[2] = b * f - c * e;
        inv[3] = f * g - d, inv[4] = a - c * g, inv[5] = c * d - a * f;
        inv[6] = d * h - e * g, inv[7] = b * g - a * h, inv[8] = a * e - b * d;
        const double det = a * inv[0] + b * inv[3] + c * inv[6];
        return std::isfinite(det) && std::fabs(det) > 1e-12;
    }
    // The unit-square point that lands on (x, y); false for none.
    bool back(double x, double y, double* u, double* v) const {
        const double w = inv[6] * x + inv[7] * y + inv[8];
        if (w == 0) return false;
        *u = (inv[0] * x + inv[1] * y + inv[2]) / w;
        *v = (inv[3] * x + inv[4] * y + inv[5]) / w;
        return true;
    }
};

inline bool in_unit(double u, double v) { return u >= 0 && u <= 1 && v >= 0 && v <= 1; }

// A premultiplied pixel of the part at (x, y) in image pixels, bilinear
// between pixel centres, the part's edge pixels repeated outward.
uint32_t sample(const uint32_t* pixels, size_t width, const Source& s, double x, double y) {
    const double fx = std::clamp(x - 0.5, s.left, std::max(s.left, s.right - 1));
    const double fy = std::clamp(y - 0.5, s.top, std::max(s.top, s.bottom - 1));
    const int x0 = int(fx), y0 = int(fy);
    const int x1 = std::min(x0 + 1, int(std::ceil(s.right)) - 1);
    const int y1 = std::min(y0 + 1, int(std::ceil(s.bottom)) - 1);
    const double tx = fx - x0, ty = fy - y0;
    auto at = [&](int px, int py) { return pixels[size_t(py) * width + size_t(px)]; };
    const uint32_t p00 = at(x0, y0), p10 = at(x1, y0), p01 = at(x0, y1), p11 = at(x1, y1);
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        auto ch = [&](uint32_t p) { return double((p >> shift) & 0xFF); };
        const double top = ch(p00) + (ch(p10) - ch(p00)) * tx, low = ch(p01) + (ch(p11) - ch(p01)) * tx;
        out |= uint32_t(std::lround(top + (low - top) * ty)) << shift;
    }
    return out;
}

// cairo has no projective transforms: the quadrilateral's pixels are filled
// in device space (the current matrix folded into the map), each from the
// image point that lands on its centre, covered by the share of four
// sub-samples that land inside the part, then painted through the clip. The
// image's pixels (premultiplied, `width` a row) are read where they are.
void draw_quad(cairo_t* cr, const uint32_t* source, size_t width, const Source& s,
               const Point corners[4]) {
    Point q[4];
    double x1 = INFINITY, y1 = INFINITY, x2 = -INFINITY, y2 = -INFINITY;
    for (int i = 0; i < 4; ++i) {
        q[i] = corners[i];
        cairo_user_to_device(cr, &q[i].x, &q[i].y);
        x1 = std::min(x1, q[i].x), y1 = std::min(y1, q[i].y);
        x2 = std::max(x2, q[i].x), y2 = std::max(y2, q[i].y);
    }
    Projective map;
    if (!map.set(q)) return;  // the points are on one line
    cairo_save(cr);
    cairo_identity_matrix(cr);
    double cx1, cy1, cx2, cy2;
    cairo_clip_extents(cr, &cx1, &cy1, &cx2, &cy2);
    const double fx1 = std::floor(std::max(x1, cx1)), fy1 = std::floor(std::max(y1, cy1));
    const double fx2 = std::ceil(std::min(x2, cx2)), fy2 = std::ceil(std::min(y2, cy2));
    if (!(fx2 > fx1 && fy2 > fy1) || !offscreen_ok(fx2 - fx1, fy2 - fy1) ||
        std::fabs(fx1) > 1e9 || std::fabs(fy1) > 1e9)
        return cairo_restore(cr);
    const int bx = int(fx1), by = int(fy1), bw = int(fx2 - fx1), bh = int(fy2 - fy1);
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bw, bh);
    if (cairo_surface_status(out) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(out);
        return cairo_restore(cr);
    }
    auto ref = adopt_surface(out);
    cairo_surface_flush(out);
    uint8_t* pixels = cairo_image_surface_get_data(out);
    const int out_stride = cairo_image_surface_get_stride(out);
    static constexpr double SUB[4][2] = {{0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}, {0.75, 0.75}};
    for (int row = 0; row < bh; ++row) {
        uint32_t* line = reinterpret_cast<uint32_t*>(pixels + size_t(row) * out_stride);
        for (int col = 0; col < bw; ++col) {
            const double px = bx + col, py = by + row;
            int inside = 0;
            for (const auto& o : SUB) {
                double u, v;
                inside += map.back(px + o[0], py + o[1], &u, &v) && in_unit(u, v);
            }
            double u, v;
            if (!inside || !map.back(px + 0.5, py + 0.5, &u, &v)) continue;
            u = std::clamp(u, 0.0, 1.0), v = std::clamp(v, 0.0, 1.0);
            uint32_t colour = sample(source, width, s, s.left + u * s.width(), s.top + v * s.height());
            if (inside < 4) {
                uint32_t scaled = 0;
                for (int shift = 0; shift < 32; shift += 8)
                    scaled |= (((colour >> shift) & 0xFF) * inside / 4) << shift;
                colour = scaled;
            }
            line[col] = colour;
        }
    }
    cairo_surface_mark_dirty(out);
    cairo_set_source_surface(cr, out, bx, by);
    cairo_rectangle(cr, bx, by, bw, bh);
    cairo_fill(cr);
    cairo_restore(cr);
}

}  // namespace

void cmd_image(Walker& w, const Cell*) {
    const Cell* found = w.maybe_image();
    if (!found) w.invalid_here();
    const Cell img = *found;
    Point points[4] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}};
    int n = 0;
    while (n < 4 && w.maybe_point(&points[n])) ++n;
    Rgba key;
    w.maybe_colour(&key);  // the key colour and border are accepted without effect
    Point crop_at{0, 0}, crop_size{0, 0};
    bool crop = false;
    if (!w.maybe(O_BORDER) && w.maybe(O_CROP)) {
        crop = true;
        crop_at = w.take_point();
        crop_size = w.take_point();
    }
    if (n >= 3) {
        if (n == 3) points[3] = Point{points[0].x, points[2].y};
        draw_image_quad(w, img, points, crop ? &crop_at : nullptr, &crop_size);
    } else {
        draw_image(w, img, points[0], n == 2 ? &points[1] : nullptr, crop ? &crop_at : nullptr, &crop_size);
    }
}

void draw_image(Walker& w, const Cell& img, Point p1, const Point* far, const Point* crop_offset,
                const Point* crop_size) {
    Source s;
    if (!w.drawable() || !source_part(img, p1, crop_offset, crop_size, &s)) return;
    const double dw = far ? far->x - s.x : s.width(), dh = far ? far->y - s.y : s.height();
    if (!(dw > 0 && dh > 0)) return;
    cairo_surface_t* source = image_surface(w, &img);
    if (!source) return;
    auto ref = adopt_surface(source);
    cairo_t* cr = w.cr;
    cairo_save(cr);
    cairo_translate(cr, s.x, s.y);
    cairo_scale(cr, dw / s.width(), dh / s.height());
    cairo_set_source_surface(cr, source, -s.left, -s.top);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BEST);
    cairo_rectangle(cr, 0, 0, s.width(), s.height());
    cairo_fill(cr);
    cairo_restore(cr);
}

void draw_image_quad(Walker& w, const Cell& img, const Point corners[4], const Point* crop_offset,
                     const Point* crop_size) {
    Source s;
    if (!w.drawable() || !img.data2 || !source_part(img, corners[0], crop_offset, crop_size, &s))
        return;
    draw_quad(w.cr, source_pixels(w, img.data2), image::width_of(&img), s, corners);
}

}  // namespace zun::draw
