#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/fs.h"
#include "platform/instance.h"

namespace {

class FileGuard final : public InstanceGuard {
public:
    explicit FileGuard(std::vector<int> fds) : fds_(std::move(fds)) {}
    ~FileGuard() override {
        for (int fd : fds_) ::close(fd);
    }

private:
    std::vector<int> fds_;
};

struct OneLock {
    InstanceResult result;
    int fd = -1;  // held when acquired
};

bool same_file(int a, int b) {
    struct stat sa {}, sb {};
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The folder, opened for the lock to be made in it: what was checked is then what is used, even
// if the path is made to lead elsewhere meanwhile.
int open_lock_folder(const std::string& folder) {
    return ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// Why another user could make or hold the lock in the runtime folder; empty when only this user
// can write there.
std::string runtime_folder_unsafe(int folder_fd) {
    if (folder_fd < 0) return os_error_text(errno);
    struct stat st {};
    if (::fstat(folder_fd, &st) != 0) return os_error_text(errno);
    if (st.st_uid != ::geteuid()) return "it belongs to another user";
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return "other users can write to it";
    return {};
}

// held: the locks this launcher already has; the same file met again (the runtime folder chosen
// as the data folder) is one of them, not another launcher's.
OneLock lock_in(int folder_fd, const char* name, const std::vector<int>& held) {
    if (folder_fd < 0) return {InstanceResult::Unavailable};
    const std::string file = std::string(name) + ".lock";
    // No link is followed, and a named pipe put there is not waited on; the file never reaches a
    // helper program we start.
    int fd = ::openat(folder_fd, file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0) return {InstanceResult::Unavailable};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {InstanceResult::Unavailable};
    }
    for (int mine : held)
        if (same_file(fd, mine)) {
            ::close(fd);
            return {InstanceResult::Unavailable};
        }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        ::close(fd);
        return {err == EWOULDBLOCK ? InstanceResult::AlreadyRunning : InstanceResult::Unavailable};
    }
    return {InstanceResult::Acquired, fd};
}

}  // namespace

// Only in folders no other user can write to: in a shared one (the temp folder, or a runtime
// folder that is not the session's own) anybody could make the file first and hold a lock on it,
// and no launcher of ours would ever start. The data folder's lock is what keeps two launchers
// from saving over each other, whatever their environments; the session's lock keeps one launcher
// per session even when two data folders are chosen.
InstanceLock acquire_instance(const char* name, const std::string& data_folder) {
    std::vector<int> folders = {open_lock_folder(host_path(data_folder).value_or(data_folder))};
    std::string warning;
    if (std::string runtime = env_var("XDG_RUNTIME_DIR").value_or(""); !runtime.empty()) {
        const int fd = open_lock_folder(runtime);
        if (std::string unsafe = runtime_folder_unsafe(fd); unsafe.empty()) {
            folders.push_back(fd);
        } else {
            if (fd >= 0) ::close(fd);
            warning = "No lock is kept in the runtime folder " + runtime + " (XDG_RUNTIME_DIR): " + unsafe +
                      "; only the one in the data folder keeps a second launcher out";
        }
    }
    std::vector<int> held;
    InstanceResult result = InstanceResult::Unavailable;
    for (int folder : folders) {
        OneLock lock = lock_in(folder, name, held);
        if (lock.result == InstanceResult::AlreadyRunning) {
            for (int fd : held) ::close(fd);
            held.clear();
            result = InstanceResult::AlreadyRunning;
            break;
        }
        if (lock.result == InstanceResult::Acquired) {
            held.push_back(lock.fd);
            result = InstanceResult::Acquired;
        }
    }
    for (int folder : folders)
        if (folder >= 0) ::close(folder);
    if (result != InstanceResult::Acquired) return {result, nullptr, std::move(warning)};
    return {InstanceResult::Acquired, std::make_unique<FileGuard>(std::move(held)), std::move(warning)};
}
