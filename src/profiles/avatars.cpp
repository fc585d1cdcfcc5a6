#include "profiles/avatars.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/app.h"
#include "app/picture_jobs.h"
#include "app/toast.h"
#include "core/datadir.h"
#include "core/file_dialog.h"
#include "core/log.h"
#include "core/pathutil.h"
#include "core/unicode.h"
#include "core/utf8.h"
#include "platform/fs.h"
#include "profiles/store.h"

namespace {

const char kCannotOpen[] = "That picture could not be opened (use a PNG, JPEG, WebP, BMP or GIF).";

// Unix milliseconds of now; 0 before 1970.
int64_t unix_millis() {
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(system_now().time_since_epoch()).count();
    return std::max<int64_t>(since, 0);
}

std::string file_prefix(int64_t id) { return fmt::format("profile-{}-", id); }

// The time in an import's file name, taken on the UI thread when the import starts. Imports under
// way at once each get a name of their own: one that finished too late and is thrown away must
// not take the file of the one kept with it.
int64_t next_import_stamp() {
    static int64_t last = 0;
    last = std::max(unix_millis(), last + 1);
    return last;
}

// The one import under way for a profile: a newer one makes an older answer stale.
std::string avatar_slot(int64_t id) { return fmt::format("picture of profile {}", id); }

// Removes the avatars folder's files of the profile other than the one named; failures are left be.
void remove_profile_files_except(int64_t id, std::string_view keep_name) {
    const std::string folder = avatars_folder();
    auto entries = list_dir(folder);
    if (!entries) return;
    const std::string prefix = file_prefix(id);
    for (const DirEntry& e : *entries)
        if (e.name != keep_name && e.name.starts_with(prefix)) (void)remove_file(join_path(folder, e.name));
}

bool is_name_separator(char32_t c) { return c == U'_' || is_white_space(c); }

}  // namespace

std::string avatars_folder() { return join_path(data_dir(), "avatars"); }

RgbaImage cover_square(const RgbaImage& picture, uint32_t side, ResizeFilter filter) {
    const double factor = std::max(double(side) / picture.width, double(side) / picture.height);
    // Scaled sizes to the nearest whole pixel; never below the side, so the square always fits.
    const auto scaled = [&](uint32_t n) {
        return uint32_t(std::clamp(std::round(n * factor), double(side), double(UINT32_MAX)));
    };
    const uint32_t sw = scaled(picture.width), sh = scaled(picture.height);
    const bool taller = uint64_t(sh) * side > uint64_t(sw) * side;
    const uint32_t x = taller ? 0 : (sw - side) / 2;
    const uint32_t y = taller ? (sh - side) / 2 : 0;
    return resize_window(picture, sw, sh, filter, PixelWindow{x, y, side, side});
}

std::optional<std::string> choose_picture_file(App& app) {
    const FileDialog dialog = dialog_for(DialogPurpose::ProfilePicture, app);
    auto chosen = show_dialog(DialogPurpose::ProfilePicture, dialog, app.config);
    if (!chosen || chosen->empty()) return std::nullopt;
    return chosen->front();
}

std::expected<std::string, std::string> import_avatar(std::string_view source, int64_t id, const std::string& folder,
                                                      std::optional<int64_t> stamp) {
    // Twice the saved side is all that its filter reads. The limits are the picture threads': a
    // picture they would draw is a picture that can be chosen.
    const std::optional<RgbaImage> picture =
        load_image(source, kArtPictureLimits, PictureNeed::cover(2 * kAvatarSide, 2 * kAvatarSide));
    if (!picture || picture->width == 0 || picture->height == 0) return std::unexpected(kCannotOpen);
    if (picture->width < kAvatarMinSource || picture->height < kAvatarMinSource)
        return std::unexpected("That picture is too small.");
    const RgbaImage square = cover_square(*picture, kAvatarSide, ResizeFilter::Lanczos3);

    if (auto made = create_dirs(folder, Access::Private); !made)
        return std::unexpected("Could not save the picture: " + made.error());
    (void)make_private(folder);  // made before pictures were private
    const std::string path = normalize_path(join_path(folder, fmt::format("{}{}.png", file_prefix(id), stamp.value_or(unix_millis()))));
    auto png = encode_png(square);
    if (!png) return std::unexpected("Could not save the picture: " + png.error());
    if (auto written = replace_file(path, *png, {}, Access::Private); !written)
        return std::unexpected("Could not save the picture: " + written.error());
    return path;
}

