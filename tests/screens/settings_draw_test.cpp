// The settings screen as drawn: where its pages and rows are (what clicks hit), which rows show
// when they do not all fit, the value texts and the switches, with pictures of every page for a
// person to look at.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "gfx/text.h"
#include "core/registry.h"
#include "launch/consoles.h"
#include "launch/gpu.h"
#include "platform/directx.h"
#include "platform/fs.h"
#include "gfx/gfx_util.h"
#include "gfx/imgutil.h"
#include "screens/settings_rig.h"
#include "shell/frame.h"

namespace {

using namespace settings_test;

// Drawing tests for the settings screen. Most go through draw_page, which moves the rig's clock on
// and draws onto an off-screen canvas. The draw also refills app.settings.hits, so click
// rectangles are read after it and belong to the latest frame. The checks then compare those
// rectangles, sample pixels or look at logged text, while the value texts are mostly asked for
// directly without drawing. The last test swaps in its own DirectX answer, card list and RPCS3
// settings file to check the graphics status line.
Profile someone() {
    Profile p;
    p.id = 1;
    p.gamertag = "Ana";
    p.credits = 12450;
    p.colour = 2;
    p.total_seconds = 3 * 3600 + 25 * 60;
    p.session_count = 14;
    p.game_count = 1;
    p.auto_sign_in = true;
    return p;
}

// Writes the picture to the artifact path and compares it with nothing. The ASSERT returns from
// this helper only, so a failed encode marks the test as failed but the caller carries on.
void save_png(const Pixmap& pixmap, const std::string& name) {
    auto png = encode_png(pixmap_to_image(pixmap));
    ASSERT_TRUE(png);
    write_text(artifact_path(name), *png);
}

// One settings page drawn alone on a blank canvas of w x h, after the rows have settled.
Canvas draw_page(SettingsRig& rig, uint32_t w = 1280, uint32_t h = 720) {
    // Moves the rig's clock, not real time. Without the second the rows could be caught in the
    // middle of their animation, and pixel checks would depend on it.
    rig.clock.advance(1s);
    Canvas canvas = make_canvas(w, h);
    draw_settings(rig.app(), canvas, float(w), float(h));
    return canvas;
}

// Target 0 is the page list and target 1 the rows. The result is a copy in drawing order, so it
// stays usable after another draw replaces the hits.
std::vector<SettingsHit> hits_of(const App& app, uint32_t target) {
    std::vector<SettingsHit> out;
    for (const SettingsHit& h : app.settings.hits)
        if (h.target == target) out.push_back(h);
    return out;
}

// How many pixels of a rectangle are brighter than the level in all three channels.
int bright_pixels(const Canvas& c, int x, int y, int w, int h, int level = 200) {
    int n = 0;
    for (int py = y; py < y + h; ++py)
        for (int px_ = x; px_ < x + w; ++px_) {
            // The casts make coordinates unsigned, so a negative x or y would turn into a huge
            // one. Callers must pass a rectangle inside the canvas.
            Px p = px(c, uint32_t(px_), uint32_t(py));
            if (p.r > level && p.g > level && p.b > level) ++n;
        }
    return n;
}

TEST(SettingsDraw, PagesAndRowsAreWhereClicksHit) {
    SettingsRig rig;
    Canvas canvas = draw_page(rig);
    const auto pages = hits_of(rig.app(), 0);
    ASSERT_EQ(pages.size(), 7u);
    for (size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(pages[i].index, i);
        EXPECT_FLOAT_EQ(pages[i].x, 70);
        // Entries are 60 apart and 54 high, leaving a gap of 6 that belongs to no page. The
        // seventh starts at 114 + 6 * 60 = 474 and ends at 528.
        EXPECT_FLOAT_EQ(pages[i].y, 114 + 60 * float(i));
        EXPECT_FLOAT_EQ(pages[i].w, 270);
        EXPECT_FLOAT_EQ(pages[i].h, 54);
    }
    const auto rows = hits_of(rig.app(), 1);
    ASSERT_EQ(rows.size(), 5u) << "Library has five rows";
    for (size_t r = 0; r < rows.size(); ++r) {
        EXPECT_EQ(rows[r].index, r);
        // The rows begin 34 to the right of the page list: 70 + 270 + 34 = 374. With a right
        // margin of 70 that leaves 1280 - 374 - 70 = 836 for their width.
        EXPECT_FLOAT_EQ(rows[r].x, 374);
        EXPECT_FLOAT_EQ(rows[r].y, 174 + 57 * float(r));
        EXPECT_FLOAT_EQ(rows[r].w, 836);
        EXPECT_FLOAT_EQ(rows[r].h, 50);
    }
    // A narrow window narrows the page list to 28 % of its width.
    Canvas narrow = draw_page(rig, 960, 540);
    // 0.28 * 960 = 268.8, just under the 270 of the wide window, and the rows' left edge moves
    // with it to 372.8.
    EXPECT_FLOAT_EQ(hits_of(rig.app(), 0)[0].w, 0.28f * 960);
    EXPECT_FLOAT_EQ(hits_of(rig.app(), 1)[0].x, 70 + 0.28f * 960 + 34);
}

TEST(SettingsDraw, RowsScrollToKeepTheFocusInView) {
    SettingsRig rig;
    rig.focus("RT / R2");  // row 12 of the Controller page's 18
    ASSERT_EQ(rig.s().item, 12u);
    Canvas canvas = draw_page(rig);
    save_png(canvas.pixmap, "settings_controller_scrolled.png");
    const auto rows = hits_of(rig.app(), 1);
    // Eight rows fit at this height: the eighth ends at 174 + 7 * 57 + 50 = 623. To show row 12
    // the list scrolls only as far as needed, which makes it the last one visible and 12 - 7 = 5
    // the first.
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows.front().index, 5u);
    EXPECT_EQ(rows.back().index, 12u);
    // The first visible row is drawn at the usual top whatever its index, so positions count from
    // the scroll offset and not from row 0.
    EXPECT_FLOAT_EQ(rows.front().y, 174);
    // The position indicator "13 / 18" under the rows.
    EXPECT_GT(bright_pixels(canvas, 374 + 836 / 2 - 30, 720 - 90, 60, 18, 80), 10);

