/*
 * Brings picture files and system icons into straight RGBA and prepares them for use. A file is
 * read under a size cap, decoded from memory with the caller's limits and need, and the result can
 * then be scaled, blurred, composited, premultiplied for the canvas or encoded as PNG. Scaling
 * comes in pairs: fit_need or cover_need goes into the decode, and shrink_to_fit or scale_to_cover
 * with the same sizes finishes the work. The functions share no state, and composite_over alone
 * changes a picture in place.
 */
#include "gfx/imgutil.h"

#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "gfx/resample.h"
#include "platform/fs.h"
#include "platform/icon.h"

namespace {

// Rounds half away from zero into u32 (negative and NaN give 0, large values saturate), at least 1.
uint32_t side(double v) {
    double r = std::round(v);
    uint32_t out;
    // NaN and values outside the range are sorted out before the cast, because converting them
    // from double to uint32_t is undefined.
    if (std::isnan(r) || r <= 0)
        out = 0;
    else if (r >= 4294967295.0)
        out = std::numeric_limits<uint32_t>::max();
    else
        out = uint32_t(r);
    // A 1000 x 1 picture shrunk to a side of 100 would have height 0.1, which rounds to 0; it
    // becomes 1, so the result still has pixels.
    return std::max(out, 1u);
}

// Where a thread's time is bounded (a bound on a JPEG's data), no picture it decodes needs a
// larger file than that bound or its pixels' own bytes (a 4K picture of noise takes about 33 MB as
// a PNG, a BMP or a lossless WebP): a larger file is refused from its size, before it is read.
uint64_t file_cap(const PictureLimits& limits) {
    if (limits.max_jpeg_data == UINT64_MAX) return kPictureFileCap;
    // Four bytes a pixel plus 4 MiB of slack: for kUiPictureLimits that is 33,177,600 + 4,194,304
    // = 37,371,904 bytes, more than its 6 MiB JPEG bound, so the larger figure counts unless
    // kPictureFileCap is smaller still.
    const uint64_t pixels_bytes = limits.max_pixels * 4 + (4u << 20);
    return std::min(kPictureFileCap, std::max(limits.max_jpeg_data, pixels_bytes));
}

}  // namespace

std::expected<RgbaImage, std::string> read_picture(std::string_view path, const PictureLimits& limits, PictureNeed need) {
    auto bytes = read_file(path, file_cap(limits));
    if (!bytes) return std::unexpected("could not be read: " + bytes.error());
    // Only a view: the bytes stay owned by the read result, which must live until both the decode
    // and the refusal text are done.
    const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
    if (auto picture = decode_image(data, path, limits, need)) return std::move(*picture);
    // The reason is worked out from the same bytes only after a decode has failed, so a picture
    // that opens pays nothing for it.
    return std::unexpected(picture_refusal(data, path, limits));
}

std::optional<RgbaImage> load_image(std::string_view path, const PictureLimits& limits, PictureNeed need) {
    auto bytes = read_file(path, file_cap(limits));
    if (!bytes) return std::nullopt;
    return decode_image(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()),
                        path, limits, need);
}

bool picture_opens(std::string_view path) {
    return load_image(path, kArtPictureLimits, PictureNeed::within(64, 64)).has_value();
}

PictureNeed fit_need(uint32_t max) { return PictureNeed::within(max, max); }

RgbaImage shrink_to_fit(RgbaImage img, uint32_t max) {
    // Sides already within max return here, which is what keeps the picture from being enlarged.
    if (img.width <= max && img.height <= max) return img;
    // The smaller ratio makes both sides fit: 4000 x 3000 with max 1000 gives min(0.25, 0.333) =
    // 0.25, so 1000 x 750.
    double s = std::fmin(double(max) / img.width, double(max) / img.height);
    return resize_image(img, side(img.width * s), side(img.height * s), ResizeFilter::Area);
}

PictureNeed cover_need(uint32_t width, uint32_t height) {
    // Doubled as double, since twice a large uint32_t would wrap; 3,000,000,000 becomes
    // 6,000,000,000 and is then held at 4,294,967,295 for the cast.
    double tw = 2.0 * width, th = 2.0 * height;
    return PictureNeed::cover(uint32_t(std::min(tw, 4294967295.0)), uint32_t(std::min(th, 4294967295.0)));
}

RgbaImage scale_to_cover(RgbaImage img, uint32_t width, uint32_t height, const PictureLimits& limits) {
    double tw = 2.0 * width, th = 2.0 * height;
    // Both sides must be within twice the target to be left alone. With one side over, the picture
    // is still scaled and may grow: 800 x 300 for a 200 x 200 tile has scale max(0.5, 1.333) and
    // becomes 1067 x 400.
    if (img.width <= tw && img.height <= th) return img;
    // The larger ratio makes both sides reach the doubled target: 1000 x 800 for a 200 x 200 tile
    // gives max(0.4, 0.5) = 0.5, so 500 x 400.
    double s = std::fmax(tw / img.width, th / img.height);
    uint32_t nw = side(img.width * s), nh = side(img.height * s);
    // A long thin picture for a tile would be enlarged without bound (20000 x 20 becomes
    // 400000 x 400 for a 200 x 200 tile); past the limits it stays as it is.
    if (!within_picture_limits(nw, nh, limits)) return img;
    return resize_image(img, nw, nh, ResizeFilter::Triangle);
}

