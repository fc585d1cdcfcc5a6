#pragma once
// An App for tests: built by create_app in the current (test) data folder, with a fake window
// that records what the launcher asks of it, and no event loop behind it.
#include <memory>

#include "app/app.h"
#include "platform/window.h"

class FakeWindow : public Window {
public:
    uint32_t width = 1280, height = 720;
    double scale = 1.0;
    bool minimized = false, fullscreen = false;
    int redraws = 0, minimizes = 0, fronts = 0, presents = 0;
    std::vector<uint32_t> last_frame;
    std::optional<uint64_t> native;  // the id the window system would give it; none by default
    std::optional<ScreenArea> screen;  // the screen it is on; unknown by default
    bool window_manager = true;        // whether a window manager looks after it

    std::pair<uint32_t, uint32_t> inner_size() const override { return {minimized ? 0 : width, minimized ? 0 : height}; }
    double scale_factor() const override { return scale; }
    bool is_minimized() const override { return minimized; }
    bool is_fullscreen() const override { return fullscreen; }
    void set_fullscreen(bool on) override { fullscreen = on; }
    void minimize() override {
        minimized = true;
        ++minimizes;
    }
    void bring_to_front() override {
        minimized = false;
        ++fronts;
    }
    void request_redraw() override { ++redraws; }
    std::expected<void, std::string> create_surface() override { return {}; }
    void present(const uint32_t* pixels, uint32_t w, uint32_t h, uint32_t stride) override;
    std::optional<uint64_t> native_id() const override { return native; }
    std::optional<ScreenArea> screen_area() const override { return screen; }
    bool managed() const override { return window_manager; }
};

struct TestApp {
    TestApp() = default;
    TestApp(TestApp&&) = default;
    TestApp& operator=(TestApp&&) = default;
    // A scan started by the App's timers runs on a real worker that reads the data folder: it is
    // asked to stop and waited for, so it never outlives the test's data folder.
    ~TestApp();

    std::unique_ptr<App> app;
    std::shared_ptr<FakeWindow> window;
    App& operator*() { return *app; }
    App* operator->() { return app.get(); }
};

// A fresh App from the given configuration; with_window gives it a FakeWindow that has focus.
TestApp make_test_app(Config config = default_config(), bool with_window = true);
