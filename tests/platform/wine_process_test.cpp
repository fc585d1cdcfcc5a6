// The process list names the Windows program a Wine process runs, not Wine's loader: first with
// stand-in loaders (a program file named like Wine's loader, started with the command line Wine
// would give it), then with real Wine and a real Windows program.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <thread>

#include "launch/fake_program.h"
#include "core/unicode.h"
#include "launch/runner.h"
#include "platform/fs.h"
#include "platform/linux/wine_programs.h"
#include "platform/process.h"
#include "platform/programs.h"
#include "support/fixtures.h"
#include "support/wine_prefix.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A program file run under a command line of our choosing, as Wine's loader runs: /proc gives
// the file as its executable and the command line as its arguments. Ended when dropped.
class NamedProcess {
public:
    NamedProcess(const std::string& exe, const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const std::string& cwd) {
        std::vector<char*> args, envp;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        if (posix_spawn(&pid_, exe.c_str(), &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~NamedProcess() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    NamedProcess(const NamedProcess&) = delete;
    NamedProcess& operator=(const NamedProcess&) = delete;
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

void link_drive(const std::string& prefix, char letter, const std::string& target) {
    fs::create_directories(prefix + "/dosdevices");
    fs::create_directory_symlink(target, prefix + "/dosdevices/" + letter + ":");
}

void put_file(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    write_text(path, "MZ");
}

std::string backslashed(std::string path) {
    std::ranges::replace(path, '/', '\\');
    return path;
}

// Wine finds each part of a Windows path in whatever case it was written, through links; the
// path comes out with its links resolved, as the kernel names running programs, so the folder
// watch and the cleaner compare it with folders resolved the same way.
TEST(WineProcesses, AWindowsPathIsFoundOnTheDiskInAnyCaseThroughLinks) {
    TempDir t;
    const std::string root = fs::canonical(t.path()).string();
    const std::string c = root + "/drive_c";
    put_file(c + "/Games/Fort/Fort.exe");
    put_file(root + "/Library/Store/Fort/Fort.exe");
    fs::create_directory_symlink(root + "/Library/Store", c + "/Linked");  // a link in the middle
    put_file(root + "/Disc/Setup.exe");
    fs::create_directories(root + "/prefix");
    fs::create_directory_symlink(root + "/Disc", root + "/prefix/drive_d");
    link_drive(root + "/prefix", 'd', "../drive_d");  // the drive's own link leads to a link
    for (const char* name : {"GAME.EXE", "Game.exe", "game.exe"}) put_file(c + "/Twice/" + name);
    put_file(c + "/Ärger/Spiel.exe");
    fs::create_directory_symlink(c + "/Loop2", c + "/Loop");
    fs::create_directory_symlink(c + "/Loop", c + "/Loop2");

    struct Case {
        const char* what;
        std::string root;
        const char* rest;
        std::string host;
        bool found;
    };
    const std::string fort = c + "/Games/Fort/Fort.exe";
    const std::string stored = root + "/Library/Store/Fort/Fort.exe";
    const std::vector<Case> cases = {
        {"exact case", c, "\\Games\\Fort\\Fort.exe", fort, true},
        {"other case", c, "\\GAMES\\FORT\\FORT.EXE", fort, true},
        {"lower case, forward slashes", c, "/games/fort/fort.exe", fort, true},
        {"other case through a link in the middle", c, "\\LINKED\\FORT\\FORT.EXE", stored, true},
        {"exact case through the link", c, "\\Linked\\Fort\\Fort.exe", stored, true},
        {"other case through the drive's own link", root + "/prefix/dosdevices/d:", "\\SETUP.EXE",
         root + "/Disc/Setup.exe", true},
        {"written exactly, the exact one wins", c, "\\Twice\\game.exe", c + "/Twice/game.exe", true},
        {"written otherwise, the first by name", c, "\\TWICE\\gAmE.ExE", c + "/Twice/GAME.EXE", true},
        {"beyond ASCII", c, "\\äRGER\\SPIEL.EXE", c + "/Ärger/Spiel.exe", true},
        {"\"..\" is taken from the text and stays inside the drive", c, "\\..\\Linked\\..\\GAMES\\.\\fort\\Fort.exe",
         fort, true},
        {"a loop of links", c, "\\LOOP\\Fort.exe", c + "/Loop/Fort.exe", false},
        {"a missing part", c, "\\GAMES\\Gone\\Fort.exe", c + "/Games/Gone/Fort.exe", false},
        {"a file where a folder should be", c, "\\Games\\Fort\\Fort.exe\\x", fort + "/x", false},
        {"a missing drive root", root + "/prefix/dosdevices/e:", "\\Setup.exe", root + "/prefix/dosdevices/e:/Setup.exe", false},
    };
    for (const Case& k : cases) {
        const WineFile file = find_wine_file(k.root, k.rest);
        EXPECT_EQ(file.host, k.host) << k.what;
        EXPECT_EQ(file.found, k.found) << k.what;
    }
}

TEST(WineProcesses, ALoadersProgramIsTheWindowsProgramItsCommandLineNames) {
    TempDir t;
    ScopedDataDir data;  // the drives folder is known and has no entries
    const std::string root = fs::canonical(t.path()).string();
    const std::string own = root + "/env-prefix", home = root + "/home";
    link_drive(own, 'c', "../drive_c");
    link_drive(own, 'd', root + "/Disc");
    link_drive(own, 'z', "/");
    link_drive(home + "/.wine", 'c', "../drive_c");
    put_file(own + "/drive_c/Games/Fort/Fort.exe");
    fs::create_directory_symlink(own + "/drive_c/Games", own + "/drive_c/Linked");
    put_file(home + "/.wine/drive_c/Games/Home/Home.exe");
    put_file(root + "/Disc/Setup.exe");
    // The launcher's own prefix is another one: each process is mapped through its own.
    link_drive(root + "/launcher-prefix", 'c', root + "/Disc");
    ScopedEnv launcher_prefix("WINEPREFIX", root + "/launcher-prefix");
    for (const char* loader : {"wine", "wine64", "wine64-preloader", "game"})
        install_fake_program(root + "/bin/" + loader, fake_sleep(60000));

    const std::string fort = own + "/drive_c/Games/Fort/Fort.exe";
    struct Case {
        const char* what;
        const char* loader;
        std::string word;  // the first word of the command line
        bool own_prefix;   // WINEPREFIX names env-prefix; else ~/.wine of HOME
        std::string cwd;
        std::string program;  // a host path; the loader itself when empty
        bool wine_system = false;
    };
    const std::vector<Case> cases = {
        {"drive path", "wine64", "C:\\Games\\Fort\\Fort.exe", true, root, fort},
        {"lower-case drive, forward slashes, preloader", "wine64-preloader", "c:/Games/Fort/Fort.exe", true, root, fort},
        {"another case, through a link", "wine64", "C:\\LINKED\\FORT\\FORT.EXE", true, root, fort},
        {"the default prefix in HOME", "wine", "C:\\Games\\Home\\Home.exe", false, root,
         home + "/.wine/drive_c/Games/Home/Home.exe"},
        {"a drive linked elsewhere", "wine64", "D:\\Setup.exe", true, root, root + "/Disc/Setup.exe"},
        {"Z: is the host's root", "wine64", "Z:" + backslashed(root + "/Disc/Setup.exe"), true, root,
         root + "/Disc/Setup.exe"},
        {"no dosdevices entry for the drive", "wine64", "E:\\Setup.exe", true, root, ""},
        {"a share has no place here", "wine64", "\\\\server\\games\\Fort.exe", true, root, ""},
        {"relative to the working folder", "wine64", "Fort.exe", true, own + "/drive_c/Games/Fort", fort},
        {"relative, back slashes", "wine64", "Games\\Fort\\Fort.exe", true, own + "/drive_c", fort},
        {"absolute host path", "wine64", fort, true, root, fort},
        {"Wine's own program", "wine64", "C:\\windows\\system32\\services.exe", true, root,
         own + "/drive_c/windows/system32/services.exe", true},
        {"not a Wine loader", "game", "C:\\Games\\Fort\\Fort.exe", true, root, ""},
    };
    std::vector<std::unique_ptr<NamedProcess>> processes;
    std::vector<int> pids;
    for (const Case& c : cases) {
        std::vector<std::string> env = {"HOME=" + home};
        if (c.own_prefix) env.push_back("WINEPREFIX=" + own);
        const std::string exe = root + "/bin/" + c.loader;
        processes.push_back(std::make_unique<NamedProcess>(exe, std::vector<std::string>{c.word, "-windowed", "30"}, env, c.cwd));
        ASSERT_GT(processes.back()->pid(), 0) << c.what;
        pids.push_back(processes.back()->pid());
    }

    std::map<int, ProcessEntry> listed, restricted;
    for (ProcessEntry& e : list_system_processes()) listed.emplace(e.pid, std::move(e));
    for (ProcessEntry& e : list_system_processes_only(pids)) restricted.emplace(e.pid, std::move(e));
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string host = c.program.empty() ? root + "/bin/" + c.loader : c.program;
        for (const auto* list : {&listed, &restricted}) {
            auto it = list->find(pids[i]);
            ASSERT_NE(it, list->end()) << c.what;
            EXPECT_EQ(it->second.program, from_host_path(host)) << c.what;
            EXPECT_EQ(it->second.name, fs::path(host).filename().string()) << c.what;
            EXPECT_EQ(it->second.wine_system, c.wine_system) << c.what;
        }
    }
}

// Real Wine in the shared prefix: a Windows program started by a Windows path, by one in capitals
// through a linked folder, by a Z: path and by a relative one is listed by its own host path, and a
// store game's folder watch over its folder, or over the link to it, sees it while it runs.
TEST(WineProcesses, RealWineProgramsAreListedByTheirOwnPathAndWatchedInTheirFolder) {
    if (!find_wine()) GTEST_SKIP() << "Wine is not installed (scripts/setup installs Debian's wine)";
    auto wine = test_wine();
    ASSERT_TRUE(wine) << wine.error();
    WineTestFolder folder(*wine);
    ASSERT_FALSE(folder.path().empty());
    const std::string game = folder.path() + "/Fort";
    fs::create_directories(game);
    fs::copy_file(wine->sleeper, game + "/Fort.exe");
    fs::create_directory_symlink(game, folder.path() + "/Linked");
    ScopedDataDir data;
    ScopedEnv prefix("WINEPREFIX", wine->prefix);  // the launcher finds C: where the games' Wine has it

    const std::string windows_game = "C:\\urvo-tests\\" + folder.name() + "\\Fort";
    const std::string linked_game = "C:\\urvo-tests\\" + folder.name() + "\\Linked";
    const std::vector<std::pair<std::vector<std::string>, std::optional<std::string>>> starts = {
        {{windows_game + "\\Fort.exe", "60"}, std::nullopt},
        {{upper_each(linked_game) + "\\FORT.EXE", "60"}, std::nullopt},
        {{"Z:" + backslashed(game + "/Fort.exe"), "60"}, std::nullopt},
        {{"Fort.exe", "60"}, game},
    };
    std::vector<ProcessHandle> running;
    std::vector<int> pids;
    for (const auto& [args, cwd] : starts) {
        auto started = spawn_program(SpawnRequest{wine->wine, args, cwd, wine->env(), {"DISPLAY", "WAYLAND_DISPLAY"}});
        ASSERT_TRUE(started) << started.error().text;
        pids.push_back(started->pid());
        running.push_back(std::move(*started));
    }
    struct EndAll {
        std::vector<ProcessHandle>& processes;
        ~EndAll() {
            for (ProcessHandle& p : processes) {
                p.end_by_force();
                p.wait_for(10s);
            }
        }
    } end_all{running};

    const std::string program = from_host_path(game + "/Fort.exe");
    std::vector<ProcessEntry> entries;
    // Wine names the program once its loader has set the process up; a loaded machine takes a while.
    const auto limit = std::chrono::steady_clock::now() + 120s;
    for (;;) {
        entries = list_system_processes_only(pids);
        const bool all = entries.size() == pids.size() &&
                         std::ranges::all_of(entries, [&](const ProcessEntry& e) { return e.program == program; });
        if (all || std::chrono::steady_clock::now() > limit) break;
        std::this_thread::sleep_for(200ms);
    }
    ASSERT_EQ(entries.size(), pids.size()) << "a Wine process ended early";
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].program, program) << "start " << i;
        EXPECT_EQ(entries[i].name, "Fort.exe") << "start " << i;
        EXPECT_FALSE(entries[i].wine_system);
    }

    // Past the grace time only a program of the folder keeps a store game running.
    for (const std::string& watched_folder : {windows_game, linked_game}) {
        RunningGame watched{make_folder_watch(watched_folder, mono_now() - 121s)};
        EXPECT_TRUE(poll_running_game(watched)) << watched_folder;
    }
    for (ProcessHandle& p : running) {
        p.end_by_force();
        EXPECT_TRUE(p.wait_for(10s));
    }
    RunningGame after{make_folder_watch(windows_game, mono_now() - 121s)};
    EXPECT_FALSE(poll_running_game(after));
}

}  // namespace
