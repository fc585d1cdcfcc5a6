// Every page read from the frame as drawn, on the screens people have (720p to 4K TVs, with the
// window scale factor a desktop gives them) at every interface size Settings offers: no two drawn
// lines of text cover each other, every line lies inside the window, and the prompts at the bottom
// are there. Each case is drawn once.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/app.h"
#include "gfx/text.h"
#include "profiles/auth.h"
#include "screens/browse.h"
#include "screens/details.h"
#include "screens/home.h"
#include "screens/home_rig.h"
#include "screens/settings.h"
#include "shell/frame.h"
#include "system/quick.h"
#include "system/welcome.h"
#include "ui/hints.h"
#include "ui/modal.h"

namespace {

using namespace home_test;

struct Display {
    uint32_t w, h;
    double factor;  // the window's scale factor the desktop gives this screen
};

const Display kDisplays[] = {{1280, 720, 1}, {1920, 1080, 1}, {2560, 1440, 1.25}, {3840, 2160, 2}};

const char* kLongName = "The Extraordinarily Long Chronicles of the Forgotten Lighthouse Keeper: Remastered";

// Twenty-two genres, more than a 720p page has room for in one menu.
const char* kGenres[] = {"Action",   "Adventure", "Arcade",     "Board",     "Card",       "Casual",
                         "Fighting", "Horror",    "Indie",      "Music",     "Party",      "Platformer",
                         "Puzzle",   "Racing",    "Rhythm",     "RPG",       "Sandbox",    "Shooter",
                         "Simulation", "Sports",  "Strategy",   "Survival"};

Config fit_config(double ui) {
    std::vector<GameEntry> games;
    GameEntry featured = game("long", kLongName, 1741370000.0, 40 * 3600.0);
    featured.categories = {"Adventure", "Puzzle", "Simulation", "Strategy", "Survival", "Horror"};
    featured.description =
        "A keeper of a lighthouse on the edge of the world finds the lamp going out one night after another. Climb "
        "the tower, mend the clockwork, read the letters the sea brings in and find out who keeps putting the light "
        "out before the last ship comes home. The tale runs over four seasons and many long nights.";
    featured.favourite = true;
    games.push_back(std::move(featured));
    for (int i = 0; i < 12; ++i) {
        GameEntry g = game(fmt::format("g{:02}", i), fmt::format("Quiet Harbour Adventures Part {:02}", i), 0,
                           i * 1800.0, 1600000000 + i);
        for (int k = 0; k < 2; ++k) g.categories.push_back(kGenres[(i * 2 + k) % 22]);
        games.push_back(std::move(g));
    }
    for (int i = 0; i < 22; ++i) games.back().categories.push_back(kGenres[i]);
    Config c = home_config(std::move(games));
    c.ui_scale = ui;
    return c;
}

Profile fit_profile() {
    Profile p;
    p.id = 1;
    p.gamertag = "Lighthouse Keeper";
    p.credits = 1234567;
    p.total_seconds = 321 * 3600;
    p.colour = 2;
    return p;
}

std::string describe(const DrawnText& t) {
    return fmt::format("\"{}\" at ({:.0f},{:.0f})-({:.0f},{:.0f})", t.text, t.x0, t.y0, t.x1, t.y1);
}

// Glyph boxes of neighbouring lines may share their last row or column of soft edge pixels.
constexpr float kSlack = 1;

bool overlap(const DrawnText& a, const DrawnText& b) {
    return std::min(a.x1, b.x1) - std::max(a.x0, b.x0) > kSlack && std::min(a.y1, b.y1) - std::max(a.y0, b.y0) > kSlack;
}

// The lines of one canvas: inside its w x h pixels, none over another, and each wanted line
// present.
void check_lines(const std::vector<DrawnText>& all, const Canvas* canvas, float w, float h,
                 const std::vector<std::string>& wanted) {
    std::vector<DrawnText> lines;
    for (const DrawnText& t : all)
        if (t.canvas == canvas) lines.push_back(t);
    ASSERT_FALSE(lines.empty());
    for (const DrawnText& t : lines)
        EXPECT_TRUE(t.x0 >= -kSlack && t.y0 >= -kSlack && t.x1 <= w + kSlack && t.y1 <= h + kSlack)
            << describe(t) << " leaves the " << w << "x" << h << " window";
    for (size_t i = 0; i < lines.size(); ++i)
        for (size_t j = i + 1; j < lines.size(); ++j)
            EXPECT_FALSE(overlap(lines[i], lines[j])) << describe(lines[i]) << " covers " << describe(lines[j]);
    for (const std::string& text : wanted)
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const DrawnText& t) { return t.text == text; }))
            << "\"" << text << "\" is not drawn";
}

std::vector<std::string> labels(const std::vector<HintItem>& items) {
    std::vector<std::string> out;
    for (const HintItem& item : items) out.push_back(item.label);
    return out;
}

struct FitCase {
    Display screen;
    double ui;
};

std::string case_name(const testing::TestParamInfo<FitCase>& info) {
    return fmt::format("{}x{}_at_{}", info.param.screen.w, info.param.screen.h, int(info.param.ui * 100 + 0.5));
}

std::vector<FitCase> all_cases() {
    std::vector<FitCase> cases;
    for (const Display& s : kDisplays)
        for (double ui : ui_scale_steps()) cases.push_back({s, ui});
    return cases;
}

