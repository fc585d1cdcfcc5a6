/*
 * Builds the menu's rows, keeps the open menu's state in app.quick and turns actions into effects.
 * quick_menu_input rebuilds the item list on each call, moves the selection through it and passes
 * an accepted row to activate_quick_item, which can also be called with an item directly. Power
 * items and Exit do not act here: they place a confirmation in app.modal. The selection is a bare
 * index into a list whose length depends on whether a game is running, so it is clamped before
 * use.
 */
#include "system/quick.h"

#include <algorithm>

#include "app/app.h"
#include "app/toast.h"
#include "launch/runner.h"
#include "screens/browse.h"
#include "screens/settings.h"
#include "system/sounds.h"

namespace {

// The label is used twice: with a question mark added ("Restart?") and unchanged as a separate
// argument of open_confirm.
struct PowerConfirm {
    PowerAction action;
    const char* label;
    const char* message;
    bool danger;
};

// Meant for the three power items only: whatever is neither Restart nor ShutDown falls through to
// Sleep, the one choice not marked as dangerous.
PowerConfirm power_confirm(QuickItem item) {
    switch (item) {
        case QuickItem::Restart:
            return {PowerAction::Restart, "Restart",
                    "The PC restarts now. Save your game first: anything unsaved in open programs is lost.", true};
        case QuickItem::ShutDown:
            return {PowerAction::ShutDown, "Shut down",
                    "The PC shuts down now. Save your game first: anything unsaved in open programs is lost.", true};
        default:
            return {PowerAction::Sleep, "Sleep", "The PC goes to sleep. Press the power button or a key to wake it.",
                    false};
    }
}

void minimise(App& app) {
    if (app.window) app.window->minimize();
}

}  // namespace

// The loop walks the numeric ids, so Home to Exit must stay contiguous and in display order.
// Without a game there are 12 rows and Volume has index 2; with one there are 13 and it moves to
// index 3.
std::vector<QuickItem> quick_menu_items(const std::optional<RunningGame>& running) {
    std::vector<QuickItem> items;
    if (running) items.push_back(QuickItem::BackToGame);
    for (uint8_t id = uint8_t(QuickItem::Home); id <= uint8_t(QuickItem::Exit); ++id) items.push_back(QuickItem(id));
    return items;
}

void open_quick_menu(App& app) {
    if (app.screen == Screen::Splash || app.screen == Screen::Profiles) return;
    play_sound("select");
    app.modal.reset();
    // Read at opening so that the first frame already has a level to show; later changes arrive
    // through show().
    const VolumeReading volume = get_volume();
    QuickMenu& menu = app.quick;
    menu.open = true;
    menu.hit_rects.clear();
    // draw_quick_menu measures its slide-in from this moment, so opening again replays the
    // animation.
    menu.opened = mono_now();
    menu.selection = 0;
    menu.panel_rect = {};
    menu.show(volume);
    request_redraw(app);
}

// Does not ask for a redraw; the callers here do that once they have finished. Clearing the rows
// keeps a later pointer test from matching a menu that is gone.
void close_quick_menu(App& app) {
    app.quick.open = false;
    app.quick.hit_rects.clear();
}

void quick_menu_input(App& app, Action action) {
    QuickMenu& menu = app.quick;
    if (!menu.open) return;
    const std::vector<QuickItem> items = quick_menu_items(app.launch.running);
    const size_t count = items.size();
    // The game may have ended since the last input, which shortens the list: selection 12 of 13
    // rows becomes 11 of 12. The list is never empty, so count - 1 cannot wrap.
    menu.selection = std::min(menu.selection, count - 1);
    switch (action) {
        case Action::Up:
            // count is added before subtracting because size_t cannot go below zero: from row 0 of
            // 12, (0 + 12 - 1) % 12 gives 11, the last row.
            menu.selection = (menu.selection + count - 1) % count;
            play_sound("move");
            break;
        case Action::Down:
            menu.selection = (menu.selection + 1) % count;
            play_sound("move");
            break;
        case Action::Left:
        case Action::Right:
            if (items[menu.selection] != QuickItem::Volume) break;
            menu.show(change_volume(action == Action::Left ? VolumeChange::Down : VolumeChange::Up));
            play_sound("move");
            break;
        case Action::Accept: activate_quick_item(app, items[menu.selection]); break;
        case Action::Back:
        case Action::QuickMenu:
            close_quick_menu(app);
            play_sound("back");
            request_redraw(app);
            break;
        default: break;
    }
}

void activate_quick_item(App& app, QuickItem item) {
    switch (item) {
        case QuickItem::BackToGame:
            close_quick_menu(app);
            minimise(app);
            // The item is handed in, not looked up, so a running game is not guaranteed at this
            // point and is tested again.
            if (app.launch.running) enter_game_mode(app);
            break;
        case QuickItem::Home:
            close_quick_menu(app);
            go_home(app);
            break;
        case QuickItem::Library:
            close_quick_menu(app);
            open_browse(app);
            break;
        case QuickItem::Volume: {
            const VolumeReading reading = change_volume(VolumeChange::ToggleMute);
            // The mute toggles even with the menu closed; the reading is kept only for an open
            // one.
            if (app.quick.open) app.quick.show(reading);
            play_sound("select");
            break;
        }
        case QuickItem::Fullscreen:
            if (app.window) app.window->set_fullscreen(!app.window->is_fullscreen());
            play_sound("select");
            break;
        case QuickItem::DisplaySettings:
            // The menu closes only once the settings page has opened; on failure it stays and a
            // toast explains why.
            if (shell_open("ms-settings:display")) {
                close_quick_menu(app);
                // A fullscreen window would cover the settings page, so it steps aside; a windowed
                // one stays where it is.
                if (app.window && app.window->is_fullscreen()) minimise(app);
            } else {
                show_toast(app, "Display settings are only available on Windows.", 3000);
            }
            break;
        case QuickItem::ControllerSettings:
            close_quick_menu(app);
            open_settings(app, SettingsPageId::Controller);
            break;
        case QuickItem::Settings:
            close_quick_menu(app);
            open_settings_first_page(app);
            break;
        case QuickItem::Minimise:
            close_quick_menu(app);
            minimise(app);
            break;
        case QuickItem::Sleep:
        case QuickItem::Restart:
        // Only asks: the chosen action travels inside the modal's purpose. Unlike Exit, these
        // items leave the menu open.
        case QuickItem::ShutDown: {
            const PowerConfirm c = power_confirm(item);
            play_sound("warn");
            app.modal = open_confirm(ModalPurpose::for_power(c.action), std::string(c.label) + "?", {c.message},
                                     c.label, c.danger);
            break;
        }
        case QuickItem::Exit:
            close_quick_menu(app);
            app.modal = open_confirm(ModalPurpose::ExitLauncher, "Exit URVO?",
                                     {"URVO closes. Your games, settings and play time are kept."}, "Exit", true);
            break;
    }
    // One redraw serves all the items, whichever of them closed the menu.
    request_redraw(app);
}

// Looks at x alone, so the caller must already know that the row was hit. For a row at x 100 with
// width 300, anything below 200 lowers, 300 and above raises, and the stretch between toggles the
// mute.
VolumeChange volume_click_change(const QuickHit& row, float x) {
    if (x < row.rect.x + row.rect.w / 3) return VolumeChange::Down;
    if (x >= row.rect.x + row.rect.w * 2 / 3) return VolumeChange::Up;
    return VolumeChange::ToggleMute;
}
