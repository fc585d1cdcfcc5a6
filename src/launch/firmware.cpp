/*
 * Gets the PS3 firmware into RPCS3: it finds a firmware file on disk, downloads one or waits for
 * the user's browser to do so, then runs RPCS3's installer and starts the game that was waiting.
 * The work is spread over three timers whose handlers take one look at the state in app.firmware
 * and add their timer again while there is more to wait for. The download and the browser wait
 * both lead to start_firmware_install, and install_watch settles how it ended. Handlers move their
 * record out of app.firmware before they go on, because the next step may clear or refill the same
 * field. Progress goes to the panel while it is open and to toasts otherwise.
 */
#include "launch/firmware.h"

#include <fmt/format.h>

#include <algorithm>

#include "app/app.h"
#include "app/toast.h"
#include "app/workers.h"
#include "core/datadir.h"
#include "core/file_dialog.h"
#include "core/log.h"
#include "core/pathutil.h"
#include "core/unicode.h"
#include "launch/consoles.h"
#include "library/missing.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/self.h"
#include "system/sounds.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr size_t kMaxEntriesPerFolder = 5000;
constexpr uint64_t kUnknownTotal = 209'715'200;  // what a download of unknown size is measured against

// The RPCS3 that installs the firmware: the configured program when it names a file, else the
// built-in one.
std::optional<std::string> rpcs3_program(const App& app) { return emulator_program(app.config, "ps3"); }

// Another kind of modal counts as not open, so close_panel leaves it alone and updates meant for
// the panel go to toasts instead.
bool panel_open(const App& app) { return app.modal && std::holds_alternative<FirmwarePanelKind>(app.modal->kind); }

void close_panel(App& app) {
    if (!panel_open(app)) return;
    app.modal.reset();
    request_redraw(app);
}

void open_panel(App& app, FirmwarePanelState state) {
    // This replaces whatever modal is up. A caller that acts without a click from the user has to
    // check app.modal first, as download_progress does.
    app.modal = open_firmware_panel(std::move(state));
    request_redraw(app);
}

// Clamped at zero because turning a negative double into an unsigned integer is undefined.
uint64_t whole_seconds_since(MonoTime start) { return uint64_t(std::max(0.0, seconds_between(start, mono_now()))); }

std::vector<std::string> extra_folders(const App& app, const std::optional<std::string>& game_id) {
    std::vector<std::string> out;
    for (auto& [folder, _] : game_folder_list(app.config.games, game_id)) out.push_back(folder);
    return out;
}

// The caller must have ruled out StartFailed: std::get throws when the variant holds anything but
// a ShellProgram at that point.
RunningGame watch_of(StartedProgram& started) {
    if (auto* child = std::get_if<ChildProgram>(&started)) return RunningGame{std::move(*child)};
    return RunningGame{std::move(std::get<ShellProgram>(started))};
}

bool firmware_name(std::string_view name) {
    std::string lower = unicode_lower(name);
    // Only the start and the end are compared, so a browser's "PS3UPDAT (1).PUP" counts, while the
    // unfinished "PS3UPDAT.PUP.part" does not.
    return lower.starts_with("ps3updat") && lower.ends_with(".pup");
}

// Opened only when it is a plain file, and only its first five bytes are read.
bool is_firmware_file(const std::string& path) {
    auto file = ReadOnlyFile::open(path);
    // A failed read gives an empty optional, which is not equal to the mark, so it needs no check
    // of its own.
    return file && file->size() >= kFirmwareMinSize && file->read_at(0, 5) == "SCEUF";
}

// The launcher's own folder, where its built-in emulators and a shipped firmware would lie.
std::optional<std::string> launcher_folder() {
    auto exe = own_executable();
    if (!exe) return std::nullopt;
    std::string dir = parent_dir(*exe);
    if (dir.empty()) return std::nullopt;
    return dir;
}

