/*
 * Lists the PC's graphics cards and steers the PS3 and Xbox 360 emulators to the NVIDIA one.
 * start_gpu_check hands a job to a worker, where probe_gpus lists the cards, caches their names,
 * adjusts the emulators and posts the list back; gpu_advice later turns that list into a toast.
 * set_rpcs3_adapter does the adjusting for the probe and for apply_emulator_gpu_preference alike,
 * so it can run on two threads. The preference it stores for a program is read back by
 * gpu_preference_env, which turns it into environment variables.
 */
#include "launch/gpu.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <expected>
#include <mutex>

#include "app/app.h"
#include "app/events.h"
#include "app/workers.h"
#include "app/timers.h"
#include "app/toast.h"
#include "core/log.h"
#include "core/pathutil.h"
#include "core/registry.h"
#include "core/unicode.h"
#include "core/utf8.h"
#include "launch/consoles.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/gpu.h"

namespace {

using std::chrono::milliseconds;

constexpr std::string_view kGpuPreferencesKey = "Software\\Microsoft\\DirectX\\UserGpuPreferences";
// Written and compared as a whole string: a stored value with anything else in it does not count
// as this preference.
constexpr std::string_view kHighPerformance = "GpuPreference=2;";
constexpr std::string_view kDisplayClassKey =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11cd-be10-08002be10318}\\";
constexpr uint32_t kNvidiaVendor = 0x10DE;
constexpr size_t kMaxAdapters = 32;
constexpr int kMaxDriverKeys = 64;
constexpr int kMaxMissesInARow = 8;

// The last non-empty list the probe or gpu_names found.
std::mutex g_cache_lock;
// The object is allocated once and not freed, so a probe thread still running while the process
// shuts down does not meet a destroyed cache.
std::optional<GpuList>& g_name_cache = *new std::optional<GpuList>;

// Held while RPCS3's files are written, never while they are read.
std::mutex g_rpcs3_lock;

std::string trimmed(std::string_view s) { return std::string(trim_white_space(s)); }

bool contains_ascii_iequal(const std::vector<std::string>& list, std::string_view name) {
    return std::ranges::any_of(list, [&](const std::string& n) { return ascii_iequal(n, name); });
}

std::string joined(const GpuList& names, std::string_view separator) {
    std::string out;
    for (const std::string& n : names) {
        if (!out.empty()) out += separator;
        out += n;
    }
    return out;
}

// Both callers test for an empty list first, so a listing that found nothing does not wipe out
// names already known.
void store_in_cache(const GpuList& names) {
    std::lock_guard lock(g_cache_lock);
    g_name_cache = names;
}

}  // namespace

// ---- The probe ----

WorkerSeam<GpuProbeJob>& gpu_probe_worker() {
    static WorkerSeam<GpuProbeJob> seam{[](GpuProbeJob& job) { gpu_probe(std::move(job)); }};
    return seam;
}

// Clears the old list, so gpu_advice holds back until the new one has arrived. The emulator
// programs are looked up here and travel in the job, which spares the worker from touching the
// App. With the high-performance setting off none are added, and the probe just lists the cards.
void start_gpu_check(App& app) {
    if (app.gpu_probe_running) return;
    app.gpus.reset();
    GpuProbeJob job{app.poster, {}};
    if (app.config.gpu_high_performance) {
        if (auto rpcs3 = emulator_program(app.config, "ps3")) job.emulators.push_back({"ps3", *rpcs3});
        if (auto xenia = emulator_program(app.config, "xbox360"))
            job.emulators.push_back({"xbox360", *xenia});
    }
    // A thread that cannot start leaves the flag clear, so the next visit to Settings asks again.
    app.gpu_probe_running = true;
    try {
        gpu_probe_worker().start(std::move(job));
    } catch (...) {
        app.gpu_probe_running = false;
        throw;
    }
}

// probe_gpus catches its own exceptions, so the post is reached even when the listing fails.
void gpu_probe(GpuProbeJob job) { (void)post_user_event(job.poster, GpuListReady{probe_gpus(job.emulators)}); }

