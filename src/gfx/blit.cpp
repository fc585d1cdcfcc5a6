// Pictures copied onto the canvas pixel for pixel, without resampling: source-over with an
// opacity through the clip mask, four or eight pixels at a time where the processor allows.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#ifdef __SSE4_1__
#include <smmintrin.h>
#endif
#ifdef __x86_64__
#include <immintrin.h>
#endif

#include "gfx/canvas_parts.h"
#include "gfx/simd.h"

namespace {

// Every channel of a premultiplied pixel times f / 256 (f from 0 to 256), two channels at a time.
inline uint32_t scale_pixel(uint32_t p, uint32_t f) {
    return ((((p & 0x00FF00FFu) * f) >> 8) & 0x00FF00FFu) | ((((p >> 8) & 0x00FF00FFu) * f) & 0xFF00FF00u);
}

#ifdef __x86_64__
// The unclipped loop of blit_row below, eight pixels at a time where the processor has AVX2 (the
// build targets processors without it): the same sums, so the same bytes. Returns how many pixels
// it did.
[[gnu::target("avx2")]] size_t blit_row_avx2(uint8_t* out, const uint8_t* src, uint32_t op, size_t n) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i f = _mm256_set1_epi16(int16_t(op));
    const __m256i c256 = _mm256_set1_epi16(256);
    const __m256i skip_all = op == 0 ? _mm256_set1_epi32(-1) : zero;
    size_t c = 0;
    for (; c + 8 <= n; c += 8) {
        __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + c * 4));
        __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out + c * 4));
        __m256i slo = _mm256_unpacklo_epi8(s, zero), shi = _mm256_unpackhi_epi8(s, zero);
        slo = _mm256_srli_epi16(_mm256_mullo_epi16(slo, f), 8);
        shi = _mm256_srli_epi16(_mm256_mullo_epi16(shi, f), 8);
        __m256i alo = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(slo, 0xFF), 0xFF);
        __m256i ahi = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(shi, 0xFF), 0xFF);
        __m256i dlo = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), _mm256_sub_epi16(c256, alo)), 8);
        __m256i dhi = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), _mm256_sub_epi16(c256, ahi)), 8);
        __m256i r = _mm256_packus_epi16(_mm256_add_epi16(slo, dlo), _mm256_add_epi16(shi, dhi));
        __m256i keep = _mm256_or_si256(_mm256_cmpeq_epi32(_mm256_srli_epi32(s, 24), zero), skip_all);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + c * 4), _mm256_blendv_epi8(r, d, keep));
    }
    return c;
}

#endif

// One row of blit_pixmap: n source pixels over n destination pixels.
void blit_row(uint8_t* out, const uint8_t* src, const uint8_t* mrow, uint32_t op, size_t n) {
    size_t c = 0;
#ifdef __x86_64__
    if (!mrow && cpu_has_avx2()) c = blit_row_avx2(out, src, op, n);
#endif
#ifdef __SSE4_1__
    if (!mrow) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i f = _mm_set1_epi16(int16_t(op));
        const __m128i c256 = _mm_set1_epi16(256);
        const __m128i skip_all = op == 0 ? _mm_set1_epi32(-1) : zero;
        for (; c + 4 <= n; c += 4) {
            __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + c * 4));
            __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + c * 4));
            __m128i slo = _mm_unpacklo_epi8(s, zero), shi = _mm_unpackhi_epi8(s, zero);
            slo = _mm_srli_epi16(_mm_mullo_epi16(slo, f), 8);
            shi = _mm_srli_epi16(_mm_mullo_epi16(shi, f), 8);
            // 256 minus each pixel's scaled alpha, in all four of its channels.
            __m128i alo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(slo, 0xFF), 0xFF);
            __m128i ahi = _mm_shufflehi_epi16(_mm_shufflelo_epi16(shi, 0xFF), 0xFF);
            __m128i dlo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), _mm_sub_epi16(c256, alo)), 8);
            __m128i dhi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), _mm_sub_epi16(c256, ahi)), 8);
            __m128i r = _mm_packus_epi16(_mm_add_epi16(slo, dlo), _mm_add_epi16(shi, dhi));
            // Pixels whose source alpha is 0 stay as they are.
            __m128i keep = _mm_or_si128(_mm_cmpeq_epi32(_mm_srli_epi32(s, 24), zero), skip_all);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c * 4), _mm_blendv_epi8(r, d, keep));
        }
    }
