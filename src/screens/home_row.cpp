// The home row: which games each tab shows and in what order, the featured game, tile positions,
// the scroll target, focus moves with their sounds and backdrop cues, and the tiles' caches.
#include <algorithm>
#include <cmath>
#include <compare>
#include <unordered_map>

#include "app/app.h"
#include "core/choice.h"
#include "gfx/easing.h"
#include "app/toast.h"
#include "library/sort.h"
#include "platform/memory.h"
#include "screens/home.h"
#include "system/sounds.h"

namespace {

using std::chrono::duration;
using std::chrono::milliseconds;

// A time read from a file may be anything; a missing own value gives way to the store's.
double larger_of_times(double own, double store) {
    if (std::isnan(own)) return store;
    return own < store ? store : own;
}

double last_played_of(const GameEntry& g) { return larger_of_times(g.last_played, g.store_last_played); }
double playtime_of(const GameEntry& g) { return larger_of_times(g.playtime, g.store_playtime); }

// NaN is not above 0, so an unreadable time counts as never played.
bool was_played(const GameEntry& g) { return last_played_of(g) > 0; }

bool animations_off(const App& app) { return app.backdrop.anim_level == 2; }

void copy_text(std::string& to, const std::string& from) {
    if (to != from) to = from;
}

// A tile as a rebuild leaves it: no pictures, no drawn face, at rest.
void rest_tile(HomeTile& tile) {
    tile.cover_image.reset();
    tile.inset_image.reset();
    tile.art_requested = false;
    tile.render_key = {};
    tile.render_cache.reset();
    tile.render_stamp = 0;
    tile.focus_tween = {};
    tile.scale = 0.92f;
    tile.focused = false;
}

// The tile of a game as a rebuild makes it, written over a tile: the game's texts, at rest.
void fill_tile(HomeTile& tile, const GameEntry& game, const MissingMap& missing,
               const std::optional<std::string>& featured_id) {
    if (!tile.id)
        tile.id = game.id;
    else
        copy_text(*tile.id, game.id);
    copy_text(tile.name, game.name);
    copy_text(tile.source, game.source);
    copy_text(tile.kind, game.kind);
    copy_text(tile.path, game.path);
    copy_text(tile.icon_path, game.icon_path);
    copy_text(tile.cover, game.cover);
    copy_text(tile.background, game.background);
    tile.badge.clear();
    tile.info.clear();
    rest_tile(tile);
    tile.favourite = game.favourite;
    tile.missing = missing.contains(game.id);
    tile.featured = featured_id && *featured_id == game.id;
    if (tile.featured) set_featured_texts(tile, game);
}

// Stable order by a time, largest first; equal times by title.
void sort_by_time(std::vector<const GameEntry*>& list, double (*time_of)(const GameEntry&)) {
    std::stable_sort(list.begin(), list.end(), [&](const GameEntry* a, const GameEntry* b) {
        auto order = std::strong_order(time_of(*b), time_of(*a));
        if (order != 0) return order < 0;
        return compare_titles(a->name, b->name) < 0;
    });
}

double added_of(const GameEntry& g) { return g.added; }

bool in_tab(const GameEntry& g, std::string_view tab) {
    if (tab == "recent") return was_played(g);
    if (tab == "favourites") return g.favourite;
    if (tab == "consoles") return g.kind == "ps3" || g.kind == "xbox360";
    return true;
}

// Whether the tab's order is the sort setting's.
bool sorted_tab(std::string_view tab) { return tab != "recent" && tab != "new"; }

std::vector<const GameEntry*> tab_games(const std::vector<GameEntry>& games, std::string_view tab,
                                        std::string_view sort) {
    std::vector<const GameEntry*> list;
    list.reserve(games.size());
    for (const GameEntry& g : games)
        if (in_tab(g, tab)) list.push_back(&g);
    if (!sorted_tab(tab)) {
        sort_by_time(list, tab == "recent" ? last_played_of : added_of);
        if (list.size() > kHomeTabLimit) list.resize(kHomeTabLimit);
    } else {
        sort_games(list, sort);
    }
    return list;
}

}  // namespace

// ---- Tweens ----