std::optional<RgbaImage> program_icon(std::string_view path) {
    if (!program_icons_offered()) return std::nullopt;
    // An icon that is extracted but cannot be converted also falls through to the shell's icon.
    if (auto bits = extract_program_icon(path))
        if (auto img = icon_to_rgba(*bits)) return img;
    if (auto bits = shell_file_icon(path)) return icon_to_rgba(*bits);
    return std::nullopt;
}

std::optional<RgbaImage> icon_to_rgba(const IconBits& icon) {
    // Checked while the sizes are still signed: a negative side cast to size_t would turn into a
    // huge count.
    if (icon.width <= 0 || icon.height <= 0) return std::nullopt;
    size_t n = size_t(icon.width) * size_t(icon.height);
    if (icon.colour.empty() || icon.colour.size() < n * 4) return std::nullopt;
    const uint8_t* c = icon.colour.data();
    // One non-zero alpha byte is enough to take the alpha channel as real. When they are all zero,
    // using them would make the whole icon invisible, so the mask decides instead, or the icon is
    // opaque.
    bool any_alpha = false;
    for (size_t i = 0; i < n && !any_alpha; ++i) any_alpha = c[i * 4 + 3] != 0;
    // A mask too short for four bytes a pixel is treated as absent, as the loop below would read
    // past its end.
    const std::vector<uint8_t>* mask = icon.mask && icon.mask->size() >= n * 4 ? &*icon.mask : nullptr;
    RgbaImage out(uint32_t(icon.width), uint32_t(icon.height));
    for (size_t i = 0; i < n; ++i) {
        uint8_t* o = &out.pixels[i * 4];
        // The colour bytes come as b, g, r, a, so the first and third change places.
        o[0] = c[i * 4 + 2];
        o[1] = c[i * 4 + 1];
        o[2] = c[i * 4];
        if (any_alpha)
            o[3] = c[i * 4 + 3];
        else if (!mask)
            o[3] = 255;
        else
            o[3] = (*mask)[i * 4] != 0 ? 0 : 255;  // white mask pixels are transparent
    }
    return out;
}

Pixmap premultiply(const RgbaImage& image) {
    Pixmap out(image.width, image.height);
    size_t n = size_t(image.width) * image.height;
    const uint8_t* in = image.pixels.data();
    uint8_t* o = out.data.data();
    for (size_t i = 0; i < n; ++i) {
        uint32_t a = in[i * 4 + 3];
        // The pixmap holds b, g, r, a, hence the crossed indices. Adding 127 rounds to nearest:
        // 200 at alpha 128 gives (25600 + 127) / 255 = 100.
        o[i * 4 + 0] = uint8_t((in[i * 4 + 2] * a + 127) / 255);
        o[i * 4 + 1] = uint8_t((in[i * 4 + 1] * a + 127) / 255);
        o[i * 4 + 2] = uint8_t((in[i * 4 + 0] * a + 127) / 255);
        o[i * 4 + 3] = uint8_t(a);
    }
    return out;
}

RgbaImage pixmap_to_image(const Pixmap& pixmap) {
    RgbaImage out(pixmap.width, pixmap.height);
    size_t n = size_t(pixmap.width) * pixmap.height;
    const uint8_t* in = pixmap.data.data();
    uint8_t* o = out.pixels.data();
    for (size_t i = 0; i < n; ++i) {
        uint32_t a = in[i * 4 + 3];
        // Alpha 0 has no colour to recover and would divide by zero. The cap catches a channel
        // larger than its alpha. The round trip loses a little: 200 at alpha 128 was stored as 100
        // and comes back as (25500 + 64) / 128 = 199.
        auto un = [a](uint32_t c) { return a == 0 ? uint8_t(0) : uint8_t(std::min<uint32_t>(255, (c * 255 + a / 2) / a)); };
        o[i * 4 + 0] = un(in[i * 4 + 2]);
        o[i * 4 + 1] = un(in[i * 4 + 1]);
        o[i * 4 + 2] = un(in[i * 4 + 0]);
        o[i * 4 + 3] = uint8_t(a);
    }
    return out;
}

std::expected<std::string, std::string> encode_png(const RgbaImage& image) {
    // The width bound keeps the row stride, width * 4, within an int: at most 134,217,727 * 4 =
    // 536,870,908.
    if (image.width == 0 || image.height == 0 || image.width > 0x1FFFFFFF / 4 ||
        image.height > uint32_t(std::numeric_limits<int>::max()) ||
        image.pixels.size() < size_t(image.width) * image.height * 4)
        return std::unexpected("the picture cannot be written as PNG");
    std::string out;
    // Captures nothing, so that it converts to the plain function pointer stb takes; the string
    // travels through ctx. It appends, as the data may come in several pieces.
    auto sink = [](void* ctx, void* data, int size) {
        static_cast<std::string*>(ctx)->append(static_cast<const char*>(data), size_t(size));
    };
    if (!stbi_write_png_to_func(sink, &out, int(image.width), int(image.height), 4, image.pixels.data(),
                                int(image.width * 4)))
        return std::unexpected("PNG encoding failed");
    return out;
}

