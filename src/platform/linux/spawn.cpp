// Games and emulators started and watched: the program looked up, started (through Wine when it
// is a Windows program) and its handle, which reaps it.
#include "platform/process.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "platform/env.h"
#include "platform/fs.h"
#include "platform/linux/child_start.h"
#include "platform/programs.h"

// Looks for a bare name in the folders of PATH, the first match winning; an empty name or one with
// a slash finds nothing.
std::optional<std::string> find_program(std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
    auto path = env_var("PATH");
    if (!path) return std::nullopt;
    size_t start = 0;
    // The bound lets the last piece be empty. For "/bin:/usr/bin" (13 characters) start goes 0, 5,
    // 14, and 14 ends the loop.
    while (start <= path->size()) {
        size_t end = path->find(':', start);
        if (end == std::string::npos) end = path->size();
        std::string dir = path->substr(start, end - start);
        start = end + 1;
        // Empty and relative entries depend on the current folder, so programs are not looked for
        // there.
        if (dir.empty() || dir[0] != '/') continue;
        std::string candidate = dir + (dir.ends_with('/') ? "" : "/") + std::string(name);
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

namespace {

// Turns a wait status into one number, as shells do for signals: a crash by SIGSEGV (11) gives
// 139. A SIGKILL gives 1 when this handle forced the end, otherwise 137.
int exit_code_of(int status, bool forced) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) {
        if (forced && WTERMSIG(status) == SIGKILL) return 1;
        return 128 + WTERMSIG(status);
    }
    return 1;
}

}  // namespace

// The moved-from handle is left with -1 for both ids, so its destructor neither waits nor closes.
ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      ended_(other.ended_),
      forced_(other.forced_),
      exit_code_(other.exit_code_) {}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
    if (this != &other) {
        release();
        pid_ = std::exchange(other.pid_, -1);
        pidfd_ = std::exchange(other.pidfd_, -1);
        ended_ = other.ended_;
        forced_ = other.forced_;
        exit_code_ = other.exit_code_;
    }
    return *this;
}

ProcessHandle::~ProcessHandle() { release(); }

// Gives the child up without ending it or waiting for its end: one still running is passed on to
// be reaped in the background, so that it leaves no zombie. A child already reaped is not waited
// for, since its id may belong to another by now.
void ProcessHandle::release() {
    if (pid_ > 0 && !ended_) {
        int rc;
        do rc = ::waitpid(pid_, nullptr, WNOHANG);
        while (rc < 0 && errno == EINTR);
        if (rc == 0) reap_in_background(pid_);
    }
    if (pidfd_ >= 0) ::close(pidfd_);
    pidfd_ = -1;
    pid_ = -1;
}

void ProcessHandle::reap(int status) {
    ended_ = true;
    exit_code_ = exit_code_of(status, forced_);
    if (pidfd_ >= 0) ::close(pidfd_);
    pidfd_ = -1;
}

// Asking also reaps: the first call after the child's end stores its exit code and closes the
// pidfd, and later calls answer false without a system call.
bool ProcessHandle::running() {
    if (pid_ <= 0 || ended_) return false;
    int status = 0;
    int rc;
    do rc = ::waitpid(pid_, &status, WNOHANG);
    while (rc < 0 && errno == EINTR);
    if (rc == 0) return true;
    if (rc == pid_) {
        reap(status);
    } else {
        ended_ = true;  // the wait failed: nothing more can be learnt about this child
        if (pidfd_ >= 0) ::close(pidfd_);
        pidfd_ = -1;
    }
    return false;
}

// Looks at the child before the clock, so a limit of zero still answers true for one that has
// ended.
bool ProcessHandle::wait_for(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (running()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        if (pidfd_ >= 0) {
            pollfd p{pidfd_, POLLIN, 0};
            // A pidfd turns readable at the child's end and wakes the poll. The cap of 1000 ms
            // keeps a long limit within an int, and the loop goes round again until the deadline.
            // The short sleep keeps a failing poll from spinning.
            if (::poll(&p, 1, int(std::min<long long>(left.count(), 1000))) < 0 && errno != EINTR)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } else {
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
        }
    }
    return true;
}

// running() comes first because it reaps: past it the id still belongs to this child. Only the
// signal is sent here; the end is seen by a later running() or wait_for().
bool ProcessHandle::end_by_force() {
    if (!running()) return false;
    int rc = pidfd_ >= 0 ? signal_pidfd(pidfd_, SIGKILL) : ::kill(pid_, SIGKILL);
    if (rc != 0) return false;
    forced_ = true;
    return true;
}

bool ProcessHandle::end_group_by_force() {
    // Not reaped yet, the leader (even ended, a zombie) keeps its id, and so its group's, from
    // being given to anyone else.
    if (pid_ <= 0 || ended_) return false;
    // A negative id means the whole group of that id; when it cannot be signalled, the child alone
    // is ended.
    if (::kill(-pid_, SIGKILL) != 0) return end_by_force();
    forced_ = true;
    return true;
}


ProcessHandle ProcessHandle::adopt_child(int pid) { return ProcessHandle(pid, open_pidfd(pid)); }

namespace {

SpawnError wine_missing() {
    return SpawnError{ENOENT,
                      "Wine is needed to run Windows programs: install it (Debian's wine package) and try again",
                      true};
}

}  // namespace

// A plan with a command line is run as it stands, one that needs Wine but has no command line
// means Wine was not found, and one with neither runs the program directly.
std::expected<ProcessHandle, SpawnError> spawn_program(const SpawnRequest& request) {
    auto program = host_path(request.program);
    if (!program) return std::unexpected(spawn_error(ENOENT));
    const std::vector<std::string> env = child_environment(request.env_set, request.env_remove);
    ChildStart start;
    // start keeps only a pointer, so env must outlive both attempts.
    start.env = &env;
    if (request.working_dir && !request.working_dir->empty()) {
        start.working_dir = host_path(*request.working_dir);
        if (!start.working_dir) return std::unexpected(spawn_error(ENOENT));
    }

    auto spawn = [&](std::vector<std::string> argv) {
        start.argv = std::move(argv);
        return start_child(start);
    };
    // PATH is looked through for Wine only when the program needs it.
    auto planned = [&](bool direct_refused) {
        StartPlan plan = plan_start(*program, request.args, std::nullopt, direct_refused);
        return plan.needs_wine ? plan_start(*program, request.args, find_wine(), direct_refused) : plan;
    };
    StartPlan plan = planned(false);
    if (plan.needs_wine && plan.argv.empty()) return std::unexpected(wine_missing());
    std::expected<pid_t, int> pid;
    if (!plan.argv.empty()) {
        pid = spawn(plan.argv);
    } else {
        std::vector<std::string> direct{*program};
        direct.insert(direct.end(), request.args.begin(), request.args.end());
        pid = spawn(std::move(direct));
        // A Windows program with an execute bit that the system refused to run: Wine runs it.
        if (!pid && pid.error() == ENOEXEC && (plan = planned(true)).needs_wine) {
            if (plan.argv.empty()) return std::unexpected(wine_missing());
            pid = spawn(plan.argv);
        }
    }
    if (!pid) return std::unexpected(spawn_error(pid.error()));
    return ProcessHandle::adopt_child(*pid);
}
