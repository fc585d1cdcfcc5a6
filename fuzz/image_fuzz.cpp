// Covers, backgrounds, wallpapers, avatars and disc icons are pictures from anywhere: the format
// checks, the ICO reader and the decoders behind them must survive any bytes and never make a
// picture larger than its header allowed. The first byte picks the file name the format may be
// guessed from, so inputs without a signature reach every path.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "gfx/imgutil.h"

namespace {

constexpr std::string_view kNames[] = {"a.png", "a.jpg", "a.gif", "a.bmp", "a.webp", "a.ico", "a", "a.txt"};
// Far below the program's own limits, so one input never takes more than the fuzzer allows.
constexpr PictureLimits kFuzzLimits{4'000'000, 4096};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view name = kNames[data[0] % std::size(kNames)];
    const std::span<const uint8_t> bytes(data + 1, size - 1);
    (void)image_format(bytes, name);
    if (auto picture = decode_image(bytes, name, kFuzzLimits)) {
        // Never more pixels, nor a longer side, than the limits allow, whatever the bytes said.
        const uint64_t area = uint64_t(picture->width) * picture->height;
        if (area == 0 || area > kFuzzLimits.max_pixels || picture->width > kFuzzLimits.max_side ||
            picture->height > kFuzzLimits.max_side || picture->pixels.size() != area * 4)
            __builtin_trap();
    }
    return 0;
}
