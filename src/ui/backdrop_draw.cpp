// Turning the backdrop record into pixels. All vector work happens on a base image at most 400
// pixels wide, which an integer bilinear filter enlarges to the frame; the enlarged image is kept
// and copied while nothing moves. The art worker's pictures go over it at full resolution.
#include <algorithm>
#include <cmath>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#ifdef __x86_64__
#include <immintrin.h>
#endif

#include "app/app.h"
#include "gfx/canvas.h"
#include "gfx/simd.h"
#include "ui/backdrop.h"

namespace {

struct Band {
    int left, right;  // palette indexes
    float base, amplitude, wavelength, speed, phase, thickness, alpha;
};

// The first three are drawn at "light", all five at "full".
constexpr Band kBands[5] = {
    {0, 1, 0.62f, 0.10f, 900, 0.22f, 0.0f, 0.16f, 70},
    {2, 0, 0.58f, 0.12f, 700, -0.17f, 1.7f, 0.12f, 58},
    {1, 0, 0.70f, 0.08f, 1100, 0.14f, 3.1f, 0.20f, 52},
    {3, 1, 0.50f, 0.09f, 800, 0.26f, 4.4f, 0.08f, 42},
    {0, 3, 0.76f, 0.07f, 600, -0.21f, 5.2f, 0.10f, 46},
};

Rgba mix_toward(const Rgbf& c, float r, float g, float b, float f, float alpha = 255) {
    return {c.r + (r - c.r) * f, c.g + (g - c.g) * f, c.b + (b - c.b) * f, alpha};
}


// Runs corner to corner. The stops keep mix_toward's default alpha of 255, so this opaque layer
// has to come first.
void draw_gradient(Canvas& c, const Backdrop& b, float W, float H) {
    fill_rect_with(c, 0, 0, W, H,
                   LinearGradient{{0, 0},
                                  {W, H},
                                  {{0, mix_toward(b.accent, 2, 8, 24, 0.93f)},
                                   {0.55f, mix_toward(b.secondary, 4, 14, 38, 0.9f)},
                                   {1, mix_toward(b.accent, 2, 9, 20, 0.95f)}}});
}

// Draws the blurred pictures oldest first, so a newer one fades in over the one it replaces, then
// darkens the result.
void draw_picture_layers(Canvas& c, const Backdrop& b, float W, float H) {
    CanvasSave keep(c);
    for (const auto& layer : b.layers) {
        if (!layer.pixmap || layer.pixmap->empty()) continue;
        const Pixmap& pm = *layer.pixmap;
        float pw = float(pm.width), ph = float(pm.height);
        // The larger ratio makes the picture cover the screen, with the excess cut equally on both
        // sides. 72 x 40 on 1280 x 720 gives max(17.8, 18) = 18, so it is drawn 1296 wide starting
        // at x = -8.
        float s = std::max(W / pw, H / ph);
        // A fully faded-in layer reaches only half opacity, which lets the gradient show through.
        c.set_opacity(std::clamp(0.5f * layer.opacity, 0.f, 1.f));
        draw_image(c, pm, std::floor((W - pw * s) / 2), std::floor((H - ph * s) / 2), pw * s, ph * s,
                   ImageSampling::Bilinear);
    }
    // The test is on the list, not on what was drawn: a layer without a usable pixmap still brings
    // the darkening.
    if (b.layers.empty()) return;
    // Ends the saved state before the veil is filled, otherwise the veil would be drawn with the
    // last layer's opacity.
    keep.end();
    fill_rect(c, 0, 0, W, H, Rgba{2, 8, 22, 120});
}

// Two radial glows, one around the bottom left corner and one around the top right, each wandering
// slowly with the clock. pulse brightens both: at pulse 1 the first alpha goes from 78 to 148.2.
// drift pushes them in opposite horizontal directions.
void draw_glows(Canvas& c, const Backdrop& b, float W, float H) {
    float g = 1 + 0.9f * b.pulse, R = 0.75f * std::max(W, H), t = b.clock;
    auto glow = [&](const Rgbf& colour, float alpha, Point centre) {
        fill_rect_with(c, 0, 0, W, H,
                       RadialGradient{centre, R, {{0, with_alpha(colour, alpha)}, {1, with_alpha(colour, 0)}}});
    };
    glow(b.accent, 78 * g,
         {0.08f * W + 0.04f * W * std::sin(0.13f * t) - 0.35f * b.drift, 1.05f * H + 0.05f * H * std::cos(0.11f * t)});
    glow(b.secondary, 88 * g,
         {0.95f * W + 0.04f * W * std::sin(0.13f * t + 2) + 0.35f * b.drift, 0.05f * H * std::cos(0.11f * t + 2) - 0.05f * H});
}

// Samples each band's upper and lower edge at fixed x steps, joins them into a polygon and colours
// it through a clip. The light level saves work with fewer bands, coarser steps and no edge lines;
// level 2 draws nothing.
void draw_bands(Canvas& c, const Backdrop& b, float W, float H) {
    if (b.anim_level > 1) return;
    const bool full = b.anim_level == 0;
    const int count = full ? 5 : 3;
    const float step = full ? 22 : 34;
    const Rgbf palette[4] = {
        b.accent,
        b.secondary,
        {b.accent.r + (255 - b.accent.r) * 0.5f, b.accent.g + (255 - b.accent.g) * 0.5f, b.accent.b + (255 - b.accent.b) * 0.5f},
        {b.secondary.r + (255 - b.secondary.r) * 0.5f, b.secondary.g + (255 - b.secondary.g) * 0.5f,
         b.secondary.b + (255 - b.secondary.b) * 0.5f},
    };
    std::vector<float> xs;
    // Sampling starts left of the screen and runs past its right side, so the ribbon's ends stay
    // out of view. With W = 1280 the last point is at x = 1300 for a step of 22 and at 1306 for a
    // step of 34.
    const float end = float(int(W)) + 34;
    float x = -20;
    // The body runs before the test, so xs holds at least one point even for a tiny W, and front()
    // and back() below are valid.
    do {
        xs.push_back(x);
        x += step;
    } while (x < end);

    std::vector<Point> upper(xs.size()), outline;
    std::vector<float> lower_y(xs.size());
    for (int i = 0; i < count; ++i) {
        const Band& band = kBands[i];
        const float s = band.speed * b.clock;
        for (size_t j = 0; j < xs.size(); ++j) {
            // The position along the wave in radians, one full turn per wavelength. drift shifts
            // it, so the bands slide sideways along with the glows.
            float a = (xs[j] + 1.6f * b.drift) / band.wavelength * 6.2832f;
            // A main wave plus a shorter one of half the height that travels the other way, so the
            // shape keeps changing. The centre stays within base plus or minus 1.5 amplitudes: for
            // the first band, 0.47 to 0.77 of the height.
            float centre = (std::sin(s + a + band.phase) * band.amplitude + band.base +
                            std::sin(1.9f * a - 1.3f * s + 2 * band.phase) * band.amplitude * 0.5f) *
                           H;
            // Half the band's thickness, varying between 30 % and 100 % of its maximum. It never
            // reaches zero, so the upper and lower edges cannot cross. For the first band it runs
            // from 0.024 to 0.08 of the height.
            float e = (std::fabs(std::sin(0.6f * a + 0.5f * s + band.phase)) * 0.7f + 0.3f) * band.thickness * H * 0.5f;
            upper[j] = {xs[j], centre - e};
            lower_y[j] = centre + e;
        }
        outline.assign(upper.begin(), upper.end());
        // The lower edge is added from right to left, so the outline runs once round the ribbon
        // instead of crossing itself.
        for (size_t j = xs.size(); j-- > 0;) outline.push_back({xs[j], lower_y[j]});
        const Rgbf& left = palette[band.left];
        const Rgbf& right = palette[band.right];
        if (auto path = polygon_path(outline)) {
            // The band's shape as a clip and its colours mixed in straight under it: the
            // rasteriser fills a polygon with a gradient one span at a time, many times slower.
            float top = INFINITY, bottom = -INFINITY;
            for (const Point& p : outline) {
                top = std::min(top, p.y);
                bottom = std::max(bottom, p.y);
            }
            // Two pixels round the shape, so the rectangle's own edges stay outside it.
            const float margin = 2 / std::max(c.transform().sy, 1e-3f);
            // The clip must end with this band, otherwise it would also confine the bands after
            // it. It also has to be gone before the edge line below, which is centred on the
            // outline and would lose its outer half.
            save(c);
            clip_path(c, *path);
            fill_rect_with(c, xs.front() - margin, top - margin, xs.back() - xs.front() + 2 * margin,
                           bottom - top + 2 * margin,
                           LinearGradient{{0, 0},
                                          {W, 0},
                                          {{0, with_alpha(left, 0)},
                                           {0.25f, with_alpha(left, band.alpha)},
                                           {0.65f, with_alpha(right, band.alpha)},
                                           {1, with_alpha(right, 0)}}});
            restore(c);
        }
        // The white line along the upper edge belongs to the full level only. Its alpha follows
        // the band's: 70 * 0.55 = 38.5, cut to 38.
        if (!full) continue;
        Path edge;
        edge.move_to(upper[0].x, upper[0].y);
        for (size_t j = 1; j < upper.size(); ++j) edge.line_to(upper[j].x, upper[j].y);
        if (edge.finite())
            stroke_path(c, edge, Rgba{255, 255, 255, std::trunc(band.alpha * 0.55f)}, 2.4f, false, false);
    }
}

// Places each dot from its fixed record and the clock alone, so nothing has to be stored between
// frames. Dots rise, sway sideways by up to 1.2 % of the width and twinkle between alpha 55 and
// 125.
void draw_particles(Canvas& c, const Backdrop& b, float W, float H) {
    if (b.anim_level != 0) return;
    const float t = b.clock;
    for (const auto& p : b.particles) {
        float y = std::fmod(p.y - p.speed * t, 1.f);
        // fmod keeps the sign of its first argument, so a dot past the top comes out negative and
        // is moved back in from the bottom: 0.2 - 0.05 * 10 = -0.3 becomes 0.7.
        if (y < 0) y += 1;
        float cx = (p.x + 0.012f * std::sin(0.5f * t + p.phase)) * W;
        float alpha = std::trunc(55 + 70 * (0.5f * std::sin(1.4f * t + p.phase) + 0.5f));
        fill_circle(c, cx, y * H, p.radius, p.radius, Rgba{210, 232, 255, alpha});
    }
}

// Darkens the top quarter and the bottom 28 % and leaves the middle untouched. It comes last in
// draw_base, so glows, bands and dots are darkened too.
void draw_vignette(Canvas& c, float W, float H) {
    fill_rect_with(c, 0, 0, W, H,
                   LinearGradient{{0, 0},
                                  {0, H},
                                  {{0, {0, 0, 0, 130}}, {0.25f, {0, 0, 0, 0}}, {0.72f, {0, 0, 0, 0}}, {1, {0, 0, 0, 190}}}});
}

// Tells whether the kept ground is exactly what draw_gradient and draw_picture_layers would draw
// now. Anything new those two read from the backdrop must also be compared here and recorded in
// draw_base, or an outdated ground would be reused.
bool ground_holds(const Backdrop& b, const Pixmap& pixels, float W, float H) {
    if (!b.ground) return false;
    const BackdropGround& g = *b.ground;
    if (g.pixels.width != pixels.width || g.pixels.height != pixels.height || g.width != W || g.height != H ||
        !(g.accent == b.accent) || !(g.secondary == b.secondary) || g.layers.size() != b.layers.size())
        return false;
    // Order counts as well as content, since the layers are drawn over each other. Opacities are
    // compared exactly, so every step of a fade redraws the ground.
    for (size_t i = 0; i < g.layers.size(); ++i)
        if (g.layers[i].first != b.layers[i].pixmap || g.layers[i].second != b.layers[i].opacity) return false;
    return true;
}

// The whole vector part, in logical units over the base image. Without `cached` the ground is
// drawn afresh and the kept one is left as it is.
void draw_base(Backdrop& b, Pixmap& pixels, float W, float H, bool cached) {
    // The canvas starts without pixels of its own and borrows the caller's buffer below. Its scale
    // comes from the widths, so W must be above zero, which draw_backdrop checks. A 384 pixel base
    // for W = 1920 gives 0.2.
    Canvas c(0, 0, nullptr, float(pixels.width) / W);
    // Must be asked before the move on the next line, because it reads the size of pixels.
    const bool reuse = cached && ground_holds(b, pixels, W, H);
    c.pixmap = std::move(pixels);
    if (reuse) {
        std::memcpy(c.pixmap.data.data(), b.ground->pixels.data.data(), c.pixmap.data.size());
    } else {
        // The buffer may be the previous base image handed back for reuse, so its old content is
        // wiped first.
        std::fill(c.pixmap.data.begin(), c.pixmap.data.end(), uint8_t(0));
        draw_gradient(c, b, W, H);
        draw_picture_layers(c, b, W, H);
    }
    if (!reuse && cached) {
        // Pending drawing has to reach memory before the pixels are copied. The copy is taken
        // exactly here, after the pictures and before the glows, because everything from the glows
        // on moves with the clock.
        canvas_begin_direct(c);
        BackdropGround& g = b.ground ? *b.ground : b.ground.emplace();
        g.pixels = c.pixmap;
        g.accent = b.accent;
        g.secondary = b.secondary;
        g.width = W;
        g.height = H;
        g.layers.clear();
        for (const auto& layer : b.layers) g.layers.emplace_back(layer.pixmap, layer.opacity);
    }
    draw_glows(c, b, W, H);
    draw_bands(c, b, W, H);
    draw_particles(c, b, W, H);
    draw_vignette(c, W, H);
    canvas_begin_direct(c);  // the rasteriser's writes are all in memory before the pixels move on
    pixels = std::move(c.pixmap);
}

// Source index pairs and 8-bit weights of one axis.
struct AxisTaps {
    std::vector<uint32_t> i0, i1;
    std::vector<uint32_t> k;
};

// Maps each of m output positions to two neighbouring source pixels out of n, matching pixel
// centres. From 4 to 8, output 3 lies at 3.5 * 4 / 8 - 0.5 = 1.25, giving pixels 1 and 2 with
// weight 64. n must be at least 1, since n - 1 would wrap; the callers rule out empty images.
AxisTaps axis_taps(uint32_t n, uint32_t m) {
    AxisTaps t;
    t.i0.resize(m);
    t.i1.resize(m);
    t.k.resize(m);
    const float last = float(n - 1);
    for (uint32_t i = 0; i < m; ++i) {
        // The clamp keeps the outermost positions on the border pixels. In the same example output
        // 0 falls at -0.25 and becomes 0.
        float src = std::clamp((float(i) + 0.5f) * float(n) / float(m) - 0.5f, 0.f, last);
        uint32_t i0 = uint32_t(std::floor(src));
        t.i0[i] = i0;
        t.i1[i] = std::min(i0 + 1, n - 1);
        // The fraction is below 1, so the weight stays within 0..255 and 256 - k within 1..256.
        // The 16-bit sums further down rely on this.
        t.k[i] = uint32_t(256.f * (src - float(i0)));
    }
    return t;
}

// ((256 - k) * a + k * b) >> 8 for the four bytes of a pixel at once: two bytes per half, each
// product sum fits its 16 bits.
inline uint32_t lerp_pixel(uint32_t a, uint32_t b, uint32_t k) {
    const uint32_t j = 256 - k;
    uint32_t lo = (((a & 0x00ff00ffu) * j + (b & 0x00ff00ffu) * k) >> 8) & 0x00ff00ffu;
    uint32_t hi = (((a >> 8) & 0x00ff00ffu) * j + ((b >> 8) & 0x00ff00ffu) * k) & 0xff00ff00u;
    return lo | hi;
}

#ifdef __x86_64__
// The SSE2 loop of widen_row below, eight pixels at a time where the processor has AVX2. Returns
// how many pixels it made.
[[gnu::target("avx2")]] size_t widen_row_avx2(const uint8_t* in, const AxisTaps& tx, uint8_t* out) {
    const size_t w = tx.k.size();
    const __m256i zero = _mm256_setzero_si256(), c256 = _mm256_set1_epi16(256);
    const auto* base = reinterpret_cast<const int*>(in);
    size_t x = 0;
    for (; x + 8 <= w; x += 8) {
        __m256i a = _mm256_i32gather_epi32(base, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&tx.i0[x])), 4);
        __m256i b = _mm256_i32gather_epi32(base, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&tx.i1[x])), 4);
        __m256i k32 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&tx.k[x]));
        // Per 128-bit half: the low bytes hold pixels 0, 1 (4, 5), the high bytes 2, 3 (6, 7).
        __m256i k16 = _mm256_packs_epi32(k32, k32);
        // Doubling the weights twice gives each pixel's weight to all four of its channels. The
        // unpacks work within each 128-bit half, and so does the final pack, so the pixels come
        // out in order without a permute.
        __m256i kk = _mm256_unpacklo_epi16(k16, k16);
        __m256i klo = _mm256_unpacklo_epi32(kk, kk);
        __m256i khi = _mm256_unpackhi_epi32(kk, kk);
        // Sums may exceed the signed 16-bit range, but only their bits matter: the low half of the
        // product is the same either way, and the shift below is a logical one.
        __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(a, zero), _mm256_sub_epi16(c256, klo)),
                                      _mm256_mullo_epi16(_mm256_unpacklo_epi8(b, zero), klo));
        __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(a, zero), _mm256_sub_epi16(c256, khi)),
                                      _mm256_mullo_epi16(_mm256_unpackhi_epi8(b, zero), khi));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x * 4),
                            _mm256_packus_epi16(_mm256_srli_epi16(lo, 8), _mm256_srli_epi16(hi, 8)));
    }
    return x;
}
#endif

