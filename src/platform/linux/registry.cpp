#include "platform/registry.h"

#include <stdlib.h>

#include <cerrno>
#include <condition_variable>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "core/config_json.h"
#include "core/datadir.h"
#include "core/lines.h"
#include "core/log.h"
#include "core/pathutil.h"
#include "core/save_queue.h"
#include "core/unicode.h"
#include "platform/env.h"
#include "platform/fs.h"

namespace {

std::mutex g_finder_lock;
SteamRootFinder& g_steam_finder = *new SteamRootFinder;

constexpr std::string_view kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr std::string_view kRunValue = "UrvoLauncher";
constexpr std::string_view kSteamKey = "Software\\Valve\\Steam";
constexpr std::string_view kSteamPathValue = "SteamPath";

const char* hive_name(RegHive hive) {
    return hive == RegHive::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

// "Software\\Valve\\\\Steam\\" -> "Software\Valve\Steam"
std::string tidy_key(std::string_view key) {
    std::string out;
    size_t start = 0;
    while (start <= key.size()) {
        size_t end = key.find('\\', start);
        if (end == std::string_view::npos) end = key.size();
        if (end > start) {
            if (!out.empty()) out += '\\';
            out += key.substr(start, end - start);
        }
        start = end + 1;
    }
    return out;
}

bool same_name(std::string_view a, std::string_view b) { return unicode_lower(a) == unicode_lower(b); }

bool is_place(RegHive hive, std::string_view subkey, std::string_view name, RegHive want_hive, std::string_view key,
              std::string_view value) {
    return hive == want_hive && same_name(tidy_key(subkey), key) && same_name(name, value);
}

// ---------------------------------------------------------------------------------------------
// Texts as registry data

std::string text_to_data(std::string_view text) {
    std::u16string units = utf8_to_utf16(text);
    units += u'\0';
    std::string data;
    data.reserve(units.size() * 2);
    for (char16_t u : units) {
        data += char(u & 0xFF);
        data += char(u >> 8);
    }
    return data;
}

std::string data_to_text(std::string_view data) {
    std::u16string units;
    for (size_t i = 0; i + 1 < data.size(); i += 2)
        units += char16_t(uint8_t(data[i]) | (uint16_t(uint8_t(data[i + 1])) << 8));
    while (!units.empty() && units.back() == u'\0') units.pop_back();
    return utf16_to_utf8(units);
}

// ---------------------------------------------------------------------------------------------
// The store file

std::string hex_of(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

std::optional<std::string> bytes_from_hex(std::string_view hex) {
    if (hex.size() % 2) return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += char(hi * 16 + lo);
    }
    return out;
}

std::string store_path() { return join_path(data_dir(), "registry.json"); }

// registry.json in memory. Each data folder's file is read once (start-up reads it ahead on a
// worker) and then kept, this launcher being its one writer: reads look at the store last read or
// written, with the changes made since laid over it, and the writer thread lays those changes into
// a copy of the store, writes it and keeps it. So no caller reads, parses or copies the file, and
// the lock below guards bookkeeping alone: it is never held while a file is read or a store built.

// Names as they compare: without regard to case.
using LowerName = std::string;
using StoreValues = std::unordered_map<LowerName, const Json*>;
// A key whose member is not an object (nor null, which becomes one) holds no values and takes none.
using StoreKeys = std::unordered_map<LowerName, std::optional<StoreValues>>;

struct RegStore {
    Json tree;  // the file's object
    // Where each value is in the tree: the first member of a name at each level, as the lookups
    // by name have always found them.
    std::unordered_map<LowerName, std::optional<StoreKeys>> hives;
};

// One change not yet in the store: a value set, or removed (none).
struct StoreEdit {
    RegHive hive;
    std::string key;  // tidied
    std::string name;
    LowerName lower_key, lower_name;
    std::optional<RegValue> value;
    RegWriteFailed on_failure;
};

struct StoreState {
    bool loading = false, loaded = false;
    std::shared_ptr<const RegStore> store;  // none when loaded: the file cannot be read
    std::vector<StoreEdit> edits;        // made since `store`, oldest first
};

std::mutex g_state_lock;
std::condition_variable g_state_loaded;
// One state per data folder (tests change folders; the launcher keeps one).
std::map<std::string, StoreState>& g_states = *new std::map<std::string, StoreState>;

template <class Map>
auto* indexed_member(Map& map, const LowerName& name) {
    auto it = map.find(name);
    return it == map.end() ? nullptr : &it->second;
}

std::shared_ptr<const RegStore> indexed_store(Json tree) {
    auto store = std::make_shared<RegStore>();
    store->tree = std::move(tree);
    for (const auto& [hive_key, hive] : store->tree.items()) {
        auto [hive_place, new_hive] = store->hives.try_emplace(unicode_lower(hive_key));
        if (!new_hive || !(hive.is_object() || hive.is_null())) continue;
        StoreKeys& keys = hive_place->second.emplace();
        for (const auto& [key_name, key] : hive.items()) {
            auto [key_place, new_key] = keys.try_emplace(unicode_lower(key_name));
            if (!new_key || !(key.is_object() || key.is_null())) continue;
            StoreValues& values = key_place->second.emplace();
            for (const auto& [value_name, value] : key.items()) values.try_emplace(unicode_lower(value_name), &value);
        }
    }
    return store;
}

// The file's object, or why there is none.
std::expected<Json, std::string> parse_store_file(const std::string& path) {
    auto text = read_file(path, kOwnDataFileCap);
    if (!text) return std::unexpected(text.error());
    // The parser config.json is read with: nesting is bounded, so a file of brackets is refused
    // at once instead of growing a tree of them.
    auto tree = parse_json(*text);
    if (!tree) return std::unexpected(tree.error());
    if (!tree->is_object()) return std::unexpected(std::string("the registry is not an object"));
    return std::move(*tree);
}

// A store that cannot be read is kept aside, as config.json is, and the run starts with an empty
// one: the first change would otherwise write over what the file held. When it cannot be kept
// aside, nothing is written to it: none comes back, and every change is refused.
std::shared_ptr<const RegStore> keep_unreadable_store(const std::string& path, const std::string& why) {
    if (!keep_unreadable_file(path, join_path(parent_dir(path), "registry.bak"), why, "an empty one")) return nullptr;
    return indexed_store(Json::object());
}

// The whole store; an empty one when the file does not exist or was kept aside, none when it
// cannot be read and stays where it is.
std::shared_ptr<const RegStore> read_store(const std::string& path) {
    if (!file_info(path)) return indexed_store(Json::object());
    auto tree = parse_store_file(path);
    if (!tree) return keep_unreadable_store(path, tree.error());
    return indexed_store(std::move(*tree));
}

// The state of the data folder's store, read first unless it was: by this caller, or by the one
// already reading it, whom this caller waits for. The lock is let go while the file is read.
StoreState& loaded_state(std::unique_lock<std::mutex>& lock, const std::string& path) {
    for (;;) {
        StoreState& state = g_states[path];
        if (state.loaded) return state;
        if (state.loading) {
            g_state_loaded.wait(lock);
            continue;
        }
        state.loading = true;
        lock.unlock();
        std::shared_ptr<const RegStore> store;
        try {
            store = read_store(path);
        } catch (...) {
            lock.lock();
            g_states[path].loading = false;
            g_state_loaded.notify_all();
            throw;
        }
        lock.lock();
        StoreState& read = g_states[path];
        read.store = std::move(store);
        read.loading = false;
        read.loaded = true;
        g_state_loaded.notify_all();
    }
}

// What a read finds: the value, or whether its key can take values when there is none.
struct RegLookup {
    std::optional<RegValue> value;
    bool found = false;     // the value is there (of any form)
    bool writable = false;  // its hive and key, when they exist, can hold values
};

// The value as the store holds it, before the changes since.
RegLookup reg_look_up_stored(const RegStore& store, RegHive hive, const LowerName& key, const LowerName& name) {
    const auto* keys = indexed_member(store.hives, unicode_lower(hive_name(hive)));
    if (keys && !*keys) return {};
    const auto* values = keys ? indexed_member(**keys, key) : nullptr;
    if (values && !*values) return {};
    const Json* const* item = values ? indexed_member(**values, name) : nullptr;
    RegLookup out{std::nullopt, item != nullptr, true};
    if (!item || !(*item)->is_object()) return out;
    const Json& value = **item;
    auto type = value.find("type");
    auto data = value.find("data");
    if (type == value.end() || !type->is_number_unsigned() || data == value.end() || !data->is_string()) return out;
    if (auto bytes = bytes_from_hex(data->get<std::string>())) out.value = RegValue{RegType(type->get<uint32_t>()), std::move(*bytes)};
    return out;
}

// The value with the changes since the store laid over it; none when the store cannot be read.
// Called with the lock held.
std::optional<RegLookup> reg_look_up(const StoreState& state, RegHive hive, const LowerName& key, const LowerName& name) {
    if (!state.store) return std::nullopt;
    for (auto edit = state.edits.rbegin(); edit != state.edits.rend(); ++edit)
        if (edit->hive == hive && edit->lower_key == key && edit->lower_name == name)
            return RegLookup{edit->value, edit->value.has_value(), true};
    return reg_look_up_stored(*state.store, hive, key, name);
}

// Lays one change into the tree as it has always been made in the file: a value replaces the first
// of its name and keeps that member's spelling; a removal takes every member of the name.
void apply_reg_edit(Json& tree, const StoreEdit& edit) {
    auto member = [](Json& object, const LowerName& name) -> Json* {
        for (auto it = object.begin(); it != object.end(); ++it)
            if (unicode_lower(it.key()) == name) return &it.value();
        return nullptr;
    };
    const std::string hive = hive_name(edit.hive);
    Json* keys = member(tree, unicode_lower(hive));
    if (!keys && !edit.value) return;
    if (!keys) keys = &(tree[hive] = Json::object());
    if (keys->is_null()) *keys = Json::object();
    Json* key = member(*keys, edit.lower_key);
    if (!key && !edit.value) return;
    if (!key) key = &((*keys)[edit.key] = Json::object());
    if (key->is_null()) *key = Json::object();
    if (!edit.value) {
        for (auto it = key->begin(); it != key->end();)
            it = unicode_lower(it.key()) == edit.lower_name ? key->erase(it) : std::next(it);
        return;
    }
    Json item = Json::object();
    item["type"] = uint32_t(edit.value->type);
    item["data"] = hex_of(edit.value->data);
    if (Json* old = member(*key, edit.lower_name))
        *old = std::move(item);
    else
        (*key)[edit.name] = std::move(item);
}

// The store with the first `count` changes laid in; made on the writer thread.
struct FoldedStore {
    std::shared_ptr<const RegStore> store;
    size_t count = 0;
};

// Hands the data folder's store with its changes to the writer.
void queue_store_write(const std::string& path) {
    SaveJob job;
    job.target = path;
    job.access = Access::Private;
    auto folded = std::make_shared<FoldedStore>();
    job.text = [path, folded]() -> std::expected<std::string, std::string> {
        std::shared_ptr<const RegStore> base;
        std::vector<StoreEdit> edits;
        {
            std::lock_guard lock(g_state_lock);
            const StoreState& state = g_states[path];
            base = state.store;
            for (const StoreEdit& edit : state.edits)
                edits.push_back(StoreEdit{edit.hive, edit.key, edit.name, edit.lower_key, edit.lower_name, edit.value, {}});
        }
        folded->count = edits.size();
        if (!base) return std::unexpected(std::string("the store cannot be read"));
        Json tree = base->tree;
        for (const StoreEdit& edit : edits) apply_reg_edit(tree, edit);
        std::string text = tree.dump(2, ' ', false, Json::error_handler_t::replace);
        // More than the store's reader takes would lose the whole store at the next start.
        if (text.size() > kOwnDataFileCap) return std::unexpected(os_error_text(EFBIG));
        folded->store = indexed_store(std::move(tree));
        return text;
    };
    // A write that worked makes its store the one reads look at. The last write before which
    // nothing changed again answers for every change still waiting: when it failed, they are
    // gone again (reads go back to the file) and those who asked are told.
    job.finished = [path, folded](const std::expected<void, std::string>& done) {
        std::vector<RegWriteFailed> notes;
        {
            std::lock_guard lock(g_state_lock);
            StoreState& state = g_states[path];
            const size_t count = std::min(folded->count, state.edits.size());
            if (done) {
                state.store = std::move(folded->store);
                state.edits.erase(state.edits.begin(), state.edits.begin() + ptrdiff_t(count));
                return;
            }
            if (count < state.edits.size()) return;
            for (StoreEdit& edit : state.edits)
                if (edit.on_failure) notes.push_back(std::move(edit.on_failure));
            state.edits.clear();
        }
        for (RegWriteFailed& note : notes) note(done.error());
    };
    queue_save(std::move(job));
}

std::optional<RegValue> stored_value(RegHive hive, std::string_view subkey, std::string_view name) {
    const std::string path = store_path();
    std::unique_lock lock(g_state_lock);
    const StoreState& state = loaded_state(lock, path);
    auto found = reg_look_up(state, hive, unicode_lower(tidy_key(subkey)), unicode_lower(name));
    return found ? found->value : std::nullopt;
}

// Records the change and hands the store to the writer; false when the store cannot be read or
// the value's place holds something that is not a key.
bool change_store(RegHive hive, std::string_view subkey, std::string_view name, std::optional<RegValue> value,
                  RegWriteFailed on_failure) {
    const std::string path = store_path();
    StoreEdit edit{hive, tidy_key(subkey), std::string(name), {}, unicode_lower(name), std::move(value), std::move(on_failure)};
    edit.lower_key = unicode_lower(edit.key);
    std::unique_lock lock(g_state_lock);
    StoreState& state = loaded_state(lock, path);
    auto found = reg_look_up(state, hive, edit.lower_key, edit.lower_name);
    if (!found || !found->writable) return false;  // never overwrite a store we could not read
    if (!edit.value && !found->found) return false;
    state.edits.push_back(std::move(edit));
    // Without its thread the writer writes on the spot, and the write takes the lock.
    lock.unlock();
    queue_store_write(path);
    return true;
}

// ---------------------------------------------------------------------------------------------
// The Run value as an XDG autostart entry

std::optional<std::string> autostart_file() {
    std::string base;
    if (auto v = env_var("XDG_CONFIG_HOME"); v && v->starts_with('/')) {
        base = *v;
    } else if (auto home = env_var("HOME"); home && !home->empty()) {
        base = *home + "/.config";
    } else {
        return std::nullopt;
    }
    return from_host_path(base + "/autostart/UrvoLauncher.desktop");
}

// A command line split the way Windows programs split theirs: the program name up to the next
// quote (when quoted) or blank, then arguments with the usual quote and backslash rules.
std::vector<std::string> split_command_line(std::string_view line) {
    std::vector<std::string> args;
    size_t i = 0;
    auto blank = [&](size_t k) { return k < line.size() && (line[k] == ' ' || line[k] == '\t'); };
    std::string program;
    if (i < line.size() && line[i] == '"') {
        size_t end = line.find('"', i + 1);
        program = std::string(line.substr(i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1));
        i = end == std::string_view::npos ? line.size() : end + 1;
    } else {
        while (i < line.size() && !blank(i)) program += line[i++];
    }
    args.push_back(program);
    for (;;) {
        while (blank(i)) ++i;
        if (i >= line.size()) break;
        std::string arg;
        bool quoted = false;
        while (i < line.size() && (quoted || !blank(i))) {
            size_t slashes = 0;
            while (i < line.size() && line[i] == '\\') ++slashes, ++i;
            if (i < line.size() && line[i] == '"') {
                arg.append(slashes / 2, '\\');
                if (slashes % 2) {
                    arg += '"';
                    ++i;
                } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg.append(slashes, '\\');
                if (i < line.size() && (quoted || !blank(i))) arg += line[i++];
            }
        }
        args.push_back(std::move(arg));
    }
    return args;
}

// One argument of an Exec line: quoted when it holds a reserved character, with the quote, the
// backtick, the dollar sign and the backslash escaped inside the quotes, and % doubled everywhere.
std::string exec_argument(std::string_view arg) {
    constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string body;
    bool quote = arg.empty() || arg.find_first_of(kReserved) != std::string_view::npos;
    for (char c : arg) {
        if (c == '%') {
            body += "%%";
            continue;
        }
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) body += '\\';
        body += c;
    }
    return quote ? "\"" + body + "\"" : body;
}

// The escapes of a desktop entry's string values.
std::string escape_value(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case ' ': out += i == 0 ? "\\s" : " "; break;
            default: out += c;
        }
    }
    return out;
}

