#pragma once
// The library page's results made from a copy of the library, so that a large library's are made
// on a worker while the page goes on showing the results before.
//
// The UI thread copies what the filters, the search and the sort read of each game into a
// `ResultsWork` whose memory is kept from one rebuild to the next (descriptions are shared, not
// copied); `make_results` filters and sorts that copy, on a worker or, for a small library, on the
// UI thread itself. Each request has a number, and only the newest one's results are ever shown:
// work for an older one stops early, and an answer that comes after a newer request is dropped.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/workers.h"
#include "core/game.h"
#include "library/missing.h"
#include "library/sort.h"
#include "platform/window.h"

// What the results are filtered and sorted by.
struct BrowseFilters {
    std::string query, platform, genre, install, sort;

    bool by_platform() const { return !platform.empty() && platform != "all"; }
    bool by_install() const { return install == "missing" || install == "installed"; }
    bool searches() const;
    // Whether they leave any game out.
    bool narrow() const { return searches() || by_platform() || !genre.empty() || by_install(); }
};

struct ResultsWork {
    // A text of `texts`.
    struct Text {
        uint32_t at = 0, size = 0;
    };
    // A game the platform and installation filters kept, as the genre filter, the search and the
    // sort read it.
    struct Game {
        uint32_t place = 0;  // in the library
        Text name, source, kind;
        uint32_t first_genre = 0, genre_count = 0;  // in `genres`; none unless a filter reads them
        double playtime = 0, store_playtime = 0, last_played = 0, store_last_played = 0, added = 0;
    };

    uint64_t request = 0;  // which request this is
    BrowseFilters filters;
    std::string texts;               // every text below, end to end
    std::vector<Text> library_ids;   // every game's id, in library order
    std::vector<Game> games;
    std::vector<Text> genres;
    // Each game's description by its place in the library, for a search. They are shared with the
    // library and kept from one search to the next: only a description that changed is taken
    // again, for taking one touches its count of owners, a line of memory elsewhere per game. (So
    // a description the library let go of is let go of here at the next search.)
    std::vector<SharedText> descriptions;

    // The answer: the results' ids in display order, and where each one's game is in the library
    // (the first game with its id).
    std::vector<std::string> ids;
    std::vector<size_t> places;

    // Room the worker reuses: the places of the games kept, and what the sort reads of them.
    std::vector<uint32_t> kept;
    std::vector<SortFacts> facts;
    SortRoom sort_room;
    std::vector<std::string_view> views;
    std::string lower;

    std::string_view text(Text t) const { return std::string_view(texts).substr(t.at, t.size); }
};

// Copies what a rebuild reads of the library into the work, over what it held before. Games that
// the platform or installation filter leaves out are not copied (only their ids are).
void copy_library(ResultsWork& work, const std::vector<GameEntry>& games, const MissingMap& missing,
                  BrowseFilters filters);
// Fills the work's answer: the games that pass the genre filter and the search, in the sort's
// order. False, with no answer, once `newest` names a request other than the work's own.
bool make_results(ResultsWork& work, const std::atomic<uint64_t>& newest);

// Where workers hand their answers back, shared by the UI thread and the workers.
struct ResultsMailbox {
    std::mutex mutex;
    std::condition_variable answered;
    std::atomic<uint64_t> newest{0};        // the newest request
    std::shared_ptr<ResultsWork> answer;    // the newest request's answer, until it is taken
    uint64_t failed = 0;                    // the last request whose worker failed
    std::vector<std::shared_ptr<ResultsWork>> spare;  // works done with, whose memory is reused
};

// A work whose memory can be reused, else a new one.
std::shared_ptr<ResultsWork> take_spare_work(ResultsMailbox& mailbox);
// Keeps a work done with for reuse (two at most: the one shown and the next).
void give_back_work(ResultsMailbox& mailbox, std::shared_ptr<ResultsWork> work);

// What a results worker is given: the work made for one request and where its answer goes.
struct ResultsJob {
    std::shared_ptr<ResultsMailbox> mailbox;
    EventPoster poster;
    std::shared_ptr<ResultsWork> work;
};
// The results worker. It leaves the results in the mailbox when they are still the newest
// request's, wakes any waiter and posts LibraryResultsReady. One that fails records its request as
// failed, wakes any waiter and posts all the same, so that the page makes the results itself.
WorkerSeam<ResultsJob>& results_worker();
