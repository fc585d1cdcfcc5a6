// The welcome screen as drawn: a picture of every page for a person to look at, the clickable
// rectangles the drawing records, the selected row's growth and the controller picture.
#include <gtest/gtest.h>

#include "app/app.h"
#include "gfx/gfx_util.h"
#include "gfx/imgutil.h"
#include "gfx/easing.h"
#include "gfx/text.h"
#include "shell/frame.h"
#include "support/app_test.h"
#include "support/system_doubles.h"
#include "system/welcome.h"

namespace {

using namespace std::chrono_literals;
using Page = WelcomePage;

// A failed assertion here leaves only this helper; the calling test is marked as failed but goes
// on to its next picture.
void welcome_draw_save_png(const Pixmap& pixmap, const std::string& name) {
    auto png = encode_png(pixmap_to_image(pixmap));
    ASSERT_TRUE(png);
    write_text(artifact_path(name), *png);
}

// Drawing has to hand the canvas back as it got it. A clip, opacity, saved state or transform left
// behind would change whatever is drawn next.
void expect_clean(const Canvas& c, const std::string& what) {
    EXPECT_FALSE(c.clip_mask()) << what;
    EXPECT_EQ(c.opacity(), 1.0f) << what;
    EXPECT_EQ(c.save_depth(), 0u) << what;
    EXPECT_EQ(c.transform(), Transform::scale(c.scale)) << what;
}

class WelcomeDraw : public AppTest {
protected:
    // The check is marked as finished after open_welcome, so that the pages are drawn as the tests
    // set them and not as if a check were still going on.
    WelcomeDraw() {
        open_welcome(app(), false);
        app().welcome.check_running = false;
    }
    WelcomeState& w() { return app().welcome; }
    // Puts the state on a page directly, without going through the launcher's input. The radio
    // values are 0 while checking, 1 for on, 2 for off and 3 for no Bluetooth. Both start times
    // are set to now, so the page and selection animations begin at zero.
    void show(Page page, uint8_t radio = 1) {
        w().page = page;
        w().radio = radio;
        w().selection = 0;
        w().page_since = w().selection_since = mono_now();
    }
    // The whole frame, animations settled, as the window would show it.
    const Canvas& frame() {
        clock.advance(1s);
        render_frame(app());
        return *app().kept_canvas;
    }

