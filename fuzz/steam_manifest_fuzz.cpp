// Steam's install records and its users' play times come from whoever can write into a library or
// the Steam folder: the readers must survive any bytes, and a record they take must name a game
// whose folder stays inside the library.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/pathutil.h"
#include "sources/steam.h"
#include "sources/store_files.h"
#include "sources/vdf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = decode_utf8_lossy(std::string_view(reinterpret_cast<const char*>(data), size));
    if (auto record = read_steam_manifest(text)) {
        if (record->name.empty() || !is_valid_steam_appid(record->appid)) __builtin_trap();
        if (!within_store_limit(record->name) || !within_store_limit(record->installdir)) __builtin_trap();
        const std::string common = "C:\\Steam\\steamapps\\common";
        const std::string install = normalize_path(join_path(common, record->installdir));
        if (!install.starts_with(common)) __builtin_trap();  // the folder climbed out of the library
    }
    if (auto times = play_times_in(text))
        for (const auto& [appid, played] : *times)
            if (appid.empty() || !(played.first > 0 || played.second > 0)) __builtin_trap();
    (void)library_paths_in(text);
    return 0;
}