GpuList probe_gpus(const std::vector<GpuEmulator>& emulators) {
    // Whatever was found before an unexpected error is still posted, so the UI learns the probe
    // ended and may start another.
    GpuList names;
    try {
        // The PCI listing is the whole answer on this system: the Windows command that names the
        // video controllers when DirectX lists none does not exist here.
        names = list_dxgi_adapters();
        if (names.empty()) {
            log_warn("No graphics card was reported by Windows");
        } else {
            log_info("Graphics cards: " + joined(names, " | "));
            store_in_cache(names);
        }
        // Without an NVIDIA card in the list, the emulators' settings are left as they are.
        if (std::ranges::any_of(names, [](const std::string& n) { return is_nvidia_name(n); }))
            for (const GpuEmulator& e : emulators) set_rpcs3_adapter(e.kind, e.program, names);
    } catch (const std::exception& e) {
        log_panic(e.what());
    } catch (...) {
        log_panic("unknown exception in the graphics probe");
    }
    return names;
}

// ---- The listings ----

GpuList list_dxgi_adapters() {
    std::vector<GpuAdapter> adapters;
    auto listed = list_display_adapters();
    if (!listed) {
        log_warn("DXGI is not available (" + listed.error() + ")");
    } else {
        // The cap counts adapters looked at, before software and unnamed ones are dropped, so it
        // bounds the work and not the result.
        for (size_t i = 0; i < listed->size() && i < kMaxAdapters; ++i) {
            const DisplayAdapter& a = (*listed)[i];
            std::string name = trimmed(utf16_to_utf8(utf8_to_utf16(a.name)));
            if (a.software || name.empty() || ascii_iequal(name, "Microsoft Basic Render Driver")) continue;
            // Shifting by 20 turns bytes into MiB: 8589934592 becomes 8192.
            adapters.push_back(GpuAdapter{std::move(name), a.dedicated_bytes >> 20, a.vendor_id});
        }
    }
    // Goes by the vendor number, not the name, and runs before equal names are merged, so two
    // identical NVIDIA cards are both passed on.
    for (const GpuAdapter& a : adapters)
        if (a.vendor_id == kNvidiaVendor) remember_nvidia_adapter(a.name);
    GpuList names;
    for (const GpuAdapter& a : adapters) {
        log_info(fmt::format("DXGI adapter: {} (vendor {:04X}, {} MB)", a.name, a.vendor_id, a.dedicated_mb));
        // Two cards of one model are both logged but give a single name, since the list is used to
        // choose by name.
        if (!contains_ascii_iequal(names, a.name)) names.push_back(a.name);
    }
    // The registry is asked when no listed name is an NVIDIA one, and its NVIDIA drivers go to the
    // end of the list. If the list is still empty after that, the drivers of any make are taken
    // instead.
    if (std::ranges::none_of(names, [](const std::string& n) { return is_nvidia_name(n); }))
        for (const std::string& driver : registry_gpu_drivers())
            if (is_nvidia_name(driver) && !contains_ascii_iequal(names, driver)) {
                log_info("NVIDIA driver found in the registry but not listed by DXGI: " + driver);
                names.push_back(driver);
            }
    if (names.empty()) names = registry_gpu_drivers();
    return names;
}

// Reads the numbered subkeys 0000, 0001 and so on. Numbers can have gaps, so a missing one is
// passed over; the ninth miss in a row ends the search, and a hit starts the count again. Equal
// descriptions are kept once.
std::vector<std::string> registry_gpu_drivers() {
    std::vector<std::string> out;
    int misses = 0;
    for (int n = 0; n < kMaxDriverKeys; ++n) {
        auto value = reg_get_string(kHiveLocalMachine, fmt::format("{}{:04}", kDisplayClassKey, n), "DriverDesc");
        if (!value) {
            if (++misses > kMaxMissesInARow) break;
            continue;
        }
        misses = 0;
        std::string name = trimmed(*value);
        if (!name.empty() && std::ranges::find(out, name) == out.end()) out.push_back(std::move(name));
    }
    return out;
}

