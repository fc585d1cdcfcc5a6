// Path geometry: the rectangle rule, rectangles, ovals, rounded rectangles and polygons as paths,
// and the checks that keep coordinates within what the rasteriser can take.
#include <cairo.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

#include "gfx/canvas_parts.h"

namespace {

constexpr float kQuarter = 0.5522848f;

// The oval inscribed in the rectangle, as four cubic quarter arcs.
Path oval_path(const Rect& r) {
    float cx = (r.left + r.right) * 0.5f, cy = (r.top + r.bottom) * 0.5f;
    float rx = (r.right - r.left) * 0.5f, ry = (r.bottom - r.top) * 0.5f;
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

std::optional<Rect> make_rect(float x, float y, float w, float h) {
    float ww = std::isnan(w) ? 0.001f : std::max(w, 0.001f);
    float hh = std::isnan(h) ? 0.001f : std::max(h, 0.001f);
    Rect r{x, y, x + ww, y + hh};
    if (!std::isfinite(r.left) || !std::isfinite(r.top) || !std::isfinite(r.right) || !std::isfinite(r.bottom))
        return std::nullopt;
    if (r.right < r.left || r.bottom < r.top) return std::nullopt;
    if (!(double(r.right) - double(r.left) < double(FLT_MAX))) return std::nullopt;
    if (!(double(r.bottom) - double(r.top) < double(FLT_MAX))) return std::nullopt;
    return r;
}

Path rect_path(const Rect& r) {
    Path p;
    p.move_to(r.left, r.top);
    p.line_to(r.right, r.top);
    p.line_to(r.right, r.bottom);
    p.line_to(r.left, r.bottom);
    p.close();
    return p;
}

std::optional<Path> ellipse_path(float cx, float cy, float rx, float ry) {
    auto r = make_rect(cx - rx, cy - ry, 2 * rx, 2 * ry);
    if (!r) return std::nullopt;
    return oval_path(*r);
}

bool path_in_device_range(const Path& path, const Transform& t) {
    for (const auto& s : path.segments()) {
        int n = s.verb == Path::Verb::Cubic ? 3 : (s.verb == Path::Verb::Close ? 0 : 1);
        for (int i = 0; i < n; ++i) {
            double x = double(t.sx) * s.p[i].x + double(t.kx) * s.p[i].y + t.tx;
            double y = double(t.ky) * s.p[i].x + double(t.sy) * s.p[i].y + t.ty;
            if (!(std::fabs(x) < kDeviceLimit) || !(std::fabs(y) < kDeviceLimit)) return false;
        }
    }
    return true;
}

std::optional<Rect> limit_rect(const Canvas& c, Rect r) {
    const Transform& t = c.transform();
    if (t.kx != 0 || t.ky != 0 || t.sx == 0 || t.sy == 0) return r;
    double lim = 1.0e6;
    double ux0 = (-lim - t.tx) / t.sx, ux1 = (lim - t.tx) / t.sx;
    double uy0 = (-lim - t.ty) / t.sy, uy1 = (lim - t.ty) / t.sy;
    if (ux0 > ux1) std::swap(ux0, ux1);
    if (uy0 > uy1) std::swap(uy0, uy1);
    Rect out{float(std::max<double>(r.left, ux0)), float(std::max<double>(r.top, uy0)),
             float(std::min<double>(r.right, ux1)), float(std::min<double>(r.bottom, uy1))};
    if (!(out.left < out.right) || !(out.top < out.bottom)) return std::nullopt;
    return out;
}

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

std::optional<Path> rounded_rect_path(float x, float y, float w, float h, float r) {
    float rr = std::fmin(r, w / 2);
    rr = std::fmin(rr, h / 2);
    rr = std::fmax(rr, 0.f);
    if (rr <= 0.01f) {
        auto rect = make_rect(x, y, w, h);
        if (!rect) return std::nullopt;
        return rect_path(*rect);
    }
    float k = kQuarter * rr;
    Path p;
    p.move_to(x + rr, y);
    p.line_to(x + w - rr, y);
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
