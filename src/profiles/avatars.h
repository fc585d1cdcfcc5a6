#pragma once
// Profile pictures: a chosen picture file becomes the launcher's own 256 x 256 PNG in the data
// folder's avatars folder, one file per profile, whose path the profile's avatar column holds.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "gfx/imgutil.h"
#include "gfx/resample.h"

struct App;
class ProfileDb;

// The side of a stored picture, and the smallest width and height a source may have.
inline constexpr uint32_t kAvatarSide = 256;
inline constexpr uint32_t kAvatarMinSource = 16;

// The data folder's "avatars" folder.
std::string avatars_folder();

// The picture scaled (keeping its shape) to cover a square of the side and cut from its middle;
// only the kept square is ever resampled. The picture must not be empty.
RgbaImage cover_square(const RgbaImage& picture, uint32_t side, ResizeFilter filter);

// The file dialog for a picture; none when cancelled.
std::optional<std::string> choose_picture_file(App& app);
// Writes the picture as "profile-{id}-{ms}.png" in the avatars folder (the folder and the time
// given, which a worker is handed by the UI thread; now by default) and returns its path; the
// profile's older files are left for store_avatar to remove. It decodes the file: never on the UI
// thread.
std::expected<std::string, std::string> import_avatar(std::string_view source, int64_t id,
                                                      const std::string& folder = avatars_folder(),
                                                      std::optional<int64_t> stamp = std::nullopt);
// import_avatar on a worker; then runs on the UI thread with its answer. A newer import for the
// same profile (or its picture reset) makes the answer stale: it is dropped, and its file removed.
using AvatarImported = std::function<void(App&, const std::expected<std::string, std::string>&)>;
void start_avatar_import(App& app, std::string source, int64_t id, AvatarImported then);
// Points the profile at a freshly imported file. Only once that is stored do the profile's older
// files go; when it fails, the new file goes instead and the old picture stays in use.
std::expected<void, std::string> store_avatar(ProfileDb& db, int64_t id, const std::string& path);
// The profile menu's and Settings' picture choice for the signed-in profile, told by toasts.
void change_profile_picture(App& app);
// Back to the initials disc; the file stays until the next import.
void reset_profile_picture(App& app);

// Walks the words of a gamertag: pieces between white space and "_", never empty.
struct NameWords {
    std::string_view text;
    size_t pos = 0;
};
std::optional<std::string_view> next_name_word(NameWords& words);
// "NE" for neo, "NA" for Neo Anderson, "?" without a word; in capitals by the Unicode rules.
std::string profile_initials(std::string_view gamertag);