// Widens one base row to the frame's width.
void widen_row(const uint8_t* in, const AxisTaps& tx, uint8_t* out) {
    const size_t w = tx.k.size();
    size_t x = 0;
#ifdef __x86_64__
    if (cpu_has_avx2()) x = widen_row_avx2(in, tx, out);
#endif
#ifdef __SSE2__
    // Four pixels at a time, each with its own weight in all four of its channels; the same sums
    // as lerp_pixel, so the same bytes.
    const __m128i zero = _mm_setzero_si128(), c256 = _mm_set1_epi16(256);
    // Copies the pixel through memcpy, since a byte pointer promises neither the alignment nor the
    // type of an int.
    auto at = [in](uint32_t i) {
        int32_t p;
        std::memcpy(&p, in + size_t(i) * 4, 4);
        return p;
    };
    for (; x + 4 <= w; x += 4) {
        const uint32_t* i0 = &tx.i0[x];
        const uint32_t* i1 = &tx.i1[x];
        __m128i a = _mm_setr_epi32(at(i0[0]), at(i0[1]), at(i0[2]), at(i0[3]));
        __m128i b = _mm_setr_epi32(at(i1[0]), at(i1[1]), at(i1[2]), at(i1[3]));
        __m128i k32 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&tx.k[x]));
        __m128i k16 = _mm_packs_epi32(k32, k32);       // k0 k1 k2 k3 k0 k1 k2 k3
        __m128i kk = _mm_unpacklo_epi16(k16, k16);     // k0 k0 k1 k1 k2 k2 k3 k3
        __m128i klo = _mm_unpacklo_epi32(kk, kk);      // k0 x4, k1 x4
        __m128i khi = _mm_unpackhi_epi32(kk, kk);      // k2 x4, k3 x4
        __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), _mm_sub_epi16(c256, klo)),
                                   _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), klo));
        __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), _mm_sub_epi16(c256, khi)),
                                   _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), khi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4),
                         _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8)));
    }
