/*
 * Checks the registry functions, which keep their values in memory and save them through the save
 * queue as registry.json in the data folder. Each test makes its own data folder and counts on
 * starting with a fresh store there. A change can be read back at once, but the file is only
 * certain after the queue has been waited for. Two values are special: the launcher's own Run
 * value lives in a desktop entry under the config home, and SteamPath is answered by a finder
 * function when that finds something.
 */
#include "core/registry.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "core/save_queue.h"
#include "platform/registry.h"
#include "support/fixtures.h"
#include "support/hostile_files.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Low byte first, so u"abc" becomes 61 00 62 00 63 00. No terminator is added; a caller that wants
// one puts it into the units.
std::string utf16_bytes(std::u16string_view units) {
    std::string out;
    for (char16_t u : units) {
        out += char(u & 0xFF);
        out += char(u >> 8);
    }
    return out;
}

// A data folder and a config home of the test's own.
struct RegistryEnv {
    ScopedDataDir data;
    // Must stay above xdg, whose initializer reads this path. Members are destroyed in reverse, so
    // the folder also outlives the variable that points to it.
    TempDir config_home;
    ScopedEnv xdg{"XDG_CONFIG_HOME", config_home.path()};
    std::string autostart() const { return config_home / "autostart/UrvoLauncher.desktop"; }
};

TEST(Registry, StringValuesRoundTrip) {
    RegistryEnv env;
    EXPECT_FALSE(reg_get_string(kHiveCurrentUser, "Software\\Urvo\\New\\Key", "v").has_value());
    ASSERT_TRUE(reg_set_string("Software\\Urvo\\New\\Key", "v", "C:\\Games – ünïcode 🚀"));
    EXPECT_EQ(reg_get_string(kHiveCurrentUser, "Software\\Urvo\\New\\Key", "v"), "C:\\Games – ünïcode 🚀");
    // Names of keys and values compare without regard to case; the other hive is separate.
    EXPECT_EQ(reg_get_string(kHiveCurrentUser, "software\\URVO\\new\\key", "V"), "C:\\Games – ünïcode 🚀");
    EXPECT_FALSE(reg_get_string(kHiveLocalMachine, "Software\\Urvo\\New\\Key", "v").has_value());
    // The other spelling of the name replaces the value instead of adding a second. An empty
    // string is a value, distinct from the nullopt of a missing one.
    ASSERT_TRUE(reg_set_string("Software\\Urvo\\New\\Key", "V", ""));
    EXPECT_EQ(reg_get_string(kHiveCurrentUser, "Software\\Urvo\\New\\Key", "v"), "");
    // The store is a file in the data folder and survives between calls.
    wait_for_saves();
    EXPECT_TRUE(fs::exists(env.data / "registry.json"));
}

TEST(Registry, TheStoreIsPrivate) {
    // This umask would leave a file created with the usual 0666 at 0644, so the 0600 expected
    // below has to come from the code that writes the store.
    ScopedUmask umask(022);
    RegistryEnv env;
    ASSERT_TRUE(reg_set_string("Software\\Urvo", "v", "x"));
    wait_for_saves();
    EXPECT_EQ(mode_of(env.data / "registry.json"), 0600);
}

