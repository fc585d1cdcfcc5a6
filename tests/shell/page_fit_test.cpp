// Every page, dialog and overlay read from the frame as drawn, on the screens people have (from
// 1024x768 to 4K TVs, with the window scale factor a desktop gives them) at every interface size
// Settings offers, with a library whose names come from everywhere: long ones, one word longer than
// any line, Japanese, Chinese, Korean, Cyrillic, Greek, Hebrew, Arabic and emoji. No two drawn lines
// of text cover each other, every line lies inside the window and inside the box it was drawn in, no
// clip cuts into one, a text that lost something shows "..." where it did, and the prompts at the
// bottom are there. Each case is drawn once.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/utf8.h"
#include "gfx/text.h"
#include "profiles/auth.h"
#include "screens/browse.h"
#include "screens/details.h"
#include "screens/home.h"
#include "screens/home_rig.h"
#include "screens/settings.h"
#include "shell/frame.h"
#include "support/sanitizers.h"
#include "system/quick.h"
#include "system/welcome.h"
#include "ui/hints.h"
#include "ui/modal.h"
#include "ui/overlays.h"

namespace {

using namespace home_test;

struct Display {
    uint32_t w, h;
    double factor;  // the window's scale factor the desktop gives this screen
};

const Display kDisplays[] = {{1024, 768, 1}, {1280, 720, 1}, {1366, 768, 1},
                             {1920, 1080, 1}, {2560, 1440, 1.25}, {3840, 2160, 2}};

const char* kLongName = "The Extraordinarily Long Chronicles of the Forgotten Lighthouse Keeper: Remastered";
// 103 characters, and one word of 96 that no line holds.
const char* kLongestName =
    "The Extraordinarily Long Chronicles of the Forgotten Lighthouse Keeper: Remastered Anniversary Edition";
const char* kUnbrokenName =
    "Superextraordinarilylongchroniclesoftheforgottenlighthousekeeperremasteredanniversaryeditiondeluxe";

struct NamedGame {
    const char* id;
    const char* name;
};
const NamedGame kWorldNames[] = {
    {"ja", "\u30bc\u30eb\u30c0\u306e\u4f1d\u8aac \u30d6\u30ec\u30b9 \u30aa\u30d6 \u30b6 \u30ef\u30a4\u30eb\u30c9"},
    {"zh", "\u4ed9\u5251\u5947\u4fa0\u4f20\u4e03 \u8c6a\u534e\u7248"},
    {"ko", "\ubc14\ub78c\uc758 \ub098\ub77c: \uc5f0 \ub9ac\ub9c8\uc2a4\ud130"},
    {"ru", "\u041a\u043e\u0441\u043c\u0438\u0447\u0435\u0441\u043a\u0438\u0435 \u0440\u0435\u0439\u043d\u0434\u0436"
           "\u0435\u0440\u044b 2: \u0414\u043e\u043c\u0438\u043d\u0430\u0442\u043e\u0440\u044b"},
    {"el", "\u0397 \u039f\u03b4\u03cd\u03c3\u03c3\u03b5\u03b9\u03b1 \u03c4\u03bf\u03c5 \u039d\u03b1\u03c5\u03c4\u03b9"
           "\u03ba\u03bf\u03cd"},
    {"he", "\u05d4\u05de\u05e1\u05e2 \u05d0\u05dc \u05de\u05e2\u05d1\u05e8 \u05dc\u05d0\u05d5\u05e4\u05e7"},
    {"ar", "\u0631\u062d\u0644\u0629 \u0625\u0644\u0649 \u0645\u0627 \u0648\u0631\u0627\u0621 \u0627\u0644\u0623"
           "\u0641\u0642"},
    {"emoji", "\U0001F3AE Party Time \U0001F389"},
};

// Twenty-two genres, more than a 720p page has room for in one menu.
const char* kGenres[] = {"Action",   "Adventure", "Arcade",     "Board",     "Card",       "Casual",
                         "Fighting", "Horror",    "Indie",      "Music",     "Party",      "Platformer",
                         "Puzzle",   "Racing",    "Rhythm",     "RPG",       "Sandbox",    "Shooter",
                         "Simulation", "Sports",  "Strategy",   "Survival"};

// The most a gamertag holds, in the widest letters.
const char* kWideTags[] = {"WWWWWWWWWWWWWWW", "Mmmmmmmmmmmmmmm", "WWWWWWWWWWWWWWM", "MMMMMMMMMMMMMMM"};

std::string unbroken_description() {
    std::string word;
    while (word.size() < 200) word += "lighthousekeeper";
    return "The keeper's log reads: " + word.substr(0, 200) + " and nothing else.";
}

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
    GameEntry longest = game("longest", kLongestName, 1741360000.0, 3600);
    longest.source = "steam";
    longest.uri = "steam://rungameid/4000";
    games.push_back(std::move(longest));
    GameEntry unbroken = game("unbroken", kUnbrokenName, 1741350000.0, 60);
    unbroken.description = unbroken_description();
    games.push_back(std::move(unbroken));
    for (const NamedGame& g : kWorldNames) games.push_back(game(g.id, g.name, 1741340000.0));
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

std::string page_fit_describe(const DrawnText& t) {
    return fmt::format("\"{}\" at ({:.0f},{:.0f})-({:.0f},{:.0f})", t.text, t.x0, t.y0, t.x1, t.y1);
}

// Glyph boxes of neighbouring lines may share their last row or column of soft edge pixels.
constexpr float kSlack = 1;

bool overlap(const DrawnText& a, const DrawnText& b) {
    return std::min(a.x1, b.x1) - std::max(a.x0, b.x0) > kSlack && std::min(a.y1, b.y1) - std::max(a.y0, b.y0) > kSlack;
}

// The text with its blanks and line feeds taken out: what the lines of one drawing call must add
// up to.
std::string squeezed(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\n' && c != '\t') out += c;
    return out;
}

// The lines of one canvas: inside its w x h pixels and their boxes, none over another, none cut
// by a clip, every call's lines the whole of its text or a beginning of it that ends in "...",
// and each wanted line present.
void check_lines(const std::vector<DrawnText>& all, const Canvas* canvas, float w, float h,
                 const std::vector<std::string>& wanted) {
    std::vector<DrawnText> lines;
    for (const DrawnText& t : all)
        if (t.canvas == canvas) lines.push_back(t);
    ASSERT_FALSE(lines.empty());
    std::map<size_t, std::vector<const DrawnText*>> calls;
    for (const DrawnText& t : lines) {
        EXPECT_TRUE(t.x0 >= -kSlack && t.y0 >= -kSlack && t.x1 <= w + kSlack && t.y1 <= h + kSlack)
            << page_fit_describe(t) << " leaves the " << w << "x" << h << " window";
        // A glyph may reach a little past its pen's advance (a slanted or joined letter).
        const float overhang = kSlack + 0.08f * t.em;
        if (t.boxed) {
            EXPECT_TRUE(t.x0 >= t.box_x0 - overhang && t.y0 >= t.box_y0 - kSlack && t.x1 <= t.box_x1 + overhang &&
                        t.y1 <= t.box_y1 + kSlack)
                << page_fit_describe(t) << fmt::format(" leaves its box ({:.0f},{:.0f})-({:.0f},{:.0f})", t.box_x0, t.box_y0,
                                              t.box_x1, t.box_y1);
        }
        EXPECT_LE(t.cut, kSlack) << page_fit_describe(t) << " is cut by a clip";
        calls[t.call].push_back(&t);
    }
    for (const auto& [call, drawn] : calls) {
        std::string shown;
        for (const DrawnText* t : drawn) shown += squeezed(t->text);
        const std::string whole = squeezed(drawn.front()->source);
        if (shown == whole) continue;
        const bool marked = shown.ends_with("...") && whole.starts_with(shown.substr(0, shown.size() - 3));
        EXPECT_TRUE(marked) << "\"" << drawn.front()->source << "\" shows only \"" << shown << "\"";
    }
    for (size_t i = 0; i < lines.size(); ++i)
        for (size_t j = i + 1; j < lines.size(); ++j)
            EXPECT_FALSE(overlap(lines[i], lines[j])) << page_fit_describe(lines[i]) << " covers " << page_fit_describe(lines[j]);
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
    // Under ThreadSanitizer the smallest and the largest screen at the interface size of 100 % draw
    // every page with the same threads; the fit of the other combinations is arithmetic that the
    // release and AddressSanitizer runs check.
    if (kThreadSanitizer) return {{kDisplays[0], 1.0}, {std::end(kDisplays)[-1], 1.0}};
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
    // A panel drawn over the page (the quick menu, a dialog, an overlay) on its own, as the frame
    // draws it, so that its lines are checked among themselves and not against the page they cover.
    template <typename Draw>
    void check_panel(Draw draw_panel, const std::vector<std::string>& wanted) {
        App& app = rig.app();
        const float s = ui_scale(app);
        Canvas canvas(GetParam().screen.w, GetParam().screen.h, app.fonts, s);
        DrawnTextLog panel_log;
        draw_panel(app, canvas, w() / s, h() / s);
        check_lines(panel_log.lines, &canvas, w(), h(), wanted);
    }
    // The open dialog, after its entrance.
    void check_modal(const std::vector<std::string>& wanted) {
        ASSERT_TRUE(rig.app().modal);
        rig.clock.advance(std::chrono::seconds(5));
        check_panel(draw_modal, wanted);
    }
    float w() const { return float(GetParam().screen.w); }
    float h() const { return float(GetParam().screen.h); }
    const Canvas* frame() { return rig.app().kept_canvas.get(); }
    void select_home_game(std::string_view id) {
        App& app = rig.app();
        for (size_t i = 0; i < app.home.home_tiles.size(); ++i)
            if (app.home.home_tiles[i].id == id) select_home_tile(app, i, false, false);
    }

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

// Every tile's face, and Home with each of the names from everywhere in focus.
TEST_P(PageFit, HomeWithNamesFromEverywhere) {
    App& app = rig.app();
    app.screen = Screen::Home;
    rebuild_home_tiles(app, std::nullopt);
    for (HomeTile& tile : app.home.home_tiles) {
        SCOPED_TRACE(tile.name);
        DrawnTextLog face_log;
        const Pixmap face = render_tile_face(app, tile, ui_scale(app));
        if (!face_log.lines.empty())
            check_lines(face_log.lines, face_log.lines.front().canvas, float(face.width), float(face.height), {});
    }
    for (const char* id : {"unbroken", "ja", "ko", "emoji"}) {
        SCOPED_TRACE(id);
        select_home_game(id);
        draw();
        check_lines(log.lines, frame(), w(), h(), {});
        // The title under the row shows the name, whole or cut.
        const std::string start(utf8_prefix(home_detail_text(app).title, 2));
        EXPECT_TRUE(std::any_of(log.lines.begin(), log.lines.end(),
                                [&](const DrawnText& t) { return t.canvas == frame() && t.text.starts_with(start); }))
            << "no line starts with \"" << start << "\"";
    }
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
    check_modal({"Survival"});
    list.selection = list.buttons.size() / 2;  // back up into the middle: rows cut off above and below
    check_modal({});
}

// Every game of the library in the grid, with a search and a genre longer than their chips.
TEST_P(PageFit, LibraryOfNamesFromEverywhereWithLongFilters) {
    App& app = rig.app();
    app.screen = Screen::Home;
    open_browse(app);
    draw();
    check_lines(log.lines, frame(), w(), h(), {});

    set_search_text(app, "The Extraordinarily Long Chronicles of the Forgotten Lighthouse");
    app.browse.genre = "Narrative-driven atmospheric exploration adventure";
    rebuild_browse(app);
    draw();
    check_lines(log.lines, frame(), w(), h(), {});
}

TEST_P(PageFit, DetailsOfTheLongNamedGame) {
    App& app = rig.app();
    app.screen = Screen::Home;
    open_details(app, "long");
    draw();
    check_lines(log.lines, frame(), w(), h(), labels(build_hint_items(app, kHintsDetails)));
}

// A description with a 200-character word, the longest name with a store's install offer, and the
// names from everywhere.
TEST_P(PageFit, DetailsOfNamesFromEverywhere) {
    App& app = rig.app();
    app.screen = Screen::Home;
    app.missing["longest"] = "file";
    for (const char* id : {"unbroken", "longest", "ja", "ko", "ar", "emoji"}) {
        SCOPED_TRACE(id);
        open_details(app, id);
        draw();
        check_lines(log.lines, frame(), w(), h(), labels(build_hint_items(app, kHintsDetails)));
    }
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

// A wallpaper whose file name is longer than its row: the name is cut, the key that removes it is
// not.
TEST_P(PageFit, TheWallpaperRowKeepsItsKeyHint) {
    App& app = rig.app();
    app.config.wallpaper =
        "C:\\Users\\ana\\Pictures\\An extraordinarily long photograph of the lighthouse at dawn, uncut.png";
    for (size_t page = 0; page < kSettingsPageCount; ++page) {
        const auto& items = settings_pages()[page].items;
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i].kind != SettingsItemKind::Action || items[i].action != SettingsAction::WallpaperAction)
                continue;
            open_settings(app, SettingsPageId(page));
            app.settings.item = i;
            app.settings.in_items = true;
            draw();
            check_lines(log.lines, frame(), w(), h(), {});
            const bool hint_whole = std::any_of(log.lines.begin(), log.lines.end(), [](const DrawnText& t) {
                return t.text.ends_with("  -  Del: remove");
            });
            EXPECT_TRUE(hint_whole) << "the wallpaper row does not end in its whole key hint";
            return;
        }
    }
    FAIL() << "no wallpaper row";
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

// Four profiles with the longest gamertags in the widest letters, each chosen in turn, and the
// sign-in form of the first.
TEST_P(PageFit, TheProfileChooserWithFourWideGamertags) {
    App& app = rig.app();
    open_auth_screen(app, AuthMode::Chooser, std::nullopt);
    for (int64_t i = 0; i < 4; ++i) {
        Profile p = fit_profile();
        p.id = i + 1;
        p.gamertag = kWideTags[i];
        p.colour = i;
        p.auto_sign_in = i == 0;
        app.auth.profiles.push_back(p);
    }
    for (size_t selection = 0; selection <= 4; ++selection) {
        SCOPED_TRACE(fmt::format("card {} chosen", selection));
        app.auth.selection = selection;
        draw();
        check_lines(log.lines, frame(), w(), h(), {});
    }
    const std::vector<Profile> profiles = app.auth.profiles;
    open_auth_screen(app, AuthMode::SignIn, 1);
    app.auth.profiles = profiles;
    draw();
    check_lines(log.lines, frame(), w(), h(), {});
}

// The confirmations, menus and messages that carry a name from outside, and the fixed ones.
TEST_P(PageFit, EveryDialogAndConfirmation) {
    App& app = rig.app();
    app.screen = Screen::Home;
    rebuild_home_tiles(app, std::nullopt);
    for (const char* id : {"longest", "unbroken", "ja"}) {
        SCOPED_TRACE(id);
        confirm_remove_game(app, id);
        check_modal({"Remove", "Cancel"});
        select_home_game(id);
        home_input(app, Action::Options);  // the game menu, titled with the name
        check_modal({});
        open_details(app, id);
        run_details_button(app, 2);  // the game settings menu
        check_modal({});
        app.screen = Screen::Home;
    }
    app.missing["longest"] = "file";
    offer_store_install(app, "longest");
    check_modal({"Open Steam", "Cancel"});

    home_input(app, Action::Back);
    check_modal({"Exit", "Cancel"});
    activate_quick_item(app, QuickItem::Restart);
    check_modal({"Cancel"});

    app.profile->gamertag = kWideTags[0];
    app.modal = open_message(app.profile->gamertag, {"Play time: 321h 0m   |   Sessions: 3   |   Games played: 2"});
    check_modal({"OK"});

    // The quick menu heads with the gamertag.
    app.modal.reset();
    open_quick_menu(app);
    rig.clock.advance(std::chrono::seconds(5));
    check_panel(draw_quick_menu, {});
}

// The launch overlay of a long name, while the cleaner works and when the game has started, and a
// toast that names the game.
TEST_P(PageFit, EveryOverlay) {
    App& app = rig.app();
    auto overlay = [](App& a, Canvas& c, float W, float H) { draw_launch_overlay(a, c, W, H, mono_now()); };
    for (const char* id : {"longest", "unbroken", "ko"}) {
        const std::string name = find_game(app.config.games, id)->name;
        SCOPED_TRACE(name);
        app.launch.overlay = LaunchOverlay{"Starting " + name, "Closing background apps to free up memory...", 0};
        check_panel(overlay, {"Closing background apps to free up memory..."});
        app.launch.overlay = LaunchOverlay{"Launching " + name, "Have fun!", 0};
        check_panel(overlay, {"Have fun!"});

        app.toast = Toast{fmt::format("Removed {} from the library (your files were not touched)", name), mono_now()};
        check_panel(draw_toast, {});
    }
    app.toast = Toast{"File not found:\n" + std::string(1000, 'x') + "\n\nThe game may have been moved.", mono_now()};
    check_panel(draw_toast, {});
}

INSTANTIATE_TEST_SUITE_P(Screens, PageFit, testing::ValuesIn(all_cases()), case_name);

}  // namespace
