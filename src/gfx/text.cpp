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

// What a drawing call tells the log about its lines: the whole text and the rectangle, in pixels.
struct CallNote {
    std::string_view source;
    size_t call = 0;
    float em = 0;
    bool boxed = false;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The call's number in the innermost log and the rectangle mapped through the transform.
CallNote begin_call(const Canvas& canvas, std::string_view source, const float* box) {
    CallNote n;
    if (!t_drawn_text) return n;
    n.source = source;
    n.call = t_drawn_text->calls++;
    if (box) {
        const Transform& t = canvas.transform();
        const float xs[2] = {box[0], box[0] + box[2]}, ys[2] = {box[1], box[1] + box[3]};
        n.boxed = true;
        n.x0 = n.y0 = INFINITY;
        n.x1 = n.y1 = -INFINITY;
        for (float bx : xs)
            for (float by : ys) {
                const float px = t.sx * bx + t.kx * by + t.tx, py = t.ky * bx + t.sy * by + t.ty;
                n.x0 = std::min(n.x0, px), n.x1 = std::max(n.x1, px);
                n.y0 = std::min(n.y0, py), n.y1 = std::max(n.y1, py);
            }
    }
    return n;
}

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
    void note(const Canvas& canvas, std::string_view line, const CallNote& call) const {
        if (!on || !t_drawn_text || !(x0 < x1)) return;
        DrawnText d;
        d.canvas = &canvas;
        d.text = std::string(line);
        d.x0 = x0, d.y0 = y0, d.x1 = x1, d.y1 = y1;
        d.source = std::string(call.source);
        d.call = call.call;
        d.em = call.em;
        d.boxed = call.boxed;
        d.box_x0 = call.x0, d.box_y0 = call.y0, d.box_x1 = call.x1, d.box_y1 = call.y1;
        if (const auto& clip = canvas.clip_mask()) {
            d.x0 = std::max(d.x0, float(clip->x0));
            d.y0 = std::max(d.y0, float(clip->y0));
            d.x1 = std::min(d.x1, float(clip->x1));
            d.y1 = std::min(d.y1, float(clip->y1));
            if (!(d.x0 < d.x1 && d.y0 < d.y1)) return;
            d.cut = std::max({d.x0 - x0, d.y0 - y0, x1 - d.x1, y1 - d.y1, 0.f});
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

std::string fit_text(FontSet& fonts, std::string_view text, const TextStyle& style, float max_width) {
    std::string line(text);
    std::replace(line.begin(), line.end(), '\n', ' ');
    if (measure_text(fonts, line, style) <= max_width) return line;
    // The widest beginning that fits is found by halving over its length in characters; the width
    // grows with the length, so the answer is the last length that fits.
    auto cut = [&](size_t n) {
        std::string_view head = utf8_prefix(line, n);
        while (!head.empty() && (head.back() == ' ' || head.back() == '\t')) head.remove_suffix(1);
        return std::string(head) + "...";
    };
    size_t lo = 0, hi = utf8_length(line);  // cut(lo) may fit, cut(hi) is the whole text
    if (measure_text(fonts, cut(0), style) > max_width) return {};
    while (hi - lo > 1) {
        const size_t mid = lo + (hi - lo) / 2;
        if (measure_text(fonts, cut(mid), style) <= max_width)
            lo = mid;
        else
            hi = mid;
    }
    return cut(lo);
}

std::string fit_text_before(FontSet& fonts, std::string_view head, std::string_view tail, const TextStyle& style,
                            float max_width) {
    std::string whole = std::string(head) + std::string(tail);
    if (measure_text(fonts, whole, style) <= max_width) return whole;
    const float room = max_width - measure_text(fonts, tail, style);
    const std::string cut = fit_text(fonts, head, style, room);
    if (cut.empty()) return fit_text(fonts, whole, style, max_width);
    return cut + std::string(tail);
}

namespace {

// The bytes of the longest beginning of a word that fits max (at least one character, so a line
// always moves on).
size_t fitting_prefix(FontSet& fonts, std::string_view word, const TextStyle& style, float max) {
    size_t lo = 1, hi = std::max<size_t>(utf8_length(word), 1);  // prefix(lo) is taken, prefix(hi) is too wide
    while (hi - lo > 1) {
        const size_t mid = lo + (hi - lo) / 2;
        if (measure_text(fonts, utf8_prefix(word, mid), style) <= max)
            lo = mid;
        else
            hi = mid;
    }
    return utf8_prefix(word, lo).size();
}

}  // namespace

std::vector<std::string> fit_lines(FontSet& fonts, std::string_view text, const TextStyle& style, float max_width,
                                   size_t max_lines) {
    if (text.empty() || max_lines == 0) return {};
    // Lines as [begin, end) in the text, laid out as wrap_text does, until one more than fits.
    std::vector<std::pair<size_t, size_t>> spans;
    constexpr size_t kNone = std::string_view::npos;
    auto measure = [&](size_t begin, size_t end) { return measure_text(fonts, text.substr(begin, end - begin), style); };
    for (size_t para = 0; spans.size() <= max_lines;) {
        const size_t para_end = std::min(text.find('\n', para), text.size());
        size_t begin = kNone, end = kNone;  // the line being filled; none while it is empty
        for (size_t word = para; spans.size() <= max_lines;) {
            const size_t word_end = std::min(text.find(' ', word), para_end);
            if (begin == kNone) {
                if (word_end > word) begin = word, end = word_end;
            } else if (measure(begin, word_end) > max_width) {
                spans.emplace_back(begin, end);
                begin = word_end > word ? word : kNone, end = word_end;
            } else {
                end = word_end;
            }
            // A line wider than the box holds one word: it goes on over the lines it needs.
            while (begin != kNone && begin < end && spans.size() <= max_lines && measure(begin, end) > max_width) {
                const size_t head = fitting_prefix(fonts, text.substr(begin, end - begin), style, max_width);
                spans.emplace_back(begin, begin + head);
                begin += head;
            }
            if (begin == end) begin = kNone;  // a box too narrow for any character took it all
            if (word_end == para_end) break;
            word = word_end + 1;
        }
        if (begin == kNone) begin = end = para_end;
        spans.emplace_back(begin, end);
        if (para_end == text.size()) break;
        para = para_end + 1;
    }
    std::vector<std::string> lines;
    for (size_t i = 0; i < spans.size() && i < max_lines; ++i)
        lines.emplace_back(text.substr(spans[i].first, spans[i].second - spans[i].first));
    if (spans.size() > max_lines) lines.back() = fit_text(fonts, text.substr(spans[max_lines - 1].first), style, max_width);
    return lines;
}

size_t lines_in(const FontSet& fonts, const TextStyle& style, float h) {
    const float n = std::floor(h / line_box(fonts, style).height + 1e-3f);
    return n >= 1 ? size_t(std::min(n, 1e6f)) : 1;
}

float line_height(const FontSet& fonts, const TextStyle& style) { return line_box(fonts, style).height; }
float line_ascent(const FontSet& fonts, const TextStyle& style) { return line_box(fonts, style).ascent; }

namespace {

// Places the glyphs of one line with the pen starting at (pen_x, pen_y) in pixels, each advanced by
// its width and the spacing, and grows the line's ink box with them.
void place_text_run(Canvas& canvas, const FontChain& chain, std::string_view line, float px_size, float px_spacing,
                    float pen_x, float pen_y, std::vector<PlacedGlyph>& placed, InkBox& ink) {
    FontSet& fonts = *canvas.fonts;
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
}

// Lines already broken drawn in the rectangle; `source` is the text they were made from, which
// with the lines' layout stands for the glyphs in a recorded page's key.
void draw_lines(Canvas& canvas, float x, float y, float w, float h, const std::vector<std::string>& lines,
                std::string_view source, const TextStyle& style, const Rgba& colour, bool centred, HAlign align,
                uint64_t layout) {
    FontSet& fonts = *canvas.fonts;
    float alpha = std::clamp(colour.a / 255.f * canvas.opacity(), 0.f, 1.f);
    if (!(alpha > 0)) return;
    float r = std::clamp(colour.r, 0.f, 255.f), g = std::clamp(colour.g, 0.f, 255.f);
    float b = std::clamp(colour.b, 0.f, 255.f);
    if (std::isnan(r) || std::isnan(g) || std::isnan(b)) return;

    LineBox box = line_box(fonts, style);
    float top = centred ? y + (h - float(lines.size()) * box.height) * 0.5f : y;
    const FontChain& chain = nearest_chain(fonts, style.weight);
    const Transform& t = canvas.transform();
    float px_size = style.size * t.sx;
    float px_spacing = style.spacing * t.sx;
    // A box lower than one line still holds that line (centred in it, or from its top).
    const float grow = std::max(0.f, box.height - h);
    const float rect[4] = {x, centred ? y - grow / 2 : y, w, h + grow};
    CallNote call = begin_call(canvas, source, rect);
    call.em = px_size;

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
        place_text_run(canvas, chain, line, px_size, px_spacing, pen_x, pen_y, placed, ink);
        ink.note(canvas, line, call);
        top += box.height;
    }
    // The glyphs follow from the text, its layout, the style, the box and the transform (the
    // rasteriser is deterministic), so those stand for them.
    KeyHash inputs;
    if (keying(canvas)) {
        inputs.add_u64(6).add(source).add_u64(layout).add(style.size).add(style.spacing).add(uint32_t(style.weight));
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

}  // namespace

void draw_text_box(Canvas& canvas, float x, float y, float w, float h, std::string_view text, const TextStyle& style,
                   const Rgba& colour, bool centred, HAlign align) {
    if (!canvas.fonts) return;
    draw_lines(canvas, x, y, w, h, wrap_text(*canvas.fonts, text, style, std::fmax(w, 1.f)), text, style, colour,
               centred, align, 0);
}

void draw_text_lines(Canvas& canvas, float x, float y, float w, float h, const std::vector<std::string>& lines,
                     std::string_view source, const TextStyle& style, const Rgba& colour, bool centred, HAlign align) {
    if (!canvas.fonts) return;
    KeyHash layout;
    for (const std::string& line : lines) layout.add(line);
    draw_lines(canvas, x, y, w, h, lines, source, style, colour, centred, align, layout.value());
}

void draw_text_fitted(Canvas& canvas, float x, float y, float w, float h, std::string_view text, const TextStyle& style,
                      const Rgba& colour, bool centred, HAlign align, size_t max_lines) {
    if (!canvas.fonts) return;
    FontSet& fonts = *canvas.fonts;
    const size_t n = max_lines ? max_lines : lines_in(fonts, style, h);
    draw_lines(canvas, x, y, w, h, fit_lines(fonts, text, style, std::fmax(w, 1.f), n), text, style, colour, centred,
               align, 1 + n);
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
    place_text_run(canvas, chain, text, px_size, px_spacing, pen_x, pen_y, placed, ink);
    if (opacity > 0) {
        CallNote call = begin_call(canvas, text, nullptr);
        call.em = px_size;
        ink.note(canvas, text, call);
    }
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
