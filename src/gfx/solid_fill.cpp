// A solid colour over a rectangle on whole pixels, without a clip, mixed straight into the pixels:
// the veils pages lay over the whole frame. The rasteriser's own solid fill takes the same sums
// (source-over, x / 255 rounded) but goes through its general span machinery.
#include <algorithm>
#include <cmath>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#ifdef __x86_64__
#include <immintrin.h>
#endif

#include "gfx/canvas_parts.h"
#include "gfx/simd.h"

namespace {

#ifdef __x86_64__
// Blends the row in blocks of eight and returns how many pixels it did, a multiple of 8; solid_row
// finishes the rest. Call it only once cpu_has_avx2() has said yes, since the instructions fault
// on other processors.
[[gnu::target("avx2")]] size_t solid_row_avx2(uint32_t* dst, uint32_t colour, size_t n) {
    const __m256i zero = _mm256_setzero_si256(), c128 = _mm256_set1_epi16(128);
    const __m256i src = _mm256_set1_epi32(int(colour));
    const __m256i inv = _mm256_set1_epi16(int16_t(255 - (colour >> 24)));
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
        __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), inv), c128);
        __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), inv), c128);
        // Division by 255 with rounding, in 16 bits: 200 * 127 + 128 = 25528, plus its own high
        // byte 99 is 25627, and the high byte of that is 100 (25400 / 255 = 99.6). The largest
        // sum, 65407, still fits.
        lo = _mm256_srli_epi16(_mm256_add_epi16(lo, _mm256_srli_epi16(lo, 8)), 8);
        hi = _mm256_srli_epi16(_mm256_add_epi16(hi, _mm256_srli_epi16(hi, 8)), 8);
        // Unpack and pack both work within 128-bit halves, so the pixels come back in order. The
        // saturating add matches the min with 255 in solid_row.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_adds_epu8(src, _mm256_packus_epi16(lo, hi)));
    }
    return i;
}
#endif

void solid_row(uint32_t* dst, uint32_t colour, size_t n) {
    const uint32_t inv = 255 - (colour >> 24);
    if (inv == 0) {
        std::fill(dst, dst + n, colour);
        return;
    }
    size_t i = 0;
#ifdef __x86_64__
    if (cpu_has_avx2()) i = solid_row_avx2(dst, colour, n);
#endif
    for (; i < n; ++i) {
        uint32_t out = 0;
        for (int sh = 0; sh < 32; sh += 8)
            out |= std::min(255u, ((colour >> sh) & 255) + div255(((dst[i] >> sh) & 255) * inv)) << sh;
        dst[i] = out;
    }
}

}  // namespace

bool fill_rect_solid_direct(Canvas& c, double left, double top, double right, double bottom, const Paint& paint) {
    const Transform& t = c.transform();
    // Every false is returned before a command is submitted, so nothing has been drawn by then.
    // The negated comparisons also turn away a NaN scale.
    if (paint.kind != Paint::Kind::Solid || c.clip_mask() || t.kx != 0 || t.ky != 0 || !(t.sx > 0) || !(t.sy > 0))
        return false;
    Pixmap& pm = c.pixmap;
    if (pm.empty() || pm.data.size() < size_t(pm.width) * pm.height * 4) return false;
    const double dx0 = t.sx * left + t.tx, dx1 = t.sx * right + t.tx;
    const double dy0 = t.sy * top + t.ty, dy1 = t.sy * bottom + t.ty;
    // Only whole pixels: the edges' coverage is the rasteriser's business.
    for (double v : {dx0, dx1, dy0, dy1})
        if (!std::isfinite(v) || (v > 0 && v < 32767 && v != std::floor(v))) return false;
    // Edges off the canvas may still be fractional here; the clamp takes -3.5 to 0.
    const uint32_t x0 = uint32_t(std::clamp(dx0, 0.0, double(pm.width)));
    const uint32_t x1 = uint32_t(std::clamp(dx1, 0.0, double(pm.width)));
    const auto [y0, y1] = touched_rows(c, dy0, dy1);
    // Nothing to paint counts as done.
    if (x0 >= x1 || y0 >= y1) return true;

    // Premultiplied as the rasteriser does it: through 16 bits, then the high byte.
    const PaintStop& s = paint.solid;
    // 0.5 gives 32768, then 128; half-transparent white becomes 128 in all four bytes, and over a
    // byte of 200 yields 128 + 100 = 228.
    auto byte = [](double v) { return uint32_t(std::clamp(v * 65535.0 + 0.5, 0.0, 65535.0)) >> 8; };
    const uint32_t colour = (byte(s.a) << 24) | (byte(s.r * s.a) << 16) | (byte(s.g * s.a) << 8) | byte(s.b * s.a);
    DrawCommand command{y0, y1, false, nullptr};
    // The key takes the clamped pixel bounds and the final colour, which together settle the
    // result.
    if (keying(c))
        command.key = KeyHash().add_u64(7).add(x0).add(x1).add(y0).add(y1).add_u64(colour).value();
    // Captured by value, as the command can outlive this call. The rows come from the target, not
    // from y0 and y1 above.
    command.run = [x0, x1, colour](DrawTarget& target) {
        target.begin_direct();
        auto* px = reinterpret_cast<uint32_t*>(target.pixmap.data.data());
        for (uint32_t y = target.y0; y < target.y1; ++y) solid_row(px + size_t(y) * target.pixmap.width + x0, colour, x1 - x0);
        target.end_direct();
    };
    submit_command(c, std::move(command));
    return true;
}
