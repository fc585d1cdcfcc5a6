// The background-app cleaner: what the plan picks, and what the worker does with it, over fake
// process tables and a fake desktop; one run over real processes this test started.
#include "launch/cleaner.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

#include "launch/fake_program.h"
#include "launch/launch_support.h"
#include "platform/desktop_windows.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "support/fixtures.h"

namespace {

using namespace std::chrono_literals;

constexpr uint64_t kMb = 1024 * 1024;

// Builds a table entry from a program path. The name is what follows the last separator; without
// one, npos + 1 wraps to 0 and the whole text is the name. It is taken before the path is moved
// into the entry. The start time comes from the id (4242 gives 5242), so entries of different ids
// differ in both.
ProcessEntry proc(int pid, std::string program, uint64_t mb, int parent = 1) {
    ProcessEntry e;
    e.pid = pid;
    e.name = program.substr(program.find_last_of("\\/") + 1);
    e.program = std::move(program);
    e.resident_bytes = mb * kMb;
    e.parent = parent;
    e.start_time = 1000 + uint64_t(pid);
    return e;
}

ProcessEntry unknown_program(int pid, uint64_t mb) {
    ProcessEntry e = proc(pid, "", mb);
    e.program.reset();
    return e;
}

// One line per group, so a wrong plan shows what it holds: "name [pids] reason MB".
std::vector<std::string> describe(const CleanupPlan& plan) {
    std::vector<std::string> out;
    for (const CleanupGroup& g : plan) {
        std::string pids;
        for (uint32_t p : g.pids) pids += (pids.empty() ? "" : ",") + std::to_string(p);
        out.push_back(fmt::format("{} [{}] {} {}", g.name, pids, cleanup_reason_text(g.reason), g.memory_mb));
    }
    return out;
}

// The launcher (this test process) with the process that started it, whose own parent is not
// listed, a child and a grandchild; the rest are other programs.
std::vector<ProcessEntry> machine() {
    // Sizes and paths are chosen around the rules under test: BigApp.EXE sits exactly on 400 MB
    // and unknown.exe one below; the two split.exe reach 500 only when summed; the Chrome entries
    // stay under 400 and so can only come in through the always-close list. The 5000 MB entries
    // are the launcher's relatives: taken into a plan, they would lead it.
    int own = own_process_id();
    return {
        proc(own, "\\home\\ana\\urvo\\urvo_launcher", 50, 900),
        proc(900, "D:\\Tools\\terminal.exe", 5000, 901),
        proc(910, "D:\\Tools\\child.exe", 5000, own),
        proc(911, "D:\\Tools\\grandchild.exe", 5000, 910),
        proc(1000, "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe", 60),
        proc(1001, "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe", 40),
        proc(1100, "D:\\Apps\\unknown.exe", 399),
        proc(1200, "D:\\Apps\\BigApp.EXE", 400),
        proc(1300, "D:\\Apps\\both.exe", 500),
        proc(1400, "D:\\Apps\\Split\\split.exe", 250),
        proc(1401, "D:\\Apps\\Split\\split.exe", 250),
        proc(1500, "D:\\Games\\Moon\\moon.exe", 900),
        proc(1501, "D:\\Games\\Moon\\bin\\moonhelper.exe", 900),
        proc(1600, "C:\\Windows\\System32\\svchost.exe", 900),
        proc(4, "D:\\Apps\\system.exe", 900),
        proc(1700, "C:\\Program Files (x86)\\Steam\\bin\\cef.exe", 900),
        proc(1800, "C:\\Program Files (x86)\\Common Files\\BattlEye\\BEService_x64.exe", 900),
        proc(1900, "\\usr\\lib\\firefox-esr\\firefox-esr", 900),
        proc(1901, "\\usr\\bin\\gnome-shell", 900),
        proc(2000, "\\opt\\google\\chrome\\chrome", 80),
        unknown_program(2100, 900),
        proc(2200, "D:\\Apps\\tiny.exe", 10),
    };
}

TEST(CleanupPlan, PicksByTheListsAndTheThresholdAndSparesWhatMustRun) {
    ScopedEnv system_root("SystemRoot", std::nullopt);
    FakeProcessTable table;
    table.entries = machine();
    // The path of one program spares the rest of its folder as well: moonhelper.exe in the bin
    // folder below it stays out with moon.exe.
    const std::vector<std::string> game{"D:\\Games\\Moon\\moon.exe"};
    // Largest group first, whatever the reason, under lower-case names. The ids of one program
    // share a line with their memory summed: 250 + 250 = 500, 60 + 40 = 100. chrome.exe and chrome
    // are two names, so two groups.
    const std::vector<std::string> always = {"split.exe [1400,1401] memory 500", "bigapp.exe [1200] memory 400",
                                             "chrome.exe [1000,1001] always 100", "chrome [2000] always 80"};
    struct Case {
        const char* what;
        int64_t threshold_mb;
        std::vector<std::string> spared;
        std::vector<std::string> want;
    };
    // unknown.exe at 399 MB and tiny.exe at 10 join only at threshold 0; the entry without a known
    // program stays out even then, at 900 MB.
    std::vector<Case> cases = {
        {"the defaults before a launch", 400, game, always},
        {"the settings' preview spares no folder", 400, {},
         {"moon.exe [1500] memory 900", "moonhelper.exe [1501] memory 900", always[0], always[1], always[2],
          always[3]}},
        {"threshold 0 takes everything left", 0, game,
         {always[0], always[1], "unknown.exe [1100] memory 399", always[2], always[3], "tiny.exe [2200] memory 10"}},
    };
    for (const Case& c : cases) {
        Config config = default_config();
        config.threshold_mb = c.threshold_mb;
        // The same name on both lists, in two spellings, and at 500 MB above the threshold too:
        // protection wins, so both.exe is in none of the expected plans.
        config.protected_names.push_back("Both.exe");
        config.always_close.push_back("both.EXE");
        EXPECT_EQ(describe(plan_cleanup(config, c.spared)), c.want) << c.what;
    }
    EXPECT_EQ(table.listings, 3) << "one listing per plan";
}

TEST(CleanupPlan, TheWindowsFolderComesFromSystemRootAndSpareFoldersFromTheSparedPaths) {
    // explorer.exe is spared although its path spells the folder WINNT, and C:\Windows loses its
    // protection once SystemRoot names another folder.
    ScopedEnv system_root("SystemRoot", "E:\\WinNT");
    FakeProcessTable table;
    table.entries = {proc(3000, "E:\\WINNT\\explorer.exe", 900), proc(3001, "C:\\Windows\\notepad.exe", 900)};
    EXPECT_EQ(describe(plan_cleanup(default_config(), {})), std::vector<std::string>{"notepad.exe [3001] memory 900"});

    const std::vector<std::string> spared{"", "D:/Games/A/./a.exe", "", "E:\\B\\b.exe"};
    std::vector<std::string> keys;
    // The cursor carries the position in the list from call to call; empty paths are passed over,
    // and an empty result ends the loop. Each key is the folder in lower case with backslashes,
    // without `.` parts and with a closing backslash.
    size_t cursor = 0;
    while (auto key = next_folder_key(spared, cursor)) keys.push_back(*key);
    EXPECT_EQ(keys, (std::vector<std::string>{"d:\\games\\a\\", "e:\\b\\"}));
}

// Running programs are listed by their paths with the links resolved: a game whose folder is
// reached through a link is spared where its programs really run.
TEST(CleanupPlan, AGameReachedThroughALinkIsSparedWhereItReallyIs) {
    ScopedEnv system_root("SystemRoot", std::nullopt);
    TempDir t;
    // The temp folder may itself lie behind a link, so it is resolved first; otherwise the listed
    // path below might not be the real one.
    const std::string real = std::filesystem::canonical(t.path()).string();
    std::filesystem::create_directories(real + "/Library/Moon");
    std::filesystem::create_directory_symlink(real + "/Library", real + "/Games");
    write_text(real + "/Library/Moon/moon.exe", "MZ");
    FakeProcessTable table;
    // The process is listed under Library while the spared path goes through Games, so comparing
    // the two texts alone would not match them.
    table.entries = {proc(3000, from_host_path(real + "/Library/Moon/moonhelper.exe"), 900)};
    EXPECT_EQ(describe(plan_cleanup(default_config(), {from_host_path(real + "/Games/Moon/moon.exe")})),
              std::vector<std::string>{});
    // The counter-check: with nothing spared the same process is picked, so the empty plan above
    // comes from the link being resolved.
    EXPECT_EQ(describe(plan_cleanup(default_config(), {})), std::vector<std::string>{"moonhelper.exe [3000] memory 900"});
}

// The list names a Wine process by the Windows program it runs, so the lists match it by that
// program's name; what Wine runs from its prefix's Windows folder stays, as the Windows folder's
// programs do.
TEST(CleanupPlan, WineProgramsAreJudgedAsThemselvesAndWinesOwnAreSpared) {
    ScopedEnv system_root("SystemRoot", std::nullopt);
    FakeProcessTable table;
    ProcessEntry services = proc(3100, "\\home\\ana\\.wine\\drive_c\\windows\\system32\\services.exe", 900);
    services.wine_system = true;
    table.entries = {proc(3000, "\\home\\ana\\.wine\\drive_c\\Games\\Fort\\Fort.exe", 90), services};
    Config config = default_config();
    // At threshold 0 its size cannot keep a process out, yet services.exe with its 900 MB and
    // wine_system set is not picked.
    config.threshold_mb = 0;
    EXPECT_EQ(describe(plan_cleanup(config, {})), std::vector<std::string>{"fort.exe [3000] memory 90"});
    config.threshold_mb = 400;
    config.always_close.push_back("Fort.exe");
    EXPECT_EQ(describe(plan_cleanup(config, {})), std::vector<std::string>{"fort.exe [3000] always 90"});
}

// ---- The worker ----

// A machine whose processes the test scripts: what the plan's listing shows, what runs later (by
// id and start time), which forced ends are refused, and every forced end asked for.
class ScriptedTable : public ProcessTable {
public:
    ScriptedTable() { set_process_table(this); }
    ~ScriptedTable() override { set_process_table(nullptr); }