TEST(Registry, OnlyTextTypesReadAsText) {
    RegistryEnv env;
    const char* key = "SYSTEM\\Test";
    auto put = [&](const char* name, RegType type, std::string data) {
        // A failed ASSERT leaves only this lambda, not the test, so the reads below would still
        // run.
        ASSERT_TRUE(reg_write_value(RegHive::LocalMachine, key, name, RegValue{type, std::move(data)}));
    };
    // The length is given because the string would otherwise end at the first zero byte.
    put("dword", RegType::Dword, std::string("\x01\x00\x00\x00", 4));
    put("binary", RegType::Binary, utf16_bytes(u"abc"));
    put("multi", RegType::MultiSz, utf16_bytes(std::u16string(u"a\0b\0\0", 5)));
    // Four letters and three nulls make 7 units; all the nulls at the end are dropped when read.
    put("trailing", RegType::Sz, utf16_bytes(std::u16string(u"path\0\0\0", 7)));
    // Only the null at the end goes. The inner one stays, so the text read is three characters
    // long.
    put("inner", RegType::Sz, utf16_bytes(std::u16string(u"a\0b\0", 4)));
    // The type allows variables, but the text comes back with %ProgramFiles% unexpanded.
    put("expand", RegType::ExpandSz, utf16_bytes(std::u16string(u"%ProgramFiles%\\Steam\0", 21)));
    // Half a surrogate pair has no UTF-8 form, so it reads as U+FFFD, the bytes EF BF BD.
    put("unpaired", RegType::Sz, utf16_bytes(std::u16string(u"x\xD800y", 3)));
    // Five bytes are two units and one left over, which is ignored.
    put("odd", RegType::Sz, utf16_bytes(u"ab") + "c");
    put("empty", RegType::Sz, "");

    auto get = [&](const char* name) { return reg_get_string(kHiveLocalMachine, key, name); };
    EXPECT_FALSE(get("dword").has_value());
    EXPECT_FALSE(get("binary").has_value());
    EXPECT_FALSE(get("multi").has_value());
    EXPECT_EQ(get("trailing"), "path");
    EXPECT_EQ(get("inner"), std::string("a\0b", 3));
    EXPECT_EQ(get("expand"), "%ProgramFiles%\\Steam");
    EXPECT_EQ(get("unpaired"), "x\xEF\xBF\xBDy");
    EXPECT_EQ(get("odd"), "ab");
    EXPECT_EQ(get("empty"), "");
    EXPECT_FALSE(get("absent").has_value());
}

TEST(Registry, DeletingMissingValuesDoesNothing) {
    RegistryEnv env;
    reg_delete_value("Software\\Nowhere", "x");
    ASSERT_TRUE(reg_set_string("Software\\Urvo", "keep", "1"));
    ASSERT_TRUE(reg_set_string("Software\\Urvo", "drop", "2"));
    reg_delete_value("Software\\Urvo", "other");
    // Deleting ignores case just as reading does: DROP removes drop and leaves keep.
    reg_delete_value("software\\urvo", "DROP");
    EXPECT_FALSE(reg_get_string(kHiveCurrentUser, "Software\\Urvo", "drop").has_value());
    EXPECT_EQ(reg_get_string(kHiveCurrentUser, "Software\\Urvo", "keep"), "1");
}