// The lock is released before the listing, so a slow listing does not block other threads; two
// callers at once may then both list and store. An empty result is not stored, so the next call
// looks again.
GpuList gpu_names() {
    {
        std::lock_guard lock(g_cache_lock);
        if (g_name_cache && !g_name_cache->empty()) return *g_name_cache;
    }
    GpuList names = list_dxgi_adapters();
    if (!names.empty()) store_in_cache(names);
    return names;
}

// ---- The advice ----

void gpu_advice(App& app) {
    // app.gpus without a value means that the probe has not answered yet, so the advice waits for
    // a later call. An empty list is an answer: it passes here and ends below without a toast.
    if (app.gpu_advice_shown || app.screen == Screen::Splash || app.screen == Screen::Welcome || !app.gpus) return;
    // Set before the text is chosen, so a PC with nothing to report is not examined again.
    app.gpu_advice_shown = true;
    std::string text;
    if (auto pick = pick_nvidia_adapter(*app.gpus)) {
        std::string name = strip_nvidia_prefix(*pick);
        text = app.config.gpu_high_performance
                   ? fmt::format("NVIDIA {} detected  -  PS3 and Xbox 360 games will run on it", name)
                   : fmt::format("NVIDIA {} detected  -  turn on Settings > Performance > Use NVIDIA GPU to play on it",
                                 name);
    } else if (std::ranges::any_of(*app.gpus, [](const std::string& n) { return is_basic_display_name(n); })) {
        text = "A graphics card has no driver (Microsoft Basic Display Adapter)  -  install the NVIDIA / AMD / Intel "
               "driver for full speed";
    } else {
        return;
    }
    constexpr uint64_t kLifetimeMs = 4500;
    // A toast already on screen is not replaced. The advice waits in pending_toast, and the timer
    // brings it up after 4200 ms.
    if (!app.toast) {
        show_toast(app, std::move(text), kLifetimeMs);
        return;
    }
    app.pending_toast = PendingToast{std::move(text), kLifetimeMs};
    add_timer(app, milliseconds(4200), TimerKind::ShowPendingToast);
}

// ---- The high-performance preference ----

void set_gpu_preference(const std::string& path, bool on) {
    // A program that is not on disk gets no entry, and an existing entry is not removed for it
    // either.
    if (path.empty() || !is_file(path)) return;
    // gpu_preference_env looks the value up under the same normalized path; if the two spelled it
    // differently, the preference would not be found.
    std::string name = normalize_path(path);
    if (on) {
        // The file behind the preference is written after the game has started; a failure there
        // is told just the same.
        RegWriteFailed failed = [shown = shown_path(path)](const std::string&) {
            log_error("Could not set the graphics preference for " + shown);
        };
        // A write refused at once reports through the same function as one that fails later, so
        // both leave the same log line.
        if (!reg_set_string(kGpuPreferencesKey, name, kHighPerformance, failed)) failed({});
    } else {
        reg_delete_value(kGpuPreferencesKey, name);
    }
}

// Switching off changes nothing here: the preference and RPCS3's files stay as they are. With an
// empty cache, gpu_names lists the cards on the calling thread.
void apply_emulator_gpu_preference(std::string_view kind, const std::string& program, bool on) {
    if (!on) return;
    set_rpcs3_adapter(kind, program, gpu_names());
}

