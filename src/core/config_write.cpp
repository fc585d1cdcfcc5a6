#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <variant>

#include <fmt/format.h>

#include "core/config.h"
#include "core/config_fields.h"
#include "core/config_json.h"
#include "core/datadir.h"
#include "core/log.h"
#include "core/pathutil.h"
#include "core/save_queue.h"
#include "platform/env.h"
#include "platform/fs.h"

namespace {

// Shortest digits from std::to_chars, laid out as the JSON library has always laid out floats in
// config.json: plain decimals while the point falls at most 15 digits after the first digit or at
// most 4 zeros before it, always with a fraction ("3.0"); beyond that one digit, the rest as a
// fraction, and a signed exponent of two digits or more ("1e-07", "1.7976931348623157e+308").
// The layout is kept so that files written before read and compare as they did.
char* json_float_chars(char* out, double x) {
    if (std::signbit(x)) {
        *out++ = '-';
        x = -x;
    }
    if (x == 0) return std::copy_n("0.0", 3, out);
    char sci[32];
    const char* sci_end = std::to_chars(sci, sci + sizeof sci, x, std::chars_format::scientific).ptr;
    const char* e = std::find(static_cast<const char*>(sci), sci_end, 'e');
    char digits[24];
    int k = 0;
    for (const char* p = sci; p != e; ++p)
        if (*p != '.') digits[k++] = *p;
    int exponent = 0;
    std::from_chars(e + 1 + (e[1] == '+'), sci_end, exponent);
    const int n = exponent + 1;  // where the point falls, counted from the first digit
    constexpr int kMinPoint = -4, kMaxPoint = 15;
    if (k <= n && n <= kMaxPoint) {
        out = std::copy_n(digits, k, out);
        out = std::fill_n(out, n - k, '0');
        return std::copy_n(".0", 2, out);
    }
    if (0 < n && n <= kMaxPoint) {
        out = std::copy_n(digits, n, out);
        *out++ = '.';
        return std::copy_n(digits + n, k - n, out);
    }
    if (kMinPoint < n && n <= 0) {
        out = std::copy_n("0.", 2, out);
        out = std::fill_n(out, -n, '0');
        return std::copy_n(digits, k, out);
    }
    *out++ = digits[0];
    if (k > 1) {
        *out++ = '.';
        out = std::copy_n(digits + 1, k - 1, out);
    }
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) *out++ = '0';
    return std::to_chars(out, out + 4, magnitude).ptr;
}

// config.json written straight from the record, byte for byte what dump_json_pretty makes of
// config_to_json but for floats the library prints longer than their shortest form, without
// building the document first: with 10,000 games the document alone costs more than the writing.
class PrettyText {
public:
    std::string out;

    void open_object() { open('{'); }
    void close_object() { close('}'); }
    void open_array() { open('['); }
    void close_array() { close(']'); }

    // Starts a member of the open object; its value follows.
    void key(std::string_view k) {
        next();
        text(k);
        out += ": ";
    }
    // Starts an element of the open array; its value follows.
    void element() { next(); }

    void text(std::string_view s) {
        // Printable ASCII needs only its quotes and backslashes escaped; anything else (control
        // characters, other scripts, broken UTF-8) goes through the library's own escaping.
        for (char c : s)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x80) {
                out += Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
                return;
            }
        out += '"';
        for (char c : s) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    void boolean(bool b) { out += b ? "true" : "false"; }
    void integer(int64_t n) {
        char buf[24];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
        out.append(buf, end);
    }
    void real(double x) {
        if (!std::isfinite(x)) {
            out += "null";
            return;
        }
        char buf[40];
        out.append(buf, json_float_chars(buf, x));
    }
    void texts(const std::vector<std::string>& items) {
        open_array();
        for (const std::string& s : items) {
            element();
            text(s);
        }
        close_array();
    }

private:
    void open(char c) {
        out += c;
        empty_.push_back(true);
    }
    void close(char c) {
        const bool empty = empty_.back();
        empty_.pop_back();
        if (!empty) {
            out += '\n';
            out.append(2 * empty_.size(), ' ');
        }
        out += c;
    }
    void next() {
        if (!empty_.back()) out += ',';
        empty_.back() = false;
        out += '\n';
        out.append(2 * empty_.size(), ' ');
    }

