#pragma once
// Other programs, started with an argument vector and never through a shell: helper programs whose
// output we read, games and emulators we start and watch, the desktop's opener for links and
// files, and the list of running programs.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/unique_fd.h"

// The host path of an executable file of that name in a folder of PATH; relative PATH entries
// are skipped, so nothing is ever started from the current folder by accident.
std::optional<std::string> find_program(std::string_view name);

struct SpawnRequest {
    std::string program;                     // program path of the executable
    std::vector<std::string> args;           // the arguments after the program
    std::optional<std::string> working_dir;  // program path; inherited when absent or empty
    std::vector<std::pair<std::string, std::string>> env_set;
    std::vector<std::string> env_remove;
};

struct SpawnError {
    int code = 0;      // the system's error number
    std::string text;  // "No such file or directory (os error 2)"
    bool needs_wine = false;  // a Windows program, and no Wine to run it
};

class ProcessHandle;
// Starts the program directly: standard input, output and error on /dev/null, no other open file
// of ours inherited, the environment ours less the removed names and with the set pairs. A Windows
// program that the system does not run itself, and a batch file, start through Wine (see
// platform/programs.h) with the same arguments, folder and environment; the handle is Wine's
// process, which is the Windows program's.
[[nodiscard]] std::expected<ProcessHandle, SpawnError> spawn_program(const SpawnRequest& request);

// A child process this program started. Dropping the handle never ends the process; a child that
// still runs then is reaped in the background once it ends, so no child is ever left a zombie.
class ProcessHandle {
public:
    ProcessHandle() = default;
    ProcessHandle(ProcessHandle&& other) noexcept;
    ProcessHandle& operator=(ProcessHandle&& other) noexcept;
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;
    ~ProcessHandle();
    // Takes over a child of ours that a library started and left for us to reap.
    static ProcessHandle adopt_child(int pid);

    bool valid() const { return pid_ > 0; }
    int pid() const { return pid_; }
    // Never blocks. True while the process runs; once it has ended its exit code is kept. A wait
    // that fails counts as ended, with no exit code.
    bool running();
    // Waits up to the limit for the end; true when it has ended.
    bool wait_for(std::chrono::milliseconds limit);
    // The exit code once the end was seen: the program's own code, 128 + N after signal N, and 1
    // after end_by_force (the code a forced end reports).
    std::optional<int> exit_code() const { return exit_code_; }
    // Ends the process at once; false when it had already ended or the signal was refused.
    bool end_by_force();
    // For a child started as the leader of a process group of its own: ends the whole group at
    // once. Only until its end has been seen: after that the group's id may name another group.
    bool end_group_by_force();

private:
    ProcessHandle(int pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
    void reap(int status);
    void release();

    int pid_ = -1;
    int pidfd_ = -1;  // -1 where the kernel offers no process descriptors
    bool ended_ = false;
    bool forced_ = false;
    std::optional<int> exit_code_;
};

// Hands one target (a link, a file or a folder) to the desktop's opener (xdg-open on PATH), in the
// given working folder. The opener is given a moment: when it has finished with exit code 0 the
// result is no handle, when it still runs the result is its handle, and otherwise the error code
// (the opener's non-zero exit code, or the system's error number when it could not be started).
// Pages of the system's settings app have no opener here and are refused with code 1155.
[[nodiscard]] std::expected<std::optional<ProcessHandle>, int> open_with_desktop(
    std::string_view target, const std::optional<std::string>& working_dir);
// How long open_with_desktop gives the opener to finish: 1.5 s unless set otherwise (tests on a
// busy machine wait longer for a fake opener that is meant to finish). Returns the former wait.
std::chrono::milliseconds set_opener_wait(std::chrono::milliseconds wait);

// One running process: its id and, when it can be read, the program it runs (a program path).
// A Windows program that Wine (or Proton) runs is that program, not Wine's loader: the first word
// of the command line Wine sets, a Windows path taken through the process's own prefix
// (WINEPREFIX in its environment, else ~/.wine) as Wine maps drives, or a path as given to Wine,
// from the process's working folder when relative; each part is found on the disk as Wine finds
// it, in whatever case it was written, and the path has its links resolved as the kernel reports
// other programs. When that tells nothing (no such drive, an unreadable environment), the loader
// stays the program. Reading it may wait on any disk a prefix lies on: list on a worker.
struct ProcessEntry {
    int pid = 0;
    std::optional<std::string> program;
    int parent = 0;               // the parent's id; 0 when it has none
    std::string name;             // the program's file name; empty when the program is unknown
    uint64_t resident_bytes = 0;  // resident memory (the working set)
    uint64_t start_time = 0;      // in clock ticks after boot: with the id, it names one process
    // Wine runs it from its prefix's Windows folder (C:\windows): part of the Windows that Wine
    // provides, as the programs of the Windows folder are part of Windows.
    bool wine_system = false;
};

class HeldProcess;
enum class ForceEnd;

// Where the list of running processes comes from; tests install their own table.
class ProcessTable {
public:
    virtual ~ProcessTable() = default;
    virtual std::vector<ProcessEntry> list() = 0;
    // Only the processes with these ids; by default list() filtered.
    virtual std::vector<ProcessEntry> list_only(const std::vector<int>& pids);
    // By default a hold answered from list_only() (same id and start time) and end_process().
    virtual std::unique_ptr<HeldProcess> hold(const ProcessEntry& listed);
    // By default refused: a table of its own ends nothing unless it says how.
    virtual ForceEnd end_process(int pid);
};

// Every running process, from /proc (or the installed table).
std::vector<ProcessEntry> list_processes();
// Replaces the process table for the whole process; nullptr restores the real one.
void set_process_table(ProcessTable* table);

// ---- A helper program whose output is read while it runs ----

// The reading end of a child's output pipe; closed when dropped.
class PipeReader {
public:
    PipeReader() = default;
    explicit PipeReader(int fd) : fd_(fd) {}