    // As a member it exists before the constructor's body runs, so it is already in place when
    // open_welcome is called.
    RecordedWorkers workers;
};

TEST_F(WelcomeDraw, EveryPageAsAPicture) {
    struct Shot {
        const char* name;
        Page page;
        uint8_t radio;
        ControllerFamily family;
        std::vector<PairedController> paired;
        std::string message;
        std::optional<ConnectedController> connected;
        size_t selection;
    };
    const std::vector<PairedController> two = {{"Xbox Wireless Controller", ControllerFamily::Xbox},
                                               {"DualSense Wireless Controller", ControllerFamily::PlayStation}};
    const Shot shots[] = {
        {"choose", Page::Choose, 0, ControllerFamily::Xbox, {}, "", std::nullopt, 1},
        {"choose_dont_ask", Page::Choose, 0, ControllerFamily::Xbox, {}, "", std::nullopt, 3},
        {"radio_checking", Page::RadioCheck, 0, ControllerFamily::Xbox, {}, "Turning Bluetooth on...", std::nullopt, 0},
        {"radio_on_paired", Page::RadioCheck, 1, ControllerFamily::PlayStation, two, "", std::nullopt, 0},
        {"radio_off", Page::RadioCheck, 2, ControllerFamily::Xbox, {}, "Bluetooth is on now.", std::nullopt, 1},
        {"radio_none", Page::RadioCheck, 3, ControllerFamily::Xbox, {},
         "Open Windows Settings > Bluetooth & devices yourself, then come back here.", std::nullopt, 0},
        {"pairing_xbox", Page::Pairing, 1, ControllerFamily::Xbox, two, "", std::nullopt, 0},
        {"pairing_playstation_off", Page::Pairing, 2, ControllerFamily::PlayStation, {}, "", std::nullopt, 1},
        {"connected_xbox", Page::Connected, 1, ControllerFamily::Xbox, {}, "",
         ConnectedController{"Xbox Wireless Controller", ControllerFamily::Xbox}, 0},
        {"connected_playstation", Page::Connected, 1, ControllerFamily::PlayStation, {}, "",
         ConnectedController{"DualSense Wireless Controller", ControllerFamily::PlayStation}, 0},
        {"connected_nintendo", Page::Connected, 1, ControllerFamily::Xbox, {}, "",
         ConnectedController{"Pro Controller", ControllerFamily::Nintendo}, 0},
        {"connected_unknown", Page::Connected, 1, ControllerFamily::Xbox, {}, "", std::nullopt, 0},
    };
    for (const Shot& s : shots) {
        show(s.page, s.radio);
        w().family = s.family;
        w().paired = s.paired;
        w().message = s.message;
        w().connected = s.connected;
        w().selection = s.selection;
        // Index 3 on the choose page is the "don't ask" row. Only the choose_dont_ask shot selects
        // it, so it is the one picture drawn with the welcome screen switched off in the settings.
        app().config.controller_welcome = s.selection != 3;
        const Canvas& c = frame();
        EXPECT_EQ(c.pixmap.width, 1280u);
        welcome_draw_save_png(c.pixmap, std::string("welcome_") + s.name + ".png");
        // The choose page has three cards and the "don't ask" row; the other pages record one
        // rectangle for each of their options.
        const size_t hits = s.page == Page::Choose ? 4 : welcome_options(s.page, s.radio).size();
        EXPECT_EQ(w().hits.size(), hits) << s.name;

        // Drawn again on a canvas of its own, so the state checked is what draw_welcome leaves
        // behind and not what the rest of the frame did.
        Canvas alone = make_canvas(1280, 720);
        draw_welcome(app(), alone, 1280, 720);
        expect_clean(alone, s.name);
    }
}

TEST_F(WelcomeDraw, ChoosePageHitsAndTheGrownCard) {
    show(Page::Choose);
    w().selection = 1;
    Canvas c = make_canvas(1280, 720);
    // At the moment of the selection the card has its plain size.
    draw_welcome(app(), c, 1280, 720);
    ASSERT_EQ(w().hits.size(), 4u);
    // Cards are 276 apart, 250 wide with a gap of 26, so the three take 802. Centred in 1280 they
    // start at (1280 - 802) / 2 = 239, and the second is at 239 + 276 = 515.
    EXPECT_FLOAT_EQ(w().hits[1].x, 515);
    EXPECT_FLOAT_EQ(w().hits[1].w, 250);

    // top 108: cards from y 218, 288 high, the row starting at x 239.
    clock.advance(1s);
    draw_welcome(app(), c, 1280, 720);
    const auto& h = w().hits;
    // Still four after a second drawing: draw_welcome replaces the rectangles of the last one and
    // does not add to them.
    ASSERT_EQ(h.size(), 4u);
    for (size_t i : {0u, 2u}) {
        EXPECT_FLOAT_EQ(h[i].x, 239 + 276 * float(i)) << i;
        EXPECT_FLOAT_EQ(h[i].y, 218) << i;
        EXPECT_FLOAT_EQ(h[i].w, 250) << i;
        EXPECT_FLOAT_EQ(h[i].h, 288) << i;
    }
    // The selected card is 4 % larger and lifted by 8, and its hit is the grown rectangle.
    EXPECT_NEAR(h[1].w, 260, 1e-3);
    // The card grows evenly about its centre: 288 * 1.04 = 299.52, which moves the top up by 5.76,
    // and the 10 of extra width move the left edge from 515 to 510. With the lift the top ends at
    // 204.24.
    EXPECT_NEAR(h[1].h, 299.52, 1e-3);
    EXPECT_NEAR(h[1].x, 510, 1e-3);
    EXPECT_NEAR(h[1].y, 218 - 5.76 - 8, 1e-3);
    // The "don't ask" row, as wide as its text plus 70.
    const float tw = measure_text(*c.fonts, "Don't ask me again when URVO starts", {44.f / 3, 0, 400});
    EXPECT_EQ(h[3].index, 3u);
    EXPECT_FLOAT_EQ(h[3].x, 239);
    // The row sits 30 below the cards, whose plain bottom edge is at 218 + 288 = 506.
    EXPECT_FLOAT_EQ(h[3].y, 536);
    EXPECT_FLOAT_EQ(h[3].w, tw + 70);
    EXPECT_FLOAT_EQ(h[3].h, 40);

    // A narrow window starts the cards at 70 and lets them run past the edge.
    draw_welcome(app(), c, 800, 540);
    // Centring 802 in a width of 800 would give -1, so the left margin of 70 takes over. The third
    // card then ends at 70 + 2 * 276 + 250 = 872.
    EXPECT_FLOAT_EQ(w().hits[0].x, 70);
    EXPECT_GT(w().hits[2].x + w().hits[2].w, 800);
}

TEST_F(WelcomeDraw, RowsMoveDownForThePairedLine) {
    show(Page::RadioCheck, 1);
    Canvas c = make_canvas(1280, 720);
    draw_welcome(app(), c, 1280, 720);
    ASSERT_EQ(w().hits.size(), 4u);
    EXPECT_FLOAT_EQ(w().hits[0].y, 108 + 110 + 86);
    EXPECT_FLOAT_EQ(w().hits[0].x, 300);
    EXPECT_FLOAT_EQ(w().hits[0].w, 360);
    // Rows are 56 apart, so the fourth starts at 304 + 168 = 472.
    EXPECT_FLOAT_EQ(w().hits[3].y, 108 + 110 + 86 + 3 * 56);

    w().paired = {{"Xbox Wireless Controller", ControllerFamily::Xbox}};
    draw_welcome(app(), c, 1280, 720);
    // The line about paired controllers pushes the rows down by 24, from 304 to 328. The clickable
    // rectangles have to move along, or clicks would land on the wrong row.
    EXPECT_FLOAT_EQ(w().hits[0].y, 108 + 110 + 110);
}

TEST_F(WelcomeDraw, TheSelectedRowGrowsButItsHitStaysPlain) {
    show(Page::RadioCheck, 3);  // USB cable, settings, back: plain rows
    w().selection = 1;
    // Neither colour has any green, so a high green value at a pixel can only come from the white
    // border.
    const Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255};
    auto draw = [&] {
        Canvas c = make_canvas(800, 400);
        // Cleared by hand because the rows are drawn here without draw_welcome; the count of three
        // further down then covers one drawing.
        w().hits.clear();
        draw_welcome_options(app(), c, red, blue, 100, 100, 300);
        return c;
    };
    // Row 1 spans y 156 to 202. The white border of the grown row (3 wider on each side, 1.5
    // taller at each end) covers pixels that the plain row leaves to the accent-coloured glow.
    const Canvas plain = draw();
    clock.advance(250ms);
    const Canvas grown = draw();
    // The points lie just outside the plain row, which covers x 100 to 400: one each to the left,
    // to the right, above and below.
    for (const auto& [x, y] : {std::pair{96u, 179u}, {403u, 179u}, {250u, 153u}, {250u, 204u}}) {
        EXPECT_LT(px(plain, x, y).g, 10) << x << "," << y;
        EXPECT_GT(px(grown, x, y).g, 150) << x << "," << y;
    }
    // The other rows never grow.
    EXPECT_EQ(px(plain, 96, 123), px(grown, 96, 123));
    ASSERT_EQ(w().hits.size(), 3u);
    EXPECT_FLOAT_EQ(w().hits[1].x, 100);
    // The rectangle is that of the plain row, 100 + 56 = 156 and 46 high, although the last
    // drawing showed it grown. This differs from the cards, whose rectangles grow with them.
    EXPECT_FLOAT_EQ(w().hits[1].y, 156);
    EXPECT_FLOAT_EQ(w().hits[1].w, 300);
    EXPECT_FLOAT_EQ(w().hits[1].h, 46);
}