    // Library's five rows fit: no indicator.
    rig.focus("Sort games by");
    Canvas library = draw_page(rig);
    // The same rectangle and the same low level of 80 as above, so a zero here means the indicator
    // is absent and not merely dimmer.
    EXPECT_EQ(bright_pixels(library, 374 + 836 / 2 - 30, 720 - 90, 60, 18, 80), 0);
}

TEST(SettingsDraw, AWindowTooShortStillShowsOneRow) {
    SettingsRig rig;
    rig.focus("Sort games by");
    // Only 250 - 174 = 76 units lie below the rows' top, before anything is kept free for the hint
    // bar. The list must still show one row instead of none.
    draw_page(rig, 960, 250);
    const auto rows = hits_of(rig.app(), 1);
    ASSERT_EQ(rows.size(), 1u);
    // The one row left is the focused one, "Sort games by", the fifth of Library, and not the
    // first of the page.
    EXPECT_EQ(rows[0].index, 4u);
}

// Whether any pixel of the rectangle has a channel above the level (the rows are dark).
bool inked(const Canvas& c, int x0, int y0, int x1, int y1, int level = 100) {
    // The right and bottom edges are exclusive. One bright channel is enough, unlike in
    // bright_pixels, so coloured text counts as ink too.
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            Px p = px(c, uint32_t(x), uint32_t(y));
            if (p.r > level || p.g > level || p.b > level) return true;
        }
    return false;
}

