#pragma once
// The files the launcher keeps rewriting (config.json, registry.json) are written on one writer
// thread, so that a large library never holds up the screen while it is saved. The caller hands
// over what to write and goes on; files are written one after the other in the order handed
// over, each through its temporary file and a rename as before. A save handed over while an
// older one of the same file still waits replaces it (the newest wins) and takes its place at the
// back, so the disk only ever holds states the program had, in the order it had them.
// The writer starts with the first save; the program waits for it before it ends.
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "platform/fs.h"

struct SaveJob {
    std::string target;  // the file replaced
    std::string temp;    // its temporary file; empty: the target's path with ".tmp" appended
    Access access = Access::Private;
    // Runs on the writer when the write begins: the file's bytes, or why there are none (the file
    // stays as it is). An exception counts as such an error.
    std::move_only_function<std::expected<std::string, std::string>()> text;
    // Runs on the writer after each write that was tried: nothing, or why the file was not replaced.
    // Not run for a save that a newer one of the same file replaced while it waited.
    std::move_only_function<void(const std::expected<void, std::string>&)> finished;
};

// The writer thread's name, as the system shows it.
inline constexpr const char* kWriterThreadName = "urvo-writer";

// Hands the save to the writer. Safe on any thread. A save of a file left as it is for the run (see
// keep_unreadable_file) is dropped: the file is never written.
void queue_save(SaveJob job);
// Returns once every save handed over before has been written or has failed. Never call it on the
// writer (from `text` or `finished`), nor while holding a lock that `finished` takes.
void wait_for_saves();

// A file the launcher rewrites (config.json, registry.json) that exists but cannot be read is kept
// aside before the run goes on without it, so that no save writes over what it held: renamed to
// `bak` (an older one replaced), else copied there. Kept: a WARNING names both files and what the
// run starts with (`fresh`), and true. Not kept: an ERROR names the file, the file stays as it is,
// and every save of it is dropped for the rest of the run (the run keeps its changes in memory
// only); false. `why` is what made the file unreadable.
bool keep_unreadable_file(const std::string& path, const std::string& bak, std::string_view why,
                          std::string_view fresh);