std::vector<std::string> search_places(const std::vector<std::string>& extra) {
    // The order matters, as find_firmware_file takes the first match: the data folder, the
    // launcher's own folders, the caller's extra ones, and last the user's.
    std::vector<std::string> places{join_path(data_dir(), "firmware")};
    if (auto dir = launcher_folder()) {
        places.push_back(join_path(*dir, "emulators\\rpcs3"));
        places.push_back(join_path(*dir, "emulators"));
        places.push_back(join_path(*dir, "firmware"));
        places.push_back(*dir);
    }
    places.insert(places.end(), extra.begin(), extra.end());
    auto user_folders = [&](std::optional<std::string> root) {
        if (!root) return;
        for (const char* sub : {"Downloads", "Desktop", "Documents"}) places.push_back(join_path(*root, sub));
    };
    auto home = env_var("USERPROFILE");
    user_folders(home ? home : env_var("HOME"));
    // Desktop and Documents can be kept under OneDrive instead of the profile, so the same three
    // names are tried there too. Unset variables add nothing.
    user_folders(env_var("OneDrive"));
    user_folders(env_var("OneDriveConsumer"));
    return places;
}

void delete_quietly(const std::string& path) { (void)remove_file(path); }

// Takes the downloaded file after an install and deletes it: always, or only when it is the
// installed file (the user's own firmware file is never touched).
void drop_downloaded_file(App& app, const std::optional<std::string>& installed) {
    // The exchange clears the field whether or not the file is deleted, so a later call cannot
    // delete it by an old record.
    auto file = std::exchange(app.firmware.downloaded_file, std::nullopt);
    if (file && (!installed || !paths_differ(*file, *installed))) delete_quietly(*file);
}

// ---- The timers ----

void install_watch(App& app) {
    if (!app.firmware.install) return;
    FirmwareInstall& running = *app.firmware.install;
    if (poll_running_game(running.installer)) {
        const uint64_t t = whole_seconds_since(running.started);
        // The toast lasts longer than the one-second tick, so it stays up while its count moves.
        // It is left out while a game runs, and for an install in RPCS3's own window.
        if (panel_open(app))
            update_firmware_panel(app, PanelInstalling{t});
        else if (running.headless && !app.launch.running)
            show_toast(app, fmt::format("Installing the PS3 firmware (one time only)...  {}s", t), 4000);
        add_timer(app, seconds(1), TimerKind::FirmwareInstallWatch);
        return;
    }
    // The record is taken out first because launch_game or a second try may need the field. After
    // the reset, running refers to nothing and must not be used.
    FirmwareInstall done = std::move(*app.firmware.install);
    app.firmware.install.reset();

    // The outcome is judged by what lies in the firmware folder, not by how the installer ended.
    if (is_firmware_installed(done.rpcs3)) {
        close_panel(app);
        app.firmware.pending_game_id.reset();
        drop_downloaded_file(app, done.pup);
        if (done.game_id) {
            show_toast(app, "PS3 firmware installed - starting your game...", 3000, "notify");
            launch_game(app, *done.game_id);
        } else {
            show_toast(app, "PS3 firmware installed. PS3 games are ready to play.", 5000, "notify");
        }
        return;
    }
    // The silent run gets one second try, with RPCS3's window. That one is stored with headless
    // false, so if it fails too, control passes this block and reports the failure.
    if (done.headless) {
        log_warn("Silent PS3 firmware install did not finish; opening RPCS3's installer window");
        StartedProgram again = run_firmware_installer(done.rpcs3, done.pup, false);
        if (auto* failed = std::get_if<StartFailed>(&again)) {
            show_toast(app, failed->message, 8000, "error");
            return;
        }
        app.firmware.install =
            FirmwareInstall{done.rpcs3, done.pup, done.game_id, watch_of(again), mono_now(), false};
        close_panel(app);
        add_timer(app, milliseconds(1500), TimerKind::FirmwareInstallWatch);
        show_toast(app,
                   "RPCS3 is installing the PS3 firmware. When it says it is done, close RPCS3 - your game starts by "
                   "itself.",
                   15000, "notify");
        return;
    }
    // Kept for the panel's buttons: the install record is gone, and apply_firmware_button takes
    // the game from here, so a retry still leads to the right one.
    app.firmware.pending_game_id = done.game_id;
    if (panel_open(app))
        update_firmware_panel(app, PanelFailed{"RPCS3 could not install that file. It may be damaged: download it again."});
    else
        show_toast(app, "The PS3 firmware was not installed. Start the game again to try once more.", 8000, "error");
    // Deleted whatever file was installed. A damaged copy left in the data folder would be the
    // first one find_firmware_file comes to next time.
    drop_downloaded_file(app, std::nullopt);
}