class PageFit : public testing::TestWithParam<FitCase> {
protected:
    PageFit() : rig(fit_config(GetParam().ui)) {
        rig.t.window->width = GetParam().screen.w;
        rig.t.window->height = GetParam().screen.h;
        rig.t.window->scale = GetParam().screen.factor;
        App& a = rig.app();
        a.boot_finished = true;
        a.profile = fit_profile();
        a.status.bytes = {1, 60, 0, 0, 80, 1};
        a.status.received = true;
    }

    // Draws the frame once, after every entrance animation has had time to end. The page is
    // never smaller than 1280 x 720 units nor drawn larger than asked.
    void draw() {
        rig.clock.advance(std::chrono::seconds(5));
        log.lines.clear();
        render_frame(rig.app());
        const float scale = frame()->scale;
        EXPECT_LE(scale, float(GetParam().ui * GetParam().screen.factor) + 1e-5f);
        EXPECT_GE(w() / scale, 1280 - 0.01f);
        EXPECT_GE(h() / scale, 720 - 0.01f);
    }
    // A panel drawn over the page (the quick menu, a dialog) on its own, as the frame draws it,
    // so that its lines are checked among themselves and not against the page they cover.
    template <typename Draw>
    void check_panel(Draw draw_panel, const std::vector<std::string>& wanted) {
        App& app = rig.app();
        const float s = ui_scale(app);
        Canvas canvas(GetParam().screen.w, GetParam().screen.h, app.fonts, s);
        DrawnTextLog panel_log;
        draw_panel(app, canvas, w() / s, h() / s);
        check_lines(panel_log.lines, &canvas, w(), h(), wanted);
    }
    float w() const { return float(GetParam().screen.w); }
    float h() const { return float(GetParam().screen.h); }
    const Canvas* frame() { return rig.app().kept_canvas.get(); }

    HomeRig rig;
    DrawnTextLog log;
};

TEST_P(PageFit, HomeWithALongNamedFeaturedGameAndItsQuickMenu) {
    App& app = rig.app();
    app.screen = Screen::Home;
    rebuild_home_tiles(app, std::nullopt);
    ASSERT_TRUE(app.home.home_tiles.front().featured);
    draw();
    check_lines(log.lines, frame(), w(), h(), labels(home_hint_items(app)));

    {
        // The featured tile's face, drawn on its own: the name and the lines around it.
        HomeTile& tile = app.home.home_tiles.front();
        DrawnTextLog face_log;
        const Pixmap face = render_tile_face(app, tile, ui_scale(app));
        ASSERT_FALSE(face_log.lines.empty());
        check_lines(face_log.lines, face_log.lines.front().canvas, float(face.width), float(face.height),
                    {tile.badge, tile.info});
    }

    open_quick_menu(app);
    rig.clock.advance(std::chrono::seconds(5));
    check_panel(draw_quick_menu, labels(build_hint_items(app, kHintsQuickMenu)));
}

TEST_P(PageFit, LibraryWithTheSearchChipAndTheGenreMenu) {
    App& app = rig.app();
    app.screen = Screen::Home;
    open_browse(app);
    set_search_text(app, "hol");
    app.browse.chips_focused = true;
    app.browse.chip = ChipGenre;
    draw();
    check_lines(log.lines, frame(), w(), h(), {"\u201chol\u201d"});

    open_browse_chip(app);
    ASSERT_TRUE(app.modal);
    auto& list = std::get<ButtonListKind>(app.modal->kind);
    list.selection = list.buttons.size() - 1;  // the last genre, lowest in the menu
    rig.clock.advance(std::chrono::seconds(5));
    check_panel(draw_modal, {"Survival"});
}

TEST_P(PageFit, DetailsOfTheLongNamedGame) {
    App& app = rig.app();
    app.screen = Screen::Home;
    open_details(app, "long");
    draw();
    check_lines(log.lines, frame(), w(), h(), labels(build_hint_items(app, kHintsDetails)));
}

TEST_P(PageFit, EverySettingsPage) {
    App& app = rig.app();
    for (size_t page = 0; page < kSettingsPageCount; ++page) {
        SCOPED_TRACE(fmt::format("settings page {}", page));
        open_settings(app, SettingsPageId(page));
        std::vector<std::string> wanted = {"Back"};
        // The interface size row shows the size chosen, whatever scale the page is drawn at.
        const auto& items = settings_pages()[page].items;
        for (size_t i = 0; i < items.size(); ++i)
            if (const SettingsItem& item = items[i]; item.key == "ui_scale") {
                app.settings.item = i;
                app.settings.in_items = true;
                wanted.push_back(settings_value_text(app, item));
                EXPECT_NE(wanted.back().find(fmt::format("{}%", int(GetParam().ui * 100 + 0.5))), std::string::npos);
            }
        draw();
        check_lines(log.lines, frame(), w(), h(), wanted);
    }
}

TEST_P(PageFit, ProfilesAndWelcome) {
    App& app = rig.app();
    open_auth_screen(app, AuthMode::Chooser, std::nullopt);
    draw();
    check_lines(log.lines, frame(), w(), h(), {});
    open_auth_screen(app, AuthMode::Create, std::nullopt);
    draw();
    check_lines(log.lines, frame(), w(), h(), {});

    open_welcome(app, false);
    app.welcome.check_running = false;
    draw();
    check_lines(log.lines, frame(), w(), h(), {});
}

INSTANTIATE_TEST_SUITE_P(Screens, PageFit, testing::ValuesIn(all_cases()), case_name);

}  // namespace