    // The plan reads `listed`, while the later steps read `running`. Keeping the two apart lets a
    // test have a process end, or its id change hands, between the plan and the hold.
    std::vector<ProcessEntry> list() override {
        if (fail) throw std::runtime_error("the process list broke");
        return listed;
    }
    // An id that no longer runs is left out of the answer, which is how the worker learns that a
    // process ended. The start time goes with the id because the id alone cannot tell a process
    // from a later one that got the same number.
    std::vector<ProcessEntry> list_only(const std::vector<int>& pids) override {
        std::lock_guard lock(mutex);
        ++restricted_listings;
        std::vector<ProcessEntry> out;
        for (int pid : pids)
            if (auto it = running.find(pid); it != running.end()) {
                ProcessEntry e;
                e.pid = pid;
                e.start_time = it->second;
                out.push_back(e);
            }
        return out;
    }
    ForceEnd end_process(int pid) override {
        std::lock_guard lock(mutex);
        // Noted before the refusal is looked at, so `ended` holds attempts, not successes; a
        // refused process stays in `running`.
        ended.push_back({pid, std::chrono::steady_clock::now()});
        if (refuse.contains(pid)) return ForceEnd::Refused;
        running.erase(pid);
        return ForceEnd::Ended;
    }
    void close(int pid) {
        std::lock_guard lock(mutex);
        running.erase(pid);
    }
    std::vector<int> ended_pids() {
        std::lock_guard lock(mutex);
        std::vector<int> out;
        for (auto& [pid, when] : ended) out.push_back(pid);
        return out;
    }