    std::vector<bool> empty_;  // per open object or array: nothing in it yet
};

// The document config_to_json returns, built through the same calls as PrettyText's text.
class DocumentBuilder {
public:
    Json root;

    void open_object() { open(Json::object()); }
    void close_object() { open_.pop_back(); }
    void open_array() { open(Json::array()); }
    void close_array() { open_.pop_back(); }
    void key(std::string_view k) { key_ = k; }
    void element() {}

    void text(std::string_view s) { put(std::string(s)); }
    void boolean(bool b) { put(b); }
    void integer(int64_t n) { put(Json::number_integer_t(n)); }
    // Times and play times are always floats in the file, so 0 is written as 0.0.
    void real(double x) { put(Json::number_float_t(x)); }
    void texts(const std::vector<std::string>& items) {
        open_array();
        for (const std::string& s : items) put(s);
        close_array();
    }

private:
    Json& put(Json value) {
        if (open_.empty()) return root = std::move(value);
        Json& parent = *open_.back();
        if (parent.is_object()) return parent[std::string(key_)] = std::move(value);
        parent.push_back(std::move(value));
        return parent.back();
    }
    void open(Json value) { open_.push_back(&put(std::move(value))); }

    std::vector<Json*> open_;  // the open objects and arrays, innermost last
    std::string_view key_;
};

template <class Out>
void write_game(Out& w, const GameEntry& g) {
    w.open_object();
    for (const GameField& field : kGameFields) {
        w.key(field.key);
        switch (field.kind) {
            case GameFieldKind::Text: {
                const std::string& text = g.*field.as<std::string>();
                w.text(text.empty() ? field.empty_as : std::string_view(text));
                break;
            }
            case GameFieldKind::LongText: w.text((g.*field.as<SharedText>()).str()); break;
            case GameFieldKind::Categories: w.texts(g.*field.as<std::vector<std::string>>()); break;
            case GameFieldKind::Favourite: w.boolean(g.*field.as<bool>()); break;
            case GameFieldKind::Time: w.real(g.*field.as<double>()); break;
            case GameFieldKind::Count: w.integer(g.*field.as<int64_t>()); break;
        }
    }
    w.close_object();
}

// The library as the writer sees it: shared records that nothing changes, in blocks that
// snapshots share while none of their records changed. Telling the writer of a change to one game
// copies one block and the list of blocks, so a save costs what changed rather than the library's
// size.
constexpr size_t kRecordBlock = 256;
using GameRecord = std::shared_ptr<const GameEntry>;
using RecordBlock = std::vector<GameRecord>;

struct SharedGames {
    std::vector<std::shared_ptr<const RecordBlock>> blocks;  // all full but the last
    size_t size = 0;

    const GameRecord& operator[](size_t i) const { return (*blocks[i / kRecordBlock])[i % kRecordBlock]; }
};

template <class F>
void for_each_game(const std::vector<GameEntry>& games, F&& f) {
    for (const GameEntry& g : games) f(g);
}
template <class F>
void for_each_game(const SharedGames& games, F&& f) {
    for (const auto& block : games.blocks)
        for (const GameRecord& g : *block) f(*g);
}

// The library comes from `games` (the config's own games or shared records); the other settings
// from the config.
template <class Out, class Games>
void write_setting(Out& w, const Setting& setting, const Config& c, const Games& games) {
    w.key(setting.key);
    switch (setting.kind) {
        case SettingKind::Games:
            w.open_array();
            for_each_game(games, [&](const GameEntry& g) {
                w.element();
                write_game(w, g);
            });
            w.close_array();
            break;
        case SettingKind::Collections:
            w.open_array();
            for (const Collection& col : c.*setting.as<std::vector<Collection>>()) {
                w.element();
                w.open_object();
                w.key("id"); w.text(col.id);
                w.key("name"); w.text(col.name);
                w.key("games"); w.texts(col.games);
                w.close_object();
            }
            w.close_array();
            break;
        case SettingKind::Flag: w.boolean(c.*setting.as<bool>()); break;
        case SettingKind::Text:
        case SettingKind::Choice: w.text(c.*setting.as<std::string>()); break;
        case SettingKind::Texts: w.texts(c.*setting.as<std::vector<std::string>>()); break;
        case SettingKind::Megabytes: w.integer(c.*setting.as<int64_t>()); break;
        case SettingKind::Scale: w.real(c.*setting.as<double>()); break;
        case SettingKind::Buttons: {
            const ButtonMap& map = c.*setting.as<ButtonMap>();
            w.open_object();
            for (size_t b = 0; b < kPadButtonCount; ++b) {
                w.key(pad_button_key(PadButton(b)));
                w.text(action_name(map.actions[b]));
            }
            w.close_object();
            break;
        }
    }
}

