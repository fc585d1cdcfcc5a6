// The library browser's results, filters and chip dialogs, and what keys, controller buttons,
// clicks and the wheel do on its page.
#include "screens/browse.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "app/app.h"
#include "app/events.h"
#include "app/toast.h"
#include "app/workers.h"
#include "core/choice.h"
#include "core/log.h"
#include "core/unicode.h"
#include "launch/runner.h"
#include "library/sort.h"
#include "screens/details.h"
#include "screens/home.h"
#include "system/sounds.h"
#include "ui/hints.h"

namespace {

// Both views point into string literals, so they stay valid for the whole run. The id is what the
// filters and the config store, the label is only shown.
struct Choice {
    std::string_view id, label;
};

// The order matters twice: the Platform dialog lists the choices so, and cycle_platform_filter
// steps through them so.
constexpr std::array<Choice, 6> kPlatforms = {{
    {"all", "All platforms"},
    {"steam", "Steam"},
    {"epic", "Epic Games"},
    {"pc", "PC programs"},
    {"ps3", "PlayStation 3"},
    {"xbox360", "Xbox 360"},
}};

constexpr std::array<Choice, 4> kSorts = {{
    {"name", "Name"},
    {"recent", "Last played"},
    {"playtime", "Most played"},
    {"added", "Newest first"},
}};

constexpr std::array<Choice, 3> kInstalls = {{
    {"all", "Installed or not"},
    {"installed", "Installed"},
    {"missing", "Not installed / not found"},
}};

constexpr size_t kGenreLimit = 24;
constexpr std::string_view kCheck = "\u2713";

// Unmarked labels get blanks in place of the mark. The Genre dialog's answer is read back from
// this text, so whatever is put in front here must be taken off again by genre_of_label.
std::string marked(bool current, std::string_view label) {
    return std::string(current ? "\u2713  " : "    ") + std::string(label);
}

// Marks the choice whose id equals current. A current value that matches no id leaves every button
// unmarked.
template <size_t N>
std::vector<ModalButton> choice_buttons(const std::array<Choice, N>& choices, std::string_view current) {
    std::vector<ModalButton> buttons;
    for (const Choice& c : choices) buttons.push_back({marked(c.id == current, c.label), c.id});
    return buttons;
}

// ASCII letters compared without case, everything else byte for byte.
bool equal_ascii_ignore_case(std::string_view a, std::string_view b) {
    // Only A to Z change, so the bytes of a multi-byte UTF-8 character pass through untouched and
    // the locale plays no part.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// Every genre button carries the same id, "genre", so apply_browse_choice tells them apart by
// their label. Only "All genres" has an id of its own, "all", which clears the filter.
void open_genre_dialog(App& app) {
    std::vector<std::string> genres = library_genres(app.config.games);
    if (genres.empty()) {
        show_toast(app, "No genres yet - add them to a game with Game settings > Genres.", 4000);
        return;
    }
    const std::string& current = app.browse.genre;
    std::vector<ModalButton> buttons = {{marked(current.empty(), "All genres"), "all"}};
    for (size_t i = 0; i < genres.size() && i < kGenreLimit; ++i)
        buttons.push_back({marked(equal_ascii_ignore_case(genres[i], current), genres[i]), "genre"});
    app.modal = open_menu(ModalPurpose::for_browse_chip(ChipGenre), "Genre", std::move(buttons));
}

void open_search_dialog(App& app) {
    Modal dialog = open_text_input(ModalPurpose::LibrarySearch, "Search your games",
                                   "Type part of a name, a genre or a platform. Leave it empty to show everything.",
                                   app.browse.query, false);
    if (TextInputKind* input = text_input_of(dialog)) input->max_chars = 80;
    app.modal = with_keyboard(std::move(dialog), controller_in_use(app));
}

// The label with the check mark and its blanks taken off.
std::string genre_of_label(std::string_view label) {
    while (label.starts_with(kCheck)) label.remove_prefix(kCheck.size());
    // The trim takes off the two blanks after a mark as well as the four of an unmarked label: a
    // checked "RPG" is "  RPG" once the mark is gone, then "RPG".
    return std::string(trim_white_space(label));
}

// What the chips and the results both do: back home, settings and the platform filter.
void page_action(App& app, Action action) {
    switch (action) {
        case Action::Back:
            play_sound("back");
            go_home(app);
            break;
        case Action::Settings: open_settings_first_page(app); break;
        case Action::PageLeft: cycle_platform_filter(app, -1); break;
        case Action::PageRight: cycle_platform_filter(app, 1); break;
        default: break;
    }
}

// Does nothing, without a sound, while the chips have the focus (no id) or when the focused
// result's game has left the library (no entry). The menu is built from a copy of the entry.
void open_result_menu(App& app) {
    std::optional<std::string> id = selected_browse_id(app);
    if (!id) return;
    std::optional<GameEntry> game = find_game_copy(app.config.games, *id);
    if (!game) return;
    play_sound("select");
    app.modal = open_menu(ModalPurpose::GameMenu, game->name, game_menu_items(app, *game));
}

void chip_row_input(App& app, Action action) {
    BrowseState& b = app.browse;
    switch (action) {
        case Action::Down:
            // With nothing to focus below, the focus stays on the chips.
            if (b.results.empty()) return;
            b.chips_focused = false;
            play_sound("move");
            update_browse_backdrop(app);
            break;
        case Action::Left:
            // The index is unsigned: one less than 0 would wrap to a huge value, which counts as
            // Sort by.
            b.chip = b.chip == 0 ? 0 : b.chip - 1;
            play_sound("move");
            break;
        case Action::Right:
            b.chip = std::min<uint64_t>(b.chip + 1, ChipSort);
            play_sound("move");
            break;
        case Action::Accept: open_browse_chip(app); break;
        case Action::Search:
            // open_browse_chip opens the dialog of the focused chip, so the focus has to move to
            // Search first.
            b.chip = ChipSearch;
            open_browse_chip(app);
            break;
        default: page_action(app, action); break;
    }
}

void results_input(App& app, Action action) {
    BrowseState& b = app.browse;
    // An empty list hands the focus back to the chips and the key is used up by that. The return
    // also keeps n - 1 below from wrapping around.
    if (b.results.empty()) {
        b.chips_focused = true;
        return;
    }
    const BrowseLayout l = browse_layout(app);
    const uint64_t n = b.results.size();
    // In the row layout all results count as one line, which is why Up and Down test l.row before
    // they use cols.
    const uint64_t cols = l.row ? n : l.cols;
    const uint64_t i = std::min(b.selected, n - 1);
    switch (action) {
        case Action::Up:
            // From the first line there is nothing above but the chips; from any other, i - cols
            // cannot go below 0.
            if (l.row || i < cols) {
                b.chips_focused = true;
                play_sound("move");
            } else {
                select_browse_item(app, i - cols);
            }
            break;
        case Action::Down: {
            // Rounded up, so a part-filled last row counts. With 10 results in 4 columns there are
            // 3 rows, 12 places: Down from 7 gives 11, inside the grid, and lands on 9, the last
            // game; Down from 8 gives 12 and only bumps.
            const uint64_t full_rows = (n + cols - 1) / cols;
            if (l.row || i + cols >= cols * full_rows)
                play_sound("bump");
            else
                select_browse_item(app, std::min(n - 1, i + cols));
            break;
        }
        // At either end the index passed is the selected one, which select_browse_item answers
        // with the bump sound.
        case Action::Left: select_browse_item(app, i == 0 ? 0 : i - 1); break;
        case Action::Right: select_browse_item(app, std::min(i + 1, n - 1)); break;
        case Action::First: select_browse_item(app, 0); break;
        case Action::Last: select_browse_item(app, n - 1); break;
        case Action::Accept:
            if (std::optional<std::string> id = selected_browse_id(app)) {
                if (store_install_ready(app, *id))
                    offer_store_install(app, *id);
                else
                    launch_game(app, *id);
            }
            break;
        case Action::Remove:
            // The id is a copy, not a reference into the results, so it stays whole even if the
            // results are replaced while the call runs.
            if (std::optional<std::string> id = selected_browse_id(app)) confirm_remove_game(app, *id);
            break;
        case Action::Favourite:
            if (std::optional<std::string> id = selected_browse_id(app)) toggle_favourite(app, *id);
            break;
        case Action::Details:
            if (std::optional<std::string> id = selected_browse_id(app)) open_details(app, *id);
            break;
        case Action::Options: open_result_menu(app); break;
        case Action::Search: open_browse_search(app); break;
        default: page_action(app, action); break;
    }
}

// A click's focus change: the tick of the new position and the backdrop, without scrolling.
void focus_clicked_tile(App& app, uint64_t index) {
    BrowseState& b = app.browse;
    b.chips_focused = false;
    // Returns before the tick when the tile already had the selection; the focus has still come
    // off the chips.
    if (index == b.selected) return;
    b.selected = index;
    play_tick(index);
    update_browse_backdrop(app);
}

// floor(a / b) for the layout's counts: 0 for a negative or undefined quotient.
uint64_t saturating_floor(float a, float b) {
    const float q = std::floor(a / b);
    // Written as a negated test so that NaN, for which every comparison is false, also ends here
    // as 0.
    if (!(q > 0)) return 0;
    // Converting a float beyond the range of uint64_t is undefined behaviour. This catches such
    // values, infinity from a zero divisor among them.
    if (q >= 1e18f) return uint64_t(1e18);
    return uint64_t(q);
}

}  // namespace

// ---- Results and filters ----

bool compare_ignore_case(std::string_view a, std::string_view b) {
    // The lowered texts live until the end of the statement, long enough for the views.
    // string_view compares bytes as unsigned, so non-ASCII letters sort after ASCII ones.
    return std::string_view(unicode_lower(a)) < std::string_view(unicode_lower(b));
}

std::vector<std::string> library_genres(const std::vector<GameEntry>& games) {
    // The lowered form is kept beside the spelling so that the sort need not lower it again for
    // each comparison.
    struct Genre {
        std::string lower, text;
    };
    std::vector<Genre> genres;
    std::unordered_set<std::string> seen;
    // A large library repeats a few genres many times over: each is lowered into the same memory
    // and only a new one is kept.
    std::string lower;
    for (size_t i = 0; i < games.size(); ++i) {
        // Each game's genres lie elsewhere in memory: those of the games ahead are asked for early.
        if (i + 8 < games.size()) {
            // Two stages: the vector object of the game 8 ahead is fetched now, and four rounds
            // later, when that game is 4 ahead, its contents are. The check on i + 8 covers the
            // read of games[i + 4] too.
            __builtin_prefetch(&games[i + 8].categories);
            if (!games[i + 4].categories.empty()) __builtin_prefetch(games[i + 4].categories.data());
        }
        for (const std::string& genre : games[i].categories) {
            unicode_lower_into(lower, genre);
            if (seen.contains(lower)) continue;
            seen.insert(lower);
            genres.push_back({lower, genre});
        }
    }
    // No two lowered keys are equal here, since seen let each in once; "RPG" and then "rpg" leave
    // only "RPG".
    std::stable_sort(genres.begin(), genres.end(), [](const Genre& a, const Genre& b) { return a.lower < b.lower; });
    std::vector<std::string> out;
    out.reserve(genres.size());
    for (Genre& g : genres) out.push_back(std::move(g.text));
    return out;
}

std::optional<GameEntry> find_game_copy(const std::vector<GameEntry>& games, std::string_view id) {
    if (const GameEntry* g = find_game(games, id)) return *g;
    return std::nullopt;
}

const GameEntry* browse_result_game(const App& app, size_t index) {
    const BrowseState& b = app.browse;
    if (index >= b.results.size()) return nullptr;
    const std::vector<GameEntry>& games = app.config.games;
    // result_places runs parallel to results: show_results swaps both in together, so the same
    // index means the same game in each.
    if (index < b.result_places.size()) {
        const size_t place = b.result_places[index];
        // Every change of the library rebuilds the results; should a change come first, the game
        // is not where it was and the library is searched.
        if (place < games.size() && games[place].id == b.results[index]) return &games[place];
    }
    return find_game(games, b.results[index]);
}

std::optional<std::string> selected_browse_id(const App& app) {
    const BrowseState& b = app.browse;
    // The bounds test also covers an empty list, where selected is 0.
    if (b.chips_focused || b.selected >= b.results.size()) return std::nullopt;
    return b.results[b.selected];
}

namespace {

// A rebuild's results in place of those shown, the focus kept on its game, the pictures of games
// no longer shown dropped and the scroll settled; then what the search dialog's answer does with
// them. `late` when they come from a worker after the rebuild asked for them: keys may have moved
// the focus meanwhile, and it is kept on the game it is on now.
void show_results(App& app, ResultsWork& work, bool late) {
    BrowseState& b = app.browse;
    // Taken before the swap, to tell at the end whether the focused game changed. It is none while
    // the chips have the focus.
    const std::optional<std::string> before = selected_browse_id(app);
    std::optional<std::string> focused;
    // Unlike the id above, this ignores whether the chips have the focus, so the place in the
    // results survives a rebuild in that case too.
    if (b.selected < b.results.size()) focused = b.results[b.selected];
    // The results shown go back with the work, whose next answer is written over them.
    std::swap(b.results, work.ids);
    std::swap(b.result_places, work.places);
    b.results_made_by = work.filters;
    // Stays 0, the first result, when the game that was selected is not among the new ones.
    b.selected = 0;
    if (focused)
        if (auto it = std::find(b.results.begin(), b.results.end(), *focused); it != b.results.end())
            b.selected = uint64_t(it - b.results.begin());
    if (!b.cover_cache.empty()) {
        // The cache holds the pictures of the tiles drawn, a screenful: each result is looked up
        // in it rather than every result put in a set.
        std::unordered_set<const std::string*> shown;
        // The addresses of the cache's own keys are collected. An unordered_map does not move its
        // elements, so comparing addresses in the erase below is enough. The loop ends early once
        // every cached picture is known to be in use.
        for (const std::string& id : b.results)
            if (auto it = b.cover_cache.find(id); it != b.cover_cache.end()) {
                shown.insert(&it->first);
                if (shown.size() == b.cover_cache.size()) break;
            }
        std::erase_if(b.cover_cache, [&](const auto& entry) { return !shown.contains(&entry.first); });
    }
    if (b.results.empty()) b.chips_focused = true;
    // Must follow the new results and selection, which it reads. It jumps rather than glides,
    // since the old position belonged to another list.
    scroll_browse(app, false);
    request_redraw(app);

    const bool on_page = app.screen == Screen::Library;
    // The flag serves one answer: it is cleared at once so that a later rebuild, say after a
    // library change, does not move the focus or show the count again.
    if (b.search_answered) {
        b.search_answered = false;
        b.chips_focused = b.results.empty();
        if (!b.query.empty()) {
            const size_t n = b.results.size();
            show_toast(app, fmt::format("{} game{} found", n, n == 1 ? "" : "s"), 1800);
        }
        // set_search_text leaves the backdrop to this line. Late results may arrive when another
        // page is shown, whose backdrop must not be replaced.
        if (!late || on_page) update_browse_backdrop(app);
    } else if (late && on_page && selected_browse_id(app) != before) {
        update_browse_backdrop(app);
    }
}

// Makes the newest request's results on the UI thread and shows them. `late` as show_results.
void make_results_here(App& app, bool late) {
    BrowseState& b = app.browse;
    ResultsMailbox& mailbox = *b.mailbox;
    std::shared_ptr<ResultsWork> work = take_spare_work(mailbox);
    work->request = b.requested;
    // Stored before the results are made, because make_results is given this number to compare its
    // request with.
    mailbox.newest.store(work->request);
    copy_library(*work, app.config.games, app.missing, {b.query, b.platform, b.genre, b.install, app.config.sort});
    // From here no worker's answer is waited for; one that still arrives for an older request is
    // handed back unshown by take_browse_results.
    b.awaited = false;
    make_results(*work, mailbox.newest);
    show_results(app, *work, late);
    // After the swap in show_results the work holds the previous results, so it goes back only
    // once they have been exchanged.
    give_back_work(mailbox, std::move(work));
}

}  // namespace

void rebuild_browse(App& app) {
    BrowseState& b = app.browse;
    b.stale = false;
    // Counted up on both paths: a worker still busy with an older request then no longer matches,
    // even if this rebuild is made here.
    ++b.requested;
    if (app.config.games.size() < b.worker_from) {
        make_results_here(app, false);
        return;
    }
    ResultsMailbox& mailbox = *b.mailbox;
    std::shared_ptr<ResultsWork> work = take_spare_work(mailbox);
    work->request = b.requested;
    mailbox.newest.store(work->request);
    // The worker gets its own copy of the library and the filters, so the UI thread can go on
    // changing both meanwhile.
    copy_library(*work, app.config.games, app.missing, {b.query, b.platform, b.genre, b.install, app.config.sort});
    try {
        // The job takes a copy of the shared pointer, so work is still held here to be given back
        // if the start throws. Only a start that succeeded sets awaited.
        results_worker().start(ResultsJob{b.mailbox, app.poster, work});
        b.awaited = true;
        return;
    } catch (const std::exception& e) {
        log_warn(fmt::format("The library's results are made here: no worker ({})", e.what()));
    }
    give_back_work(mailbox, std::move(work));
    make_results_here(app, false);
}

const std::vector<size_t>* browse_results_as_library_order(const App& app) {
    const BrowseState& b = app.browse;
    const BrowseFilters& f = b.results_made_by;
    // The places stand for the whole library only if nothing narrowed them, the sort is still the
    // current one and there is one for each game. The pointer returned is into the page's state,
    // and the next results shown change what it points to.
    if (b.awaited || b.stale || f.narrow() || f.sort != app.config.sort || b.result_places.size() != app.config.games.size())
        return nullptr;
    return &b.result_places;
}

void take_browse_results(App& app) {
    BrowseState& b = app.browse;
    std::shared_ptr<ResultsWork> work;
    bool failed = false;
    {
        // The lock covers only taking the answer and reading the failure; showing or making
        // results happens after it is released, so a worker is not held up by it.
        std::lock_guard lock(b.mailbox->mutex);
        work = std::move(b.mailbox->answer);
        failed = b.mailbox->failed == b.requested;
    }
    if (work) {
        // An answer to an older request, or one nobody waits for any more, skips this and goes
        // straight back to the mailbox.
        if (b.awaited && work->request == b.requested) {
            b.awaited = false;
            show_results(app, *work, true);
        }
        give_back_work(*b.mailbox, std::move(work));
    }
    // An answer just shown has cleared awaited, so this returns. The failure counts only if it was
    // the newest request's, as compared above.
    if (!b.awaited || !failed) return;
    // The newest request's worker failed: no answer comes.
    try {
        make_results_here(app, true);
    } catch (const std::exception& e) {
        // Both flags are cleared so that the page stops waiting and the next unrelated rebuild is
        // not taken for a search's answer.
        b.awaited = false;
        b.search_answered = false;
        log_error(fmt::format("The library's results could not be made; the page keeps those it had ({})", e.what()));
    }
}

bool settle_browse_results(App& app, std::chrono::milliseconds timeout) {
    BrowseState& b = app.browse;
    if (!b.awaited) return true;
    {
        std::unique_lock lock(b.mailbox->mutex);
        const uint64_t wanted = b.requested;
        // A failure ends the wait as well as an answer does, since take_browse_results then makes
        // the results itself.
        auto answered = [&] { return (b.mailbox->answer && b.mailbox->answer->request == wanted) || b.mailbox->failed == wanted; };
        // The condition is checked before sleeping, so an answer that came earlier is not missed.
        // On a timeout nothing is changed and the request stays awaited.
        if (!b.mailbox->answered.wait_for(lock, timeout, answered)) return false;
    }
    // The lock's scope has to end before this call, which locks the same mutex.
    take_browse_results(app);
    return !b.awaited;
}

void cycle_platform_filter(App& app, int direction) {
    std::vector<std::string> ids;
    for (const Choice& c : kPlatforms) ids.emplace_back(c.id);
    app.browse.platform = cycle_choice(ids, app.browse.platform, direction);
    app.browse.selected = 0;
    play_sound("move");
    rebuild_browse(app);
    update_browse_backdrop(app);
}

void set_search_text(App& app, const std::string& text) {
    BrowseState& b = app.browse;
    b.query = std::string(trim_white_space(text));
    b.selected = 0;
    // The focus, the count and the backdrop follow the results found (show_results).
    b.search_answered = true;
    // search_answered must be set by now: a small library's results are shown inside this call,
    // and show_results reads the flag there.
    rebuild_browse(app);
}

void open_browse_chip(App& app) {
    play_sound("select");
    const BrowseState& b = app.browse;
    switch (b.chip) {
        case ChipSearch: open_search_dialog(app); break;
        case ChipPlatform:
            app.modal = open_menu(ModalPurpose::for_browse_chip(ChipPlatform), "Platform",
                                  choice_buttons(kPlatforms, b.platform));
            break;
        case ChipGenre: open_genre_dialog(app); break;
        case ChipInstallation:
            app.modal = open_menu(ModalPurpose::for_browse_chip(ChipInstallation), "Installation",
                                  choice_buttons(kInstalls, b.install));
            break;
        default:
            app.modal = open_menu(ModalPurpose::for_browse_chip(ChipSort), "Sort by",
                                  choice_buttons(kSorts, app.config.sort));
            break;
    }
    request_redraw(app);
}

void apply_browse_choice(App& app, uint64_t chip, std::string_view id, const std::string& label) {
    BrowseState& b = app.browse;
    switch (chip) {
        case ChipPlatform: b.platform = std::string(id); break;
        // The id says only "all" or "genre", so the chosen genre is recovered from the button's
        // text.
        case ChipGenre: b.genre = id == "all" ? std::string() : genre_of_label(label); break;
        case ChipInstallation: b.install = std::string(id); break;
        default:
            // The sort has to be stored before the rebuild below, which copies it from the config.
            app.config.sort = std::string(id);
            save_config(app.config, SaveChange::Settings);
            home_row_order_changed(app);
            break;
    }
    b.selected = 0;
    rebuild_browse(app);
    update_browse_backdrop(app);
}

// ---- Input and scrolling ----

BrowseLayout browse_layout_for(float W, float H, float s, bool row) {
    BrowseLayout l;
    l.W = W;
    l.H = H;
    l.row = row;
    const float k = row ? 0.86f : 0.66f;
    l.tw = 250 * s * k;
    l.th = 340 * s * k;
    // n columns need only n - 1 gaps, so one 22 is added to the width before dividing. For W 1280
    // and s 1 that is 1162 / 187, 6 columns. The floor of 1 matters: other code divides by cols.
    l.cols = std::max<uint64_t>(1, saturating_floor(W - 140 + 22, 250 * s * 0.66f + 22));
    // For H 720 and s 1: 452 / 280.4, so 1 row. The grid's counts use the factor 0.66 and the
    // row's 0.86, whichever layout is on.
    l.rows_in_view = std::max<uint64_t>(1, saturating_floor(H - 220 - 48, 340 * s * 0.66f + 34 + 22));
    l.tiles_in_view = std::max<uint64_t>(1, saturating_floor(W - 140, 250 * s * 0.86f + 22));
    return l;
}

BrowseLayout browse_layout(const App& app) {
    const PageSize page = page_size(app);
    return browse_layout_for(page.w, page.h, current_tile_scale(), app.config.layout == "row");
}

void open_browse(App& app) {
    BrowseState& b = app.browse;
    if (app.screen != Screen::Library) {
        app.screen = Screen::Library;
        start_page_transition(app);
    }
    // The focus starts on the chips on the first visit of the run, and on a later one when there
    // were no results to show before this opening. Results the library changed while the page was
    // away are made first, as if they had been made at the change: those are the ones before.
    const bool first = !b.visited;
    b.visited = true;
    const bool stale = b.stale;
    if (stale) rebuild_browse(app);
    b.chips_focused = first || b.results.empty();
    // Exactly one rebuild is made per opening. This one comes after the focus was decided from the
    // results before it, though show_results still moves the focus to the chips if it finds none.
    if (!stale) rebuild_browse(app);
    update_browse_backdrop(app);
}

void library_changed_for_browse(App& app) {
    if (app.screen == Screen::Library)
        rebuild_browse(app);
    else
        app.browse.stale = true;
}

void open_browse_search(App& app) {
    open_browse(app);
    // Set after open_browse, which decides the focus by its own rule and would overwrite it.
    app.browse.chips_focused = true;
    app.browse.chip = ChipSearch;
    open_browse_chip(app);
}

void browse_input(App& app, Action action) {
    if (app.browse.chips_focused)
        chip_row_input(app, action);
    else
        results_input(app, action);
    request_redraw(app);
}

void browse_click(App& app, float x, float y) {
    BrowseState& b = app.browse;
    if (std::optional<uint64_t> chip = first_hit(b.chip_rects, x, y)) {
        b.chips_focused = true;
        b.chip = *chip;
        open_browse_chip(app);
        return;
    }
    std::optional<uint64_t> tile = first_hit(b.tile_rects, x, y);
    // The rectangles come from the last frame drawn, and the results may have become fewer since,
    // so the index is checked against the present list.
    if (!tile || *tile >= b.results.size()) return;
    // The first click on a tile selects it, the next one accepts it. The chips must lose the focus
    // first, or browse_input would send Accept to the chip row.
    if (*tile == b.selected) {
        b.chips_focused = false;
        browse_input(app, Action::Accept);
        return;
    }
    focus_clicked_tile(app, *tile);
    request_redraw(app);
}

void browse_right_click(App& app, float x, float y) {
    BrowseState& b = app.browse;
    if (first_hit(b.chip_rects, x, y)) {
        browse_click(app, x, y);
    } else if (std::optional<uint64_t> tile = first_hit(b.tile_rects, x, y); tile && *tile < b.results.size()) {
        focus_clicked_tile(app, *tile);
    }
    // After a chip was clicked the chips have the focus, where Options does nothing. A click that
    // hit no tile opens the menu of the game already focused, if there is one.
    browse_input(app, Action::Options);
}

void browse_wheel(App& app, bool up) {
    BrowseState& b = app.browse;
    const BrowseLayout l = browse_layout(app);
    if (l.row) {
        // As these are ordinary Left and Right keys, the wheel moves along the chips while those
        // have the focus.
        browse_input(app, up ? Action::Left : Action::Right);
        return;
    }
    if (b.results.empty()) return;
    b.chips_focused = false;
    const uint64_t n = b.results.size();
    // A step that would pass either end stops at the first or last result. Unlike the Up key, the
    // wheel does not move from the grid to the chips.
    if (up)
        select_browse_item(app, b.selected < l.cols ? 0 : b.selected - l.cols);
    else
        select_browse_item(app, std::min(n - 1, b.selected + l.cols));
    request_redraw(app);
}

// The index must lie within the results: it is stored unchecked, and the callers clamp it.
void select_browse_item(App& app, uint64_t index) {
    BrowseState& b = app.browse;
    if (index == b.selected) {
        play_sound("bump");
        return;
    }
    b.selected = index;
    play_tick(index);
    scroll_browse(app, true);
    update_browse_backdrop(app);
}

void update_browse_backdrop(App& app) { refresh_backdrop(app, selected_browse_id(app)); }

void scroll_browse(App& app, bool animate) {
    BrowseState& b = app.browse;
    const BrowseLayout l = browse_layout(app);
    float target = b.scroll_target;
    if (l.row) {
        const float n = float(b.results.size()), k = float(l.tiles_in_view);
        // Centres the selected tile, then clamps so that no empty space shows at either end. With
        // 20 results and 4 in view, tile 10 gives 8.5, while tile 19 gives 17.5, cut to 16.
        target = std::min(std::max(n - k, 0.f), std::max(0.f, float(b.selected) - (k - 1) * 0.5f));
    } else {
        // Integer division gives the selected row. The view moves only as far as needed: with 2
        // rows in view from row 0, selecting row 3 makes the target 2, so rows 2 and 3 show.
        const float r = float(b.selected / l.cols);
        const float v = float(l.rows_in_view);
        if (b.scroll_target > r)
            target = r;
        else if (r > b.scroll_target + v - 1)
            target = r - v + 1;
    }
    b.scroll_target = target;
    if (!animate) b.scroll = target;
    // Set even when the target did not move: browse_animating counts its 0.3 seconds from here,
    // which keeps frames coming after each focus change.
    b.scroll_started = mono_now();
}

bool browse_animating(const App& app, MonoTime now) {
    const BrowseState& b = app.browse;
    if (std::abs(b.scroll - b.scroll_target) > 0.002f) return true;
    // A time earlier than the scroll's start counts as zero seconds passed, and so as still
    // animating.
    return std::max(0.0, seconds_between(b.scroll_started, now)) < 0.3;
}
