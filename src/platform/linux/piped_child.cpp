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

std::string PipeReader::read_to_end(size_t limit) {
    std::string out;
    if (!fd_) return out;
    char buf[16384];
    while (out.size() <= limit) {
        // One byte past the limit tells that it was passed.
        const size_t left = limit - out.size();
        ssize_t n = ::read(fd_.get(), buf, left < sizeof buf ? left + 1 : sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, size_t(n));
    }
    fd_.reset();
    return out;
}

bool PipeReader::read_some(std::string& out, std::chrono::milliseconds wait, size_t limit) {
    if (!fd_) return false;
    if (out.size() > limit) return true;  // already past it: the caller ends the writer
    pollfd p{fd_.get(), POLLIN, 0};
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
        ssize_t n = ::read(fd_.get(), buf, left < sizeof buf ? left + 1 : sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the end of the output, or an error that ends it
        out.append(buf, size_t(n));
        if (out.size() > limit || ::poll(&p, 1, 0) <= 0) return true;
    }
    fd_.reset();
    return false;
}

namespace {

void close_end(int fd) {
    if (fd >= 0) ::close(fd);
}

// Starts the child as `start` says, with its standard output (and its error, when asked) piped.
std::expected<PipedChild, SpawnError> start_piped(const std::string& program, const std::vector<std::string>& args,
                                                  bool pipe_errors, ChildStart start) {
    auto host = host_path(program);
    if (!host) return std::unexpected(spawn_error(ENOENT));
    start.die_with_parent = true;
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

// How long a process that a helper left behind may keep writing the helper's answer after the
// helper's exit.
constexpr std::chrono::milliseconds kGraceAfterExit(250);

}  // namespace

std::expected<PipedChild, SpawnError> spawn_piped(const std::string& program, const std::vector<std::string>& args,
                                                  bool pipe_errors, std::optional<uint64_t> file_size_limit) {
    ChildStart start;
    start.file_size_limit = file_size_limit;
    return start_piped(program, args, pipe_errors, std::move(start));
}

std::expected<ProgramOutput, std::string> run_program_capture(const std::vector<std::string>& argv,
                                                              size_t max_output,
                                                              std::optional<std::chrono::milliseconds> limit,
                                                              const std::function<void(int pid)>& while_running) {
    CaptureOptions options;
    options.limit = limit;
    options.while_running = while_running;
    return run_program_capture(argv, max_output, options);
}

std::expected<ProgramOutput, std::string> run_program_capture(const std::vector<std::string>& argv,
                                                              size_t max_output, const CaptureOptions& options) {
    using std::chrono::milliseconds;
    using std::chrono::steady_clock;
    if (argv.empty()) return std::unexpected(std::string("no program to run"));
    const std::vector<std::string> env = child_environment(options.env_set);
    ChildStart start;
    if (!options.env_set.empty()) start.env = &env;
    start.own_process_group = options.own_process_group;
    auto child = start_piped(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()), false, std::move(start));
    if (!child) return std::unexpected(child.error().text);

    const auto begun = steady_clock::now();
    auto last_call = begun;
    std::optional<steady_clock::time_point> exited_at;
    ProgramOutput result;
    bool open = true;
    bool stopped = false;  // its waiter asked for its end
    for (;;) {
        const auto now = steady_clock::now();
        // The waiter's own work is done between short looks at the output, so the answer is taken
        // soon after it comes.
        milliseconds slice(options.wait ? 50 : 100);
        if (options.limit) {
            auto left = *options.limit - std::chrono::duration_cast<milliseconds>(now - begun);
            if (left.count() <= 0) break;
            slice = std::min(slice, left);
        }
        if (exited_at) {
            if (!open) break;
            auto left = kGraceAfterExit - std::chrono::duration_cast<milliseconds>(now - *exited_at);
            if (left.count() <= 0) break;  // what came by now is the answer
            slice = std::min(slice, left);
        }
        if (open) {
            open = child->out.read_some(result.out, options.wait ? milliseconds(0) : slice, max_output);
            if (result.out.size() > max_output) break;
        }
        if (options.wait) {
            if (!options.wait(slice)) {
                stopped = true;
                break;
            }
        } else if (!open) {
            (void)child->process.wait_for(slice);
        }
        if (!exited_at && !child->process.running()) exited_at = steady_clock::now();
        if (options.while_running && !exited_at && steady_clock::now() - last_call >= milliseconds(100)) {
            last_call = steady_clock::now();
            options.while_running(child->process.pid());
        }
    }
    const bool too_long = result.out.size() > max_output;
    if (too_long || stopped || !exited_at) {
        // At the time limit, past the cap or at the waiter's word: ended by force (with what it
        // started, when it leads a group), and what it wrote counts for nothing.
        if (!options.own_process_group || !child->process.end_group_by_force()) child->process.end_by_force();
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
