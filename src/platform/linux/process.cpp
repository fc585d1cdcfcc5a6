/*
 * Starts programs, follows them to their end and looks at the system's other processes. A child
 * lives in a ProcessHandle with its id and, where the kernel gives one, a pidfd; running()
 * collects the exit status, and waiting and forced ending go through it. spawn_program uses
 * posix_spawn and discards output; spawn_piped forks and returns pipes, on which
 * run_program_capture builds. Other processes are listed from /proc and can be ended through a
 * HeldProcess, which checks that the id still means the listed process. A process table, once set,
 * replaces the system for listing and holding.
 */
#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/env.h"
#include "platform/fs.h"
#include "platform/programs.h"

extern char** environ;

std::optional<std::string> find_program(std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
    auto path = env_var("PATH");
    if (!path) return std::nullopt;
    size_t start = 0;
    while (start <= path->size()) {
        size_t end = path->find(':', start);
        if (end == std::string::npos) end = path->size();
        std::string dir = path->substr(start, end - start);
        start = end + 1;
        // For "/usr/bin::bin:/bin" the parts are /usr/bin, an empty one, bin and /bin. The empty
        // and the relative one would depend on the current folder, so they are skipped.
        if (dir.empty() || dir[0] != '/') continue;
        std::string candidate = dir + (dir.ends_with('/') ? "" : "/") + std::string(name);
        struct stat st {};
        // Folders pass the X_OK test too, so the file type is checked as well; stat follows
        // symbolic links, so a link to a program counts.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

// ---- Child processes ----

namespace {

// Children whose handle was dropped while they ran and no waiting thread could be started for
// them: swept without blocking at every start, so they do not stay zombies for long.
std::mutex g_orphans_lock;
// Never destroyed, so a handle dropped while static objects are torn down can still add its child.
std::vector<pid_t>& g_orphans = *new std::vector<pid_t>;

void sweep_orphans() {
    std::lock_guard lock(g_orphans_lock);
    // A pid leaves the list once it is collected or is no child of ours any more (ECHILD). A
    // result of 0 means it still runs and stays for the next sweep.
    std::erase_if(g_orphans, [](pid_t pid) {
        int rc = ::waitpid(pid, nullptr, WNOHANG);
        return rc == pid || (rc < 0 && errno == ECHILD);
    });
}

// Collects a child that nobody holds any more, on a detached thread, so that the side dropping the
// handle does not block. When std::thread throws because no thread can be started, the pid goes to
// g_orphans for a later sweep.
void reap_in_background(pid_t pid) {
    try {
        std::thread([pid] {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (...) {
        std::lock_guard lock(g_orphans_lock);
        g_orphans.push_back(pid);
    }
}

// Turns a wait status into one number. A normal exit keeps its code; a signal gives 128 plus its
// number, as shells report it, so SIGSEGV (11) becomes 139. A SIGKILL after our own end_by_force
// gives 1 instead of 137.
int exit_code_of(int status, bool forced) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) {
        if (forced && WTERMSIG(status) == SIGKILL) return 1;
        return 128 + WTERMSIG(status);
    }
    return 1;
}

// Through syscall(): glibc's own wrappers are declared without C linkage in its header.
int open_pidfd(pid_t pid) { return int(::syscall(SYS_pidfd_open, pid, 0)); }
int signal_pidfd(int pidfd, int sig) { return int(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0)); }

SpawnError spawn_error(int code) { return SpawnError{code, os_error_text(code)}; }

// Tells whether the request removes or replaces this "NAME=value" entry, so that spawn_program
// leaves the inherited one out and a replaced name does not appear twice. An entry without '=' is
// taken as a name as a whole, since substr then runs to its end.
bool name_listed(std::string_view entry, const SpawnRequest& request) {
    size_t eq = entry.find('=');
    std::string_view name = entry.substr(0, eq);
    for (const std::string& n : request.env_remove)
        if (n == name) return true;
    for (const auto& [n, v] : request.env_set)
        if (n == name) return true;
    return false;
}

}  // namespace

// The source is left with -1 in both fields, so its destructor neither waits for the child nor
// closes the descriptor that this handle now owns.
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

// Lets go of the child without ending it. One look that does not block collects a child that has
// just ended; if it still runs (rc is 0), reap_in_background takes over the wait, because an
// uncollected child stays a zombie. A child already marked ended is not waited for again: its id
// may belong to another process by now.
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

// Keeps the outcome of the one successful wait. That wait frees the id for reuse, so ended_ must
// be set here to keep later waitpid and kill calls away from it.
void ProcessHandle::reap(int status) {
    ended_ = true;
    exit_code_ = exit_code_of(status, forced_);
    if (pidfd_ >= 0) ::close(pidfd_);
    pidfd_ = -1;
}

// Asks without blocking and collects the status as soon as the child has ended, which makes this
// the step that waiting and forced ending rely on. An empty or moved-from handle counts as not
// running. When the wait itself fails, the handle is marked ended and no exit code is stored.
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

// True once the child has ended, false at the limit; even a limit of zero makes one check. A pidfd
// turns readable when its process ends, so poll wakes at once, while without one the child is
// looked at every 10 ms. Each poll is capped at 1000 ms, which also keeps the value inside poll's
// int: a limit of 2500 is split into about 1000, 1000 and 500.
bool ProcessHandle::wait_for(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (running()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        if (pidfd_ >= 0) {
            pollfd p{pidfd_, POLLIN, 0};
            if (::poll(&p, 1, int(std::min<long long>(left.count(), 1000))) < 0 && errno != EINTR)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } else {
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
        }
    }
    return true;
}

// True means that the signal was sent, not that the child is gone, so callers still wait
// afterwards. running() must come first: it marks a child that has already ended, and until a
// child is collected its id stays reserved, so the plain kill cannot reach another process.
// forced_ is set only after a sent signal, as exit_code_of reads it.
bool ProcessHandle::end_by_force() {
    if (!running()) return false;
    int rc = pidfd_ >= 0 ? signal_pidfd(pidfd_, SIGKILL) : ::kill(pid_, SIGKILL);
    if (rc != 0) return false;
    forced_ = true;
    return true;
}

// Without pidfd support the descriptor is -1 and the handle still works: waits go by short sleeps
// and the signal goes by id.
ProcessHandle ProcessHandle::adopt_child(int pid) { return ProcessHandle(pid, open_pidfd(pid)); }

namespace {

SpawnError wine_missing() {
    return SpawnError{ENOENT,
                      "Wine is needed to run Windows programs: install it (Debian's wine package) and try again",
                      true};
}

}  // namespace

// Starts a program directly or through Wine, with its standard streams on /dev/null. Paths are
// mapped first, so one that cannot be mapped gives ENOENT before anything is started. The
// environment is ours, less the names to remove or replace, followed by the replacements. Dropping
// the returned handle leaves the program running.
std::expected<ProcessHandle, SpawnError> spawn_program(const SpawnRequest& request) {
    sweep_orphans();
    auto program = host_path(request.program);
    if (!program || program->empty()) return std::unexpected(spawn_error(ENOENT));
    std::optional<std::string> dir;
    if (request.working_dir && !request.working_dir->empty()) {
        dir = host_path(*request.working_dir);
        if (!dir || dir->empty()) return std::unexpected(spawn_error(ENOENT));
    }

    std::vector<std::string> env_text;
    for (char** e = environ; e && *e; ++e)
        if (!name_listed(*e, request)) env_text.emplace_back(*e);
    for (const auto& [name, value] : request.env_set) env_text.push_back(name + "=" + value);
    std::vector<char*> envp;
    // Pointers are taken only once env_text is complete: another push_back could move the strings
    // and leave these dangling.
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries these out in order: streams to /dev/null, then every descriptor from 3 up
    // closed so that it inherits none of our files or pipes, and last the change of folder.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (dir) posix_spawn_file_actions_addchdir_np(&actions, dir->c_str());

    // The child starts with every signal at its default and none blocked, whatever our threads did.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // Without these flags posix_spawn ignores both signal sets given above.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    auto spawn = [&](std::vector<std::string> arg_text) {
        std::vector<char*> argv;
        for (std::string& a : arg_text) argv.push_back(a.data());
        argv.push_back(nullptr);
        return ::posix_spawn(&pid, arg_text[0].c_str(), &actions, &attr, argv.data(), envp.data());
    };
    // PATH is looked through for Wine only when the program needs it.
    auto planned = [&](bool direct_refused) {
        StartPlan plan = plan_start(*program, request.args, std::nullopt, direct_refused);
        return plan.needs_wine ? plan_start(*program, request.args, find_wine(), direct_refused) : plan;
    };
    StartPlan plan = planned(false);
    int rc = 0;
    // Three cases: Wine is needed but was not found (no argv), marked by -1, which cannot be
    // mistaken for posix_spawn's positive error codes; the plan brings its own command line; or an
    // empty plan, which means that the program is started directly with its arguments.
    if (plan.needs_wine && plan.argv.empty()) {
        rc = -1;
    } else if (!plan.argv.empty()) {
        rc = spawn(plan.argv);
    } else {
        std::vector<std::string> direct{*program};
        direct.insert(direct.end(), request.args.begin(), request.args.end());
        rc = spawn(std::move(direct));
        // A Windows program with an execute bit that the system refused to run: Wine runs it.
        if (rc == ENOEXEC && (plan = planned(true)).needs_wine)
            rc = plan.argv.empty() ? -1 : spawn(plan.argv);
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc == -1) return std::unexpected(wine_missing());
    if (rc != 0) return std::unexpected(spawn_error(rc));
    int pidfd = open_pidfd(pid);
    return ProcessHandle(pid, pidfd);
}

// ---- The desktop's opener ----

namespace {

// "steam://...", "mailto:x", "com.epicgames.launcher://..." are handed over as they are; a path
// with a drive letter ("C:\x") is not a link.
bool is_link(std::string_view target) {
    size_t colon = target.find(':');
    if (colon == std::string_view::npos || colon < 2) return false;
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    // A colon can also stand in a file name: "/home/a:b" is turned down here, and "my file:1" in
    // the loop because of its blank.
    if (!letter(target[0])) return false;
    for (size_t i = 1; i < colon; ++i) {
        char c = target[i];
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

constexpr int kNoAssociation = 1155;

// How long open_with_desktop waits for the opener, in milliseconds; atomic, since set_opener_wait
// may run on another thread.
std::atomic<int64_t> g_opener_wait_ms{1500};

}  // namespace

// Hands a link or an existing file to xdg-open and waits briefly for its verdict. An opener that
// ends in time with 0 gives an empty optional; one still running at the limit counts as a success
// too, and its handle is returned. The int error can be an errno, kNoAssociation or the opener's
// own exit code, so it cannot be read as an errno without care.
std::expected<std::optional<ProcessHandle>, int> open_with_desktop(std::string_view target,
                                                                   const std::optional<std::string>& working_dir) {
    if (target.empty()) return std::unexpected(ENOENT);
    std::string arg;
    if (is_link(target)) {
        if (target.starts_with("ms-settings:")) return std::unexpected(kNoAssociation);
        arg = std::string(target);
    } else {
        auto host = host_path(target);
        if (!host || host->empty()) return std::unexpected(ENOENT);
        struct stat st {};
        if (::stat(host->c_str(), &st) != 0) return std::unexpected(errno);
        arg = *host;
    }
    auto opener = find_program("xdg-open");
    if (!opener) return std::unexpected(ENOENT);
    SpawnRequest request;
    request.program = *opener;
    request.args = {arg};
    request.working_dir = working_dir;
    auto started = spawn_program(request);
    if (!started) return std::unexpected(started.error().code);
    if (!started->wait_for(std::chrono::milliseconds(g_opener_wait_ms.load()))) return std::optional<ProcessHandle>(std::move(*started));
    // An end whose exit code could not be learnt counts as a failure.
    int code = started->exit_code().value_or(1);
    if (code != 0) return std::unexpected(code);
    return std::optional<ProcessHandle>();
}

std::chrono::milliseconds set_opener_wait(std::chrono::milliseconds wait) {
    // Gives back the former wait, so a caller can restore it.
    return std::chrono::milliseconds(g_opener_wait_ms.exchange(wait.count()));
}

// ---- The process list ----

namespace {

// Only the pointer is kept: the table must stay alive until another one or null is set and no call
// is still using it.
std::atomic<ProcessTable*> g_table{nullptr};

}  // namespace

std::vector<ProcessEntry> list_processes() {
    if (ProcessTable* t = g_table.load()) return t->list();
    return list_system_processes();
}

void set_process_table(ProcessTable* table) { g_table.store(table); }

// ---- A helper program whose output is read while it runs ----

PipeReader& PipeReader::operator=(PipeReader&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

PipeReader::~PipeReader() {
    if (fd_ >= 0) ::close(fd_);
}

// Blocks until the writer closes the pipe or the limit is passed, and returns at most limit + 1
// bytes. With a limit of 10 and 8 bytes read, left is 2 and the next read asks for 3; a result of
// 11 bytes tells the caller that there was more. The pipe is closed in both cases, so a second
// call returns nothing.
std::string PipeReader::read_to_end(size_t limit) {
    std::string out;
    if (fd_ < 0) return out;
    char buf[16384];
    while (out.size() <= limit) {
        // One byte past the limit tells that it was passed.
        const size_t left = limit - out.size();
        ssize_t n = ::read(fd_, buf, left < sizeof buf ? left + 1 : sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, size_t(n));
    }
    ::close(fd_);
    fd_ = -1;
    return out;
}

// True means that the pipe is still open, even if nothing came; false means its end or an error,
// after which the reader is closed and later calls return false at once. The last call may append
// text and still return false, so the caller must look at `out` first. The wait is kept within 0
// to 60000 ms because poll takes a negative one as endless.
bool PipeReader::read_some(std::string& out, std::chrono::milliseconds wait) {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    int ready;
    do ready = ::poll(&p, 1, int(std::clamp<long long>(wait.count(), 0, 60000)));
    while (ready < 0 && errno == EINTR);
    if (ready == 0) return true;
    // Whatever has come, without waiting for more: the descriptor blocks, so one read at a time,
    // each asked again of poll.
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the end of the output, or an error that ends it
        out.append(buf, size_t(n));
        // A closed writing end also makes poll report the pipe as ready, so the loop goes round
        // once more and read sees the end.
        if (::poll(&p, 1, 0) <= 0) return true;
    }
    ::close(fd_);
    fd_ = -1;
    return false;
}

struct PipedChildStarter {
    static ProcessHandle make(pid_t pid) { return ProcessHandle(pid, open_pidfd(pid)); }
};

namespace {

void close_pair(int fds[2]) {
    for (int i = 0; i < 2; ++i)
        if (fds[i] >= 0) ::close(fds[i]);
}

// In the forked child, before exec: every descriptor from 3 up except `keep` is closed.
void close_all_but(int keep) {
    auto range = [](unsigned first, unsigned last) { return ::syscall(SYS_close_range, first, last, 0) == 0; };
    // Closes what lies below and above `keep` as two ranges: for 7 these are 3 to 6 and 8 upwards,
    // and for 3 there is nothing below. Where the close_range call fails, the loop closes
    // descriptors one at a time.
    bool closed = keep > 3 ? range(3, unsigned(keep) - 1) : true;
    closed = closed && range(unsigned(keep) + 1, ~0U);
    if (closed) return;
    for (int fd = 3; fd < 65536; ++fd)
        if (fd != keep) ::close(fd);
}

}  // namespace

// Starts a helper with its output piped, and its error output too when asked. A third pipe, closed
// by exec, brings back the child's errno, so a failed exec is reported here as a SpawnError and
// not as a child that ended. Set-up steps that fail earlier leave with 127, which shows up as the
// child's exit code. `file_size_limit` caps, in bytes, the files the child may write.
std::expected<PipedChild, SpawnError> spawn_piped(const std::string& program, const std::vector<std::string>& args,
                                                  bool pipe_errors, std::optional<uint64_t> file_size_limit) {
    sweep_orphans();
    auto host = host_path(program);
    if (!host || host->empty()) return std::unexpected(spawn_error(ENOENT));

    // Everything the child needs is made before the fork: after it the child may only make
    // async-signal-safe calls, since other threads may hold locks at that moment.
    std::vector<std::string> arg_text;
    arg_text.push_back(*host);
    arg_text.insert(arg_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : arg_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2] = {-1, -1}, err[2] = {-1, -1}, status[2] = {-1, -1};
    // pipe2 gives 0 or -1 and open gives a descriptor or -1, so one test below zero serves both
    // branches. Without pipe_errors err[0] stays -1, which makes the returned error reader an
    // empty one.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(status, O_CLOEXEC) != 0 ||
        (pipe_errors ? ::pipe2(err, O_CLOEXEC) : (err[1] = ::open("/dev/null", O_WRONLY | O_CLOEXEC))) < 0) {
        // Kept before the closes, which may overwrite errno.
        int e = errno;
        close_pair(out);
        close_pair(err);
        close_pair(status);
        return std::unexpected(spawn_error(e));
    }
    int null_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t parent = ::getpid();

    // fork and exec rather than posix_spawn: only a forked child can ask to die with its parent.
    pid_t pid = ::fork();
    if (pid == 0) {
        // The copies that dup2 makes on 0, 1 and 2 do not carry close-on-exec, so they survive the
        // exec while the original pipe ends are closed by it.
        if (null_in < 0 || ::dup2(null_in, 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(err[1], 2) < 0) ::_exit(127);
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        // Signals that our process ignores would stay ignored across exec. The calls for SIGKILL
        // and SIGSTOP fail, which does no harm as their action cannot be changed.
        for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // The signal is sent only for a death that comes after this call. A parent that ended
        // between the fork and here is caught by the getppid check below, since the child then has
        // another parent.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) ::_exit(127);
        if (file_size_limit) {
            // Soft and hard limit are the same, so an unprivileged child cannot raise its own
            // limit again.
            const rlimit size{rlim_t(*file_size_limit), rlim_t(*file_size_limit)};
            if (::setrlimit(RLIMIT_FSIZE, &size) != 0) ::_exit(127);
        }
        if (::getppid() != parent) ::_exit(127);  // the parent is already gone
        // The status pipe must stay open up to the exec: closed earlier, the parent would read its
        // end and take a failed exec for a start.
        close_all_but(status[1]);
        ::execve(argv[0], argv.data(), environ);
        int e = errno;
        (void)!::write(status[1], &e, sizeof e);
        ::_exit(127);
    }
    // Saved before the closes can change errno. Our writing ends must then go: while one stayed
    // open, reading the output or the status would not come to an end.
    int fork_error = errno;
    ::close(out[1]);
    ::close(err[1]);
    ::close(status[1]);
    if (null_in >= 0) ::close(null_in);
    if (pid < 0) {
        ::close(out[0]);
        ::close(err[0]);
        ::close(status[0]);
        return std::unexpected(spawn_error(fork_error));
    }
    // The status pipe closes at a successful exec; otherwise the child wrote why it failed.
    int exec_error = 0;
    ssize_t n;
    do n = ::read(status[0], &exec_error, sizeof exec_error);
    while (n < 0 && errno == EINTR);
    ::close(status[0]);
    // A whole int arrived, so exec failed and the child is on its way out. It is collected here
    // because no handle is made for it.
    if (n == ssize_t(sizeof exec_error)) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        ::close(out[0]);
        ::close(err[0]);
        return std::unexpected(spawn_error(exec_error));
    }
    return PipedChild{PipedChildStarter::make(pid), PipeReader(out[0]), PipeReader(err[0])};
}

// ---- Processes of other programs ----

namespace {

// Reads a small /proc file whole; empty when it cannot be read.
std::string read_small(int dir_fd, const char* name) {
    std::string out;
    int fd = ::openat(dir_fd, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buf[1024];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, size_t(n));
    }
    ::close(fd);
    return out;
}

// Fields of /proc/N/stat after the command name, which may itself hold blanks and parentheses:
// field 3 (the state) is index 0.
std::vector<std::string_view> stat_fields(std::string_view stat) {
    std::vector<std::string_view> out;
    // The last parenthesis is the one that ends the name: "42 (a) b) S 1" gives S at index 0 and 1
    // at index 1. The views point into `stat`, so its text must outlive them.
    size_t close = stat.rfind(')');
    if (close == std::string_view::npos) return out;
    std::string_view rest = stat.substr(close + 1);
    size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\n')) ++i;
        size_t start = i;
        while (i < rest.size() && rest[i] != ' ' && rest[i] != '\n') ++i;
        if (i > start) out.push_back(rest.substr(start, i - start));
    }
    return out;
}

uint64_t to_u64(std::string_view text) {
    uint64_t v = 0;
    for (char c : text) {
        // Text with anything but digits, such as "-1", gives 0, as does empty text.
        if (c < '0' || c > '9') return 0;
        v = v * 10 + uint64_t(c - '0');
    }
    return v;
}

constexpr size_t kStateField = 0;       // field 3
constexpr size_t kParentField = 1;      // field 4
constexpr size_t kStartTimeField = 19;  // field 22

// The start time counts clock ticks since boot. Together with the pid it tells a process from a
// later one that was given the same id, which the holds below rely on.
struct StatFacts {
    char state = '?';
    int parent = 0;
    uint64_t start_time = 0;
};

std::optional<StatFacts> read_stat(int dir_fd) {
    std::string stat = read_small(dir_fd, "stat");
    auto fields = stat_fields(stat);
    // An unreadable stat file yields no fields, so a process that has gone ends up here too.
    if (fields.size() <= kStartTimeField) return std::nullopt;
    StatFacts facts;
    facts.state = fields[kStateField].empty() ? '?' : fields[kStateField][0];
    facts.parent = int(to_u64(fields[kParentField]));
    facts.start_time = to_u64(fields[kStartTimeField]);
    return facts;
}

std::optional<StatFacts> read_stat_of(int pid) {
    std::string dir = "/proc/" + std::to_string(pid);
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    auto facts = read_stat(fd);
    ::close(fd);
    return facts;
}

// Program paths already worked out during one listing: many processes run the same program, and
// mapping a host path to a program path resolves the drive roots each time.
using ProgramPaths = std::unordered_map<std::string, std::string>;

// One /proc/N folder as an entry; none when the process is already gone.
std::optional<ProcessEntry> read_entry(int proc_fd, const char* name, uid_t own_uid, uint64_t page_size,
                                       ProgramPaths& programs) {
    // Everything below is read relative to this descriptor, which stays tied to the process it was
    // opened for: if that process ends midway and its id is reused, the reads fail and do not mix
    // two processes.
    int fd = ::openat(proc_fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    ProcessEntry entry;
    entry.pid = std::atoi(name);
    auto facts = read_stat(fd);
    if (!facts) {
        ::close(fd);
        return std::nullopt;
    }
    entry.parent = facts->parent;
    entry.start_time = facts->start_time;
    // Other users' programs are never ours to close, so even as root they show no program.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_uid == own_uid) {
        char buf[4096];
        ssize_t n = ::readlinkat(fd, "exe", buf, sizeof buf);
        // A result that fills the buffer may be cut short, so it is not used and the entry stays
        // without name and program.
        if (n > 0 && size_t(n) < sizeof buf) {
            std::string_view host(buf, size_t(n));
            constexpr std::string_view kDeleted = " (deleted)";
            // The kernel adds this suffix when the running file has been removed or replaced, as
            // an update does; "/usr/bin/foo (deleted)" still gives the name foo.
            if (host.ends_with(kDeleted)) host.remove_suffix(kDeleted.size());
            entry.name = std::string(host.substr(host.rfind('/') + 1));
            auto [known, added] = programs.try_emplace(std::string(host));
            if (added) known->second = from_host_path(host);
            entry.program = known->second;
        }
    }
    std::string statm = read_small(fd, "statm");
    size_t blank = statm.find(' ');
    if (blank != std::string::npos) {
        size_t end = statm.find(' ', blank + 1);
        // The second number of statm is the resident set in pages: "5000 1200 300" with pages of
        // 4096 bytes gives 1200 * 4096 = 4915200.
        entry.resident_bytes = to_u64(std::string_view(statm).substr(blank + 1, end - blank - 1)) * page_size;
    }
    ::close(fd);
    return entry;
}

// Picks the numbered folders of /proc, one per process. An empty name fails the first test on its
// terminator, and so does a leading 0.
bool all_digits(const char* s) {
    if (*s < '1' || *s > '9') return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9') return false;
    return true;
}

// A process held by its descriptor: a signal sent through it reaches this process or none, even
// once the process has ended and its id has gone to another one (the descriptor keeps no id).
class DescriptorHold : public HeldProcess {
public:
    // Takes over `fd`; the destructor closes it.
    DescriptorHold(int pid, int fd) : pid_(pid), fd_(fd) {}
    ~DescriptorHold() override { ::close(fd_); }
    int pid() const override { return pid_; }
    bool alive() override {
        pollfd p{fd_, POLLIN, 0};
        int rc;
        do rc = ::poll(&p, 1, 0);
        while (rc < 0 && errno == EINTR);
        // The descriptor turns readable when the process ends, even while its zombie waits to be
        // collected, so "nothing ready" means alive.
        return rc == 0;
    }
    ForceEnd end_by_force() override {
        if (signal_pidfd(fd_, SIGKILL) == 0) return ForceEnd::Ended;
        return errno == ESRCH ? ForceEnd::AlreadyGone : ForceEnd::Refused;
    }

private:
    int pid_;
    int fd_;
};

// Without process descriptors: the id and its start time, checked again right before the signal.
class StartTimeHold : public HeldProcess {
public:
    StartTimeHold(int pid, uint64_t start) : pid_(pid), start_(start) {}
    int pid() const override { return pid_; }
    bool alive() override {
        auto facts = read_stat_of(pid_);
        // Z is a zombie and X a dead process: both have ended although their folder may still be
        // there. Another start time means that the id now belongs to a different process.
        return facts && facts->start_time == start_ && facts->state != 'Z' && facts->state != 'X';
    }
    ForceEnd end_by_force() override {
        if (!alive()) return ForceEnd::AlreadyGone;
        if (::kill(pid_, SIGKILL) == 0) return ForceEnd::Ended;
        return errno == ESRCH ? ForceEnd::AlreadyGone : ForceEnd::Refused;
    }

private:
    int pid_;
    uint64_t start_;
};

// The default hold of a table: the table's own listing and forced end.
class TableHold : public HeldProcess {
public:
    // Holds the table by reference, so the table must outlive this hold.
    TableHold(ProcessTable& table, int pid, uint64_t start) : table_(table), pid_(pid), start_(start) {}
    int pid() const override { return pid_; }
    bool alive() override {
        for (const ProcessEntry& e : table_.list_only({pid_}))
            if (e.pid == pid_ && e.start_time == start_) return true;
        return false;
    }
    ForceEnd end_by_force() override { return alive() ? table_.end_process(pid_) : ForceEnd::AlreadyGone; }

private:
    ProcessTable& table_;
    int pid_;
    uint64_t start_;
};

}  // namespace

