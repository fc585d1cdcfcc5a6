#pragma once
// Pictures: decoding files into 8-bit RGBA, shrinking them for their use, program icons, the
// conversion into premultiplied pixmaps for drawing, and PNG encoding.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/canvas.h"
#include "platform/memory.h"

struct IconBits;

// 8-bit RGBA with straight alpha, rows from the top, no padding.
struct RgbaImage {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;  // width * height * 4 bytes: r, g, b, a

    RgbaImage() = default;
    RgbaImage(uint32_t w, uint32_t h) : width(w), height(h) {
        const size_t bytes = size_t(w) * h * 4;
        pixels.reserve(bytes);
        populate_memory(pixels.data(), bytes);
        pixels.resize(bytes);
    }
    bool operator==(const RgbaImage&) const = default;
};

enum class ImageFormat : uint8_t { Png, Jpeg, Gif, Bmp, WebP, Ico };

// The most a picture's header may declare, in pixels in all and along either side. A picture
// beyond its limits is refused from its header, like a broken file, before anything is
// allocated for it.
struct PictureLimits {
    uint64_t max_pixels;
    uint32_t max_side;
    // A JPEG beyond these limits (but within kPictureLimits) is decoded at the largest eighth of its
    // size that fits them, as its decoder can do at a fraction of the cost; the picture comes out
    // that much smaller.
    bool jpeg_may_shrink = false;
    // A PNG (not interlaced) or a lossy WebP beyond these limits (but within kPictureLimits) that is
    // needed smaller is shrunk while it is decoded, its rows never held whole. The work is still
    // that of the whole picture: only for threads that may take the time. Pictures their codec
    // decodes whole (GIF, BMP, an interlaced PNG, an animated WebP) are then averaged down to
    // their need before they are handed over.
    bool stream_may_shrink = false;
    // A JPEG's decoder reads every byte of its compressed data, at any scale: beyond this many
    // bytes the picture costs more time than its decoded size says.
    uint64_t max_jpeg_data = UINT64_MAX;
    // A progressive JPEG holds the coefficients of the whole picture until its last scan, at any
    // scale (two bytes for each of its samples).
    uint64_t max_jpeg_coefficients = 96ull << 20;
};
// Any picture at all.
constexpr PictureLimits kPictureLimits{40'000'000, 16'384};
// What a caller that must answer at once may decode: the largest picture whose decoding and
// scaling still costs about a tenth of a second (a 4K UHD frame). Photos are JPEGs, and a camera's
// are larger than that: they come out shrunk to fit, unless their compressed data or their
// coefficients alone would cost more than that (a JPEG of noise takes about 25 ms a megabyte to
// read at any scale). The UI thread itself decodes nothing.
constexpr PictureLimits kUiPictureLimits{3840ull * 2160, 16'384, true, false, 6ull << 20, 16ull << 20};
// What the backdrop's art worker and the picture threads decode, and so what a chosen picture is
// checked against: any picture, those that are needed smaller shrunk as they are decoded; one that
// must be held whole at its full size no larger than about 64 MB.
constexpr PictureLimits kArtPictureLimits{16'000'000, 16'384, true, true};
// A PS3 disc's ICON0.PNG; real ones are 320 x 176.
constexpr PictureLimits kDiscIconLimits{4'000'000, 16'384};

// What the decodes under way may hold at once for pictures held at their full size (a GIF, a BMP,
// a lossless WebP, a progressive JPEG's coefficients); a decode that would go past it waits for
// others to finish, one larger than all of it runs alone. With the picture threads' other memory
// this keeps ten 4K covers arriving at once within 150 MB over what the launcher holds without them.
inline constexpr uint64_t kDecodeMemory = 80ull << 20;

// How large a picture is needed: decoders that can leave detail out (a JPEG by eighths, a WebP
// scaled, a PNG averaged as it is read) decode it no smaller than this, which is all that its
// later scaling reads anyway.
struct PictureNeed {
    enum class Fit : uint8_t { Whole, Within, Cover };
    Fit fit = Fit::Whole;
    uint32_t width = 0, height = 0;

    static PictureNeed whole() { return {}; }
    // Both sides at most these.
    static PictureNeed within(uint32_t w, uint32_t h) { return {Fit::Within, w, h}; }
    // Both sides at least these (or the whole picture, when it is smaller).
    static PictureNeed cover(uint32_t w, uint32_t h) { return {Fit::Cover, w, h}; }
    // The scale (at most 1) a picture of w x h is needed at.
    double scale(uint32_t w, uint32_t h) const;
};
bool within_picture_limits(uint64_t width, uint64_t height, const PictureLimits& limits = kPictureLimits);

// The format from the first bytes, else from the name's extension.
std::optional<ImageFormat> image_format(std::span<const uint8_t> bytes, std::string_view name);
// Decodes a picture held in memory; the name only serves the format guess. The work is bounded
// by the pixels the header declares: data a picture does not need is never decoded.
// A need smaller than the picture lets the decoder hand back a smaller one (never smaller than the
// need); its caller scales it the rest of the way.
std::optional<RgbaImage> decode_image(std::span<const uint8_t> bytes, std::string_view name,
                                      const PictureLimits& limits = kPictureLimits, PictureNeed need = {});

// Why a picture held in memory does not decode within the limits, in words for the log.
std::string picture_refusal(std::span<const uint8_t> bytes, std::string_view name, const PictureLimits& limits);

// A picture file (at most kPictureFileCap bytes, a plain file), or why it gives no picture.
std::expected<RgbaImage, std::string> read_picture(std::string_view path, const PictureLimits& limits,
                                                   PictureNeed need = {});
// The same without the reason. The limits default to what the UI thread may decode.
std::optional<RgbaImage> load_image(std::string_view path, const PictureLimits& limits = kUiPictureLimits,
                                    PictureNeed need = {});
// Whether the file gives a picture that the picture threads would draw (kArtPictureLimits), decoded
// no larger than a check needs. It takes as long as their decode: never on the UI thread.
bool picture_opens(std::string_view path);
// Shrinking a picture for a use that needs both sides at most max (a colour sample, a thumbnail):
// what to decode, then the rest of the way by area averaging; never enlarged.
PictureNeed fit_need(uint32_t max);
RgbaImage shrink_to_fit(RgbaImage picture, uint32_t max);
// Scaling a picture for a use that covers width x height (a tile's cover): what to decode, then
// scaled (triangle filter) to the smallest size that covers twice the target, when larger; left as
// it is when that would make it larger than the limits.
PictureNeed cover_need(uint32_t width, uint32_t height);
RgbaImage scale_to_cover(RgbaImage picture, uint32_t width, uint32_t height, const PictureLimits& limits);

// The program's icon (its own 256-pixel icon, else the shell's icon for the file); none where the
// system offers no icons, at no cost (no file is looked at).
std::optional<RgbaImage> program_icon(std::string_view path);
// An icon's pixels as the system reads them, turned into RGBA (transparency from the alpha bytes,
// else from the mask).
std::optional<RgbaImage> icon_to_rgba(const IconBits& icon);

// Premultiplied (c * a + 127) / 255, in the canvas's pixel layout.
Pixmap premultiply(const RgbaImage& image);
// Back to straight RGBA (for writing frames to files).
RgbaImage pixmap_to_image(const Pixmap& pixmap);

std::expected<std::string, std::string> encode_png(const RgbaImage& image);

// Blurred with a Gaussian of the standard deviation over 31 taps (weights summing to 1), across and
// then down, each channel on its own; edges repeat the outermost pixel. Each channel is rounded
// back to 0..255.
RgbaImage gaussian_blur(const RgbaImage& image, float sigma);
// Draws src over dst (source over, straight alpha) with its top-left corner at x, y; what falls
// outside dst is cut off.
void composite_over(RgbaImage& dst, const RgbaImage& src, int64_t x, int64_t y);
