// Helper programs whose output is read while they run: their pipes, their start and the run of
// one to its end.
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/fs.h"
#include "platform/linux/child_start.h"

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

bool PipeReader::read_some(std::string& out, std::chrono::milliseconds wait, size_t limit) {
    if (fd_ < 0) return false;
    if (out.size() > limit) return true;  // already past it: the caller ends the writer
    pollfd p{fd_, POLLIN, 0};
    int ready;
    do ready = ::poll(&p, 1, int(std::clamp<long long>(wait.count(), 0, 60000)));
    while (ready < 0 && errno == EINTR);
    if (ready == 0) return true;
    // Whatever has come, without waiting for more: the descriptor blocks, so one read at a time,
    // each asked again of poll. A writer that never stops would keep this loop going for ever,
    // so it also stops one byte past the limit.
    char buf[65536];
    for (;;) {
        const size_t left = limit - out.size();
        ssize_t n = ::read(fd_, buf, left < sizeof buf ? left + 1 : sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the end of the output, or an error that ends it
        out.append(buf, size_t(n));
        if (out.size() > limit || ::poll(&p, 1, 0) <= 0) return true;
    }
    ::close(fd_);
    fd_ = -1;
    return false;
}

namespace {

void close_end(int fd) {
    if (fd >= 0) ::close(fd);
}

}  // namespace

std::expected<PipedChild, SpawnError> spawn_piped(const std::string& program, const std::vector<std::string>& args,
                                                  bool pipe_errors, std::optional<uint64_t> file_size_limit) {
    auto host = host_path(program);
    if (!host) return std::unexpected(spawn_error(ENOENT));
    ChildStart start;
    start.die_with_parent = true;
    start.file_size_limit = file_size_limit;
    start.argv.push_back(*host);
    start.argv.insert(start.argv.end(), args.begin(), args.end());

    int out[2] = {-1, -1}, err[2] = {-1, -1};
    std::expected<pid_t, int> pid;
    if (::pipe2(out, O_CLOEXEC) != 0 || (pipe_errors && ::pipe2(err, O_CLOEXEC) != 0)) {
        pid = std::unexpected(errno);
    } else {
        start.out_fd = out[1];
        start.err_fd = err[1];  // -1 when not piped: /dev/null
        pid = start_child(start);
    }
    // Our copies of the writing ends go, so that the pipes end when the child's do.
    close_end(out[1]);
    close_end(err[1]);
    if (!pid) {
        close_end(out[0]);
        close_end(err[0]);
        return std::unexpected(spawn_error(pid.error()));
    }
    return PipedChild{ProcessHandle::adopt_child(*pid), PipeReader(out[0]), PipeReader(err[0])};
}

std::expected<ProgramOutput, std::string> run_program_capture(const std::vector<std::string>& argv,
                                                              size_t max_output,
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
        milliseconds slice(100);
        if (limit) {
            auto left = *limit - std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
            if (left.count() <= 0) break;
            slice = std::min(slice, left);
        }
        if (open) {
            open = child->out.read_some(result.out, slice, max_output);
            if (result.out.size() > max_output) break;
        } else if (!limit) {
            while (!child->process.wait_for(std::chrono::hours(1))) {
            }
        } else {
            (void)child->process.wait_for(slice);
        }
        if (!open && !child->process.running()) break;
        if (while_running && steady_clock::now() - last_call >= milliseconds(100)) {
            last_call = steady_clock::now();
            if (child->process.running()) while_running(child->process.pid());
        }
    }
    const bool too_long = result.out.size() > max_output;
    if (too_long || child->process.running()) {
        // At the time limit or past the cap: ended by force, and what it wrote counts for nothing.
        child->process.end_by_force();
        while (!child->process.wait_for(std::chrono::hours(1))) {
        }
        ProgramOutput ended;
        ended.too_long = too_long;
        return ended;
    }
    result.exit_code = child->process.exit_code();
    if (!result.exit_code) result.out.clear();  // its end could not be seen: nothing counts
    return result;
}
