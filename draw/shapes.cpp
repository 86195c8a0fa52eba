// Shapes and strokes: the outline commands, the shape sub-dialect and the
// clip command, drawn with the state's pen and fill.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "draw/walker.hpp"
#include "interpreter/eval.hpp"

namespace zun::draw {

namespace {

using Points = std::vector<Point>;

// Needs at least one point. It only adds to the path; the caller paints or clears it.
void poly_path(cairo_t* cr, const Points& ps, bool closed) {
    cairo_move_to(cr, ps[0].x, ps[0].y);
    for (size_t i = 1; i < ps.size(); ++i) cairo_line_to(cr, ps[i].x, ps[i].y);
    if (closed) cairo_close_path(cr);
}

// cairo cuts an arc into pieces by its size on the target: one far larger
// than any target is not drawn rather than cut into millions.
constexpr double MAX_DEVICE_RADIUS = 1 << 22;
// Measures both radii as vectors through the current matrix, so scaling counts but translation
// does not. With a scale of 2 a radius of 3000000 becomes 6000000, over the limit of 4194304, and
// is refused; infinite and NaN results are refused too.
bool drawable_radii(cairo_t* cr, double rx, double ry) {
    double ax = rx, ay = 0, bx = 0, by = ry;
    cairo_user_to_device_distance(cr, &ax, &ay);
    cairo_user_to_device_distance(cr, &bx, &by);
    const double r = std::max(std::hypot(ax, ay), std::hypot(bx, by));
    return std::isfinite(r) && r < MAX_DEVICE_RADIUS;
}

// Builds a unit circle under a scaled matrix. The angles are therefore those of the circle before
// scaling: 45 degrees with radii 2 and 1 ends at about (1.41, 0.71). The radii must not be zero,
// as cairo cannot invert such a matrix. When the radii are refused the path is left as it was.
void ellipse_path(cairo_t* cr, double cx, double cy, double rx, double ry, double a0, double a1,
                  bool pie) {
    if (!drawable_radii(cr, rx, ry)) return;
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    if (pie) cairo_move_to(cr, 0, 0);
    // cairo_arc raises the end angle by whole turns until it is past the start, so an arc that
    // runs backwards needs the negative form.
    if (a1 >= a0)
        cairo_arc(cr, 0, 0, 1, a0, a1);
    else
        cairo_arc_negative(cr, 0, 0, 1, a0, a1);
    if (pie) cairo_close_path(cr);
    // The matrix goes back before the caller strokes; otherwise the pen would be stretched like
    // the ellipse. The path itself keeps its shape.
    cairo_restore(cr);
}

// Catmull-Rom from P1 to P2, 25 steps.
void spline_segment(cairo_t* cr, const Point& p0, const Point& p1, const Point& p2, const Point& p3) {
    // The first point added is at t = 0.04, so the current point must already be p1. At t = 1 the
    // polynomial reduces to p2, which is where the next segment starts.
    double t = 0;
    for (int s = 0; s < 25; s++) {
        t += 0.04;
        const double t2 = t * t, t3 = t2 * t;
        auto f = [&](double a, double b, double c, double d) {
            return 0.5 * (2 * b + (c - a) * t + (2 * a - 5 * b + 4 * c - d) * t2 + (3 * (b - c) + d - a) * t3);
        };
        cairo_line_to(cr, f(p0.x, p1.x, p2.x, p3.x), f(p0.y, p1.y, p2.y, p3.y));
    }
}

// ------------------------------------------------------------ shape paths

// The SVG rules: radii too small are scaled up, a zero radius is a line.
void svg_arc(cairo_t* cr, Point from, Point to, double rx, double ry, double degrees, bool large,
             bool sweep) {
    rx = std::fabs(rx), ry = std::fabs(ry);
    // Equal end points add nothing, as no single ellipse is fixed by them.
    if ((from.x == to.x && from.y == to.y)) return;
    if (rx == 0 || ry == 0 || !std::isfinite(rx * ry)) return cairo_line_to(cr, to.x, to.y);
    const double phi = degrees * M_PI / 180, c = std::cos(phi), s = std::sin(phi);
    // Half the chord, turned into the ellipse's own axes with the chord's midpoint as origin.
    const double hx = (from.x - to.x) / 2, hy = (from.y - to.y) / 2;
    const double x1 = c * hx + s * hy, y1 = -s * hx + c * hy;
    // Above 1 the ellipse is too small to reach both ends. From 0x0 to 10x0 with radii of 2 lambda
    // is 6.25, so both radii grow 2.5 times to 5 and the centre falls on the midpoint.
    const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    if (lambda > 1) rx *= std::sqrt(lambda), ry *= std::sqrt(lambda);
    const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    // Rounding can push num just below zero when the radii only just fit, hence the max. Two
    // centres are possible and the sign of k picks one: from 0x0 to 8x0 with radii of 5, k is 0.75
    // and the centre is (4, 3), or (4, -3) when large equals sweep.
    double k = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
    if (large == sweep) k = -k;
    const double cx1 = k * rx * y1 / ry, cy1 = -k * ry * x1 / rx;
    const double cx = c * cx1 - s * cy1 + (from.x + to.x) / 2;
    const double cy = s * cx1 + c * cy1 + (from.y + to.y) / 2;
    // The signed angle from u to v, between -pi and pi, from their cross and dot products.
    auto angle = [](double ux, double uy, double vx, double vy) {
        return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    // Tested after the radii may have grown, because the arc is drawn with the final ones. The
    // straight line keeps the path connected to the end point.
    if (!drawable_radii(cr, rx, ry)) return cairo_line_to(cr, to.x, to.y);
    const double a0 = angle(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
    double da = angle((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
    // The angle found is the short way round; a whole turn is added or taken off when its
    // direction disagrees with sweep. Without sweep, pi/2 becomes -3pi/2.
    if (!sweep && da > 0) da -= 2 * M_PI;
    if (sweep && da < 0) da += 2 * M_PI;
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_rotate(cr, phi);
    cairo_scale(cr, rx, ry);
    if (sweep)
        cairo_arc(cr, 0, 0, 1, a0, a0 + da);
    else
        cairo_arc_negative(cr, 0, 0, 1, a0, a0 + da);
    cairo_restore(cr);
}

// Builds a cairo path from the shape commands, one per call of step. It keeps its own current
// point, which relative points are added to, and the last curve's control point for the smooth
// forms. Positions are in user space, and nothing is painted here.
struct ShapePath {
    Walker& w;
    bool clip_mode;
    Point current{0, 0};
    Point control{0, 0};
    bool control_valid = false;

    cairo_t* cr() { return w.cr; }
    Point offset(Point p, bool rel, Point base) const { return rel ? Point{p.x + base.x, p.y + base.y} : p; }

    void step() {
        const Cell* cell = w.at++;
        const uint32_t t = cell->type();
        if (t == TYPE_SET_WORD) return w.set_marker(cell);
        // A nested block runs through the same object, so the current point carries into it and
        // out again.
        if (t == TYPE_BLOCK) return w.walk_with(cell, [this] { step(); });
        if (t != TYPE_WORD && t != TYPE_LIT_WORD) w.invalid(cell);
        // A lit-word makes the command's points relative to the current point.
        const bool rel = t == TYPE_LIT_WORD;
        if (Walker::named(cell, O_MOVE)) {
            current = offset(w.take_point(), rel, current);
            cairo_move_to(cr(), current.x, current.y);
            control_valid = false;
        } else if (Walker::named(cell, O_LINE)) {
            // Tested before the loop so that a line with no point is an error instead of an empty
            // command.
            if (!w.next_point()) w.invalid_here();
            while (w.next_point()) {
                // Each relative point starts from the one before it: from 5x5, relative points
                // 10x0 and 0x10 give 15x5 and then 15x15.
                current = offset(Walker::point(w.at++), rel, current);
                cairo_line_to(cr(), current.x, current.y);
            }
            control_valid = false;
        } else if (Walker::named(cell, O_HLINE) || Walker::named(cell, O_VLINE)) {
            const double v = w.take_number();
            // A reference, so the write below moves only one coordinate of current and the other
            // is kept.
            double& axis = Walker::named(cell, O_HLINE) ? current.x : current.y;
            axis = rel ? axis + v : v;
            cairo_line_to(cr(), current.x, current.y);
        } else if (Walker::named(cell, O_ARC)) {
            const Point end = offset(w.take_point(), rel, current);
            const double rx = w.take_number(), ry = w.take_number(), rot = w.take_number();
            bool sweep = false, large = false;
            // Two tries let the two words come in either order, and either may be absent.
            for (int i = 0; i < 2; i++) {
                if (w.maybe(O_SWEEP)) sweep = true;
                else if (w.maybe(O_LARGE)) large = true;
            }
            svg_arc(cr(), current, end, rx, ry, rot, large, sweep);
            current = end;
        } else if (Walker::named(cell, O_CURVE)) {
            // The number is the count of points read per segment: the smooth forms read one fewer
            // than their plain counterparts because the first control point is worked out.
            bezier(rel, 3, false);
        } else if (Walker::named(cell, O_QCURVE)) {
            bezier(rel, 2, false);
        } else if (Walker::named(cell, O_CURV)) {
            bezier(rel, 2, true);
        } else if (Walker::named(cell, O_QCURV)) {
            bezier(rel, 1, true);
        } else if (Walker::named(cell, O_CLOSE)) {
            cairo_close_path(cr());
            // Closing moves cairo's current point to the start of the subpath. This moves it back
            // to match current, which close leaves unchanged.
            cairo_move_to(cr(), current.x, current.y);
        } else {
            w.invalid(cell);
        }
    }

    // Segments of n points; the smooth forms take their first control point
    // as the reflection of the last one (else the current point).
    void bezier(bool rel, int n, bool smooth) {
        if (!w.next_point()) w.invalid_here();
        // A count of 2 means a cubic for the smooth form and a quadratic for the plain one, so the
        // count alone does not decide.
        const bool cubic = smooth ? n == 2 : n == 3;
        while (w.next_point()) {
            Point p[3];
            int got = 0;
            while (got < n && w.next_point()) p[got++] = Walker::point(w.at++);
            if (got < n) break;  // a part segment at the end is dropped
            // All points of one relative segment are measured from its start, unlike those of a
            // line; the next segment then starts from this one's end.
            const Point base = current;
            for (int i = 0; i < n; i++) p[i] = offset(p[i], rel, base);
            Point c1 = current;
            // With current 10x10 and the last control point 8x6 the reflection is 12x14, so the
            // curve goes on in the same direction.
            if (smooth && control_valid) c1 = Point{2 * current.x - control.x, 2 * current.y - control.y};
            Point ctl, c2, end;
            if (cubic) {
                ctl = smooth ? c1 : p[0];
                c2 = smooth ? p[0] : p[1];
                end = smooth ? p[1] : p[2];
                cairo_curve_to(cr(), ctl.x, ctl.y, c2.x, c2.y, end.x, end.y);
                control = c2;
            } else {
                ctl = smooth ? c1 : p[0];
                end = smooth ? p[0] : p[1];
                // cairo has only cubics: each inner control point lies two thirds of the way from
                // an end to the quadratic's control point. Along one axis, 0, 3, 6 becomes 0, 2,
                // 4, 6.
                const Point q1{current.x + 2.0 / 3 * (ctl.x - current.x), current.y + 2.0 / 3 * (ctl.y - current.y)};
                const Point q2{end.x + 2.0 / 3 * (ctl.x - end.x), end.y + 2.0 / 3 * (ctl.y - end.y)};
                cairo_curve_to(cr(), q1.x, q1.y, q2.x, q2.y, end.x, end.y);
                // Keeps the quadratic's own control point and not q2, as the next smooth segment
                // must reflect the former.
                control = ctl;
            }
            current = end;
            control_valid = true;
        }
    }
};

}  // namespace

// The radius is cut to half the shorter side: 30 on a box of 100 by 20 becomes 10. A radius that
// is zero, NaN or too large on the device gives a plain rectangle.
void box_path(cairo_t* cr, double x, double y, double wd, double ht, double radius) {
    radius = std::min(radius, std::min(wd, ht) / 2);
    if (!(radius > 0) || !drawable_radii(cr, radius, radius)) return cairo_rectangle(cr, x, y, wd, ht);
    // Stops cairo from joining an earlier current point to the first corner. The arcs then run
    // clockwise from the top right, and cairo_arc adds the straight sides between them.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + wd - radius, y + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, x + wd - radius, y + ht - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, x + radius, y + ht - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Paints the path built on w.cr and always leaves it empty, even when nothing is drawn, so that no
// outline leaks into the next command. Bounds given by the caller are used as they are.
void paint_path(Walker& w, bool fillable, const double* bounds) {
    cairo_t* cr = w.cr;
    const State& s = w.st;
    const bool fill = fillable && s.fill.kind != NO_BRUSH;
    const bool stroke = s.pen.kind != NO_BRUSH && s.width > 0;
    if (!w.drawable() || (!fill && !stroke)) return cairo_new_path(cr);
    // fitted brushes take the widened bounds of the shape
    double b[4] = {0, 0, 0, 0};
    if (bounds) {
        std::copy(bounds, bounds + 4, b);
    } else if ((fill && s.fill.kind >= FITTED) || (stroke && s.pen.kind >= FITTED)) {
        if (s.width > 0)
            cairo_stroke_extents(cr, &b[0], &b[1], &b[2], &b[3]);
        else
            cairo_fill_extents(cr, &b[0], &b[1], &b[2], &b[3]);
    }
    // The fill goes first so the outline lies over it, and it preserves the path for the stroke. A
    // brush that set_source refuses skips only its own part.
    if (fill && set_source(w, s.fill, b[0], b[1], b[2], b[3])) cairo_fill_preserve(cr);
    if (stroke && set_source(w, s.pen, b[0], b[1], b[2], b[3])) cairo_stroke_preserve(cr);
    cairo_new_path(cr);
}

// ---------------------------------------------------------------- long paths

namespace {

// cairo's rasterizer keeps its edges in order along each row, so a path of
// many crossing segments costs about the square of their count. Past a few
// hundred points a fill is rasterized here by accumulated signed area (cost:
// the rows and columns each edge crosses) and a stroke goes to cairo in
// short pieces, gathered in a mask so overlaps count once.
constexpr size_t LONG_PATH = 512;
// Segments per piece, not counting the short lead-in before a seam.
constexpr size_t STROKE_PIECE = 128;
// How far before its vertex a piece starts, in user units; just_before uses less on very short
// segments.
constexpr double SEAM = 1.0 / 64;

// Leaves by an exception, so a caller that has changed cairo's state must undo it on the way out.
// stroke_long does so in its catch, while fill_long calls this before it creates its mask.
void check_interrupt() {
    if (interpreter::g_interrupt) throw SilentAbort{};
}

// Device-space clip extents, whole pixels.
bool device_clip(cairo_t* cr, int box[4]) {
    double x1, y1, x2, y2;
    cairo_save(cr);
    // cairo reports clip extents in user space; under the identity matrix that is device space.
    cairo_identity_matrix(cr);
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    cairo_restore(cr);
    if (!(x2 > x1 && y2 > y1)) return false;
    // Bounded to 1e9 either way so that the conversion to int cannot overflow.
    box[0] = int(std::floor(std::max(x1, -1e9)));
    box[1] = int(std::floor(std::max(y1, -1e9)));
    box[2] = int(std::ceil(std::min(x2, 1e9)));
    box[3] = int(std::ceil(std::min(y2, 1e9)));
    return box[2] > box[0] && box[3] > box[1];
}

// Rasterizes a polygon without sorting its edges. edge adds each side's signed height to the grid
// as changes between neighbouring pixels, and mask sums every row once to turn the changes into
// coverage. All edges must be added before mask is called, and the polygon must be closed or the
// winding would run on to the right.
class Coverage {
public:
    // Two spare cells end each row: an upright edge at x = width writes to cells width and width +
    // 1. mask does not read them.
    Coverage(int width, int height) : m_w(width), m_h(height), m_acc(size_t(width + 2) * height, 0.0f) {}

    // An edge in the grid's coordinates; what lies left of the grid counts at
    // its first column, what lies right of it not at all.
    void edge(double x0, double y0, double x1, double y1) {
        if (!(std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1))) return;
        // A horizontal edge changes no row's winding, so it is dropped here, which also keeps the
        // divisions by height from being by zero.
        if (y0 == y1) return;
        // clip to the rows
        const double top = 0, bottom = m_h;
        if ((y0 < top && y1 < top) || (y0 > bottom && y1 > bottom)) return;
        // Moves the end (xa, ya) along the edge to height at. It is called only when the ends lie
        // on different sides of that height.
        auto cut_y = [&](double& xa, double& ya, double xb, double yb, double at) {
            xa = xa + (xb - xa) * (at - ya) / (yb - ya);
            ya = at;
        };
        if (y0 < top) cut_y(x0, y0, x1, y1, top);
        if (y1 < top) cut_y(x1, y1, x0, y0, top);
        if (y0 > bottom) cut_y(x0, y0, x1, y1, bottom);
        if (y1 > bottom) cut_y(x1, y1, x0, y0, bottom);
        // split where it crosses the side columns; the parts outside stand upright
        const double sides[2] = {0, double(m_w)};
        // Two side cuts at most make three pieces, so four points are enough.
        double xs[4] = {x0}, ys[4] = {y0};
        int n = 1;
        double cuts[2];
        int ncut = 0;
        for (double side : sides)
            if ((x0 < side && x1 > side) || (x0 > side && x1 < side)) cuts[ncut++] = (side - x0) / (x1 - x0);
        // An edge going left meets the right side first; sorting puts the cuts in the order of
        // travel.
        if (ncut == 2 && cuts[0] > cuts[1]) std::swap(cuts[0], cuts[1]);
        for (int i = 0; i < ncut; i++) {
            xs[n] = x0 + (x1 - x0) * cuts[i];
            ys[n] = y0 + (y1 - y0) * cuts[i];
            n++;
        }
        xs[n] = x1;
        ys[n] = y1;
        // With a width of 100, an edge from (-50, 0) to (150, 20) is cut at 0.25 and 0.75. The
        // first piece becomes upright at x = 0 for rows 0 to 5, so its winding still counts for
        // all pixels to its right; the last stands at x = 100, in the spare cells.
        for (int i = 0; i < n; i++)
            line(std::clamp(xs[i], 0.0, double(m_w)), ys[i], std::clamp(xs[i + 1], 0.0, double(m_w)), ys[i + 1]);
    }

    // Each row summed left to right: the winding at each pixel, edges
    // shared out by area.
    void mask(uint8_t* out, int stride, bool even_odd, bool antialias) const {
        for (int y = 0; y < m_h; y++) {
            const float* row = &m_acc[size_t(y) * (m_w + 2)];
            float sum = 0;
            for (int x = 0; x < m_w; x++) {
                sum += row[x];
                // The sign depends only on which way round the polygon was drawn.
                float a = std::fabs(sum);
                if (even_odd) {
                    // Folds the winding into 0 to 1: 1.25 gives 0.75 and 2 gives 0, so doubly
                    // covered areas are holes. The other rule caps at 1 instead.
                    a = std::fmod(a, 2.0f);
                    if (a > 1) a = 2 - a;
                } else if (a > 1) {
                    a = 1;
                }
                if (!antialias) a = a >= 0.5f ? 1 : 0;
                out[size_t(y) * stride + x] = uint8_t(std::lround(a * 255));
            }
        }
    }

private:
    int m_w, m_h;
    // Rows of m_w + 2 cells. A cell holds the change in coverage from the pixel on its left, not
    // the coverage itself.
    std::vector<float> m_acc;

    // After the signed-area rasterizer of font-rs: the edge's share of each
    // pixel it crosses, and the rest of its height to the pixel after.
    void line(double x0, double y0, double x1, double y1) {
        if (y0 == y1) return;
        double dir = 1;
        // The walk below goes down the rows; dir keeps the edge's original direction as the sign
        // of its height.
        if (y0 > y1) {
            std::swap(x0, x1);
            std::swap(y0, y1);
            dir = -1;
        }
        const double dxdy = (x1 - x0) / (y1 - y0);
        double x = x0;
        const int row_end = std::min(m_h, int(std::ceil(y1)));
        for (int y = std::max(0, int(y0)); y < row_end; y++) {
            float* row = &m_acc[size_t(y) * (m_w + 2)];
            // The part of this row's height that the edge covers, below 1 in the first and last
            // rows when the edge ends inside them.
            const double dy = std::min(double(y + 1), y1) - std::max(double(y), y0);
            const double xnext = x + dxdy * dy;
            const double d = dy * dir;
            const double lo = std::min(x, xnext), hi = std::max(x, xnext);
            const double lo_floor = std::floor(lo);
            const int loi = int(lo_floor);
            const double hi_ceil = std::ceil(hi);
            const int hii = int(hi_ceil);
            if (hii <= loi + 1) {
                // The edge stays within one pixel column, and xmf is its mean distance from that
                // column's left side. An upright edge at 2.25 through a whole row adds 0.75 to
                // cell 2 and 0.25 to cell 3, so the sums are 0.75 and then 1.
                const double xmf = 0.5 * (x + xnext) - lo_floor;
                row[loi] += float(d - d * xmf);
                row[loi + 1] += float(d * xmf);
            } else {
                // The edge crosses several columns, and s is the height it covers per column. From
                // x 0.5 to 2.5 over a whole row, s is 0.5 and the cells get 0.0625, 0.4375, 0.4375
                // and 0.0625. They add up to d, so everything further right sees the full winding.
                const double s = 1 / (hi - lo);
                const double lof = lo - lo_floor;
                const double a0 = 0.5 * s * (1 - lof) * (1 - lof);
                const double hif = hi - hi_ceil + 1;
                const double am = 0.5 * s * hif * hif;
                row[loi] += float(d * a0);
                if (hii == loi + 2) {
                    row[loi + 1] += float(d * (1 - a0 - am));
                } else {
                    const double a1 = s * (1.5 - lof);
                    row[loi + 1] += float(d * (a1 - a0));
                    for (int xi = loi + 2; xi < hii - 1; xi++) row[xi] += float(d * s);
                    const double a2 = a1 + (hii - loi - 3) * s;
                    row[hii - 1] += float(d * (1 - a2 - am));
                }
                row[hii] += float(d * am);
            }
            x = xnext;
        }
    }
};

// The bounds of the points, widened by half the pen for a stroke.
void point_bounds(const Points& ps, double widen, double b[4]) {
    // Needs at least one point; the result is left, top, right, bottom in user space. Points 0x0
    // and 100x50 widened by 2 give -2, -2, 102, 52.
    b[0] = b[2] = ps[0].x;
    b[1] = b[3] = ps[0].y;
    for (const Point& p : ps) {
        b[0] = std::min(b[0], p.x), b[1] = std::min(b[1], p.y);
        b[2] = std::max(b[2], p.x), b[3] = std::max(b[3], p.y);
    }
    b[0] -= widen, b[1] -= widen, b[2] += widen, b[3] += widen;
}

// Fills with the source already set on the context. The points go to device space, the polygon is
// rasterized over its overlap with the clip's extents, and the result is used as a mask for the
// source.
void fill_long(Walker& w, const Points& ps) {
    cairo_t* cr = w.cr;
    int clip[4];
    if (!device_clip(cr, clip)) return;
    std::vector<Point> dev(ps.size());
    double lo_x = INFINITY, lo_y = INFINITY, hi_x = -INFINITY, hi_y = -INFINITY;
    for (size_t i = 0; i < ps.size(); i++) {
        double x = ps[i].x, y = ps[i].y;
        cairo_user_to_device(cr, &x, &y);
        dev[i] = {x, y};
        lo_x = std::min(lo_x, x), lo_y = std::min(lo_y, y), hi_x = std::max(hi_x, x), hi_y = std::max(hi_y, y);
    }
    // only what the clip lets through is rasterized; a polygon wholly
    // outside it costs nothing more
    const int x0 = std::max(clip[0], int(std::floor(std::max(lo_x, -1e9))));
    const int y0 = std::max(clip[1], int(std::floor(std::max(lo_y, -1e9))));
    const int x1 = std::min(clip[2], int(std::ceil(std::min(hi_x, 1e9))));
    const int y1 = std::min(clip[3], int(std::ceil(std::min(hi_y, 1e9))));
    if (x1 <= x0 || y1 <= y0) return;
    // Too large for a mask, so cairo fills the polygon itself. The path is built from the
    // user-space points because the matrix still applies.
    if (!offscreen_ok(x1 - x0, y1 - y0)) {
        poly_path(cr, ps, true);
        cairo_fill(cr);
        return;
    }
    Coverage cover(x1 - x0, y1 - y0);
    for (size_t i = 0; i < dev.size(); i++) {
        if ((i & 4095) == 0) check_interrupt();
        const Point& a = dev[i];
        // The index wraps round, so the last point is joined to the first even for an open line,
        // as cairo's own fill does.
        const Point& z = dev[(i + 1) % dev.size()];
        cover.edge(a.x - x0, a.y - y0, z.x - x0, z.y - y0);
    }
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, x1 - x0, y1 - y0);
    if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) return cairo_surface_destroy(mask);
    cairo_surface_flush(mask);
    cover.mask(cairo_image_surface_get_data(mask), cairo_image_surface_get_stride(mask),
               cairo_get_fill_rule(cr) == CAIRO_FILL_RULE_EVEN_ODD, w.st.antialias);
    cairo_surface_mark_dirty(mask);
    cairo_save(cr);
    // The mask's pixels are device pixels, so it is placed without the user matrix. The brush does
    // not move, as cairo fixed its place when it was set as the source.
    cairo_identity_matrix(cr);
    cairo_mask_surface(cr, mask, x0, y0);
    cairo_restore(cr);
    cairo_surface_destroy(mask);
}

// The point a hair's breadth from `to` toward `from`.
Point just_before(const Point& from, const Point& to) {
    const double len = std::hypot(to.x - from.x, to.y - from.y);
    // Points that coincide give no direction, so the vertex itself is returned.
    if (!(len > 0)) return to;
    // At most half the segment is used: one 0.01 long steps back 0.005 and not 1/64, so the result
    // does not pass its far end.
    const double t = std::min(SEAM, len / 2) / len;
    return {to.x + (from.x - to.x) * t, to.y + (from.y - to.y) * t};
}

// Pieces meet at a vertex: the later one starts a hair's breadth before it,
// so the join there is drawn whole and next to nothing twice. Their own ends
// are flat; a line's true ends get the pen's caps on their own.
void stroke_long(Walker& w, const Points& ps, bool closed) {
    cairo_t* cr = w.cr;
    // Holds the brush while the group draws in black; it is set again for the final mask and
    // released on both ways out.
    cairo_pattern_t* source = cairo_pattern_reference(cairo_get_source(cr));
    const int dash_count = cairo_get_dash_count(cr);
    std::vector<double> dashes(size_t(std::max(dash_count, 0)));
    double dash_offset = 0;
    if (dash_count > 0) cairo_get_dash(cr, dashes.data(), &dash_offset);
    const cairo_line_cap_t cap = cairo_get_line_cap(cr);
    // the group's own state goes with it when it is popped
    cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    // edges of two pieces that meet inside a pixel share it out: their
    // covers add up, as a single stroke's would
    cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
    // dashes have their caps at every dash: the pieces keep the pen's
    const bool flat_seams = dash_count == 0;
    if (flat_seams) cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    // The closing segment is written out by repeating the first point. A polygon of 1000 points
    // then has 1000 segments, cut into pieces that start at 0, 128 and so on up to 896.
    Points path(ps);
    if (closed) path.push_back(ps[0]);
    const size_t last = path.size() - 1;
    double length = 0;  // along the path to the piece's start vertex
    // An interrupt can leave from inside the loop, and the group must be popped first or later
    // drawing would go into it.
    try {
        for (size_t from = 0; from < last; from += STROKE_PIECE) {
            check_interrupt();
            const size_t stop = std::min(last, from + STROKE_PIECE);
            // a closed figure's first piece starts on the closing segment
            Point start = path[from];
            if (from > 0) start = just_before(path[from - 1], path[from]);
            else if (closed) start = just_before(ps.back(), path[0]);
            const double back = std::hypot(path[from].x - start.x, path[from].y - start.y);
            // The piece starts a little before its vertex, so that distance is taken off and the
            // dashes are in phase at the vertex: 300 units along with a lead-in of 1/64, the
            // offset is 299.984.
            if (dash_count > 0) cairo_set_dash(cr, dashes.data(), dash_count, dash_offset + length - back);
            cairo_move_to(cr, start.x, start.y);
            // An open line starts exactly on its first vertex, so the loop skips it. Other pieces
            // draw to their first vertex from the lead-in, which gives the join there.
            const bool at_vertex = from == 0 && !closed;
            for (size_t i = at_vertex ? 1 : from; i <= stop; i++) cairo_line_to(cr, path[i].x, path[i].y);
            cairo_stroke(cr);
            if (dash_count > 0)
                for (size_t i = from; i < stop; i++)
                    length += std::hypot(path[i + 1].x - path[i].x, path[i + 1].y - path[i].y);
        }
        // Flat pieces leave the true ends without caps, so a tiny segment at each end is stroked
        // with the pen's own cap. Flat caps need nothing more, and dashed pieces kept the pen's
        // cap throughout.
        if (flat_seams && !closed && cap != CAIRO_LINE_CAP_BUTT) {
            cairo_set_line_cap(cr, cap);
            const Point a = just_before(path[1], path[0]), z = just_before(path[last - 1], path[last]);
            cairo_move_to(cr, path[0].x, path[0].y);
            cairo_line_to(cr, a.x, a.y);
            cairo_move_to(cr, z.x, z.y);
            cairo_line_to(cr, path[last].x, path[last].y);
            cairo_stroke(cr);
        }
    } catch (...) {
        // Popping hands over a pattern that must be destroyed, and here its drawing is dropped.
        cairo_pattern_destroy(cairo_pop_group(cr));
        cairo_pattern_destroy(source);
        throw;
    }
    cairo_pattern_t* mask = cairo_pop_group(cr);
    cairo_set_source(cr, source);
    // The brush goes through the finished mask once, so a translucent pen does not darken where
    // pieces overlap.
    cairo_mask(cr, mask);
    cairo_pattern_destroy(mask);
    cairo_pattern_destroy(source);
}

// A polygon (closed) or line of many points: fill and stroke as paint_path
// does them, each at a cost that grows with the points alone.
void paint_long(Walker& w, const Points& ps, bool closed, bool fillable) {
    const State& s = w.st;
    const bool fill = fillable && s.fill.kind != NO_BRUSH;
    const bool stroke = s.pen.kind != NO_BRUSH && s.width > 0;
    if (!w.drawable() || (!fill && !stroke)) return;
    // No cairo path is built here to measure, so the bounds come from the points. Each source is
    // set just before its own step, because both helpers draw with the context's current source.
    double b[4];
    point_bounds(ps, stroke ? s.width / 2 : 0, b);
    if (fill && set_source(w, s.fill, b[0], b[1], b[2], b[3])) fill_long(w, ps);
    if (stroke && set_source(w, s.pen, b[0], b[1], b[2], b[3])) stroke_long(w, ps, closed);
}

}  // namespace

void cmd_line(Walker& w, const Cell*) {
    Points ps;
    w.points(ps);
    // A single point is an error reported at that point, while no points at all draw nothing.
    if (ps.size() == 1) w.invalid(w.at - 1);
    if (ps.empty()) return;
    if (ps.size() > LONG_PATH) return paint_long(w, ps, false, true);
    poly_path(w.cr, ps, false);
    if (ps.size() == 2) {
        // Two points enclose no area, so only the pen is used. The bounds keep the points in the
        // order given, not sorted into left and right.
        const double b[4] = {ps[0].x, ps[0].y, ps[1].x, ps[1].y};
        return paint_path(w, false, b);
    }
    paint_path(w, true);
}

void cmd_triangle(Walker& w, const Cell*) {
    Points ps;
    for (int i = 0; i < 3; i++) ps.push_back(w.take_point());
    poly_path(w.cr, ps, true);
    paint_path(w, true);
}

void cmd_polygon(Walker& w, const Cell*) {
    Points ps;
    w.points(ps);
    // The error is placed on the last point read, or at the cursor when there was none.
    if (ps.size() < 3) w.invalid(ps.empty() ? w.at : w.at - 1);
    if (ps.size() > LONG_PATH) return paint_long(w, ps, true, true);
    poly_path(w.cr, ps, true);
    paint_path(w, true);
}

void cmd_box(Walker& w, const Cell*) {
    const Point a = w.take_point(), b = w.take_point();
    double radius = 0;
    w.maybe_number(&radius);
    // A negative radius draws nothing, but its arguments have been read, so the walk goes on with
    // the next command.
    if (radius < 0) return;
    // The corners may come in any order: 50x60 and 10x20 give a box at 10x20 that is 40 by 40.
    const double x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    const double wd = std::fabs(b.x - a.x), ht = std::fabs(b.y - a.y);
    if (!w.st.shadows.empty() && w.drawable()) return shadowed_box(w, x, y, wd, ht, radius);
    box_path(w.cr, x, y, wd, ht, radius);
    paint_path(w, true);
}

void cmd_circle(Walker& w, const Cell*) {
    const Point c = w.take_point();
    const double rx = w.take_number();
    double ry = rx;
    // Without a second number both radii are the same.
    w.maybe_number(&ry);
    if (!(rx > 0 && ry > 0)) return;
    ellipse_path(w.cr, c.x, c.y, rx, ry, 0, 2 * M_PI, false);
    paint_path(w, true);
}

void cmd_ellipse(Walker& w, const Cell*) {
    const Point p = w.take_point(), size = w.take_point();
    if (!(size.x > 0 && size.y > 0)) return;
    // The arguments are the top-left corner and the size of the box around the ellipse: 10x10 and
    // 40x20 give the centre 30x20 and radii 20 and 10.
    ellipse_path(w.cr, p.x + size.x / 2, p.y + size.y / 2, size.x / 2, size.y / 2, 0, 2 * M_PI, false);
    paint_path(w, true);
}

// Degrees, clockwise with y down; 359.999 or more either way is the whole ellipse.
void cmd_arc(Walker& w, const Cell*) {
    const Point c = w.take_point(), r = w.take_point();
    const double start = w.take_number(), sweep = w.take_number();
    const bool closed = w.maybe(O_CLOSED);
    // Tested after all arguments are read, so an arc that is not drawn still leaves the cursor on
    // the next command.
    if (!(r.x > 0 && r.y > 0) || !std::isfinite(start) || !std::isfinite(sweep)) return;
    const double a0 = start * M_PI / 180;
    // The sign of the sweep sets the direction: 90 ends pi/2 past the start, and -400 is one full
    // turn backwards.
    const double a1 = std::fabs(sweep) >= 359.999 ? a0 + (sweep < 0 ? -2 : 2) * M_PI : a0 + sweep * M_PI / 180;
    ellipse_path(w.cr, c.x, c.y, r.x, r.y, a0, a1, closed);
    paint_path(w, closed);
}

// Four points are a cubic; three a quadratic raised to a cubic.
void cmd_curve(Walker& w, const Cell*) {
    Points ps;
    for (int i = 0; i < 3; i++) ps.push_back(w.take_point());
    Point last;
    if (w.maybe_point(&last)) {
        ps.push_back(last);
    } else {
        const Point s = ps[0], q = ps[1], e = ps[2];
        // Along one axis, 0, 30, 60 becomes 0, 20, 40, 60, which is the same curve.
        ps = {s, {(2 * q.x + s.x) / 3, (2 * q.y + s.y) / 3}, {(2 * q.x + e.x) / 3, (2 * q.y + e.y) / 3}, e};
    }
    cairo_move_to(w.cr, ps[0].x, ps[0].y);
    cairo_curve_to(w.cr, ps[1].x, ps[1].y, ps[2].x, ps[2].y, ps[3].x, ps[3].y);
    paint_path(w, false);
}

void cmd_spline(Walker& w, const Cell*) {
    Points p;
    w.points(p);
    if (p.size() < 2) w.invalid_here();
    const bool closed = w.maybe(O_CLOSED);
    cairo_t* cr = w.cr;
    if (p.size() == 2) {
        poly_path(cr, p, false);
        const double b[4] = {p[0].x, p[0].y, p[1].x, p[1].y};
        return paint_path(w, false, b);
    }
    const size_t last = p.size() - 1;
    cairo_move_to(cr, p[0].x, p[0].y);
    // A segment needs a neighbour on each side. At an open end the end point stands in for the
    // missing one; a closed spline takes the point from the other end.
    spline_segment(cr, closed ? p[last] : p[0], p[0], p[1], p[2]);
    // Each step draws from p[i + 1] to p[i + 2]. With three points it does not run, as the first
    // and last segments already cover the line.
    for (size_t i = 0; i + 3 <= last; i++) spline_segment(cr, p[i], p[i + 1], p[i + 2], p[i + 3]);
    if (closed) {
        // The segment into the last point, then the one from there back to the first.
        spline_segment(cr, p[last - 2], p[last - 1], p[last], p[0]);
        spline_segment(cr, p[last - 1], p[last], p[0], p[1]);
        cairo_close_path(cr);
    } else {
        spline_segment(cr, p[last - 2], p[last - 1], p[last], p[last]);
    }
    paint_path(w, true);
}

void build_shape_path(Walker& w, const Cell* block, bool clip_mode) {
    ShapePath path{w, clip_mode};
    // Starts clean at 0x0, the same place as ShapePath's current point, so a shape may begin
    // without a move. The finished path is left on the context for the caller to paint or clip
    // with.
    cairo_new_path(w.cr);
    cairo_move_to(w.cr, 0, 0);
    w.walk_with(block, [&path] { path.step(); });
}

void cmd_shape(Walker& w, const Cell*) {
    const Cell* block = w.take_block();
    build_shape_path(w, block, false);
    paint_path(w, true);
}

// Every clip intersects with those in force: the mode words are accepted.
void cmd_clip(Walker& w, const Cell*) {
    const Cell* shape = nullptr;
    Point a{0, 0}, b{0, 0};
    // The region is either a shape block or two opposite corners of a rectangle.
    if (w.more() && w.at->is(TYPE_BLOCK))
        shape = w.at++;
    else
        a = w.take_point(), b = w.take_point();
    // At most one mode word is taken.
    for (Opt mode : {O_REPLACE, O_INTERSECT, O_UNION, O_XOR, O_EXCLUDE})
        if (w.maybe(mode)) break;
    w.scoped([&] {
        w.push_clip();
        cairo_t* cr = w.cr;
        if (shape) {
            build_shape_path(w, shape, true);
        } else {
            cairo_new_path(cr);
            cairo_rectangle(cr, std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y));
        }
        if (!w.drawable()) {  // a clip under a singular transform holds nothing
            cairo_new_path(cr);
            cairo_rectangle(cr, 0, 0, 0, 0);
        }
        // The clip region is taken by the winding rule, so overlapping parts of a shape stay
        // inside it. The even-odd rule is then put back for later fills; fill_long reads it from
        // the context.
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        cairo_clip(cr);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    });
}

}  // namespace zun::draw
