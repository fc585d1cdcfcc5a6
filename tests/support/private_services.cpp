/*
 * Starts child processes with their output sent to files, and builds from them a private D-Bus
 * daemon with mock services on it and a private PulseAudio server. Everything goes through one
 * spawn helper: long-lived servers are held as Child objects, while short client commands are run
 * to their end and judged by exit code and output file. A started process is not yet a usable
 * service, so constructors and start_template poll with a client until the service answers, and
 * callers check ready() before going on. Later queries read the text that dbus-send or pactl
 * printed.
 */
#include "support/private_services.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <thread>

extern char** environ;

namespace {

using namespace std::chrono_literals;

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// The daemon binds its socket, which makes the file, a moment before it listens on it: until then
// a client is refused.
bool accepts_connections(const std::string& socket_path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for the ending zero byte: with Linux's 108-byte sun_path, 107
    // characters fit and 108 are refused. The copy below writes no terminator and relies on the
    // zeroed struct.
    if (socket_path.size() >= sizeof address.sun_path) return false;
    socket_path.copy(address.sun_path, socket_path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// Gives the child's pid, or -1 when it could not be spawned. posix_spawn does not search PATH, so
// argv[0] has to be a path to the program, and argv must not be empty.
pid_t spawn_service(const std::vector<std::string>& argv, const std::string& output,
            const std::vector<std::pair<std::string, std::string>>& extra_env) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        bool replaced = false;
        // Comparing with the "=" included matches whole names only: an override of HOME drops
        // "HOME=/root" but keeps "HOMEPAGE=x". Dropping the inherited entry matters because a name
        // listed twice could be read with its old value.
        for (const auto& [k, v] : extra_env) replaced = replaced || entry.rfind(k + "=", 0) == 0;
        if (!replaced) env.push_back(std::move(entry));
    }
    for (const auto& [k, v] : extra_env) env.push_back(k + "=" + v);
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The pointers are taken only once env is complete, since a push_back that reallocates would
    // leave earlier ones dangling.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Runs after descriptor 1 is opened, so both streams share one file offset and errors land
    // among the output instead of overwriting it.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &fa, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

}  // namespace

Child::Child(std::vector<std::string> argv, const std::string& output,
             const std::vector<std::pair<std::string, std::string>>& env)
    : pid_(spawn_service(argv, output, env)) {}

// Allows about 2 seconds (100 tries, 20 ms apart) for a clean exit, then kills and waits without a
// limit, so no zombie is left. The guard on pid_ is essential: kill with -1 would signal every
// process the user may signal.
Child::~Child() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(20ms);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(20ms);
    }
    // One last look after the deadline, so a zero limit still asks once and a condition met during
    // the final sleep counts.
    return done();
}

