// Gradient rectangles without the rasteriser: full-frame gradients are common (backgrounds, dim
// layers) and the rasteriser's radial fill is slow at that size. A colour table per gradient,
// table positions per row, and a source-over blend row by row.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "gfx/canvas_parts.h"

namespace {

constexpr int kLutSize = 1024;

// Premultiplied B, G, R, A words for t = i / (kLutSize - 1), interpolated between stops in straight
// colour and premultiplied afterwards.
void build_lut(const std::vector<PaintStop>& stops, uint32_t* lut) {
    // The rasteriser orders stops by offset, keeping the given order among equal offsets.
    std::vector<PaintStop> s = stops;
    std::stable_sort(s.begin(), s.end(), [](const PaintStop& a, const PaintStop& b) { return a.offset < b.offset; });
    for (int i = 0; i < kLutSize; ++i) {
        double t = double(i) / (kLutSize - 1);
        PaintStop c;
        if (t <= s.front().offset) {
            c = s.front();
        } else if (t >= s.back().offset) {
            c = s.back();
        } else {
            size_t k = 1;
            while (k < s.size() && s[k].offset < t) ++k;
            const PaintStop& a = s[k - 1];
            const PaintStop& b = s[k];
            double span = b.offset - a.offset;
            double f = span > 0 ? (t - a.offset) / span : 1.0;
            c = {0, a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, a.a + (b.a - a.a) * f};
        }
        auto byte = [](double v) { return uint32_t(std::clamp(v * 255.0 + 0.5, 0.0, 255.0)); };
        uint32_t a8 = byte(c.a);
        uint32_t r8 = byte(c.r * c.a), g8 = byte(c.g * c.a), b8 = byte(c.b * c.a);
        lut[i] = (a8 << 24) | (r8 << 16) | (g8 << 8) | b8;
    }
}

// Source-over of a premultiplied word scaled by coverage k (0..255).
inline uint32_t blend_over(uint32_t dst, uint32_t src, uint32_t k) {
    if (k != 255) {
        uint32_t b = div255((src & 255) * k), g = div255(((src >> 8) & 255) * k);
        uint32_t r = div255(((src >> 16) & 255) * k), a = div255((src >> 24) * k);
        src = (a << 24) | (r << 16) | (g << 8) | b;
    }
    uint32_t inv = 255 - (src >> 24);
    if (inv == 0) return src;
    uint32_t b = (src & 255) + div255((dst & 255) * inv);
    uint32_t g = ((src >> 8) & 255) + div255(((dst >> 8) & 255) * inv);
    uint32_t r = ((src >> 16) & 255) + div255(((dst >> 16) & 255) * inv);
    uint32_t a = (src >> 24) + div255((dst >> 24) * inv);
    return (a << 24) | (r << 16) | (g << 8) | b;
}

#ifdef __SSE2__
inline __m128i div255_epi16(__m128i x) {
    x = _mm_add_epi16(x, _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
}
#endif

// dst = src x k + dst x (1 - alpha of src x k) for n premultiplied words; k null = full coverage.
void blend_row(uint32_t* dst, const uint32_t* src, const uint8_t* k, int n) {
    int i = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    const __m128i c255 = _mm_set1_epi16(255);
    for (; i + 4 <= n; i += 4) {
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        if (k) {
            uint32_t kw;
            std::memcpy(&kw, k + i, 4);
            if (kw == 0) continue;
            if (kw != 0xFFFFFFFFu) {
                __m128i kv = _mm_cvtsi32_si128(int(kw));
                kv = _mm_unpacklo_epi8(kv, kv);
                kv = _mm_unpacklo_epi16(kv, kv);  // each k repeated for the four bytes of its pixel
                __m128i lo = div255_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(kv, zero)));
                __m128i hi = div255_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(kv, zero)));
                s = _mm_packus_epi16(lo, hi);
            }
        }
        __m128i a = _mm_srli_epi32(s, 24);
        a = _mm_or_si128(a, _mm_slli_epi32(a, 16));
        __m128i inv = _mm_sub_epi16(c255, a);
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        __m128i lo = div255_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi32(inv, inv)));
        __m128i hi = div255_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi32(inv, inv)));
        d = _mm_adds_epu8(s, _mm_packus_epi16(lo, hi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), d);
    }
