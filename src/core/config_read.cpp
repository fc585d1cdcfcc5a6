// Reading config.json: the whole file laid over the config, each setting by its kind's lenient
// rule (under its former name when the file is older), and the library's upkeep.
#include <cstring>
#include <unordered_set>

#include "core/config.h"
#include "core/config_fields.h"
#include "core/config_games.h"
#include "core/config_json.h"
#include "core/config_values.h"
#include "core/log.h"
#include "core/unicode.h"
#include "core/utf8.h"
#include "platform/fs.h"

namespace {

const Config& defaults() {
    static const Config config = default_config();
    return config;
}

void keep_if_listed(std::string& field, const std::vector<std::string>& choices, const std::string& fallback) {
    for (const std::string& c : choices)
        if (c == field) return;
    field = fallback;
}

// One setting laid over the config by its kind's rule. A Choice is checked even when the file
// leaves it out, so the config never holds a value its screen cannot show.
void read_setting(const Setting& setting, const Json& root, Config& config) {
    const Json* v = json_member(root, setting.key);
    if (!v && !setting.former_key.empty()) v = json_member(root, setting.former_key);
    switch (setting.kind) {
        case SettingKind::Games: break;  // parse_config has read them on the way
        case SettingKind::Collections:
            if (v && v->is_array()) config.*setting.as<std::vector<Collection>>() = read_collections(*v);
            break;
        case SettingKind::Flag:
            if (v) config.*setting.as<bool>() = truthy(*v);
            break;
        case SettingKind::Text:
        case SettingKind::Choice: {
            std::string Config::*member = setting.as<std::string>();
            if (v && v->is_string()) config.*member = v->get<std::string>();
            if (setting.choices) keep_if_listed(config.*member, setting.choices(), defaults().*member);
            break;
        }
        case SettingKind::Texts: {
            std::vector<std::string> Config::*member = setting.as<std::vector<std::string>>();
            if (v) config.*member = json_string_list(*v, defaults().*member);
            break;
        }
        case SettingKind::Megabytes:
            if (v)
                if (auto x = json_number(*v)) config.*setting.as<int64_t>() = saturating_i64(*x);
            break;
        case SettingKind::Scale:
            if (v)
                if (auto x = json_number(*v)) config.*setting.as<double>() = nearest_ui_scale(*x);
            break;
        case SettingKind::Buttons:
            if (v) config.*setting.as<ButtonMap>() = read_button_map(*v);
            break;
    }
}

std::string unique_id(const std::unordered_set<std::string>& seen) {
    std::string id = new_game_id();
    while (seen.contains(id)) id = new_game_id();
    return id;
}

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
    const Json& root = parsed->root;

    for (const Setting& setting : kSettings) read_setting(setting, root, config);
    for (const std::string& line : parsed->skipped) log_info(line);
    config.games = std::move(parsed->games);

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
