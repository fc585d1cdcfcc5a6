// Offscreen renders of the PS3 firmware panel at 1280 x 720: where the box and its buttons land,
// the progress bar in its telling states, and pictures for a person to look at.
#include <gtest/gtest.h>

#include "app/app.h"
#include "gfx/gfx_util.h"
#include "gfx/text.h"
#include "ui/backdrop.h"
#include "ui/modal.h"
#include "ui/modal_draw.h"
#include "support/app_fixture.h"
#include "support/fixtures.h"

namespace {

using namespace std::chrono_literals;
constexpr uint64_t kMebibyte = 1048576;
const Px kAccent{46, 140, 255, 255};

struct PanelEnv {
    ScopedDataDir data;
    FakeClock clock;
    TestApp t = make_test_app();

    // The panel opened 5 s ago: settled in place, with every animation at the start of its cycle.
    Canvas render(FirmwarePanelState state, const std::string& name = "", uint32_t w = 1280, uint32_t h = 720) {
        t->modal = open_firmware_panel(std::move(state));
        t->modal->opened = mono_now() - 5s;
        Canvas c = make_canvas(w, h);
        draw_backdrop(*t, c, float(w), float(h));
        draw_modal(*t, c, float(w), float(h));
        if (!name.empty()) {
            auto png = encode_png(pixmap_to_image(c.pixmap));
            EXPECT_TRUE(png && write_file(artifact_path(name), *png));
        }
        return c;
    }
    Modal& modal() { return *t->modal; }
    // The bar's top edge, from the first button (the bar sits 74 units above it).
    float bar_y() { return modal().hit_rects[0].rect.y - 74; }
};

PanelDownloading downloading(uint64_t done, uint64_t total, DownloadPhase phase = PhaseTransferring{}) {
    return PanelDownloading{DownloadProgress{std::move(phase), done, total, 0}};
}

bool near(const Px& a, const Px& b, int tolerance = 12) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

TEST(FirmwarePanelDraw, OfferGeometryAndButtons) {
    PanelEnv env;
    env.render(PanelOffer{}, "firmware_panel_offer.png");
    const Rect& box = env.modal().panel_rect;
    EXPECT_FLOAT_EQ(box.x, 330);
    EXPECT_FLOAT_EQ(box.w, 620);
    EXPECT_FLOAT_EQ(box.y, (720 - box.h) / 2);

    // Two paragraphs and no progress block above the three buttons.
    FontSet& fonts = *test_fonts();
    const auto paragraphs = modal_draw::measure_paragraphs(
        fonts,
        {"RPCS3 is built into URVO, but every PS3 game also needs Sony's PS3 system software. URVO can't include it, "
         "so it downloads it straight from Sony's update servers (about 200 MB) and installs it for you.",
         "You only do this once. After that, every PS3 game starts straight away."},
        modal_draw::kConfirmBody, 548, 10);
    const auto& hits = env.modal().hit_rects;
    ASSERT_EQ(hits.size(), 3u);
    const float by = box.y + 162 + paragraphs.total + 18;
    for (size_t i = 0; i < hits.size(); ++i) {
        EXPECT_FLOAT_EQ(hits[i].rect.x, 366) << i;
        EXPECT_FLOAT_EQ(hits[i].rect.y, by + 54 * float(i)) << i;
        EXPECT_FLOAT_EQ(hits[i].rect.w, 548) << i;
        EXPECT_FLOAT_EQ(hits[i].rect.h, 44) << i;
        EXPECT_EQ(hits[i].target, 0u);
        EXPECT_EQ(hits[i].index, i);
    }
    EXPECT_FLOAT_EQ(box.y + box.h, hits[2].rect.y + 44 + 30);

    // A narrow canvas: 60 units of margin, and the box never above y = 10.
    env.render(PanelOffer{}, "", 500, 300);
    EXPECT_FLOAT_EQ(env.modal().panel_rect.w, 440);
    EXPECT_FLOAT_EQ(env.modal().panel_rect.y, 10);
}

TEST(FirmwarePanelDraw, OutlineIsRedOnlyWhenFailed) {
    PanelEnv env;
    Canvas failed = env.render(PanelFailed{"Sony's server refused the request."}, "firmware_panel_failed.png");
    const Rect box = env.modal().panel_rect;
    const Px red = px(failed, uint32_t(box.x + box.w / 2), uint32_t(box.y + 0.75f));
    EXPECT_GT(red.r, 200);
    EXPECT_LT(red.b, 170);
    EXPECT_EQ(env.modal().hit_rects.size(), 4u);

    Canvas offer = env.render(PanelOffer{});
    const Rect obox = env.modal().panel_rect;
    const Px blue = px(offer, uint32_t(obox.x + obox.w / 2), uint32_t(obox.y + 0.75f));
    EXPECT_GT(blue.b, 200);
    EXPECT_LT(blue.r, 120);
}

TEST(FirmwarePanelDraw, ProgressBarStates) {
    PanelEnv env;
    const float left = 366;
    auto at = [&](const Canvas& c, float x) { return px(c, uint32_t(x), uint32_t(env.bar_y() + 5)); };

    // Nothing received of a known total: the 60-wide block runs along the track (at its start now).
    Canvas none = env.render(downloading(0, 1000), "firmware_panel_nothing_yet.png");
    const Px track = at(none, left + 300);
    EXPECT_FALSE(near(at(none, left + 30), track));
    EXPECT_TRUE(near(at(none, left + 70), track)) << "not a 10-wide bar, a 60-wide block";

    // One byte of a thousand: the bar's minimum of 10.
    Canvas one = env.render(downloading(1, 1000));
    EXPECT_FALSE(near(at(one, left + 5), track));
    EXPECT_TRUE(near(at(one, left + 16), track));
    EXPECT_TRUE(near(at(one, left + 5), kAccent, 40)) << "the fill starts in the accent";

    // Unknown total: 100 MiB on disk are half of the 200 MiB it is measured against.
    Canvas half = env.render(downloading(100 * kMebibyte, 0), "firmware_panel_half.png");
    EXPECT_FALSE(near(at(half, left + 268), track));
    EXPECT_TRUE(near(at(half, left + 280), track));

    // Still asking Sony: the block and the asking text.
    Canvas asking = env.render(downloading(0, 0, PhaseLocating{}), "firmware_panel_asking.png");
    EXPECT_FALSE(near(at(asking, left + 30), track));
    EXPECT_EQ(modal_draw::firmware_panel_status(downloading(0, 0, PhaseLocating{})),
              "Asking Sony's update server for the current version...");
    EXPECT_EQ(modal_draw::firmware_panel_status(downloading(100 * kMebibyte, 0)), "100.0 MB");
}

TEST(FirmwarePanelDraw, InstallingShowsItsSeconds) {
    PanelEnv env;
    env.render(PanelInstalling{42}, "firmware_panel_installing.png");
    EXPECT_EQ(modal_draw::firmware_panel_status(PanelInstalling{42}), "Installing...  42 s");
    EXPECT_EQ(env.modal().hit_rects.size(), 1u);
    EXPECT_EQ(modal_draw::firmware_panel_status(PanelOffer{}), "");
}

TEST(FirmwarePanelDraw, SlidesInAgainAfterAStateChange) {
    PanelEnv env;
    env.render(PanelOffer{});
    const float settled = env.modal().panel_rect.y;
    env.t->modal->kind = FirmwarePanelKind{PanelOffer{}, 2};
    update_firmware_panel(*env.t, PanelFailed{"x"});
    const auto* panel = std::get_if<FirmwarePanelKind>(&env.modal().kind);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->selection, 0u);
    Canvas c = make_canvas(1280, 720);
    draw_modal(*env.t, c, 1280, 720);
    const float failed_settled = (720 - env.modal().panel_rect.h) / 2;
    EXPECT_FLOAT_EQ(env.modal().panel_rect.y, failed_settled + 18) << "drawn 18 below, sliding up";
    EXPECT_NE(settled, 0);
}

}  // namespace
