// Showing files in the file manager: the FileManager1 service of a mock on a private session bus,
// and the desktop's opener (the fake program, recording what it was given) where there is no such
// service or the path is a folder.
#include "platform/file_manager.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "launch/fake_program.h"
#include "platform/fs.h"
#include "support/fixtures.h"
#include "support/private_services.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The only folder on PATH, holding an xdg-open that records its arguments.
struct FakeOpener {
    TempDir dir;
    ScopedEnv path{"PATH", dir.path()};
    std::string record = dir / "runs.jsonl";
    FakeOpener() {
        FakeBehaviour b;
        b.record = record;
        install_fake_program(dir / "xdg-open", b);
    }
    // The arguments of the runs so far, once the expected number has arrived.
    std::vector<std::vector<std::string>> runs(size_t expected) const {
        wait_for([&] { return read_fake_runs(record).size() >= expected; }, 5s);
        std::vector<std::vector<std::string>> out;
        for (const FakeRun& r : read_fake_runs(record)) out.emplace_back(r.argv.begin() + 1, r.argv.end());
        return out;
    }
};

struct Files {
    TempDir dir;
    std::string folder = fs::canonical(dir.path()).string() + "/My Games";
    std::string file = folder + "/Moon Walker.exe";
    Files() {
        fs::create_directories(folder);
        write_text(file, "MZ");
    }
};

using Runs = std::vector<std::vector<std::string>>;

TEST(FileManager, WithoutASessionBusTheOpenerGetsTheFolder) {
    set_file_manager_backend(nullptr);
    Files f;
    FakeOpener opener;
    ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    EXPECT_TRUE(show_in_file_manager(from_host_path(f.file), true));
    EXPECT_TRUE(show_in_file_manager(from_host_path(f.folder), false));
    EXPECT_EQ(opener.runs(2), (Runs{{f.folder}, {f.folder}}));
}

TEST(FileManager, FilesAreShownSelectedByTheFileManagerService) {
    if (!dbusmock_available()) GTEST_SKIP() << "dbus-daemon or python3-dbusmock is missing";
    set_file_manager_backend(nullptr);
    Files f;
    FakeOpener opener;
    PrivateBus bus("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_TRUE(bus.ready());

    // Nobody owns the name: the folder goes to the opener.
    ASSERT_TRUE(bus.is_current());
    EXPECT_TRUE(show_in_file_manager(from_host_path(f.file), true));
    EXPECT_EQ(opener.runs(1), (Runs{{f.folder}}));

    const std::string tmpl = bus.path("file_manager.py");
    write_text(tmpl,
               "BUS_NAME = 'org.freedesktop.FileManager1'\n"
               "MAIN_OBJ = '/org/freedesktop/FileManager1'\n"
               "MAIN_IFACE = 'org.freedesktop.FileManager1'\n"
               "SYSTEM_BUS = False\n"
               "def load(mock, parameters):\n"
               "    mock.AddMethods(MAIN_IFACE, [('ShowItems', 'ass', '', ''), ('ShowFolders', 'ass', '', '')])\n");
    const std::string log = bus.path("calls.log");
    Child mock({"/usr/bin/python3", "-m", "dbusmock", "--session", "--template", tmpl, "-l", log}, bus.path("mock.out"));
    ASSERT_TRUE(mock.started());
    // Once the mock owns the name, the file is shown by it.
    ASSERT_TRUE(wait_for(
        [&] {
            (void)show_in_file_manager(from_host_path(f.file), true);
            return read_text(log).find("ShowItems") != std::string::npos;
        },
        15s))
        << read_text(bus.path("mock.out"));
    EXPECT_NE(read_text(log).find("ShowItems [\"file://" + fs::canonical(f.dir.path()).string() +
                                  "/My%20Games/Moon%20Walker.exe\"] \"\""),
              std::string::npos)
        << read_text(log);
    // Folders still go to the opener.
    const size_t before = read_fake_runs(opener.record).size();
    EXPECT_TRUE(show_in_file_manager(from_host_path(f.folder), false));
    EXPECT_EQ(opener.runs(before + 1).back(), (std::vector<std::string>{f.folder}));
}

TEST(FileManager, APathWithoutAPlaceOnThisHostIsAnError) {
    set_file_manager_backend(nullptr);
    FakeOpener opener;
    ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    auto shown = show_in_file_manager("\\\\server\\share\\x.exe", true);
    ASSERT_FALSE(shown);
    EXPECT_FALSE(shown.error().empty());
    EXPECT_TRUE(read_fake_runs(opener.record).empty());

    ScopedEnv no_opener("PATH", "/nonexistent");
    auto none = show_in_file_manager("\\tmp", false);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "xdg-open was not found");
}

TEST(FileManager, FileUris) {
    EXPECT_EQ(file_uri("/home/ana/My Games/x.exe"), "file:///home/ana/My%20Games/x.exe");
    EXPECT_EQ(file_uri("/a/caf\u00e9#1%.txt"), "file:///a/caf%C3%A9%231%25.txt");
    EXPECT_EQ(file_uri("/a-b_c.d~e"), "file:///a-b_c.d~e");
}

}  // namespace
