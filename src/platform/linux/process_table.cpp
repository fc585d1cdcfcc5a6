// The running processes: the listing from /proc (or a table tests install), holding a listed
// process so that a signal reaches it or none, and forced ends.
#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <unordered_map>

#include "platform/fs.h"
#include "platform/linux/child_start.h"
#include "platform/linux/wine_programs.h"

namespace {

std::atomic<ProcessTable*> g_table{nullptr};

}  // namespace

std::vector<ProcessEntry> list_processes() {
    if (ProcessTable* t = g_table.load()) return t->list();
    return list_system_processes();
}

void set_process_table(ProcessTable* table) { g_table.store(table); }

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
        if (c < '0' || c > '9') return 0;
        v = v * 10 + uint64_t(c - '0');
    }
    return v;
}

constexpr size_t kStateField = 0;       // field 3
constexpr size_t kParentField = 1;      // field 4
constexpr size_t kStartTimeField = 19;  // field 22

struct StatFacts {
    char state = '?';
    int parent = 0;
    uint64_t start_time = 0;
};

std::optional<StatFacts> read_stat(int dir_fd) {
    std::string stat = read_small(dir_fd, "stat");
    auto fields = stat_fields(stat);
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

// Programs already worked out during one listing: many processes run the same program, mapping
// a host path to a program path resolves the drive roots each time, and a Wine program's path is
// mapped through its prefix's drives.
struct KnownPrograms {
    std::unordered_map<std::string, std::string> paths;  // host path -> program path
    WinePrograms wine;
};

// One /proc/N folder as an entry; none when the process is already gone.
std::optional<ProcessEntry> read_entry(int proc_fd, const char* name, uid_t own_uid, uint64_t page_size,
                                       KnownPrograms& programs) {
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
        if (n > 0 && size_t(n) < sizeof buf) {
            std::string_view host(buf, size_t(n));
            constexpr std::string_view kDeleted = " (deleted)";
            if (host.ends_with(kDeleted)) host.remove_suffix(kDeleted.size());
            std::optional<WineProgram> wine;
            if (is_wine_loader(host.substr(host.rfind('/') + 1))) wine = programs.wine.program_of(fd);
            if (wine) {
                host = wine->host;
                entry.wine_system = wine->system;
            }
            entry.name = std::string(host.substr(host.rfind('/') + 1));
            auto [known, added] = programs.paths.try_emplace(std::string(host));
            if (added) known->second = from_host_path(host);
            entry.program = known->second;
        }
    }
    std::string statm = read_small(fd, "statm");
    size_t blank = statm.find(' ');
    if (blank != std::string::npos) {
        size_t end = statm.find(' ', blank + 1);
        entry.resident_bytes = to_u64(std::string_view(statm).substr(blank + 1, end - blank - 1)) * page_size;
    }
    ::close(fd);
    return entry;
}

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
    DescriptorHold(int pid, int fd) : pid_(pid), fd_(fd) {}
    ~DescriptorHold() override { ::close(fd_); }
    int pid() const override { return pid_; }
    bool alive() override {
        pollfd p{fd_, POLLIN, 0};
        int rc;
        do rc = ::poll(&p, 1, 0);
        while (rc < 0 && errno == EINTR);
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

std::vector<ProcessEntry> ProcessTable::list_only(const std::vector<int>& pids) {
    std::vector<ProcessEntry> out;
    for (ProcessEntry& e : list())
        if (std::find(pids.begin(), pids.end(), e.pid) != pids.end()) out.push_back(std::move(e));
    return out;
}

std::unique_ptr<HeldProcess> ProcessTable::hold(const ProcessEntry& listed) {
    auto hold = std::make_unique<TableHold>(*this, listed.pid, listed.start_time);
    if (!hold->alive()) return nullptr;
    return hold;
}

ForceEnd ProcessTable::end_process(int) { return ForceEnd::Refused; }

std::vector<ProcessEntry> list_system_processes() {
    std::vector<ProcessEntry> out;
    int proc_fd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc_fd < 0) return out;
    DIR* proc = ::fdopendir(proc_fd);
    if (!proc) {
        ::close(proc_fd);
        return out;
    }
    uid_t own = ::geteuid();
    uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
    KnownPrograms programs;
    while (dirent* d = ::readdir(proc))
        if (all_digits(d->d_name))
            if (auto entry = read_entry(proc_fd, d->d_name, own, page, programs)) out.push_back(std::move(*entry));
    ::closedir(proc);
    return out;
}

std::vector<ProcessEntry> list_system_processes_only(const std::vector<int>& pids) {
    std::vector<ProcessEntry> out;
    int proc_fd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc_fd < 0) return out;
    uid_t own = ::geteuid();
    uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
    KnownPrograms programs;
    for (int pid : pids) {
        if (pid <= 0) continue;
        std::string name = std::to_string(pid);
        if (auto entry = read_entry(proc_fd, name.c_str(), own, page, programs)) out.push_back(std::move(*entry));
    }
    ::close(proc_fd);
    return out;
}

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