namespace {

// How far the tween has come at t, 0 to 1.
float tween_progress(const Tween& tween, MonoTime t) {
    if (!tween.start || !(tween.duration > 0)) return 1;
    float p = float(seconds_between(*tween.start, t)) / tween.duration;
    return std::clamp(std::isnan(p) ? 1.f : p, 0.f, 1.f);
}

}  // namespace

float tween_value(const Tween& tween, MonoTime t) {
    if (!tween.start) return tween.to;
    float p = tween_progress(tween, t);
    float k = tween.easing ? tween.easing(p) : p;
    return tween.from + (tween.to - tween.from) * k;
}

bool tween_done(const Tween& tween, MonoTime t) { return tween_progress(tween, t) >= 1; }

void start_tween(Tween& tween, MonoTime now, Easing easing, float from, float to, float duration) {
    tween = Tween{now, easing, from, to, duration};
}

// ---- The row ----

size_t home_tab_index(std::string_view key) {
    for (size_t i = 0; i < kHomeTabs.size(); ++i)
        if (kHomeTabs[i] == key) return i;
    return 0;
}

std::string_view platform_label(const GameEntry& game) {
    std::string_view key = platform_key(game);
    if (key == "ps3") return "PlayStation 3";
    if (key == "epic") return "Epic Games";
    if (key == "steam") return "Steam";
    if (key == "xbox360") return "Xbox 360";
    return "PC";
}

std::string_view platform_badge(std::string_view kind, std::string_view source) {
    if (kind == "xbox360") return "XBOX 360";
    if (kind == "ps3") return "PS3";
    if (source == "epic") return "EPIC";
    if (source == "steam") return "STEAM";
    return "PC";
}

std::optional<std::string> featured_game_id(const std::vector<GameEntry>& games, const MissingMap& missing) {
    // The most recently played installed game; when every game is missing, of them all.
    const GameEntry* best_installed = nullptr;
    const GameEntry* best = nullptr;
    auto later = [](const GameEntry& g, const GameEntry* than) {
        if (!than) return true;
        auto order = std::strong_order(last_played_of(g), last_played_of(*than));
        if (order == 0) order = std::strong_order(playtime_of(g), playtime_of(*than));
        if (order == 0) order = std::strong_order(g.added, than->added);
        // A complete tie goes to the later game in the library.
        return order >= 0;
    };
    for (const GameEntry& g : games) {
        if (later(g, best)) best = &g;
        if (!missing.empty() && missing.contains(g.id)) continue;
        if (later(g, best_installed)) best_installed = &g;
    }
    if (best_installed) return best_installed->id;
    if (best) return best->id;
    return std::nullopt;
}

void set_featured_texts(HomeTile& tile, const GameEntry& game) {
    const double last = last_played_of(game);
    std::string info(platform_label(game));
    const double played = playtime_of(game);
    if (played >= 60) info += "   \u2022   " + play_time_text(played) + " played";
    if (last > 0) info += "   \u2022   " + last_played_text(last);
    const std::string_view badge = last > 0 ? "CONTINUE PLAYING" : "FEATURED";
    if (tile.badge != badge) tile.badge = badge;
    if (tile.info != info) tile.info = std::move(info);
}

HomeTile make_add_tile() {
    HomeTile tile;
    tile.art_requested = true;
    return tile;
}

