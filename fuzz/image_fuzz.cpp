// Covers, backgrounds, wallpapers, avatars and disc icons are pictures from anywhere: the format
// checks, the ICO reader and the decoders behind them must survive any bytes and never make a
// picture larger than its header allowed. The first byte picks the file name the format may be
// guessed from, so inputs without a signature reach every path; its other bits pick a size the
// picture is needed at, so that the decoders' shrinking paths (by eighths, scaled, averaged by
// boxes as rows are read) meet the same bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "gfx/imgutil.h"

namespace {

constexpr std::string_view kNames[] = {"a.png", "a.jpg", "a.gif", "a.bmp", "a.webp", "a.ico", "a", "a.txt"};
// Far below the program's own limits, so one input never takes more than the fuzzer allows.
constexpr PictureLimits kFuzzLimits{4'000'000, 4096};
// Small enough that most pictures are shrunk to fit, as the art worker shrinks them.
constexpr PictureLimits kFuzzShrinkLimits{65'536, 4096, true, true, UINT64_MAX, 8u << 20};

// Never more pixels, nor a longer side, than the limits allow, whatever the bytes said.
void check(const std::optional<RgbaImage>& picture, const PictureLimits& limits) {
    if (!picture) return;
    const uint64_t area = uint64_t(picture->width) * picture->height;
    if (area == 0 || area > limits.max_pixels || picture->width > limits.max_side || picture->height > limits.max_side ||
        picture->pixels.size() != area * 4)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view name = kNames[data[0] % std::size(kNames)];
    const std::span<const uint8_t> bytes(data + 1, size - 1);
    (void)image_format(bytes, name);
    check(decode_image(bytes, name, kFuzzLimits), kFuzzLimits);
    const uint32_t side = 1u + (data[0] >> 3) * 8u;
    const PictureNeed need = data[0] & 4 ? PictureNeed::cover(side, side / 2 + 1) : PictureNeed::within(side, side);
    check(decode_image(bytes, name, kFuzzShrinkLimits, need), kFuzzShrinkLimits);
    return 0;
}
