// Path geometry: the rectangle rule, rectangles, ovals, rounded rectangles and polygons as paths,
// and the checks that keep coordinates within what the rasteriser can take.
#include <cairo.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

#include "gfx/canvas_parts.h"

namespace {

// Builds shapes as Path values, checks them against numeric limits and replays them into cairo.
// The builders that can fail return nullopt for geometry that is not finite, so callers must test
// the result before using it. Ellipses, and rounded rectangles with next to no radius, go through
// make_rect and share its rule for tiny sizes. path_in_device_range and limit_edges deal with
// coordinates that are finite but too large once transformed.
constexpr float kQuarter = 0.5522848f;

// The oval inscribed in the rectangle, as four cubic quarter arcs.
Path oval_path(const Rect& r) {
    const float right = r.right(), bottom = r.bottom();
    float cx = (r.x + right) * 0.5f, cy = (r.y + bottom) * 0.5f;
    float rx = (right - r.x) * 0.5f, ry = (bottom - r.y) * 0.5f;
    // Distance of the control points from each arc's ends, along the tangent: a radius of 10 gives
    // about 5.52, which makes the cubic follow a quarter circle closely.
    float kx = rx * kQuarter, ky = ry * kQuarter;
    Path p;
    p.move_to(cx + rx, cy);
    p.cubic_to(cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry);
    p.cubic_to(cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy);
    p.cubic_to(cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry);
    p.cubic_to(cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy);
    p.close();
    return p;
}

// Cairo keeps coordinates in 24.8 fixed point; anything far outside the frame would wrap.
constexpr double kDeviceLimit = 4.0e6;

}  // namespace

// Sizes below 0.001, negative and NaN ones included, are raised to 0.001, so a flat rectangle
// still has an area. NaN needs its own test because std::max(NaN, 0.001f) returns NaN.
std::optional<Rect> make_rect(float x, float y, float w, float h) {
    float ww = std::isnan(w) ? 0.001f : std::max(w, 0.001f);
    float hh = std::isnan(h) ? 0.001f : std::max(h, 0.001f);
    const Rect r{x, y, ww, hh};
    const float right = r.right(), bottom = r.bottom();
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(right) || !std::isfinite(bottom)) return std::nullopt;
    if (right < x || bottom < y) return std::nullopt;
    // Finite edges are not enough: a width of FLT_MAX from x = 0 is refused here.
    if (!(double(right) - double(x) < double(FLT_MAX))) return std::nullopt;
    if (!(double(bottom) - double(y) < double(FLT_MAX))) return std::nullopt;
    return r;
}

Path rect_path(float left, float top, float right, float bottom) {
    Path p;
    p.move_to(left, top);
    p.line_to(right, top);
    p.line_to(right, bottom);
    p.line_to(left, bottom);
    p.close();
    return p;
}

std::optional<Path> ellipse_path(float cx, float cy, float rx, float ry) {
    auto r = make_rect(cx - rx, cy - ry, 2 * rx, 2 * ry);
    if (!r) return std::nullopt;
    return oval_path(*r);
}

// Control points are tested as well as end points. A cubic stays within the hull of its four
// points, so the curve is in range when they are.
bool path_in_device_range(const Path& path, const Transform& t) {
    for (const auto& s : path.segments()) {
        int n = s.verb == Path::Verb::Cubic ? 3 : (s.verb == Path::Verb::Close ? 0 : 1);
        for (int i = 0; i < n; ++i) {
            double x = double(t.sx) * s.p[i].x + double(t.kx) * s.p[i].y + t.tx;
            double y = double(t.ky) * s.p[i].x + double(t.sy) * s.p[i].y + t.ty;
            // Written as "not less than" so that a NaN coordinate fails too. The limit is under
            // half of what 24.8 fixed point reaches, 8388608.
            if (!(std::fabs(x) < kDeviceLimit) || !(std::fabs(y) < kDeviceLimit)) return false;
        }
    }
    return true;
}

