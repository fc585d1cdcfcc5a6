#include "gfx/text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#ifdef __SSE4_1__
#include <smmintrin.h>
#endif

#include "core/lines.h"
#include "core/utf8.h"
#include "gfx/canvas_parts.h"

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

thread_local DrawnTextLog* t_drawn_text = nullptr;

// The pixels a line's glyphs cover, grown glyph by glyph while a log listens.
struct InkBox {
    bool on = t_drawn_text != nullptr;
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    void add(const Glyph& g, float pen_x, float pen_y) {
        if (!on || g.width == 0 || g.height == 0) return;
        const float gx = pen_x + float(g.xmin), gy = pen_y - float(g.ymin + int64_t(g.height));
        x0 = std::min(x0, gx);
        y0 = std::min(y0, gy);
        x1 = std::max(x1, gx + float(g.width));
        y1 = std::max(y1, gy + float(g.height));
    }
    void note(const Canvas& canvas, std::string_view line) const {
        if (!on || !t_drawn_text || !(x0 < x1)) return;
        DrawnText d{&canvas, std::string(line), x0, y0, x1, y1};
        if (const auto& clip = canvas.clip_mask()) {
            d.x0 = std::max(d.x0, float(clip->x0));
            d.y0 = std::max(d.y0, float(clip->y0));
            d.x1 = std::min(d.x1, float(clip->x1));
            d.y1 = std::min(d.y1, float(clip->y1));
            if (!(d.x0 < d.x1 && d.y0 < d.y1)) return;
        }
        t_drawn_text->lines.push_back(std::move(d));
    }
};

// A glyph placed on the pixmap: its bitmap's top-left pixel.
struct PlacedGlyph {
    std::shared_ptr<const Glyph> glyph;
    int64_t gx, gy;
};

// Places a glyph with the pen at (pen_x, pen_y) in pixels; false for a blank glyph or one wholly
// outside the pixmap.
bool place_glyph(const Pixmap& pm, std::shared_ptr<const Glyph> g, float pen_x, float pen_y, PlacedGlyph& out) {
    if (g->width == 0 || g->height == 0) return false;
    int64_t gx = round_i32(pen_x + float(g->xmin));
    int64_t gy = round_i32(pen_y - float(g->ymin + int64_t(g->height)));
    int64_t W = pm.width, H = pm.height;
    if (gx >= W || gy >= H || gx + g->width <= 0 || gy + g->height <= 0) return false;
    out = {std::move(g), gx, gy};
    return true;
}

// Calls blend(row pointer to B,G,R,A, coverage factor a in 0..1, pixel x, pixel y) for every
// covered pixel of the glyph inside the pixmap and the rows [y0, y1), with a already multiplied by
// the clip mask.
template <class Blend>
void for_glyph_pixels(Pixmap& pm, const ClipMask* mask, const PlacedGlyph& placed, uint32_t y0, uint32_t y1,
                      float alpha, Blend blend) {
    const Glyph& g = *placed.glyph;
    const int64_t gx = placed.gx, gy = placed.gy;
    int64_t W = pm.width;
    int64_t c0 = std::max<int64_t>(0, -gx), c1 = std::min<int64_t>(g.width, W - gx);
    int64_t r0 = std::max<int64_t>(int64_t(y0) - gy, 0), r1 = std::min<int64_t>(g.height, int64_t(y1) - gy);
    if (mask && (mask->width != pm.width || mask->height != pm.height)) mask = nullptr;
    if (mask) {
        // Outside the mask's box nothing shows.
        c0 = std::max<int64_t>(c0, int64_t(mask->x0) - gx);
        c1 = std::min<int64_t>(c1, int64_t(mask->x1) - gx);
        r0 = std::max<int64_t>(r0, int64_t(mask->y0) - gy);
        r1 = std::min<int64_t>(r1, int64_t(mask->y1) - gy);
    }
    for (int64_t r = r0; r < r1; ++r) {
        int64_t y = gy + r;
        const uint8_t* cov = &g.coverage[size_t(r * g.width)];
        uint8_t* row = &pm.data[size_t(y * W) * 4];
        const uint8_t* mrow = mask ? mask->row(uint32_t(y)) : nullptr;
        for (int64_t c = c0; c < c1; ++c) {
            uint8_t k = cov[c];
            if (k == 0) continue;
            int64_t x = gx + c;
            float a = float(k) / 255.f * alpha;
            if (mrow) a *= float(mrow[x - int64_t(mask->x0)]) / 255.f;
            if (!(a > 0)) continue;
            blend(row + x * 4, a, x, y);
        }
    }
}

#ifndef __SSE4_1__
inline uint8_t mix_byte(uint8_t old, float colour, float a) {
    float v = float(old) * (1 - a) + colour * a;
    return uint8_t(std::clamp(v, 0.f, 255.f));
}
#endif