std::string unescape_value(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char c = text[++i];
        switch (c) {
            case 's': out += ' '; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '\\': out += '\\'; break;
            default:
                out += '\\';
                out += c;
        }
    }
    return out;
}

std::string exec_line(std::string_view command) {
    std::vector<std::string> args = split_command_line(command);
    std::string out;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (i == 0)
            if (auto host = host_path(arg)) arg = *host;
        if (i) out += ' ';
        out += exec_argument(arg);
    }
    return out;
}

bool write_autostart(const RegValue& value) {
    if (value.type != RegType::Sz && value.type != RegType::ExpandSz) return false;
    std::string text = data_to_text(value.data);
    if (text.find('\0') != std::string::npos) return false;
    auto file = autostart_file();
    if (!file) return false;
    std::string entry = "[Desktop Entry]\nType=Application\nName=URVO Varnel\nExec=" + escape_value(exec_line(text)) +
                        "\nX-Urvo-Run-Value=" + escape_value(text) + "\n";
    return replace_file(*file, entry).has_value();
}

std::optional<RegValue> read_autostart() {
    auto file = autostart_file();
    if (!file) return std::nullopt;
    auto text = read_file(*file, kSettingsFileCap);
    if (!text) return std::nullopt;
    std::optional<std::string> exec, value;
    bool in_entry = false;
    for (std::string_view line : split_lines(*text)) {
        if (line.starts_with('[')) {
            in_entry = line == "[Desktop Entry]";
            continue;
        }
        if (!in_entry) continue;
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = trim_white_space(line.substr(0, eq));
        std::string_view rest = line.substr(eq + 1);
        while (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t')) rest.remove_prefix(1);
        if (key == "X-Urvo-Run-Value") value = unescape_value(rest);
        if (key == "Exec") exec = unescape_value(rest);
    }
    if (!value) value = exec;
    if (!value) return std::nullopt;
    return RegValue{RegType::Sz, text_to_data(*value)};
}

bool remove_autostart() {
    auto file = autostart_file();
    return file && remove_file(*file).has_value();
}

// ---------------------------------------------------------------------------------------------
// Steam

// The first candidate that holds a Steam library, with its links resolved: ~/.steam/steam is
// usually a link to one of the other places, and Steam lists its root library by the real path.
std::optional<std::string> default_steam_root() {
    for (const std::string& candidate : steam_root_candidates()) {
        char* real = ::realpath(candidate.c_str(), nullptr);
        if (!real) continue;
        std::string root = real;
        ::free(real);
        if (find_subfolder(from_host_path(root), "steamapps")) return root;
    }
    return std::nullopt;
}

std::optional<std::string> linux_steam_root() {
    SteamRootFinder finder;
    {
        std::lock_guard lock(g_finder_lock);
        finder = g_steam_finder;
    }
    return finder ? finder() : default_steam_root();
}

}  // namespace

