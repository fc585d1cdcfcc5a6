#include "core/datadir.h"
#include "core/log.h"
#include "platform/fs.h"

int main() {
    migrate_data_dir();
    (void)create_dirs(data_dir());
    open_log();
    log_info("---- URVO 3.5.0 starting ----");
    log_info("---- URVO closed ----");
    return 0;
}