// A store that exists but cannot be read is kept aside as registry.bak (an older one replaced),
// with a warning that names both files; the run starts with an empty store, and the first change,
// even one made before the start-up read is done, never writes over what the file held. A store
// that is simply missing is an empty one, without a word.
TEST(Registry, AnUnreadableStoreIsKeptAsideAndNamed) {
    const struct {
        const char* label;
        std::function<void(const std::string&)> make;
        const char* why;  // in the warning
        bool older_copy;  // an older registry.bak is there, to be replaced
    } cases[] = {
        {"not JSON", [](const std::string& p) { write_text(p, "{ broken"); }, " at line 1 column ", true},
        {"an array", [](const std::string& p) { write_text(p, "[{\"HKEY_CURRENT_USER\": {}}]"); }, "not an object", true},
        {"a folder", hostile::make_folder, "(os error", false},
        {"a named pipe", hostile::make_fifo, "(os error", true},
        {"a 5 GB sparse file", hostile::make_sparse, "(os error", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        RegistryEnv env;
        const std::string json = env.data / "registry.json", bak = env.data / "registry.bak";
        if (c.older_copy) write_text(bak, "an older copy");
        c.make(json);
        // Looks at the kind without opening the file, since opening a pipe could block. It is
        // noted before the store is first touched, to compare with what ends up as registry.bak.
        const auto kind = fs::symlink_status(json).type();
        // Only a regular file has a size worth comparing; the sparse one is checked this way
        // without reading its 5 GB.
        const uintmax_t size = kind == fs::file_type::regular ? fs::file_size(json) : 0;
        std::thread preload(reg_preload);  // as start-up reads it, on a worker
        // Runs against the worker, so the write may come before, during or after the read, and the
        // outcome must be the same. It is an EXPECT because an ASSERT would return with the thread
        // unjoined, which ends the process.
        EXPECT_TRUE(reg_set_string("Software\\Urvo", "x", "1"));
        preload.join();
        wait_for_saves();

        EXPECT_EQ(fs::symlink_status(bak).type(), kind) << "what the file held is kept aside";
        if (kind == fs::file_type::regular) {
            EXPECT_EQ(fs::file_size(bak), size);
        }
        EXPECT_EQ(reg_get_string(kHiveCurrentUser, "Software\\Urvo", "x"), "1");
        // With exceptions off, broken text gives a discarded value, which is not an object. The
        // ASSERT below then stops before the value is indexed, which would throw.
        auto saved = nlohmann::json::parse(read_saved(json), nullptr, false);
        ASSERT_TRUE(saved.is_object());
        // The one key is the Software\Urvo just written; more would mean something else got into
        // the new store.
        EXPECT_EQ(saved["HKEY_CURRENT_USER"].size(), 1u) << "the store began empty";
        const std::string log = read_text(env.data / "launcher.log");
        const std::string warning = " WARNING Could not read " + json + ": ";
        EXPECT_NE(log.find(warning), std::string::npos) << log;
        EXPECT_NE(log.find(c.why), std::string::npos) << log;
        EXPECT_NE(log.find("; it is kept as " + bak + " and the launcher starts with an empty one\n"), std::string::npos)
            << log;
    }

    RegistryEnv missing;
    EXPECT_FALSE(reg_get_string(kHiveCurrentUser, "Software\\Urvo", "x").has_value());
    EXPECT_TRUE(reg_set_string("Software\\Urvo", "x", "1"));
    wait_for_saves();
    EXPECT_FALSE(fs::exists(missing.data / "registry.bak"));
    EXPECT_EQ(read_text(missing.data / "launcher.log").find("WARNING"), std::string::npos);
}

// A store nested without end (20 MB of brackets) is refused as config.json would be, at the depth
// bound and without a tree of it in memory; it is then kept aside, never written over.
TEST(Registry, ADeeplyNestedStoreIsRefusedWithinMemory) {
    const std::string brackets(size_t(20) << 20, '[');
    // The brackets are tried as the whole file and inside a hive, so the depth bound has to hold
    // in both places.
    for (const std::string& text : {brackets, "{\"HKEY_CURRENT_USER\": " + brackets}) {
        RegistryEnv env;
        write_text(env.data / "registry.json", text);
        // Taken after the text is built and written, so the test's own 20 MB are not counted as
        // growth.
        const uint64_t before = hostile::reset_peak_resident();
        EXPECT_FALSE(reg_get_string(kHiveCurrentUser, "Software\\Urvo", "x").has_value());
        // 64 MB is about three bytes for each bracket: room for the text itself, but not for a
        // node per bracket.
        EXPECT_LT(hostile::peak_growth_since(before), uint64_t(64) << 20);
        EXPECT_EQ(fs::file_size(env.data / "registry.bak"), text.size());
    }
}

// A hive or key that is not an object takes no values: the write is refused, and the file stays as
// it is. Null counts as empty.
TEST(Registry, PlacesThatAreNotKeysTakeNoValues) {
    // Hive and key names match in any case here too. Where a key stands twice in two spellings,
    // the text one makes the write fail although the other is an object. A broken value inside a
    // proper key is simply replaced.
    const struct {
        const char* store;
        bool takes;
    } cases[] = {
        {R"({"HKEY_CURRENT_USER": "text"})", false},
        {R"({"hkey_current_user": [1, 2]})", false},
        {R"({"HKEY_CURRENT_USER": {"Software\\Urvo": 5}})", false},
        {R"({"HKEY_CURRENT_USER": {"SOFTWARE\\URVO": "text", "Software\\Urvo": {}}})", false},
        {R"({"HKEY_CURRENT_USER": null})", true},
        {R"({"HKEY_CURRENT_USER": {"Software\\Urvo": null}})", true},
        {R"({"HKEY_CURRENT_USER": {"Software\\Urvo": {"v": "not a value"}}})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.store);
        RegistryEnv env;
        write_text(env.data / "registry.json", c.store);
        EXPECT_EQ(reg_set_string("Software\\Urvo", "v", "1"), c.takes);
        EXPECT_EQ(reg_get_string(kHiveCurrentUser, "Software\\Urvo", "v"), c.takes ? std::optional<std::string>("1") : std::nullopt);
        // Also run on the refused stores, where deleting must leave the file alone just as the
        // failed write did.
        reg_delete_value("Software\\Urvo", "v");
        wait_for_saves();
        if (!c.takes) {
            EXPECT_EQ(read_text(env.data / "registry.json"), c.store);
        }
    }
}

// The store is read once, ahead of the first call that needs it: after that no call reads the file,
// however large (which is what keeps a game's start from waiting for it).
TEST(Registry, TheStoreIsReadOnceAndKeptInMemory) {
    RegistryEnv env;
    nlohmann::ordered_json store;
    // The stored form is a type number and the data as hex: 7800 is the bytes 78 00, one UTF-16
    // unit, read below as x.
    store["HKEY_CURRENT_USER"]["Software\\Urvo"]["v"] = {{"type", 1}, {"data", "7800"}};
    write_text(env.data / "registry.json", store.dump(2));
    reg_preload();
    // From here on a second read of the file would find broken JSON, so the x below can only come
    // from memory.
    write_text(env.data / "registry.json", "{ changed behind the launcher's back");
    EXPECT_EQ(reg_get_string(kHiveCurrentUser, "Software\\Urvo", "v"), "x");
    // A change is still written whole, from the store in memory.
    ASSERT_TRUE(reg_set_string("Software\\Urvo", "w", "y"));
    auto saved = nlohmann::ordered_json::parse(read_saved(env.data / "registry.json"));
    // These are v from the first read and the new w; a count of 1 would mean that the save lost v.
    EXPECT_EQ(saved["HKEY_CURRENT_USER"]["Software\\Urvo"].size(), 2u);
}

TEST(Registry, ValuesFromSeveralThreadsAllLand) {
    RegistryEnv env;
    std::vector<std::thread> threads;
    // The names t * 10 + i run from 0 to 39 without a clash, and each value is i. So name 27 comes
    // from thread 2 with i = 7, which is the n % 10 checked below.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 10; ++i)
                EXPECT_TRUE(reg_set_string("Software\\Urvo\\Threads", std::to_string(t * 10 + i), std::to_string(i)));
        });
    for (auto& t : threads) t.join();
    for (int n = 0; n < 40; ++n)
        EXPECT_EQ(reg_get_string(kHiveCurrentUser, "Software\\Urvo\\Threads", std::to_string(n)), std::to_string(n % 10));
    // And the file the writer wrote last holds every one of them.
    auto stored = nlohmann::json::parse(read_saved(env.data / "registry.json"));
    // Fewer than 40 would mean that one thread's save had overwritten another's value.
    EXPECT_EQ(stored["HKEY_CURRENT_USER"]["Software\\Urvo\\Threads"].size(), 40u);
}