// A row's label and value share its one line: the value is cut with "..." before it reaches the
// label, the label before it reaches the switch or the row's end, and neither wraps, at the
// page sizes of 100 % and 150 % interface size.
TEST(SettingsDraw, LabelsAndValuesNeverMeet) {
    SettingsRig rig;
    // An RPCS3 without the firmware: the firmware row's value is its longest text.
    write_text(rig.data / "rpcs3.exe", "MZ");
    rig.app().config.rpcs3_path = rig.data / "rpcs3.exe";
    FontSet& fonts = *rig.app().fonts;
    // Index 3 is the Emulators page, the page of the row focused below. Its items give the full
    // labels that the drawn rows are measured against.
    const auto& items = settings_pages()[3].items;
    const struct {
        // 853 x 480 is 1280 x 720 divided by 1.5, the page size in units at 150 %.
        uint32_t w, h;
    } sizes[] = {{1280, 720}, {853, 480}};
    for (const auto& size : sizes) {
        for (bool focused : {false, true}) {
            SCOPED_TRACE(fmt::format("{}x{}{}", size.w, size.h, focused ? " focused" : ""));
            rig.focus("Install PS3 firmware (one time, needed for PS3 games)");
            // Set after focus so that the loop's value is the one drawn. Both states matter
            // because a focused row uses a heavier, wider font.
            rig.s().in_items = focused;
            Canvas canvas = draw_page(rig, size.w, size.h);
            if (size.w == 1280 && !focused) save_png(canvas.pixmap, "settings_emulators_firmware_row.png");
            for (const SettingsHit& row : hits_of(rig.app(), 1)) {
                SCOPED_TRACE(row.index);
                const int x = int(row.x), y = int(row.y), C = int(row.w);
                // Row 5 is treated as the page's switch row. Its text has to stop 66 before the
                // row's right edge instead of 22, which leaves room for the switch.
                const bool has_switch = row.index == 5;
                const int text_end = has_switch ? x + C - 66 : x + C - 22;
                // One line: nothing in the row's top and bottom bands.
                EXPECT_FALSE(inked(canvas, x + 22, y + 4, text_end, y + 9));
                // Text on one line stays near the middle of the 50-unit row. A label or value that
                // wrapped would put ink in this band or the one above.
                EXPECT_FALSE(inked(canvas, x + 22, y + 41, text_end, y + 46));
                // Nothing in the margins.
                EXPECT_FALSE(inked(canvas, x + 4, y + 12, x + 20, y + 38));
                if (!has_switch) { EXPECT_FALSE(inked(canvas, x + C - 20, y + 12, x + C - 4, y + 38)); }
                // A label shown whole is followed by a clear stretch before the value.
                const bool row_focused = focused && row.index == rig.s().item;
                const float lw = measure_text(fonts, items[row.index].label,
                                              TextStyle{17.333334f, 0, uint16_t(row_focused ? 600 : 400)});
                const int label_end = x + 22 + int(std::ceil(lw));
                // The stretch is checked only if the whole label would fit with more than 24 to
                // spare. Otherwise the label may be cut and its measured width says nothing about
                // where the drawn text ends.
                if (label_end + 24 < text_end) {
                    EXPECT_FALSE(inked(canvas, label_end + 3, y + 12, label_end + 20, y + 38)) << "value over label";
                }
            }
        }
    }
}

// However narrow the row, the label gives way first: the value keeps at least its first word, and
// the two never meet.
TEST(SettingsDraw, ALongLabelLeavesTheValueItsFirstWord) {
    SettingsRig rig;
    const std::string label = "Find installed games now (Steam, Epic, folders)";
    // From the normal page width down to one narrower than the 853 of 150 % interface size, with
    // the height kept at 720 so that only the width presses on the text.
    for (uint32_t w : {1280u, 1000u, 853u, 760u}) {
        SCOPED_TRACE(w);
        rig.focus(label);
        // The log has to exist before the draw to collect its lines, and it is new for each width.
        // The two pointers above point into it, so they are good only while it lives.
        DrawnTextLog log;
        draw_page(rig, w, 720);
        const DrawnText* shown_label = nullptr;
        const DrawnText* value = nullptr;
        for (const DrawnText& t : log.lines) {
            // Matched by the first word, since at narrow widths the rest of the label or value may
            // have been replaced by "...".
            if (t.text.starts_with("Find")) shown_label = &t;
            if (t.text.starts_with("Press")) value = &t;
        }
        ASSERT_TRUE(value) << "the value is shown";
        ASSERT_TRUE(shown_label) << "the label is shown";
        // Either the whole value or a cut one is accepted. As the search above asked for a line
        // starting with "Press", a cut value is known to keep its first word.
        EXPECT_TRUE(value->text == "Press A / Enter" || value->text.ends_with("...")) << value->text;
        // x1 is where the label ends and x0 where the value begins, so equality would already mean
        // that they touch.
        EXPECT_LT(shown_label->x1, value->x0) << shown_label->text << " reaches " << value->text;
    }
}

