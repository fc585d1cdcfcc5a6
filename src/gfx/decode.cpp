// Picture decoders: PNG, JPEG, GIF and BMP through stb_image, WebP through libwebp, ICO read here
// (the largest entry; PNG entries through stb). Every decoder checks the size in the picture's
// header against the memory limit before it allocates anything for the pixels.
#include <stb_image.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/pathutil.h"
#include "core/unicode.h"
#include "gfx/imgutil.h"

namespace {

using Bytes = std::span<const uint8_t>;

bool starts_with(Bytes b, std::string_view sig, size_t at = 0) {
    return b.size() >= at + sig.size() && std::memcmp(b.data() + at, sig.data(), sig.size()) == 0;
}

bool is_png(Bytes b) { return starts_with(b, "\x89PNG\r\n\x1a\n"); }
bool is_jpeg(Bytes b) { return starts_with(b, "\xFF\xD8\xFF"); }
bool is_gif(Bytes b) { return starts_with(b, "GIF87a") || starts_with(b, "GIF89a"); }
bool is_bmp(Bytes b) { return starts_with(b, "BM"); }
bool is_webp(Bytes b) { return starts_with(b, "RIFF") && starts_with(b, "WEBP", 8); }
bool is_ico(Bytes b) { return starts_with(b, std::string_view("\0\0\1\0", 4)); }

uint16_t le16(Bytes b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }
uint32_t le32(Bytes b, size_t at) {
    return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}

std::optional<RgbaImage> decode_stb(Bytes b, uint64_t limit) {
    if (b.empty() || b.size() > size_t(std::numeric_limits<int>::max())) return std::nullopt;
    int w = 0, h = 0, comp = 0;
    if (!stbi_info_from_memory(b.data(), int(b.size()), &w, &h, &comp)) return std::nullopt;
    if (w <= 0 || h <= 0 || !within_decode_limit(uint64_t(w), uint64_t(h), limit)) return std::nullopt;
    int w2 = 0, h2 = 0;
    unsigned char* px = stbi_load_from_memory(b.data(), int(b.size()), &w2, &h2, &comp, 4);
    if (!px) return std::nullopt;
    std::optional<RgbaImage> out;
    if (w2 == w && h2 == h) {
        out.emplace(uint32_t(w), uint32_t(h));
        std::memcpy(out->pixels.data(), px, out->pixels.size());
    }
    stbi_image_free(px);
    return out;
}

std::optional<RgbaImage> decode_webp(Bytes b, uint64_t limit) {
    WebPBitstreamFeatures f;
    if (WebPGetFeatures(b.data(), b.size(), &f) != VP8_STATUS_OK) return std::nullopt;
    if (f.width <= 0 || f.height <= 0 || !within_decode_limit(uint64_t(f.width), uint64_t(f.height), limit))
        return std::nullopt;
    RgbaImage img(uint32_t(f.width), uint32_t(f.height));
    if (!f.has_animation) {
        if (!WebPDecodeRGBAInto(b.data(), b.size(), img.pixels.data(), img.pixels.size(), int(img.width * 4)))
            return std::nullopt;
        return img;
    }
    // An animation shows its first frame.
    WebPAnimDecoderOptions opt;
    if (!WebPAnimDecoderOptionsInit(&opt)) return std::nullopt;
    opt.color_mode = MODE_RGBA;
    opt.use_threads = 0;
    WebPData data{b.data(), b.size()};
    WebPAnimDecoder* dec = WebPAnimDecoderNew(&data, &opt);
    if (!dec) return std::nullopt;
    std::optional<RgbaImage> out;
    WebPAnimInfo info;
    uint8_t* frame = nullptr;
    int timestamp = 0;
    if (WebPAnimDecoderGetInfo(dec, &info) && info.canvas_width == img.width && info.canvas_height == img.height &&
        WebPAnimDecoderGetNext(dec, &frame, &timestamp) && frame) {
        std::memcpy(img.pixels.data(), frame, img.pixels.size());
        out = std::move(img);
    }
    WebPAnimDecoderDelete(dec);
    return out;
}

// A device-independent bitmap entry of an icon: colour rows bottom-up, then the 1-bit AND mask.
std::optional<RgbaImage> decode_dib(Bytes b, uint64_t limit) {
    if (b.size() < 40) return std::nullopt;
    uint32_t header = le32(b, 0);
    if (header < 40 || header > b.size()) return std::nullopt;
    int32_t width = int32_t(le32(b, 4)), height2 = int32_t(le32(b, 8));
    uint16_t bpp = le16(b, 14);
    uint32_t compression = le32(b, 16), colours_used = le32(b, 32);
    if (compression != 0 || width <= 0 || height2 == 0 || height2 == std::numeric_limits<int32_t>::min())
        return std::nullopt;
    bool top_down = height2 < 0;
    uint32_t w = uint32_t(width), h = uint32_t(std::abs(height2) / 2);
    if (h == 0 || !within_decode_limit(w, h, limit)) return std::nullopt;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return std::nullopt;
    uint64_t palette = 0;
    if (bpp <= 8) {
        palette = colours_used ? std::min<uint64_t>(colours_used, 1u << bpp) : (1u << bpp);
    }
    uint64_t pixels_at = uint64_t(header) + palette * 4;
    uint64_t xor_stride = (uint64_t(w) * bpp + 31) / 32 * 4;
    uint64_t and_stride = (uint64_t(w) + 31) / 32 * 4;
    uint64_t and_at = pixels_at + xor_stride * h;
    if (and_at > b.size()) return std::nullopt;  // truncated: refused before allocating
    bool has_mask = and_at + and_stride * h <= b.size();

    RgbaImage img(w, h);
    bool any_alpha = false;
    for (uint32_t y = 0; y < h; ++y) {
        uint32_t src_row = top_down ? y : h - 1 - y;
        const uint8_t* row = b.data() + pixels_at + xor_stride * src_row;
        uint8_t* out = &img.pixels[size_t(y) * w * 4];
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t r, g, bl, a = 255;
            if (bpp == 32) {
                bl = row[x * 4];
                g = row[x * 4 + 1];
                r = row[x * 4 + 2];
                a = row[x * 4 + 3];
                any_alpha = any_alpha || a != 0;
            } else if (bpp == 24) {
                bl = row[x * 3];
                g = row[x * 3 + 1];
                r = row[x * 3 + 2];
            } else {
                uint32_t bit = x * bpp;
                uint32_t v = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                if (v >= palette) v = 0;
                const uint8_t* p = b.data() + header + size_t(v) * 4;
                bl = p[0];
                g = p[1];
                r = p[2];
            }
            out[x * 4] = r;
            out[x * 4 + 1] = g;
            out[x * 4 + 2] = bl;
            out[x * 4 + 3] = a;
        }
    }
    // Colour without alpha takes its transparency from the mask (set bits are transparent).
    if (bpp == 32 && any_alpha) return img;
    for (uint32_t y = 0; y < h; ++y) {
        uint32_t src_row = top_down ? y : h - 1 - y;
        const uint8_t* mask = has_mask ? b.data() + and_at + and_stride * src_row : nullptr;
        uint8_t* out = &img.pixels[size_t(y) * w * 4];
        for (uint32_t x = 0; x < w; ++x) {
            bool clear = mask && ((mask[x / 8] >> (7 - x % 8)) & 1);
            out[x * 4 + 3] = clear ? 0 : 255;
        }
    }
    return img;
}