// Filters the full listing, for tables that do not offer anything quicker. The result follows the
// table's order, not that of `pids`, and ids it does not list are left out.
std::vector<ProcessEntry> ProcessTable::list_only(const std::vector<int>& pids) {
    std::vector<ProcessEntry> out;
    for (ProcessEntry& e : list())
        if (std::find(pids.begin(), pids.end(), e.pid) != pids.end()) out.push_back(std::move(e));
    return out;
}

// Null when the table no longer lists this id with the same start time, so a caller never gets a
// hold on a process that took over the id.
std::unique_ptr<HeldProcess> ProcessTable::hold(const ProcessEntry& listed) {
    auto hold = std::make_unique<TableHold>(*this, listed.pid, listed.start_time);
    if (!hold->alive()) return nullptr;
    return hold;
}

// A table that does not override this refuses a forced end.
ForceEnd ProcessTable::end_process(int) { return ForceEnd::Refused; }

std::vector<ProcessEntry> list_system_processes() {
    std::vector<ProcessEntry> out;
    int proc_fd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc_fd < 0) return out;
    // From here on the DIR owns proc_fd and closedir closes it, so it is closed by hand only when
    // fdopendir fails. read_entry may still use it while the listing runs.
    DIR* proc = ::fdopendir(proc_fd);
    if (!proc) {
        ::close(proc_fd);
        return out;
    }
    uid_t own = ::geteuid();
    uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
    ProgramPaths programs;
    while (dirent* d = ::readdir(proc))
        if (all_digits(d->d_name))
            if (auto entry = read_entry(proc_fd, d->d_name, own, page, programs)) out.push_back(std::move(*entry));
    ::closedir(proc);
    return out;
}

