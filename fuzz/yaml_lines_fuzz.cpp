// RPCS3's vfs.yml and config.yml are the user's and RPCS3's files: the line tools must survive any
// text, and the firmware line they write must be the one read back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "launch/consoles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string folder = "/home/ana/.urvo_launcher/rpcs3/dev_flash/";
    std::string pointed = point_dev_flash_here(text, folder);
    if (yaml_unquote(pointed, "/dev_flash/") != folder) __builtin_trap();
    (void)yaml_unquote(text, "$(EmulatorDir)");

    const std::vector<std::string> names = {"Intel(R) UHD Graphics 630", "NVIDIA GeForce RTX 3060"};
    for (bool add : {true, false})
        if (auto changed = set_yaml_adapter(text, "NVIDIA GeForce RTX 3060", names, add); changed && changed->empty())
            __builtin_trap();

    // The first line as a key, and every line asked for it at a few indents.
    std::string_view key = text.substr(0, std::min(text.find('\n'), size_t(16)));
    (void)rewrite_yaml_line(text, key, "x: y");
    size_t start = 0;
    while (start < text.size()) {
        size_t end = std::min(text.find('\n', start), text.size());
        for (size_t indent : {0, 2, 4}) (void)yaml_line_value(text.substr(start, end - start), indent, "Renderer");
        start = end + 1;
    }
    (void)yaml_escape(text);
    return 0;
}
