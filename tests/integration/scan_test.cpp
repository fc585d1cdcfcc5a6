// The first start of the real program in a home that holds a Linux Steam install.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <thread>

#include "integration/harness.h"
#include "platform/fs.h"
#include "sources/steam_fixture.h"

namespace {

namespace fs = std::filesystem;

TEST(Scan, FirstStartAddsTheSteamGamesOfTheHome) {
    TempDir t;
    // Canonical, so that the path expected below has no links of the temp folder in it.
    std::string home = fs::canonical(t.path()).string() + "/home";
    std::string data = fs::canonical(t.path()).string() + "/data";
    steam_fixture::build(home + "/.local/share/Steam", home + "/SteamLibrary");
    fs::create_directories(home + "/.steam");
    // The link's target is resolved from .steam, so it leads to the install built above. The same
    // games can be reached by two paths and must still count as five.
    fs::create_directory_symlink("../.local/share/Steam", home + "/.steam/steam");

    XServer x;
    LauncherProcess launcher(&x, home, data);
    ASSERT_TRUE(launcher.wait_for_log("Store scan found 5 games")) << launcher.log();

    // The merge runs on the UI thread after the worker's line; config.json follows it.
    nlohmann::json games;
    wait_until([&] {
        // A missing or half-written file parses to a discarded value instead of throwing; it is no
        // object, so the poll goes on.
        auto config = nlohmann::json::parse(read_text(data + "/config.json"), nullptr, false);
        if (config.is_object() && config.contains("games")) games = config["games"];
        return games.size() >= 5;
    });
    std::vector<std::string> names, uris;
    for (const auto& g : games) {
        names.push_back(g.value("name", ""));
        uris.push_back(g.value("uri", ""));
        EXPECT_EQ(g.value("source", ""), "steam");
    }
    // The order counts too: index 2 is Team Fortress 2 in both lists, and the checks below rely on
    // it.
    EXPECT_EQ(names, (std::vector<std::string>{"No Flags Game", "Elden Ring", "Team Fortress 2", "Counter-Strike 2",
                                               "Portal 2"}));
    EXPECT_EQ(uris, (std::vector<std::string>{"steam://rungameid/102", "steam://rungameid/1245620",
                                              "steam://rungameid/440", "steam://rungameid/730", "steam://rungameid/620"}));
    // Stops the test on a wrong count: in a shorter array games[2] would be null, and value()
    // throws on null.
    ASSERT_EQ(games.size(), 5u);
    EXPECT_EQ(games[2].value("store_playtime", 0.0), 5400.0);
    // config.json holds the path in the launcher's own form, so the host path is converted before
    // comparing.
    EXPECT_EQ(games[2].value("path", ""), from_host_path(home + "/.local/share/Steam/steamapps/common/Team Fortress 2"));
    EXPECT_TRUE(error_lines(launcher.log()).empty()) << launcher.log();

    launcher.terminate();
    EXPECT_TRUE(launcher.wait().has_value());
}

}  // namespace
