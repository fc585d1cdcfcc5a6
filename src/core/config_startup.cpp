// Start-up's reading of config.json: a file that cannot be read is kept aside and the run goes on
// with the defaults.
#include "core/config.h"
#include "core/datadir.h"
#include "core/log.h"
#include "core/pathutil.h"
#include "platform/fs.h"

void keep_unreadable_config() {
    std::string json = join_path(data_dir(), "config.json");
    std::string bak = join_path(data_dir(), "config.bak");
    if (rename_path(json, bak)) {
        // A file from before the data folder was private may still be open to others.
        (void)make_private(bak);
        return;
    }
    // The next save overwrites config.json, so a copy must exist before the run goes on.
    auto copied = copy_file(json, bak, Access::Private);
    if (!copied) log_warn("Could not keep the unreadable config as config.bak: " + copied.error());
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
        keep_unreadable_config();
        return out;
    }
    // Before the window exists, where a large library's copy holds nobody up.
    keep_snapshot_base(out.config);
    return out;
}