namespace {

constexpr int kBlurReach = 15;  // 31 taps

// One pass of the blur along rows (step 4: across) or columns (step 4 * width: down).
void blur_pass(const std::vector<float>& in, std::vector<float>& out, uint32_t lines, uint32_t length,
               size_t line_step, size_t step, const float* weights) {
    // `in` and `out` must be different buffers, since each sum reads neighbours that an in-place
    // pass would already have overwritten.
    for (uint32_t line = 0; line < lines; ++line) {
        const size_t base = size_t(line) * line_step;
        for (uint32_t i = 0; i < length; ++i) {
            float acc[4] = {0, 0, 0, 0};
            for (int k = -kBlurReach; k <= kBlurReach; ++k) {
                // Signed, because i + k goes below 0 near the start; the clamp then repeats the
                // edge pixel. It needs a length of at least 1, which gaussian_blur ensures by
                // returning early on an empty picture.
                int64_t j = std::clamp<int64_t>(int64_t(i) + k, 0, int64_t(length) - 1);
                const float* p = &in[base + size_t(j) * step];
                const float w = weights[k + kBlurReach];
                for (int c = 0; c < 4; ++c) acc[c] += w * p[c];
            }
            float* o = &out[base + size_t(i) * step];
            for (int c = 0; c < 4; ++c) o[c] = acc[c];
        }
    }
}

}  // namespace

RgbaImage gaussian_blur(const RgbaImage& image, float sigma) {
    const size_t n = size_t(image.width) * image.height;
    if (n == 0 || image.pixels.size() < n * 4) return image;
    float weights[2 * kBlurReach + 1];
    double sum = 0;
    for (int k = -kBlurReach; k <= kBlurReach; ++k) {
        // With sigma 0 or less only the centre tap counts, which leaves the picture as it is and
        // avoids dividing by zero.
        double w = sigma > 0 ? std::exp(-double(k) * k / (2.0 * sigma * sigma)) : (k == 0 ? 1.0 : 0.0);
        weights[k + kBlurReach] = float(w);
        sum += w;
    }
    // Without this a flat area would change brightness, since the raw weights do not sum to 1.
    for (float& w : weights) w = float(w / sum);
    std::vector<float> a(image.pixels.begin(), image.pixels.begin() + ptrdiff_t(n * 4)), b(n * 4);
    // Across from a to b, then down from b back to a. The values stay floats between the passes,
    // so rounding happens once, at the end.
    blur_pass(a, b, image.height, image.width, size_t(image.width) * 4, 4, weights);
    blur_pass(b, a, image.width, image.height, 4, size_t(image.width) * 4, weights);
    RgbaImage out(image.width, image.height);
    for (size_t i = 0; i < n * 4; ++i) out.pixels[i] = uint8_t(std::clamp(std::round(a[i]), 0.f, 255.f));
    return out;
}

void composite_over(RgbaImage& dst, const RgbaImage& src, int64_t x, int64_t y) {
    // The part of src that lies on dst, in dst's coordinates: x = -10 with src 50 wide and dst 30
    // wide gives columns 0 to 30, read from src column 10 on. No overlap leaves the loops empty.
    const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
    const int64_t x1 = std::min<int64_t>(x + int64_t(src.width), dst.width);
    const int64_t y1 = std::min<int64_t>(y + int64_t(src.height), dst.height);
    for (int64_t row = y0; row < y1; ++row) {
        const uint8_t* s = &src.pixels[(size_t(row - y) * src.width + size_t(x0 - x)) * 4];
        uint8_t* d = &dst.pixels[(size_t(row) * dst.width + size_t(x0)) * 4];
        for (int64_t col = x0; col < x1; ++col, s += 4, d += 4) {
            const float sa = s[3] / 255.f, da = d[3] / 255.f;
            const float oa = sa + da * (1 - sa);
            // Both pixels are transparent here, and the colour formula below would divide by zero.
            if (oa <= 0) {
                std::fill(d, d + 4, uint8_t(0));
                continue;
            }
            // Dividing by the result's alpha brings the colour back to straight alpha: 200 at
            // alpha 51 (0.2) over an opaque 100 gives (40 + 80) / 1 = 120.
            for (int c = 0; c < 3; ++c)
                d[c] = uint8_t(std::clamp((s[c] * sa + d[c] * da * (1 - sa)) / oa + 0.5f, 0.f, 255.f));
            d[3] = uint8_t(std::clamp(oa * 255.f + 0.5f, 0.f, 255.f));
        }
    }
}