template <class Out, class Games>
void write_config(Out& w, const Config& c, const Games& games) {
    w.open_object();
    for (const Setting& setting : kSettings) write_setting(w, setting, c, games);
    w.close_object();
}

// What a save writes: the settings, and the library as shared records.
struct ConfigSnapshot {
    Config settings;  // its games are left empty
    std::shared_ptr<const SharedGames> games;
};

// The records of the last snapshot and the file it was for, under their lock. They stay for the
// next snapshot of that file, which keeps each game's record while the game is unchanged: the
// price is a copy of the library in memory, without the descriptions, which copies share.
struct LastSnapshot {
    std::string target;
    std::shared_ptr<const SharedGames> games;
};
std::mutex& snapshot_lock() {
    static std::mutex& lock = *new std::mutex;
    return lock;
}
// The records of the last snapshot of config.json in the data folder: none after one of another
// file (another data folder) or before any.
std::shared_ptr<const SharedGames>& last_snapshot_games(const std::string& target) {
    static LastSnapshot& last = *new LastSnapshot;
    if (last.target != target) last = LastSnapshot{target, nullptr};
    return last.games;
}

std::string config_target() { return join_path(data_dir(), "config.json"); }

// The record says what the file would say of the game: equal, a NaN time counting as equal to a
// NaN time.
bool record_matches_game(const GameEntry& record, const GameEntry& game) {
    if (record == game) return true;
    GameEntry a = record, b = game;
    for (double GameEntry::*time : {&GameEntry::playtime, &GameEntry::last_played, &GameEntry::added,
                                    &GameEntry::store_playtime, &GameEntry::store_last_played})
        if (std::isnan(a.*time) && std::isnan(b.*time)) a.*time = b.*time = 0;
    return a == b;
}

// The records for the whole library, each game compared with its record of the last snapshot:
// what a save costs when nobody says what changed.
std::shared_ptr<const SharedGames> compare_every_game(const std::vector<GameEntry>& games,
                                                      const std::shared_ptr<const SharedGames>& last) {
    const SharedGames none;
    const SharedGames& before = last ? *last : none;
    const size_t n = games.size();
    auto out = std::make_shared<SharedGames>();
    out->blocks.reserve((n + kRecordBlock - 1) / kRecordBlock);
    bool changed = !last || n != before.size;
    // Games keep their places unless the library was reordered or changed in the middle; the
    // others are found by id.
    std::unordered_map<std::string_view, size_t> by_id;
    RecordBlock block;
    for (size_t i = 0; i < n; ++i) {
        const GameEntry& game = games[i];
        const GameRecord* kept = nullptr;
        if (i < before.size && before[i]->id == game.id) {
            kept = &before[i];
        } else {
            if (by_id.empty())
                for (size_t k = 0; k < before.size; ++k) by_id.try_emplace(before[k]->id, k);
            if (auto found = by_id.find(game.id); found != by_id.end()) kept = &before[found->second];
        }
        block.push_back(kept && **kept == game ? *kept : std::make_shared<const GameEntry>(game));
        if (block.size() < kRecordBlock && i + 1 < n) continue;
        // A block whose records are all the ones before stays the one before.
        const size_t b = i / kRecordBlock;
        if (b < before.blocks.size() && *before.blocks[b] == block) {
            out->blocks.push_back(before.blocks[b]);
        } else {
            out->blocks.push_back(std::make_shared<const RecordBlock>(std::move(block)));
            changed = true;
        }
        block = RecordBlock();
        block.reserve(kRecordBlock);
    }
    out->size = n;
    return changed ? out : last;
}