TEST_F(WelcomeDraw, MessagesOnlyUnderRows) {
    show(Page::RadioCheck, 3);
    // Draws the rows with the given message and returns the strongest alpha found below them,
    // first over the whole band and then only to the right of x 430. The canvas starts
    // transparent, so 0 means that nothing was drawn there.
    auto rows_only = [&](std::string message) {
        w().message = std::move(message);
        Canvas c = make_canvas(1000, 400);
        draw_welcome_options(app(), c, Rgba{255, 0, 0, 255}, Rgba{0, 255, 0, 255}, 100, 100, 300);
        // Below the three rows (they end at 258): the message's band.
        int most = 0;
        for (uint32_t y = 262; y < 400; ++y)
            for (uint32_t x = 100; x < 1000; ++x) most = std::max(most, px(c, x, y).a);
        // And beyond the rows' width, where only a message wrapped at 520 can reach.
        int wide = 0;
        // The rows end at x 400, so text found from 430 on shows that the message is not wrapped
        // at their width of 300.
        for (uint32_t y = 262; y < 400; ++y)
            for (uint32_t x = 430; x < 1000; ++x) wide = std::max(wide, px(c, x, y).a);
        return std::pair{most, wide};
    };
    EXPECT_EQ(rows_only("").first, 0);
    const auto [most, wide] = rows_only(
        "Open Windows Settings > Bluetooth & devices yourself, then come back here. It wraps at the wider width.");
    EXPECT_GT(most, 100);
    EXPECT_GT(wide, 100);
}