namespace {

// The row's tiles for the list of games in order, written over the tiles the row has: their texts'
// memory is written over rather than freed and taken again, which for a long row costs several
// times as much as the copying.
void remake_tiles(App& app, const std::vector<const GameEntry*>& list, const std::optional<std::string>& featured,
                  std::vector<HomeTile>* room) {
    const std::vector<GameEntry>& games = app.config.games;
    const FirstPlaces first(games);
    std::vector<HomeTile>& tiles = app.home.home_tiles;
    const size_t n = list.size();
    // Room for the row and the "+" tile, with some to spare for the next games.
    if (tiles.capacity() < n + 1) {
        if (room && room->capacity() >= n + 1) {
            room->clear();
            room->insert(room->end(), std::make_move_iterator(tiles.begin()), std::make_move_iterator(tiles.end()));
            tiles.swap(*room);
        } else {
            reserve_present(tiles, n + 1 + n / 8);
        }
    }
    tiles.resize(n);
    app.home.tile_places.resize(n);
    for (size_t j = 0; j < n; ++j) {
        const size_t place = size_t(list[j] - games.data());
        fill_tile(tiles[j], games[first[place]], app.missing, featured);
        app.home.tile_places[j] = uint32_t(place);
    }
    tiles.push_back(make_add_tile());
}

// The row's tiles put in the order of `list` by moving them, when they are the tiles the row made
// of just those games and the library still has each where it was: a new sort then costs a move
// of each tile rather than copying every game's texts again. False, with the row untouched,
// otherwise.
bool reorder_tiles(App& app, const std::vector<const GameEntry*>& list, const std::optional<std::string>& featured) {
    HomeState& home = app.home;
    const std::vector<GameEntry>& games = app.config.games;
    std::vector<HomeTile>& tiles = home.home_tiles;
    const size_t n = list.size();
    if (n != home.tile_places.size() || tiles.size() != n + 1 || tiles[n].id) return false;

    constexpr uint32_t kNone = UINT32_MAX;
    std::vector<uint32_t> tile_of_place(games.size(), kNone);
    for (size_t j = 0; j < n; ++j) {
        const uint32_t place = home.tile_places[j];
        if (place >= games.size() || tile_of_place[place] != kNone) return false;
        tile_of_place[place] = uint32_t(j);
    }
    std::vector<uint32_t> from(n);
    std::vector<uint8_t> favourite(n);
    for (size_t j = 0; j < n; ++j) {
        if (j + 8 < n) __builtin_prefetch(list[j + 8]->id.data());
        const size_t place = size_t(list[j] - games.data());
        const uint32_t old = tile_of_place[place];
        if (old == kNone || tiles[old].id != list[j]->id) return false;
        from[j] = old;
        favourite[j] = list[j]->favourite;
        tile_of_place[place] = kNone;  // a game listed twice is no new order of the row
    }

    // Only these tiles hold pictures, a drawn face or a focus; where they go, no tile does.
    auto rest = [&](size_t i) {
        if (i < n) rest_tile(tiles[i]);
    };
    for (size_t i = home.art_from; i < std::min(home.art_to, n); ++i) rest(i);
    if (home.focused_index) rest(*home.focused_index);
    for (size_t i : home.tweening_tiles) rest(i);

    // Each cycle of the permutation moves its tiles along by one.
    std::vector<bool> placed(n);
    for (size_t start = 0; start < n; ++start) {
        if (placed[start] || from[start] == start) continue;
        HomeTile held = std::move(tiles[start]);
        size_t j = start;
        while (from[j] != start) {
            tiles[j] = std::move(tiles[from[j]]);
            placed[j] = true;
            j = from[j];
        }
        tiles[j] = std::move(held);
        placed[j] = true;
    }
    for (size_t j = 0; j < n; ++j) {
        HomeTile& tile = tiles[j];
        home.tile_places[j] = uint32_t(list[j] - games.data());
        // The featured tile's texts tell of its game's play, which a full rebuild reads afresh. (A
        // featured game leads the list.)
        if (tile.featured || (featured && j == 0))
            fill_tile(tile, *list[j], app.missing, featured);
        else
            tile.favourite = favourite[j];
    }
    // The focus moves with its tile.
    if (home.selected_tile < n)
        home.selected_tile = size_t(std::ranges::find(from, uint32_t(home.selected_tile)) - from.begin());
    return true;
}

// The row's games in the library page's results' order, when those are the whole library in the
// sort the row needs: a sort changed there has been made once, on its worker.
std::optional<std::vector<const GameEntry*>> games_in_results_order(const App& app,
                                                                    const std::optional<std::string>& featured) {
    const std::vector<size_t>* places = browse_results_as_library_order(app);
    if (!places) return std::nullopt;
    const std::vector<GameEntry>& games = app.config.games;
    const GameEntry* first = featured ? find_game(games, *featured) : nullptr;
    std::vector<const GameEntry*> list;
    list.reserve(places->size() + 1);
    if (first) list.push_back(first);
    for (size_t place : *places) {
        if (place >= games.size()) return std::nullopt;
        const GameEntry* g = &games[place];
        if (g != first && in_tab(*g, app.home.home_tab)) list.push_back(g);
    }
    return list;
}

void rebuild_row(App& app, const std::optional<std::string>& keep_id, std::vector<HomeTile>* room,
                 bool reorder = false) {
    HomeState& home = app.home;
    home.order_changed = false;
    std::optional<std::string> keep = keep_id;
    if (!keep && home.selected_tile < home.home_tiles.size()) keep = home.home_tiles[home.selected_tile].id;

    const std::vector<GameEntry>& games = app.config.games;
    std::optional<std::string> featured;
    if (home.home_tab == "all") featured = featured_game_id(games, app.missing);

    std::optional<std::vector<const GameEntry*>> ready;
    if (reorder) ready = games_in_results_order(app, featured);
    if (!ready || !reorder_tiles(app, *ready, featured)) {
        std::vector<const GameEntry*> list = tab_games(games, home.home_tab, app.config.sort);
        if (featured) {
            std::erase_if(list, [&](const GameEntry* g) { return g->id == *featured; });
            list.insert(list.begin(), find_game(games, *featured));
        }
        if (!reorder || !reorder_tiles(app, list, featured)) remake_tiles(app, list, featured, room);
    }
    home.focused_index.reset();
    home.tweening_tiles.clear();
    home.art_from = home.art_to = 0;
    home_tile_offsets(app);

    const bool kept = keep && home.selected_tile < home.home_tiles.size() && home.home_tiles[home.selected_tile].id == keep;
    if (keep && !kept)
        for (size_t i = 0; i < home.home_tiles.size(); ++i)
            if (home.home_tiles[i].id == keep) {
                home.selected_tile = i;
                break;
            }
    home.selected_tile = std::min(home.selected_tile, home.home_tiles.size() - 1);
    select_home_tile(app, home.selected_tile, false, false);
}

}  // namespace