void browser_wait(App& app) {
    if (!app.firmware.browser_watch) return;
    FirmwareBrowserWatch& watch = *app.firmware.browser_watch;
    // 45 minutes, counted from the last time the user chose the browser, since wait_for_browser
    // stores a fresh start time.
    if (seconds_between(watch.started, mono_now()) > 2700) {
        app.firmware.browser_watch.reset();
        show_toast(app,
                   "Stopped waiting for the PS3 firmware. Start your game again when you have downloaded it, or use "
                   "Settings > Install PS3 firmware.",
                   9000, "error");
        return;
    }
    std::optional<std::pair<std::string, uint64_t>> seen;
    if (auto found = find_firmware_file(watch.folders)) {
        auto info = file_info(*found);
        seen.emplace(*found, info ? info->size : 0);
    }
    // A browser still writing the file changes its size between two looks.
    if (seen && seen == watch.last_seen) {
        // start_firmware_install clears browser_watch itself and takes its arguments by reference,
        // so they have to live outside that record.
        FirmwareBrowserWatch taken = std::move(watch);
        app.firmware.browser_watch.reset();
        start_firmware_install(app, taken.rpcs3, seen->first, taken.game_id);
        return;
    }
    watch.last_seen = std::move(seen);
    add_timer(app, seconds(2), TimerKind::FirmwareDownloadWait);
}

void download_progress(App& app) {
    if (!app.firmware.download) return;
    FirmwareDownload& download = *app.firmware.download;
    DownloadProgress progress = firmware_download_status(download);

    if (std::holds_alternative<PhaseLocating>(progress.phase) || std::holds_alternative<PhaseTransferring>(progress.phase)) {
        // A total of 0 means unknown. The download is then measured against 200 MiB, so 50 MiB
        // shows as 25%; beyond that the total stays one byte ahead, which holds the figure at 99%
        // until the phase changes.
        const uint64_t total = progress.total ? progress.total : std::max(kUnknownTotal, progress.bytes_done + 1);
        const auto percent = int32_t(std::min(double(progress.bytes_done) / double(total), 1.0) * 100);
        // A toast comes only when the tens change, as from 19 to 20. The starting value -1 divided
        // by 10 is 0, so 1 to 9% stay silent and the first toast comes at 10% or later.
        if (panel_open(app))
            update_firmware_panel(app, PanelDownloading{progress});
        else if (percent >= 1 && percent / 10 != download.last_percent / 10 && !app.launch.running)
            show_toast(app, fmt::format("Downloading the PS3 firmware...  {}%", percent), 3000);
        // Stored while the panel is open too, so hiding the panel does not bring up a toast for a
        // step already shown.
        download.last_percent = percent;
        add_timer(app, milliseconds(250), TimerKind::FirmwareDownloadProgress);
        return;
    }
    // From here on the download is over, saved or failed. Once the field is reset, download refers
    // to nothing, and done carries the program and the game onward.
    FirmwareDownload done = std::move(download);
    app.firmware.download.reset();
    if (auto* saved = std::get_if<PhaseSaved>(&progress.phase)) {
        log_info(fmt::format("PS3 firmware downloaded ({} bytes)", progress.bytes_done));
        // Remembered so that drop_downloaded_file can tell the launcher's own download from a file
        // that the user supplied.
        app.firmware.downloaded_file = saved->path;
        start_firmware_install(app, done.rpcs3, saved->path, done.game_id);
        return;
    }
    // This throws for any phase but PhaseFailed, so a new phase needs its own branch above.
    const std::string message = std::get<PhaseFailed>(progress.phase).message;
    log_warn("The PS3 firmware wasn't downloaded: " + message);
    app.firmware.pending_game_id = done.game_id;
    // The panel opens by itself only when no other modal is up and no game is running; otherwise a
    // toast has to do.
    if (panel_open(app))
        update_firmware_panel(app, PanelFailed{message});
    else if (!app.modal && !app.launch.running)
        open_panel(app, PanelFailed{message});
    else
        show_toast(app, "The PS3 firmware wasn't downloaded: " + message, 9000, "error");
}

