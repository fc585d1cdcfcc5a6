// Whole frames drawn with the page's kept layers, held against the same frames drawn afresh
// without them (home tile faces too): every channel of every pixel within 2/255, on every screen,
// while the backdrop moves under a still page and while the page itself moves.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <tuple>
#include <utility>

#include "app/app.h"
#include "app/toast.h"
#include "gfx/gfx_util.h"
#include "gfx/imgutil.h"
#include "platform/fs.h"
#include "profiles/auth.h"
#include "screens/browse.h"
#include "screens/details.h"
#include "screens/home.h"
#include "screens/settings.h"
#include "shell/frame.h"
#include "support/app_test.h"
#include "support/pictures.h"
#include "support/sanitizers.h"
#include "support/system_doubles.h"
#include "system/quick.h"
#include "system/welcome.h"
#include "ui/backdrop.h"
#include "ui/modal.h"

namespace {

using namespace std::chrono_literals;

// Games in folders of their own, every third with a cover picture beside its program.
Config library(const std::string& root, int n) {
    Config c = default_config();
    c.auto_scan = c.live_detect = c.sound = false;
    c.controller_welcome = false;
    for (int i = 0; i < n; ++i) {
        const std::string folder = fmt::format("{}/game{:02}", root, i);
        (void)create_dirs(folder);
        (void)write_file(folder + "/game.exe", "MZ");
        if (i % 3 == 0) {
            RgbaImage cover(120, 160);
            for (size_t p = 0; p < cover.pixels.size(); ++p) cover.pixels[p] = uint8_t(p * (i + 5) / 11);
            for (size_t p = 3; p < cover.pixels.size(); p += 4) cover.pixels[p] = 255;
            (void)write_file(folder + "/cover.png", encode_png(cover).value());
        }
        GameEntry g;
        g.id = fmt::format("{:012x}", i + 1);
        g.name = fmt::format("Game number {:02}", i);
        g.path = folder + "/game.exe";
        g.kind = "pc";
        g.source = "manual";
        g.added = 1600000000 + i;
        g.last_played = i < 6 ? 1741300000.0 - i * 3600 : 0;
        g.favourite = i % 5 == 0;
        c.games.push_back(std::move(g));
    }
    return c;
}

std::string games_root() {
    static int n = 0;
    return fmt::format("{}/page-layer-games-{}-{}", std::filesystem::temp_directory_path().string(), getpid(), n++);
}

// The games' folder, made before the App that reads it and removed after.
struct GamesFolder {
    std::string root = games_root();
    ~GamesFolder() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

class PageLayerFrames : private GamesFolder, public AppTest {
protected:
    PageLayerFrames() : AppTest(library(root, 14)) {
        app().boot_finished = true;
        app().screen = Screen::Home;
        scroll_home_row(app(), false);
    }
    // Draws this moment twice, with the kept layers and then whole, and expects the two within
    // 2/255 in every channel of every pixel.
    void compare(const std::string& what) {
        // Both drawings show the same pictures: none arrives between them.
        const Pixmap kept = draw_kept();
        app().keep_page_layers = false;
        {
            // The reference draws the home tiles' faces afresh too; the kept faces come back after it.
            std::vector<HomeTile>& tiles = app().home.home_tiles;
            std::vector<std::tuple<std::optional<Pixmap>, TileRenderKey, uint64_t>> faces;
            for (HomeTile& tile : tiles)
                faces.emplace_back(std::exchange(tile.render_cache, std::nullopt), tile.render_key, tile.render_stamp);
            render_frame(app());
            for (size_t i = 0; i < faces.size() && i < tiles.size(); ++i)
                std::tie(tiles[i].render_cache, tiles[i].render_key, tiles[i].render_stamp) = std::move(faces[i]);
        }
        app().keep_page_layers = true;
        const Pixmap& whole = app().kept_canvas->pixmap;
        ASSERT_EQ(kept.data.size(), whole.data.size());
        int most = 0;
        size_t at = 0, over = 0;
        const uint8_t* const kept_bytes = kept.data.data();
        const uint8_t* const whole_bytes = whole.data.data();
        for (size_t i = 0; i < kept.data.size(); ++i) {
            const int d = kept_bytes[i] > whole_bytes[i] ? kept_bytes[i] - whole_bytes[i] : whole_bytes[i] - kept_bytes[i];
            over += d > 2;
            if (d > most) {
                most = d;
                at = i / 4;
            }
        }
        auto bgra = [&](const Pixmap& p) {
            const uint8_t* b = &p.data[at * 4];
            return fmt::format("{},{},{},{}", b[0], b[1], b[2], b[3]);
        };
        EXPECT_LE(most, 2) << what << ": pixel " << at % kept.width << "," << at / kept.width << " differs by "
                           << most << " (kept " << bgra(kept) << ", whole " << bgra(whole) << "; " << over
                           << " channels over 2)";
        if (most > 2) {
            save_artifact_png(kept, "page_layer_kept.png");
            save_artifact_png(whole, "page_layer_whole.png");
        }
    }

