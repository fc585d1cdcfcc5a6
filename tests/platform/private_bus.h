#pragma once
// A D-Bus daemon of the test's own, its address in the given environment variable for the life of
// the object, and the children tests start on it (mock services), ended and reaped at the end.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/fixtures.h"

extern char** environ;

// A child program whose output goes to a file; ended and reaped when this goes out of scope.
class Child {
public:
    Child(std::vector<std::string> argv, const std::string& output) {
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        if (posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
    }
    ~Child() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

inline bool path_there(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

inline bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

// Whether the machine has what the mock services need.
inline bool dbusmock_available() {
    return path_there("/usr/bin/dbus-daemon") && std::system("/usr/bin/python3 -c 'import dbusmock' 2>/dev/null") == 0;
}

class PrivateBus {
public:
    explicit PrivateBus(std::string env_name)
        : env_name_(std::move(env_name)),
          address_("unix:path=" + dir_ / "bus"),
          env_(env_name_, address_),
          daemon_({"/usr/bin/dbus-daemon", "--session", "--nofork", "--address=" + address_}, dir_ / "daemon.out") {
        ready_ = daemon_.started() && wait_for([&] { return path_there(dir_ / "bus"); }, std::chrono::seconds(5));
    }
    bool ready() const { return ready_; }
    std::string path(const std::string& rel) const { return dir_ / rel; }
    // Whether the environment still names this bus, so a call cannot reach the machine's own.
    bool is_current() const {
        const char* bus = std::getenv(env_name_.c_str());
        return bus && std::string(bus).rfind("unix:path=" + dir_.path() + "/", 0) == 0;
    }

private:
    TempDir dir_;
    std::string env_name_;
    std::string address_;
    ScopedEnv env_;
    Child daemon_;
    bool ready_ = false;
};
