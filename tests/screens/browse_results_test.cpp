// The library page's results: which games and in which order for each query, filter and sort,
// whether they are made on the UI thread or on a worker; and, on a worker, what the page shows and
// does until they come, and that an answer to an older request never replaces a newer one.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "app/toast.h"
#include "app/workers.h"
#include "screens/browse.h"
#include "screens/home_rig.h"
#include "support/system_doubles.h"

namespace {

using namespace home_test;

using Ids = std::vector<std::string>;

GameEntry results_game(std::string id, std::string name, std::string description, std::vector<std::string> genres,
                       std::string source, std::string kind, double added) {
    GameEntry g = game(std::move(id), std::move(name), 0, 0, added);
    g.description = std::move(description);
    g.categories = std::move(genres);
    g.source = std::move(source);
    g.kind = std::move(kind);
    return g;
}

// Names that tie, keys that differ only in case or in a leading "The", times that tie and the
// store's times, names and texts not in ASCII, and a Greek name whose last sigma lower-cases to
// the final form.
std::vector<GameEntry> results_library() {
    std::vector<GameEntry> games = {
        results_game("a", "The Moon Walker", "A lunar stroll", {"Action", "Indie"}, "folder", "pc", 100),
        results_game("b", "moon base", "", {"ACTION"}, "steam", "pc", 300),
        results_game("c", "Racer", "Sunny coast roads", {"Racing"}, "manual", "ps3", 200),
        results_game("d", "Halo", "Ring world", {"Shooter"}, "manual", "xbox360", 300),
        results_game("e", "\xC3\x89T\xC3\x89", "\xC3\x89t\xC3\xA9 indien", {"Puzzle"}, "epic", "pc", 50),
        results_game("f", "RACER", "Another one", {}, "epic", "pc", 150),
        results_game("g", "\xCE\x9F\xCE\x94\xCE\xA5\xCE\xA3\xCE\xA3\xCE\x95\xCE\xA5\xCE\xA3", "", {}, "manual", "pc", 10),
    };
    games[0].playtime = 50;
    games[0].store_playtime = 500;  // the store's time counts when larger
    games[0].store_last_played = 1700000000;
    games[1].playtime = 400;
    games[1].last_played = 1600000000;
    games[3].playtime = 400;
    games[3].last_played = 1600000000;
    return games;
}

struct ResultsCase {
    const char* query;
    const char* platform;
    const char* genre;
    const char* install;
    const char* sort;
    Ids want;
};

// Title order: "halo" < "moon base" < "moon walker" < "racer" (f, added before c) < "été" <
// "οδυσσευς" (UTF-8 bytes).
const ResultsCase kResultsCases[] = {
    // Each order; equal times fall to the title order, equal titles to the earlier added ("name")
    // or to the library order (the other sorts).
    {"", "all", "", "all", "name", {"d", "b", "a", "f", "c", "e", "g"}},
    {"", "all", "", "all", "rating", {"d", "b", "a", "f", "c", "e", "g"}},
    {"", "all", "", "all", "added", {"d", "b", "c", "f", "a", "e", "g"}},
    {"", "all", "", "all", "playtime", {"a", "d", "b", "c", "f", "e", "g"}},
    {"", "all", "", "all", "recent", {"a", "d", "b", "c", "f", "e", "g"}},
    // Searches: names, descriptions, genres, sources and platform words, in any case.
    {"MOON", "all", "", "all", "name", {"b", "a"}},
    {"lunar", "all", "", "all", "name", {"a"}},
    {"action", "all", "", "all", "added", {"b", "a"}},
    {"indie", "all", "", "all", "name", {"a", "e"}},  // a genre, and a word inside "indien"
    {"racer coast", "all", "", "all", "name", {"c"}},  // a name and a description
    {"walker racer", "all", "", "all", "name", {}},
    {"ps3", "all", "", "all", "name", {"c"}},
    {"xbox 360", "all", "", "all", "name", {"d"}},
    {"wind", "all", "", "all", "name", {"b", "a", "f", "e", "g"}},
    {"epic", "all", "", "all", "name", {"f", "e"}},
    {"\xC3\x89T\xC3\x89 INDIEN", "all", "", "all", "name", {"e"}},
    {"\xCE\x9F\xCE\x94\xCE\xA5\xCE\xA3\xCE\xA3\xCE\x95\xCE\xA5\xCE\xA3", "all", "", "all", "name", {"g"}},
    {"\xCF\x83\xCF\x83\xCE\xB5\xCF\x85\xCF\x83", "all", "", "all", "name", {}},  // "σσευσ": the name ends in "ς"
    {" \t ", "all", "", "all", "added", {"d", "b", "c", "f", "a", "e", "g"}},
    // Filters, alone and together.
    {"", "ps3", "", "all", "name", {"c"}},
    {"", "epic", "", "all", "name", {"f", "e"}},
    {"", "pc", "", "all", "name", {"a", "g"}},
    {"", "all", "aCtIoN", "all", "name", {"b", "a"}},
    {"", "all", "", "missing", "name", {"c", "e"}},
    {"", "all", "", "installed", "playtime", {"a", "d", "b", "f", "g"}},
    {"racer", "epic", "", "all", "name", {"f"}},
    {"", "steam", "action", "installed", "name", {"b"}},
};

TEST(BrowseResults, EachQueryFilterAndSortOnTheUiThreadAndOnAWorker) {
    for (const size_t worker_from : {size_t(1) << 40, size_t(0)}) {
        HomeRig rig(home_config(results_library()));
        App& app = rig.app();
        app.browse.worker_from = worker_from;
        app.missing = {{"c", "file"}, {"e", "drive"}};
        for (const ResultsCase& c : kResultsCases) {
            app.browse.query = c.query;
            app.browse.platform = c.platform;
            app.browse.genre = c.genre;
            app.browse.install = c.install;
            app.config.sort = c.sort;
            rebuild_browse(app);
            ASSERT_TRUE(settle_browse_results(app));
            const std::string what = fmt::format("\"{}\" {} {} {} by {} ({})", c.query, c.platform, c.genre, c.install,
                                                 c.sort, worker_from ? "UI thread" : "worker");
            EXPECT_EQ(app.browse.results, c.want) << what;
            for (size_t i = 0; i < app.browse.results.size(); ++i)
                EXPECT_EQ(browse_result_game(app, i)->id, app.browse.results[i]) << what;
        }
    }
}

// Ids that repeat (a library file edited by hand): each result is drawn from the first game with
// its id, wherever the results are made.
TEST(BrowseResults, ARepeatedIdIsTheFirstGameWithIt) {
    HomeRig rig(home_config({game("a", "Alpha"), game("b", "Beta"), game("b", "Beta Again"), game("c", "Gamma")}));
    App& app = rig.app();
    app.browse.worker_from = 0;
    open_browse(app);
    ASSERT_TRUE(settle_browse_results(app));
    ASSERT_EQ(app.browse.results, (Ids{"a", "b", "b", "c"}));
    EXPECT_EQ(browse_result_game(app, 2)->name, "Beta");
}

// The worker of each rebuild is run by the test when it chooses; each rebuild starts one.
struct HeldResults {
    HomeRig rig{home_config(numbered_games(12))};
    RecordedWorkers workers;