// Opens just the folders asked for, without walking the whole of /proc. Entries come in the order
// of `pids`, an id given twice appears twice, and ids that are not positive or have gone are left
// out.
std::vector<ProcessEntry> list_system_processes_only(const std::vector<int>& pids) {
    std::vector<ProcessEntry> out;
    int proc_fd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc_fd < 0) return out;
    uid_t own = ::geteuid();
    uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
    ProgramPaths programs;
    for (int pid : pids) {
        if (pid <= 0) continue;
        std::string name = std::to_string(pid);
        if (auto entry = read_entry(proc_fd, name.c_str(), own, page, programs)) out.push_back(std::move(*entry));
    }
    ::close(proc_fd);
    return out;
}

std::vector<ProcessEntry> list_processes_only(const std::vector<int>& pids) {
    if (ProcessTable* t = g_table.load()) return t->list_only(pids);
    return list_system_processes_only(pids);
}

// Ties a listed process to a hold that can end it later without hitting another one. Null when the
// process has gone or its id was reused since the listing. Only a kernel without pidfd_open
// (ENOSYS) leads to the StartTimeHold; then fd is -1 and the start time alone vouches for the
// process.
std::unique_ptr<HeldProcess> hold_system_process(const ProcessEntry& listed) {
    if (listed.pid <= 0) return nullptr;
    int fd = open_pidfd(listed.pid);
    if (fd < 0 && errno != ENOSYS) return nullptr;  // gone already
    // Opened first, checked second: a descriptor taken after the id went to a new process
    // shows that process's start time here and is dropped.
    auto facts = read_stat_of(listed.pid);
    if (!facts || facts->start_time != listed.start_time) {
        if (fd >= 0) ::close(fd);
        return nullptr;
    }
    if (fd >= 0) return std::make_unique<DescriptorHold>(listed.pid, fd);
    return std::make_unique<StartTimeHold>(listed.pid, listed.start_time);
}

