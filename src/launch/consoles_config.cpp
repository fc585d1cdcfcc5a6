// RPCS3's YAML files, read and edited one line at a time: the launcher only ever touches a few
// lines of known shape and keeps every other byte as the user or RPCS3 wrote it.
#include <fmt/format.h>

#include <algorithm>
#include <mutex>

#include "core/config.h"
#include "core/datadir.h"
#include "core/lines.h"
#include "core/pathutil.h"
#include "core/unicode.h"
#include "core/utf8.h"
#include "launch/consoles.h"
#include "launch/gpu.h"
#include "platform/env.h"
#include "platform/fs.h"

namespace {

using Lines = std::vector<std::string>;

// The lines to edit; a carriage return before a line feed belongs to the ending, and one at the
// very end (no line feed after it) is kept as the user's byte.
Lines file_lines(std::string_view text) {
    const std::vector<std::string_view> views = split_lines(text, {.cr = LineSplit::Cr::BeforeFeed});
    return Lines(views.begin(), views.end());
}

// One CRLF anywhere chooses CRLF for every line join_lines writes; text without one gets plain
// line feeds.
std::string_view line_ending(std::string_view text) {
    return text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
}

// The ending follows the last line too, so edited text ends with a line break, and an empty list
// gives a single ending.
std::string join_lines(const Lines& lines, std::string_view ending) {
    std::string out;
    for (const std::string& line : lines) {
        out += line;
        out += ending;
    }
    if (lines.empty()) out += ending;
    return out;
}

bool is_quote(char c) { return c == '\'' || c == '"'; }

// Removes whole runs of either quote, paired or not. Backslash escapes, such as those yaml_escape
// writes, are not undone.
std::string_view strip_quotes(std::string_view s) {
    while (!s.empty() && is_quote(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_quote(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view trim_start(std::string_view s) {
    // The pointer difference below works only because trim_white_space returns a view into the
    // same text; trim_end relies on this too.
    std::string_view trimmed = trim_white_space(s);
    return trimmed.empty() ? trimmed : s.substr(size_t(trimmed.data() - s.data()));
}

// Trailing white space only: "Video:  " still reads as "Video:".
std::string_view trim_end(std::string_view s) {
    std::string_view trimmed = trim_white_space(s);
    if (trimmed.empty()) return {};
    return s.substr(0, size_t(trimmed.data() - s.data()) + trimmed.size());
}

bool is_blank(std::string_view line) { return trim_white_space(line).empty(); }

// Tabs are not counted, as YAML does not allow them for indentation; a line that starts with a tab
// has indent 0.
size_t leading_spaces(std::string_view line) {
    size_t n = 0;
    while (n < line.size() && line[n] == ' ') ++n;
    return n;
}

// Where the value starts on a line that holds the key ("key:", "'key':", "  \"key\":"), or none.
std::optional<std::string_view> value_after_key(std::string_view line, std::string_view key) {
    // For the key $(EmulatorDir), the line "$(EmulatorDir)": "" loses its opening quote, the key
    // and the closing quote, and what follows the colon is returned. The colon must come right
    // after the key, so a longer key that merely starts the same does not match.
    std::string_view t = trim_white_space(line);
    while (!t.empty() && is_quote(t.front())) t.remove_prefix(1);
    if (!t.starts_with(key)) return std::nullopt;
    t.remove_prefix(key.size());
    while (!t.empty() && is_quote(t.front())) t.remove_prefix(1);
    if (t.empty() || t.front() != ':') return std::nullopt;
    return t.substr(1);
}

// A folder named portable beside RPCS3 makes it keep everything in there; a link does not count.
bool has_portable_folder(std::string_view rpcs3_dir) {
    auto info = file_info(join_path(rpcs3_dir, "portable"), false);
    return info && info->kind == FileKind::Dir;
}

// A Windows build; anything else is one of RPCS3's Linux builds, which keeps its settings in the
// user's configuration folder unless it is portable.
bool is_windows_build(std::string_view program) { return lower_extension(program) == ".exe"; }

// Reads a variable and treats an empty one as not set, so callers move on to their next choice.
std::optional<std::string> set_env(std::string_view name) {
    auto v = env_var(name);
    if (!v || v->empty()) return std::nullopt;
    return v;
}

std::string vfs_file(std::string_view config_dir) { return join_path(join_path(config_dir, "config"), "vfs.yml"); }

// What would break the double-quoted YAML value or start a line of its own.
bool unsafe_in_quotes(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        // Whole code points are tested, not bytes: the second byte of "À" in UTF-8 is 0x80, so a
        // byte test for 0x7F to 0x9F would refuse ordinary letters. utf8_next also moves pos
        // forward.
        char32_t c = utf8_next(text, pos);
        if (c == U'"' || c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029) return true;
    }
    return false;
}


}  // namespace

std::string rpcs3_config_dir(std::string_view program) {
    std::string dir = parent_dir(program);
    if (has_portable_folder(dir)) return join_path(dir, "portable");
    // This branch always returns, so RPCS3_CONFIG_DIR is looked at for .exe builds only.
    if (!is_windows_build(program)) {
        if (auto xdg = set_env("XDG_CONFIG_HOME")) return join_path(from_host_path(*xdg), "rpcs3");
        if (auto home = set_env("HOME")) return join_path(join_path(from_host_path(*home), ".config"), "rpcs3");
        return dir;
    }
    if (auto value = set_env("RPCS3_CONFIG_DIR")) {
        std::string v = *value;
        // With one kind of separator a single rfind finds the last one: C:\a\b becomes C:/a/b and
        // gives C:/a/. A value without a separator falls through to the program's own folder.
        std::replace(v.begin(), v.end(), '\\', '/');
        // The folder ends at the last separator: "C:/rpcs3" names C:/, "C:/rpcs3/" the folder.
        if (size_t slash = v.rfind('/'); slash != std::string::npos) return v.substr(0, slash + 1);
    }
    return dir;
}

std::string rpcs3_config_file(std::string_view program) {
    return join_path(join_path(rpcs3_config_dir(program), "config"), "config.yml");
}

std::optional<std::string> yaml_line_value(std::string_view line, size_t indent, std::string_view key) {
    if (leading_spaces(line) != indent) return std::nullopt;
    std::string_view rest = trim_start(line);
    // The size test keeps the index on the next line inside the text. A key with nothing after its
    // colon gives an empty string, not none.
    if (!rest.starts_with(key) || rest.size() == key.size()) return std::nullopt;
    if (rest[key.size()] != ':') return std::nullopt;
    return std::string(trim_white_space(rest.substr(key.size() + 1)));
}

std::string yaml_escape(std::string_view value) {
    std::string out = "\"";
    for (char c : value) {
        // In a double-quoted YAML scalar a backslash starts an escape and a quote ends the value,
        // so both get a backslash: A\B becomes "A\\B".
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

std::optional<std::string> yaml_unquote(std::string_view text, std::string_view key) {
    for (std::string_view line : split_lines(text, {.cr = LineSplit::Cr::BeforeFeed}))
        if (auto value = value_after_key(line, key))
            return std::string(trim_white_space(strip_quotes(trim_white_space(*value))));
    return std::nullopt;
}

// Finds lines with value_after_key, as yaml_unquote does, so the line replaced is the one that
// function reads. The whole line goes, its indentation included.
std::string rewrite_yaml_line(std::string_view text, std::string_view key, std::string_view new_line) {
    std::string_view ending = line_ending(text);
    Lines lines = file_lines(text);
    bool replaced = false;
    for (std::string& line : lines) {
        if (value_after_key(line, key)) {
            line = std::string(new_line);
            replaced = true;
            break;
        }
    }
    if (!replaced) lines.emplace_back(new_line);
    return join_lines(lines, ending);
}

std::string default_dev_flash_dir() { return join_path(join_path(data_dir(), "rpcs3"), "dev_flash"); }

// The folder is written unescaped, so the caller must pass forward slashes and have ruled out
// quotes and control characters, as setup_firmware_folder does.
std::string point_dev_flash_here(std::string_view text, std::string_view folder) {
    return rewrite_yaml_line(text, "/dev_flash/", fmt::format("/dev_flash/: \"{}\"", folder));
}

std::optional<std::string> set_yaml_adapter(std::string_view text, std::string_view adapter,
                                            std::span<const std::string> names, bool add_missing) {
    const std::string_view ending = line_ending(text);
    Lines lines = file_lines(text);
    const std::string adapter_line = "    Adapter: " + yaml_escape(adapter);
    // Records a changed Renderer only; edits to the adapter return their text at once.
    bool changed = false;

    // Only trailing blanks are dropped, so an indented "Video:" inside another section does not
    // match.
    auto video = std::ranges::find_if(lines, [](const std::string& l) { return trim_end(l) == "Video:"; });
    if (video == lines.end()) {
        if (!add_missing) return std::nullopt;
        if (!lines.empty() && !is_blank(lines.back())) lines.emplace_back();
        for (std::string line : {"Video:", "  Renderer: Vulkan", "  Vulkan:"}) lines.push_back(line);
        lines.push_back(adapter_line);
        return join_lines(lines, ending);
    }
    const size_t start = size_t(video - lines.begin());
    size_t end = start + 1;
    while (end < lines.size() && (is_blank(lines[end]) || lines[end].starts_with(' '))) ++end;

    for (size_t i = start + 1; i < end; ++i) {
        auto value = yaml_line_value(lines[i], 2, "Renderer");
        if (!value) continue;
        std::string renderer = unicode_lower(strip_quotes(*value));
        // Only these two are switched; another renderer stays as it is. A section without a
        // Renderer line does not get one, even with add_missing.
        if (renderer == "null" || renderer == "opengl") {
            lines[i] = "  Renderer: Vulkan";
            changed = true;
        }
        break;
    }

    size_t vulkan = start + 1;
    while (vulkan < end && trim_end(lines[vulkan]) != "  Vulkan:") ++vulkan;
    if (vulkan < end) {
        // Lines indented by three or more blanks belong to Vulkan, so the next two-blank key ends
        // it and an Adapter further down is not touched.
        size_t sub_end = vulkan + 1;
        while (sub_end < end && (is_blank(lines[sub_end]) || leading_spaces(lines[sub_end]) >= 3)) ++sub_end;
        for (size_t i = vulkan + 1; i < sub_end; ++i) {
            auto value = yaml_line_value(lines[i], 4, "Adapter");
            if (!value) continue;
            std::string_view current = trim_white_space(strip_quotes(trim_white_space(*value)));
            // A card the user already set stays while it is still there and is an NVIDIA card.
            bool listed = std::ranges::any_of(names, [&](const std::string& n) {
                std::string_view name = trim_white_space(n);
                return name.size() == current.size() && ascii_iequal(name, current);
            });
            // The adapter is replaced when it is empty, names a card not in names, or names one
            // that is not NVIDIA's.
            if (current.empty() || !listed || !is_nvidia_name(current)) {
                lines[i] = adapter_line;
                return join_lines(lines, ending);
            }
            return changed ? std::optional(join_lines(lines, ending)) : std::nullopt;
        }
        if (add_missing) {
            lines.insert(lines.begin() + ptrdiff_t(vulkan) + 1, adapter_line);
            return join_lines(lines, ending);
        }
    } else if (add_missing) {
        // Steps back over the blank lines before the next section so the new lines join this one;
        // it stops at "Video:" itself when nothing else is there.
        size_t last = end - 1;
        while (last > start && is_blank(lines[last])) --last;
        lines.insert(lines.begin() + ptrdiff_t(last) + 1, {"  Vulkan:", adapter_line});
        return join_lines(lines, ending);
    }
    return changed ? std::optional(join_lines(lines, ending)) : std::nullopt;
}

std::string emulator_temp_path(std::string_view path) {
    std::string name = file_name(path);
    size_t dot = name.rfind('.');
    std::string base(path);
    // Cuts the extension with its dot: for config.yml the dot is at 6 of 10 characters, so 4 go
    // and the result is config.yml.urvo-tmp. A name that only starts with a dot is kept whole.
    if (dot != std::string::npos && dot != 0) base.resize(base.size() - (name.size() - dot));
    return base + ".yml.urvo-tmp";
}

std::optional<std::string> rpcs3_dev_flash_dir(std::string_view program) {
    std::string cfg = rpcs3_config_dir(program);
    std::string text;
    // A file that is missing, unreadable or not UTF-8 counts as empty text here, which leads to
    // the default folder below.
    if (auto read = read_file(vfs_file(cfg), kSettingsFileCap); read && is_valid_utf8(*read)) text = std::move(*read);
    std::string base = yaml_unquote(text, "$(EmulatorDir)").value_or("");
    if (base.empty()) base = cfg;
    while (!base.empty() && is_sep(base.back())) base.pop_back();
    // The base ends in exactly one slash, since the default value joins dev_flash/ straight onto
    // it: C:/rpcs3 gives C:/rpcs3/dev_flash/.
    base += '/';
    std::string value = yaml_unquote(text, "/dev_flash/").value_or("");
    if (value.empty()) value = "$(EmulatorDir)dev_flash/";
    constexpr std::string_view kVar = "$(EmulatorDir)";
    // The search goes on behind the inserted base, so a base that itself held the variable could
    // not keep the loop running for ever.
    for (size_t at = value.find(kVar); at != std::string::npos; at = value.find(kVar, at + base.size()))
        value.replace(at, kVar.size(), base);
    if (value.find("$(") != std::string::npos) return std::nullopt;
    return value;
}

std::expected<void, std::string> setup_firmware_folder(const std::string& program) {
    const std::string target = default_dev_flash_dir();
    const std::string dir = parent_dir(program);
    // Its settings are somewhere else, so its own folder's vfs.yml means nothing to it.
    if (set_env("RPCS3_CONFIG_DIR") || has_portable_folder(dir) || !is_windows_build(program)) return {};

    const std::string vfs = vfs_file(dir);
    std::string text;
    if (file_info(vfs, false)) {
        auto read = read_file(vfs, kSettingsFileCap);
        // Unlike in rpcs3_dev_flash_dir, an existing file that cannot be read is an error: going
        // on with empty text would replace the user's other lines.
        if (!read) return std::unexpected(read.error());
        if (!is_valid_utf8(*read)) return std::unexpected(fmt::format("{} is not valid UTF-8", shown_path(vfs)));
        text = std::move(*read);
    }
    if (!yaml_unquote(text, "$(EmulatorDir)").value_or("").empty()) return {};
    std::string current = yaml_unquote(text, "/dev_flash/").value_or("");
    // The default written out counts as no choice. After a successful run the line names another
    // folder, so a later call normally stops here and leaves the file alone.
    if (!current.empty() && !ascii_iequal(current, "$(EmulatorDir)dev_flash/")) return {};
    std::string check = join_path(join_path(join_path(join_path(dir, "dev_flash"), "sys"), "external"), "liblv2.sprx");
    // Firmware is already installed in RPCS3's own folder; pointing it elsewhere would hide that
    // copy.
    if (is_file(check)) return {};

    std::string folder = target;
    // Backslashes would start escapes inside the quoted value, so the path is written with forward
    // slashes and exactly one at the end.
    std::replace(folder.begin(), folder.end(), '\\', '/');
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    folder += '/';
    // Checked before anything is created, so a refused folder leaves the disk as it was.
    if (unsafe_in_quotes(folder))
        return std::unexpected(fmt::format(
            "the firmware folder {} holds a double quote or a control character, which vfs.yml cannot hold",
            shown_path(target)));
    // Both folders are made before vfs.yml is written, so a failure here leaves the file
    // unchanged.
    if (auto made = create_dirs(target); !made) return made;
    if (auto made = create_dirs(join_path(dir, "config")); !made) return made;
    return replace_file(vfs, point_dev_flash_here(text, folder), emulator_temp_path(vfs));
}