// The last snapshot's records with the record of the game at `place` made anew.
std::shared_ptr<const SharedGames> replace_one_game(const SharedGames& last, size_t place, const GameEntry& game) {
    auto out = std::make_shared<SharedGames>(last);
    auto block = std::make_shared<RecordBlock>(*last.blocks[place / kRecordBlock]);
    (*block)[place % kRecordBlock] = std::make_shared<const GameEntry>(game);
    out->blocks[place / kRecordBlock] = std::move(block);
    return out;
}

// The records a save hands over, for the change the caller names: everything, the settings alone,
// or the game `changed` of config.games. A change named that the last snapshot cannot have come
// before (another number of games, another game at the place) is taken as everything. Called with
// the snapshot lock held.
std::shared_ptr<const SharedGames> snapshot_games(const Config& config, SaveChange change, const GameEntry* changed,
                                                  const std::string& target) {
    std::shared_ptr<const SharedGames>& last = last_snapshot_games(target);
    const size_t n = config.games.size();
    const bool same_size = last && last->size == n;
    const std::less<const GameEntry*> before;
    const bool in_library = changed && !before(changed, config.games.data()) && before(changed, config.games.data() + n);
    const size_t place = in_library ? size_t(changed - config.games.data()) : n;
    if (change == SaveChange::Settings && same_size) {
        // The library is the one of the last save.
    } else if (in_library && same_size && (*last)[place]->id == changed->id) {
        last = replace_one_game(*last, place, *changed);
    } else {
        last = compare_every_game(config.games, last);
    }
    return last;
}

// A caller that names less than it changed loses the rest of its change without a word, the
// records of the save before being written again. Comparing every game costs a pass over the
// library at every save, so the check runs only where it was asked for.
struct SaveCheckState {
    std::mutex lock;
    std::shared_ptr<const SaveCheckFailed> on_failure;
};

// No line of its own on the standard error: the log echoes it there.
[[noreturn]] void end_on_failed_save_check(const std::string& why) {
    log_error(why);
    std::abort();
}

SaveCheckState& save_check_state() {
    static SaveCheckState& state = *[] {
        auto* made = new SaveCheckState;
        if (env_var("URVO_CHECK_SAVES")) made->on_failure = std::make_shared<const SaveCheckFailed>(end_on_failed_save_check);
        return made;
    }();
    return state;
}

std::shared_ptr<const SaveCheckFailed> installed_save_check() {
    SaveCheckState& state = save_check_state();
    std::lock_guard guard(state.lock);
    return state.on_failure;
}

// What the records leave out of the library, or nothing when they are the library.
std::string records_left_behind(const std::vector<GameEntry>& games, const SharedGames& records) {
    if (records.size != games.size())
        return fmt::format("A save of config.json hands over {} games of a library of {}", records.size, games.size());
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < games.size(); ++i)
        if (!record_matches_game(*records[i], games[i]) && differ++ == 0) first = i;
    if (differ == 0) return {};
    return fmt::format("A save of config.json named less than it changed: {} of its {} games would be written as they "
                       "were before, the first the game {} at {}",
                       differ, games.size(), games[first].id, first);
}

// The snapshot of the config, for the change the caller names (see snapshot_games).
std::shared_ptr<const ConfigSnapshot> take_snapshot(const Config& config, SaveChange change,
                                                    const GameEntry* changed, const std::string& target) {
    auto snapshot = std::make_shared<ConfigSnapshot>();
    snapshot->settings = config_settings(config);
    const std::shared_ptr<const SaveCheckFailed> check = installed_save_check();
    std::string failed;
    {
        std::lock_guard guard(snapshot_lock());
        snapshot->games = snapshot_games(config, change, changed, target);
        if (check) failed = records_left_behind(config.games, *snapshot->games);
    }
    if (!failed.empty()) (*check)(failed);
    return snapshot;
}

}  // namespace

