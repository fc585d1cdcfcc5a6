#include "platform/linux/child_start.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/fs.h"

namespace {

// Children whose handle was dropped while they ran and no waiting thread could be started for
// them: swept without blocking at every start, so they do not stay zombies for long.
std::mutex g_orphans_lock;
std::vector<pid_t>& g_orphans = *new std::vector<pid_t>;

void sweep_orphans() {
    std::lock_guard lock(g_orphans_lock);
    std::erase_if(g_orphans, [](pid_t pid) {
        int rc = ::waitpid(pid, nullptr, WNOHANG);
        return rc == pid || (rc < 0 && errno == ECHILD);
    });
}

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Texts as the exec wants them: pointers into the strings, ending in a null.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (std::string& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

// In the forked child, before exec: every descriptor from 3 up except `keep` is closed.
void close_all_but(int keep) {
    auto range = [](unsigned first, unsigned last) { return ::syscall(SYS_close_range, first, last, 0) == 0; };
    bool closed = keep > 3 ? range(3, unsigned(keep) - 1) : true;
    closed = closed && range(unsigned(keep) + 1, ~0U);
    if (closed) return;
    for (int fd = 3; fd < 65536; ++fd)
        if (fd != keep) ::close(fd);
}

struct ChildSide {
    char* const* argv;
    char* const* envp;
    const char* working_dir;  // null: inherited
    int in, out, err;
    int status;  // where the child writes its error number when it cannot run the program
    pid_t parent;
};

// Between the fork and the exec the child may only make async-signal-safe calls: other threads
// may have held locks at the moment of the fork.
[[noreturn]] void fail_child(int status_fd, int error) {
    (void)!::write(status_fd, &error, sizeof error);
    ::_exit(127);
}

// The C library keeps the first realtime signals for itself and refuses to set them, yet a program
// started through its posix_spawn by one that had handlers for them gets them ignored, and so
// would every game started from it. Set with the system call itself, they are back to their
// default too.
void default_by_system_call(int sig) {
    struct {
        void (*handler)(int);
        unsigned long flags;
        void (*restorer)();
        unsigned long mask;
    } action{SIG_DFL, 0, nullptr, 0};
    (void)::syscall(SYS_rt_sigaction, sig, &action, nullptr, sizeof action.mask);
}

[[noreturn]] void run_child(const ChildStart& start, const ChildSide& side) {
    auto fail = [&](int e) { fail_child(side.status, e); };
    if (::dup2(side.in, 0) < 0 || ::dup2(side.out, 1) < 0 || ::dup2(side.err, 2) < 0) fail(errno);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig)
        if (::sigaction(sig, &dfl, nullptr) != 0 && sig != SIGKILL && sig != SIGSTOP) default_by_system_call(sig);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (start.die_with_parent) {
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
        if (::getppid() != side.parent) ::_exit(127);  // the parent is already gone
    }
    if (start.file_size_limit) {
        const rlimit size{rlim_t(*start.file_size_limit), rlim_t(*start.file_size_limit)};
        if (::setrlimit(RLIMIT_FSIZE, &size) != 0) fail(errno);
    }
    if (start.own_process_group && ::setpgid(0, 0) != 0) fail(errno);
    if (side.working_dir && ::chdir(side.working_dir) != 0) fail(errno);
    close_all_but(side.status);
    ::execve(side.argv[0], side.argv, side.envp);
    fail_child(side.status, errno);
}

}  // namespace

std::expected<pid_t, int> start_child(const ChildStart& start) {
    sweep_orphans();
    if (start.argv.empty()) return std::unexpected(ENOENT);
    // Everything the child needs is made before the fork.
    std::vector<std::string> arg_text = start.argv;
    std::vector<char*> argv = pointers(arg_text);
    std::vector<std::string> env_text;
    std::vector<char*> envp;
    if (start.env) {
        env_text = *start.env;
        envp = pointers(env_text);
    }

    int null_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int null_out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    int status[2] = {-1, -1};
    if (null_in < 0 || null_out < 0 || ::pipe2(status, O_CLOEXEC) != 0) {
        int e = errno;
        close_fd(null_in);
        close_fd(null_out);
        return std::unexpected(e);
    }
    const ChildSide side{argv.data(),
                         start.env ? envp.data() : environ,
                         start.working_dir ? start.working_dir->c_str() : nullptr,
                         null_in,
                         start.out_fd >= 0 ? start.out_fd : null_out,
                         start.err_fd >= 0 ? start.err_fd : null_out,
                         status[1],
                         ::getpid()};

    // fork and exec rather than posix_spawn: only a forked child can ask to die with its parent.
    pid_t pid = ::fork();
    if (pid == 0) run_child(start, side);
    int fork_error = errno;
    close_fd(status[1]);
    close_fd(null_in);
    close_fd(null_out);
    if (pid < 0) {
        close_fd(status[0]);
        return std::unexpected(fork_error);
    }
    // The status pipe closes at a successful exec; otherwise the child wrote why it failed.
    int exec_error = 0;
    ssize_t n;
    do n = ::read(status[0], &exec_error, sizeof exec_error);
    while (n < 0 && errno == EINTR);
    close_fd(status[0]);
    if (n == ssize_t(sizeof exec_error)) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return std::unexpected(exec_error);
    }
    return pid;
}

std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& set,
                                           const std::vector<std::string>& remove) {
    auto listed = [&](std::string_view entry) {
        const std::string_view name = entry.substr(0, entry.find('='));
        return std::ranges::find(remove, name) != remove.end() ||
               std::ranges::any_of(set, [&](const auto& pair) { return pair.first == name; });
    };
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        if (!listed(*e)) env.emplace_back(*e);
    for (const auto& [name, value] : set) env.push_back(name + "=" + value);
    return env;
}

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

int open_pidfd(pid_t pid) { return int(::syscall(SYS_pidfd_open, pid, 0)); }
int signal_pidfd(int pidfd, int sig) { return int(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0)); }

SpawnError spawn_error(int code) { return SpawnError{code, os_error_text(code)}; }
