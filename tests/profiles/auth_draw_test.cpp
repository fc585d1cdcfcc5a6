// The profile screen as drawn: the chooser's tiles and their rectangles, each form's rows and
// buttons, the avatar and the Credits badge, with pictures of every page for a person to look at.
#include <gtest/gtest.h>

#include <cmath>

#include "gfx/gfx_util.h"
#include "gfx/imgutil.h"
#include "profiles/auth_rig.h"
#include "profiles/avatars.h"
#include "shell/frame.h"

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
std::vector<AuthHitRect> rects(const App& app, AuthHitRect::Kind kind) {
    std::vector<AuthHitRect> out;
    for (const AuthHitRect& r : app.auth.hit_rects)
        if (r.kind == kind) out.push_back(r);
    return out;
}

TEST(AuthDraw, ChooserWithoutProfilesShowsOneCentredTile) {
    AuthRig rig;
    open_auth_screen(rig.app(), AuthMode::Chooser, std::nullopt);
    rig.clock.advance(300ms);
    save_frame(rig.app(), "auth_chooser_empty.png");
    auto tiles = rects(rig.app(), AuthHitRect::Tile);
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_NEAR(tiles[0].x, 519.16f, 0.01f);
    EXPECT_NEAR(tiles[0].y, 195.66f, 0.01f);
    EXPECT_NEAR(tiles[0].w, 241.68f, 0.01f);
    EXPECT_NEAR(tiles[0].h, 337.08f, 0.01f);
}

TEST(AuthDraw, CreateFormRowsAndButtons) {
    AuthRig rig;
    open_auth_screen(rig.app(), AuthMode::Create, std::nullopt);
    rig.type("Ana");
    rig.clock.advance(1s);
    save_frame(rig.app(), "auth_create.png");
    auto rows = rects(rig.app(), AuthHitRect::Row);
    ASSERT_EQ(rows.size(), 8u);
    for (size_t j = 0; j < 6; ++j) {
        EXPECT_FLOAT_EQ(rows[j].x, 496);
        EXPECT_FLOAT_EQ(rows[j].y, 204 + 52 * float(j));
        EXPECT_FLOAT_EQ(rows[j].w, 558);
        EXPECT_FLOAT_EQ(rows[j].h, 42);
        EXPECT_EQ(rows[j].index, j);
    }
    // Back (row 7) rightmost, ending at the column's right edge; submit (row 6) to its left.
    EXPECT_EQ(rows[6].index, 7u);
    EXPECT_EQ(rows[7].index, 6u);
    EXPECT_FLOAT_EQ(rows[6].y, 550);
    EXPECT_FLOAT_EQ(rows[7].y, 550);
    EXPECT_NEAR(rows[6].x + rows[6].w, 496 + 558, 0.01);
    EXPECT_NEAR(rows[7].x + rows[7].w, rows[6].x - 14, 0.01);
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
    auto tiles = rects(rig.app(), AuthHitRect::Tile);
    EXPECT_GE(tiles.size(), 4u);

    open_auth_screen(rig.app(), AuthMode::SignIn, ana);
    rig.type("abcde");
    rig.clock.advance(1s);
    save_frame(rig.app(), "auth_sign_in.png");
    EXPECT_EQ(rects(rig.app(), AuthHitRect::Row).size(), 4u);

    open_auth_screen(rig.app(), AuthMode::ChangePassword, ana);
    rig.clock.advance(1s);
    save_frame(rig.app(), "auth_change_password.png");

    open_auth_screen(rig.app(), AuthMode::Remove, ana);
    set_auth_error(rig.app(), "The password is not right.");
    rig.clock.advance(1s);
    save_frame(rig.app(), "auth_remove.png");
}

}  // namespace