#endif
    for (; i < n; ++i) {
        uint32_t kk = k ? k[i] : 255u;
        if (kk) dst[i] = blend_over(dst[i], src[i], kk);
    }
}

// Coverage of the pixels [i, i+1) by the span [a, b), as 0..1.
inline float span_cover(int i, double a, double b) {
    double lo = std::max<double>(i, a), hi = std::min<double>(i + 1, b);
    return float(std::max(0.0, hi - lo));
}

// Colour table positions along a row: linear in x for a linear gradient, the distance from the
// centre for a radial one. Kept out of line and out of constant propagation: knowing the table
// size, the optimiser turns the clamp into branches and the loops are no longer vectorised.
PIXEL_LOOP void linear_indices(const float* ux, int32_t* idx, size_t n, float ax, float base, float scale) {
    for (size_t i = 0; i < n; ++i) idx[i] = int32_t(std::min(std::max(ux[i] * ax + base, 0.f), scale) + 0.5f);
}

PIXEL_LOOP void radial_indices(const float* ux, int32_t* idx, size_t n, float cx, float uy2, float inv_r, float scale) {
    for (size_t i = 0; i < n; ++i) {
        float d = ux[i] - cx;
        idx[i] = int32_t(std::min(std::sqrt(d * d + uy2) * inv_r, scale) + 0.5f);
    }
}

// Coverage of one row's pixels: the horizontal edge coverage times the row's, times the mask.
PIXEL_LOOP void row_coverage(const uint8_t* cover_x, uint32_t cover_y, const uint8_t* mask, uint8_t* out,
                                    size_t n) {
    if (mask) {
        for (size_t i = 0; i < n; ++i) out[i] = uint8_t(div255(div255(cover_x[i] * cover_y) * mask[i]));
    } else {
        for (size_t i = 0; i < n; ++i) out[i] = uint8_t(div255(cover_x[i] * cover_y));
    }
}

}  // namespace

