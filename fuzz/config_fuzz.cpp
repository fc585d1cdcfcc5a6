// config.json is the user's file, edited by hand at times: the reader must survive any bytes, and
// what it reads must be written and read back to the very same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/config.h"
#include "core/config_json.h"
#include "core/log.h"

// Skipped games are logged; thousands of lines a second would only slow the search.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    set_log_echo(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Config config = default_config();
    if (!load_config_text(config, std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
    const std::string saved = config_text(config);
    Config again = default_config();
    if (!load_config_text(again, saved)) __builtin_trap();
    if (config_text(again) != saved) __builtin_trap();
    return 0;
}
