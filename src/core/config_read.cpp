#include <fmt/format.h>

#include <array>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <locale.h>
#include <optional>
#include <unordered_set>

#include "core/config.h"
#include "core/config_json.h"
#include "core/datadir.h"
#include "core/json_quick.h"
#include "core/log.h"
#include "core/pathutil.h"
#include "core/unicode.h"
#include "core/utf8.h"
#include "platform/fs.h"

// ---------------------------------------------------------------------------------------------
// Parsing

namespace {

// Hands the parser one byte at a time and remembers which byte it read last, so that errors
// found while building the value (too deep, number out of range) get a position too.
struct TrackingIter {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    const char* p = nullptr;
    const char** last = nullptr;

    reference operator*() const {
        *last = p;
        return *p;
    }
    TrackingIter& operator++() {
        ++p;
        return *this;
    }
    TrackingIter operator++(int) {
        TrackingIter old = *this;
        ++p;
        return old;
    }
    bool operator==(const TrackingIter& other) const { return p == other.p; }
};

std::string position_text(std::string_view text, size_t offset) {
    if (offset > text.size()) offset = text.size();
    size_t line = 1;
    size_t line_start = 0;
    for (size_t i = 0; i < offset; ++i)
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    size_t column = utf8_length(text.substr(line_start, offset - line_start)) + 1;
    return fmt::format(" at line {} column {}", line, column);
}

// "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error ..." keeps
// only the library's description; the position is added in our own form.
std::string parser_description(const std::string& what) {
    std::string_view text = what;
    if (size_t heading = text.find("] "); text.starts_with("[json.exception.") && heading != std::string_view::npos)
        text.remove_prefix(heading + 2);
    if (text.starts_with("parse error"))
        if (size_t colon = text.find(": "); colon != std::string_view::npos) text.remove_prefix(colon + 2);
    return std::string(text);
}

class DomBuilder {
public:
    DomBuilder(std::string_view text, const char** last_read) : text_(text), last_read_(last_read) {}

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool v) { return put(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
    bool number_float(Json::number_float_t v, const std::string&) { return put(Json(v)); }
    bool string(std::string& v) { return put(Json(std::move(v))); }
    bool binary(Json::binary_t&) { return fail("unexpected binary value"); }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool key(std::string& k) {
        key_ = std::move(k);
        return true;
    }
    bool end_object() {
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_array() {
        stack_.pop_back();
        return true;
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
        size_t offset = position > 0 ? position - 1 : 0;
        // The library reports a number too large for a 64-bit float (406) with the whole token.
        std::string description = ex.id == 406 ? "number out of range" : parser_description(ex.what());
        error_ = description + position_text(text_, offset);
        return false;
    }

    // Any value that is not an array or object.
    bool value(Json v) { return put(std::move(v)); }

    Json take_root() { return std::move(root_); }
    const std::string& error() const { return error_; }

private:
    size_t last_offset() const { return *last_read_ ? size_t(*last_read_ - text_.data()) : 0; }

    bool fail(std::string_view description) {
        error_ = std::string(description) + position_text(text_, last_offset());
        return false;
    }

    Json* place(Json value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json& top = *stack_.back();
        if (top.is_array()) {
            top.push_back(std::move(value));
            return &top.back();
        }
        Json& slot = top[key_];
        slot = std::move(value);
        return &slot;
    }

    bool put(Json value) {
        place(std::move(value));
        return true;
    }

    bool open(Json container) {
        if (int(stack_.size()) >= kJsonDepthLimit) return fail("recursion limit exceeded");
        Json* placed = place(std::move(container));
        // Room for a game's members at once: growing member by member moves every member along
        // several times.
        if (placed->is_object()) placed->get_ref<Json::object_t&>().reserve(kMembersAtOnce);
        stack_.push_back(placed);
        return true;
    }

    static constexpr size_t kMembersAtOnce = 20;

    std::string_view text_;
    const char** last_read_;
    Json root_;
    std::vector<Json*> stack_;
    std::string key_;
    std::string error_;
};

}  // namespace

std::expected<Json, std::string> parse_json(std::string_view text) {
    // The quick reader hands the builder the very events the library's parser would, and leaves
    // every text it does not take (all broken ones among them) to that parser, whose messages and
    // positions are the ones the user sees.
    try {
        const char* last_read = nullptr;
        DomBuilder builder(text, &last_read);
        if (json_quick::sax_parse(text, builder)) return builder.take_root();
    } catch (const std::exception&) {
        // Out of memory, say: the library's parser meets it again and reports it as it does.
    }
    return parse_json_by_library(text);
}

std::expected<Json, std::string> parse_json_by_library(std::string_view text) {
    const char* last_read = nullptr;
    DomBuilder builder(text, &last_read);
    TrackingIter first{text.data(), &last_read};
    TrackingIter last{text.data() + text.size(), &last_read};
    bool ok = false;
    try {
        ok = Json::sax_parse(first, last, &builder);
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    if (!ok) return std::unexpected(builder.error().empty() ? std::string("invalid JSON") : builder.error());
    return builder.take_root();
}

// ---------------------------------------------------------------------------------------------
// Lenient value readers

std::string json_value_text(const Json* value) {
    if (!value || value->is_null()) return {};
    if (value->is_boolean()) return value->get<bool>() ? "true" : "";
    if (value->is_number()) {
        if (value->get<double>() == 0) return {};
        return dump_json_compact(*value);
    }
    if (value->is_string()) return value->get<std::string>();
    if (value->empty()) return {};
    return dump_json_compact(*value);
}

std::vector<std::string> json_string_list(const Json& value, std::vector<std::string> fallback) {
    if (!value.is_array()) return fallback;
    std::vector<std::string> out;
    out.reserve(value.size());
    for (const Json& item : value) out.push_back(item.is_string() ? item.get<std::string>() : dump_json_compact(item));
    return out;
}

std::vector<Collection> read_collections(const Json& value) {
    std::vector<Collection> out;
    if (!value.is_array()) return out;
    for (const Json& item : value) {
        if (!item.is_object()) continue;
        auto name_it = item.find("name");
        auto id_it = item.find("id");
        Collection c;
        c.name = std::string(trim_white_space(json_value_text(name_it != item.end() ? &*name_it : nullptr)));
        if (c.name.empty()) continue;
        c.id = json_value_text(id_it != item.end() ? &*id_it : nullptr);
        if (auto games = item.find("games"); games != item.end() && games->is_array())
            for (const Json& g : *games)
                if (g.is_string()) c.games.push_back(g.get<std::string>());
        out.push_back(std::move(c));
    }
    return out;
}

namespace {

const Json* member(const Json& object, std::string_view key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

Json* member(Json& object, std::string_view key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

bool truthy(const Json& v) {
    if (v.is_null()) return false;
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0;
    if (v.is_string()) return !v.get_ref<const std::string&>().empty();
    return !v.empty();
}

locale_t c_locale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return loc;
}

// Optional sign, then inf/infinity/nan in any case, or digits with an optional point (at least
// one digit on either side) and an optional exponent.
std::optional<double> parse_decimal(std::string_view s) {
    std::string_view body = s;
    bool negative = false;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (ascii_iequal(body, "inf") || ascii_iequal(body, "infinity"))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (ascii_iequal(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
    size_t i = 0, digits = 0;
    auto is_digit = [&](size_t k) { return k < body.size() && body[k] >= '0' && body[k] <= '9'; };
    while (is_digit(i)) ++i, ++digits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (is_digit(i)) ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
        if (!is_digit(i)) return std::nullopt;
        while (is_digit(i)) ++i;
    }
    if (i != body.size()) return std::nullopt;
    std::string copy(s);
    return strtod_l(copy.c_str(), nullptr, c_locale());
}

// Numbers as 64-bit floats, true 1, false 0, a text that reads as a decimal number; else none.
std::optional<double> json_number(const Json& v) {
    if (v.is_number()) return v.get<double>();
    if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
    if (v.is_string()) return parse_decimal(trim_white_space(v.get_ref<const std::string&>()));
    return std::nullopt;
}

int64_t saturating_i64(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    if (x <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return int64_t(x);
}

double finite_time(const Json* v) {
    if (!v) return 0;
    auto x = json_number(*v);
    if (!x || !std::isfinite(*x)) return 0;
    return *x;
}

int64_t read_play_count(const Json* v) {
    if (!v) return 0;
    if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
    if (v->is_number()) return saturating_i64(v->get<double>());
    if (!v->is_string()) return 0;
    std::string_view s = trim_white_space(v->get_ref<const std::string&>());
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return 0;
    // Accumulate toward the sign so that the most negative value still fits.
    int64_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return 0;
        int d = c - '0';
        if (negative) {
            if (n < (std::numeric_limits<int64_t>::min() + d) / 10) return 0;
            n = n * 10 - d;
        } else {
            if (n > (std::numeric_limits<int64_t>::max() - d) / 10) return 0;
            n = n * 10 + d;
        }
    }
    return n;
}

bool read_favourite(const Json* v) {
    if (!v || v->is_null()) return false;
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_number()) return v->get<double>() != 0;
    if (v->is_string()) return !v->get_ref<const std::string&>().empty();
    return true;  // any array or object, even an empty one
}

std::string path_value_text(const Json* v) {
    if (!v || v->is_null()) return {};
    if (v->is_string()) return v->get<std::string>();
    return dump_json_compact(*v);
}

void read_bool(const Json& obj, std::string_view key, bool& field) {
    if (const Json* v = member(obj, key)) field = truthy(*v);
}

void read_text(const Json& obj, std::string_view key, std::string& field) {
    if (const Json* v = member(obj, key); v && v->is_string()) field = v->get<std::string>();
}

void keep_if_listed(std::string& field, const std::vector<std::string>& choices, const char* fallback) {
    for (const std::string& c : choices)
        if (c == field) return;
    field = fallback;
}

ButtonMap read_button_map(const Json& v) {
    ButtonMap map = default_button_map();
    if (!v.is_object()) return map;
    for (auto it = v.begin(); it != v.end(); ++it) {
        if (!it.value().is_string()) continue;
        auto action = action_from_name(it.value().get_ref<const std::string&>());
        if (!action || !action_allowed_on_button(*action)) continue;
        for (size_t b = 0; b < kPadButtonCount; ++b)
            if (pad_button_key(PadButton(b)) == it.key()) map.actions[b] = *action;
    }
    bool has_accept = false, has_back = false;
    for (Action a : map.actions) {
        has_accept = has_accept || a == Action::Accept;
        has_back = has_back || a == Action::Back;
    }
    return has_accept && has_back ? map : default_button_map();
}

double nearest_ui_scale(double x) {
    const auto& steps = ui_scale_steps();
    double best = steps[0];
    double best_distance = std::fabs(steps[0] - x);
    for (double step : steps) {
        double d = std::fabs(step - x);
        if (d < best_distance) {
            best = step;
            best_distance = d;
        }
    }
    return best;
}

// The members of a game object that the reader looks at.
enum GameKey : uint8_t {
    kId, kName, kPath, kUri, kSource, kKind, kIconPath, kCover, kBackground, kDescription, kArgs,
    kCategories, kFavourite, kPlaytime, kLastPlayed, kAdded, kStorePlaytime, kStoreLastPlayed, kPlayCount,
    kGameKeyCount
};
constexpr std::array<std::string_view, kGameKeyCount> kGameKeyNames = {
    "id", "name", "path", "uri", "source", "kind", "icon_path", "cover", "background", "description", "args",
    "categories", "favourite", "playtime", "last_played", "added", "store_playtime", "store_last_played",
    "play_count"};

std::optional<GameKey> game_key(std::string_view name) {
    for (size_t k = 0; k < kGameKeyCount; ++k)
        if (kGameKeyNames[k] == name) return GameKey(k);
    return std::nullopt;
}

// A game object as the reader sees it: the value of each member it looks at (the last one when a
// key is repeated, as in the document), nothing for an absent member; other members are dropped.
struct RawGame {
    std::array<std::optional<Json>, kGameKeyCount> members;

    Json* operator[](GameKey k) { return members[k] ? &*members[k] : nullptr; }

    static RawGame from_object(Json& object) {
        RawGame game;
        for (auto it = object.begin(); it != object.end(); ++it)
            if (auto k = game_key(it.key())) game.members[*k] = std::move(it.value());
        return game;
    }
};

bool entry_can_start(RawGame& game) {
    const Json* kind = game[kKind];
    if (kind && kind->is_string() && (*kind == "ps3" || *kind == "xbox360")) return true;
    const Json* uri = game[kUri];
    if (uri && truthy(*uri)) return true;
    std::string path = path_value_text(game[kPath]);
    if (is_program_file(path)) return true;
    // A native program's name may have no extension: one that cannot be looked at now (its drive
    // is away) is kept, as a missing .exe is.
    return !path.empty() && lower_extension(path).empty() && !path_exists(path);
}

// The text of json_value_text, moved out of the document when it is a string: the document is
// the reader's own and each member is read once.
std::string take_text(Json* v) {
    if (v && v->is_string()) return std::move(v->get_ref<std::string&>());
    return json_value_text(v);
}

GameEntry read_game(RawGame& game) {
    GameEntry g;
    g.id = take_text(game[kId]);
    g.name = take_text(game[kName]);
    g.path = take_text(game[kPath]);
    g.uri = take_text(game[kUri]);
    g.source = take_text(game[kSource]);
    g.kind = take_text(game[kKind]);
    g.icon_path = take_text(game[kIconPath]);
    g.cover = take_text(game[kCover]);
    g.background = take_text(game[kBackground]);
    g.description = take_text(game[kDescription]);
    g.args = take_text(game[kArgs]);
    if (Json* c = game[kCategories]) {
        if (c->is_string()) {
            g.categories = parse_genres(c->get_ref<const std::string&>());
        } else if (c->is_array()) {
            std::vector<std::string> items;
            items.reserve(c->size());
            for (Json& item : *c) items.push_back(item.is_string() ? std::move(item.get_ref<std::string&>()) : dump_json_compact(item));
            g.categories = clean_genres(items);
        }
    }
    g.favourite = read_favourite(game[kFavourite]);
    g.playtime = finite_time(game[kPlaytime]);
    g.last_played = finite_time(game[kLastPlayed]);
    g.added = finite_time(game[kAdded]);
    g.store_playtime = finite_time(game[kStorePlaytime]);
    g.store_last_played = finite_time(game[kStoreLastPlayed]);
    g.play_count = read_play_count(game[kPlayCount]);
    return g;
}

// config.json parsed: the top-level object without its games, and what the `games` array
// gives (nothing when there is none or it is no array): the entries read, and the log line of each
// entry skipped, in the array's order, to be written once the whole file has read.
struct ParsedConfig {
    Json root;
    std::vector<GameEntry> games;
    std::vector<std::string> skipped;

    void clear_games() {
        games.clear();
        skipped.clear();
    }

    void add_game(RawGame& game) {
        if (entry_can_start(game)) {
            games.push_back(read_game(game));
        } else {
            const Json* p = game[kPath];
            skipped.push_back("Skipped an entry URVO cannot start: " + (p ? dump_json_compact(*p) : std::string()));
        }
    }
};

// The parser's events for config.json. Everything goes into the document as parse_json builds
// it, except the `games` array: its objects go straight into RawGames, which spares a document
// node for every member of every game (10,000 games hold hundreds of thousands). Only the quick
// reader drives it; when that does not take the text, the library's parser builds the whole
// document and the games are taken out of it, with the same result.
class ConfigSax {
public:
    ConfigSax(std::string_view text, const char** last_read) : dom_(text, last_read), member_(text, last_read) {}

    bool null() { return scalar(Json(nullptr)); }
    bool boolean(bool v) { return scalar(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return scalar(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return scalar(Json(v)); }
    bool number_float(Json::number_float_t v, const std::string&) { return scalar(Json(v)); }
    bool string(std::string& v) { return scalar(Json(std::move(v))); }
    bool start_object(std::size_t n) { return start(true, n); }
    bool start_array(std::size_t n) { return start(false, n); }
    bool end_object() { return end(true); }
    bool end_array() { return end(false); }

    bool key(std::string& k) {
        switch (place()) {
            case Place::Member: return member_.key(k);
            case Place::Skipped: return true;
            case Place::InGame: member_key_ = game_key(k); return true;
            default: break;
        }
        if (depth_ == 1 && root_is_object_ && k == "games") {
            games_next_ = true;
            return true;
        }
        return dom_.key(k);
    }

    ParsedConfig take() {
        out_.root = dom_.take_root();
        return std::move(out_);
    }

private:
    enum class Place { Document, GamesValue, InGames, InGame, Member, Skipped };

    Place place() const {
        if (nested_ > 0) return skipping_ ? Place::Skipped : Place::Member;
        if (in_game_) return Place::InGame;
        if (in_games_) return Place::InGames;
        if (games_next_) return Place::GamesValue;
        return Place::Document;
    }

    bool scalar(Json v) {
        switch (place()) {
            case Place::Document: return dom_.value(std::move(v));
            case Place::Member: return member_.value(std::move(v));
            case Place::InGame:
                if (member_key_) game_.members[*member_key_] = std::move(v);
                return true;
            case Place::GamesValue:
                games_next_ = false;
                out_.clear_games();
                return true;
            case Place::InGames:
            case Place::Skipped: return true;
        }
        return true;
    }

    bool start(bool object, std::size_t n) {
        if (depth_ >= kJsonDepthLimit) return false;  // the library's parser gives the message
        const Place at = place();
        if (depth_ == 0) root_is_object_ = object;
        ++depth_;
        switch (at) {
            case Place::Document: return object ? dom_.start_object(n) : dom_.start_array(n);
            case Place::Member:
                ++nested_;
                return object ? member_.start_object(n) : member_.start_array(n);
            case Place::Skipped: ++nested_; return true;
            case Place::InGame:
                nested_ = 1;
                skipping_ = !member_key_;
                return skipping_ || (object ? member_.start_object(n) : member_.start_array(n));
            case Place::InGames:
                if (object) {
                    in_game_ = true;
                    game_ = RawGame{};
                } else {
                    nested_ = 1;
                    skipping_ = true;
                }
                return true;
            case Place::GamesValue:
                games_next_ = false;
                out_.clear_games();
                if (object) {
                    nested_ = 1;
                    skipping_ = true;
                } else {
                    in_games_ = true;
                }
                return true;
        }
        return true;
    }

    bool end(bool object) {
        --depth_;
        switch (place()) {
            case Place::Document: return object ? dom_.end_object() : dom_.end_array();
            case Place::Member:
                if (!(object ? member_.end_object() : member_.end_array())) return false;
                if (--nested_ == 0) game_.members[*member_key_] = member_.take_root();
                return true;
            case Place::Skipped: --nested_; return true;
            case Place::InGame:
                in_game_ = false;
                out_.add_game(game_);
                return true;
            case Place::InGames: in_games_ = false; return true;
            case Place::GamesValue: return true;  // not reached: a value comes first
        }
        return true;
    }

    DomBuilder dom_;
    DomBuilder member_;  // the array or object value of a game's member
    ParsedConfig out_;
    RawGame game_;
    std::optional<GameKey> member_key_;
    int depth_ = 0;
    int nested_ = 0;  // depth inside a game member's value or a skipped value
    bool skipping_ = false;
    bool root_is_object_ = false;
    bool games_next_ = false;
    bool in_games_ = false;
    bool in_game_ = false;
};

std::expected<ParsedConfig, std::string> parse_config(std::string_view text) {
    try {
        const char* last_read = nullptr;
        ConfigSax sax(text, &last_read);
        if (json_quick::sax_parse(text, sax)) return sax.take();
    } catch (const std::exception&) {
        // As in parse_json: the library's parser meets it again and reports it as it does.
    }
    auto parsed = parse_json_by_library(text);
    if (!parsed) return std::unexpected(parsed.error());
    ParsedConfig out{std::move(*parsed), {}, {}};
    if (!out.root.is_object()) return out;
    if (Json* list = member(out.root, "games"); list && list->is_array())
        for (Json& item : *list)
            if (item.is_object()) {
                RawGame game = RawGame::from_object(item);
                out.add_game(game);
            }
    out.root.erase("games");
    return out;
}

std::string unique_id(const std::unordered_set<std::string>& seen) {
    std::string id = new_game_id();
    while (seen.contains(id)) id = new_game_id();
    return id;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// load_config

namespace {

// is_valid_utf8 looked at only where it matters: an ASCII byte is a whole character, so the text
// is valid exactly when each run of bytes outside ASCII is, and most of config.json is ASCII.
bool is_valid_utf8_quick(std::string_view bytes) {
    constexpr uint64_t kHighBits = 0x8080808080808080ull;
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        uint64_t word;
        if (i + 8 <= n && (std::memcpy(&word, bytes.data() + i, 8), (word & kHighBits) == 0)) {
            i += 8;
            continue;
        }
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        size_t run_end = i;
        while (run_end < n && static_cast<unsigned char>(bytes[run_end]) >= 0x80) ++run_end;
        if (!is_valid_utf8(bytes.substr(i, run_end - i))) return false;
        i = run_end;
    }
    return true;
}

}  // namespace

std::expected<void, std::string> load_config(Config& config, std::string_view path) {
    auto bytes = read_file(path, kOwnDataFileCap);
    if (!bytes) return std::unexpected(bytes.error());
    return load_config_text(config, *bytes);
}

std::expected<void, std::string> load_config_text(Config& config, std::string_view bytes) {
    if (!is_valid_utf8_quick(bytes)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
    std::string_view text = bytes;
    while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    auto parsed = parse_config(text);
    if (!parsed) return std::unexpected(parsed.error());
    if (!parsed->root.is_object()) return std::unexpected(std::string("config is not an object"));
    Json& root = parsed->root;

    // Keys under their former names count when the new name is absent.
    if (root.contains("kill_enabled") && !root.contains("cleanup_enabled"))
        root["cleanup_enabled"] = Json(root["kill_enabled"]);
    if (root.contains("whitelist") && !root.contains("protected")) root["protected"] = Json(root["whitelist"]);

    read_bool(root, "auto_scan", config.auto_scan);
    read_bool(root, "cleanup_enabled", config.cleanup_enabled);
    read_bool(root, "fullscreen", config.fullscreen);
    read_bool(root, "gpu_high_performance", config.gpu_high_performance);
    read_bool(root, "controller_welcome", config.controller_welcome);
    read_bool(root, "sound", config.sound);
    read_bool(root, "game_theme", config.game_theme);
    read_bool(root, "emu_fullscreen", config.emu_fullscreen);
    read_bool(root, "memory_saver", config.memory_saver);
    read_bool(root, "home_combo", config.home_combo);
    read_bool(root, "startup_console", config.startup_console);
    read_bool(root, "live_detect", config.live_detect);

    if (const Json* v = member(root, "button_map")) config.button_map = read_button_map(*v);

    if (const Json* v = member(root, "ui_scale"))
        if (auto x = json_number(*v)) config.ui_scale = nearest_ui_scale(*x);
    if (const Json* v = member(root, "threshold_mb"))
        if (auto x = json_number(*v)) config.threshold_mb = saturating_i64(*x);

    if (const Json* v = member(root, "ignored_paths")) config.ignored_paths = json_string_list(*v, {});
    if (const Json* v = member(root, "scan_dirs")) config.scan_dirs = json_string_list(*v, {});
    if (const Json* v = member(root, "protected")) config.protected_names = json_string_list(*v, default_protected_list());
    if (const Json* v = member(root, "always_close"))
        config.always_close = json_string_list(*v, default_always_close_list());

    read_text(root, "animation", config.animation);
    read_text(root, "view", config.view);
    read_text(root, "sort", config.sort);
    read_text(root, "last_dir", config.last_dir);
    read_text(root, "rpcs3_path", config.rpcs3_path);
    read_text(root, "xenia_path", config.xenia_path);
    read_text(root, "prompt_style", config.prompt_style);
    read_text(root, "theme", config.theme);
    read_text(root, "accent", config.accent);
    read_text(root, "wallpaper", config.wallpaper);
    read_text(root, "tile_size", config.tile_size);
    read_text(root, "layout", config.layout);
    keep_if_listed(config.animation, animation_choices(), "full");
    keep_if_listed(config.view, view_choices(), "all");
    keep_if_listed(config.sort, sort_choices(), "name");
    keep_if_listed(config.prompt_style, prompt_style_choices(), "auto");
    keep_if_listed(config.theme, theme_choices(), "urvo");
    keep_if_listed(config.accent, accent_choices(), "auto");
    keep_if_listed(config.tile_size, tile_size_choices(), "medium");
    keep_if_listed(config.layout, layout_choices(), "grid");

    for (const std::string& line : parsed->skipped) log_info(line);
    config.games = std::move(parsed->games);

    if (const Json* v = member(root, "collections"); v && v->is_array()) config.collections = read_collections(*v);

    // Entries without an added time get distinct times, one second apart, in library order.
    double now = unix_now();
    std::unordered_set<std::string> seen;
    size_t n = config.games.size();
    seen.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        GameEntry& g = config.games[i];
        tidy_game_entry(g, now - double(n - i));
        if (seen.contains(g.id)) g.id = unique_id(seen);
        seen.insert(g.id);
    }

    std::vector<Collection> collections;
    for (Collection& c : config.collections) {
        std::string name(trim_white_space(c.name));
        if (name.empty()) continue;
        c.name = std::move(name);
        std::vector<std::string> kept;
        std::unordered_set<std::string> listed;
        for (std::string& id : c.games)
            if (seen.contains(id) && listed.insert(id).second) kept.push_back(std::move(id));
        c.games = std::move(kept);
        if (c.id.empty()) c.id = new_game_id();
        collections.push_back(std::move(c));
    }
    config.collections = std::move(collections);
    return {};
}

// ---------------------------------------------------------------------------------------------
// Start-up

void keep_unreadable_config() {
    std::string json = join_path(data_dir(), "config.json");
    std::string bak = join_path(data_dir(), "config.bak");
    if (rename_path(json, bak)) return;
    // The next save overwrites config.json, so a copy must exist before the run goes on.
    auto copied = copy_file(json, bak);
    if (!copied) log_warn("Could not keep the unreadable config as config.bak: " + copied.error());
}

StartupConfig read_startup_config() {
    StartupConfig out{default_config(), false};
    std::string path = join_path(data_dir(), "config.json");
    if (!file_info(path)) {
        out.first_run = true;
        return out;
    }
    if (auto loaded = load_config(out.config, path); !loaded) {
        log_error("Could not read config, starting fresh: " + loaded.error());
        out.config = default_config();
        keep_unreadable_config();
    }
    return out;
}