std::string json_float_text(double x) {
    if (!std::isfinite(x)) return "null";
    char buf[40];
    return std::string(buf, json_float_chars(buf, x));
}

std::string config_text(const Config& c) {
    PrettyText w;
    w.out.reserve(1024 + c.games.size() * 640);
    write_config(w, c, c.games);
    return std::move(w.out);
}

namespace {

std::string snapshot_text(const ConfigSnapshot& snapshot) {
    PrettyText w;
    w.out.reserve(1024 + snapshot.games->size * 640);
    write_config(w, snapshot.settings, *snapshot.games);
    return std::move(w.out);
}

}  // namespace

std::string dump_json_pretty(const Json& value) {
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string dump_json_compact(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json config_to_json(const Config& c) {
    DocumentBuilder w;
    write_config(w, c, c.games);
    return std::move(w.root);
}

Config config_settings(const Config& config) {
    Config settings;
    for (const Setting& setting : kSettings)
        if (setting.kind != SettingKind::Games)
            std::visit([&](auto member) { settings.*member = config.*member; }, setting.member);
    return settings;
}

void keep_snapshot_base(const Config& config) {
    (void)take_snapshot(config, SaveChange::Everything, nullptr, config_target());
}

void offer_snapshot_records(size_t from, std::vector<std::shared_ptr<const GameEntry>> records) {
    const std::string target = config_target();
    std::lock_guard guard(snapshot_lock());
    std::shared_ptr<const SharedGames>& last = last_snapshot_games(target);
    if (!last || last->size < from) return;
    auto games = std::make_shared<SharedGames>();
    // The whole blocks before `from` are shared; the rest is laid out in blocks afresh.
    const size_t whole = from / kRecordBlock;
    games->blocks.assign(last->blocks.begin(), last->blocks.begin() + ptrdiff_t(whole));
    RecordBlock rest;
    for (size_t i = whole * kRecordBlock; i < from; ++i) rest.push_back((*last)[i]);
    for (auto& record : records)
        if (record) rest.push_back(std::move(record));
    for (size_t i = 0; i < rest.size(); i += kRecordBlock)
        games->blocks.push_back(std::make_shared<const RecordBlock>(rest.begin() + ptrdiff_t(i),
                                                                    rest.begin() + ptrdiff_t(std::min(i + kRecordBlock, rest.size()))));
    games->size = whole * kRecordBlock + rest.size();
    last = std::move(games);
}

namespace {

void hand_over_config(const Config& config, SaveChange change, const GameEntry* changed) {
    const std::string dir = data_dir();
    // Through the temporary file a crash at any moment leaves either the old file or the new one,
    // never a truncated one.
    SaveJob job;
    job.target = join_path(dir, "config.json");
    job.temp = join_path(dir, "config.tmp");
    job.access = Access::Private;
    // The writer makes the text from a snapshot: with a large library the text costs the most, and
    // the snapshot is all the UI thread waits for.
    job.text = [dir, target = job.target, snapshot = take_snapshot(config, change, changed, job.target)]()
        -> std::expected<std::string, std::string> {
        (void)create_dirs(dir, Access::Private);
        // Windows will not replace a read-only file; the rename here would, so the save stops first.
        if (is_read_only(target)) return std::unexpected(os_error_text(EACCES));
        std::string text = snapshot_text(*snapshot);
        // The next start would refuse a larger file and begin afresh: the file on the disk stays as it is.
        if (text.size() > kOwnDataFileCap) return std::unexpected(os_error_text(EFBIG));
        return text;
    };
    job.finished = [](const std::expected<void, std::string>& done) {
        if (!done) log_error("Could not save config: " + done.error());
    };
    queue_save(std::move(job));
}

}  // namespace

void set_save_check(SaveCheckFailed on_failure) {
    SaveCheckState& state = save_check_state();
    std::lock_guard guard(state.lock);
    state.on_failure = on_failure ? std::make_shared<const SaveCheckFailed>(std::move(on_failure)) : nullptr;
}

void save_config(const Config& config, SaveChange change) { hand_over_config(config, change, nullptr); }

void save_config(const Config& config, const GameEntry* changed) {
    hand_over_config(config, SaveChange::Everything, changed);
}
