#pragma once
// The controller welcome flow: does the user have a controller, is Bluetooth on for it, the
// pairing steps while the launcher watches for a controller, and the confirmation when one
// connects. Opened at start-up without a controller, or from the controller settings.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/action.h"
#include "platform/clock.h"
#include "system/bluetooth.h"
#include "system/gamepad.h"

struct App;
class Canvas;
struct Rgba;

enum class WelcomePage : uint8_t { Choose = 0, RadioCheck = 1, Pairing = 2, Connected = 3 };

enum class WelcomeOption : uint8_t {
    ChooseXbox = 0,
    ChoosePlaystation = 1,
    NoController = 2,
    DontAskAgain = 3,
    FindController = 4,
    TurnBluetoothOn = 5,
    OpenBluetoothSettings = 6,
    UsbCable = 7,
    AddDevice = 8,
    Skip = 9,
    Continue = 10,
    GoBack = 11,
};

// A clickable rectangle of the last drawn frame (UI units) and the option's place in the page's
// list (on the first page: the three cards, then the "don't ask" row).
struct WelcomeHit {
    float x = 0, y = 0, w = 0, h = 0;
    size_t index = 0;
};

struct WelcomeState {
    WelcomePage page = WelcomePage::Choose;
    size_t selection = 0;  // into the page's option list
    ControllerFamily family = ControllerFamily::Xbox;  // chosen on the first page
    uint8_t radio = 0;  // the last Bluetooth answer: 0 checking, 1 on, 2 off, 3 none
    bool check_running = false;  // a Bluetooth worker of the flow has not answered yet
    bool from_settings = false;
    std::vector<PairedController> paired;
    std::string message;  // under the option rows; empty for none
    std::vector<WelcomeHit> hits;
    std::optional<ConnectedController> connected;  // the controller that opened the last page
    MonoTime opened_at{}, page_since{}, selection_since{};
};

// The options of a page; the radio state matters only on the radio check. Never empty.
std::vector<WelcomeOption> welcome_options(WelcomePage page, uint8_t radio);
std::string_view welcome_option_label(WelcomeOption option);

void open_welcome(App& app, bool from_settings);
void welcome_input(App& app, Action action);
// A left click at a pointer position in UI units.
void welcome_click(App& app, float x, float y);
void activate_welcome_option(App& app, WelcomeOption option);
void welcome_back(App& app);
// Starts the radio check unless one of the flow's workers has not answered yet.
void start_bluetooth_check(App& app);

// A worker's answer, taken in on every screen.
void take_bluetooth_update(App& app, BluetoothState state);
// The re-check timer: checks again while the radio check or the pairing page shows.
void welcome_bluetooth_recheck(App& app);
// The first controller arrived while the flow shows: its confirmation page, unless already there
// or the controller is gone again.
void welcome_controller_arrived(App& app, MonoTime now);

// Drawing (every frame while the flow shows; the drawing refills `hits`).
void draw_welcome(App& app, Canvas& canvas, float w, float h);
// The option rows of the current page from (x, y) down, with the message under them.
void draw_welcome_options(App& app, Canvas& canvas, const Rgba& accent, const Rgba& secondary, float x, float y,
                          float width);
// A controller centred at (cx, cy): the PlayStation look for PlayStation, else the Xbox look.
void draw_pad_picture(Canvas& canvas, float cx, float cy, float size, ControllerFamily family, bool highlighted);