#endif
    for (; x < w; ++x) {
        uint32_t a, b;
        std::memcpy(&a, in + size_t(tx.i0[x]) * 4, 4);
        std::memcpy(&b, in + size_t(tx.i1[x]) * 4, 4);
        uint32_t p = lerp_pixel(a, b, tx.k[x]);
        std::memcpy(out + x * 4, &p, 4);
    }
}

#ifdef __x86_64__
// The same sums as the SSE2 loop below, 32 bytes at a time where the processor has AVX2 (the
// build targets processors without it). Returns how many bytes it mixed.
[[gnu::target("avx2")]] size_t lerp_rows_avx2(const uint8_t* r0, const uint8_t* r1, uint32_t k, uint8_t* out,
                                              size_t bytes) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i wk = _mm256_set1_epi16(int16_t(k)), wj = _mm256_set1_epi16(int16_t(256 - k));
    size_t i = 0;
    for (; i + 32 <= bytes; i += 32) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r0 + i));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r1 + i));
        __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(a, zero), wj),
                                      _mm256_mullo_epi16(_mm256_unpacklo_epi8(b, zero), wk));
        __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(a, zero), wj),
                                      _mm256_mullo_epi16(_mm256_unpackhi_epi8(b, zero), wk));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            _mm256_packus_epi16(_mm256_srli_epi16(lo, 8), _mm256_srli_epi16(hi, 8)));
    }
    return i;
}

