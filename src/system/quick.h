#pragma once
// The quick menu: volume, display and power over any page.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/action.h"
#include "gfx/rect.h"
#include "launch/runner.h"
#include "platform/clock.h"
#include "system/volume.h"

struct App;
class Canvas;

// The menu's entries by id; the list shown is built by quick_menu_items.
enum class QuickItem : uint8_t {
    BackToGame = 0,
    Home = 1,
    Library = 2,
    Volume = 3,
    Fullscreen = 4,
    DisplaySettings = 5,
    ControllerSettings = 6,
    Settings = 7,
    Minimise = 8,
    Sleep = 9,
    Restart = 10,
    ShutDown = 11,
    Exit = 12,
};

// A row of the panel as last drawn (logical units), with its index in the item list.
struct QuickHit {
    Rect rect;
    uint64_t index = 0;
};

struct QuickMenu {
    bool open = false;
    std::vector<QuickHit> hit_rects;  // refilled by every frame; empty until the first
    MonoTime opened{};
    size_t selection = 0;  // index into quick_menu_items
    Rect panel_rect;  // written by every frame; zeros when opened
    // What the menu shows of the volume.
    uint8_t volume = 0;
    VolumeReading::Mute mute = VolumeReading::NotMuted;

    void show(const VolumeReading& reading) {
        volume = reading.volume;
        mute = reading.mute;
    }
};

// Opens the menu over the page (not on the boot and profile screens), dropping an open dialog.
void open_quick_menu(App& app);
void close_quick_menu(App& app);
// The entries in the order shown: the way back into a running game first, when there is one.
std::vector<QuickItem> quick_menu_items(const std::optional<RunningGame>& running);
void quick_menu_input(App& app, Action action);
void activate_quick_item(App& app, QuickItem item);
// Draws the panel over the frame and records its rectangle and rows for the pointer.
void draw_quick_menu(App& app, Canvas& canvas, float w, float h);

// A left click on the quick menu's volume row: its left third lowers the volume, its right third
// raises it and the middle mutes or unmutes.
VolumeChange volume_click_change(const QuickHit& row, float x);
