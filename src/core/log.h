#pragma once
// launcher.log in the data folder: one line per event, rotated by size into .1 and .2, echoed to
// the standard error stream. Safe to call from any thread; never fails.
#include <string>
#include <string_view>

#include "platform/clock.h"

enum class LogLevel { Info, Warning, Error };

void write_log(LogLevel level, std::string_view message);
inline void log_info(std::string_view m) { write_log(LogLevel::Info, m); }
inline void log_warn(std::string_view m) { write_log(LogLevel::Warning, m); }
inline void log_error(std::string_view m) { write_log(LogLevel::Error, m); }

// Opens launcher.log for the run, rotating it first when it has grown too large.
void open_log();
// Opens the launcher.log of a launcher that runs already, to add this one's lines to it. It is
// that launcher's to rotate: this one never does, however large it grows.
void open_running_log();
// launcher.log -> .1 -> .2; each step is tried whatever the one before did.
void rotate_log(std::string_view log_path);

// "2025-03-07 21:04:09,081"
std::string format_log_time(const LocalTime& t);
const char* log_level_word(LogLevel level);

// Tests keep the error stream quiet with this.
void set_log_echo(bool on);
// Logs an unexpected internal error with the call stack where it was caught. Never throws, so a
// worker's last line of defence can call it.
void log_panic(std::string_view description) noexcept;
