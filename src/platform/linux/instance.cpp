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

// held: the locks this launcher already has; the same file met again (the runtime folder chosen
// as the data folder) is one of them, not another launcher's.
OneLock lock_in(const std::string& folder, const char* name, const std::vector<int>& held) {
    const std::string path = folder + "/" + name + ".lock";
    // No link is followed, and a named pipe put there is not waited on; the file never reaches a
    // helper program we start.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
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

// Only in folders no other user can write to: in a shared one (the temp folder) anybody could make
// the file first and hold a lock on it, and no launcher of ours would ever start. The data folder's
// lock is what keeps two launchers from saving over each other, whatever their environments; the
// session's lock keeps one launcher per session even when two data folders are chosen.
InstanceLock acquire_instance(const char* name, const std::string& data_folder) {
    std::vector<std::string> folders = {host_path(data_folder).value_or(data_folder)};
    if (std::string runtime = env_var("XDG_RUNTIME_DIR").value_or(""); !runtime.empty()) folders.push_back(runtime);
    std::vector<int> held;
    InstanceResult result = InstanceResult::Unavailable;
    for (const std::string& folder : folders) {
        OneLock lock = lock_in(folder, name, held);
        if (lock.result == InstanceResult::AlreadyRunning) {
            for (int fd : held) ::close(fd);
            return {InstanceResult::AlreadyRunning, nullptr};
        }
        if (lock.result == InstanceResult::Acquired) {
            held.push_back(lock.fd);
            result = InstanceResult::Acquired;
        }
    }
    if (result != InstanceResult::Acquired) return {result, nullptr};
    return {InstanceResult::Acquired, std::make_unique<FileGuard>(std::move(held))};
}
