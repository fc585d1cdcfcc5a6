#include "shell/entry.h"

#include <fmt/format.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <exception>

#include "app/app.h"
#include "app/workers.h"
#include "core/config.h"
#include "core/datadir.h"
#include "core/log.h"
#include "core/pathutil.h"
#include "core/save_queue.h"
#include "core/utf8.h"
#include "core/version.h"
#include "platform/audio.h"
#include "platform/debug.h"
#include "platform/fs.h"
#include "platform/instance.h"
#include "platform/registry.h"
#include "platform/window.h"
#include "shell/window_events.h"
#include "ui/message_box.h"

namespace {

constexpr const char* kDisplayStopped = "URVO could not start:\n\nThe window system stopped: ";

[[noreturn]] void on_terminate() {
    std::string what = "terminate called";
    if (auto e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            what = ex.what();
        } catch (...) {
            what = "unknown exception";
        }
    }
    log_panic(what);
    // What the user changed last is still written before the program ends.
    wait_for_saves();
    std::abort();
}

// The last n characters (code points) of a text.
std::string last_characters(const std::string& text, size_t n) {
    size_t total = utf8_length(text);
    if (total <= n) return text;
    return text.substr(utf8_prefix(text, total - n).size());
}

}  // namespace

void show_fatal_error(const std::string& message) {
    (void)create_dirs(data_dir(), Access::Private);
    const std::string path = join_path(data_dir(), "crash.log");
    if (auto file = AppendFile::open(path))
        file->write(message + "\n");
    else
        log_error(fmt::format("Could not write {}: {}", shown_path(path), file.error()));
    show_launcher_message_box(MessageKind::Error, "URVO Launcher - error", last_characters(message, 1400));
}

int launcher_main(const std::vector<std::string>& args) {
    try {
        migrate_data_dir();
        const auto narrowed = make_data_dir_private();
        std::set_terminate(on_terminate);
        // Until this launcher knows it is the only one, the log may be another's, which this one
        // must not rotate from under it.
        InstanceLock instance = acquire_instance("URVO_Varnel_Instance", data_dir());
        if (instance.result == InstanceResult::AlreadyRunning) {
            open_running_log();
            log_info(fmt::format("---- URVO {} starting ----", kVersion));
            if (!instance.warning.empty()) log_warn(instance.warning);
            show_launcher_message_box(MessageKind::Info, "URVO", "URVO is already running.");
            return 0;
        }
        open_log();
        log_info(fmt::format("---- URVO {} starting ----", kVersion));
        if (!instance.warning.empty()) log_warn(instance.warning);
        // A close in order takes a moment even with a large library's last save; Xlib can keep the
        // event loop for ever once the display is gone, and then the program ends from here.
        set_display_loss_fallback(std::chrono::seconds(5), [] {
            log_error("The launcher could not close by itself after losing the display; it ends now");
            wait_for_saves();
            show_fatal_error(kDisplayStopped + std::string("Lost the connection to the display"));
            std::_Exit(1);
        });
        if (narrowed && *narrowed)
            log_info("The data folder " + shown_path(data_dir()) + " was open to other users; it is now private to you");
        else if (!narrowed)
            log_warn("Could not make the data folder " + shown_path(data_dir()) + " private: " + narrowed.error());

        start_reading_fonts();
        // The screen never waits for registry.json: a game's start asks it for the graphics preference.
        start_worker(reg_preload);
        // The window system first, while the process is small: without a session bus it starts one
        // with a fork, after which the first write to every page the process had then faults.
        // Read before it, a large library would pay that fault page by page at its first changes.
        auto loop = EventLoop::create();
        if (!loop) {
            show_fatal_error("URVO could not start:\n\nCould not start the window system: " + loop.error());
            return 1;
        }
        StartupConfig startup = read_startup_config();
        std::unique_ptr<App> app = create_app(std::move(startup.config), startup.first_run, (*loop)->poster(), args);
        auto result = (*loop)->run([&](WindowEvent& event, LoopControl& control) {
            handle_app_event(*app, event, control, loop->get());
        });
        // However the loop ended (the window closed, SIGTERM, a quit from the menus, the window
        // system gone), the last change reaches the disk before the program ends.
        wait_for_saves();
        if (!result) {
            app.reset();
            instance.guard.reset();
            show_fatal_error(kDisplayStopped + result.error());
            return 1;
        }
        log_info("---- URVO closed ----");
        close_audio();
        app.reset();
        loop->reset();
        instance.guard.reset();
        return 0;
    } catch (const std::exception& e) {
        log_panic(e.what());
    } catch (...) {
        log_panic("unknown exception");
    }
    wait_for_saves();
    show_fatal_error("URVO could not start:\n\nAn unexpected error happened. Details are in launcher.log.");
    return 1;
}
