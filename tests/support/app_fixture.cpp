#include "support/app_fixture.h"

#include <chrono>
#include <thread>

void FakeWindow::present(const uint32_t* pixels, uint32_t w, uint32_t h, uint32_t stride) {
    ++presents;
    last_frame.assign(size_t(w) * h, 0);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) last_frame[size_t(y) * w + x] = pixels[size_t(y) * stride + x];
}

TestApp::~TestApp() {
    if (!app || !app->scan_token) return;
    const std::shared_ptr<ScanToken> token = app->scan_token;
    token->cancel = true;
    app->scan_token.reset();
    // The worker's copy of the token goes when its scan returns; a scan that never returns fails
    // the test run by its time limit rather than here.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (token.use_count() > 1 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