TEST(Registry, ValuesTheFileCannotTakeAreToldAndGoneAgain) {
    RegistryEnv env;
    ASSERT_TRUE(reg_set_string("Software\\Urvo", "kept", "1"));
    const std::string before = read_saved(env.data / "registry.json");
    // The writer is held, so the two values go to the disk in one write, which fails: the place of
    // its temporary file is taken by a folder.
    fs::create_directory(env.data / "registry.json.tmp");
    // The writer sets taken once it is inside the held save; the test sets go to let it continue.
    // The job refers to both by reference, so they must live until wait_for_saves returns.
    std::promise<void> taken, go;
    SaveJob hold;
    hold.target = env.data / "held";
    hold.text = [&]() -> std::expected<std::string, std::string> {
        taken.set_value();
        go.get_future().wait();
        return std::string();
    };
    queue_save(std::move(hold));
    // Without this wait the writer might not be held yet and could save a on its own, or fail and
    // take it back before it is read below.
    taken.get_future().wait();
    std::mutex lock;
    std::vector<std::string> told;
    // Makes a callback that records its value's name, with a suffix if the reason is empty.
    // Comparing with plain a and b therefore also checks that each failure came with a reason.
    auto note = [&](std::string which) {
        return [&, which](const std::string& why) {
            std::lock_guard l(lock);
            told.push_back(which + (why.empty() ? " without a reason" : ""));
        };
    };
    EXPECT_TRUE(reg_set_string("Software\\Urvo", "a", "1", note("a")));
    EXPECT_TRUE(reg_set_string("Software\\Urvo", "b", "2", note("b")));
    EXPECT_EQ(reg_get_string(kHiveCurrentUser, "Software\\Urvo", "a"), "1") << "seen before it is written";
    go.set_value();
    wait_for_saves();
    EXPECT_EQ(told, (std::vector<std::string>{"a", "b"}));
    // The failed save takes the new values out of memory again, while kept, saved earlier, stays.
    EXPECT_FALSE(reg_get_string(kHiveCurrentUser, "Software\\Urvo", "a").has_value());
    EXPECT_EQ(reg_get_string(kHiveCurrentUser, "Software\\Urvo", "kept"), "1");
    EXPECT_EQ(read_text(env.data / "registry.json"), before);
}

