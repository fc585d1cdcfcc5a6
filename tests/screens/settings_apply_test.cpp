// What a changed setting does to the running launcher: sounds, the backdrop, the tiles, the
// window, the button map and the store watch.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "gfx/gfx_util.h"
#include "gfx/imgutil.h"
#include "core/pathutil.h"
#include "core/registry.h"
#include "launch/consoles.h"
#include "launch/gpu.h"
#include "launch/gpu_support.h"
#include "platform/fs.h"
#include "screens/home.h"
#include "screens/settings_rig.h"
#include "support/pictures.h"

namespace {

using namespace settings_test;

// Checks that a changed setting reaches the parts of the launcher that are already running. Most
// tests press a row through settings_input, some call apply_setting with a key, and then they read
// the live state beside the config: sound output, backdrop layers, home tiles, window, timers and
// registry. Caches and flags are filled by hand beforehand, so that finding them empty proves they
// were dropped. The helper here collects the deadline of every pending store watch, which lets a
// test count the timers as well as check when the next one is due.
std::vector<MonoTime> store_watch_deadlines(const App& app) {
    std::vector<MonoTime> out;
    for (const Timer& t : app.timers)
        if (t.kind == TimerKind::StoreWatch) out.push_back(t.deadline);
    return out;
}

TEST(SettingsApply, SoundOffIsSilentAndSoundOnSaysSo) {
    SettingsRig rig;
    App& app = rig.app();
    rig.focus("Sound effects");
    // The switch has to take effect before the press makes its sound. That is why switching off is
    // silent, while switching on below is heard.
    settings_input(app, Action::Accept);
    EXPECT_FALSE(app.config.sound);
    EXPECT_FALSE(sound_state().enabled);
    EXPECT_TRUE(rig.sounds.names().empty()) << "neither select nor the row's own sound";

    settings_input(app, Action::Accept);
    EXPECT_TRUE(app.config.sound);
    EXPECT_TRUE(sound_state().enabled);
    EXPECT_EQ(rig.heard(), std::set<std::string>{"select"});
    EXPECT_TRUE(rig.saved()->sound);
}

TEST(SettingsApply, ThemeOnSettingsShowsNoGameEvenWhenHomeHadOne) {
    TempDir dir;
    auto png = encode_png(solid_image(64, 64, 220, 30, 30));
    ASSERT_TRUE(png);
    write_text(dir / "cover.png", *png);
    Config config = settings_config();
    GameEntry game;
    game.id = "aaaaaaaaaaaa";
    game.name = "Crimson";
    game.path = dir / "game.exe";
    game.cover = dir / "cover.png";
    game.kind = "pc";
    game.source = "manual";
    config.games.push_back(game);

    SettingsRig rig(config);
    App& app = rig.app();
    // The backdrop still shows the game Home had in focus.
    refresh_backdrop(app, game.id);
    settle_backdrop_pictures(app);
    // Counts layers by their target and not by the size of the list, because a picture that is
    // fading out can still be in the list with a target of 0.
    auto showing = [&] {
        return std::ranges::count_if(app.backdrop.layers, [](const BackdropLayer& l) { return l.target > 0; });
    };
    ASSERT_EQ(showing(), 1);

    rig.focus("Dashboard theme");
    settings_input(app, Action::Right);
    EXPECT_EQ(app.config.theme, "midnight");
    const ThemeDef* midnight = find_theme("midnight");
    // The accent moves towards the theme's primary colour, with the channels taken over as they
    // are and not scaled.
    EXPECT_EQ(app.backdrop.accent_target, (Rgbf{float(midnight->primary.r), float(midnight->primary.g),
                                                float(midnight->primary.b)}));
    EXPECT_EQ(showing(), 0) << "the game's picture fades out";

    // The other rows of the backdrop's colours do the same, whether changed on their row or named
    // by their key; a key that no row follows on screen leaves the picture.
    refresh_backdrop(app, game.id);
    // The game was brought back just before, so the count of 1 shows that this key left it alone,
    // and the wallpaper key then has something to remove.
    apply_setting(app, "sort");
    EXPECT_EQ(showing(), 1) << "sort";
    apply_setting(app, "wallpaper");
    EXPECT_EQ(showing(), 0) << "the wallpaper row's key";
    // The accent is a choice that is stepped with Right, the artwork row a switch that is flipped
    // with Accept, so each row brings its own action.
    const struct {
        const char* row;
        Action action;
    } rows[] = {{"Accent colour", Action::Right}, {"Game colours and artwork in the background", Action::Accept}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.row);
        // Every pass takes the picture away, so it is put back first. The fatal check keeps a pass
        // from succeeding with nothing on show.
        refresh_backdrop(app, game.id);
        ASSERT_EQ(showing(), 1);
        rig.focus(r.row);
        settings_input(app, r.action);
        EXPECT_EQ(showing(), 0);
    }
}

