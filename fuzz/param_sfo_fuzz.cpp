// PARAM.SFO comes from a disc image or a game folder: any bytes, with offsets that point anywhere.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "launch/discimage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SfoMap map = parse_param_sfo(std::string_view(reinterpret_cast<const char*>(data), size));
    if (map.size() > 512) __builtin_trap();
    return 0;
}