// At 150 % interface size the page is 853 x 480 units: not all seven pages fit above the hint bar.
// The list shows those that fit, scrolled so that the current page is one of them; at 100 % all
// seven show where they always were.
TEST(SettingsDraw, ThePageListStaysAboveTheHintBar) {
    SettingsRig rig;
    for (SettingsPageId page : {SettingsPageId::Library, SettingsPageId::Emulators, SettingsPageId::System}) {
        SCOPED_TRACE(int(page));
        rig.s().page = page;
        rig.s().item = 0;
        rig.s().in_items = false;
        Canvas canvas = draw_page(rig, 853, 480);
        if (page == SettingsPageId::System) save_png(canvas.pixmap, "settings_system_150.png");
        const auto pages = hits_of(rig.app(), 0);
        // The list must end by 480 - 70 - 16 = 394. The fourth entry ends at 114 + 3 * 60 + 54 =
        // 348, and a fifth would end at 408.
        ASSERT_EQ(pages.size(), 4u);
        const size_t row = size_t(page);
        // With four entries visible, pages 0 to 3 need no scrolling. System is page 6, so the list
        // starts at 6 - 3 = 3 and the current page is its last entry. Emulators, page 3, still
        // fits with the list starting at 0.
        EXPECT_EQ(pages.front().index, row < 4 ? 0u : row - 3);
        EXPECT_EQ(pages.back().index, pages.front().index + 3);
        EXPECT_FLOAT_EQ(pages.front().y, 114);
        for (const SettingsHit& h : pages) EXPECT_LE(h.y + h.h, 480 - 70 - 16) << h.index;
        // Nothing of the list is drawn over the hint bar's band.
        EXPECT_EQ(bright_pixels(canvas, 70, 480 - 70 - 16, 240, 16, 60), 0);
    }
}

TEST(SettingsDraw, AccountNeedsAProfile) {
    SettingsRig rig;
    App& app = rig.app();
    app.profile = someone();
    // The profile is set before opening, because the Account page is not kept without one, as the
    // second half shows.
    open_settings(app, SettingsPageId::Account);
    Canvas card = draw_page(rig);
    save_png(card.pixmap, "settings_account.png");
    EXPECT_EQ(rig.s().page, SettingsPageId::Account);
    // Elsewhere the rows start at 174, so the card pushes them down by 118.
    EXPECT_FLOAT_EQ(hits_of(app, 1)[0].y, 292) << "the rows start under the Account card";

    app.profile.reset();
    // A row other than the first, so that the return to row 0 can be seen. It is the draw itself
    // that changes the page and the row here; no action is sent.
    rig.s().item = 3;
    draw_page(rig);
    EXPECT_EQ(rig.s().page, SettingsPageId::Library) << "signed out, the page moves to Library";
    EXPECT_EQ(rig.s().item, 0u);
}

