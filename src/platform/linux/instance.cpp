#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/env.h"
#include "platform/instance.h"

namespace {

class FileGuard final : public InstanceGuard {
public:
    explicit FileGuard(int fd) : fd_(fd) {}
    ~FileGuard() override { ::close(fd_); }

private:
    int fd_;
};

}  // namespace

InstanceLock acquire_instance(const char* name) {
    std::string dir = env_var("XDG_RUNTIME_DIR").value_or("");
    if (dir.empty()) dir = env_var("TMPDIR").value_or("/tmp");
    if (dir.empty()) dir = "/tmp";
    std::string path = dir + "/" + name + ".lock";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return {InstanceResult::Unavailable, nullptr};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        ::close(fd);
        return {err == EWOULDBLOCK ? InstanceResult::AlreadyRunning : InstanceResult::Unavailable, nullptr};
    }
    return {InstanceResult::Acquired, std::make_unique<FileGuard>(fd)};
}