// Blocks until the command ends, with no time limit. Exit code 3 comes back as 3; a failed spawn
// or death by a signal gives -1.
int run_command(const std::vector<std::string>& argv, const std::string& output) {
    const pid_t pid = spawn_service(argv, output, {});
    if (pid <= 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool dbusmock_available() {
    return exists("/usr/bin/dbus-daemon") && exists("/usr/bin/dbus-send") &&
           std::system("/usr/bin/python3 -c 'import dbusmock' 2>/dev/null") == 0;
}

// Members are built in the order the header declares them: folder, address, variable, then daemon.
// Destruction runs backwards, so the mocks end before the daemon they are connected to, and the
// folder outlives them all.
PrivateBus::PrivateBus(std::string env_name)
    : env_name_(std::move(env_name)),
      address_("unix:path=" + dir_ / "bus"),
      env_(env_name_, address_),
      daemon_({"/usr/bin/dbus-daemon", "--session", "--nofork", "--address=" + address_}, dir_ / "daemon.out") {
    ready_ = daemon_.started() && wait_for([&] { return accepts_connections(dir_ / "bus"); }, 5s);
}

bool PrivateBus::is_current() const {
    const char* bus = std::getenv(env_name_.c_str());
    return bus && std::string(bus) == address_;
}

// The mock finds its bus through the inherited variable, hence the check that it still names this
// one. A mock that starts but never gets its name stays in mocks_ and ends with the bus.
bool PrivateBus::start_template(const std::string& name, const std::string& owned_name, const std::string& log) {
    if (!is_current()) return false;
    mocks_.push_back(std::make_unique<Child>(
        std::vector<std::string>{"/usr/bin/python3", "-m", "dbusmock",
                                 env_name_ == "DBUS_SYSTEM_BUS_ADDRESS" ? "--system" : "--session", "--template",
                                 name, "-l", path(log)},
        path(name + ".out")));
    if (!mocks_.back()->started()) return false;
    // The bus itself is asked who owns the name, because the Python process runs for a while
    // before it claims it. Each poll spawns a dbus-send.
    return wait_for(
        [&] {
            std::string reply;
            return send({"--dest=org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                         "string:" + owned_name},
                        &reply) == 0 &&
                   reply.find("boolean true") != std::string::npos;
        },
        15s);
}

// Every call truncates and reuses the same send.out, so calls on one bus must not overlap, despite
// the const. The reply is filled in on failure too, and then holds the error text.
int PrivateBus::send(const std::vector<std::string>& args, std::string* reply) const {
    std::vector<std::string> argv = {"/usr/bin/dbus-send", "--bus=" + address_, "--print-reply"};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string out = dir_ / "send.out";
    const int rc = run_command(argv, out);
    if (reply) *reply = read_text(out);
    return rc;
}

bool add_bluez_radio(const PrivateBus& bus, const std::string& name, bool powered) {
    return bus.send({"--dest=org.bluez", "/", "org.bluez.Mock.AddAdapter", "string:" + name, "string:urvo-test"}) == 0 &&
           bus.send({"--dest=org.bluez", "/org/bluez/" + name, "org.freedesktop.DBus.Properties.Set",
                     "string:org.bluez.Adapter1", "string:Powered",
                     std::string("variant:boolean:") + (powered ? "true" : "false")}) == 0;
}

// The device has to exist before it can be paired, so pairing is tried only if adding succeeded.
bool add_bluez_paired_device(const PrivateBus& bus, const std::string& radio, const std::string& address,
                             const std::string& name) {
    return bus.send({"--dest=org.bluez", "/", "org.bluez.Mock.AddDevice", "string:" + radio, "string:" + address,
                     "string:" + name}) == 0 &&
           bus.send({"--dest=org.bluez", "/", "org.bluez.Mock.PairDevice", "string:" + radio, "string:" + address,
                     "int32:0"}) == 0;
}

// False also covers a call that failed, such as one for a radio that was never added.
bool bluez_radio_powered(const PrivateBus& bus, const std::string& name) {
    std::string reply;
    return bus.send({"--dest=org.bluez", "/org/bluez/" + name, "org.freedesktop.DBus.Properties.Get",
                     "string:org.bluez.Adapter1", "string:Powered"},
                    &reply) == 0 &&
           reply.find("boolean true") != std::string::npos;
}

bool pulseaudio_available() { return exists("/usr/bin/pulseaudio") && exists("/usr/bin/pactl"); }

// The variable is set before the availability check, so PULSE_SERVER points at the private socket
// even when no server gets started. The daemon gets a session bus address inside its own folder,
// which keeps it off the real session bus.
PrivatePulse::PrivatePulse()
    : server_("unix:" + dir_ / "native"), env_("PULSE_SERVER", server_) {
    if (!pulseaudio_available()) return;
    std::filesystem::create_directories(dir_ / "home");
    std::filesystem::create_directories(dir_ / "runtime");
    // Owner-only access (0700) is what an XDG runtime folder requires.
    std::filesystem::permissions(dir_ / "runtime", std::filesystem::perms::owner_all);
    // No default script: only the one sink and the one socket, nothing of the machine's own set-up.
    daemon_ = std::make_unique<Child>(
        std::vector<std::string>{"/usr/bin/pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                 "--disable-shm=yes", "--use-pid-file=no", "--log-target=stderr", "-L",
                                 "module-null-sink sink_name=private_sink", "-L",
                                 "module-native-protocol-unix auth-anonymous=1 socket=" + dir_ / "native"},
        dir_ / "pulseaudio.out",
        std::vector<std::pair<std::string, std::string>>{{"HOME", dir_ / "home"},
                                                          {"XDG_RUNTIME_DIR", dir_ / "runtime"},
                                                          {"XDG_CONFIG_HOME", dir_ / "home"},
                                                          {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir_ / "no-bus"}});
    // A successful "pactl info" shows that the socket module is loaded and answering, which a
    // running process alone does not.
    ready_ = daemon_->started() && wait_for([&] { return pactl({"info"}) == 0; }, 10s);
}

int PrivatePulse::pactl(const std::vector<std::string>& args, std::string* out) const {
    std::vector<std::string> argv = {"/usr/bin/pactl", "--server=" + server_};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string file = dir_ / "pactl.out";
    const int rc = run_command(argv, file);
    if (out) *out = read_text(file);
    return rc;
}

int PrivatePulse::sink_percent() const {
    std::string out;
    if (pactl({"get-sink-volume", "@DEFAULT_SINK@"}, &out) != 0) return -1;
    std::smatch m;
    // Takes the first number followed by a percent sign: "front-left: 32768 / 50% / -18.06 dB"
    // gives 50.
    if (!std::regex_search(out, m, std::regex(R"((\d+)%)"))) return -1;
    return std::stoi(m[1]);
}

// A failed pactl call also reads as not muted.
bool PrivatePulse::sink_muted() const {
    std::string out;
    return pactl({"get-sink-mute", "@DEFAULT_SINK@"}, &out) == 0 && out.find("yes") != std::string::npos;
}