TEST(SettingsDraw, ValueTexts) {
    SettingsRig rig;
    App& app = rig.app();
    // Finds the row by its label, so the test does not depend on row numbers. The text is worked
    // out from the app on each call, which lets the checks below change one setting and ask again.
    auto text = [&](std::string_view label) {
        auto [page, item] = row_of(label);
        return settings_value_text(app, settings_pages()[size_t(page)].items[item]);
    };
    // The config keeps these choices as plain strings. The row shows the name of a choice and not
    // the stored word: "teal" reads "From the game", "list" reads "Grid" and "huge" reads
    // "Medium".
    app.config.theme = "neon";
    EXPECT_EQ(text("Dashboard theme"), "<  URVO Blue  >");
    app.config.theme = "ember";
    EXPECT_EQ(text("Dashboard theme"), "<  Ember  >");
    app.config.accent = "teal";
    EXPECT_EQ(text("Accent colour"), "<  From the game  >");
    app.config.layout = "list";
    EXPECT_EQ(text("Library layout"), "<  Grid  >");
    app.config.layout = "row";
    EXPECT_EQ(text("Library layout"), "<  Horizontal row  >");
    app.config.tile_size = "huge";
    EXPECT_EQ(text("Game tile size"), "<  Medium  >");
    // While the style is automatic the row names the family of the pad in use. The explicit "xbox"
    // set next wins, although the family is still PlayStation.
    app.pads.family = ControllerFamily::PlayStation;
    EXPECT_EQ(text("Button pictures"), "<  Automatic (PlayStation)  >");
    app.config.prompt_style = "xbox";
    EXPECT_EQ(text("Button pictures"), "<  Xbox  >");
    app.config.ui_scale = 1.1;
    EXPECT_EQ(text("Interface size"), "<  110%  >");
    app.config.ui_scale = 1.25;
    EXPECT_EQ(text("Interface size"), "<  125%  >");
    // The row counts the folders and does not name them. One and two are both tried because the
    // noun changes with the number.
    app.config.scan_dirs = {"D:\\Games"};
    EXPECT_EQ(text("Games folders to watch"), "1 folder");
    app.config.scan_dirs.push_back("E:\\Games");
    EXPECT_EQ(text("Games folders to watch"), "2 folders");
    app.config.threshold_mb = 650;
    EXPECT_EQ(text("Close apps using more than"), "650 MB");
    app.config.always_close = {"a.exe", "b.exe", "c.exe"};
    EXPECT_EQ(text("Always close these apps"), "3 apps");
    app.config.protected_names = {"obs64.exe"};
    EXPECT_EQ(text("Never close these apps"), "1 apps");
    EXPECT_EQ(text("X / Square"), "<  Game details  >");
    // Only the left stick is given a new action. The right stick's row still reads "Favourite", so
    // the change stays with its own button.
    app.config.button_map[PadButton::Ls] = Action::First;
    EXPECT_EQ(text("Left stick press"), "<  Move  >");
    EXPECT_EQ(text("Right stick press"), "<  Favourite  >");
    EXPECT_EQ(text("Sort games by"), "Name");
    app.config.animation = "sideways";
    EXPECT_EQ(text("Animations"), "Full (smooth)");
    EXPECT_EQ(text("Find installed games now (Steam, Epic, folders)"), "Press A / Enter");
    EXPECT_EQ(text("Background wallpaper"), "None  -  choose a picture");
    // The row shows the file name without its folders, followed by how to remove the picture.
    app.config.wallpaper = "C:\\Pictures\\sky.png";
    EXPECT_EQ(text("Background wallpaper"), "sky.png  -  Del: remove");
    EXPECT_EQ(text("Connected controllers"), "None connected");
    app.pads.summary = "Xbox Wireless Controller";
    EXPECT_EQ(text("Connected controllers"), "Xbox Wireless Controller");
    // With a pad connected and in use, the hint for removing the wallpaper names the controller's
    // action, "Details", in place of the keyboard's "Del".
    app.pads.used = true;
    app.pads.connected.push_back({"Xbox Wireless Controller", ControllerFamily::Xbox});
    EXPECT_EQ(text("Background wallpaper"), "sky.png  -  Details: remove") << "the controller's name for it";
    {
        ScopedExe nowhere(std::nullopt);
        EXPECT_EQ(text("Install PS3 firmware (one time, needed for PS3 games)"), "RPCS3 not found");
        TempDir dir;
        write_text(dir / "rpcs3.exe", "MZ");
        // The configured path now leads to an existing file, which moves the row from "not found"
        // to "not installed yet". The two bytes written are enough for that.
        app.config.rpcs3_path = dir / "rpcs3.exe";
        EXPECT_EQ(text("Install PS3 firmware (one time, needed for PS3 games)"),
                  "Not installed yet  -  press A to download it from Sony");
        // The path leads into this block's own directory, so it is cleared before the block ends
        // and later checks do not see it.
        app.config.rpcs3_path.clear();
    }
    EXPECT_EQ(text("About URVO"), "v3.5.0");
    EXPECT_EQ(text("Sleep"), "Asks first");
    // The expected text comes from action_label, so the row is checked to agree with it whatever
    // the wording is.
    EXPECT_EQ(text("Quick menu (volume, display, power)"), action_label(app, Action::QuickMenu));
    EXPECT_EQ(text("Profile"), "Not signed in");
    // Without a profile the picture and colour rows show an empty value. They get their texts once
    // someone is signed in.
    EXPECT_EQ(text("Change profile picture"), "");
    EXPECT_EQ(text("Profile colour"), "");
    app.profile = someone();
    EXPECT_EQ(text("Profile"), "Signed in as Ana");
    EXPECT_EQ(text("Change profile picture"), "Default picture  -  A: choose");
    // Colour 2 is the one given by someone(), and its name is looked up so that the check survives
    // a renamed colour.
    EXPECT_EQ(text("Profile colour"), "<  " + std::string(profile_colour(2).name) + "  >");
}

