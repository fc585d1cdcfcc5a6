// What Sony's update service sends comes over plain HTTP: the update list, the size query's
// headers and the addresses in them must be read safely whatever bytes arrive.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "launch/firmware_download.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto check = [](std::string_view url) { return is_firmware_url(url, "ps3.update.playstation.net"); };
    if (auto url = firmware_url_in_list(text, check))
        if (!check(*url)) __builtin_trap();  // only an address that passed the check comes out
    (void)content_length_in(text);
    return 0;
}