#endif

// Mixes two widened rows into one output row with a single weight, so every byte gets the same
// treatment and pixel borders do not matter. out must not overlap the inputs.
void lerp_rows(const uint8_t* r0, const uint8_t* r1, uint32_t k, uint8_t* out, size_t bytes) {
    // With weight 0 the sum is 256 * a >> 8 = a, so a plain copy gives the same bytes. This also
    // covers the rows clamped to the top or bottom border.
    if (k == 0) {
        std::memcpy(out, r0, bytes);
        return;
    }
    size_t i = 0;
#ifdef __x86_64__
    if (cpu_has_avx2()) i = lerp_rows_avx2(r0, r1, k, out, bytes);
#endif
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    const __m128i wk = _mm_set1_epi16(int16_t(k)), wj = _mm_set1_epi16(int16_t(256 - k));
    for (; i + 16 <= bytes; i += 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + i));
        __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), wj),
                                   _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), wk));
        __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), wj),
                                   _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), wk));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8)));
    }
#endif
    for (; i < bytes; ++i) out[i] = uint8_t(((256 - k) * r0[i] + k * r1[i]) >> 8);
}

}  // namespace

// Divides by the smallest whole factor that brings the width to 400 or less, rounding both sides
// up. 1920 x 1080 gives factor 5 and 384 x 216; 401 wide gives factor 2 and 201. Only the width is
// limited, and an empty frame yields 1 x 1.
PixelSize backdrop_base_size(PixelSize frame) {
    uint32_t f = std::max((frame.width + 399) / 400, 1u);
    return {std::max((frame.width + f - 1) / f, 1u), std::max((frame.height + f - 1) / f, 1u)};
}