void rebuild_home_tiles(App& app, const std::optional<std::string>& keep_id) { rebuild_row(app, keep_id, nullptr); }

void rebuild_home_tiles(App& app, const std::optional<std::string>& keep_id, std::vector<HomeTile> room) {
    rebuild_row(app, keep_id, &room);
}

void home_row_order_changed(App& app) {
    if (!sorted_tab(app.home.home_tab)) return;
    app.home.order_changed = true;
    if (app.screen == Screen::Home) home_row_up_to_date(app);
}

void home_row_up_to_date(App& app) {
    if (app.home.order_changed) rebuild_row(app, std::nullopt, nullptr, true);
}

void set_missing_games(App& app, MissingMap missing) {
    app.missing = std::move(missing);
    for (HomeTile& tile : app.home.home_tiles) {
        if (!tile.id) continue;
        bool now_missing = app.missing.contains(*tile.id);
        if (now_missing != tile.missing) {
            tile.missing = now_missing;
            tile.render_cache.reset();
        }
    }
}

float home_tile_width(const HomeTile& tile) {
    const float s = current_tile_scale();
    return tile.featured ? 2 * 250 * s + 26 : 250 * s;
}

void home_tile_offsets(App& app) {
    std::vector<float>& offsets = app.home.tile_offsets;
    offsets.clear();
    offsets.reserve(app.home.home_tiles.size());
    float x = 0;
    for (const HomeTile& tile : app.home.home_tiles) {
        offsets.push_back(x);
        x += home_tile_width(tile) + 26;
    }
}

PageSize page_size(const App& app) {
    if (!app.window) return {};
    auto [w, h] = app.window->inner_size();
    const float scale = ui_scale(app);
    return {float(w) / scale, float(h) / scale};
}

float home_view_width(const App& app) { return page_size(app).w; }

void scroll_home_row(App& app, bool animate) {
    HomeState& home = app.home;
    const size_t n = home.home_tiles.size();
    if (home.tile_offsets.size() != n) home_tile_offsets(app);
    const float s = current_tile_scale();
    const float step = 250 * s + 26;
    const float W = home_view_width(app);

    float total = 0;
    if (n > 0) {
        float x_last = n - 1 < home.tile_offsets.size() ? home.tile_offsets[n - 1] : step * float(n - 1);
        total = x_last + home_tile_width(home.home_tiles[n - 1]) + 40;
    }
    const size_t sel = home.selected_tile;
    float x_sel = sel < home.tile_offsets.size() ? home.tile_offsets[sel] : step * float(sel);
    float target = std::max(std::min(W - total - 50, 50.f), std::min(50 - x_sel, 50.f));

    if (animate && app.screen == Screen::Home) {
        start_tween(home.scroll_tween, mono_now(), ease_out_quint, home.home_scroll, target, 0.266f);
    } else {
        home.home_scroll = target;
        home.scroll_tween.start.reset();
    }
}

