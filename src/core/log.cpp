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
std::mutex g_stderr_lock;
std::atomic<bool> g_echo{true};

std::string log_path() { return join_path(data_dir(), "launcher.log"); }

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
    auto file = AppendFile::open(path);
    std::lock_guard lock(g_log_lock);
    if (file) g_log_file = std::move(file);
}

void write_log(LogLevel level, std::string_view message) {
    try {
        std::string line = format_log_time(local_now());
        line += ' ';
        line += log_level_word(level);
        line += ' ';
        line += message;
        line += '\n';
        {
            std::lock_guard lock(g_log_lock);
            if (g_log_file) {
                g_log_file->write(line);
                if (auto size = g_log_file->size(); size && *size >= kRotateAt) {
                    g_log_file.reset();
                    std::string path = log_path();
                    rotate_log(path);
                    g_log_file = AppendFile::open(path);
                }
            }
        }
        if (g_echo.load(std::memory_order_relaxed)) {
            std::lock_guard lock(g_stderr_lock);
            std::string_view rest = line;
            while (!rest.empty()) {
                ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
                if (n <= 0) break;
                rest.remove_prefix(size_t(n));
            }
        }
    } catch (...) {
        // Logging must never take the caller down; a line lost to memory exhaustion is accepted.
    }
}

void set_log_echo(bool on) { g_echo.store(on, std::memory_order_relaxed); }

void log_panic(std::string_view description) noexcept {
    try {
        log_error("Unhandled error: " + std::string(description) + "\n" + capture_stack_trace());
    } catch (...) {
        // Out of memory for the text: the error goes unlogged rather than taking the thread down.
    }
}
