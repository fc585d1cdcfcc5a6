// Steam's text key-value files come from the store client and from whoever can write into a
// library folder: the reader must survive any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sources/vdf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto root = parse_vdf(text);
    if (root) (void)vdf_find_nocase(*root, "libraryfolders");
    return 0;
}