    // Reads until every writer has closed its end (blocks until then), or until more than limit
    // bytes have come (the answer is then limit + 1 bytes long, so the caller can tell), and
    // closes the pipe.
    std::string read_to_end(size_t limit);
    // Waits up to `wait` for output and appends what has come by then without waiting for more,
    // but never lets `out` grow past limit + 1 bytes (longer tells the caller the limit was
    // passed); false once every writer has closed its end (the pipe is closed then).
    bool read_some(std::string& out, std::chrono::milliseconds wait, size_t limit);

private:
    UniqueFd fd_;
};

struct PipedChild {
    ProcessHandle process;
    PipeReader out;  // the child's standard output
    PipeReader err;  // the child's standard error
};

// Starts the program (a program path) with the arguments: standard input from /dev/null, standard
// output into a pipe and standard error into a second one (or to /dev/null when not piped), no
// other descriptor of ours inherited (the instance lock must never outlive us in a helper), every
// signal at its default, our environment. The child is killed when the thread that started it
// ends, and so with the launcher even when it crashes: start it from a thread that outlives it.
// Every helper program whose output we read starts here. With a file size limit the child can
// write no file past that size: the system ends it when it tries.
[[nodiscard]] std::expected<PipedChild, SpawnError> spawn_piped(const std::string& program,
                                                                const std::vector<std::string>& args,
                                                                bool pipe_errors = true,
                                                                std::optional<uint64_t> file_size_limit = std::nullopt);

struct ProgramOutput {
    // The program's exit status, 128 + the signal when a signal ended it; none when it was ended
    // at the time limit, past the output cap or at its waiter's word, or its end could not be seen.
    std::optional<int> exit_code;
    std::string out;  // everything it wrote to its standard output
    // It wrote more than the cap: it was ended by force and its output counts for nothing.
    bool too_long = false;
};

// How a helper program whose output is read is run.
struct CaptureOptions {
    // A program still running at the limit is ended by force and its output counts for nothing.
    std::optional<std::chrono::milliseconds> limit;
    // Called with the program's process id about every 100 ms while it runs (a dialog's window is
    // looked for this way).
    std::function<void(int pid)> while_running;
    // Done in place of the waits for the program, each for at most the time given: the calling
    // thread's own work (the launcher's loop under a file dialog) goes on meanwhile. False ends
    // the program by force at once; its output then counts for nothing.
    std::function<bool(std::chrono::milliseconds most)> wait;
    // Set in the program's environment, which is ours otherwise.
    std::vector<std::pair<std::string, std::string>> env_set;
    // The program leads a process group of its own, and a forced end ends the whole group, so
    // what it started goes with it.
    bool own_process_group = false;
};

// Runs a helper program (argv[0] is its path) through spawn_piped with the standard error
// discarded, reading its output as it comes, and returns its exit code and output; an error text
// when it cannot be started.
// - At most max_output bytes of output are kept: a program that writes more is ended by force at
//   once and the result says too_long, so a helper that answers without end costs no more memory
//   than its cap.
// - The answer is what the program wrote by the time it exits: a process it left behind holding
//   its output open is given a short grace to finish writing, then the output is closed and the
//   process is left to itself.
[[nodiscard]] std::expected<ProgramOutput, std::string> run_program_capture(const std::vector<std::string>& argv,
                                                                            size_t max_output,
                                                                            const CaptureOptions& options);
// The same with only a time limit and a watcher (see CaptureOptions).
[[nodiscard]] std::expected<ProgramOutput, std::string> run_program_capture(
    const std::vector<std::string>& argv, size_t max_output,
    std::optional<std::chrono::milliseconds> limit = std::nullopt,
    const std::function<void(int pid)>& while_running = {});

// ---- Processes of other programs: a restricted listing, holding and forced ends ----

enum class ForceEnd {
    Ended,        // the forced end was sent
    AlreadyGone,  // the process had ended already
    Refused,      // the system refused it
};

// A listed process, held so that a signal meant for it never reaches another program: a process
// descriptor where the kernel has them, else the id with its start time, checked again before
// every signal. Holding does not reserve the id: once the process has ended, a new program may
// get it, so whatever names the process by id alone (a window's process id) counts only while
// alive() says it runs.
class HeldProcess {
public:
    virtual ~HeldProcess() = default;
    virtual int pid() const = 0;
    // Never blocks. False once it has ended; a process that is only waiting to be reaped has ended.
    virtual bool alive() = 0;
    virtual ForceEnd end_by_force() = 0;
};

// Holds the listed process; nothing when it has ended or its id now belongs to a process that
// started at another time.
std::unique_ptr<HeldProcess> hold_process(const ProcessEntry& listed);

// The real /proc, whatever table is installed (tests that list their own children use these).
// Only processes of our own user report a program path, even when we run as root.
std::vector<ProcessEntry> list_system_processes();
std::vector<ProcessEntry> list_system_processes_only(const std::vector<int>& pids);
std::unique_ptr<HeldProcess> hold_system_process(const ProcessEntry& listed);

// This program's own process id.
int own_process_id();

// The folders of the operating system's own programs besides the Windows folder, as program
// path keys ending in "\": the programs in them are part of the running system.
std::vector<std::string> system_program_folders();
