// Page layers on a small canvas: a moving background under a page whose kept parts must follow
// every change of what they draw (pictures changed in place, clips, text, opacity), each frame
// held against the same frame drawn whole.
#include "gfx/page_layer.h"

#include <gtest/gtest.h>

#include <functional>

#include "gfx/gfx_util.h"
#include "gfx/text.h"

namespace {

struct LayeredPage {
    Pixmap picture = premultiply(solid_image(30, 20, 200, 60, 20, 160));
    std::shared_ptr<const Pixmap> shared = std::make_shared<const Pixmap>(premultiply(solid_image(16, 16, 30, 90, 250, 200)));
    float clip_x = 20;
    std::string text = "Kept";
    Rgba text_colour{255, 255, 255, 230};
    float opacity = 0.8f;
    float live_x = 40;
};

// One frame: a background that differs every frame, then the page with a live part between two
// static ones.
void draw(Canvas& c, const LayeredPage& p, int frame, PageLayers* layers) {
    reset_canvas(c, 1);
    start_recording(c, false);
    const float t = float(frame);
    fill_rect_with(c, 0, 0, 160, 100,
                   LinearGradient{{0, 0}, {160, 100}, {{0, Rgba{10 + t, 40, 90, 255}}, {1, Rgba{90, 20 + 2 * t, 30, 255}}}});
    begin_page(c);
    fill_rounded_rect(c, 8, 8, 100, 60, 12, Rgba{4, 12, 28, 170});
    save(c);
    clip_rounded_rect(c, p.clip_x, 12, 70, 40, 9);
    draw_text_box(c, 14, 14, 120, 30, p.text, TextStyle{18, 0, 600}, p.text_colour, true, HAlign::Left);
    blit_pixmap(c, p.picture, 30, 30, p.opacity);
    restore(c);
    {
        LivePart live(c);
        fill_circle(c, p.live_x + t, 70, 9, 9, Rgba{255, 255, 255, 120});
    }
    c.set_opacity(p.opacity);
    draw_image(c, p.shared, 110, 50, 40, 40);
    c.set_opacity(1);
    stroke_rounded_rect(c, 100, 10, 50, 30, 6, Rgba{120, 200, 255, 200}, 2, false);
    end_page(c, layers);
    stop_recording(c);
}

int most_apart(const Pixmap& a, const Pixmap& b) {
    int most = 0;
    for (size_t i = 0; i < a.data.size(); ++i) most = std::max(most, std::abs(int(a.data[i]) - int(b.data[i])));
    return most;
}

TEST(PageLayer, KeptPartsFollowEveryChangeOfWhatTheyDraw) {
    struct Case {
        const char* what;
        std::function<void(LayeredPage&)> change;
    } cases[] = {
        {"nothing", [](LayeredPage&) {}},
        {"a picture's pixels changed where they are",
         [](LayeredPage& p) {
             for (size_t i = 0; i < p.picture.data.size(); i += 4) p.picture.data[i + 1] = 250;
         }},
        {"a shared picture replaced", [](LayeredPage& p) { p.shared = std::make_shared<const Pixmap>(premultiply(solid_image(16, 16, 250, 250, 0, 255))); }},
        {"the clip moved by a pixel", [](LayeredPage& p) { p.clip_x += 1; }},
        {"another text", [](LayeredPage& p) { p.text = "Kept!"; }},
        {"another text colour", [](LayeredPage& p) { p.text_colour.g = 100; }},
        {"another opacity", [](LayeredPage& p) { p.opacity = 0.5f; }},
    };
    for (const Case& c : cases) {
        LayeredPage page;
        PageLayers layers;
        Canvas kept = make_canvas(160, 100), whole = make_canvas(160, 100);
        uint32_t composed = 0;
        for (int frame = 0; frame < 8; ++frame) {
            if (frame == 4) c.change(page);
            draw(kept, page, frame, &layers);
            draw(whole, page, frame, nullptr);
            composed += layers.composed;
            ASSERT_LE(most_apart(kept.pixmap, whole.pixmap), 2) << c.what << ", frame " << frame;
        }
        // Two parts kept from the second frame on, and again two frames after the change.
        EXPECT_GE(composed, 6u) << c.what;
    }
}

TEST(PageLayer, OnlyStillPartsWithKeysAreKept) {
    LayeredPage page;
    PageLayers layers;
    Canvas c = make_canvas(160, 100);
    draw(c, page, 0, &layers);
    EXPECT_EQ(layers.drawn, 2u);
    draw(c, page, 1, &layers);
    EXPECT_EQ(layers.built, 2u);
    draw(c, page, 2, &layers);
    EXPECT_EQ(layers.composed, 2u);
    // A part that changes every frame is never kept.
    for (int frame = 3; frame < 6; ++frame) {
        page.clip_x += 1;
        draw(c, page, frame, &layers);
        EXPECT_EQ(layers.composed, 1u);
        EXPECT_EQ(layers.drawn, 1u);
    }
    // A size change forgets everything.
    Canvas larger = make_canvas(170, 100);
    draw(larger, page, 7, &layers);
    EXPECT_EQ(layers.composed, 0u);
    // A canvas that is not recording draws as it is asked.
    Canvas direct = make_canvas(160, 100);
    begin_page(direct);
    fill_rect(direct, 0, 0, 10, 10, Rgba{255, 0, 0, 255});
    end_page(direct, &layers);
    EXPECT_EQ(px(direct, 5, 5), (Px{255, 0, 0, 255}));
}

}  // namespace
