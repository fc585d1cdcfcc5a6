#pragma once
// The one way a child process starts here, under both the programs we start and watch and the
// helpers whose output we read; and the reaping of children whose handle was dropped while they ran.
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"

struct ChildStart {
    std::vector<std::string> argv;                  // argv[0] is the host path that is executed
    const std::vector<std::string>* env = nullptr;  // "NAME=value" texts; ours when null
    std::optional<std::string> working_dir;         // a host path; inherited when absent
    int out_fd = -1;                                // standard output; /dev/null when -1
    int err_fd = -1;                                // standard error; /dev/null when -1
    // Killed when the thread that started it ends: for helpers that must not outlive the launcher.
    bool die_with_parent = false;
    std::optional<uint64_t> file_size_limit;  // no file written past this size
    // Leads a process group of its own, so that it can be ended together with what it starts.
    bool own_process_group = false;
};

// Our environment less the removed names and with the set pairs, as "NAME=value" texts.
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& set,
                                           const std::vector<std::string>& remove = {});

// Starts the child: standard input from /dev/null, every signal at its default and none blocked,
// no descriptor of ours inherited but the three standard ones. The child's id, or the system's
// error number (the working folder's or the exec's own when the program could not run there).
std::expected<pid_t, int> start_child(const ChildStart& start);

// Waits for a child whose handle was dropped while it ran, so that it never stays a zombie.
void reap_in_background(pid_t pid);

// Process descriptors, through syscall(): glibc's own wrappers are declared without C linkage in
// its header. -1 (and errno) where the kernel offers none.
int open_pidfd(pid_t pid);
int signal_pidfd(int pidfd, int sig);

// The error of a start from the system's error number, with the system's text.
SpawnError spawn_error(int code);