TEST(SettingsApply, WatchingTheStoresKeepsOneTimerChain) {
    Config config = settings_config();
    config.live_detect = true;  // the start-up timer is pending
    SettingsRig rig(config);
    App& app = rig.app();
    ASSERT_EQ(store_watch_deadlines(app).size(), 1u);
    rig.focus("Watch Steam and Epic: new installs appear by themselves");
    settings_input(app, Action::Accept);
    EXPECT_FALSE(app.config.live_detect);
    EXPECT_EQ(store_watch_deadlines(app).size(), 1u) << "off adds none";
    settings_input(app, Action::Accept);
    settings_input(app, Action::Accept);
    // The presses so far were off, on, off. Half a second later the last one switches on again,
    // and the one deadline left is a full 2 s from now. An older timer would be due sooner, and a
    // second chain would make the count 2.
    rig.clock.advance(500ms);
    settings_input(app, Action::Accept);
    EXPECT_TRUE(app.config.live_detect);
    auto deadlines = store_watch_deadlines(app);
    ASSERT_EQ(deadlines.size(), 1u);
    EXPECT_EQ(deadlines[0], mono_now() + 2s);
}

TEST(SettingsApply, TheWindowFollowsTheFullscreenSetting) {
    // The setting and the window are expected separately because they can part: after a console
    // start, switching off changes the setting but the window stays as it is.
    struct Case {
        const char* name;
        bool console;
        bool setting_after;
        bool fullscreen_after;
    } cases[] = {
        {"off", false, false, false},
        {"off after a --console start stays borderless", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsRig rig;
        App& app = rig.app();
        app.console_flag = c.console;
        rig.t.window->fullscreen = true;
        rig.focus("Fullscreen (off = window)");
        settings_input(app, Action::Accept);
        EXPECT_EQ(app.config.fullscreen, c.setting_after);
        EXPECT_EQ(rig.t.window->fullscreen, c.fullscreen_after);
        // The second press switches the setting back on, so both cases must end in fullscreen.
        settings_input(app, Action::Accept);
        EXPECT_TRUE(rig.t.window->fullscreen);
    }
    // Before the window exists only the setting changes.
    SettingsRig rig;
    App& app = rig.app();
    // Only the app lets go of the window. The rig still holds it, so its state can be read below.
    app.window.reset();
    app.config.fullscreen = false;
    apply_setting(app, "fullscreen");
    EXPECT_FALSE(rig.t.window->fullscreen);
}

// A settings rig that puts the tile scale back when it goes. The destructor also runs when a fatal
// assertion leaves the test early, so a later test does not start with the wrong scale.
struct ShelfRig : SettingsRig {
    explicit ShelfRig(Config c) : SettingsRig(std::move(c)) {}
    ~ShelfRig() { set_tile_scale("medium"); }  // the scale is process-wide
};

// Twelve games with ids padded to twelve digits, so number 3 is "000000000003", the key used for
// the cover cache below. Each was added one second after the one before, which leaves no ties in
// that order.
Config shelf_config() {
    Config c = settings_config();
    for (int i = 0; i < 12; ++i) {
        GameEntry g;
        g.id = fmt::format("{:012}", i);
        g.name = fmt::format("Game {:02}", i);
        g.path = fmt::format("C:\\Games\\{}\\game.exe", i);
        g.kind = "pc";
        g.source = "manual";
        g.added = 1600000000 + i;
        c.games.push_back(g);
    }
    return c;
}

TEST(SettingsApply, TileSizeRescalesTheShelf) {
    ShelfRig rig(shelf_config());
    App& app = rig.app();
    auto& tiles = app.home.home_tiles;
    // Twelve games and one tile that has no id, which is why the loops below treat a tile without
    // an id differently.
    ASSERT_EQ(tiles.size(), 13u);
    for (HomeTile& t : tiles) {
        t.render_cache = Pixmap(4, 4);
        t.cover_image = std::make_shared<Pixmap>(4, 4);
        t.art_requested = true;
    }
    rig.focus("Game tile size");
    settings_input(app, Action::Left);  // medium -> small
    EXPECT_FLOAT_EQ(current_tile_scale(), 0.8f);
    settings_input(app, Action::Right);
    // One step left and two to the right go from medium over small and medium to large.
    settings_input(app, Action::Right);
    EXPECT_EQ(app.config.tile_size, "large");
    EXPECT_FLOAT_EQ(current_tile_scale(), 1.15f);
    EXPECT_EQ(rig.saved()->tile_size, "large");
    ASSERT_EQ(tiles.size(), 13u);
    for (const HomeTile& t : tiles) {
        EXPECT_FALSE(t.render_cache);
        EXPECT_FALSE(t.cover_image);
        if (t.id) { EXPECT_FALSE(t.art_requested); }
    }
}

TEST(SettingsApply, LayoutAndInterfaceSizeRedrawTheTiles) {
    for (const char* row : {"Library layout", "Interface size"}) {
        SCOPED_TRACE(row);
        ShelfRig rig(shelf_config());
        App& app = rig.app();
        // A tile near the end of the thirteen, so that the row's scroll position depends on the
        // tile sizes that are about to change.
        app.home.selected_tile = 11;
        scroll_home_row(app, false);
        for (HomeTile& t : app.home.home_tiles) {
            t.render_cache = Pixmap(4, 4);
            t.art_requested = true;
        }
        app.browse.cover_cache["000000000003"] = TileArt{};
        rig.focus(row);
        settings_input(app, Action::Right);
        for (const HomeTile& t : app.home.home_tiles) {
            EXPECT_FALSE(t.render_cache);
            // The flag was set to true on every tile. Game tiles must have lost it, while the tile
            // without an id keeps it.
            EXPECT_EQ(t.art_requested, !t.id) << "game tiles ask for their pictures again";
        }
        EXPECT_TRUE(app.browse.cover_cache.empty()) << "the library's covers are made again too";
        EXPECT_FALSE(app.home.scroll_tween.start) << "laid out again without an animation";
        // Scrolling once more to the same tile must not move the row. If the change had left the
        // old offset in place, this call would correct it and the two values would differ.
        const float before = app.home.home_scroll;
        scroll_home_row(app, false);
        EXPECT_FLOAT_EQ(app.home.home_scroll, before) << "the row's position is already in bounds";
    }
}

}  // namespace