    // This moment drawn as the launcher draws it, with the kept layers.
    const Pixmap& draw_kept() {
        app().keep_page_layers = true;
        draw_with_pictures([&] { render_frame(app()); });
        composed_ += app().page_layers.composed;
        return app().kept_canvas->pixmap;
    }

    // Frames 40 ms apart as the backdrop ticks, each compared; step(i) changes the page first.
    // Under ThreadSanitizer every frame is still drawn, but only every fourth and the last are
    // drawn afresh and compared: the threads draw the same either way.
    void run(const std::string& what, int frames, const std::function<void(int)>& step = {}) {
        const int compare_every = full_or_under_tsan(1, 4);
        for (int i = 0; i < frames && !HasFailure(); ++i) {
            clock.advance(40ms);
            tick_backdrop(app().backdrop);
            if (step) step(i);
            if ((i + 1) % compare_every == 0 || i + 1 == frames)
                compare(fmt::format("{}, frame {}", what, i));
            else
                draw_kept();
        }
    }

    RecordedWorkers workers;
    uint32_t composed_ = 0;
};

TEST_F(PageLayerFrames, HomeStillWhileTheBackdropMoves) {
    // The entrance, then the shelf at rest at three moments of the backdrop.
    run("home", 40);
    EXPECT_GT(composed_, 0u) << "the still page was never composed from kept layers";
    clock.advance(7s);
    run("home later", 4);
    app().backdrop.pulse = 1;
    app().backdrop.drift_target = 60;
    run("home, backdrop pulsing and drifting", 6);
}

TEST_F(PageLayerFrames, HomeWhileTheShelfMoves) {
    run("home settling", 20);
    run("shelf moving", 40, [&](int i) {
        HomeState& home = app().home;
        if (i % 6 == 0) move_home_selection(app(), (home.selected_tile + 1) % home.home_tiles.size(), 1);
        if (i == 20) move_home_selection(app(), 0, -1);
    });
    run("shelf at rest again", 20);
}

// The shelf comes to rest after a move and its still tiles are then composed from a kept layer:
// the tile the screen edge cuts, and the tiles' "PC" badges, where the layer's antialiased edges
// lie over the moving backdrop.
TEST_F(PageLayerFrames, HomeRowKeptAfterItMoved) {
    struct Case {
        const char* what;
        std::function<void(App&)> move;
        bool left_tile_cut;  // the row rests with a tile partly off the left edge
    } cases[] = {
        {"focus moved right until the row scrolled", [](App& a) { move_home_selection(a, 4, 1); }, true},
        {"focus moved one tile on", [](App& a) { move_home_selection(a, a.home.selected_tile + 1, 1); }, true},
        {"focus moved one tile back", [](App& a) { move_home_selection(a, a.home.selected_tile - 1, -1); }, true},
        {"row moved back to its start", [](App& a) { move_home_selection(a, 0, -1); }, false},
    };
    run("home settling", 16);
    for (const Case& c : cases) {
        c.move(app());
        // The move, the row at rest, and the kept row over several backdrop ticks.
        run(fmt::format("{}, moving", c.what), 2);
        const uint32_t while_moving = app().page_layers.composed;
        run(fmt::format("{}, coming to rest", c.what), 8);
        run(fmt::format("{}, at rest", c.what), 14);
        if (HasFailure()) return;
        EXPECT_GT(app().page_layers.composed, while_moving) << c.what << ": the resting row was not composed";
        const auto& rects = app().home.tile_hit_rects;
        const bool cut = std::any_of(rects.begin(), rects.end(), [](const PageHit& h) { return h.rect.x < 0 && h.rect.right() > 0; });
        EXPECT_EQ(cut, c.left_tile_cut) << c.what;
    }
}

TEST_F(PageLayerFrames, HomeUnderPanelsAndMessages) {
    run("home", 12);
    open_quick_menu(app());
    run("quick menu", 16, [&](int i) {
        if (i == 8) app().quick.selection = 2;
    });
    close_quick_menu(app());
    confirm_remove_game(app(), app().config.games[0].id);
    run("confirmation", 16);
    app().modal.reset();
    show_toast(app(), "Saved", 4000);
    run("toast", 10);
}

TEST_F(PageLayerFrames, TheOtherScreens) {
    open_browse(app());
    run("library grid", 24, [&](int i) {
        if (i % 8 == 4) select_browse_item(app(), uint64_t(i / 8 + 1));
    });
    open_details(app(), app().config.games[0].id);
    run("details", 20);
    for (SettingsPageId page : {SettingsPageId::Library, SettingsPageId::Emulators}) {
        open_settings(app(), page);
        run("settings", 12);
    }
    open_auth_screen(app(), AuthMode::Chooser, std::nullopt);
    run("profiles", 16);
    open_welcome(app(), false);
    app().welcome.check_running = false;
    run("welcome, first page", 16);
    app().welcome.page = WelcomePage::Pairing;
    app().welcome.page_since = mono_now();
    run("welcome, pairing", 16);
    app().screen = Screen::Splash;
    run("boot", 16);
}

}  // namespace
