// The profile screen as drawn: the chooser's tiles and their rectangles, each form's rows and
// buttons, the avatar and the Credits badge, with pictures of every page for a person to look at.
#include <gtest/gtest.h>

#include <cmath>

#include "gfx/gfx_util.h"
#include "gfx/imgutil.h"
#include "gfx/text.h"
#include "profiles/auth_rig.h"
#include "profiles/avatars.h"
#include "shell/frame.h"
#include "support/pictures.h"

namespace {

using namespace auth_test;

void save_frame(App& app, const std::string& name) {
    render_frame(app);
    auto* window = static_cast<FakeWindow*>(app.window.get());
    RgbaImage img(window->width, window->height);
    for (size_t i = 0; i < window->last_frame.size(); ++i) {
        uint32_t p = window->last_frame[i];
        img.pixels[i * 4] = uint8_t(p >> 16);
        img.pixels[i * 4 + 1] = uint8_t(p >> 8);
        img.pixels[i * 4 + 2] = uint8_t(p);
        img.pixels[i * 4 + 3] = 255;
    }
    auto png = encode_png(img);
    ASSERT_TRUE(png);
    write_text(artifact_path(name), *png);
}

// The rectangles of one kind, in drawing order.
std::vector<AuthHit> rects(const App& app, AuthHit::Kind kind) {
    std::vector<AuthHit> out;
    for (const AuthHit& r : app.auth.hit_rects)
        if (r.kind == kind) out.push_back(r);
    return out;
}

TEST(AuthDraw, ChooserWithoutProfilesShowsOneCentredTile) {
    AuthRig rig;
    open_auth_screen(rig.app(), AuthMode::Chooser, std::nullopt);
    rig.clock.advance(300ms);
    save_frame(rig.app(), "auth_chooser_empty.png");
    auto tiles = rects(rig.app(), AuthHit::Tile);
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_NEAR(tiles[0].rect.x, 519.16f, 0.01f);
    EXPECT_NEAR(tiles[0].rect.y, 195.66f, 0.01f);
    EXPECT_NEAR(tiles[0].rect.w, 241.68f, 0.01f);
    EXPECT_NEAR(tiles[0].rect.h, 337.08f, 0.01f);
}

TEST(AuthDraw, CreateFormRowsAndButtons) {
    AuthRig rig;
    open_auth_screen(rig.app(), AuthMode::Create, std::nullopt);
    rig.type("Ana");
    rig.clock.advance(1s);
    save_frame(rig.app(), "auth_create.png");
    auto rows = rects(rig.app(), AuthHit::Row);
    ASSERT_EQ(rows.size(), 8u);
    for (size_t j = 0; j < 6; ++j) {
        EXPECT_FLOAT_EQ(rows[j].rect.x, 496);
        EXPECT_FLOAT_EQ(rows[j].rect.y, 204 + 52 * float(j));
        EXPECT_FLOAT_EQ(rows[j].rect.w, 558);
        EXPECT_FLOAT_EQ(rows[j].rect.h, 42);
        EXPECT_EQ(rows[j].index, j);
    }
    // Back (row 7) rightmost, ending at the column's right edge; submit (row 6) to its left.
    EXPECT_EQ(rows[6].index, 7u);
    EXPECT_EQ(rows[7].index, 6u);
    EXPECT_FLOAT_EQ(rows[6].rect.y, 550);
    EXPECT_FLOAT_EQ(rows[7].rect.y, 550);
    EXPECT_NEAR(rows[6].rect.x + rows[6].rect.w, 496 + 558, 0.01);
    EXPECT_NEAR(rows[7].rect.x + rows[7].rect.w, rows[6].rect.x - 14, 0.01);
}

TEST(AuthDraw, EveryFormAndAFilledChooser) {
    AuthRig rig;
    const int64_t ana = rig.add({"Ana", 2, true, 1741370000});
    rig.add_session(ana, "g1", 3 * 3600 + 7 * 60);
    for (int i = 0; i < 5; ++i) rig.add({"Player " + std::to_string(i + 1), i + 3});
    open_auth_screen(rig.app(), AuthMode::Chooser, std::nullopt);
    move_profile_selection(rig.app(), +1);
    rig.clock.advance(1s);
    save_frame(rig.app(), "auth_chooser.png");
    // At 1280 wide the selected second tile's row is shifted so nothing sticks out on the right.
    auto tiles = rects(rig.app(), AuthHit::Tile);
    EXPECT_GE(tiles.size(), 4u);

    open_auth_screen(rig.app(), AuthMode::SignIn, ana);
    rig.type("abcde");
    rig.clock.advance(1s);
    save_frame(rig.app(), "auth_sign_in.png");
    EXPECT_EQ(rects(rig.app(), AuthHit::Row).size(), 4u);

    open_auth_screen(rig.app(), AuthMode::ChangePassword, ana);
    rig.clock.advance(1s);
    save_frame(rig.app(), "auth_change_password.png");

    open_auth_screen(rig.app(), AuthMode::Remove, ana);
    set_auth_error(rig.app(), "The password is not right.");
    rig.clock.advance(1s);
    save_frame(rig.app(), "auth_remove.png");
}

TEST(AuthDraw, ManyProfilesScrollTheRowOfWholeTiles) {
    AuthRig rig;
    for (int i = 0; i < 12; ++i) rig.add({"Player " + std::to_string(i + 1), i});
    open_auth_screen(rig.app(), AuthMode::Chooser, std::nullopt);
    rig->auth.selection = 10;
    rig.clock.advance(1s);
    Canvas canvas = make_canvas(1280, 720);
    draw_auth_screen(rig.app(), canvas, 1280, 720);
    auto tiles = rects(rig.app(), AuthHit::Tile);
    // Four whole tiles fit between the margins of 70 (4 x 256 - 28 = 996 of 1140), centred: 142 to
    // 1138. The chosen one is the last of them, drawn grown about its centre; no tile is cut by the
    // page's edge.
    auto selected = std::find_if(tiles.begin(), tiles.end(), [](const AuthHit& r) { return r.index == 10; });
    ASSERT_NE(selected, tiles.end());
    EXPECT_NEAR(selected->rect.x + selected->rect.w / 2, 142 + 3 * 256 + 114, 0.01);
    ASSERT_EQ(tiles.size(), 4u);
    EXPECT_EQ(tiles.front().index, 7u);
    EXPECT_EQ(tiles.back().index, 10u);
    // Back at the first, the row shows the first four.
    rig->auth.selection = 0;
    draw_auth_screen(rig.app(), canvas, 1280, 720);
    tiles = rects(rig.app(), AuthHit::Tile);
    ASSERT_EQ(tiles.size(), 4u);
    EXPECT_EQ(tiles.front().index, 0u);
}

TEST(AuthDraw, AWrongPasswordShakesThePanel) {
    AuthRig rig;
    const int64_t ana = rig.add({"Ana"});
    open_auth_screen(rig.app(), AuthMode::SignIn, ana);
    rig.clock.advance(1s);
    set_auth_error(rig.app(), "That password isn't right. Try again.");
    rig.clock.advance(100ms);
    Canvas canvas = make_canvas(1280, 720);
    draw_auth_screen(rig.app(), canvas, 1280, 720);
    const float dx = std::sin(46 * 0.1f) * 12 * (1 - 0.1f / 0.45f);
    EXPECT_NEAR(rects(rig.app(), AuthHit::Row)[0].rect.x, 496 + dx, 0.01);
    rig.clock.advance(400ms);
    draw_auth_screen(rig.app(), canvas, 1280, 720);
    EXPECT_FLOAT_EQ(rects(rig.app(), AuthHit::Row)[0].rect.x, 496);
}

TEST(AuthDraw, AvatarsAreRenderedOncePerLookAndSize) {
    AuthRig rig;
    TempDir pics;
    AvatarCache cache;
    Canvas canvas = make_canvas(200, 200, 1.5f);
    Profile p;
    p.gamertag = "neo";
    draw_avatar(canvas, cache, p, 100, 100, 40, std::nullopt);
    draw_avatar(canvas, cache, p, 50, 50, 40, Rgba{255, 0, 0, 255});
    ASSERT_EQ(cache.rendered.size(), 1u);
    EXPECT_EQ(cache.rendered[0].size, 120u);  // 2 r at the canvas's 1.5 pixels a unit
    EXPECT_EQ(cache.rendered[0].initials, "NE");
    // The disc is drawn in the profile's colour, lighter towards the upper left.
    const Px centre = px(canvas, 150, 150);
    EXPECT_EQ(centre.a, 255);
    EXPECT_GT(centre.b, centre.r);

    p.colour = 3;
    draw_avatar(canvas, cache, p, 100, 100, 40, std::nullopt);
    draw_avatar(canvas, cache, p, 100, 100, 2, std::nullopt);  // never below 8 pixels
    ASSERT_EQ(cache.rendered.size(), 3u);
    EXPECT_EQ(cache.rendered[2].size, 8u);
    for (int64_t colour = 10; colour < 40; ++colour) {  // 13 and 3 look the same but are other keys
        p.colour = colour;
        draw_avatar(canvas, cache, p, 100, 100, 40, std::nullopt);
    }
    EXPECT_EQ(cache.rendered.size(), kRenderedAvatars);
    EXPECT_EQ(cache.rendered.front().colour, 16);  // the oldest went first
    EXPECT_EQ(cache.rendered.back().colour, 39);

    // A picture that does not decode is remembered as such and drawn as initials.
    write_text(pics / "broken.png", "nope");
    p.avatar = pics / "broken.png";
    draw_with_pictures([&] { draw_avatar(canvas, cache, p, 100, 100, 40, std::nullopt); });
    ASSERT_TRUE(cache.pictures.contains(p.avatar));
    EXPECT_FALSE(cache.pictures[p.avatar]);
    for (int i = 0; i < 20; ++i) {
        p.avatar = pics / ("missing" + std::to_string(i) + ".png");
        draw_with_pictures([&] { draw_avatar(canvas, cache, p, 100, 100, 40, std::nullopt); });
        EXPECT_LE(cache.pictures.size(), kDecodedAvatarPictures);
    }
    // A real picture covers the disc.
    auto png = encode_png(solid_image(300, 100, 10, 200, 30));
    write_text(pics / "green.png", *png);
    p.avatar = pics / "green.png";
    Canvas fresh = make_canvas(200, 200);
    draw_avatar(fresh, cache, p, 100, 100, 60, std::nullopt);
    EXPECT_FALSE(cache.pictures.contains(p.avatar)) << "the initials show until the picture is ready";
    EXPECT_NE(px(fresh, 100, 100), (Px{10, 200, 30, 255}));
    draw_with_pictures([&] { draw_avatar(fresh, cache, p, 100, 100, 60, std::nullopt); });
    ASSERT_TRUE(cache.pictures[p.avatar]);
    EXPECT_EQ((*cache.pictures[p.avatar])->width, 256u);
    EXPECT_EQ(px(fresh, 100, 100), (Px{10, 200, 30, 255}));
    EXPECT_EQ(px(fresh, 5, 5).a, 0);  // round: the corners stay empty
}

TEST(AuthDraw, CreditsBadgeWidthAndGem) {
    Canvas canvas = make_canvas(300, 60);
    const TextStyle style{16, 0, 600};
    const float width = draw_credits_badge(canvas, 10, 30, 12450, style, " Credits");
    EXPECT_FLOAT_EQ(width, 0.8f * 16 + 6 + measure_text(*canvas.fonts, "12,450 Credits", style));
    const Px gem = px(canvas, 16, 30);  // inside the gem
    EXPECT_EQ(gem.a, 255);
    EXPECT_GT(gem.r, 200);
    EXPECT_GT(gem.g, 140);
    EXPECT_LT(gem.b, 140);
}

}  // namespace
