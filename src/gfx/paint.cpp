// What shapes are painted with: colours read from hexadecimal text, gradient stops with the
// opacity folded in, and the rasteriser's patterns for them.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "gfx/canvas_parts.h"

namespace {

// Turns a Fill and an opacity into a Paint, and a Paint into a cairo pattern. In make_paint every
// colour goes through colour_stop, which scales it to 0..1 and multiplies the opacity into its
// alpha, so later steps need no opacity. Gradients that cannot be drawn as such come out as solid
// paints. Nothing here keeps state between calls.
double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// Channels come in as 0..255 and opacity as 0..1: alpha 255 at opacity 0.5 gives 0.5. NaN is
// tested first because std::clamp would let it through.
PaintStop colour_stop(const Rgba& c, float opacity) {
    double a = double(c.a) * double(opacity) / 255.0;
    double r = double(c.r) / 255.0, g = double(c.g) / 255.0, b = double(c.b) / 255.0;
    if (std::isnan(r) || std::isnan(g) || std::isnan(b) || std::isnan(a)) return PaintStop{};
    return PaintStop{0, clamp01(r), clamp01(g), clamp01(b), clamp01(a)};
}

Paint solid_paint(const PaintStop& c) {
    Paint p;
    p.kind = Paint::Kind::Solid;
    p.solid = c;
    p.solid.offset = 0;
    return p;
}

}  // namespace

// The caller owns the returned pattern and releases it with cairo_pattern_destroy.
cairo_pattern_t* make_pattern(const Paint& p) {
    cairo_pattern_t* pat = nullptr;
    switch (p.kind) {
        case Paint::Kind::Solid:
            return cairo_pattern_create_rgba(p.solid.r, p.solid.g, p.solid.b, p.solid.a);
        case Paint::Kind::Linear: pat = cairo_pattern_create_linear(p.x0, p.y0, p.x1, p.y1); break;
        case Paint::Kind::Radial: pat = cairo_pattern_create_radial(p.x0, p.y0, 0, p.x0, p.y0, p.radius); break;
    }
    for (const auto& s : p.stops) cairo_pattern_add_color_stop_rgba(pat, s.offset, s.r, s.g, s.b, s.a);
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
    return pat;
}

// A gradient counts as invisible only when all its stops are transparent; one without stops does
// too, since all_of is true for an empty range.
bool paint_is_invisible(const Paint& p) {
    if (p.kind == Paint::Kind::Solid) return p.solid.a <= 0;
    return std::all_of(p.stops.begin(), p.stops.end(), [](const PaintStop& s) { return s.a <= 0; });
}

// The value is read as one number whose low 24 bits are the colour: "#FF8000" gives 255, 128, 0.
// Short forms are not widened, so "F00" gives 0, 15, 0. Text that is empty or malformed gives
// black, and alpha is 255 in every case.
Rgba parse_hex_colour(std::string_view text) {
    while (!text.empty() && text.front() == '#') text.remove_prefix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    uint64_t n = 0;
    bool ok = !text.empty();
    for (char ch : text) {
        int d;
        if (ch >= '0' && ch <= '9')
            d = ch - '0';
        else if (ch >= 'a' && ch <= 'f')
            d = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F')
            d = ch - 'A' + 10;
        else {
            ok = false;
            break;
        }
        n = n * 16 + uint64_t(d);
        // Checked after each digit, so n cannot wrap however long the text is; leading zeros do no
        // harm.
        if (n > 0xFFFFFFFFull) {
            ok = false;
            break;
        }
    }
    if (!ok) n = 0;
    return Rgba{float((n >> 16) & 255), float((n >> 8) & 255), float(n & 255), 255};
}

std::vector<PaintStop> gradient_stops(const std::vector<GradientStop>& stops, float opacity) {
    std::vector<PaintStop> out;
    out.reserve(stops.size());
    for (const auto& s : stops) {
        PaintStop p = colour_stop(s.colour, opacity);
        p.offset = std::isnan(s.position) ? 0.0 : clamp01(s.position);
        out.push_back(p);
    }
    return out;
}

Paint make_paint(const Fill& fill, float opacity) {
    if (const Rgba* c = std::get_if<Rgba>(&fill)) return solid_paint(colour_stop(*c, opacity));
    const std::vector<GradientStop>& src = std::holds_alternative<LinearGradient>(fill)
                                               ? std::get<LinearGradient>(fill).stops
                                               : std::get<RadialGradient>(fill).stops;
    std::vector<PaintStop> stops = gradient_stops(src, opacity);
    // Stands in when the geometry is not finite: the first stop's colour.
    auto fallback = [&]() { return stops.empty() ? solid_paint(PaintStop{}) : solid_paint(stops.front()); };
    if (stops.empty()) return fallback();
    if (stops.size() == 1) return solid_paint(stops.front());
    Paint p;
    if (const auto* lg = std::get_if<LinearGradient>(&fill)) {
        double dx = double(lg->end.x) - lg->start.x, dy = double(lg->end.y) - lg->start.y;
        double len = std::hypot(dx, dy);
        // A non-finite end point needs no test of its own, as it makes len non-finite.
        if (!std::isfinite(lg->start.x) || !std::isfinite(lg->start.y) || !std::isfinite(len)) return fallback();
        // Start and end practically coincide, so the whole shape takes the colour past the end,
        // the last stop.
        if (len <= 1.0 / 32768.0) return solid_paint(stops.back());
        p.kind = Paint::Kind::Linear;
        p.x0 = lg->start.x;
        p.y0 = lg->start.y;
        p.x1 = lg->end.x;
        p.y1 = lg->end.y;
    } else {
        const auto& rg = std::get<RadialGradient>(fill);
        // fmax ignores NaN, so a NaN, zero or negative radius becomes 0.01; an infinite one
        // reaches the fallback below.
        double radius = std::fmax(double(rg.radius), 0.01);
        if (!std::isfinite(rg.centre.x) || !std::isfinite(rg.centre.y) || !std::isfinite(radius)) return fallback();
        p.kind = Paint::Kind::Radial;
        p.x0 = rg.centre.x;
        p.y0 = rg.centre.y;
        p.radius = radius;
    }
    p.stops = std::move(stops);
    return p;
}