// ---- The panel's buttons ----

void start_or_show_download(App& app, const std::optional<std::string>& game_id) {
    auto rpcs3 = rpcs3_program(app);
    if (!rpcs3) {
        close_panel(app);
        show_toast(app, "RPCS3 was not found. Choose its program in Settings first.", 6000, "error");
        return;
    }
    // While a download is on record, pressing the button again only shows it. A failed one has
    // already been taken off, so a retry comes through here and starts afresh.
    if (!app.firmware.download) {
        const std::string target = join_path(join_path(data_dir(), "firmware"), "PS3UPDAT.PUP");
        log_info("Downloading the PS3 firmware from Sony to " + shown_path(target));
        const FirmwareSettings settings = firmware_settings();
        auto job = std::make_shared<FirmwareJob>();
        FirmwareDownloadRequest request;
        request.list_urls = update_list_urls(settings.update_host);
        request.target = target;
        request.partial = target + ".part";
        // Looked up at each start, on PATH's absolute folders only; none fails at curl's start.
        if (auto curl = find_program("curl")) request.curl = from_host_path(*curl);
        // The check carries its own copy of the domain, because it travels with the request and
        // outlives settings.
        request.url_check = [domain = settings.update_domain](std::string_view url) {
            return is_firmware_url(url, domain);
        };
        request.job = job;
        firmware_download_worker().start(std::move(request));
        app.firmware.download.reset();
        // The record shares the job with the request handed to the worker, which is how a later
        // cancel reaches the running download.
        app.firmware.download = FirmwareDownload{target + ".part", {}, job, *rpcs3, game_id, -1};
        add_timer(app, milliseconds(250), TimerKind::FirmwareDownloadProgress);
    }
    DownloadProgress progress = firmware_download_status(*app.firmware.download);
    if (panel_open(app))
        update_firmware_panel(app, PanelDownloading{std::move(progress)});
    else
        open_panel(app, PanelDownloading{std::move(progress)});
}

void pick_file(App& app, const std::optional<std::string>& game_id) {
    close_panel(app);
    auto rpcs3 = rpcs3_program(app);
    if (!rpcs3) return;
    FileDialog dialog = dialog_for(DialogPurpose::FirmwareFile, app);
    // The dialog opens next to a firmware file if one is found, but the user still makes the
    // choice.
    if (auto found = find_firmware_file(extra_folders(app, game_id))) start_beside(dialog, *found);
    auto chosen = show_dialog(DialogPurpose::FirmwareFile, dialog, app.config);
    // Cancelling the dialog installs nothing. The panel is already closed by then and stays so.
    if (!chosen || chosen->empty()) return;
    start_firmware_install(app, *rpcs3, normalize_path(chosen->front()), game_id);
}

void wait_for_browser(App& app, const std::optional<std::string>& game_id) {
    close_panel(app);
    auto rpcs3 = rpcs3_program(app);
    if (!rpcs3) return;
    const bool opened = shell_open(firmware_settings().support_page);
    // Noted before the watch is replaced. If one was there, its timer is still going and will pick
    // up the new watch; a second timer would put two looks closer together than the two seconds
    // that the size check relies on.
    const bool waiting = app.firmware.browser_watch.has_value();
    app.firmware.browser_watch = FirmwareBrowserWatch{*rpcs3, extra_folders(app, game_id), game_id, std::nullopt, mono_now()};
    if (!waiting) add_timer(app, seconds(2), TimerKind::FirmwareDownloadWait);
    show_toast(app,
               opened ? "One-time setup: PS3 games need Sony's PS3 firmware. On the Sony page that just opened, "
                        "download the PS3 system software (PS3UPDAT.PUP). URVO installs it by itself and then starts "
                        "your game."
                      : firmware_missing_message(*rpcs3),
               20000, "notify");
}

}  // namespace

