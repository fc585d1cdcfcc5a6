// Adding PS3 and Xbox 360 games from Home's add-games menu: the game's own title and a cover from
// its icon, an emulator to play it in, and the start a moment later.
#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <span>

#include "app/app.h"
#include "app/picture_jobs.h"
#include "app/toast.h"
#include "core/datadir.h"
#include "core/file_dialog.h"
#include "core/log.h"
#include "core/pathutil.h"
#include "gfx/imgutil.h"
#include "gfx/resample.h"
#include "launch/consoles.h"
#include "launch/discimage.h"
#include "library/missing.h"
#include "platform/fs.h"
#include "platform/self.h"
#include "screens/details.h"
#include "screens/home.h"
#include "ui/backdrop.h"

namespace {

constexpr std::string_view kUnreadablePs3 =
    " (could not read the game's title - an encrypted disc image needs its .dkey file next to it, with the same name)";
constexpr std::string_view kNotXboxImage = " (this ISO does not look like an Xbox disc image)";

constexpr uint32_t kCoverWidth = 580, kCoverHeight = 780;
constexpr uint32_t kForegroundWidth = 540;

struct TitleData {
    std::string name;
    std::optional<std::string> title_id;
    std::optional<std::string> icon;
    bool readable = false;
};

std::optional<std::string> small_file(const std::string& path) {
    auto bytes = read_file(path, kDiscFileCap);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

// The title, product code and icon from the game's PARAM.SFO and ICON0.PNG, in a disc image or
// an extracted game folder.
TitleData read_ps3_title(const std::string& path) {
    TitleData data;
    std::optional<std::string> sfo, icon;
    if (is_dir(path)) {
        std::string game = join_path(path, "PS3_GAME");
        std::string base = is_dir(game) ? game : path;
        sfo = small_file(join_path(base, "PARAM.SFO"));
        if (sfo) icon = small_file(join_path(base, "ICON0.PNG"));
    } else if (auto files = read_ps3_image(path)) {
        sfo = std::move(files->param_sfo);
        icon = std::move(files->icon);
    }
    if (!sfo) return data;
    SfoMap map = parse_param_sfo(*sfo);
    if (map.empty()) return data;
    data.readable = true;
    data.icon = std::move(icon);
    data.name = map["TITLE"];
    if (auto id = map.find("TITLE_ID"); id != map.end()) data.title_id = id->second;
    return data;
}

bool emulator_ready(const Config& config, std::string_view kind) { return emulator_program(config, kind).has_value(); }

// Where the built-in copy was looked for first, as a person finds it: the emulators folder next to
// this very program, in the host's form.
std::string builtin_place(const EmulatorInfo& emulator) {
    const std::string folder = join_path("emulators", emulator.folder);
    auto exe = own_executable();
    if (!exe || parent_dir(*exe).empty()) return fmt::format("{} next to the launcher", shown_path(folder));
    return fmt::format("{} next to {}", shown_path(join_path(parent_dir(*exe), folder)), file_name(*exe));
}

// New games show on the tab of every game, unless the consoles tab already shows them.
void show_all_tab(App& app) {
    if (app.home.home_tab == "all" || app.home.home_tab == "consoles") return;
    app.home.home_tab = "all";
    app.config.view = "all";
}

void start_soon(App& app, const std::string& id) {
    app.launch.pending_launch_id = id;
    add_timer(app, std::chrono::milliseconds(900), TimerKind::PendingLaunch);
}

// An emulator to play the game in: the configured, built-in or PATH one, else one found in the
// usual install folders (kept in the settings), else the one the user picks.
bool make_emulator_available(App& app, std::string_view kind) {
    if (emulator_ready(app.config, kind)) return true;
    if (auto found = search_emulator_folders(kind)) {
        emulator_setting(app.config, kind) = *found;
        save_config(app.config, SaveChange::Settings);
        return true;
    }
    const EmulatorInfo& emulator = emulator_info(kind);
    log_warn(fmt::format("The built-in {} is missing ({})", emulator.name, builtin_place(emulator)));
    show_toast(app,
               fmt::format("The built-in {0} is missing from this copy of URVO. Unzip the whole URVO download (with "
                           "its emulators folder), or choose an installed {0} now.",
                           emulator.name),
               9000, "error");
    return choose_emulator_program(app, kind);
}

// The cover is made on a worker: decoding, blurring and writing it would hold the screen. The game
// takes it once it is written, unless the game went or was given a cover of its own meanwhile;
// then the file would only lie there.
void make_cover_soon(App& app, const std::string& id, std::string icon) {
    const std::string target = stored_data_path(join_path("covers", id + ".png"));
    auto made = std::make_shared<bool>(false);
    PictureJob job{"disc cover of " + id,
                   [made, target, icon = std::move(icon)] {
                       *made = make_disc_cover(std::span(reinterpret_cast<const uint8_t*>(icon.data()), icon.size()),
                                               target);
                   },
                   [made, id, target](App& app) {
                       if (!*made) return;
                       GameEntry* game = find_game(app.config.games, id);
                       if (!game || !game->cover.empty()) {
                           (void)remove_file(target);
                           return;
                       }
                       game->cover = target;
                       artwork_changed(app, *game);
                   },
                   {}};
    try {
        start_picture_job(app, std::move(job));
    } catch (const std::exception& e) {
        log_warn(fmt::format("The cover of {} was not made: {}", id, e.what()));
    }
}

void add_new_game(App& app, std::string_view kind, const std::string& path, const std::string& key,
                  const std::string& name, TitleData title, std::string_view hint) {
    GameExtras extras;
    extras.source = "manual";
    GameEntry entry = make_game_entry(path, name, extras);
    entry.kind = std::string(kind);
    const std::string id = entry.id;
    std::erase_if(app.config.ignored_paths, [&](const std::string& p) { return !path_key_differs(key, p); });
    app.config.games.push_back(std::move(entry));
    if (title.title_id && !title.title_id->empty()) find_game(app.config.games, id)->description = *title.title_id;
    save_config(app.config);
    if (title.icon) make_cover_soon(app, id, std::move(*title.icon));
    show_all_tab(app);
    rebuild_home_tiles(app, id);
    clear_tile_caches(app.home.home_tiles);
    refresh_backdrop(app, id);

    if (!make_emulator_available(app, kind)) {
        show_toast(app,
                   fmt::format("Added {}. Choose the {} program in Settings before you play.", name,
                               emulator_info(kind).name),
                   7000, "notify");
        return;
    }
    show_toast(app, fmt::format("Added {}{} - starting it...", name, hint), 3000, "notify");
    start_soon(app, id);
}

}  // namespace

void add_console_game(App& app, std::string_view kind, bool folder) {
    const DialogPurpose purpose = folder         ? DialogPurpose::AddPs3Folder
                                  : kind == "ps3" ? DialogPurpose::AddPs3DiscImage
                                                  : DialogPurpose::AddXbox360Game;
    const FileDialog dialog = dialog_for(purpose, app);
    // Remembers the chosen file's folder as where the next dialog starts.
    auto chosen = show_dialog(purpose, dialog, app.config);
    if (!chosen || chosen->empty()) return;
    const std::string path = normalize_path(chosen->front());
    app.config.last_dir = parent_dir(path);

    std::string name = clean_title(folder ? file_name(path) : file_stem(path));
    std::string_view hint;
    TitleData title;
    if (kind == "ps3") {
        title = read_ps3_title(path);
        if (!title.readable)
            hint = kUnreadablePs3;
        else if (!title.name.empty())
            name = title.name;
    } else if (lower_extension(path) == ".iso" && !is_xbox_disc_image(path)) {
        hint = kNotXboxImage;
    }

    const std::string key = path_key(path);
    auto known = std::ranges::find_if(app.config.games, [&](const GameEntry& g) { return path_key(g.path) == key; });
    if (known == app.config.games.end()) {
        add_new_game(app, kind, path, key, name, std::move(title), hint);
        return;
    }
    const std::string id = known->id;
    if (!emulator_ready(app.config, kind)) {
        show_toast(app, "That game is already in your library", 4500);
        return;
    }
    show_all_tab(app);
    rebuild_home_tiles(app, id);
    refresh_backdrop(app, id);
    show_toast(app, "That game is already in your library - starting it", 2500);
    start_soon(app, id);
}

bool make_disc_cover(std::span<const uint8_t> icon, std::string_view target) {
    auto picture = decode_image(icon, "", kDiscIconLimits);
    if (!picture || picture->width < 8 || picture->height < 8) return false;

    RgbaImage back = gaussian_blur(cover_crop(*picture, 145, 195), 5.0f);
    for (size_t i = 0; i + 3 < back.pixels.size(); i += 4) {
        for (int c = 0; c < 3; ++c) back.pixels[i + size_t(c)] = uint8_t(std::min(255.0, back.pixels[i + size_t(c)] * 0.55));
        back.pixels[i + 3] = 255;
    }
    RgbaImage cover = resize_image(back, kCoverWidth, kCoverHeight, ResizeFilter::Triangle);

    const double scaled = std::round(double(picture->height) * kForegroundWidth / picture->width);
    const uint32_t height = uint32_t(std::clamp(scaled, 1.0, 4294967295.0));
    const int64_t y = std::max<int64_t>(0, std::max<int64_t>(0, int64_t(kCoverHeight) - height) / 2 - 70);
    // Only the rows that land on the cover are made: a tall thin icon would scale to gigabytes.
    const uint32_t visible = std::min<uint32_t>(height, uint32_t(kCoverHeight - y));
    RgbaImage front = resize_window(*picture, kForegroundWidth, height, ResizeFilter::Lanczos3,
                                    PixelWindow{0, 0, kForegroundWidth, visible});
    composite_over(cover, front, 20, y);

    auto png = encode_png(cover);
    return png && replace_file(target, *png).has_value();
}