namespace {

// A settings file of RPCS3 as text: a file that is not valid UTF-8 is no text to edit.
std::expected<std::string, std::string> read_yaml_text(const std::string& path) {
    auto bytes = read_file(path, kSettingsFileCap);
    if (bytes && !is_valid_utf8(*bytes)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
    return bytes;
}

// A finished edit, kept from the reading pass without the lock to the writing pass under it.
struct YamlEdit {
    std::string path;
    std::string file;  // its name, for the log
    std::string text;
};

}  // namespace

// The Windows preference is set for either emulator; the rest is for RPCS3 and needs an NVIDIA
// card in the list. It prepares the main settings and the per-game ones in memory, then writes
// them in one go under g_rpcs3_lock.
void set_rpcs3_adapter(std::string_view kind, const std::string& program, const GpuList& names) {
    set_gpu_preference(program, true);
    if (kind != "ps3") return;  // Xenia has no adapter setting of its own
    if (names.empty()) {
        log_warn("No graphics card list yet; RPCS3 keeps its own adapter choice");
        return;
    }
    auto adapter = pick_nvidia_adapter(names);
    if (!adapter) return;

    // Every file is read and edited first, without the lock: the UI thread comes here too, and it
    // must never wait while the probe's thread reads.
    const std::string main_file = rpcs3_config_file(program);
    // Left empty when set_yaml_adapter returns no text, in which case the main file is not
    // written.
    std::optional<std::string> updated;
    if (auto text = read_yaml_text(main_file)) {
        updated = set_yaml_adapter(*text, *adapter, names, true);
    } else if (!file_info(main_file)) {
        updated = fmt::format("Video:\n  Renderer: Vulkan\n  Vulkan:\n    Adapter: {}\n", yaml_escape(*adapter));
    } else {
        log_warn("Could not update the RPCS3 graphics settings: " + text.error());
        return;
    }
    std::vector<YamlEdit> per_game_edits;
    const std::string per_game = join_path(join_path(rpcs3_config_dir(program), "config"), "custom_configs");
    if (auto entries = list_dir(per_game)) {
        constexpr size_t kMaxEntries = 2000;
        for (size_t i = 0; i < entries->size() && i < kMaxEntries; ++i) {
            const std::string& file = (*entries)[i].name;
            std::string lower = unicode_lower(file);
            std::string path = join_path(per_game, file);
            // The name is compared in lower case, so "Config_X.YML" counts too; the path keeps the
            // file's own spelling.
            if (!lower.starts_with("config_") || !lower.ends_with(".yml") || !is_file(path)) continue;
            auto text = read_yaml_text(path);
            // An unreadable per-game file is left as it is and does not stop the others.
            if (!text) continue;
            if (auto edited = set_yaml_adapter(*text, *adapter, names, false))
                per_game_edits.push_back({std::move(path), file, std::move(*edited)});
        }
    }

    // The writes take turns, so that the files end up all from one thread's edit.
    std::lock_guard turn(g_rpcs3_lock);
    bool changed = false;
    if (updated) {
        // A failed write of the main file ends the function before any per-game file is touched,
        // whereas a failed per-game write below skips that one file.
        if (auto written = replace_file(main_file, *updated, emulator_temp_path(main_file)); !written) {
            log_warn("Could not update the RPCS3 graphics settings: " + written.error());
            return;
        }
        changed = true;
    }
    for (const YamlEdit& edit : per_game_edits) {
        if (auto written = replace_file(edit.path, edit.text, emulator_temp_path(edit.path)); !written) {
            log_warn(fmt::format("Could not update {}: {}", shown_path(edit.path), written.error()));
            continue;
        }
        log_info(fmt::format("RPCS3 per-game config {} now uses {}", edit.file, *adapter));
        changed = true;
    }
    if (changed) log_info("RPCS3 set to Vulkan on " + *adapter);
}

// Gives variables only to a program whose stored preference is the high-performance one; for an
// empty path, a missing entry or another value the result is empty.
std::vector<std::pair<std::string, std::string>> gpu_preference_env(const std::string& program) {
    if (program.empty()) return {};
    auto stored = reg_get_string(kHiveCurrentUser, kGpuPreferencesKey, normalize_path(program));
    if (!stored || *stored != kHighPerformance) return {};
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& [name, value] : high_performance_gpu_env())
        if (!env_var(name)) out.emplace_back(std::move(name), std::move(value));
    return out;
}
