#include "screens/browse_results.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

#include "app/events.h"
#include "core/unicode.h"

namespace {

// Appends a text to the work's texts and names it.
ResultsWork::Text add_text(ResultsWork& work, std::string_view text) {
    // Positions are 32-bit to keep the copy small: 4 GiB of names and ids is no library.
    if (work.texts.size() + text.size() > std::numeric_limits<uint32_t>::max())
        throw std::length_error("the library's texts are too long to copy");
    const ResultsWork::Text t{uint32_t(work.texts.size()), uint32_t(text.size())};
    work.texts.append(text);
    return t;
}

bool has_lower_genre(ResultsWork& work, const ResultsWork::Game& g, std::string_view lower_genre) {
    for (uint32_t i = 0; i < g.genre_count; ++i) {
        unicode_lower_into(work.lower, work.text(work.genres[g.first_genre + i]));
        if (work.lower == lower_genre) return true;
    }
    return false;
}

}  // namespace

bool BrowseFilters::searches() const { return !trim_white_space(query).empty(); }

void copy_library(ResultsWork& work, const std::vector<GameEntry>& games, const MissingMap& missing, BrowseFilters filters) {
    work.filters = std::move(filters);
    const BrowseFilters& f = work.filters;
    const bool by_platform = f.by_platform();
    const bool by_install = f.by_install(), only_missing = f.install == "missing";
    const bool search = f.searches();
    const bool read_genres = search || !f.genre.empty();

    work.texts.clear();
    work.library_ids.clear();
    work.genres.clear();
    // Records kept from the last rebuild are written over, so their memory is not fresh.
    work.games.resize(games.size());
    if (search) work.descriptions.resize(games.size());
    size_t kept = 0;
    for (size_t place = 0; place < games.size(); ++place) {
        // Reading the records is the cost, a wait for memory at each of their parts: the parts
        // of the games ahead are asked for early, so that the waits overlap.
        if (place + 8 < games.size()) {
            const GameEntry& ahead = games[place + 8];
            __builtin_prefetch(&ahead.id);
            __builtin_prefetch(&ahead.playtime);
            __builtin_prefetch(&ahead.added);
            if (search || by_platform) __builtin_prefetch(&ahead.kind);
            if (read_genres) __builtin_prefetch(&ahead.categories);
            const GameEntry& near = games[place + 4];
            __builtin_prefetch(near.name.data());
            if (read_genres && !near.categories.empty()) __builtin_prefetch(near.categories.data());
            // A shared description's count of owners is beside its text.
            if (search) __builtin_prefetch(&near.description.str());
        }
        const GameEntry& g = games[place];
        work.library_ids.push_back(add_text(work, g.id));
        if (by_platform && platform_key(g) != f.platform) continue;
        if (by_install && missing.contains(g.id) != only_missing) continue;
        ResultsWork::Game& c = work.games[kept++];
        c.place = uint32_t(place);
        c.name = add_text(work, g.name);
        // The source and kind are read by the search alone (the platform filter is done).
        c.source = search ? add_text(work, g.source) : ResultsWork::Text{};
        c.kind = search ? add_text(work, g.kind) : ResultsWork::Text{};
        c.first_genre = uint32_t(work.genres.size());
        c.genre_count = read_genres ? uint32_t(g.categories.size()) : 0;
        for (uint32_t i = 0; i < c.genre_count; ++i) work.genres.push_back(add_text(work, g.categories[i]));
        // Copies of one description are equal without reading it.
        if (search && !(work.descriptions[place] == g.description)) work.descriptions[place] = g.description;
        c.playtime = g.playtime;
        c.store_playtime = g.store_playtime;
        c.last_played = g.last_played;
        c.store_last_played = g.store_last_played;
        c.added = g.added;
    }
    work.games.resize(kept);
}

bool make_results(ResultsWork& work, const std::atomic<uint64_t>& newest) {
    auto stopped = [&] { return newest.load(std::memory_order_relaxed) != work.request; };
    const BrowseFilters& f = work.filters;
    const std::string lower_genre = f.genre.empty() ? std::string() : unicode_lower(f.genre);
    const SearchQuery query(f.query);

    work.kept.clear();
    work.facts.clear();
    for (size_t i = 0; i < work.games.size(); ++i) {
        if (i % 1024 == 0 && stopped()) return false;
        const ResultsWork::Game& g = work.games[i];
        if (!f.genre.empty() && !has_lower_genre(work, g, lower_genre)) continue;
        if (!query.blank()) {
            work.views.clear();
            for (uint32_t k = 0; k < g.genre_count; ++k) work.views.push_back(work.text(work.genres[g.first_genre + k]));
            if (!query.matches(work.text(g.name), work.descriptions[g.place].str(), work.views, work.text(g.source),
                               work.text(g.kind)))
                continue;
        }
        work.kept.push_back(g.place);
        work.facts.push_back({work.text(g.name), g.playtime, g.store_playtime, g.last_played, g.store_last_played, g.added});
    }
    if (stopped()) return false;
    const std::span<const uint32_t> order = sort_game_facts(work.facts, f.sort, work.sort_room);
    if (stopped()) return false;

    work.views.resize(work.library_ids.size());
    for (size_t i = 0; i < work.library_ids.size(); ++i) work.views[i] = work.text(work.library_ids[i]);
    const FirstPlaces first_place(work.views);
    work.ids.resize(order.size());
    work.places.resize(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        const uint32_t place = work.kept[order[i]];
        work.ids[i].assign(work.views[place]);
        work.places[i] = first_place[place];
    }
    return true;
}

std::shared_ptr<ResultsWork> take_spare_work(ResultsMailbox& mailbox) {
    std::lock_guard lock(mailbox.mutex);
    if (mailbox.spare.empty()) return std::make_shared<ResultsWork>();
    std::shared_ptr<ResultsWork> work = std::move(mailbox.spare.back());
    mailbox.spare.pop_back();
    return work;
}

void give_back_work(ResultsMailbox& mailbox, std::shared_ptr<ResultsWork> work) {
    std::lock_guard lock(mailbox.mutex);
    if (mailbox.spare.size() < 2) mailbox.spare.push_back(std::move(work));
}

namespace {

void make_results_on_worker(ResultsJob& job) {
    ResultsMailbox& mailbox = *job.mailbox;
    const bool made = make_results(*job.work, mailbox.newest);
    {
        std::lock_guard lock(mailbox.mutex);
        if (made && job.work->request == mailbox.newest.load()) {
            // An answer not taken yet is an older request's.
            std::swap(mailbox.answer, job.work);
        }
    }
    if (job.work) give_back_work(mailbox, std::move(job.work));
    mailbox.answered.notify_all();
    if (made) post_user_event(job.poster, LibraryResultsReady{});
}

// The page waits for this answer: it hears that none comes and makes the results itself. The
// error goes on to be logged.
void results_worker_failed(ResultsJob& job) {
    ResultsMailbox& mailbox = *job.mailbox;
    if (job.work) {
        {
            std::lock_guard lock(mailbox.mutex);
            mailbox.failed = std::max(mailbox.failed, job.work->request);
        }
        give_back_work(mailbox, std::move(job.work));
    }
    mailbox.answered.notify_all();
    post_user_event(job.poster, LibraryResultsReady{});
}

}  // namespace

WorkerSeam<ResultsJob>& results_worker() {
    static WorkerSeam<ResultsJob> seam{make_results_on_worker, results_worker_failed};
    return seam;
}