std::vector<std::string> steam_root_candidates() {
    std::vector<std::string> out;
    std::optional<std::string> home = env_var("HOME");
    if (home && home->empty()) home.reset();
    // XDG base folders count only when absolute.
    if (auto xdg = env_var("XDG_DATA_HOME"); xdg && xdg->starts_with('/'))
        out.push_back(*xdg + "/Steam");
    else if (home)
        out.push_back(*home + "/.local/share/Steam");
    if (home) {
        for (const char* rel : {"/.steam/steam", "/.steam/root", "/.steam/debian-installation",
                                "/.var/app/com.valvesoftware.Steam/.local/share/Steam",
                                "/snap/steam/common/.local/share/Steam"})
            out.push_back(*home + rel);
    }
    return out;
}

void set_steam_root_finder(SteamRootFinder finder) {
    std::lock_guard lock(g_finder_lock);
    g_steam_finder = std::move(finder);
}

void reg_preload() {
    const std::string path = store_path();
    std::unique_lock lock(g_state_lock);
    (void)loaded_state(lock, path);
}

std::optional<RegValue> reg_read_value(RegHive hive, std::string_view subkey, std::string_view name) {
    if (is_place(hive, subkey, name, RegHive::CurrentUser, kRunKey, kRunValue)) return read_autostart();
    if (is_place(hive, subkey, name, RegHive::CurrentUser, kSteamKey, kSteamPathValue))
        if (auto root = linux_steam_root()) return RegValue{RegType::Sz, text_to_data(from_host_path(*root))};
    return stored_value(hive, subkey, name);
}

bool reg_write_value(RegHive hive, std::string_view subkey, std::string_view name, const RegValue& value,
                     RegWriteFailed on_failure) {
    if (is_place(hive, subkey, name, RegHive::CurrentUser, kRunKey, kRunValue)) return write_autostart(value);
    return change_store(hive, subkey, name, value, std::move(on_failure));
}

bool reg_remove_value(RegHive hive, std::string_view subkey, std::string_view name) {
    if (is_place(hive, subkey, name, RegHive::CurrentUser, kRunKey, kRunValue)) return remove_autostart();
    return change_store(hive, subkey, name, std::nullopt, {});
}