bool fill_rect_gradient_direct(Canvas& c, float left, float top, float right, float bottom, const Paint& paint) {
    const Transform& t = c.transform();
    if (paint.kind == Paint::Kind::Solid || t.kx != 0 || t.ky != 0 || t.sx == 0 || t.sy == 0) return false;
    if (!std::isfinite(t.sx) || !std::isfinite(t.sy) || !std::isfinite(t.tx) || !std::isfinite(t.ty)) return false;
    Pixmap& pm = c.pixmap;
    if (pm.empty() || pm.data.size() < size_t(pm.width) * pm.height * 4) return false;
    const ClipMask* mask = c.clip_mask() ? &*c.clip_mask() : nullptr;
    if (mask && (mask->width != pm.width || mask->height != pm.height)) return false;
    double dx0 = double(t.sx) * left + t.tx, dx1 = double(t.sx) * right + t.tx;
    double dy0 = double(t.sy) * top + t.ty, dy1 = double(t.sy) * bottom + t.ty;
    if (dx0 > dx1) std::swap(dx0, dx1);
    if (dy0 > dy1) std::swap(dy0, dy1);
    int x0 = int(std::clamp(std::floor(dx0), 0.0, double(pm.width)));
    int x1 = int(std::clamp(std::ceil(dx1), 0.0, double(pm.width)));
    int y0 = int(std::clamp(std::floor(dy0), 0.0, double(pm.height)));
    int y1 = int(std::clamp(std::ceil(dy1), 0.0, double(pm.height)));
    if (mask) {
        // Outside the mask's box nothing shows.
        x0 = std::max(x0, int(mask->x0));
        x1 = std::min(x1, int(mask->x1));
    }
    if (x0 >= x1 || y0 >= y1) return true;

    auto lut = std::make_shared<std::vector<uint32_t>>(kLutSize);
    build_lut(paint.stops, lut->data());
    const bool opaque = std::all_of(lut->begin(), lut->end(), [](uint32_t v) { return (v >> 24) == 255; });

    // What every row shares: the columns' coverage and their logical x.
    const size_t n = size_t(x1 - x0);
    auto ux = std::make_shared<std::vector<float>>(n);
    auto cover_x = std::make_shared<std::vector<uint8_t>>(n);
    for (size_t i = 0; i < n; ++i) {
        (*cover_x)[i] = uint8_t(span_cover(x0 + int(i), dx0, dx1) * 255.f + 0.5f);
        (*ux)[i] = float((x0 + int(i) + 0.5 - t.tx) / t.sx);
    }
    const bool full_x = std::all_of(cover_x->begin(), cover_x->end(), [](uint8_t v) { return v == 255; });
    const float scale = float(kLutSize - 1);
    const bool linear = paint.kind == Paint::Kind::Linear;
    double lx = paint.x1 - paint.x0, ly = paint.y1 - paint.y0;
    double len2 = lx * lx + ly * ly;
    const float ax = linear ? float(lx / len2 * scale) : 0.f, ay = linear ? float(ly / len2 * scale) : 0.f;
    const float cx = float(paint.x0), cy = float(paint.y0);
    const float inv_r = linear ? 0.f : float(scale / paint.radius);
    const float ty = t.ty, sy = t.sy;
    // A gradient along y gives every pixel of a row the same colour: x times a zero step adds
    // nothing to the row's base (0 * finite is a zero, and a zero plus the base is the base), so
    // the first column's table position is the whole row's.
    const bool row_constant =
        linear && ax == 0.f && std::all_of(ux->begin(), ux->end(), [](float v) { return std::isfinite(v); });

    auto [rows0, rows1] = touched_rows(c, dy0, dy1);
    DrawCommand command{std::max(uint32_t(y0), rows0), std::min(uint32_t(y1), rows1), false, nullptr};
    if (keying(c)) {
        KeyHash k;
        k.add_u64(2).add(left).add(top).add(right).add(bottom);
        add_paint(k, paint);
        add_transform(k, t);
        if (add_clip(k, c.clip_mask())) command.key = k.value();
    }
    command.run = [=, clip = c.clip_mask()](DrawTarget& target) {
        std::vector<uint8_t> cover(n);
        std::vector<int32_t> idx(n);
        std::vector<uint32_t> src(n);
        Pixmap& pm = target.pixmap;
        target.begin_direct();
        auto* px = reinterpret_cast<uint32_t*>(pm.data.data());
        for (uint32_t y = target.y0; y < target.y1; ++y) {
            uint32_t cover_y = uint32_t(span_cover(int(y), dy0, dy1) * 255.f + 0.5f);
            if (cover_y == 0) continue;
            float uy = float((y + 0.5 - ty) / sy) - cy;
            if (row_constant) {
                linear_indices(ux->data(), idx.data(), 1, ax, uy * ay - cx * ax, scale);
                std::fill(src.begin(), src.end(), (*lut)[size_t(idx[0])]);
            } else {
                if (linear)
                    linear_indices(ux->data(), idx.data(), n, ax, uy * ay - cx * ax, scale);
                else
                    radial_indices(ux->data(), idx.data(), n, cx, uy * uy, inv_r, scale);
                for (size_t i = 0; i < n; ++i) src[i] = (*lut)[size_t(idx[i])];
            }
            uint32_t* row = px + size_t(y) * pm.width + x0;
            const uint8_t* mrow = clip ? clip->row(y) + (x0 - int(clip->x0)) : nullptr;
            const uint8_t* k = nullptr;
            if (mrow || cover_y != 255 || !full_x) {
                row_coverage(cover_x->data(), cover_y, mrow, cover.data(), n);
                k = cover.data();
            }
            if (!k && opaque)
                std::memcpy(row, src.data(), n * 4);
            else
                blend_row(row, src.data(), k, int(n));
        }
        target.end_direct();
    };
    submit_command(c, std::move(command));
    return true;
}