// Cuts the edges, in user units, to what lands within a million device units of the origin; false
// means nothing is left to draw. With sx = 2 and tx = 100, x is kept within -500050..499950. Under
// skew, rotation or a zero scale the edges stay as they are and the result is true.
bool limit_edges(const Canvas& c, float& left, float& top, float& right, float& bottom) {
    const Transform& t = c.transform();
    if (t.kx != 0 || t.ky != 0 || t.sx == 0 || t.sy == 0) return true;
    double lim = 1.0e6;
    double ux0 = (-lim - t.tx) / t.sx, ux1 = (lim - t.tx) / t.sx;
    double uy0 = (-lim - t.ty) / t.sy, uy1 = (lim - t.ty) / t.sy;
    // A negative scale mirrors the axis, which turns the two bounds round.
    if (ux0 > ux1) std::swap(ux0, ux1);
    if (uy0 > uy1) std::swap(uy0, uy1);
    left = float(std::max<double>(left, ux0));
    top = float(std::max<double>(top, uy0));
    right = float(std::min<double>(right, ux1));
    bottom = float(std::min<double>(bottom, uy1));
    return left < right && top < bottom;
}

// Replaces the context's current path and neither fills nor strokes it. Points are in user space,
// so the matrix set on cr at this moment applies.
void emit_path(cairo_t* cr, const Path& path) {
    cairo_new_path(cr);
    for (const auto& s : path.segments()) {
        switch (s.verb) {
            case Path::Verb::Move: cairo_move_to(cr, s.p[0].x, s.p[0].y); break;
            case Path::Verb::Line: cairo_line_to(cr, s.p[0].x, s.p[0].y); break;
            case Path::Verb::Cubic:
                cairo_curve_to(cr, s.p[0].x, s.p[0].y, s.p[1].x, s.p[1].y, s.p[2].x, s.p[2].y);
                break;
            case Path::Verb::Close: cairo_close_path(cr); break;
        }
    }
}

// All four corners are transformed, since under rotation any of them can be the outermost.
void device_box(cairo_t* cr, double ux0, double uy0, double ux1, double uy1, double box[4]) {
    double xs[4] = {ux0, ux1, ux0, ux1}, ys[4] = {uy0, uy0, uy1, uy1};
    box[0] = box[1] = INFINITY;
    box[2] = box[3] = -INFINITY;
    for (int i = 0; i < 4; ++i) {
        cairo_user_to_device(cr, &xs[i], &ys[i]);
        box[0] = std::min(box[0], xs[i]);
        box[1] = std::min(box[1], ys[i]);
        box[2] = std::max(box[2], xs[i]);
        box[3] = std::max(box[3], ys[i]);
    }
    // Rounded outwards plus one pixel on each side: 10.3..20.6 becomes 9..22.
    box[0] = std::floor(box[0]) - 1;
    box[1] = std::floor(box[1]) - 1;
    box[2] = std::ceil(box[2]) + 1;
    box[3] = std::ceil(box[3]) + 1;
}

std::optional<Path> polygon_path(const std::vector<Point>& points) {
    if (points.empty()) return std::nullopt;
    Path p;
    p.move_to(points[0].x, points[0].y);
    for (size_t i = 1; i < points.size(); ++i) p.line_to(points[i].x, points[i].y);
    p.close();
    if (!p.finite()) return std::nullopt;
    return p;
}

// The radius is held to half the shorter side: 30 on a 100 by 40 rectangle becomes 20, and the
// short sides become half circles. As fmin ignores NaN, a NaN radius ends up as that largest one.
std::optional<Path> rounded_rect_path(float x, float y, float w, float h, float r) {
    float rr = std::fmin(r, w / 2);
    rr = std::fmin(rr, h / 2);
    rr = std::fmax(rr, 0.f);
    if (rr <= 0.01f) {
        auto rect = make_rect(x, y, w, h);
        if (!rect) return std::nullopt;
        return rect_path(rect->x, rect->y, rect->right(), rect->bottom());
    }
    float k = kQuarter * rr;
    Path p;
    p.move_to(x + rr, y);
    p.line_to(x + w - rr, y);
    // Control points lie rr - k from the corner, about 8.95 for a radius of 20. The other three
    // corners mirror this one, going round in one direction.
    p.cubic_to(x + w - rr + k, y, x + w, y + rr - k, x + w, y + rr);
    p.line_to(x + w, y + h - rr);
    p.cubic_to(x + w, y + h - rr + k, x + w - rr + k, y + h, x + w - rr, y + h);
    p.line_to(x + rr, y + h);
    p.cubic_to(x + rr - k, y + h, x, y + h - rr + k, x, y + h - rr);
    p.line_to(x, y + rr);
    p.cubic_to(x, y + rr - k, x + rr - k, y, x + rr, y);
    p.close();
    if (!p.finite()) return std::nullopt;
    return p;
}
