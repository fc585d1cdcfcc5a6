// The streaming reader of config.json's games: each game object goes straight into the reader's
// own record of the members it looks at, without a document node per member.
#include "core/config_games.h"

#include <array>
#include <optional>

#include "core/config.h"
#include "core/config_fields.h"
#include "core/config_values.h"
#include "core/json_dom.h"
#include "core/json_quick.h"
#include "core/pathutil.h"
#include "platform/fs.h"

namespace {

// The place in kGameFields of a member's key.
std::optional<size_t> game_key(std::string_view name) {
    for (size_t k = 0; k < kGameFieldCount; ++k)
        if (kGameFields[k].key == name) return k;
    return std::nullopt;
}

constexpr size_t kKind = game_field_index(&GameEntry::kind);
constexpr size_t kUri = game_field_index(&GameEntry::uri);
constexpr size_t kPath = game_field_index(&GameEntry::path);
static_assert(kKind < kGameFieldCount && kUri < kGameFieldCount && kPath < kGameFieldCount);

// A game object as the reader sees it: the value of each member it looks at (the last one when a
// key is repeated, as in the document), nothing for an absent member; other members are dropped.
struct RawGame {
    std::array<std::optional<Json>, kGameFieldCount> members;

    Json* operator[](size_t k) { return members[k] ? &*members[k] : nullptr; }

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
    const Json* path_value = game[kPath];
    std::string path = path_value_text(path_value);
    if (is_program_file(path)) return true;
    // "Change game file" gives a PC game a disc image when the user picks one: the game stays in
    // the library it was moved in, rather than vanishing at the next start.
    if (kind && kind->is_string() && *kind == "pc" && is_disc_image_file(path)) return true;
    // A native program's name may have no extension: one that cannot be looked at now (its drive
    // is away) is kept, as a missing .exe is. Only a path written as text names one: the text of
    // any other value (a list, false) is not what the entry keeps as its path, which would be
    // empty and skipped at the next start.
    return path_value && path_value->is_string() && !path.empty() && lower_extension(path).empty() &&
           !path_exists(path);
}

// The text of json_value_text, moved out of the document when it is a string: the document is
// the reader's own and each member is read once.
std::string take_text(Json* v) {
    if (v && v->is_string()) return std::move(v->get_ref<std::string&>());
    return json_value_text(v);
}

void read_categories(Json& value, std::vector<std::string>& categories) {
    if (value.is_string()) {
        categories = parse_genres(value.get_ref<const std::string&>());
    } else if (value.is_array()) {
        std::vector<std::string> items;
        items.reserve(value.size());
        for (Json& item : value) items.push_back(item.is_string() ? std::move(item.get_ref<std::string&>()) : dump_json_compact(item));
        categories = clean_genres(items);
    }
}

GameEntry read_game(RawGame& game) {
    GameEntry g;
    for (size_t k = 0; k < kGameFieldCount; ++k) {
        const GameField& field = kGameFields[k];
        Json* v = game[k];
        switch (field.kind) {
            case GameFieldKind::Text: g.*field.as<std::string>() = take_text(v); break;
            case GameFieldKind::LongText: g.*field.as<SharedText>() = take_text(v); break;
            case GameFieldKind::Categories:
                if (v) read_categories(*v, g.*field.as<std::vector<std::string>>());
                break;
            case GameFieldKind::Favourite: g.*field.as<bool>() = read_favourite(v); break;
            case GameFieldKind::Time: g.*field.as<double>() = finite_time(v); break;
            case GameFieldKind::Count: g.*field.as<int64_t>() = read_play_count(v); break;
        }
    }
    return g;
}

void clear_games(ParsedConfig& parsed) {
    parsed.games.clear();
    parsed.skipped.clear();
}

void add_game(ParsedConfig& parsed, RawGame& game) {
    if (entry_can_start(game)) {
        parsed.games.push_back(read_game(game));
    } else {
        const Json* p = game[kPath];
        parsed.skipped.push_back("Skipped an entry URVO cannot start: " + (p ? dump_json_compact(*p) : std::string()));
    }
}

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
        if (depth_ == 1 && root_is_object_ && k == kGamesKey) {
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
                clear_games(out_);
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
                clear_games(out_);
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
                add_game(out_, game_);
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
    std::optional<size_t> member_key_;
    int depth_ = 0;
    int nested_ = 0;  // depth inside a game member's value or a skipped value
    bool skipping_ = false;
    bool root_is_object_ = false;
    bool games_next_ = false;
    bool in_games_ = false;
    bool in_game_ = false;
};

}  // namespace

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
    if (Json* list = json_member(out.root, kGamesKey); list && list->is_array())
        for (Json& item : *list)
            if (item.is_object()) {
                RawGame game = RawGame::from_object(item);
                add_game(out, game);
            }
    out.root.erase(std::string(kGamesKey));
    return out;
}