void enlarge_backdrop(const Pixmap& base, PixelSize size, Pixmap& out, std::vector<uint8_t>& scratch) {
    if (out.width != size.width || out.height != size.height || out.data.size() != size_t(size.width) * size.height * 4)
        out = Pixmap(size.width, size.height);
    if (base.empty() || out.empty()) return;
    const uint32_t bw = base.width, bh = base.height, w = size.width, h = size.height;

    // Widen every base row to w pixels.
    AxisTaps tx = axis_taps(bw, w);
    scratch.resize(size_t(w) * bh * 4);
    // Widening comes first because the base has few rows: for 1080 output rows made from 216, only
    // 216 are widened. The second pass then mixes whole rows, which suits the wide loops of
    // lerp_rows.
    for (uint32_t y = 0; y < bh; ++y) widen_row(&base.data[size_t(y) * bw * 4], tx, &scratch[size_t(y) * w * 4]);
    // Then stretch the columns to h rows.
    AxisTaps ty = axis_taps(bh, h);
    const size_t row = size_t(w) * 4;
    for (uint32_t y = 0; y < h; ++y)
        lerp_rows(&scratch[ty.i0[y] * row], &scratch[ty.i1[y] * row], ty.k[y], &out.data[y * row], row);
}

void draw_backdrop(App& app, Canvas& canvas, float w, float h) {
    draw_backdrop(app.backdrop, canvas, w, h, app.keep_page_layers);
}