TEST(Registry, RunValueIsTheAutostartEntry) {
    RegistryEnv env;
    std::string command = "\"\\opt\\urvo 3\\urvo_launcher\" --console";
    EXPECT_FALSE(reg_get_string(kHiveCurrentUser, kRun, "UrvoLauncher").has_value());
    ASSERT_TRUE(reg_set_string(kRun, "UrvoLauncher", command));
    // There is no wait for the queue here: the entry must exist as soon as the call returns.
    ASSERT_TRUE(fs::exists(env.autostart()));
    // The command is stored twice. Exec has its slashes turned for the desktop, which cannot be
    // undone reliably, so the last line keeps the text as given, with its backslashes doubled, and
    // the command can be read back exactly.
    EXPECT_EQ(read_text(env.autostart()),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=URVO Varnel\n"
              "Exec=\"/opt/urvo 3/urvo_launcher\" --console\n"
              "X-Urvo-Run-Value=\"\\\\opt\\\\urvo 3\\\\urvo_launcher\" --console\n");
    EXPECT_EQ(reg_get_string(kHiveCurrentUser, kRun, "UrvoLauncher"), command);
    EXPECT_EQ(reg_get_string(kHiveCurrentUser, "software\\microsoft\\windows\\currentversion\\run", "urvolauncher"),
              command);
    // Other values of the Run key stay in the store.
    ASSERT_TRUE(reg_set_string(kRun, "TolvekLauncher", "old"));
    reg_delete_value(kRun, "TolvekLauncher");
    EXPECT_TRUE(fs::exists(env.autostart()));
    reg_delete_value(kRun, "UrvoLauncher");
    EXPECT_FALSE(fs::exists(env.autostart()));
    EXPECT_FALSE(reg_get_string(kHiveCurrentUser, kRun, "UrvoLauncher").has_value());
}

