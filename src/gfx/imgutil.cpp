#include "gfx/imgutil.h"

#include <stb_image_write.h>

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
    if (std::isnan(r) || r <= 0)
        out = 0;
    else if (r >= 4294967295.0)
        out = std::numeric_limits<uint32_t>::max();
    else
        out = uint32_t(r);
    return std::max(out, 1u);
}

}  // namespace

std::optional<RgbaImage> load_image(std::string_view path) {
    auto bytes = read_file(path);
    if (!bytes) return std::nullopt;
    return decode_image(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()),
                        path);
}

std::optional<RgbaImage> load_image_fit(std::string_view path, uint32_t max) {
    auto img = load_image(path);
    if (!img) return std::nullopt;
    if (img->width <= max && img->height <= max) return img;
    double s = std::fmin(double(max) / img->width, double(max) / img->height);
    return resize_image(*img, side(img->width * s), side(img->height * s), ResizeFilter::Area);
}

std::optional<RgbaImage> load_image_cover(std::string_view path, uint32_t width, uint32_t height) {
    auto img = load_image(path);
    if (!img) return std::nullopt;
    double tw = 2.0 * width, th = 2.0 * height;
    if (img->width <= tw && img->height <= th) return img;
    double s = std::fmax(tw / img->width, th / img->height);
    uint32_t nw = side(img->width * s), nh = side(img->height * s);
    // A long thin picture for a tile would be enlarged without bound (20000 x 20 becomes
    // 400000 x 400 for a 200 x 200 tile); past the decoder's memory limit it stays as it is.
    if (!within_decode_limit(nw, nh)) return img;
    return resize_image(*img, nw, nh, ResizeFilter::Triangle);
}

std::optional<RgbaImage> program_icon(std::string_view path) {
    if (auto bits = extract_program_icon(path))
        if (auto img = icon_to_rgba(*bits)) return img;
    if (auto bits = shell_file_icon(path)) return icon_to_rgba(*bits);
    return std::nullopt;
}

std::optional<RgbaImage> icon_to_rgba(const IconBits& icon) {
    if (icon.width <= 0 || icon.height <= 0) return std::nullopt;
    size_t n = size_t(icon.width) * size_t(icon.height);
    if (icon.colour.empty() || icon.colour.size() < n * 4) return std::nullopt;
    const uint8_t* c = icon.colour.data();
    bool any_alpha = false;
    for (size_t i = 0; i < n && !any_alpha; ++i) any_alpha = c[i * 4 + 3] != 0;
    const std::vector<uint8_t>* mask = icon.mask && icon.mask->size() >= n * 4 ? &*icon.mask : nullptr;
    RgbaImage out(uint32_t(icon.width), uint32_t(icon.height));
    for (size_t i = 0; i < n; ++i) {
        uint8_t* o = &out.pixels[i * 4];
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
        auto un = [a](uint32_t c) { return a == 0 ? uint8_t(0) : uint8_t(std::min<uint32_t>(255, (c * 255 + a / 2) / a)); };
        o[i * 4 + 0] = un(in[i * 4 + 2]);
        o[i * 4 + 1] = un(in[i * 4 + 1]);
        o[i * 4 + 2] = un(in[i * 4 + 0]);
        o[i * 4 + 3] = uint8_t(a);
    }
    return out;
}

std::expected<std::string, std::string> encode_png(const RgbaImage& image) {
    if (image.width == 0 || image.height == 0 || image.width > 0x1FFFFFFF / 4 ||
        image.height > uint32_t(std::numeric_limits<int>::max()) ||
        image.pixels.size() < size_t(image.width) * image.height * 4)
        return std::unexpected("the picture cannot be written as PNG");
    std::string out;
    auto sink = [](void* ctx, void* data, int size) {
        static_cast<std::string*>(ctx)->append(static_cast<const char*>(data), size_t(size));
    };
    if (!stbi_write_png_to_func(sink, &out, int(image.width), int(image.height), 4, image.pixels.data(),
                                int(image.width * 4)))
        return std::unexpected("PNG encoding failed");
    return out;
}