TEST(SettingsDraw, SwitchesShowTheirState) {
    SettingsRig rig(settings_config(), SettingsPageId::System);
    App& app = rig.app();
    rig.s().in_items = true;
    // Start with Windows, the first row: the knob sits left while the entry is absent...
    Canvas off = draw_page(rig);
    // Both samples lie at the middle of the first row, 174 + 25 = 199. They are 34 and 54 in from
    // its right edge at 1210, one for each resting place of the knob.
    EXPECT_LT(px(off, 1176, 199).r, 200);
    EXPECT_GT(px(off, 1156, 199).r, 240);
    // ... and right while it exists.
    ASSERT_TRUE(reg_set_string("Software\\Microsoft\\Windows\\CurrentVersion\\Run", "UrvoLauncher", "\"x\""));
    // Opened again after the registry entry is written. Opening also gives the focus back to the
    // page list, so the "on" picture shows an unfocused row while the "off" one was focused.
    open_settings(app, SettingsPageId::System);
    Canvas on = draw_page(rig);
    save_png(on.pixmap, "settings_system.png");
    EXPECT_EQ(px(on, 1176, 199), (Px{255, 255, 255, 255}));
    EXPECT_LT(px(on, 1156, 199).g, 240);
}

TEST(SettingsDraw, EveryPageAsAWholeFrame) {
    Config config = settings_config();
    config.scan_dirs = {"D:\\Games"};
    SettingsRig rig(config);
    App& app = rig.app();
    app.profile = someone();
    for (size_t page = 0; page < kSettingsPageCount; ++page) {
        SCOPED_TRACE(page);
        open_settings(app, SettingsPageId(page));
        // Odd pages are pictured with the focus in the rows and even ones with it in the page
        // list. Both fields are set after open_settings, which would reset them.
        rig.s().in_items = page % 2 == 1;
        rig.s().item = 1;
        rig.clock.advance(1s);
        render_frame(app);
        // Checked before the canvas is used, as reading an empty one would crash the test instead
        // of failing it.
        ASSERT_TRUE(app.kept_canvas);
        save_png(app.kept_canvas->pixmap, fmt::format("settings_page{}.png", page));
        // Seven page entries plus the visible rows. Library gives 7 + 5 = 12, and Controller with
        // its 18 rows gives 7 + 8 = 15. Account shows at most six because its rows start lower:
        // the sixth ends at 292 + 5 * 57 + 50 = 627.
        EXPECT_EQ(app.settings.hits.size(), 7 + std::min<size_t>(settings_pages()[page].items.size(), page == size_t(SettingsPageId::Account) ? 6 : 8));
    }
}

}  // namespace