namespace {

// The frame's copy of the backdrop, enlarged from the base image straight into the frame's rows:
// the same bytes as the enlarged image the cache keeps, without making or copying it.
void submit_enlarge(Canvas& canvas, const Pixmap& base) {
    const Pixmap& frame = canvas.pixmap;
    auto tx = std::make_shared<AxisTaps>(axis_taps(base.width, frame.width));
    auto ty = std::make_shared<AxisTaps>(axis_taps(base.height, frame.height));
    write_rows(canvas, 0, frame.height, [&base, tx, ty](Pixmap& out, uint32_t y0, uint32_t y1) {
        const size_t row_bytes = size_t(out.width) * 4;
        // The two widened base rows the last frame row was made from.
        std::vector<uint8_t> widened[2] = {std::vector<uint8_t>(row_bytes), std::vector<uint8_t>(row_bytes)};
        // Base row numbers held in the two buffers, -1 for none. They belong to one call, so
        // separate row ranges share nothing that is written.
        int64_t held[2] = {-1, -1};
        auto row_of = [&](uint32_t i) -> const uint8_t* {
            for (int k = 0; k < 2; ++k)
                if (held[k] == int64_t(i)) return widened[k].data();
            // Source rows never decrease going down, so the smaller number is the one no longer
            // needed. Holding 5 and 6, the pair 6 and 7 finds 6 and overwrites 5, which leaves r0
            // valid while r1 is made.
            const int k = held[0] < held[1] ? 0 : 1;  // the older one makes way
            widen_row(&base.data[size_t(i) * base.width * 4], *tx, widened[k].data());
            held[k] = i;
            return widened[k].data();
        };
        for (uint32_t y = y0; y < y1; ++y) {
            const uint8_t* r0 = row_of(ty->i0[y]);
            const uint8_t* r1 = row_of(ty->i1[y]);
            lerp_rows(r0, r1, ty->k[y], &out.data[size_t(y) * row_bytes], row_bytes);
        }
    });
}

}  // namespace

