#include "core/log.h"

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <optional>

#include "core/datadir.h"
#include "core/pathutil.h"
#include "platform/debug.h"
#include "platform/fs.h"

namespace {

constexpr uint64_t kRotateAt = 500'000;

std::mutex g_log_lock;
// Never destroyed: a worker may log while the process ends.
std::optional<AppendFile>& g_log_file = *new std::optional<AppendFile>;
bool g_rotates = true;  // under g_log_lock: the log is this launcher's to rotate
std::mutex g_stderr_lock;
std::atomic<bool> g_echo{true};

std::string log_path() { return join_path(data_dir(), "launcher.log"); }

void write_stderr(std::string_view text) {
    std::lock_guard lock(g_stderr_lock);
    while (!text.empty()) {
        ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
        if (n <= 0) break;
        text.remove_prefix(size_t(n));
    }
}

// Called with g_log_lock held. Without the file the lines still reach the error stream, and the
// reason is told there once per failed open.
void open_log_file(const std::string& path) {
    auto file = AppendFile::open(path);
    if (file) {
        g_log_file = std::move(*file);
        return;
    }
    g_log_file.reset();
    if (g_echo.load(std::memory_order_relaxed))
        write_stderr(fmt::format("Could not open the log {} ({}): the launcher runs on without it\n", shown_path(path),
                                 file.error()));
}

// One event is one line, whatever its text holds: a newline in a file name must not make a line
// that looks like an event of its own, nor may an escape sequence reach a terminal showing the
// log. Valid UTF-8 stays as it is.
void append_escaped(std::string& out, std::string_view text) {
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c != 0x7f) {
            out += ch;
            continue;
        }
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: out += fmt::format("\\x{:02x}", c);
        }
    }
}

void write_entry(LogLevel level, std::string_view message, std::string_view continuation = {}) {
    try {
        std::string line = format_log_time(local_now());
        line += ' ';
        line += log_level_word(level);
        line += ' ';
        append_escaped(line, message);
        // Lines that belong to the event (a stack's frames) follow it indented, each escaped alike,
        // so none of them can pass for an event.
        for (size_t start = 0; start < continuation.size();) {
            size_t end = continuation.find('\n', start);
            if (end == std::string_view::npos) end = continuation.size();
            const std::string_view piece = continuation.substr(start, end - start);
            line += piece.starts_with(' ') ? "\n" : "\n   ";
            append_escaped(line, piece);
            start = end + 1;
        }
        line += '\n';
        {
            std::lock_guard lock(g_log_lock);
            if (g_log_file) {
                g_log_file->write(line);
                if (auto size = g_log_file->size(); g_rotates && size && *size >= kRotateAt) {
                    g_log_file.reset();
                    std::string path = log_path();
                    rotate_log(path);
                    open_log_file(path);
                }
            }
        }
        if (g_echo.load(std::memory_order_relaxed)) write_stderr(line);
    } catch (...) {
        // Logging must never take the caller down; a line lost to memory exhaustion is accepted.
    }
}

}  // namespace

const char* log_level_word(LogLevel level) {
    switch (level) {
        case LogLevel::Info: return "INFO";
        case LogLevel::Warning: return "WARNING";
        case LogLevel::Error: return "ERROR";
    }
    return "INFO";
}

std::string format_log_time(const LocalTime& t) {
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02},{:03}", t.year, t.month, t.day, t.hour, t.minute,
                       t.second, t.millisecond);
}

void rotate_log(std::string_view path) {
    std::string one = std::string(path) + ".1";
    std::string two = std::string(path) + ".2";
    (void)remove_file(two);
    (void)rename_path(one, two);
    (void)remove_file(one);
    (void)rename_path(path, one);
}

void open_log() {
    std::string path = log_path();
    if (auto info = file_info(path); info && info->size >= kRotateAt) rotate_log(path);
    std::lock_guard lock(g_log_lock);
    g_rotates = true;
    open_log_file(path);
}

void open_running_log() {
    std::lock_guard lock(g_log_lock);
    g_rotates = false;
    open_log_file(log_path());
}

void write_log(LogLevel level, std::string_view message) { write_entry(level, message); }

void set_log_echo(bool on) { g_echo.store(on, std::memory_order_relaxed); }

void log_panic(std::string_view description) noexcept {
    try {
        // The frames stay one a line below the event, so the stack is read as before.
        write_entry(LogLevel::Error, "Unhandled error: " + std::string(description), capture_stack_trace());
    } catch (...) {
        // Out of memory for the text: the error goes unlogged rather than taking the thread down.
    }
}