namespace {

using namespace settings_test;

// The DirectX 12 test answered by the test, for the test's life.
struct ScopedDirectX {
    explicit ScopedDirectX(bool available) {
        // The answer is captured by value, since the probe is called long after the constructor's
        // argument is gone.
        set_directx12_probe([available] { return available; });
    }
    // Sets an empty probe and not the one that was there before, so only one of these should be
    // alive at a time.
    ~ScopedDirectX() { set_directx12_probe({}); }
};

TEST(SettingsDraw, TheGraphicsRowTellsWhatTheCheckFound) {
    TempDir dir;
    // Unset before the settings path is worked out below, so that a value in the environment of
    // whoever runs the test cannot redirect it.
    ScopedEnv no_config_dir("RPCS3_CONFIG_DIR", std::nullopt);
    ScopedExe no_builtin(std::nullopt);
    const std::string rpcs3 = dir / "rpcs3/rpcs3.exe";
    std::filesystem::create_directories(dir / "rpcs3");
    write_text(rpcs3, "MZ");
    // The path is asked from the same function family the launcher uses, so the test writes the
    // file where it will be looked for. value() throws if there is no such path.
    const std::string yml = host_path(rpcs3_config_file(rpcs3)).value();

    const GpuList hybrid{"Intel(R) UHD Graphics 630", "NVIDIA GeForce RTX 3050 Laptop GPU"};
    struct Case {
        const char* name;
        bool directx;
        // No value means that Windows has not answered yet, while an empty list means that it
        // answered with no cards. The two give different texts.
        std::optional<GpuList> gpus;
        bool switch_on;
        std::optional<std::string> yml;  // none: no file
        // The parts run from DirectX to the card to what uses it. The RPCS3 cases also cover
        // quoting, CRLF line ends, letter case and a shorter adapter name: 'GeForce RTX 3050'
        // still counts as the laptop card.
        std::string want;
    } cases[] = {
        {"not reported yet", true, std::nullopt, true, std::nullopt, "DirectX 12 ready  |  checking graphics cards..."},
        {"no cards", false, GpuList{}, true, std::nullopt, "DirectX 12 not found  |  no GPU reported by Windows"},
        {"switch off", true, GpuList{"Intel(R) UHD Graphics 630", "NVIDIA GeForce RTX 3050"}, false, std::nullopt,
         "DirectX 12 ready  |  GeForce RTX 3050 found  |  turn on the switch above to use it"},
        {"switch on, no RPCS3 settings", true, hybrid, true, std::nullopt,
         "DirectX 12 ready  |  GeForce RTX 3050 Laptop GPU  |  used for PS3 and Xbox 360"},
        {"RPCS3 on the card", true, hybrid, true,
         "Core:\n  Threads: 4\nVideo:\n  Renderer: Vulkan\n  Vulkan:\n    Adapter: \"nvidia geforce rtx 3050 laptop gpu\"\n",
         "DirectX 12 ready  |  GeForce RTX 3050 Laptop GPU  |  RPCS3: Vulkan on NVIDIA"},
        {"RPCS3 on another NVIDIA name", true, hybrid, true,
         "Video:\r\n  Vulkan:\r\n    Adapter: 'GeForce RTX 3050'\r\n",
         "DirectX 12 ready  |  GeForce RTX 3050 Laptop GPU  |  RPCS3: Vulkan on NVIDIA"},
        {"RPCS3 on the other card", true, hybrid, true,
         "Video:\n  Renderer: Vulkan\n  Vulkan:\n    Force FIFO: false\n    Adapter: \"Intel(R) UHD Graphics 630\"\nAudio:\n",
         "DirectX 12 ready  |  GeForce RTX 3050 Laptop GPU  |  RPCS3 still on Intel(R) UHD Graphics 630 (fixed when a "
         "PS3 game starts)"},
        {"an adapter outside Video's Vulkan block does not count", true, hybrid, true,
         "Core:\n  Vulkan:\n    Adapter: Intel\nVideo:\n  Vulkan:\n    Other: 1\n  Adapter: Intel\nMisc:\n  Vulkan:\n"
         "    Adapter: Intel\n",
         "DirectX 12 ready  |  GeForce RTX 3050 Laptop GPU  |  used for PS3 and Xbox 360"},
        {"a card without its driver", true, GpuList{"Microsoft Basic Display Adapter", "AMD Radeon RX 6700"}, true,
         std::nullopt, "DirectX 12 ready  |  a card has no driver: install the NVIDIA / AMD / Intel driver"},
        {"no NVIDIA card", true, GpuList{"Intel(R) UHD Graphics 630", "AMD Radeon RX 6700"}, true, std::nullopt,
         "DirectX 12 ready  |  Intel(R) UHD Graphics 630, AMD Radeon RX 6700  |  no NVIDIA card"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedDirectX directx(c.directx);
        // The cases share one path, so a file left by the case before would change this one's
        // text. Removing a file that is not there is no error.
        std::filesystem::remove(yml);
        if (c.yml) {
            std::filesystem::create_directories(std::filesystem::path(yml).parent_path());
            write_text(yml, *c.yml);
        }
        // A new rig for each case, so that no setting or card list carries over.
        SettingsRig rig;
        App& app = rig.app();
        app.config.rpcs3_path = rpcs3;
        app.config.gpu_high_performance = c.switch_on;
        app.gpus = c.gpus;
        EXPECT_EQ(graphics_status_text(app), c.want);
        auto [page, item] = row_of("Graphics check (DirectX 12 + GPU)");
        // The same text is expected through the row, which shows that the settings page displays
        // the status line unchanged.
        EXPECT_EQ(settings_value_text(app, settings_pages()[size_t(page)].items[item]), c.want);
    }
}

}  // namespace
