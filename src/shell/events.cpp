#include "shell/events.h"

#include "app/app.h"
#include "shell/merge.h"
#include "core/log.h"
#include "app/toast.h"
#include "system/sounds.h"
#include "app/scan.h"

namespace {

void on_gpus(App& app, GpuListReady& e) {
    app.gpus = std::move(e.gpus);
    app.gpu_probe_running = false;
    gpu_advice(app);
    request_redraw(app);
}

void on_bluetooth(App& app, BluetoothUpdate& e) {
    app.bluetooth_running = false;
    uint8_t old_radio = app.bluetooth.radio;
    app.bluetooth = std::move(e.state);
    if (app.bluetooth.radio != old_radio) {
        size_t options = welcome_options(app, app.welcome.page, app.bluetooth.radio);
        app.welcome.selection = options == 0 ? 0 : std::min(app.welcome.selection, options - 1);
        if (old_radio == 2 && app.bluetooth.radio == 1) {
            app.welcome.message = "Bluetooth is on now.";
            play_sound("notify");
        }
    }
    if (app.screen == Screen::Welcome && (app.welcome.page == 1 || app.welcome.page == 2))
        add_timer(app, std::chrono::milliseconds(2500), TimerKind::BluetoothRecheck);
    request_redraw(app);
}

void on_status(App& app, StatusUpdate& e) {
    app.status_running = false;
    app.status = e.status;
    request_redraw(app);
}

void on_fingerprint(App& app, StoreFingerprint& e) {
    app.store_watch_running = false;
    if (e.digest == 0 || !app.store_fingerprint || *app.store_fingerprint == e.digest) {
        app.store_fingerprint = e.digest;
        return;
    }
    log_info("Steam / Epic changed: looking for games");
    app.store_fingerprint = e.digest;
    start_scan(app, false);
}

}  // namespace

void handle_user_event(App& app, UserEvent& event) {
    std::visit(
        [&](auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, ScanFinished>)
                merge_scan_result(app, std::move(e.result));
            else if constexpr (std::is_same_v<T, CleanupFinished>)
                start_game_process(app, std::move(e.report));
            else if constexpr (std::is_same_v<T, GpuListReady>)
                on_gpus(app, e);
            else if constexpr (std::is_same_v<T, BluetoothUpdate>)
                on_bluetooth(app, e);
            else if constexpr (std::is_same_v<T, StatusUpdate>)
                on_status(app, e);
            else
                on_fingerprint(app, e);
        },
        event.payload);
}
