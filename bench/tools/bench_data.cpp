// Makes the data folder the benchmark scripts run the real launcher on: a library of N games in
// folders (each with a program, every third with a cover picture), a configuration without
// background scans, sound or the controller welcome, and one profile that signs in by itself, so
// the boot splash leads straight to Home.
//
// Usage: urvo_bench_data DATA_DIR GAMES_DIR N [ANIMATION] [--runnable-first]
// With --runnable-first the first game's program is a script that waits ten minutes, so starting it
// puts the launcher into game mode.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../bench_support.h"
#include "core/config.h"
#include "core/datadir.h"
#include "core/log.h"
#include "profiles/db.h"
#include "profiles/store.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s DATA_DIR GAMES_DIR N [full|light|off] [--runnable-first]\n", argv[0]);
        return 2;
    }
    const std::string data = argv[1], games = argv[2];
    const int n = std::atoi(argv[3]);
    set_log_echo(false);
    override_data_dir(data);
    if (auto made = create_dirs(data); !made) {
        std::fprintf(stderr, "%s: %s\n", data.c_str(), made.error().c_str());
        return 1;
    }
    Config config = bench_library(games, n);
    config.controller_welcome = false;
    if (argc > 4) config.animation = argv[4];
    save_config(config);
    if (argc > 5 && std::string(argv[5]) == "--runnable-first") {
        const std::string program = games + "/game000/game.exe";
        if (auto written = write_file(program, "#!/bin/sh\nexec sleep 600\n"); !written ||
            chmod(program.c_str(), 0755) != 0) {
            std::fprintf(stderr, "cannot write %s\n", program.c_str());
            return 1;
        }
    }

    auto db = ProfileDb::open(data + "/profiles.db");
    if (!db) {
        std::fprintf(stderr, "profiles.db: %s\n", db.error().message.c_str());
        return 1;
    }
    if (auto profile = create_profile(*db, "Ana", "secret", 0, true); !profile) {
        std::fprintf(stderr, "profile: %s\n", profile.error().c_str());
        return 1;
    }
    return 0;
}