std::expected<void, std::string> store_avatar(ProfileDb& db, int64_t id, const std::string& path) {
    auto stored = update_avatar(db, id, path);
    if (!stored) {
        (void)remove_file(path);
        return stored;
    }
    remove_profile_files_except(id, file_name(path));
    return {};
}

void start_avatar_import(App& app, std::string source, int64_t id, AvatarImported then) {
    auto imported = std::make_shared<std::expected<std::string, std::string>>(std::unexpected(kCannotOpen));
    start_picture_job(
        app, {avatar_slot(id),
              [imported, source = std::move(source), id, folder = avatars_folder(), stamp = next_import_stamp()] {
                  *imported = import_avatar(source, id, folder, stamp);
              },
              [imported, then = std::move(then)](App& app) { then(app, *imported); },
              // Superseded before it was stored: its file would only wait for the next import.
              [imported] {
                  if (*imported) (void)remove_file(**imported);
              }});
}

void change_profile_picture(App& app) {
    if (!app.profile) return;
    const std::optional<std::string> chosen = choose_picture_file(app);
    if (!chosen) return;
    start_avatar_import(app, *chosen, app.profile->id, [id = app.profile->id](App& app, const auto& imported) {
        if (!imported) {
            show_toast(app, imported.error(), 5000, "error");
            return;
        }
        if (!app.db) {
            (void)remove_file(*imported);
            show_toast(app, "No profiles", 5000, "error");
            return;
        }
        if (auto stored = store_avatar(*app.db, id, *imported); !stored) {
            show_toast(app, stored.error(), 5000, "error");
            return;
        }
        reload_profiles(app);
        show_toast(app, "Profile picture updated", 2500, "notify");
    });
}

void reset_profile_picture(App& app) {
    if (!app.profile) return;
    // An import still under way would bring the picture back after this.
    drop_picture_job(app, avatar_slot(app.profile->id));
    if (app.db)
        if (auto stored = update_avatar(*app.db, app.profile->id, ""); !stored)
            log_error("Could not save the profile picture: " + stored.error());
    reload_profiles(app);
}

std::optional<std::string_view> next_name_word(NameWords& words) {
    const std::string_view text = words.text;
    size_t start = words.pos;
    // Skip separators.
    while (start < text.size()) {
        size_t next = start;
        if (!is_name_separator(utf8_next(text, next))) break;
        start = next;
    }
    if (start >= text.size()) {
        words.pos = text.size();
        return std::nullopt;
    }
    size_t end = start;
    while (end < text.size()) {
        size_t next = end;
        if (is_name_separator(utf8_next(text, next))) break;
        end = next;
    }
    words.pos = end;
    return text.substr(start, end - start);
}

std::string profile_initials(std::string_view gamertag) {
    NameWords words{gamertag};
    const std::optional<std::string_view> first = next_name_word(words);
    if (!first) return "?";
    std::vector<char32_t> chars;
    size_t pos = 0;
    chars.push_back(utf8_next(*first, pos));
    if (const std::optional<std::string_view> second = next_name_word(words)) {
        size_t p2 = 0;
        chars.push_back(utf8_next(*second, p2));
    } else if (pos < first->size()) {
        chars.push_back(utf8_next(*first, pos));
    }
    std::string out;
    for (char32_t c : chars) append_upper(out, c);
    return out;
}