#endif
    for (; c < n; ++c) {
        uint32_t f = op;
        if (mrow) f = (f * uint32_t(mrow[c]) + 127) / 255;
        if (f == 0 || src[c * 4 + 3] == 0) continue;
        uint32_t s;
        std::memcpy(&s, src + c * 4, 4);
        if (f < 256) s = scale_pixel(s, f);
        const uint32_t sa = s >> 24;
        if (sa != 255) {
            uint32_t d;
            std::memcpy(&d, out + c * 4, 4);
            // Premultiplied source-over; the sum cannot carry from one channel into the next.
            s += scale_pixel(d, 256 - sa);
        }
        std::memcpy(out + c * 4, &s, 4);
    }
}

}  // namespace

void blit_pixmap(Canvas& canvas, const Pixmap& picture, int64_t x, int64_t y, float opacity, uint64_t picture_key) {
    const Pixmap& dst = canvas.pixmap;
    if (picture.empty() || dst.empty() || !(opacity > 0)) return;
    if (picture.data.size() < size_t(picture.width) * picture.height * 4) return;
    const int64_t W = dst.width, H = dst.height;
    int64_t c0 = std::max<int64_t>(0, -x), c1 = std::min<int64_t>(picture.width, W - x);
    int64_t r0 = std::max<int64_t>(0, -y), r1 = std::min<int64_t>(picture.height, H - y);
    const ClipMask* mask = canvas.clip_mask() ? &*canvas.clip_mask() : nullptr;
    if (mask && (mask->width != dst.width || mask->height != dst.height)) mask = nullptr;
    if (mask) {
        // Outside the mask's box nothing shows.
        c0 = std::max(c0, int64_t(mask->x0) - x);
        c1 = std::min(c1, int64_t(mask->x1) - x);
        r0 = std::max(r0, int64_t(mask->y0) - y);
        r1 = std::min(r1, int64_t(mask->y1) - y);
    }
    std::optional<ClipMask> clip;
    if (mask) clip = *mask;
    if (c0 >= c1 || r0 >= r1) return;
    const uint32_t op = uint32_t(std::lround(std::min(opacity, 1.f) * 256));

    DrawCommand command{uint32_t(y + r0), uint32_t(y + r1), false, nullptr};
    if (keying(canvas)) {
        KeyHash k;
        k.add_u64(4).add(picture.width).add(picture.height);
        if (picture_key)
            k.add_u64(picture_key);
        else
            k.add_bytes(picture.data.data(), size_t(picture.width) * picture.height * 4);
        k.add(x).add(y).add(op);
        if (add_clip(k, clip)) command.key = k.value();
    }
    command.run = [&picture, x, y, c0, c1, op, clip](DrawTarget& target) {
        Pixmap& out = target.pixmap;
        target.begin_direct();
        for (int64_t row = int64_t(target.y0); row < int64_t(target.y1); ++row) {
            const int64_t r = row - y;
            const uint8_t* src = &picture.data[(size_t(r) * picture.width + size_t(c0)) * 4];
            uint8_t* dst_row = &out.data[(size_t(row) * out.width + size_t(x + c0)) * 4];
            const uint8_t* mrow = clip ? clip->row(uint32_t(row)) + size_t(x + c0 - int64_t(clip->x0)) : nullptr;
            blit_row(dst_row, src, mrow, op, size_t(c1 - c0));
        }
        target.end_direct();
    };
    submit_command(canvas, std::move(command));
}
