// Ends a child that keeps saving with SIGKILL at random moments, again and again, and checks after
// every kill that nothing the child had saved is lost and nothing is left half written.
//
//   crash_saves config KILLS [FOLDER]     config.json with 2,000 games, saved in a loop
//   crash_saves profiles KILLS [FOLDER]   profiles.db while sessions are recorded and profiles made
//
// The child reports each save it finished on its standard output; after the kill the parent opens
// what is on disk the way the launcher does and compares. config.json is saved as the launcher
// saves it, through the writer thread: the child hands over saves one after the other and waits
// for the writer after every third, so kills land while saves wait, coalesce and are written. The data folder is FOLDER (kept) or a
// fresh temporary one (removed at the end). Only the tool's own children are ever killed.
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/config.h"
#include "core/datadir.h"
#include "core/game.h"
#include "core/save_queue.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "profiles/db.h"
#include "profiles/store.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr size_t kGames = 2000;
// Each session lasts two minutes: two credits, and fifty more for a profile's first of a game.
constexpr double kSessionSeconds = 120;
constexpr int kGamesPlayed = 3;

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "crash_saves: %s\n", why.c_str());
    std::exit(1);
}

void report(const std::string& line) {
    std::string text = line + "\n";
    if (::write(1, text.data(), text.size()) != ssize_t(text.size())) std::exit(2);
}

// ---- config.json ----

// The library of one save: the same 2,000 games each time, every play count equal to the version.
Config library_of(int64_t version) {
    Config config = default_config();
    for (size_t i = 0; i < kGames; ++i) {
        GameEntry game;
        game.id = fmt::format("{:012x}", i + 1);
        game.name = fmt::format("Game number {} with a longer name to make the file bigger", i);
        game.path = fmt::format("C:\\Games\\Game {}\\game.exe", i);
        game.source = "manual";
        game.description = std::string(40, 'd');
        game.added = 1700000000.0 + double(i);
        game.play_count = version;
        config.games.push_back(std::move(game));
    }
    return config;
}

// The version the saved library holds, or why it is not a whole library of one save.
std::expected<int64_t, std::string> saved_version(const std::string& data) {
    const std::string file = data + "/config.json";
    if (!fs::exists(file)) return 0;
    Config config = default_config();
    if (auto loaded = load_config(config, file); !loaded) return std::unexpected("unreadable: " + loaded.error());
    if (config.games.size() != kGames) return std::unexpected(fmt::format("{} games instead of {}", config.games.size(), kGames));
    const int64_t version = config.games.front().play_count;
    for (size_t i = 0; i < kGames; ++i) {
        const GameEntry& game = config.games[i];
        if (game.id != fmt::format("{:012x}", i + 1)) return std::unexpected("a game is missing or out of place: " + game.id);
        if (game.play_count != version) return std::unexpected("games of two saves are mixed");
    }
    return version;
}

// "h N": save N was handed to the writer; "w N": every save up to N is on the disk.
int config_child(const std::string& data) {
    auto start = saved_version(data);
    if (!start) fail("the child found " + start.error());
    for (int64_t version = *start + 1;; ++version) {
        save_config(library_of(version));
        report(fmt::format("h {}", version));
        if (version % 3 == 0) {
            wait_for_saves();
            report(fmt::format("w {}", version));
        }
    }
}

// ---- profiles.db ----

struct DbFacts {
    std::set<int64_t> profiles, sessions;
};

std::expected<DbFacts, std::string> read_db(const std::string& data) {
    auto db = ProfileDb::open(data + "/profiles.db");
    if (!db) return std::unexpected("cannot open: " + db.error().message);
    auto check = db->prepare("PRAGMA integrity_check");
    if (!check || !check->step().value_or(false)) return std::unexpected(std::string("integrity_check gave no answer"));
    if (std::string answer = check->column_text(0); answer != "ok") return std::unexpected("integrity_check: " + answer);
    DbFacts facts;
    auto profiles = db->prepare("SELECT id, credits FROM profiles");
    if (!profiles) return std::unexpected(profiles.error().message);
    while (profiles->step().value_or(false)) {
        const int64_t id = profiles->column_int(0), credits = profiles->column_int(1);
        facts.profiles.insert(id);
        // The credits of every session went in with it, or neither did.
        auto played = db->prepare("SELECT COUNT(*), COUNT(DISTINCT game_id) FROM sessions WHERE profile_id = ?1");
        if (!played || !first_row(*played, id)) return std::unexpected(std::string("cannot count sessions"));
        const int64_t expected = 100 + played->column_int(0) * 2 + played->column_int(1) * 50;
        if (credits != expected)
            return std::unexpected(fmt::format("profile {} has {} credits, its sessions make {}", id, credits, expected));
    }
    auto sessions = db->prepare("SELECT id FROM sessions");
    if (!sessions) return std::unexpected(sessions.error().message);
    while (sessions->step().value_or(false)) facts.sessions.insert(sessions->column_int(0));
    return facts;
}