TEST_F(WelcomeDraw, NintendoHasTheXboxLook) {
    // Returns the raw pixels, so equal pictures are the same in every byte.
    auto picture = [](ControllerFamily f, bool highlighted) {
        Canvas c = make_canvas(240, 200);
        draw_pad_picture(c, 120, 100, 90, f, highlighted);
        return c.pixmap.data;
    };
    EXPECT_EQ(picture(ControllerFamily::Nintendo, true), picture(ControllerFamily::Xbox, true));
    // Without these two checks the equality above would also hold if the family or the highlight
    // were ignored.
    EXPECT_NE(picture(ControllerFamily::PlayStation, true), picture(ControllerFamily::Xbox, true));
    EXPECT_NE(picture(ControllerFamily::Xbox, true), picture(ControllerFamily::Xbox, false));
    Canvas sheet = make_canvas(720, 200);
    draw_pad_picture(sheet, 120, 100, 90, ControllerFamily::Xbox, true);
    draw_pad_picture(sheet, 360, 100, 90, ControllerFamily::PlayStation, true);
    draw_pad_picture(sheet, 600, 100, 20, ControllerFamily::PlayStation, false);
    welcome_draw_save_png(sheet.pixmap, "welcome_pad_pictures.png");
}

TEST_F(WelcomeDraw, EaseOutBack) {
    EXPECT_NEAR(ease_out_back(0), 0, 1e-6);
    EXPECT_FLOAT_EQ(ease_out_back(1), 1);
    // Progress past the end stays at 1, so a finished animation keeps its final size however long
    // the page is shown.
    EXPECT_FLOAT_EQ(ease_out_back(2), 1);
    float peak = 0;
    // The curve overshoots its end value by about 12 % before it settles at 1. It is flat around
    // its peak, so steps of 0.01 come close enough for the tolerance.
    for (int i = 0; i <= 100; ++i) peak = std::max(peak, ease_out_back(float(i) / 100));
    EXPECT_NEAR(peak, 1.12f, 0.01f);
}

}  // namespace
