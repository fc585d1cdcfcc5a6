#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/env.h"
#include "platform/fs.h"
#include "platform/instance.h"

namespace {

class FileGuard final : public InstanceGuard {
public:
    explicit FileGuard(int fd) : fd_(fd) {}
    ~FileGuard() override { ::close(fd_); }

private:
    int fd_;
};

// Only in a folder no other user can write to: in a shared one (the temp folder) anybody could
// make the file first and hold a lock on it, and no launcher of ours would ever start.
std::string lock_folder(const std::string& data_folder) {
    std::string dir = env_var("XDG_RUNTIME_DIR").value_or("");
    if (!dir.empty()) return dir;
    return host_path(data_folder).value_or(data_folder);
}

}  // namespace

InstanceLock acquire_instance(const char* name, const std::string& data_folder) {
    const std::string path = lock_folder(data_folder) + "/" + name + ".lock";
    // No link is followed, and a named pipe put there is not waited on; the file never reaches a
    // helper program we start.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0) return {InstanceResult::Unavailable, nullptr};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {InstanceResult::Unavailable, nullptr};
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        ::close(fd);
        return {err == EWOULDBLOCK ? InstanceResult::AlreadyRunning : InstanceResult::Unavailable, nullptr};
    }
    return {InstanceResult::Acquired, std::make_unique<FileGuard>(fd)};
}
