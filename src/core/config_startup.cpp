// Start-up's reading of config.json: a file that cannot be read is kept aside and the run goes on
// with the defaults.
#include "core/config.h"
#include "core/datadir.h"
#include "core/log.h"
#include "core/pathutil.h"
#include "core/save_queue.h"
#include "platform/fs.h"

bool keep_unreadable_config(std::string_view why) {
    return keep_unreadable_file(join_path(data_dir(), "config.json"), join_path(data_dir(), "config.bak"), why,
                                "the defaults");
}

StartupConfig read_startup_config() {
    StartupConfig out{default_config(), false};
    std::string path = join_path(data_dir(), "config.json");
    if (!file_info(path)) {
        out.first_run = true;
        return out;
    }
    if (auto loaded = load_config(out.config, path); !loaded) {
        log_error("Could not read config, starting fresh: " + loaded.error());
        out.config = default_config();
        keep_unreadable_config(loaded.error());
        return out;
    }
    // Before the window exists, where a large library's copy holds nobody up.
    keep_snapshot_base(out.config);
    return out;
}
