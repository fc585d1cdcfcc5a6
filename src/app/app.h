#pragma once
// The launcher's one central state. It lives on the UI thread and is passed by reference to every
// handler; worker threads never touch it.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/picture_jobs.h"
#include "app/screen.h"
#include "app/timers.h"
#include "core/config.h"
#include "core/file_dialog.h"
#include "gfx/page_layer.h"
#include "launch/firmware.h"
#include "launch/gpu.h"
#include "launch/runner.h"
#include "library/scan.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "profiles/auth.h"
#include "profiles/db.h"
#include "screens/browse.h"
#include "screens/details.h"
#include "screens/home.h"
#include "screens/settings.h"
#include "system/bluetooth.h"
#include "system/gamepad.h"
#include "system/quick.h"
#include "system/status.h"
#include "system/welcome.h"
#include "ui/backdrop.h"
#include "ui/modal.h"

class Canvas;
struct FontSet;

struct Toast {
    std::string text;
    MonoTime deadline;
};

struct PendingToast {
    std::string text;
    uint64_t lifetime_ms = 0;
};

// The per-wake poll's schedule (all set to the App's creation time, so each is due at once).
struct PollState {
    bool active = false;
    MonoTime controller_deadline{};
    MonoTime backdrop_deadline{};
    MonoTime frame_deadline{};
    MonoTime caret_deadline{};
    MonoTime return_deadline{};
    // Until when the poll keeps 16 ms frame ticks coming regardless of other animations.
    MonoTime frame_tick_until{};
    // Pictures that arrive in a burst are drawn at most every kPictureFrameGap: the last frame
    // drawn for arrivals, and when the next is due while arrivals wait for it.
    MonoTime pictures_drawn{};
    std::optional<MonoTime> pictures_due;
};

struct FrameStats {
    uint32_t paint_count = 0;
    double drawn_factor = 0;  // the window's scale factor the last frame was drawn at; 0 before the first
    bool profiling = false;
    double backdrop_ms = 0, page_ms = 0, present_ms = 0, frames = 0;
};

struct App {
    App();
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Configuration
    Config config;
    bool first_run = false;

    // Event loop and window
    EventPoster poster;
    std::shared_ptr<Window> window;
    bool has_surface = false;
    bool focused = true;
    // The title of the file dialog open over the window, shown on the page while nobody draws the
    // dialog's title bar (no window manager runs); empty otherwise.
    std::string dialog_title;
    float pointer_x = 0, pointer_y = 0;  // logical units
    uint32_t modifiers = 0;
    bool exit_requested = false;
    bool console_flag = false;  // started with --console

    // Pages
    Screen screen = Screen::Splash;
    float boot_clock = 0;
    MonoTime boot_last_tick{};
    bool boot_finished = false;
    std::optional<MonoTime> transition_start;

    std::vector<Timer> timers;
    std::optional<Toast> toast;
    std::optional<PendingToast> pending_toast;
    std::optional<Modal> modal;

    // Drawing
    std::shared_ptr<FontSet> fonts;
    std::unique_ptr<Canvas> kept_canvas;
    // The page's parts that stay the same from frame to frame, kept drawn (gfx/page_layer.h).
    // Off, every frame is drawn whole, the backdrop's kept ground too: the reference the kept
    // parts are held to.
    PageLayers page_layers;
    bool keep_page_layers = true;
    FrameStats frame;
    Backdrop backdrop;

    ControllerInput pads;

    // Screens
    HomeState home;
    MissingMap missing;
    SettingsState settings;
    BrowseState browse;
    DetailsState details;

    // Profiles
    std::optional<ProfileDb> db;
    std::optional<Profile> profile;
    AuthScreen auth;
    AvatarCache avatars;

    WelcomeState welcome;
    QuickMenu quick;

    SystemStatus status;
    bool status_running = false;

    // Library scan and store watch
    std::shared_ptr<ScanToken> scan_token;
    bool scan_announce = false;
    std::optional<uint64_t> store_fingerprint;
    bool store_watch_running = false;

    LaunchState launch;
    FirmwareState firmware;

    std::optional<GpuList> gpus;
    bool gpu_probe_running = false;
    bool gpu_advice_shown = false;

    PollState poll;

    // Chosen picture files being looked at on workers.
    PictureJobs picture_jobs;
};

// Builds the App at start-up; never fails (parts that cannot be set up are logged and left out).
std::unique_ptr<App> create_app(Config config, bool first_run, EventPoster poster,
                                const std::vector<std::string>& args);
// Starts reading the fonts on a thread of their own, so that it overlaps the start of the window
// system; the next create_app takes the result (without this call it reads them itself).
void start_reading_fonts();

// The backdrop's animation level of the animation setting: "off" 2, "light" 1, anything else 0.
uint8_t animation_level(std::string_view animation);
// The scale factor of a tile size: "small" 0.8, "large" 1.15, anything else 1.0.
float tile_scale(std::string_view tile_size);
// Process-wide tile scale from the tile_size setting, read when tile pictures are made.
float current_tile_scale();
void set_tile_scale(const std::string& tile_size);

// Window pixels per logical unit: ui_scale times the window's scale factor, lowered where that
// would leave a page smaller than 1280 x 720 units (pages are laid out for at least that much),
// and never below 0.25. The configured ui_scale itself stays as the user chose it.
float ui_scale(const App& app);
// The same rule for a window of w x h pixels and the wanted scale.
float page_scale(float wanted, uint32_t w, uint32_t h);
// The open dialog of every "choose a file or folder" action, not yet shown. It is owned by the
// launcher's window when the window exists and the call runs on the window's thread, so a full-screen
// launcher can never cover it, and then fits the window's screen and scale and keeps the window's
// loop going while it shows; it opens in last_dir when that is set.
FileDialog file_dialog(const App& app);
// file_dialog completed with the purpose's title and filters.
FileDialog dialog_for(DialogPurpose purpose, const App& app, std::string_view emulator_name = {});
