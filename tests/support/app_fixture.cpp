#include "support/app_fixture.h"

void FakeWindow::present(const uint32_t* pixels, uint32_t w, uint32_t h, uint32_t stride) {
    ++presents;
    last_frame.assign(size_t(w) * h, 0);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) last_frame[size_t(y) * w + x] = pixels[size_t(y) * stride + x];
}

TestApp make_test_app(Config config, bool with_window) {
    TestApp t;
    t.app = create_app(std::move(config), false, EventPoster{}, {});
    if (with_window) {
        t.window = std::make_shared<FakeWindow>();
        t.app->window = t.window;
        t.app->has_surface = true;
    }
    return t;
}