void run_firmware_timer(App& app, TimerKind kind) {
    switch (kind) {
        case TimerKind::FirmwareInstallWatch: install_watch(app); break;
        case TimerKind::FirmwareDownloadWait: browser_wait(app); break;
        case TimerKind::FirmwareDownloadProgress: download_progress(app); break;
        default: break;
    }
}

bool is_firmware_installed(const std::string& rpcs3_program) {
    auto folder = rpcs3_dev_flash_dir(rpcs3_program);
    // A firmware folder behind a variable the launcher does not know: RPCS3 knows better.
    if (!folder) return true;
    // This one library stands for the whole firmware: its presence is tested, not its content.
    return is_file(join_path(*folder, "sys\\external\\liblv2.sprx"));
}

std::string firmware_missing_message(const std::string& rpcs3_program) {
    std::string folder = rpcs3_dev_flash_dir(rpcs3_program).value_or(default_dev_flash_dir());
    return fmt::format(
        "PS3 games need Sony's PS3 firmware once. It cannot be included with URVO.\n\n1. Download the official "
        "PS3UPDAT.PUP from {}\n2. Leave it in your Downloads folder - URVO installs it by itself and starts your "
        "game.\n\n(It ends up in {})",
        firmware_settings().support_page, shown_path(folder));
}

void ensure_ps3_firmware(App& app, const std::optional<std::string>& game_id, bool offer_only) {
    auto rpcs3 = rpcs3_program(app);
    if (!rpcs3) {
        show_toast(app, "RPCS3 was not found. Choose its program in Settings first.", 6000, "error");
        return;
    }
    // Work under way comes first: a running install, then a running download, and only then a
    // search of the disk, so asking again does not start the same thing twice.
    if (app.firmware.install) {
        open_panel(app, PanelInstalling{whole_seconds_since(app.firmware.install->started)});
        return;
    }
    if (app.firmware.download) {
        // A call without a game leaves the one already waiting for this download in place.
        if (game_id) app.firmware.download->game_id = game_id;
        open_panel(app, PanelDownloading{firmware_download_status(*app.firmware.download)});
        return;
    }
    // A failure here is only logged, and the install or the offer goes ahead.
    if (auto set_up = setup_firmware_folder(*rpcs3); !set_up)
        log_warn("Could not set up the PS3 firmware folder: " + set_up.error());
    // With offer_only the disk is not searched, so the user gets the panel even when a firmware
    // file is at hand.
    if (!offer_only)
        if (auto found = find_firmware_file(extra_folders(app, game_id))) {
            start_firmware_install(app, *rpcs3, *found, game_id);
            return;
        }
    // The buttons read the game from here. Without a game this also clears an older one, so that
    // game is not started by this offer.
    app.firmware.pending_game_id = game_id;
    open_panel(app, PanelOffer{});
    play_sound("notify");
}

void start_firmware_install(App& app, const std::string& rpcs3, const std::string& pup,
                            const std::optional<std::string>& game_id) {
    // Ends the browser wait, so that it cannot start a second install of the same file. The
    // reference arguments must not point into that record, which is destroyed here.
    app.firmware.browser_watch.reset();
    StartedProgram installer = run_firmware_installer(rpcs3, pup, true);
    if (auto* failed = std::get_if<StartFailed>(&installer)) {
        if (panel_open(app))
            update_firmware_panel(app, PanelFailed{failed->message});
        else
            show_toast(app, failed->message, 8000, "error");
        return;
    }
    // The true marks the silent run, which is what allows install_watch its second try in a
    // window.
    app.firmware.install = FirmwareInstall{rpcs3, pup, game_id, watch_of(installer), mono_now(), true};
    add_timer(app, seconds(1), TimerKind::FirmwareInstallWatch);
    if (panel_open(app))
        update_firmware_panel(app, PanelInstalling{0});
    else
        show_toast(app, "Installing the PS3 firmware (one time only, about a minute)...", 6000, "notify");
}

