// Epic's install manifests and its install list are JSON that the store client, or anyone with the
// user's rights, writes: the readers must survive any bytes, and an app name they take must be one
// that cannot change the launch link it goes into, and no text it takes is longer than a name.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/config_json.h"
#include "sources/epic.h"
#include "sources/store_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto json = parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!json) return 0;
    if (auto record = read_epic_manifest(*json)) {
        if (!is_valid_epic_app_name(record->app) || record->title.empty() || record->install.empty()) __builtin_trap();
        if (!within_store_limit(record->app) || !within_store_limit(record->title) || !within_store_limit(record->install))
            __builtin_trap();
        (void)epic_launch_exe(*json);
    }
    for (const EpicInstall& item : read_epic_installed_list(*json))
        if (!is_valid_epic_app_name(item.app) || item.install.empty() || !within_store_limit(item.app) ||
            !within_store_limit(item.install))
            __builtin_trap();
    return 0;
}