    std::mutex mutex;
    bool fail = false;
    std::vector<ProcessEntry> listed;
    std::map<int, uint64_t> running;
    std::set<int> refuse;
    std::vector<std::pair<int, std::chrono::steady_clock::time_point>> ended;
    int restricted_listings = 0;
};

// The desktop's windows; a window whose program closes on request takes its process with it.
class FakeDesktop : public DesktopWindows {
public:
    // Kept outside the desktop object, since the source makes a new FakeDesktop whenever it is
    // called; the test fills this before the run and reads `asked` and `opened` after it.
    struct Shared {
        std::vector<DesktopWindow> windows;
        std::set<uint32_t> closes_on_request;
        std::vector<uint64_t> asked;
        int opened = 0;
        ScriptedTable* table = nullptr;
        // Processes that end after they were held and before the windows are listed; a new
        // program takes each one's id.
        std::set<int> end_before_listing;
    };
    explicit FakeDesktop(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
    std::vector<DesktopWindow> list() override {
        // The windows of these processes stay in the answer although their ids have just left the
        // table, as if a new program now owned them.
        for (int pid : s_->end_before_listing) s_->table->close(pid);
        return s_->windows;
    }
    bool request_close(uint64_t window) override {
        s_->asked.push_back(window);
        for (const DesktopWindow& w : s_->windows)
            if (w.id == window && s_->closes_on_request.contains(w.pid)) s_->table->close(int(w.pid));
        return true;
    }

private:
    std::shared_ptr<Shared> s_;
};

struct CleanerRig {
    ScopedDataDir data;
    ScriptedTable table;
    std::shared_ptr<FakeDesktop::Shared> desktop = std::make_shared<FakeDesktop::Shared>();
    Config config = default_config();

