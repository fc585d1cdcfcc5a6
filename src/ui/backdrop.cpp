/*
 * Chooses the colours and pictures shown behind the interface for a game, the wallpaper or the
 * theme, and stores them in a Backdrop as targets to ease towards. A refresh resolves the game's
 * artwork through a process-wide cache guarded by a mutex, then sets the wanted blurred and sharp
 * layers to target 1 and the others to 0. Pictures are made elsewhere on request, so a refresh may
 * end with colours or the blurred layer unfinished. It then records the game in waiting, and
 * settle_backdrop has to be called later to repeat the refresh until both are ready.
 */
#include "ui/backdrop.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>
#include <unordered_map>

#include "app/app.h"
#include "core/config.h"
#include "gfx/imgutil.h"
#include "gfx/picture_cache.h"
#include "gfx/theme.h"
#include "core/game.h"
#include "platform/fs.h"
#include "library/artwork.h"

namespace {

// A path and its modification time (seconds since 1970, 0 when unknown): the cache key of a game's
// artwork.
struct ArtCandidate {
    std::string path;
    double modified = 0;
    bool operator==(const ArtCandidate&) const = default;
};

struct GameArtInfo {
    std::array<ArtCandidate, 4> candidates;  // cover, background, icon program, path
    std::string picture;                     // for the blurred layer
    std::string background;                  // for the sharp layer
    Rgb8 colour1, colour2;
    bool colours_ready = true;  // false while the picture they come from is still being made
};

// Per-game colours and pictures, process-wide. A failure while the lock is held leaves the cache
// broken: it is then neither read nor written, and every refresh computes afresh.
struct GameArtCache {
    // Guards both entries and broken, so hold it for any access to either.
    std::mutex mutex;
    std::unordered_map<std::string, GameArtInfo> entries;
    bool broken = false;
};

GameArtCache& game_art_cache() {
    static GameArtCache cache;
    return cache;
}

// An empty path or a file without info gets time 0. A file that appears later at the same path
// therefore changes the key and makes the cached entry miss.
ArtCandidate candidate(const std::string& path) {
    ArtCandidate c{path, 0};
    if (path.empty()) return c;
    auto info = file_info(path);
    if (!info) return c;
    double t = std::chrono::duration<double>(info->modified.time_since_epoch()).count();
    c.modified = t > 0 ? t : 0;
    return c;
}

// The channels keep their 0 to 255 scale, with no division to 0 to 1.
Rgbf to_rgbf(Rgb8 c) { return {float(c.r), float(c.g), float(c.b)}; }

// Two colours from the game's name, so that games without pictures still differ from each other.
std::pair<Rgb8, Rgb8> name_colours(const std::string& name) {
    unsigned char digest[EVP_MAX_MD_SIZE] = {};
    unsigned int len = 0;
    EVP_Digest(name.data(), name.size(), digest, &len, EVP_md5(), nullptr);
    // The first two digest bytes form a 16-bit number scaled to 0 to 1: bytes 0x80 and 0x00 give
    // 32768 / 65535, a hue of about 0.5.
    float h = float(digest[0] * 256 + digest[1]) / 65535.f;
    // Brings a hue back into 0 up to but not including 1: 0.95 + 0.09 = 1.04 becomes 0.04, and
    // bytes 0xff 0xff, which give exactly 1, become 0.
    auto wrap = [](float x) {
        x = std::fmod(x, 1.f);
        return x >= 1.f ? 0.f : x;
    };
    return {hsv_to_rgb(wrap(h), 0.72f, 0.95f), hsv_to_rgb(wrap(h + 0.09f), 0.6f, 1.0f)};
}

// The colours of a picture file, sampled from it shrunk to 96 pixels by the picture threads: none
// while it is being made.
std::optional<std::optional<ColourPair>> colours_of_file(const std::string& path) {
    // The recipe captures nothing and gets the path as an argument, so it stays valid after this
    // function has returned.
    PictureRecipe make = [](const std::string& file) -> std::expected<MadePicture, std::string> {
        auto img = read_picture(file, kArtPictureLimits, fit_need(96));
        if (!img) return std::unexpected(img.error());
        return MadePicture{nullptr, accent_from_image(shrink_to_fit(std::move(*img), 96))};
    };
    auto made = request_picture({path, "colours", 96, 96, PicturePriority::Focused, std::move(make)});
    // The outer empty value means ask again later. An empty inner value means the work is done but
    // gave no colours, which lets the caller move on to its next source.
    if (!made) return std::nullopt;
    return made->colours;
}

std::optional<ColourPair> colours_of_icon(const std::string& program) {
    if (program.empty()) return std::nullopt;
    auto img = program_icon(program);
    return img ? accent_from_image(*img) : std::nullopt;
}

// Colours come from the first source that gives some: cover, the game's own background, the icon
// of icon_path, the icon of path. Failing those, a game with a picture gets a fixed blue pair and
// one without gets colours from its name.
GameArtInfo compute_game_art(const GameEntry& game, std::array<ArtCandidate, 4> candidates) {
    GameArtInfo info;
    info.candidates = std::move(candidates);
    std::string cover = find_artwork(game.cover, game.background, game.path, "cover");
    // A background merely found by find_artwork is shown but not sampled for colours; that is kept
    // for one the game entry names and that exists.
    bool own_background = is_file(game.background);
    std::string background =
        own_background ? game.background : find_artwork(game.cover, game.background, game.path, "background");
    info.background = background;
    // With a cover and no background, the cover fills the blurred layer and the sharp layer stays
    // empty.
    info.picture = background.empty() ? cover : background;

    std::optional<ColourPair> pair;
    const std::array<const std::string*, 2> files{&cover, own_background ? &game.background : nullptr};
    for (const std::string* file : files) {
        if (pair || !file || file->empty()) continue;
        auto sampled = colours_of_file(*file);
        if (!sampled) {
            // The picture paths are already filled in, so the layers can go ahead while the
            // colours are pending. The caller must not use the colours of this result.
            info.colours_ready = false;
            return info;
        }
        pair = *sampled;
    }
    if (!pair) pair = colours_of_icon(game.icon_path);
    if (!pair) pair = colours_of_icon(game.path);
    if (pair) {
        info.colour1 = pair->primary;
        info.colour2 = pair->secondary;
    } else if (!info.picture.empty()) {
        info.colour1 = {0x78, 0xa5, 0xe6};
        info.colour2 = {0xaa, 0xd2, 0xff};
    } else {
        std::tie(info.colour1, info.colour2) = name_colours(game.name);
    }
    return info;
}

// The lock is held only for the lookup and for the store, never while pictures are read.
GameArtInfo game_art_info(const GameEntry& game) {
    // The files are stamped before they are read. If one changes during the computation, the
    // stored stamp is the older one and the next lookup computes again.
    std::array<ArtCandidate, 4> candidates{candidate(game.cover), candidate(game.background),
                                           candidate(game.icon_path), candidate(game.path)};
    GameArtCache& cache = game_art_cache();
    {
        std::lock_guard lock(cache.mutex);
        if (!cache.broken)
            if (auto it = cache.entries.find(game.id); it != cache.entries.end() && it->second.candidates == candidates)
                return it->second;
    }
    GameArtInfo info = compute_game_art(game, candidates);
    // A result without its colours must not be stored, or later refreshes would find it as a match
    // and never pick up the sampled ones.
    if (!info.colours_ready) return info;
    std::lock_guard lock(cache.mutex);
    if (!cache.broken) {
        try {
            cache.entries.insert_or_assign(game.id, info);
        } catch (...) {
            cache.broken = true;
            throw;
        }
    }
    return info;
}

// The blurred layer's small picture (at most 72 pixels a side) from the picture threads: none while
// it is being made, null when the file gives none.
std::optional<std::shared_ptr<const Pixmap>> request_thumb(const std::string& path) {
    PictureRecipe make = [](const std::string& file) -> std::expected<MadePicture, std::string> {
        auto img = read_picture(file, kArtPictureLimits, fit_need(72));
        if (!img) return std::unexpected(img.error());
        if (img->width == 0 || img->height == 0) return std::unexpected("the picture is empty");
        return MadePicture{std::make_shared<const Pixmap>(premultiply(shrink_to_fit(std::move(*img), 72))), std::nullopt};
    };
    auto made = request_picture({path, "thumb", 72, 72, PicturePriority::Focused, std::move(make)});
    if (!made) return std::nullopt;
    return made->pixmap;
}

// False while the wanted picture is still being made: the layers stay as they are until it is ready.
bool want_blurred_layer(Backdrop& b, const std::optional<std::string>& wanted) {
    // With nothing wanted this is false for every layer, so all of them get target 0 below.
    const auto shown = [&](const BackdropLayer& layer) { return wanted && layer.path == *wanted; };
    std::shared_ptr<const Pixmap> pixmap;
    const bool found = std::any_of(b.layers.begin(), b.layers.end(), shown);
    if (wanted && !found) {
        auto hit = std::find_if(b.thumb_cache.begin(), b.thumb_cache.end(),
                                [&](const ThumbEntry& e) { return e.path == *wanted; });
        if (hit != b.thumb_cache.end()) {
            // Moving a hit to the back keeps the cache ordered by last use, with the oldest entry
            // at the front.
            ThumbEntry entry = std::move(*hit);
            b.thumb_cache.erase(hit);
            pixmap = entry.pixmap;
            b.thumb_cache.push_back(std::move(entry));
        } else {
            auto thumb = request_thumb(*wanted);
            // Leaves before any target is changed, so the old picture stays up instead of fading
            // out with nothing to replace it.
            if (!thumb) return false;
            pixmap = *thumb;
            // A null pixmap is cached too, so a file that gives no picture is not requested again
            // while its entry lasts.
            b.thumb_cache.push_back({*wanted, pixmap});
            // Trims from the front, the least recently used end: with nine entries, one is erased
            // and eight remain.
            if (b.thumb_cache.size() > 8) b.thumb_cache.erase(b.thumb_cache.begin(), b.thumb_cache.end() - 8);
        }
    }
    // A layer that was on its way out is turned back here if its picture is wanted again, without
    // adding a second one.
    for (auto& layer : b.layers) layer.target = shown(layer) ? 1 : 0;
    // A new layer starts at 0 and eases to 1. Without a pixmap nothing is added and the old layers
    // still fade out.
    if (pixmap) b.layers.push_back({*wanted, pixmap, 0, 1});
    return true;
}

void want_sharp_layer(Backdrop& b, const std::string& wanted) {
    for (auto& layer : b.art_layers)
        if (layer.path != wanted) layer.target = 0;
    b.art_wanted = wanted;
    // Restarts the rest period, even when the same path is wanted again.
    b.art_wanted_since = mono_now();
    if (wanted.empty()) return;
    bool found = false;
    // The size must match as well. A layer of the same picture in another size keeps its target,
    // but does not count as found.
    for (auto& layer : b.art_layers)
        if (layer.path == wanted && layer.size == b.art_size) {
            layer.target = 1;
            found = true;
        }
    if (found) return;
    auto hit = std::find_if(b.art_cache.begin(), b.art_cache.end(),
                            [&](const ArtCacheEntry& e) { return e.path == wanted && e.size == b.art_size; });
    if (hit == b.art_cache.end()) return;  // the tick asks the art worker for it
    ArtCacheEntry entry = std::move(*hit);
    b.art_cache.erase(hit);
    // Copies the pixmap pointer before the entry is moved back into the cache, so layer and cache
    // share one picture.
    b.art_layers.push_back({wanted, entry.pixmap, entry.size, 0, 1});
    b.art_cache.push_back(std::move(entry));
}

}  // namespace

