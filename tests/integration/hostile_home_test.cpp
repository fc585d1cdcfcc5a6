// The real program in a home full of files made to hurt it: Steam files nested absurdly deep, a
// record with a name of ten megabytes, an install folder that climbs out of its library, a picture one pixel
// wide and a hundred thousand tall, a disc image whose folders point back at themselves, and a
// config.json that is empty or cut short. It must start, show Home, say what it skipped and keep
// everything the user had.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "gfx/imgutil.h"
#include "integration/harness.h"
#include "platform/fs.h"
#include "sources/steam_fixture.h"
#include "support/iso_builder.h"
#include "support/scripted_dialog.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

nlohmann::json user_games() {
    return nlohmann::json::array(
        {{{"id", "0123456789ab"}, {"name", "Kept Game"}, {"path", "C:\\Games\\Kept\\kept.exe"}, {"source", "manual"}},
         {{"id", "ba9876543210"}, {"name", "Store Link"}, {"uri", "steam://rungameid/70"}, {"source", "manual"}}});
}

nlohmann::json saved_config(const std::string& data) {
    return nlohmann::json::parse(read_text(data + "/config.json"), nullptr, false);
}

// A Steam root with the hostile files in its one library.
void hostile_steam(const std::string& root, const std::string& outside) {
    std::string deep = "\"libraryfolders\"\n{\n\"0\"\n{\n\"path\" \"" + root + "\"\n";
    for (int i = 0; i < 100000; ++i) deep += "\"a\"{";
    steam_fixture::put(root + "/steamapps/libraryfolders.vdf", deep);
    // A name of ten megabytes.
    steam_fixture::app(root, "10", std::string(10 << 20, 'N'), "Big", "4");
    // An install folder that leads out of the library, to a folder that is there.
    fs::create_directories(outside);
    steam_fixture::app(root, "20", "Climber", "../../../outside", "4", false);
    // A good game whose cover is one pixel wide and a hundred thousand tall.
    steam_fixture::app(root, "30", "Good Game", "Good", "4");
    RgbaImage tall(1, 100000);
    std::fill(tall.pixels.begin(), tall.pixels.end(), uint8_t(200));
    steam_fixture::put(root + "/appcache/librarycache/30_library_600x900.jpg", encode_png(tall).value());
}

TEST(HostileHome, StartsShowsHomeSkipsWhatCannotBeTrustedAndKeepsTheLibrary) {
    TempDir temp;
    const std::string t = fs::canonical(temp.path()).string();
    const std::string home = t + "/home", data = t + "/data", root = home + "/.local/share/Steam";
    hostile_steam(root, t + "/outside");
    fs::create_directories(home + "/.steam");
    fs::create_directory_symlink("../.local/share/Steam", home + "/.steam/steam");

    // A PS3 disc image whose game folder is the root folder again: its records lead back to it.
    std::string iso = iso::ps3_image(iso::game_sfo("Loop", "BLES00002"), std::nullopt);
    const std::string record = iso::record("PS3_GAME", iso::kRootBlock, iso::kBlock, true);
    const size_t at = iso.find("PS3_GAME", size_t(iso::kRootBlock) * iso::kBlock) - 33;
    iso.replace(at, record.size(), record);
    write_text(t + "/Loop.iso", iso);
    QueuedDialogs dialogs("/usr/bin:/bin");
    dialogs.answer(t + "/Loop.iso");

    fs::create_directories(data);
    nlohmann::json config = {{"games", user_games()},      {"auto_scan", true},    {"live_detect", false},
                             {"controller_welcome", false}, {"fullscreen", false}, {"sound", false},
                             {"cleanup_enabled", false}};
    write_text(data + "/config.json", config.dump(2));
    fs::create_directories(data + "/profiles.db");  // no profiles: the boot screen leads to Home

    XServer x(true);
    LauncherProcess launcher(&x, home, data, {{"PATH", dialogs.folder() + ":/usr/bin:/bin"}});
    ASSERT_TRUE(launcher.wait_for_log("Store scan found", 60s)) << launcher.log().substr(0, 4000);
    launcher.send_keys({"Return"});  // leaves the boot screen
    EXPECT_TRUE(launcher.wait_for_log("appmanifest_20.acf: its install folder leaves the library"))
        << launcher.log().substr(0, 4000);
    // No Steam file is that large or nested that deep: both are skipped, and said to be.
    const std::string log = launcher.log();
    EXPECT_NE(log.find("appmanifest_10.acf: it is larger than 1 MiB"), std::string::npos) << log.substr(0, 4000);
    EXPECT_NE(log.find("libraryfolders.vdf: its sections are nested deeper than 64"), std::string::npos)
        << log.substr(0, 4000);

    // The user's games stay; the climbing record and the record of ten megabytes never became games.
    nlohmann::json saved;
    ASSERT_TRUE(wait_until(
        [&] {
            saved = saved_config(data);
            return saved.is_object() && saved["games"].size() >= 3;
        }))
        << saved.dump().substr(0, 2000);
    std::vector<std::string> names;
    for (const auto& g : saved["games"]) names.push_back(g["name"].get<std::string>().substr(0, 40));
    EXPECT_EQ(names, (std::vector<std::string>{"Kept Game", "Store Link", "Good Game"}));

    // Home answers its keys: the last tile, "+", then "PS3 game...". The disc image that loops gives no title: it
    // is added under its file's name.
    launcher.send_keys({"End", "Return", "Down", "Down", "Return"});
    ASSERT_TRUE(wait_until([&] { return dialogs.shown() >= 1; })) << launcher.log().substr(0, 4000);
    ASSERT_TRUE(wait_until(
        [&] {
            saved = saved_config(data);
            return saved.is_object() && saved["games"].size() >= 4;
        }));
    launcher.screenshot(artifact_dir() + "/hostile_home.png");
    auto loop = std::ranges::find_if(saved["games"], [](const auto& g) { return g["name"] == "Loop"; });
    ASSERT_NE(loop, saved["games"].end()) << saved.dump().substr(0, 2000);
    EXPECT_EQ((*loop)["kind"], "ps3");
    EXPECT_EQ((*loop)["description"], "");

    launcher.terminate();
    auto result = launcher.wait(30s);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->exit_code, 0);
}

TEST(HostileHome, AnEmptyOrCutShortConfigIsKeptAsideAndTheLauncherStarts) {
    const std::string whole = nlohmann::json({{"games", user_games()}, {"auto_scan", false}}).dump(2);
    for (const std::string& broken : {std::string(), whole.substr(0, whole.size() / 2)}) {
        SCOPED_TRACE(broken.size());
        TempDir home, data;
        write_text(data / "config.json", broken);
        fs::create_directories(data / "profiles.db");

        XServer x(true);
        LauncherProcess launcher(&x, home.path(), data.path());
        ASSERT_TRUE(launcher.wait_for_log("paint #0")) << launcher.log();
        EXPECT_TRUE(launcher.wait_for_log("Could not read config, starting fresh: ")) << launcher.log();
        // What the user had is kept, byte for byte, where the first save cannot overwrite it.
        EXPECT_EQ(read_text(data / "config.bak"), broken);
        launcher.terminate();
        auto result = launcher.wait(30s);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->exit_code, 0);
    }
}

}  // namespace