namespace {

using namespace settings_test;

// The key under the current user where Windows keeps the graphics choice for each program. The
// value's name is the program's full path, so the lookups below pass a path as the name.
constexpr const char* kSettingsApplyPreferences = "Software\\Microsoft\\DirectX\\UserGpuPreferences";

TEST(SettingsApply, TheGraphicsPreferenceFollowsTheSwitch) {
    // Describes a hybrid laptop with an Intel and an NVIDIA card, so the result does not depend on
    // the hardware the test runs on.
    GpuMachine machine;
    machine.card("0000:00:02.0", 0x030000, 0x8086, 0x3e9b, "i915", "1");
    machine.card("0000:01:00.0", 0x030200, 0x10de, 0x25a2, "nvidia");
    machine.nvidia_model("0000:01:00.0", "NVIDIA GeForce RTX 3050 Laptop GPU");
    TempDir dir;
    // Together with the line below this closes the other ways to RPCS3, so it is absent until its
    // path is set further down.
    ScopedEnv no_config_dir("RPCS3_CONFIG_DIR", std::nullopt);
    ScopedExe no_builtin(std::nullopt);
    const std::string xenia = normalize_path(dir / "xenia/xenia_canary.exe");
    std::filesystem::create_directories(dir / "xenia");
    write_text(dir / "xenia/xenia_canary.exe", "MZ");

    SettingsRig rig;
    App& app = rig.app();
    app.config.xenia_path = xenia;  // no RPCS3 anywhere
    // Writes the preference beforehand, so that switching off has something to remove.
    set_gpu_preference(xenia, true);
    rig.focus("Use NVIDIA / high-performance GPU for games");

    settings_input(app, Action::Accept);
    EXPECT_FALSE(app.config.gpu_high_performance);
    EXPECT_FALSE(reg_get_string(kHiveCurrentUser, kSettingsApplyPreferences, xenia)) << "Xenia's preference is removed";
    EXPECT_EQ(rig.toast(), "Windows chooses the graphics card for games again.");
    EXPECT_EQ(app.toast->deadline - mono_now(), 3500ms);
    EXPECT_EQ(rig.heard(), std::set<std::string>{"select"});

    // On before the check has reported: the general words.
    app.gpus.reset();
    settings_input(app, Action::Accept);
    EXPECT_TRUE(reg_get_string(kHiveCurrentUser, kSettingsApplyPreferences, xenia).has_value());
    EXPECT_EQ(rig.toast(), "Games start on your high-performance GPU (NVIDIA on hybrid laptops).");

    // With the cards known, the NVIDIA card by name, and RPCS3 pointed at it.
    const std::string rpcs3 = dir / "rpcs3/rpcs3.exe";
    std::filesystem::create_directories(dir / "rpcs3");
    write_text(rpcs3, "MZ");
    app.config.rpcs3_path = rpcs3;
    app.gpus = probe_gpus({});  // also what later gpu_names() calls answer
    // Off and on again, since the switch was left on. Only the toast of the second press is looked
    // at.
    settings_input(app, Action::Accept);
    settings_input(app, Action::Accept);
    EXPECT_EQ(rig.toast(), "PS3 and Xbox 360 games now run on the NVIDIA GeForce RTX 3050 Laptop GPU");
    // The name in the registry is the normalised path, so the raw path has to go through the same
    // step before the lookup.
    EXPECT_TRUE(reg_get_string(kHiveCurrentUser, kSettingsApplyPreferences, normalize_path(rpcs3)).has_value());
    // The config file's path is turned into a host path before reading. If there is none, value()
    // throws and the test fails here.
    const std::string yml = read_text(host_path(rpcs3_config_file(rpcs3)).value());
    EXPECT_NE(yml.find("Adapter: \"NVIDIA GeForce RTX 3050 Laptop GPU\""), std::string::npos) << yml;

    // A card list without NVIDIA: the general words again.
    app.gpus = GpuList{"Intel(R) UHD Graphics 630"};
    settings_input(app, Action::Accept);
    settings_input(app, Action::Accept);
    EXPECT_EQ(rig.toast(), "Games start on your high-performance GPU (NVIDIA on hybrid laptops).");
}

}  // namespace
