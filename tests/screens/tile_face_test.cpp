// Home tile faces: the render cache across frames and keys, the artwork a tile loads and releases,
// names cut by characters, the monogram, the badges and the missing marks.
#include <gtest/gtest.h>

#include "gfx/gfx_util.h"
#include "gfx/imgutil.h"
#include "gfx/text.h"
#include "screens/home_rig.h"
#include "support/pictures.h"

namespace {

using namespace home_test;

HomeTile& tile_with(App& app, std::string_view id) {
    for (HomeTile& t : app.home.home_tiles)
        if (t.id == id) return t;
    return app.home.home_tiles.back();
}

// The colour of a face at a point in face units, for a normal tile at rest (scale 0.92) and
// UI scale 1: the slot is 290 x 390 pixels with the tile centred.
Px face_px(const Pixmap& face, float fx, float fy, float scale = 0.92f) {
    const uint32_t x = uint32_t(145 + fx * scale), y = uint32_t(195 + fy * scale);
    const uint8_t* p = &face.data[(size_t(y) * face.width + x) * 4];
    return {p[2], p[1], p[0], p[3]};
}

// Pixels of a face region (face units) close to the warning text colour under the tile's wash.
int warm_text_pixels(const Pixmap& face, float x0, float y0, float x1, float y1, float scale = 0.92f) {
    int n = 0;
    for (float y = y0; y < y1; y += 0.5f)
        for (float x = x0; x < x1; x += 0.5f) {
            Px p = face_px(face, x, y, scale);
            if (p.r > 140 && p.g > 110 && p.b < 110 && p.r > p.b + 50) ++n;
        }
    return n;
}

void write_png(const std::string& path, const RgbaImage& img) {
    auto png = encode_png(img);
    ASSERT_TRUE(png);
    write_text(path, *png);
}

TEST(TileFace, FacesAreRenderedOnceAndReusedAcrossFrames) {
    HomeRig rig(home_config(numbered_games(3)));
    App& app = rig.app();
    Canvas canvas(1280, 720, app.fonts, 1);
    draw_home(app, canvas, 1280, 720, mono_now());
    // The focused tile grows to its full size over the first frames.
    rig.clock.advance(1s);
    reset_canvas(canvas, 1);
    draw_home(app, canvas, 1280, 720, mono_now());
    ASSERT_FLOAT_EQ(app.home.home_tiles[0].scale, 1.0f);

    // Every face gets a mark in its corner pixel (which a face leaves transparent): a face drawn
    // again loses it, a reused one keeps it.
    auto mark_all = [&] {
        for (HomeTile& t : app.home.home_tiles) {
            ASSERT_TRUE(t.render_cache) << "every tile in view has a face";
            t.render_cache->data[3] = 77;
        }
    };
    auto kept = [&](const HomeTile& t) { return t.render_cache && t.render_cache->data[3] == 77; };
    mark_all();

    // A later frame with nothing changed copies the same faces.
    rig.clock.advance(2s);
    reset_canvas(canvas, 1);
    draw_home(app, canvas, 1280, 720, mono_now());
    for (size_t i = 0; i < app.home.home_tiles.size(); ++i) EXPECT_TRUE(kept(app.home.home_tiles[i])) << i;

    // The backdrop's colours moved: only the focused face follows its glow.
    app.backdrop.palette.revision += 1;
    reset_canvas(canvas, 1);
    draw_home(app, canvas, 1280, 720, mono_now());
    EXPECT_FALSE(kept(app.home.home_tiles[0]));
    for (size_t i = 1; i < app.home.home_tiles.size(); ++i) EXPECT_TRUE(kept(app.home.home_tiles[i])) << i;

    // Keys that change: the favourite mark, the focus scale.
    HomeTile& t = app.home.home_tiles[2];
    mark_all();
    t.favourite = true;
    tile_face(app, t, 1);
    EXPECT_FALSE(kept(t));
    EXPECT_TRUE(t.render_key.favourite);
    mark_all();
    t.scale = 0.95f;
    tile_face(app, t, 1);
    EXPECT_FALSE(kept(t));
    EXPECT_EQ(t.render_key.scale_milli, 950);
    mark_all();
    tile_face(app, t, 1);
    EXPECT_TRUE(kept(t));
}

// While the boot screen shows, the faces Home's first frame shows are drawn one at a time, so that
// Home appears without drawing them; nothing out of view is drawn, and nothing twice.
TEST(TileFace, TheFacesHomeFirstShowsAreDrawnDuringTheBootScreen) {
    HomeRig rig(home_config(numbered_games(20)));
    App& app = rig.app();
    app.screen = Screen::Splash;
    rig.clock.advance(1s);  // the focused tile has grown to its full size
    int drawn = 0;
    while (warm_home_face(app)) ++drawn;
    EXPECT_FALSE(warm_home_face(app)) << "nothing is left to draw";

    std::vector<size_t> faced;
    for (size_t i = 0; i < app.home.home_tiles.size(); ++i)
        if (app.home.home_tiles[i].render_cache) {
            faced.push_back(i);
            app.home.home_tiles[i].render_cache->data[3] = 77;
        }
    EXPECT_EQ(int(faced.size()), drawn);

    app.screen = Screen::Home;
    Canvas canvas(1280, 720, app.fonts, 1);
    draw_home(app, canvas, 1280, 720, mono_now());
    std::vector<size_t> shown;
    for (const PageHit& hit : app.home.tile_hit_rects) shown.push_back(hit.index);
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(faced, shown) << "exactly the tiles in view";
    for (size_t i : shown) EXPECT_EQ(app.home.home_tiles[i].render_cache->data[3], 77) << i << " drawn again";
}

TEST(TileFace, TheFeaturedFaceFollowsItsGameTheDayAndTheAccent) {
    constexpr double kTestNow = 1741381200;  // the test clock: 2025-03-07 21:00
    HomeRig rig(home_config({game("a", "Moon Walker", kTestNow - 86400, 7200), game("b", "Focused"), game("c", "Plain")}));
    App& app = rig.app();
    select_home_tile(app, 1, false, false);
    HomeTile& featured = app.home.home_tiles[0];
    HomeTile& plain = app.home.home_tiles[2];
    HomeTile& add = app.home.home_tiles[3];
    ASSERT_TRUE(featured.featured);
    ASSERT_FALSE(featured.focused);
    ASSERT_FALSE(plain.focused);
    ASSERT_FALSE(add.id.has_value());

    // Faces get a mark in their corner pixel (which a face leaves transparent): a face drawn
    // again loses it.
    auto draw_and_mark = [&] {
        for (HomeTile& t : app.home.home_tiles) {
            tile_face(app, t, 1);
            t.render_cache->data[3] = 77;
        }
    };
    auto drawn_again = [&](HomeTile& t) { return tile_face(app, t, 1).data[3] != 77; };
    draw_and_mark();
    EXPECT_TRUE(featured.info.ends_with("2h 00m played   \u2022   Played yesterday")) << featured.info;

    // The game was started just now: the library says so before the shelf is rebuilt.
    find_game(app.config.games, "a")->last_played = kTestNow;
    EXPECT_TRUE(drawn_again(featured));
    EXPECT_TRUE(featured.info.ends_with("Played today")) << featured.info;
    EXPECT_EQ(featured.badge, "CONTINUE PLAYING");
    EXPECT_FALSE(drawn_again(plain));

    // Past midnight the same time reads as yesterday.
    draw_and_mark();
    rig.clock.advance(4h);
    EXPECT_TRUE(drawn_again(featured));
    EXPECT_TRUE(featured.info.ends_with("Played yesterday")) << featured.info;
    EXPECT_FALSE(drawn_again(plain));

    // The accent that the featured badge and the "+" show moves on: those faces follow it.
    draw_and_mark();
    app.backdrop.palette.accent.r += 40;
    ++app.backdrop.palette.revision;
    EXPECT_TRUE(drawn_again(featured));
    EXPECT_TRUE(drawn_again(add));
    EXPECT_FALSE(drawn_again(plain));

    // A renamed game's face shows its new name even when nothing else says it changed.
    draw_and_mark();
    plain.name = "Renamed";
    EXPECT_TRUE(drawn_again(plain));
}

TEST(TileFace, UiScaleAndTileSizeRenderEveryFaceAgainAtDeviceSize) {
    HomeRig rig(home_config(numbered_games(2)));
    App& app = rig.app();
    HomeTile& t = app.home.home_tiles[1];
    const Pixmap& at1 = tile_face(app, t, 1);
    EXPECT_EQ(at1.width, 290u);
    EXPECT_EQ(at1.height, 390u);
    EXPECT_EQ(t.render_key.size_key, 100);

    const Pixmap& at125 = tile_face(app, t, 1.25f);
    EXPECT_EQ(at125.width, 363u);  // ceil(290 x 1.25)
    EXPECT_EQ(at125.height, 488u);
    EXPECT_EQ(t.render_key.size_key, 125);

    set_tile_scale("large");
    const Pixmap& large = tile_face(app, t, 1);
    EXPECT_EQ(t.render_key.size_key, 114);  // 1.15 x 100, truncated
    EXPECT_EQ(large.width, uint32_t(std::ceil(250 * 1.15f + 40)));
    set_tile_scale("medium");

    // The featured tile spans two tiles and a gap.
    const Pixmap& featured = tile_face(app, app.home.home_tiles[0], 1);
    ASSERT_TRUE(app.home.home_tiles[0].featured);
    EXPECT_EQ(featured.width, 566u);
}

TEST(TileFace, NamesAreCutByCharacters) {
    const std::string e_acute = "\u00e9";
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    const struct {
        std::string name, shown;
    } cases[] = {
        {"", ""},
        {repeat("a", 34), repeat("a", 34)},
        {repeat("a", 35), repeat("a", 32) + "..."},
        {repeat(e_acute, 34), repeat(e_acute, 34)},
        {repeat(e_acute, 40), repeat(e_acute, 32) + "..."},
        {repeat("\U0001F3AE", 36), repeat("\U0001F3AE", 32) + "..."},
    };
    for (const auto& c : cases) EXPECT_EQ(tile_name_text(c.name), c.shown) << c.name;
}

TEST(TileFace, MonogramOfATileWithoutArtwork) {
    const struct {
        const char* kind;
        const char* name;
        const char* mono;
    } cases[] = {
        {"pc", "moon walker", "M"}, {"ps3", "Gran Tour", "PS3"}, {"xbox360", "Halo", "360"},
        {"pc", "\u00e9clair", "\u00c9"}, {"pc", "\u00dfoccer", "SS"}, {"pc", "", ""},
    };
    for (const auto& c : cases) {
        HomeTile t;
        t.kind = c.kind;
        t.name = c.name;
        EXPECT_EQ(tile_monogram(t), c.mono) << c.name;
    }
}

TEST(TileFace, TheSameNameAlwaysGivesTheSameColours) {
    std::vector<GameEntry> games = {game("a", "Ocean Deep"), game("b", "Ocean Deep"), game("c", "Ember Saga"),
                                    game("f", "Featured")};
    games[3].last_played = 1700000000;
    HomeRig rig(home_config(games));
    App& app = rig.app();
    const Pixmap& a = tile_face(app, tile_with(app, "a"), 1);
    const Pixmap& b = tile_face(app, tile_with(app, "b"), 1);
    const Pixmap& c = tile_face(app, tile_with(app, "c"), 1);
    EXPECT_EQ(a.data, b.data);
    EXPECT_NE(face_px(a, -110, 0), face_px(c, -110, 0)) << "another name, another hue";
}

TEST(TileFace, PlatformBadgesFavouriteStarAndMissingMark) {
    std::vector<GameEntry> games = {game("pc", "Ocean Deep"), game("ps3", "Ocean Deep"), game("xb", "Ocean Deep"),
                                    game("fav", "Ocean Deep"), game("miss", "Ocean Deep"), game("feat", "Ember Saga")};
    games[1].kind = "ps3";
    games[2].kind = "xbox360";
    games[3].favourite = true;
    games[5].last_played = 1700000000;
    HomeRig rig(home_config(games));
    App& app = rig.app();
    ASSERT_EQ(app.home.home_tiles[0].id, "feat");
    set_missing_games(app, {{"miss", "file"}, {"feat", "drive"}});

    auto face = [&](const char* id) -> const Pixmap& { return tile_face(app, tile_with(app, id), 1); };
    const Px pc = face_px(face("pc"), -109, -146);
    const Px ps3 = face_px(face("ps3"), -109, -146);
    const Px xb = face_px(face("xb"), -109, -146);
    EXPECT_GT(ps3.b, ps3.r + 40) << "PlayStation blue";
    EXPECT_GT(ps3.b, ps3.g + 20);
    EXPECT_GT(xb.g, xb.r + 30) << "Xbox green";
    EXPECT_GT(xb.g, xb.b + 30);
    EXPECT_LT(std::max({pc.r, pc.g, pc.b}), 100) << "the dark badge";

    const Px star = face_px(face("fav"), 99, -146);
    EXPECT_GT(star.r, 150);
    EXPECT_GT(star.r, star.b + 80) << "gold";
    EXPECT_NE(face_px(face("pc"), 99, -146), star) << "no star without the favourite";

    // NOT FOUND in the warning colour over a darkened tile.
    EXPECT_EQ(warm_text_pixels(face("pc"), -70, -40, 70, -5), 0);
    EXPECT_GT(warm_text_pixels(face("miss"), -70, -40, 70, -5), 40);
    EXPECT_LT(face_px(face("miss"), -110, 30).g + 0, face_px(face("pc"), -110, 30).g);

    // The featured tile says NOT INSTALLED / NOT FOUND near its top.
    HomeTile& feat = tile_with(app, "feat");
    ASSERT_TRUE(feat.featured);
    feat.missing = false;
    const Pixmap present = tile_face(app, feat, 1);
    feat.missing = true;
    const Pixmap& absent = tile_face(app, feat, 1);
    const float wt = 526;
    auto warm = [&](const Pixmap& f) {
        int n = 0;
        for (float y = -125; y < -95; y += 0.5f)
            for (float x = -wt / 2 + 60; x < wt / 2 - 60; x += 1) {
                const uint32_t px = uint32_t(283 + x * 0.92f), py = uint32_t(195 + y * 0.92f);
                const uint8_t* p = &f.data[(size_t(py) * f.width + px) * 4];
                if (p[2] > 140 && p[1] > 110 && p[0] < 110 && p[2] > p[0] + 50) ++n;
            }
        return n;
    };
    EXPECT_EQ(warm(present), 0);
    EXPECT_GT(warm(absent), 40);

    write_png(artifact_path("tile_face_missing.png"), pixmap_to_image(face("miss")));
    write_png(artifact_path("tile_face_featured_missing.png"), pixmap_to_image(absent));
}

TEST(TileFace, TheBadgeIsAsWideAsItsLabelWithItsLetterSpacing) {
    std::vector<GameEntry> games = {game("feat", "Ember Saga"), game("st", "Ocean Deep"), game("pc", "Ocean Deep")};
    games[0].last_played = 1700000000;  // the featured tile is another kind of face
    games[1].source = "steam";
    HomeRig rig(home_config(games));
    App& app = rig.app();
    const Pixmap& face = tile_face(app, tile_with(app, "st"), 1);
    // STEAM in {12, 0.6, 700} is wider than 46, so the badge is the label plus 24.
    const float bw = measure_text(*app.fonts, "STEAM", TextStyle{12, 0.6f, 700}) + 24;
    ASSERT_GT(bw, 46);
    auto sum = [](Px p) { return p.r + p.g + p.b; };
    const Px inside = face_px(face, -113 + bw - 8, -146);  // right of the label, inside the badge
    const Px edge_in = face_px(face, -113 + bw - 2, -146);
    const Px outside = face_px(face, -113 + bw + 3, -146);
    EXPECT_NEAR(sum(edge_in), sum(inside), 24) << "the badge reaches to its full width";
    EXPECT_GT(std::abs(sum(outside) - sum(inside)), 60) << "and no further";
    write_png(artifact_path("tile_face_steam_badge.png"), pixmap_to_image(face));
}

TEST(TileFace, ArtworkIsLoadedOnceAtDeviceSizeAndReleased) {
    TempDir games_dir;
    const std::string covered = games_dir / "Covered";
    const std::string hero = games_dir / "Hero";
    ASSERT_TRUE(create_dirs(covered));
    ASSERT_TRUE(create_dirs(hero));
    write_text(covered + "/game.exe", "MZ");
    write_text(hero + "/game.exe", "MZ");
    write_png(covered + "/cover.png", solid_image(60, 80, 200, 30, 30));
    write_png(hero + "/background.png", solid_image(320, 180, 30, 200, 30));

    GameEntry a = game("a", "Covered");
    a.path = covered + "/game.exe";
    GameEntry h = game("h", "Hero", 1700000000);
    h.path = hero + "/game.exe";
    GameEntry none = game("n", "Nothing");
    HomeRig rig(home_config({a, h, none}));
    App& app = rig.app();

    HomeTile& ta = tile_with(app, "a");
    tile_face(app, ta, 1.5f);
    EXPECT_FALSE(ta.cover_image) << "the tile shows its face until its picture is ready";
    EXPECT_FALSE(ta.art_requested);
    ASSERT_TRUE(ta.render_cache);
    draw_with_pictures([&] { tile_face(app, ta, 1.5f); });
    ASSERT_TRUE(ta.cover_image);
    EXPECT_EQ(ta.cover_image->width, 375u);  // 250 x 1.5
    EXPECT_EQ(ta.cover_image->height, 510u);
    EXPECT_TRUE(ta.art_requested);
    EXPECT_EQ(ta.render_cache->width, 435u);

    HomeTile& th = tile_with(app, "h");
    ASSERT_TRUE(th.featured);
    draw_with_pictures([&] { tile_face(app, th, 1); });
    ASSERT_TRUE(th.cover_image) << "the featured tile fills itself with the background";
    EXPECT_EQ(th.cover_image->width, 526u);
    EXPECT_EQ(th.cover_image->height, 340u);
    EXPECT_FALSE(th.inset_image);

    HomeTile& tn = tile_with(app, "n");
    tile_face(app, tn, 1);
    EXPECT_FALSE(tn.cover_image);
    EXPECT_TRUE(tn.art_requested) << "a tile without artwork is not asked again";

    // Released tiles load again when they come back; the + tile has nothing to release.
    release_tile_art(ta);
    EXPECT_FALSE(ta.cover_image);
    EXPECT_FALSE(ta.render_cache);
    EXPECT_FALSE(ta.art_requested);
    HomeTile& plus = app.home.home_tiles.back();
    tile_face(app, plus, 1);
    release_tile_art(plus);
    EXPECT_TRUE(plus.render_cache);
    EXPECT_TRUE(plus.art_requested);
    draw_with_pictures([&] { tile_face(app, ta, 1); });
    EXPECT_TRUE(ta.cover_image);

    // A cover under the tile: its red shows through the bottom shade's top.
    const Px red = face_px(*ta.render_cache, 0, -60);
    EXPECT_GT(red.r, red.g + 60);
}

TEST(TileFace, TheFeaturedTileWithoutBackgroundShowsItsCoverAsAnInset) {
    TempDir games_dir;
    const std::string dir = games_dir / "Poster";
    ASSERT_TRUE(create_dirs(dir));
    write_text(dir + "/game.exe", "MZ");
    auto png = encode_png(solid_image(60, 80, 30, 30, 220));
    ASSERT_TRUE(png);
    write_text(dir + "/cover.png", *png);
    GameEntry g = game("p", "Poster", 1700000000);
    g.path = dir + "/game.exe";
    HomeRig rig(home_config({g, game("x", "Other")}));
    HomeTile& t = rig->home.home_tiles[0];
    ASSERT_TRUE(t.featured);
    draw_with_pictures([&] { tile_face(rig.app(), t, 1); });
    EXPECT_FALSE(t.cover_image);
    ASSERT_TRUE(t.inset_image);
    EXPECT_EQ(t.inset_image->width, 250u);
}

}  // namespace