TEST(Registry, AutostartExecQuoting) {
    RegistryEnv env;
    struct Case {
        std::string command;
        std::string exec;  // as it stands in the file
    };
    // Quotes are kept only where an argument needs them, and an empty argument needs them or it
    // would vanish. Within quotes $ and " get a backslash, which the file's own escaping doubles,
    // so $HOME is stored as \\$HOME. A percent sign is doubled because a single one starts a field
    // code.
    const std::vector<Case> cases = {
        {"\"\\usr\\bin\\urvo\"", "/usr/bin/urvo"},
        {"\\usr\\bin\\urvo --console", "/usr/bin/urvo --console"},
        {"\"\\home\\ana\\$HOME\\100%\\urvo\" \"say \\\"hi\\\"\"",
         "\"/home/ana/\\\\$HOME/100%%/urvo\" \"say \\\\\"hi\\\\\"\""},
        {"\"\\home\\ana\\urvo\" \"a b\" c\\\"d \"\"", "/home/ana/urvo \"a b\" \"c\\\\\"d\" \"\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_TRUE(reg_set_string(kRun, "UrvoLauncher", c.command));
        std::string text = read_text(env.autostart());
        // The line breaks on both sides make this match the whole Exec line, not just a part of
        // it.
        EXPECT_NE(text.find("\nExec=" + c.exec + "\n"), std::string::npos) << text;
        EXPECT_EQ(reg_get_string(kHiveCurrentUser, kRun, "UrvoLauncher"), c.command);
    }
}

TEST(Registry, AutostartFolderDefaultsToTheHomeConfig) {
    ScopedDataDir data;
    TempDir home;
    ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
    // HOME is a temporary folder too, so the fallback cannot touch the real user's autostart
    // entries.
    ScopedEnv home_env("HOME", home.path());
    ASSERT_TRUE(reg_set_string(kRun, "UrvoLauncher", "\\usr\\bin\\urvo"));
    EXPECT_TRUE(fs::exists(home / ".config/autostart/UrvoLauncher.desktop"));
    ScopedEnv relative("XDG_CONFIG_HOME", "relative/config");  // not absolute: ignored
    // Finding the entry written above shows that the relative setting also fell back to .config
    // under HOME.
    EXPECT_EQ(reg_get_string(kHiveCurrentUser, kRun, "UrvoLauncher"), "\\usr\\bin\\urvo");
}

TEST(Registry, AutostartEntryWrittenByHandReadsItsExec) {
    RegistryEnv env;
    fs::create_directories(env.config_home / "autostart");
    // Exec counts only in the [Desktop Entry] group, spaces around the equals sign are skipped and
    // \s stands for a space. With no line holding the original command, the answer is Exec itself,
    // its slashes left as they are.
    write_text(env.autostart(), "[Other]\nExec=wrong\n[Desktop Entry]\nExec = /usr/bin/urvo\\s--console\n");
    EXPECT_EQ(reg_get_string(kHiveCurrentUser, kRun, "UrvoLauncher"), "/usr/bin/urvo --console");
}

TEST(Registry, SteamPathAnswersWithTheLinuxSteamRoot) {
    RegistryEnv env;
    TempDir steam;
    ASSERT_TRUE(reg_write_value(RegHive::CurrentUser, "Software\\Valve\\Steam", "SteamPath",
                                RegValue{RegType::Sz, utf16_bytes(std::u16string(u"c:/stored\0", 10))}));
    // A finder that finds nothing lets the stored value through; the next one finds a folder and
    // wins over it.
    set_steam_root_finder([] { return std::optional<std::string>(); });
    EXPECT_EQ(reg_get_string(kHiveCurrentUser, "Software\\Valve\\Steam", "SteamPath"), "c:/stored");
    set_steam_root_finder([&] { return std::optional<std::string>(steam.path()); });
    std::string expected = steam.path();
    std::replace(expected.begin(), expected.end(), '/', '\\');
    EXPECT_EQ(reg_get_string(kHiveCurrentUser, "Software\\Valve\\Steam", "SteamPath"), expected);
    // The finder answers for the current user's hive only, and nothing was stored in this one.
    EXPECT_FALSE(reg_get_string(kHiveLocalMachine, "Software\\Valve\\Steam", "SteamPath").has_value());
    // The finder outlasts the test and holds a reference to steam, so it must be cleared before
    // that folder object is destroyed.
    set_steam_root_finder({});
}

}  // namespace
