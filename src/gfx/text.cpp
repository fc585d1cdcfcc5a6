#include "gfx/text.h"

#include <algorithm>
#include <cmath>

#include "core/utf8.h"

namespace {

// Rounds half away from zero into the i32 range; NaN gives 0.
int32_t round_i32(float v) {
    if (std::isnan(v)) return 0;
    float r = std::round(v);
    if (r >= 2147483647.f) return INT32_MAX;
    if (r <= -2147483648.f) return INT32_MIN;
    return int32_t(r);
}

struct LineBox {
    float height, ascent;
};

LineBox line_box(const FontSet& fonts, const TextStyle& style) {
    const FontChain& chain = nearest_chain(fonts, style.weight);
    if (!chain.faces.empty()) {
        const FontFace& face = chain.faces.front();
        if (const auto& m = face.line_metrics()) {
            float s = style.size / float(face.units_per_em());
            return {s * (m->ascent - m->descent), s * m->ascent};
        }
    }
    return {1.33f * style.size, style.size};
}

// Calls blend(row pointer to B,G,R,A, coverage factor a in 0..1, pixel x, pixel y) for every
// covered pixel of the glyph inside the pixmap, with a already multiplied by the clip mask.
template <class Blend>
void for_glyph_pixels(Canvas& canvas, const Glyph& g, float pen_x, float pen_y, float alpha, Blend blend) {
    if (g.width == 0 || g.height == 0) return;
    Pixmap& pm = canvas.pixmap;
    int64_t gx = round_i32(pen_x + float(g.xmin));
    int64_t gy = round_i32(pen_y - float(g.ymin + int64_t(g.height)));
    int64_t W = pm.width, H = pm.height;
    if (gx >= W || gy >= H || gx + g.width <= 0 || gy + g.height <= 0) return;
    int64_t c0 = std::max<int64_t>(0, -gx), c1 = std::min<int64_t>(g.width, W - gx);
    int64_t r0 = std::max<int64_t>(0, -gy), r1 = std::min<int64_t>(g.height, H - gy);
    const ClipMask* mask = canvas.clip_mask ? &*canvas.clip_mask : nullptr;
    if (mask && (mask->width != pm.width || mask->height != pm.height)) mask = nullptr;
    for (int64_t r = r0; r < r1; ++r) {
        int64_t y = gy + r;
        const uint8_t* cov = &g.coverage[size_t(r * g.width)];
        uint8_t* row = &pm.data[size_t(y * W) * 4];
        const uint8_t* mrow = mask ? mask->bytes->data() + size_t(y) * mask->stride : nullptr;
        for (int64_t c = c0; c < c1; ++c) {
            uint8_t k = cov[c];
            if (k == 0) continue;
            int64_t x = gx + c;
            float a = float(k) / 255.f * alpha;
            if (mrow) a *= float(mrow[x]) / 255.f;
            if (!(a > 0)) continue;
            blend(row + x * 4, a, x, y);
        }
    }
}

inline uint8_t mix_byte(uint8_t old, float colour, float a) {
    float v = float(old) * (1 - a) + colour * a;
    return uint8_t(std::clamp(v, 0.f, 255.f));
}

inline void blend_pixel(uint8_t* p, float r, float g, float b, float a) {
    p[0] = mix_byte(p[0], b, a);
    p[1] = mix_byte(p[1], g, a);
    p[2] = mix_byte(p[2], r, a);
    p[3] = mix_byte(p[3], 255.f, a);
}

}  // namespace

float measure_text(FontSet& fonts, std::string_view text, const TextStyle& style) {
    const FontChain& chain = nearest_chain(fonts, style.weight);
    float width = 0;
    for (size_t pos = 0; pos < text.size();) {
        char32_t c = utf8_next(text, pos);
        if (c == U'\n') continue;
        if (auto g = get_glyph(fonts, chain.weight, chain.faces, c, style.size)) width += g->advance + style.spacing;
    }
    return width;
}

