// The benchmark program's start. The benchmarks run in a child process of their own (a process
// group of its own too) whose temporary folders all lie in one folder of the run; this process only
// waits for it. SIGTERM, SIGINT or SIGHUP ends the child with everything it started (the private
// sound server, the children that decode pictures) at once, removes the run's folder, and then ends
// this process by the same signal. The child could not end itself so: the libraries it loads may
// take these signals for their own event loop, which nothing reads here, and no signal handler can
// safely remove a folder that the saver thread is still writing into.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "bench_support.h"

namespace {

constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

// In the child: a signal sent to it alone goes to the parent, which ends the whole group.
void pass_to_parent(int sig) { (void)kill(getppid(), sig); }

// The reporter the flags ask for, which first drops the fixture the benchmark just reported kept.
class DroppingReporter : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context& context) override { return shown_->ReportContext(context); }
    void ReportRuns(const std::vector<Run>& report) override {
        drop_kept_fixture();
        shown_->ReportRuns(report);
    }
    void Finalize() override { shown_->Finalize(); }

private:
    std::unique_ptr<benchmark::BenchmarkReporter> shown_{benchmark::CreateDefaultDisplayReporter()};
};

int run_benchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    DroppingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    drop_kept_fixture();
    benchmark::Shutdown();
    return 0;
}

// Every process left of the run killed and reaped: this process is their reaper, so the orphans of
// the child come back to it. A process that left the group is waited for a few seconds at most.
void end_the_group(pid_t group) {
    (void)kill(-group, SIGKILL);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t reaped = waitpid(-1, nullptr, WNOHANG);
        if (reaped < 0 && errno == ECHILD) return;
        if (reaped <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void remove_run_folder(const std::string& folder) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (ec) std::fprintf(stderr, "urvo_bench: %s was not removed: %s\n", folder.c_str(), ec.message().c_str());
}

}  // namespace

int main(int argc, char** argv) {
    std::error_code ec;
    std::string folder = (std::filesystem::temp_directory_path(ec) / "urvo-bench-run-XXXXXX").string();
    if (ec || !mkdtemp(folder.data())) {
        std::perror("urvo_bench: no temporary folder");
        return 1;
    }

    sigset_t watched, before;
    sigemptyset(&watched);
    for (int sig : kEndingSignals) sigaddset(&watched, sig);
    sigaddset(&watched, SIGCHLD);
    pthread_sigmask(SIG_BLOCK, &watched, &before);
    (void)prctl(PR_SET_CHILD_SUBREAPER, 1);

    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("urvo_bench: fork");
        remove_run_folder(folder);
        return 1;
    }
    if (child == 0) {
        (void)setpgid(0, 0);
        (void)prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(1);
        setenv("TMPDIR", folder.c_str(), 1);
        struct sigaction pass {};
        pass.sa_handler = pass_to_parent;
        sigemptyset(&pass.sa_mask);
        for (int sig : kEndingSignals) sigaction(sig, &pass, nullptr);
        // Out of the terminal's foreground group, the child still writes its table to it.
        signal(SIGTTOU, SIG_IGN);
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        return run_benchmarks(argc, argv);
    }
    (void)setpgid(child, child);

    for (;;) {
        int sig = 0;
        if (sigwait(&watched, &sig) != 0) continue;
        if (sig == SIGCHLD) {
            int status = 0;
            if (waitpid(child, &status, WNOHANG) != child) continue;
            end_the_group(child);
            remove_run_folder(folder);
            if (WIFSIGNALED(status)) {
                std::fprintf(stderr, "urvo_bench: the benchmarks ended by signal %d\n", WTERMSIG(status));
                return 128 + WTERMSIG(status);
            }
            return WEXITSTATUS(status);
        }
        end_the_group(child);
        remove_run_folder(folder);
        signal(sig, SIG_DFL);
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        raise(sig);
        return 128 + sig;
    }
}