inline void blend_pixel(uint8_t* p, float r, float g, float b, float a) {
#ifdef __SSE4_1__
    // mix_byte on the four bytes at once: the same single-precision products and sum, clamped
    // and truncated alike.
    int32_t word;
    std::memcpy(&word, p, 4);
    const __m128 old = _mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(word)));
    const __m128 colour = _mm_setr_ps(b, g, r, 255.f);
    __m128 v = _mm_add_ps(_mm_mul_ps(old, _mm_set1_ps(1 - a)), _mm_mul_ps(colour, _mm_set1_ps(a)));
    v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.f));
    __m128i bytes = _mm_cvttps_epi32(v);
    bytes = _mm_packus_epi16(_mm_packus_epi32(bytes, bytes), bytes);
    word = _mm_cvtsi128_si32(bytes);
    std::memcpy(p, &word, 4);
#else
    p[0] = mix_byte(p[0], b, a);
    p[1] = mix_byte(p[1], g, a);
    p[2] = mix_byte(p[2], r, a);
    p[3] = mix_byte(p[3], 255.f, a);
#endif
}

// The rows [top, bottom) the placed glyphs cover.
std::pair<int64_t, int64_t> glyph_rows(const std::vector<PlacedGlyph>& glyphs) {
    int64_t top = INT64_MAX, bottom = INT64_MIN;
    for (const PlacedGlyph& p : glyphs) {
        top = std::min(top, p.gy);
        bottom = std::max(bottom, p.gy + int64_t(p.glyph->height));
    }
    return {top, bottom};
}

// Hands the placed glyphs to the canvas as one command; blend(target, glyph) draws one glyph over
// the target's rows. `inputs`, when the glyphs and the blend follow from them alone, hold all that
// the text's pixels depend on but the clip (a recorded page's key, see DrawCommand::key).
template <class Blend>
void submit_glyphs(Canvas& canvas, std::vector<PlacedGlyph> glyphs, Blend blend, const KeyHash* inputs) {
    if (glyphs.empty()) return;
    auto [top, bottom] = glyph_rows(glyphs);
    auto [y0, y1] = touched_rows(canvas, double(top), double(bottom));
    DrawCommand command{y0, y1, false, nullptr};
    const bool clip_known = !canvas.clip_mask() || canvas.clip_mask()->key != 0;
    if (inputs && clip_known && keying(canvas))
        command.key = KeyHash(*inputs).add_u64(canvas.clip_mask() ? canvas.clip_mask()->key : 0).value();
    command.run = [glyphs = std::move(glyphs), blend = std::move(blend)](DrawTarget& target) {
        target.begin_direct();
        for (const PlacedGlyph& p : glyphs)
            if (p.gy < int64_t(target.y1) && p.gy + int64_t(p.glyph->height) > int64_t(target.y0)) blend(target, p);
        target.end_direct();
    };
    submit_command(canvas, std::move(command));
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
    for (std::string_view para : split_lines(text, {.keep_empty_last = true})) {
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
    }
    return lines;
}

float line_height(const FontSet& fonts, const TextStyle& style) { return line_box(fonts, style).height; }
float line_ascent(const FontSet& fonts, const TextStyle& style) { return line_box(fonts, style).ascent; }