std::vector<std::string> wrap_text(FontSet& fonts, std::string_view text, const TextStyle& style, float max) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (true) {
        size_t end = text.find('\n', start);
        std::string_view para = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        std::string line;
        size_t wstart = 0;
        while (true) {
            size_t wend = para.find(' ', wstart);
            std::string_view word =
                para.substr(wstart, wend == std::string_view::npos ? std::string_view::npos : wend - wstart);
            if (line.empty()) {
                line = word;
            } else {
                std::string candidate = line + " " + std::string(word);
                if (measure_text(fonts, candidate, style) > max) {
                    lines.push_back(std::move(line));
                    line = word;
                } else {
                    line = std::move(candidate);
                }
            }
            if (wend == std::string_view::npos) break;
            wstart = wend + 1;
        }
        lines.push_back(std::move(line));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

float line_height(const FontSet& fonts, const TextStyle& style) { return line_box(fonts, style).height; }
float line_ascent(const FontSet& fonts, const TextStyle& style) { return line_box(fonts, style).ascent; }

void draw_text_box(Canvas& canvas, float x, float y, float w, float h, std::string_view text, const TextStyle& style,
                   const Rgba& colour, bool centred, HAlign align) {
    if (!canvas.fonts) return;
    FontSet& fonts = *canvas.fonts;
    float alpha = std::clamp(colour.a / 255.f * canvas.opacity, 0.f, 1.f);
    if (!(alpha > 0)) return;
    float r = std::clamp(colour.r, 0.f, 255.f), g = std::clamp(colour.g, 0.f, 255.f);
    float b = std::clamp(colour.b, 0.f, 255.f);
    if (std::isnan(r) || std::isnan(g) || std::isnan(b)) return;

    std::vector<std::string> lines = wrap_text(fonts, text, style, std::fmax(w, 1.f));
    LineBox box = line_box(fonts, style);
    float top = centred ? y + (h - float(lines.size()) * box.height) * 0.5f : y;
    const FontChain& chain = nearest_chain(fonts, style.weight);
    const Transform& t = canvas.transform;
    float px_size = style.size * t.sx;
    float px_spacing = style.spacing * t.sx;

    canvas_begin_direct(canvas);
    for (const std::string& line : lines) {
        float width = measure_text(fonts, line, style);
        float left = x;
        if (align == HAlign::Centre) left = x + (w - width) * 0.5f;
        if (align == HAlign::Right) left = x + w - width;
        float base = top + box.ascent;
        float pen_x = t.sx * left + t.kx * base + t.tx;
        float pen_y = t.ky * left + t.sy * base + t.ty;
        for (size_t pos = 0; pos < line.size();) {
            char32_t c = utf8_next(line, pos);
            auto glyph = get_glyph(fonts, chain.weight, chain.faces, c, px_size);
            if (!glyph) continue;
            for_glyph_pixels(canvas, *glyph, pen_x, pen_y, alpha,
                             [&](uint8_t* p, float a, int64_t, int64_t) { blend_pixel(p, r, g, b, a); });
            pen_x += glyph->advance + px_spacing;
        }
        top += box.height;
    }
    canvas_end_direct(canvas);
}

void draw_text_shaded(Canvas& canvas, float x, float y, std::string_view text, const TextStyle& style,
                      const void* context, ShadeFn colour) {
    if (!canvas.fonts || !colour) return;
    FontSet& fonts = *canvas.fonts;
    const FontChain& chain = nearest_chain(fonts, style.weight);
    const Transform& t = canvas.transform;
    float px_size = style.size * t.sx;
    float px_spacing = style.spacing * t.sx;
    float pen_x = t.sx * x + t.kx * y + t.tx;
    float pen_y = t.ky * x + t.sy * y + t.ty;
    float opacity = canvas.opacity;

    canvas_begin_direct(canvas);
    for (size_t pos = 0; pos < text.size();) {
        char32_t c = utf8_next(text, pos);
        auto glyph = get_glyph(fonts, chain.weight, chain.faces, c, px_size);
        if (!glyph) continue;
        // The coverage factor handed over is coverage x mask; the colour's own alpha joins here.
        for_glyph_pixels(canvas, *glyph, pen_x, pen_y, 1.f, [&](uint8_t* p, float cover, int64_t px, int64_t py) {
            Rgba col;
            colour(col, context, (float(px) + 0.5f - t.tx) / t.sx, (float(py) + 0.5f - t.ty) / t.sx);
            float alpha = std::clamp(col.a / 255.f * opacity, 0.f, 1.f);
            float a = alpha * cover;
            if (!(a > 0)) return;
            blend_pixel(p, std::clamp(col.r, 0.f, 255.f), std::clamp(col.g, 0.f, 255.f),
                        std::clamp(col.b, 0.f, 255.f), a);
        });
        pen_x += glyph->advance + px_spacing;
    }
    canvas_end_direct(canvas);
}