uint64_t Wyrand::next() {
    state += 0x2d358dccaa6c78a5ull;
    // The product needs 128 bits; its high and low halves are then folded together with XOR.
    unsigned __int128 t = (unsigned __int128)state * (state ^ 0x8bb84b93962eacc9ull);
    return uint64_t(t >> 64) ^ uint64_t(t);
}

float Wyrand::unit() {
    for (;;) {
        // Scales a 63-bit number to 0 to 1, so 2^62 gives 0.5. The largest values round up to 2^63
        // as a float and give exactly 1, which is drawn again to keep 1 out of the range.
        float u = float(next() >> 1) * 0x1p-63f;
        if (u < 1.0f) return u;
    }
}

std::vector<Particle> make_particles() {
    // The fixed seed gives the same particles on each call.
    Wyrand rng{7};
    std::vector<Particle> particles;
    particles.reserve(60);
    for (int i = 0; i < 60; ++i) {
        float r1 = rng.unit(), r2 = rng.unit(), r3 = rng.unit(), r4 = rng.unit(), r5 = rng.unit();
        // The scaled values run from 0.8 to 2.6, from 0.004 to 0.02 and from 0 to 6.28.
        particles.push_back({r1, r2, 0.8f + 1.8f * r3, 0.004f + 0.016f * r4, 6.28f * r5});
    }
    return particles;
}