StartedProgram run_firmware_installer(const std::string& rpcs3, const std::string& pup, bool headless) {
    if (pup.empty() || !is_file(pup)) return StartFailed{"The firmware file was not found:\n" + shown_path(pup)};
    std::vector<std::string> args;
    if (headless) args.push_back("--headless");
    // The file has to come right after this option, as its value.
    args.push_back("--installfw");
    // RPCS3 is another program: it gets the file as this system names it.
    args.push_back(host_argument(pup));
    log_info(fmt::format("Installing the PS3 firmware: {} {}", shown_path(rpcs3), join_command_line(args)));
    std::string dir = parent_dir(rpcs3);
    // RPCS3 runs in its own folder; a program given without one has no folder to pass on.
    return start_program(rpcs3, args, dir.empty() ? std::nullopt : std::optional(dir), {}, {});
}

std::optional<std::string> find_firmware_file(const std::vector<std::string>& extra_folders) {
    for (const std::string& place : search_places(extra_folders)) {
        auto entries = list_dir_capped(place, kMaxEntriesPerFolder);
        // A folder that is missing or cannot be listed is passed over, since many of the places
        // will not exist on a given machine.
        if (!entries) continue;
        for (const DirEntry& entry : *entries) {
            // The name is tested first, so that only likely files are opened and have their first
            // bytes read.
            if (!firmware_name(entry.name)) continue;
            const std::string path = join_path(place, entry.name);
            if (is_firmware_file(path)) return normalize_path(path);
        }
    }
    return std::nullopt;
}

void apply_firmware_button(App& app, std::string_view id) {
    std::optional<std::string> game_id = app.firmware.pending_game_id;
    // The running download's game wins, because ensure_ps3_firmware can change it there without
    // touching pending_game_id.
    if (app.firmware.download && app.firmware.download->game_id) game_id = app.firmware.download->game_id;

    if (id == "download" || id == "retry") {
        start_or_show_download(app, game_id);
    } else if (id == "pick") {
        pick_file(app, game_id);
    } else if (id == "hide") {
        // Only the panel goes. The download's timer carries on, and with no panel open its
        // progress moves to toasts.
        close_panel(app);
        if (app.firmware.download)
            show_toast(app,
                       "The PS3 firmware keeps downloading in the background. Your game starts by itself when it's "
                       "ready.",
                       6000, "notify");
    } else if (id == "later") {
        close_panel(app);
        show_toast(app,
                   "PS3 games need the firmware once. Start a PS3 game again, or use Settings > Install PS3 firmware, "
                   "when you're ready.",
                   7000);
    } else if (id == "cancel") {
        // Taking the record out also ends the progress timer: its next tick finds no download and
        // does not add itself again.
        if (auto download = std::exchange(app.firmware.download, std::nullopt)) cancel_firmware_download(*download->job);
        close_panel(app);
        show_toast(app, "Download cancelled. What was already downloaded is kept, so the next try carries on from there.",
                   6000);
    } else if (id == "browser") {
        wait_for_browser(app, game_id);
    } else {
        // Any other id just closes the panel.
        close_panel(app);
    }
}

void stop_firmware_download(App& app) {
    // Signals the job but leaves the record in place, unlike the cancel button, which removes it
    // as well.
    if (app.firmware.download && app.firmware.download->job) cancel_firmware_download(*app.firmware.download->job);
}

WorkerSeam<FirmwareDownloadRequest>& firmware_download_worker() {
    // Made at the first call and shared by all later ones, so the returned reference stays valid
    // while the program runs.
    static WorkerSeam<FirmwareDownloadRequest> seam{
        [](FirmwareDownloadRequest& request) { download_firmware(std::move(request)); }};
    return seam;
}