std::optional<RgbaImage> decode_ico(Bytes b, uint64_t limit) {
    if (b.size() < 6 || le16(b, 0) != 0 || le16(b, 2) != 1) return std::nullopt;
    uint16_t count = le16(b, 4);
    if (count == 0 || 6 + size_t(count) * 16 > b.size()) return std::nullopt;
    // The largest entry (0 in the directory means 256), then the deepest colour; the first of equals.
    size_t best = 0;
    uint64_t best_area = 0;
    uint16_t best_bpp = 0;
    for (size_t i = 0; i < count; ++i) {
        size_t at = 6 + i * 16;
        uint64_t w = b[at] ? b[at] : 256, h = b[at + 1] ? b[at + 1] : 256;
        uint16_t bpp = le16(b, at + 6);
        if (i == 0 || w * h > best_area || (w * h == best_area && bpp > best_bpp)) {
            best = i;
            best_area = w * h;
            best_bpp = bpp;
        }
    }
    size_t at = 6 + best * 16;
    uint64_t size = le32(b, at + 8), offset = le32(b, at + 12);
    if (offset >= b.size()) return std::nullopt;
    size = std::min<uint64_t>(size, b.size() - offset);
    Bytes entry = b.subspan(size_t(offset), size_t(size));
    if (is_png(entry)) return decode_stb(entry, limit);
    return decode_dib(entry, limit);
}

}  // namespace

bool within_decode_limit(uint64_t width, uint64_t height, uint64_t limit) {
    if (width == 0 || height == 0) return true;
    if (width > limit || height > limit) return false;
    return width * height * 4 <= limit;
}

std::optional<ImageFormat> image_format(std::span<const uint8_t> b, std::string_view name) {
    if (is_png(b)) return ImageFormat::Png;
    if (is_jpeg(b)) return ImageFormat::Jpeg;
    if (is_gif(b)) return ImageFormat::Gif;
    if (is_webp(b)) return ImageFormat::WebP;
    if (is_bmp(b)) return ImageFormat::Bmp;
    if (is_ico(b)) return ImageFormat::Ico;
    std::string file = file_name(name);
    size_t dot = file.rfind('.');
    if (dot == std::string::npos) return std::nullopt;
    std::string ext = unicode_lower(file.substr(dot + 1));
    if (ext == "png") return ImageFormat::Png;
    if (ext == "jpg" || ext == "jpeg" || ext == "jfif") return ImageFormat::Jpeg;
    if (ext == "gif") return ImageFormat::Gif;
    if (ext == "bmp") return ImageFormat::Bmp;
    if (ext == "webp") return ImageFormat::WebP;
    if (ext == "ico") return ImageFormat::Ico;
    return std::nullopt;
}

std::optional<RgbaImage> decode_image(std::span<const uint8_t> b, std::string_view name, uint64_t limit) {
    auto format = image_format(b, name);
    if (!format) return std::nullopt;
    // Each decoder gets only data that carries its own signature, so a format guessed from the
    // name never lets another decoder try the bytes.
    switch (*format) {
        case ImageFormat::Png: return is_png(b) ? decode_stb(b, limit) : std::nullopt;
        case ImageFormat::Jpeg: return is_jpeg(b) ? decode_stb(b, limit) : std::nullopt;
        case ImageFormat::Gif: return is_gif(b) ? decode_stb(b, limit) : std::nullopt;
        case ImageFormat::Bmp: return is_bmp(b) ? decode_stb(b, limit) : std::nullopt;
        case ImageFormat::WebP: return is_webp(b) ? decode_webp(b, limit) : std::nullopt;
        case ImageFormat::Ico: return is_ico(b) ? decode_ico(b, limit) : std::nullopt;
    }
    return std::nullopt;
}
