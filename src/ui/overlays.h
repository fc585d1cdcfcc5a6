#pragma once
// The launch splash (the cover flying up from its tile), the launching overlay and the toast.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/canvas.h"
#include "gfx/rect.h"
#include "platform/clock.h"

struct App;
struct FontSet;

struct LaunchSplash {
    std::string game_id;
    // May lie ahead: a closing splash starts a little after it is made.
    MonoTime start{};
    // Rendered at the UI scale: its logical size is its pixel size over the canvas scale.
    std::shared_ptr<const Pixmap> cover;
    Rect tile;               // where the tile was when the launch began, logical units
    bool returning = false;  // closing: from full screen back to the tile, after the game
};

struct LaunchOverlay {
    std::string title;     // "Starting " and the game's name
    std::string subtitle;  // "Getting ready..." and later status texts
    float phase = 0;       // seconds, advanced by the event loop's animation ticks
};

// Each draws over the frame in logical units; a missing record draws nothing.
void draw_launch_splash(const App& app, Canvas& canvas, float w, float h, MonoTime t0);
void draw_launch_overlay(const App& app, Canvas& canvas, float w, float h, MonoTime t0);
void draw_toast(const App& app, Canvas& canvas, float w, float h);
// The open file dialog's title (App::dialog_title) in a band across the top of the page, above
// where the dialog shows in the middle of the screen.
void draw_dialog_title(const App& app, Canvas& canvas, float w, float h);

// Where the toast's box goes and how many lines its text wraps to.
struct ToastBox {
    float x = 0, y = 0, w = 0, h = 0;
    std::vector<std::string> lines;
};
ToastBox toast_box(FontSet& fonts, std::string_view text, float w, float h);

// The launch splash's progress: 0 at the tile, 1 at full screen.
float launch_splash_progress(const LaunchSplash& splash, MonoTime t0);