    CleanerRig() {
        desktop->table = &table;
        // The source holds its own reference to the shared state and counts each opening;
        // CleanerRig's destructor removes it before the table that the state points to is
        // destroyed.
        set_desktop_windows_source([d = desktop] {
            ++d->opened;
            return std::make_unique<FakeDesktop>(d);
        });
    }
    ~CleanerRig() { set_desktop_windows_source(nullptr); }

    // A program on the always-close list, running since the listing.
    void add(int pid, std::string name, uint64_t mb) {
        table.listed.push_back(proc(pid, "D:\\Apps\\" + name, mb));
        // The start time must equal the listed one, or the process counts as a different one with
        // the same id. A test that wants a reused id overwrites it afterwards.
        table.running[pid] = table.listed.back().start_time;
        config.always_close.push_back(name);
    }
};

TEST(Cleaner, AnEmptyPlanClosesNothingAndReportsNothing) {
    CleanerRig rig;
    rig.table.listed = {proc(3000, "D:\\Apps\\small.exe", 10)};
    auto report = run_cleanup(rig.config, {});
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->count, 0u);
    EXPECT_TRUE(report->names.empty());
    EXPECT_EQ(report->freed_mb, 0);
    EXPECT_EQ(rig.desktop->opened, 0) << "no window is asked to close";
    EXPECT_EQ(rig.table.restricted_listings, 0) << "nothing is waited for";
    EXPECT_TRUE(rig.table.ended.empty());
    EXPECT_NE(launcher_log().find("INFO Cleanup closed 0 apps (~0 MB): \n"), std::string::npos) << launcher_log();
}

TEST(Cleaner, AsksFirstThenEndsWhatIsLeftAndNeverTouchesAReusedId) {
    CleanerRig rig;
    rig.add(4242, "stubborn.exe", 300);    // refuses the forced end
    rig.add(4243, "windowless.exe", 200);  // no window to ask
    rig.add(4244, "polite.exe", 100);      // closes when its window is asked to
    rig.add(4245, "reused.exe", 50);       // its id belongs to a newer process by the time of the hold
    rig.table.refuse = {4242};
    // Listed with start time 1000 + 4245 = 5245 but running with 99999: the id now belongs to
    // another process, which must be neither asked nor ended.
    rig.table.running[4245] = 99999;
    // Of the four windows only the first qualifies: the second belongs to the reused id, the third
    // is not visible, and process 777 is not in the plan.
    rig.desktop->windows = {{1, 4244, true}, {2, 4245, true}, {3, 4243, false}, {4, 777, true}};
    rig.desktop->closes_on_request = {4244};

    auto start = std::chrono::steady_clock::now();
    auto report = run_cleanup(rig.config, {});
    ASSERT_TRUE(report.has_value());

    EXPECT_EQ(rig.desktop->asked, std::vector<uint64_t>{1}) << "only the visible windows of held processes";
    EXPECT_EQ(rig.table.ended_pids(), (std::vector<int>{4242, 4243}));
    // Programs get at least 2.5 seconds to close by themselves before force is used.
    for (auto& [pid, when] : rig.table.ended) EXPECT_GE(when - start, 2500ms) << pid << " was ended before the wait";
    EXPECT_EQ(report->count, 4u);
    EXPECT_EQ(report->names, (std::vector<std::string>{"stubborn.exe", "windowless.exe", "polite.exe", "reused.exe"}));
    // The report counts what the plan picked, not what ended: 300 + 200 + 100 + 50, with the 300
    // of the refused stubborn.exe and the 50 of the reused id.
    EXPECT_EQ(report->freed_mb, 650);
    std::string log = launcher_log();
    EXPECT_NE(log.find("ERROR Could not end process 4242\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Could not end process 4243"), std::string::npos) << log;
    EXPECT_NE(log.find("INFO Cleanup closed 4 apps (~650 MB): stubborn.exe, windowless.exe, polite.exe, reused.exe\n"),
              std::string::npos)
        << log;
}

TEST(Cleaner, AWindowWhoseHeldProcessEndedIsNotAsked) {
    CleanerRig rig;
    rig.add(5000, "gone.exe", 300);  // ends after its hold; its id goes to a new program's window
    rig.add(5001, "polite.exe", 200);
    rig.desktop->windows = {{10, 5000, true}, {11, 5001, true}};
    rig.desktop->closes_on_request = {5001};
    // The process is there when the worker takes hold of it and gone when the windows come, so the
    // worker has to look again before it asks.
    rig.desktop->end_before_listing = {5000};

    auto report = run_cleanup(rig.config, {});
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(rig.desktop->asked, std::vector<uint64_t>{11}) << "only the window of a process that still runs";
    EXPECT_TRUE(rig.table.ended.empty()) << "nothing is left to end";
    EXPECT_EQ(report->count, 2u);
}

TEST(Cleaner, AnUnexpectedErrorIsLoggedAndGivesNoReport) {
    CleanerRig rig;
    // The listing throws; run_cleanup must turn that into log lines and an empty result instead of
    // letting it out.
    rig.table.fail = true;
    EXPECT_FALSE(run_cleanup(rig.config, {}).has_value());
    std::string log = launcher_log();
    EXPECT_NE(log.find("ERROR Unhandled error: the process list broke\n"), std::string::npos) << log;
    EXPECT_NE(log.find("ERROR Cleanup failed\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Cleanup closed"), std::string::npos) << log;
}

// Real processes: this test's own fakes, seen through a table that shows only them (and not as
// this process's children, which the plan would spare), ended through real process descriptors.
class OwnChildrenTable : public ProcessTable {
public:
    explicit OwnChildrenTable(std::vector<int> pids) : pids_(std::move(pids)) { set_process_table(this); }
    ~OwnChildrenTable() override { set_process_table(nullptr); }
    std::vector<ProcessEntry> list() override { return unparented(list_system_processes_only(pids_)); }
    std::vector<ProcessEntry> list_only(const std::vector<int>& pids) override {
        std::vector<int> mine;
        for (int p : pids)
            if (std::ranges::find(pids_, p) != pids_.end()) mine.push_back(p);
        return unparented(list_system_processes_only(mine));
    }
    std::unique_ptr<HeldProcess> hold(const ProcessEntry& listed) override { return hold_system_process(listed); }

private:
    static std::vector<ProcessEntry> unparented(std::vector<ProcessEntry> entries) {
        for (ProcessEntry& e : entries) e.parent = 0;
        return entries;
    }
    std::vector<int> pids_;
};

TEST(Cleaner, EndsRealProgramsThatIgnoreTheirWindowlessClose) {
    ScopedDataDir data;
    TempDir dir;
    set_desktop_windows_source([] { return nullptr; });
    std::string program = dir / "urvo-cleaner-hog";
    install_fake_program(program, fake_sleep(60000, true));
    std::vector<ProcessHandle> hogs;
    std::vector<int> pids;
    for (int i = 0; i < 2; ++i) {
        auto started = spawn_program(SpawnRequest{program, {}, std::nullopt, {}, {}});
        ASSERT_TRUE(started.has_value());
        pids.push_back(started->pid());
        hogs.push_back(std::move(*started));
    }
    OwnChildrenTable table(pids);
    // A process just started may be listed before its program can be read, and an entry without
    // one would not be matched by name, so the run waits until both show theirs.
    ASSERT_TRUE(eventually([&] {
        auto listed = table.list();
        return listed.size() == 2 && std::ranges::all_of(listed, [](const ProcessEntry& e) { return e.program.has_value(); });
    }));
    Config config = default_config();
    config.always_close = {"urvo-cleaner-hog"};

    auto report = run_cleanup(config, {});
    set_desktop_windows_source(nullptr);
    ASSERT_TRUE(report.has_value());
    // Two processes of one program are one group, so the name is reported once.
    EXPECT_EQ(report->names, std::vector<std::string>{"urvo-cleaner-hog"});
    for (ProcessHandle& h : hogs) {
        EXPECT_TRUE(h.wait_for(5s));
        // Signal 9 is SIGKILL; by the shells' convention a process ended by a signal reports 128
        // plus its number, here 137.
        EXPECT_EQ(h.exit_code(), 128 + 9) << "ended by force";
    }
    EXPECT_EQ(launcher_log().find("Could not end process"), std::string::npos);
}

}  // namespace