// Brings the base image up to date if needed, puts it on the canvas enlarged, then lays the sharp
// art over it. A recording canvas gets the enlargement written straight into its rows; any other
// canvas gets a copy of the kept full-size image.
void draw_backdrop(Backdrop& b, Canvas& canvas, float W, float H, bool cached) {
    const PixelSize frame{canvas.pixmap.width, canvas.pixmap.height};
    // A new frame size restarts the time from which the art picture counts as wanted, so during a
    // continuous resize it counts from the latest change.
    if (frame != b.art_size) {
        b.art_size = frame;
        b.art_wanted_since = mono_now();
    }
    const PixelSize base = backdrop_base_size(frame);
    // A missing image counts as 0 x 0, which never equals the base size because that is at least 1
    // x 1. The frame can be 0 x 0, so full_render is tested for presence separately.
    auto size_of = [](const std::optional<Pixmap>& p) { return p ? PixelSize{p->width, p->height} : PixelSize{}; };
    const bool recording = canvas_recording(canvas);

    if (recording) {
        // The frame enlarges the base image into its own pixels; the full-size image is made only
        // when something asks for it (backdrop_full_image).
        if ((b.stale || !cached || size_of(b.base_render) != base) && W > 0 && H > 0) {
            // Takes over the old base image's memory when the size still fits, saving an
            // allocation per frame.
            Pixmap pixels = size_of(b.base_render) == base ? std::move(*b.base_render) : Pixmap(base.width, base.height);
            draw_base(b, pixels, W, H, cached);
            b.base_render = std::move(pixels);
            // The full-size image shows the old base, and backdrop_full_image checks only its
            // size, so it has to go whenever the base is redrawn here.
            b.full_render.reset();
            b.enlarge_rows = {};
            b.stale = false;
        }
        // Comes after the redraw because the submitted work refers to base_render itself.
        if (b.base_render && !b.base_render->empty() && frame.width != 0) submit_enlarge(canvas, *b.base_render);
    } else {
        // Needs both images at their right sizes. After recorded frames full_render may be absent,
        // and then the base is drawn again as well.
        bool reuse = cached && !b.stale && b.base_render && size_of(b.base_render) == base && b.full_render &&
                     size_of(b.full_render) == frame;
        if (!reuse && W > 0 && H > 0) {
            Pixmap pixels = b.base_render && size_of(b.base_render) == base ? std::move(*b.base_render)
                                                                            : Pixmap(base.width, base.height);
            draw_base(b, pixels, W, H, cached);
            b.base_render = std::move(pixels);
            if (!b.full_render) b.full_render.emplace();
            enlarge_backdrop(*b.base_render, frame, *b.full_render, b.enlarge_rows);
            b.stale = false;
        }

        if (b.full_render && !b.full_render->empty()) {
            // At equal size the bytes are copied over whatever the canvas held, without blending,
            // between the calls that open and close direct access to its pixels.
            if (size_of(b.full_render) == frame && canvas.pixmap.data.size() == b.full_render->data.size()) {
                canvas_begin_direct(canvas);
                std::memcpy(canvas.pixmap.data.data(), b.full_render->data.data(), b.full_render->data.size());
                canvas_end_direct(canvas);
            } else {
                draw_image(canvas, *b.full_render, 0, 0, W, H, ImageSampling::Bilinear);
            }
        }
    }

    CanvasSave keep(canvas);
    for (const auto& layer : b.art_layers) {
        float opacity = std::clamp(layer.opacity, 0.f, 1.f);
        // Below 0.003 a layer would change a channel by less than one step of 255, so it is
        // skipped. Written as a negated comparison, the test also skips a NaN opacity.
        if (!(opacity > 0.003f) || !layer.pixmap || layer.pixmap->empty()) continue;
        const Pixmap& pm = *layer.pixmap;
        // Scaled by width alone and anchored at the top left, so a picture shorter than the window
        // leaves the backdrop visible below it. 1920 x 777 at W = 1280 is drawn 518 high.
        float s = W / float(pm.width);
        canvas.set_opacity(opacity);
        draw_image(canvas, layer.pixmap, 0, 0, W, float(pm.height) * s, ImageSampling::Bilinear);
    }
}

// Makes the full-size image on demand and keeps it for later calls. Without a base image or with
// an empty frame size it falls back to whatever is cached, possibly of another size. The pointer
// leads into the backdrop, so it must not be held across a redraw or a release of the caches.
const Pixmap* backdrop_full_image(Backdrop& b, PixelSize frame) {
    if (b.full_render && b.full_render->width == frame.width && b.full_render->height == frame.height)
        return &*b.full_render;
    if (!b.base_render || b.base_render->empty() || frame.width == 0 || frame.height == 0) return backdrop_cached_image(b);
    if (!b.full_render) b.full_render.emplace();
    enlarge_backdrop(*b.base_render, frame, *b.full_render, b.enlarge_rows);
    return &*b.full_render;
}

const Pixmap* backdrop_cached_image(const Backdrop& b) {
    return b.full_render && !b.full_render->empty() ? &*b.full_render : nullptr;
}