void draw_text_box(Canvas& canvas, float x, float y, float w, float h, std::string_view text, const TextStyle& style,
                   const Rgba& colour, bool centred, HAlign align) {
    if (!canvas.fonts) return;
    FontSet& fonts = *canvas.fonts;
    float alpha = std::clamp(colour.a / 255.f * canvas.opacity(), 0.f, 1.f);
    if (!(alpha > 0)) return;
    float r = std::clamp(colour.r, 0.f, 255.f), g = std::clamp(colour.g, 0.f, 255.f);
    float b = std::clamp(colour.b, 0.f, 255.f);
    if (std::isnan(r) || std::isnan(g) || std::isnan(b)) return;

    std::vector<std::string> lines = wrap_text(fonts, text, style, std::fmax(w, 1.f));
    LineBox box = line_box(fonts, style);
    float top = centred ? y + (h - float(lines.size()) * box.height) * 0.5f : y;
    const FontChain& chain = nearest_chain(fonts, style.weight);
    const Transform& t = canvas.transform();
    float px_size = style.size * t.sx;
    float px_spacing = style.spacing * t.sx;

    std::vector<PlacedGlyph> placed;
    for (const std::string& line : lines) {
        float width = measure_text(fonts, line, style);
        float left = x;
        if (align == HAlign::Centre) left = x + (w - width) * 0.5f;
        if (align == HAlign::Right) left = x + w - width;
        float base = top + box.ascent;
        float pen_x = t.sx * left + t.kx * base + t.tx;
        float pen_y = t.ky * left + t.sy * base + t.ty;
        InkBox ink;
        for (size_t pos = 0; pos < line.size();) {
            char32_t c = utf8_next(line, pos);
            auto glyph = get_glyph(fonts, chain.weight, chain.faces, c, px_size);
            if (!glyph) continue;
            const float advance = glyph->advance;
            ink.add(*glyph, pen_x, pen_y);
            PlacedGlyph p;
            if (place_glyph(canvas.pixmap, std::move(glyph), pen_x, pen_y, p)) placed.push_back(std::move(p));
            pen_x += advance + px_spacing;
        }
        ink.note(canvas, line);
        top += box.height;
    }
    // The glyphs follow from the text, the style, the box and the transform (the rasteriser is
    // deterministic), so those stand for them.
    KeyHash inputs;
    if (keying(canvas)) {
        inputs.add_u64(6).add(text).add(style.size).add(style.spacing).add(uint32_t(style.weight));
        inputs.add(x).add(y).add(w).add(h).add(r).add(g).add(b).add(alpha).add(centred).add_u64(uint64_t(align));
        inputs.add(t.sx).add(t.ky).add(t.kx).add(t.sy).add(t.tx).add(t.ty);
        inputs.add_u64(reinterpret_cast<uintptr_t>(canvas.fonts.get()));
    }
    submit_glyphs(
        canvas, std::move(placed),
        [r, g, b, alpha, clip = canvas.clip_mask()](DrawTarget& target, const PlacedGlyph& p) {
            for_glyph_pixels(target.pixmap, clip ? &*clip : nullptr, p, target.y0, target.y1, alpha,
                             [&](uint8_t* px, float a, int64_t, int64_t) { blend_pixel(px, r, g, b, a); });
        },
        &inputs);
}

void draw_text_shaded(Canvas& canvas, float x, float y, std::string_view text, const TextStyle& style,
                      std::function<Rgba(float x, float y)> colour) {
    if (!canvas.fonts || !colour) return;
    FontSet& fonts = *canvas.fonts;
    const FontChain& chain = nearest_chain(fonts, style.weight);
    const Transform t = canvas.transform();
    float px_size = style.size * t.sx;
    float px_spacing = style.spacing * t.sx;
    float pen_x = t.sx * x + t.kx * y + t.tx;
    float pen_y = t.ky * x + t.sy * y + t.ty;
    float opacity = canvas.opacity();

    std::vector<PlacedGlyph> placed;
    InkBox ink;
    for (size_t pos = 0; pos < text.size();) {
        char32_t c = utf8_next(text, pos);
        auto glyph = get_glyph(fonts, chain.weight, chain.faces, c, px_size);
        if (!glyph) continue;
        const float advance = glyph->advance;
        ink.add(*glyph, pen_x, pen_y);
        PlacedGlyph p;
        if (place_glyph(canvas.pixmap, std::move(glyph), pen_x, pen_y, p)) placed.push_back(std::move(p));
        pen_x += advance + px_spacing;
    }
    if (opacity > 0) ink.note(canvas, text);
    submit_glyphs(canvas, std::move(placed), [t, opacity, colour = std::move(colour), clip = canvas.clip_mask()](
                                                 DrawTarget& target, const PlacedGlyph& p) {
        // The coverage factor handed over is coverage x mask; the colour's own alpha joins here.
        for_glyph_pixels(target.pixmap, clip ? &*clip : nullptr, p, target.y0, target.y1, 1.f,
                         [&](uint8_t* px, float cover, int64_t ix, int64_t iy) {
                             Rgba col = colour((float(ix) + 0.5f - t.tx) / t.sx, (float(iy) + 0.5f - t.ty) / t.sx);
                             float alpha = std::clamp(col.a / 255.f * opacity, 0.f, 1.f);
                             float a = alpha * cover;
                             if (!(a > 0)) return;
                             blend_pixel(px, std::clamp(col.r, 0.f, 255.f), std::clamp(col.g, 0.f, 255.f),
                                         std::clamp(col.b, 0.f, 255.f), a);
                         });
    }, nullptr);
}

void draw_text_shaded(Canvas& canvas, float x, float y, std::string_view text, const TextStyle& style,
                      const void* context, ShadeFn colour) {
    if (!colour) return;
    // The context may change as soon as this returns, so a recording canvas runs it now.
    const bool recording = canvas_recording(canvas);
    if (recording) stop_recording(canvas);
    draw_text_shaded(canvas, x, y, text, style, [context, colour](float px, float py) {
        Rgba out;
        colour(out, context, px, py);
        return out;
    });
    if (recording) start_recording(canvas);
}

DrawnTextLog::DrawnTextLog() : outer_(t_drawn_text) { t_drawn_text = this; }
DrawnTextLog::~DrawnTextLog() { t_drawn_text = outer_; }