int profiles_child(const std::string& data) {
    auto db = ProfileDb::open(data + "/profiles.db");
    if (!db) fail("the child cannot open the database: " + db.error().message);
    auto facts = read_db(data);
    if (!facts) fail("the child found " + facts.error());
    int64_t profile = facts->profiles.empty() ? 0 : *facts->profiles.rbegin();
    for (int64_t turn = int64_t(facts->sessions.size());; ++turn) {
        if (profile == 0 || turn % 8 == 0) {
            auto made = create_profile(*db, fmt::format("Player {}", facts->profiles.size() + size_t(turn)), "secret",
                                       turn, false);
            if (!made) fail("cannot create a profile: " + made.error());
            profile = made->id;
            facts->profiles.insert(profile);
            report(fmt::format("p {}", profile));
        }
        const std::string game = fmt::format("game{}", turn % kGamesPlayed);
        if (auto recorded = record_session(*db, profile, game, "A game", kSessionSeconds); !recorded)
            fail("cannot record a session: " + recorded.error().message);
        report(fmt::format("s {}", db->last_insert_rowid()));
    }
}

// ---- the parent ----

struct Child {
    PipedChild piped;
    std::string said;
};

// Lines the child finished writing.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        out.push_back(text.substr(start, end - start));
    return out;
}

int run(const std::string& mode, int kills, const std::string& data) {
    const std::string self = fs::read_symlink("/proc/self/exe");
    ::setenv("URVO_DATA_DIR", data.c_str(), 1);
    std::mt19937_64 random(std::random_device{}());
    // Kill moments spread over the child's start and its first saves. How long those take is
    // learnt as the kills go, so the kills keep landing inside saves on a slow or a fast disk.
    double first_ms = 300, per_save_ms = 30;
    int64_t config_version = 0;
    std::set<int64_t> profiles, sessions;
    int during_saves = 0;

    for (int kill = 1; kill <= kills; ++kill) {
        auto child = spawn_piped(self, {"--child", mode, data});
        if (!child) fail("cannot start the child: " + child.error().text);
        const auto started = std::chrono::steady_clock::now();
        const double span_ms = first_ms + 6 * per_save_ms;
        const auto at = started + std::chrono::microseconds(int64_t(
                                      std::uniform_real_distribution<double>(0, span_ms * 1000)(random)));
        std::string said;
        std::optional<double> first_seen;
        size_t seen_lines = 0;
        while (std::chrono::steady_clock::now() < at) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(at - std::chrono::steady_clock::now());
            const bool open = child->out.read_some(said, std::clamp(left, 0ms, 5ms), 64 << 20);
            const size_t now_lines = size_t(std::count(said.begin(), said.end(), '\n'));
            if (now_lines > seen_lines) {
                const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
                if (!first_seen) first_seen = ms;
                per_save_ms = seen_lines ? 0.8 * per_save_ms + 0.2 * (ms - *first_seen) / double(now_lines - 1) : per_save_ms;
                seen_lines = now_lines;
            }
            if (!open) break;
        }
        // A child slower to its first save than guessed would otherwise be killed before it every time.
        if (first_seen) first_ms = 0.8 * first_ms + 0.2 * *first_seen;
        else first_ms *= 1.1;
        if (!child->process.end_by_force() && !child->process.running()) {
            std::string err = child->err.read_to_end(1 << 20);
            fail(fmt::format("kill {}: the child ended by itself: {}", kill, err));
        }
        child->process.wait_for(60s);
        said += child->out.read_to_end(64 << 20);
        const auto lines = lines_of(said);
        if (!lines.empty()) ++during_saves;

        if (mode == "config") {
            // The file may hold any save from the last one known written to one past the last
            // handed over (handed over but not yet reported), never an older one than before.
            int64_t written = config_version, handed = config_version;
            for (const std::string& line : lines) (line[0] == 'w' ? written : handed) = std::stoll(line.substr(2));
            auto version = saved_version(data);
            if (!version) fail(fmt::format("kill {}: config.json is {}", kill, version.error()));
            if (*version < written || *version > handed + 1)
                fail(fmt::format("kill {}: config.json holds save {}, the child had written save {} and handed over {}",
                                 kill, *version, written, handed));
            config_version = *version;
        } else {
            for (const std::string& line : lines) (line[0] == 'p' ? profiles : sessions).insert(std::stoll(line.substr(2)));
            auto facts = read_db(data);
            if (!facts) fail(fmt::format("kill {}: profiles.db: {}", kill, facts.error()));
            for (int64_t id : profiles)
                if (!facts->profiles.contains(id)) fail(fmt::format("kill {}: profile {} was lost", kill, id));
            for (int64_t id : sessions)
                if (!facts->sessions.contains(id)) fail(fmt::format("kill {}: session {} was lost", kill, id));
            profiles = facts->profiles;
            sessions = facts->sessions;
        }
    }
    if (mode == "config")
        std::printf("crash_saves: config.json survived %d kills (%d of them after saves had begun), %lld saves\n", kills,
                    during_saves, (long long)config_version);
    else
        std::printf("crash_saves: profiles.db survived %d kills (%d of them after saves had begun), %zu profiles, "
                    "%zu sessions\n",
                    kills, during_saves, profiles.size(), sessions.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "--child") {
        if (args[1] == "config") return config_child(args[2]);
        if (args[1] == "profiles") return profiles_child(args[2]);
    }
    if (args.size() < 2 || (args[0] != "config" && args[0] != "profiles")) {
        std::fprintf(stderr, "usage: crash_saves config|profiles KILLS [FOLDER]\n");
        return 2;
    }
    const int kills = std::stoi(args[1]);
    std::string data;
    bool own = args.size() < 3;
    if (own) {
        std::string tmpl = (fs::temp_directory_path() / "urvo-crash-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) fail("cannot make a temporary folder");
        data = tmpl;
    } else {
        data = fs::absolute(args[2]).string();
        fs::create_directories(data);
    }
    const int code = run(args[0], kills, data);
    if (own) fs::remove_all(data);
    return code;
}