std::unique_ptr<HeldProcess> hold_process(const ProcessEntry& listed) {
    if (ProcessTable* t = g_table.load()) return t->hold(listed);
    return hold_system_process(listed);
}

int own_process_id() { return int(::getpid()); }

// Debian keeps its own programs here; Windows would have no such folders beside its own.
std::vector<std::string> system_program_folders() { return {"\\usr\\", "\\bin\\", "\\sbin\\", "\\lib\\", "\\lib64\\"}; }


// ---- A helper program whose output is read to its end ----

std::expected<ProgramOutput, std::string> run_program_capture(const std::vector<std::string>& argv,
                                                              std::optional<std::chrono::milliseconds> limit,
                                                              const std::function<void(int pid)>& while_running) {
    using std::chrono::milliseconds;
    using std::chrono::steady_clock;
    if (argv.empty()) return std::unexpected(std::string("no program to run"));
    auto child = spawn_piped(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()), false);
    if (!child) return std::unexpected(child.error().text);

    const auto start = steady_clock::now();
    auto last_call = start;
    ProgramOutput result;
    bool open = true;
    for (;;) {
        // A round waits at most 100 ms, cut to what is left of the limit: a silent helper with a
        // limit of 250 gets about 100, 100 and 50. This keeps both the limit and the while_running
        // calls on time when no output comes.
        milliseconds slice(100);
        if (limit) {
            auto left = *limit - std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
            if (left.count() <= 0) break;
            slice = std::min(slice, left);
        }
        if (open) {
            open = child->out.read_some(result.out, slice);
        } else if (!limit) {
            // With the output ended and no limit there is nothing left to do but wait for the
            // exit, so while_running is not called again from here on.
            while (!child->process.wait_for(std::chrono::hours(1))) {
            }
        } else {
            (void)child->process.wait_for(slice);
        }
        // Both are needed: a helper may close its output before it ends, and one that has ended
        // may leave the pipe open in a process it started, whose output is then still read.
        if (!open && !child->process.running()) break;
        if (while_running && steady_clock::now() - last_call >= milliseconds(100)) {
            last_call = steady_clock::now();
            if (child->process.running()) while_running(child->process.pid());
        }
    }
    if (child->process.running()) {
        // At the limit: ended by force, and what it wrote counts for nothing.
        child->process.end_by_force();
        while (!child->process.wait_for(std::chrono::hours(1))) {
        }
        return ProgramOutput{};
    }
    result.exit_code = child->process.exit_code();
    if (!result.exit_code) result.out.clear();  // its end could not be seen: nothing counts
    return result;
}