Backdrop make_backdrop(uint8_t anim_level) {
    Backdrop b;
    const ThemeDef& first = THEMES.front();
    // Current colours and targets start out equal, so there is nothing to ease until the first
    // refresh.
    b.accent = b.accent_target = b.palette.accent = to_rgbf(first.primary);
    b.secondary = b.secondary_target = b.palette.secondary = to_rgbf(first.secondary);
    b.palette.accent_rgb = first.primary;
    b.palette.secondary_rgb = first.secondary;
    b.palette.revision = 1;
    b.last_tick = b.art_wanted_since = mono_now();
    b.anim_level = anim_level;
    b.particles = make_particles();
    return b;
}

void refresh_backdrop(App& app, const std::optional<std::string>& game_id) {
    refresh_backdrop(app.backdrop, app.config, game_id);
}

void refresh_backdrop(Backdrop& b, const Config& config, const std::optional<std::string>& game_id) {
    refresh_backdrop(b, config, game_id, false);
}

// Does nothing unless a refresh left work pending. Passing true for again keeps the sharp layer's
// timestamp while its wish is unchanged.
void settle_backdrop(App& app) {
    if (app.backdrop.waiting) refresh_backdrop(app.backdrop, app.config, *app.backdrop.waiting, true);
}

void refresh_backdrop(Backdrop& b, const Config& config, const std::optional<std::string>& game_id, bool again) {
    // An id that is not in the configuration is treated like no game, leaving theme colours and
    // the wallpaper.
    const GameEntry* game = game_id ? find_game(config.games, *game_id) : nullptr;
    const ThemeDef* theme = find_theme(config.theme);
    if (!theme) theme = &THEMES.front();
    Rgb8 colour1 = theme->primary, colour2 = theme->secondary;
    std::string picture, background;
    bool colours_ready = true;
    if (game && config.game_theme) {
        GameArtInfo info = game_art_info(*game);
        colours_ready = info.colours_ready;
        colour1 = info.colour1;
        colour2 = info.colour2;
        picture = std::move(info.picture);
        background = std::move(info.background);
    }
    // The wallpaper steps in for both layers when the game supplies no picture or game theming is
    // off.
    if (picture.empty() && is_file(config.wallpaper)) picture = background = config.wallpaper;
    // A chosen accent replaces the first colour alone; the second still comes from the game or
    // theme.
    if (const AccentDef* accent = find_accent(config.accent); accent && accent->key != "auto") colour1 = accent->colour;

    // Colours still being sampled keep the ones the backdrop eases towards now.
    if (colours_ready) {
        b.accent_target = to_rgbf(colour1);
        b.secondary_target = to_rgbf(colour2);
    }

    bool any = !picture.empty() || !background.empty();
    const bool layer_ready = want_blurred_layer(b, any ? std::optional<std::string>(picture) : std::nullopt);
    // Asked again while waiting, the sharp layer's wish is not restamped: its rest counts from the
    // focus change.
    if (!again || b.art_wanted != (any ? background : std::string())) want_sharp_layer(b, any ? background : std::string());
    // When settle_backdrop calls, game_id comes from waiting itself, so waiting may change only
    // after the last use of game_id.
    if (colours_ready && layer_ready)
        b.waiting.reset();
    else
        b.waiting = game_id;
    b.stale = true;
}

// Makes the next refresh compute the game's art afresh. This matters because the cache key covers
// the paths in the game entry, not the file find_artwork picked.
void forget_game_art(const std::string& game_id) {
    GameArtCache& cache = game_art_cache();
    std::lock_guard lock(cache.mutex);
    if (!cache.broken) cache.entries.erase(game_id);
}

void forget_all_game_art() {
    GameArtCache& cache = game_art_cache();
    std::lock_guard lock(cache.mutex);
    if (!cache.broken) cache.entries.clear();
}

// The blurred layers are kept, since they hold their own pixmap pointers. The sharp picture stays
// wanted, but its rest period starts over.
void release_backdrop_caches(Backdrop& b) {
    b.art_layers.clear();
    b.art_cache.clear();
    b.art_failed.clear();
    b.thumb_cache.clear();
    b.base_render.reset();
    b.full_render.reset();
    b.enlarge_rows = {};
    b.ground.reset();
    b.stale = true;
    b.art_wanted_since = mono_now();
}