void select_home_tile(App& app, size_t index, bool animate, bool tick) {
    HomeState& home = app.home;
    const MonoTime now = mono_now();
    const size_t previous = home.selected_tile;
    const size_t n = home.home_tiles.size();
    home.selected_tile = n == 0 ? 0 : std::min(index, n - 1);
    const bool changed = home.selected_tile != previous;

    auto set_focus = [&](size_t i, bool want) {
        HomeTile& tile = home.home_tiles[i];
        if (tile.focused == want) return;
        tile.focused = want;
        if (want)
            start_tween(tile.focus_tween, now, ease_spring, tile.scale, 1.0f, 0.294f);
        else
            start_tween(tile.focus_tween, now, ease_out_cubic, tile.scale, 0.92f, 0.14f);
        if (std::ranges::find(home.tweening_tiles, i) == home.tweening_tiles.end()) home.tweening_tiles.push_back(i);
    };
    // Only the selected tile is drawn focused: the one that was, when it is known, else every tile
    // is looked at.
    if (home.focused_index && *home.focused_index < n && home.home_tiles[*home.focused_index].focused) {
        if (*home.focused_index != home.selected_tile) set_focus(*home.focused_index, false);
    } else {
        for (size_t i = 0; i < n; ++i)
            if (i != home.selected_tile) set_focus(i, false);
    }
    home.focused_index.reset();
    if (n > 0) {
        set_focus(home.selected_tile, true);
        home.focused_index = home.selected_tile;
    }
    scroll_home_row(app, animate);

    Backdrop& backdrop = app.backdrop;
    backdrop.drift_target = float(home.selected_tile) * 14;
    backdrop.stale = true;

    if (animate) {
        backdrop.pulse = std::max(backdrop.pulse, 0.55f);
        if (changed) {
            home.focus_changed_at = now;
            if (!animations_off(app)) {
                home.sparkle_until = now + milliseconds(300);
                home.animate_until = std::max(home.animate_until, now + milliseconds(1500));
            }
        }
    } else if (changed) {
        home.focus_changed_at = now;
    }
    if (changed && tick) play_tick(home.selected_tile);

    if (app.screen == Screen::Home) {
        std::optional<std::string> game;
        if (home.selected_tile < n) game = home.home_tiles[home.selected_tile].id;
        refresh_backdrop(app, game);
    }
    request_redraw(app);
}

void move_home_selection(App& app, size_t index, float direction) {
    HomeState& home = app.home;
    if (index != home.selected_tile) {
        select_home_tile(app, index, true, true);
        return;
    }
    const MonoTime now = mono_now();
    if (home.bump_at && seconds_between(*home.bump_at, now) < 0.35) return;
    play_sound("bump");
    if (animations_off(app)) return;
    home.bump_at = now;
    home.bump_direction = direction;
    app.backdrop.pulse = std::max(app.backdrop.pulse, 0.3f);
    app.backdrop.stale = true;
    home.animate_until = std::max(home.animate_until, now + milliseconds(400));
}

void clear_tile_caches(std::vector<HomeTile>& tiles) {
    for (HomeTile& tile : tiles) {
        tile.render_cache.reset();
        if (tile.id) tile.art_requested = false;
    }
}

void free_tile_images(App& app) {
    for (HomeTile& tile : app.home.home_tiles) {
        tile.render_cache.reset();
        if (!tile.id) continue;
        tile.cover_image.reset();
        tile.inset_image.reset();
        tile.art_requested = false;
    }
    app.home.home_particles.clear();
    app.home.home_particles.shrink_to_fit();
    // The other screens' pictures are made again by their next frame just the same.
    app.browse.cover_cache.clear();
    app.details.details_cover.reset();
}

// The short tweens ride on these and on the backdrop's own ticks, which a focus change keeps busy.
bool home_animating(const App& app, MonoTime now) {
    const HomeState& home = app.home;
    return now < home.animate_until || home.bump_at || home.row_intro_at;
}

std::shared_ptr<const Pixmap> focused_tile_picture(const App& app) {
    const HomeState& home = app.home;
    if (home.selected_tile >= home.home_tiles.size()) return nullptr;
    return home.home_tiles[home.selected_tile].cover_image;
}
