#include "platform/registry.h"

#include <stdlib.h>

#include <memory>
#include <mutex>
#include <utility>

#include "core/config_json.h"
#include "core/datadir.h"
#include "core/lines.h"
#include "core/pathutil.h"
#include "core/save_queue.h"
#include "core/unicode.h"
#include "platform/env.h"
#include "platform/fs.h"

namespace {

std::mutex g_store_lock;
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

// The store last handed to the writer and not yet on the disk, which reads see in its place, with
// what to tell when its write fails. Guarded by g_pending_lock, which the writer takes when it is
// done; changes also hold g_store_lock, so stores are handed over in the order they were made.
std::mutex g_pending_lock;
struct PendingStore {
    std::string path;
    std::shared_ptr<const Json> store;  // none while the file holds the latest store
    uint64_t version = 0;
    std::vector<RegWriteFailed> failure_notes;  // of the values changed since the last write began
};
PendingStore& g_pending = *new PendingStore;

// The whole store; an empty one when the file does not exist, none when it cannot be read.
std::optional<Json> load_store() {
    std::string path = store_path();
    {
        std::lock_guard lock(g_pending_lock);
        if (g_pending.store && g_pending.path == path) return *g_pending.store;
    }
    if (!file_info(path)) return Json::object();
    auto text = read_file(path, kOwnDataFileCap);
    if (!text) return std::nullopt;
    // The parser config.json is read with: nesting is bounded, so a file of brackets is refused
    // at once instead of growing a tree of them.
    auto store = parse_json(*text);
    if (!store || !store->is_object()) return std::nullopt;
    return std::move(*store);
}

// Hands the store to the writer; false when it is too large to be read back. Called with
// g_store_lock held.
bool save_store(Json store, RegWriteFailed on_failure) {
    std::string text = store.dump(2, ' ', false, Json::error_handler_t::replace);
    // More than load_store reads back would lose the whole store at the next read.
    if (text.size() > kOwnDataFileCap) return false;
    SaveJob job;
    job.target = store_path();
    uint64_t version = 0;
    {
        std::lock_guard lock(g_pending_lock);
        g_pending.path = job.target;
        g_pending.store = std::make_shared<const Json>(std::move(store));
        version = ++g_pending.version;
        if (on_failure) g_pending.failure_notes.push_back(std::move(on_failure));
    }
    job.access = Access::Private;
    job.text = [text = std::move(text)]() mutable -> std::expected<std::string, std::string> { return std::move(text); };
    // The last write of a store that was not changed again since answers for every change in it:
    // reads go back to the file, and the changes it did not keep are told.
    job.finished = [version](const std::expected<void, std::string>& done) {
        std::vector<RegWriteFailed> notes;
        {
            std::lock_guard lock(g_pending_lock);
            if (g_pending.version != version) return;
            g_pending.store.reset();
            notes = std::exchange(g_pending.failure_notes, {});
        }
        if (!done)
            for (RegWriteFailed& note : notes) note(done.error());
    };
    queue_save(std::move(job));
    return true;
}

Json* find_member(Json& object, std::string_view name) {
    if (!object.is_object()) return nullptr;
    for (auto it = object.begin(); it != object.end(); ++it)
        if (same_name(it.key(), name)) return &it.value();
    return nullptr;
}

std::optional<RegValue> stored_value(RegHive hive, std::string_view subkey, std::string_view name) {
    std::lock_guard lock(g_store_lock);
    auto store = load_store();
    if (!store) return std::nullopt;
    Json* keys = find_member(*store, hive_name(hive));
    Json* key = keys ? find_member(*keys, tidy_key(subkey)) : nullptr;
    Json* value = key ? find_member(*key, name) : nullptr;
    if (!value || !value->is_object()) return std::nullopt;
    auto type = value->find("type");
    auto data = value->find("data");
    if (type == value->end() || !type->is_number_unsigned() || data == value->end() || !data->is_string())
        return std::nullopt;
    auto bytes = bytes_from_hex(data->get<std::string>());
    if (!bytes) return std::nullopt;
    return RegValue{RegType(type->get<uint32_t>()), std::move(*bytes)};
}

bool store_value(RegHive hive, std::string_view subkey, std::string_view name, const RegValue& value,
                 RegWriteFailed on_failure) {
    std::lock_guard lock(g_store_lock);
    auto store = load_store();
    if (!store) return false;  // never overwrite a store we could not read
    Json* keys = find_member(*store, hive_name(hive));
    if (!keys) keys = &((*store)[hive_name(hive)] = Json::object());
    Json* key = find_member(*keys, tidy_key(subkey));
    if (!key) key = &((*keys)[tidy_key(subkey)] = Json::object());
    Json item = Json::object();
    item["type"] = uint32_t(value.type);
    item["data"] = hex_of(value.data);
    if (Json* old = find_member(*key, name))
        *old = std::move(item);
    else
        (*key)[std::string(name)] = std::move(item);
    return save_store(std::move(*store), std::move(on_failure));
}

bool remove_stored(RegHive hive, std::string_view subkey, std::string_view name) {
    std::lock_guard lock(g_store_lock);
    auto store = load_store();
    if (!store) return false;
    Json* keys = find_member(*store, hive_name(hive));
    Json* key = keys ? find_member(*keys, tidy_key(subkey)) : nullptr;
    if (!key) return false;
    for (auto it = key->begin(); it != key->end(); ++it)
        if (same_name(it.key(), name)) {
            key->erase(it);
            return save_store(std::move(*store), {});
        }
    return false;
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

std::optional<RegValue> reg_read_value(RegHive hive, std::string_view subkey, std::string_view name) {
    if (is_place(hive, subkey, name, RegHive::CurrentUser, kRunKey, kRunValue)) return read_autostart();
    if (is_place(hive, subkey, name, RegHive::CurrentUser, kSteamKey, kSteamPathValue))
        if (auto root = linux_steam_root()) return RegValue{RegType::Sz, text_to_data(from_host_path(*root))};
    return stored_value(hive, subkey, name);
}

bool reg_write_value(RegHive hive, std::string_view subkey, std::string_view name, const RegValue& value,
                     RegWriteFailed on_failure) {
    if (is_place(hive, subkey, name, RegHive::CurrentUser, kRunKey, kRunValue)) return write_autostart(value);
    return store_value(hive, subkey, name, value, std::move(on_failure));
}

bool reg_remove_value(RegHive hive, std::string_view subkey, std::string_view name) {
    if (is_place(hive, subkey, name, RegHive::CurrentUser, kRunKey, kRunValue)) return remove_autostart();
    return remove_stored(hive, subkey, name);
}