    HeldResults() { rig.app().browse.worker_from = 0; }
    App& app() { return rig.app(); }
    // Rebuilds and returns the number of the worker it started.
    size_t rebuild() {
        rebuild_browse(app());
        EXPECT_TRUE(app().browse.awaited);
        return workers.count() - 1;
    }
    void search(const std::string& text) {
        set_search_text(app(), text);
        EXPECT_TRUE(app().browse.awaited);
    }
    // Runs the newest worker and shows what it made.
    void answer() {
        workers.run_on_thread(workers.count() - 1);
        take_browse_results(app());
    }
};

TEST(BrowseResults, AnAnswerToAnOlderRequestNeverLands) {
    HeldResults held;
    App& app = held.app();
    const size_t all = held.rebuild();
    app.browse.query = "Game 01";
    const size_t first = held.rebuild();
    app.browse.query = "Game 02";
    const size_t second = held.rebuild();

    // The newest is answered first, then the older ones: only the newest shows.
    held.workers.run_on_thread(second);
    held.workers.run_on_thread(first);
    take_browse_results(app);
    EXPECT_EQ(app.browse.results, (Ids{"g02"}));
    held.workers.run_on_thread(all);
    take_browse_results(app);
    EXPECT_EQ(app.browse.results, (Ids{"g02"}));
    EXPECT_FALSE(app.browse.awaited);

    // An answer waiting to be taken when a newer request is made is dropped when taken.
    app.browse.query = "Game 03";
    held.workers.run_on_thread(held.rebuild());
    app.browse.query = "Game 04";
    const size_t newest = held.rebuild();
    take_browse_results(app);
    EXPECT_EQ(app.browse.results, (Ids{"g02"})) << "the page shows what it showed until the newest answer comes";
    held.workers.run_on_thread(newest);
    take_browse_results(app);
    EXPECT_EQ(app.browse.results, (Ids{"g04"}));
}

// Until the answer comes the page shows the results before and keys act on them; the focus then
// stays on the game it is on, and the search's focus and count follow the results it found.
TEST(BrowseResults, KeysActOnWhatIsShownUntilTheAnswerComes) {
    HeldResults held;
    App& app = held.app();
    app.screen = Screen::Library;
    held.rebuild();
    held.answer();
    ASSERT_EQ(app.browse.results.size(), 12u);
    app.browse.chips_focused = false;

    held.search("game 1");
    EXPECT_EQ(app.browse.results.size(), 12u);
    EXPECT_FALSE(app.toast) << "the count comes with the results";
    browse_input(app, Action::Right);
    browse_input(app, Action::Right);
    EXPECT_EQ(selected_browse_id(app), "g03");
    held.search("game 1");  // answered again before the first answer came
    browse_input(app, Action::Right);
    EXPECT_EQ(selected_browse_id(app), "g02");

    held.workers.run_on_thread(held.workers.count() - 2);  // the first search's: stale
    take_browse_results(app);
    EXPECT_EQ(app.browse.results.size(), 12u);
    held.answer();
    EXPECT_EQ(app.browse.results, (Ids{"g01", "g10", "g11", "g12"}));
    EXPECT_EQ(selected_browse_id(app), "g01") << "g02 is gone: the first result";
    ASSERT_TRUE(app.toast);
    EXPECT_EQ(app.toast->text, "4 games found");

    // A game focused meanwhile that is among the new results keeps the focus.
    held.search("game");
    browse_input(app, Action::Right);
    browse_input(app, Action::Right);
    EXPECT_EQ(selected_browse_id(app), "g11");
    held.answer();
    EXPECT_EQ(app.browse.results.size(), 12u);
    EXPECT_EQ(selected_browse_id(app), "g11");
    EXPECT_EQ(app.toast->text, "12 games found");

    // Nothing found: the chips take the focus when the answer comes.
    held.search("zebra");
    EXPECT_FALSE(app.browse.chips_focused);
    held.answer();
    EXPECT_TRUE(app.browse.results.empty());
    EXPECT_TRUE(app.browse.chips_focused);
    EXPECT_EQ(app.toast->text, "0 games found");
}

// Results workers started while this lives run as the others do, but the next ones it is asked to
// fail throw in place of making anything, as a worker that runs out of memory would.
class FailingResultsWorkers {
public:
    FailingResultsWorkers() {
        results_worker().set_starter([left = left_](ResultsJob job) {
            const bool fail = *left > 0;
            if (fail) --*left;
            start_worker([job, fail]() mutable {
                if (fail)
                    results_worker().run_with(job, [](ResultsJob&) { throw std::runtime_error("the results worker failed"); });
                else
                    results_worker().run(job);
            });
        });
    }
    ~FailingResultsWorkers() { results_worker().set_starter(nullptr); }
    void fail_next() { ++*left_; }

private:
    std::shared_ptr<int> left_ = std::make_shared<int>(0);
};

// A worker that fails posts an answer all the same: the page stops waiting and makes the results
// itself, so the search counts what it found and Home can take its order from them again. A
// failure of an older request's worker changes nothing.
TEST(BrowseResults, AFailedWorkerEndsTheWait) {
    HeldResults held;
    App& app = held.app();
    app.screen = Screen::Library;
    held.rebuild();
    held.answer();
    ASSERT_EQ(app.browse.results.size(), 12u);

    FailingResultsWorkers failing;
    failing.fail_next();
    held.search("game 1");
    EXPECT_THROW(held.workers.run_all(), std::runtime_error);
    take_browse_results(app);  // what the answer posted does on the UI thread
    EXPECT_FALSE(app.browse.awaited);
    EXPECT_EQ(app.browse.results, (Ids{"g01", "g10", "g11", "g12"}));
    ASSERT_TRUE(app.toast);
    EXPECT_EQ(app.toast->text, "4 games found");

    // Without a filter the results are the library's order, which Home reads once they are made.
    failing.fail_next();
    held.search("");
    EXPECT_EQ(browse_results_as_library_order(app), nullptr) << "while they are on their way";
    EXPECT_THROW(held.workers.run_all(), std::runtime_error);
    take_browse_results(app);
    EXPECT_FALSE(app.browse.awaited);
    EXPECT_NE(browse_results_as_library_order(app), nullptr);
    EXPECT_EQ(app.browse.results.size(), 12u);

    // An older request's worker failing after the newest answered changes nothing.
    failing.fail_next();
    held.search("game 0");
    held.search("game 02");
    held.answer();
    EXPECT_EQ(app.browse.results, (Ids{"g02"}));
    app.toast.reset();
    EXPECT_THROW(held.workers.run_all(), std::runtime_error);
    take_browse_results(app);
    EXPECT_FALSE(app.browse.awaited);
    EXPECT_EQ(app.browse.results, (Ids{"g02"}));
    EXPECT_FALSE(app.toast);
}

// The same with real threads behind the workers' own guard: the failure is logged and the page's
// wait ends. The threads are joined before the test's clock goes: the failed one still logs after
// the page has its answer.
TEST(BrowseResults, AFailedWorkerThreadEndsTheWait) {
    HomeRig rig(home_config(numbered_games(5)));
    App& app = rig.app();
    std::vector<std::unique_ptr<JoinedWorker>> threads;
    set_worker_starter([&](std::function<void()> body) { threads.push_back(std::make_unique<JoinedWorker>(std::move(body))); });
    app.browse.worker_from = 0;
    FailingResultsWorkers failing;
    failing.fail_next();
    app.browse.query = "game 03";
    rebuild_browse(app);
    const bool settled = settle_browse_results(app);
    threads.clear();
    set_worker_starter(nullptr);
    ASSERT_TRUE(settled);
    EXPECT_FALSE(app.browse.awaited);
    EXPECT_EQ(app.browse.results, (Ids{"g03"}));
}

TEST(BrowseResults, WithoutAWorkerTheyAreMadeAtOnce) {
    HomeRig rig(home_config(numbered_games(3)));
    App& app = rig.app();
    app.browse.worker_from = 0;
    RefusedWorkers refused;
    app.browse.query = "game 02";
    rebuild_browse(app);
    EXPECT_EQ(refused.tries(), 1);
    EXPECT_FALSE(app.browse.awaited);
    EXPECT_EQ(app.browse.results, (Ids{"g02"}));
}

}  // namespace
