// RPCS3's YAML files: the line tools on exact texts, where RPCS3 keeps its settings, its firmware
// folder, and the safe rewrite of a file.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/datadir.h"
#include "core/pathutil.h"
#include "launch/consoles.h"
#include "launch/gpu.h"
#include "platform/fs.h"
#include "support/fixtures.h"

namespace {

namespace fs = std::filesystem;
using Opt = std::optional<std::string>;

// The count of leading blanks must equal the indent exactly: three blanks fail for an indent of 2,
// so a key of a deeper level can't be taken for this one. The colon must follow the key directly,
// which rules out both "Renderers:" and "Renderer :". The value loses its outer blanks but keeps
// its quotes. A key with nothing after the colon gives an empty string, while nullopt means the
// line isn't that key.
TEST(EmulatorConfig, LineValueAtAnExactIndent) {
    struct Case {
        std::string line;
        size_t indent;
        std::string key;
        Opt value;
    } cases[] = {
        {"  Renderer: Vulkan ", 2, "Renderer", "Vulkan"},
        {"  Renderer:   \"OpenGL\"\t", 2, "Renderer", "\"OpenGL\""},
        {"  Renderer: Vulkan", 4, "Renderer", std::nullopt},
        {"   Renderer: Vulkan", 2, "Renderer", std::nullopt},
        {"  Renderers: Vulkan", 2, "Renderer", std::nullopt},
        {"  Renderer", 2, "Renderer", std::nullopt},
        {"  Renderer :Vulkan", 2, "Renderer", std::nullopt},
        {"  Renderer:", 2, "Renderer", ""},
        {"\tRenderer: Vulkan", 0, "Renderer", "Vulkan"},  // a tab ends the count of blanks
        {"    Adapter: \"NVIDIA GeForce RTX 3060\"", 4, "Adapter", "\"NVIDIA GeForce RTX 3060\""},
    };
    for (const Case& c : cases) EXPECT_EQ(yaml_line_value(c.line, c.indent, c.key), c.value) << c.line;
}

// Backslashes and double quotes each gain a backslash and the whole gets double quotes, so a\b"c"d
// becomes "a\\b\"c\"d". Plain and empty text are quoted too.
TEST(EmulatorConfig, Escape) {
    EXPECT_EQ(yaml_escape(R"(a\b"c"d)"), R"("a\\b\"c\"d")");
    EXPECT_EQ(yaml_escape(""), "\"\"");
    EXPECT_EQ(yaml_escape("Radeon RX 6600"), "\"Radeon RX 6600\"");
}

// Unlike yaml_line_value this searches a whole text, at any indent, and takes single or double
// quotes off both key and value. The first of two equal keys wins. It doesn't undo yaml_escape: a
// doubled backslash comes back doubled.
TEST(EmulatorConfig, Unquote) {
    struct Case {
        std::string text, key;
        Opt value;
    } cases[] = {
        {"$(EmulatorDir): \"\"\n", "$(EmulatorDir)", ""},
        {"\"/dev_flash/\": \"/games/flash/\"\n", "/dev_flash/", "/games/flash/"},
        {"'/dev_flash/': '/games/flash/'\r\n", "/dev_flash/", "/games/flash/"},
        {"a: 1\n    /dev_flash/:   x  \n", "/dev_flash/", "x"},
        {"/dev_flash/: first\n/dev_flash/: second\n", "/dev_flash/", "first"},
        {"/dev_flash/ : spaced\n", "/dev_flash/", std::nullopt},
        {"/dev_flash/x: other key\n", "/dev_flash/", std::nullopt},
        {"/dev_flash/: \"C:\\\\flash\\\\\"", "/dev_flash/", "C:\\\\flash\\\\"},  // escapes stay as written
        {"", "/dev_flash/", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(yaml_unquote(c.text, c.key), c.value) << c.text;
}

// The first matching line is replaced whole, with its indent and quotes, and a later duplicate
// stays, which agrees with yaml_unquote reading the first one. Without a match the line goes at
// the end. The result ends in a line break even if the input didn't, and in the mixed case the
// lone \n after "b: 2" becomes \r\n like the first line's ending.
TEST(EmulatorConfig, PointDevFlashHere) {
    const std::string line = "/dev_flash/: \"/d/rpcs3/dev_flash/\"";
    struct Case {
        std::string text, result;
    } cases[] = {
        {"", line + "\n"},
        {"\n", "\n" + line + "\n"},
        {"/dev_hdd0/: x\r\n/dev_hdd1/: y\r\n", "/dev_hdd0/: x\r\n/dev_hdd1/: y\r\n" + line + "\r\n"},
        {"/dev_hdd0/: x\n  \"/dev_flash/\": $(EmulatorDir)dev_flash/\n/dev_flash/: again\nlast",
         "/dev_hdd0/: x\n" + line + "\n/dev_flash/: again\nlast\n"},
        {"a: 1\r\nb: 2\n/dev_flash/: old", "a: 1\r\nb: 2\r\n" + line + "\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(point_dev_flash_here(c.text, "/d/rpcs3/dev_flash/"), c.result) << c.text;
}

TEST(EmulatorConfig, SetAdapter) {
    // The blanks around the second name are deliberate: the lower-case "nvidia geforce rtx 3060"
    // in a file must still match it, so the comparison has to ignore case and outer blanks.
    const std::vector<std::string> names = {"Intel(R) UHD Graphics 630", " NVIDIA GeForce RTX 3060 "};
    // One case below depends on this answer: if the name counts as NVIDIA, the listed card stays
    // and nothing changes, otherwise the adapter line is replaced.
    const bool nvidia_known = is_nvidia_name("NVIDIA GeForce RTX 3060");
    const std::string adapter = "NVIDIA GeForce RTX 3060";
    struct Case {
        const char* name;
        std::string text;
        // With false only lines already in the file may change. With true, a missing Video
        // section, Vulkan subsection or adapter line is added. A Renderer line is written only
        // along with a new Video section; an existing section without one doesn't get it.
        bool add_missing;
        // nullopt means there is nothing to write, as opposed to a text that happens to be equal.
        Opt result;
    } cases[] = {
        {"empty text", "", true,
         "Video:\n  Renderer: Vulkan\n  Vulkan:\n    Adapter: \"NVIDIA GeForce RTX 3060\"\n"},
        {"empty text, per-game file", "", false, std::nullopt},
        {"no Video section: a blank line first", "Core:\n  PPU Threads: 2\n", true,
         "Core:\n  PPU Threads: 2\n\nVideo:\n  Renderer: Vulkan\n  Vulkan:\n    Adapter: \"NVIDIA GeForce RTX "
         "3060\"\n"},
        {"OpenGL in quotes and an empty adapter",
         "Core:\r\n  A: 1\r\nVideo:\r\n  Renderer: \"OpenGL\"\r\n  Resolution: 1280x720\r\n  Vulkan:\r\n    "
         "Adapter: \"\"\r\n    Force FIFO present mode: false\r\nAudio:\r\n  Renderer: Cubeb\r\n",
         false,
         "Core:\r\n  A: 1\r\nVideo:\r\n  Renderer: Vulkan\r\n  Resolution: 1280x720\r\n  Vulkan:\r\n    Adapter: "
         "\"NVIDIA GeForce RTX 3060\"\r\n    Force FIFO present mode: false\r\nAudio:\r\n  Renderer: Cubeb\r\n"},
        {"null renderer, no Vulkan lines, per-game file", "Video:\n  Renderer: null\n", false,
         "Video:\n  Renderer: Vulkan\n"},
        {"nothing to change in a per-game file", "Video:\n  Renderer: Vulkan\n", false, std::nullopt},
        {"another renderer stays", "Video:\n  Renderer: Software\n  Vulkan:\n    Adapter: \"\"\n", false,
         "Video:\n  Renderer: Software\n  Vulkan:\n    Adapter: \"NVIDIA GeForce RTX 3060\"\n"},
        {"Vulkan subsection lines go before the trailing blank lines",
         "Video:\n  Renderer: Vulkan\n  Frame limit: Auto\n\n\nAudio:\n  Volume: 100\n", true,
         "Video:\n  Renderer: Vulkan\n  Frame limit: Auto\n  Vulkan:\n    Adapter: \"NVIDIA GeForce RTX 3060\"\n\n\n"
         "Audio:\n  Volume: 100\n"},
        {"Vulkan without an adapter line", "Video:\n  Vulkan:\n    Force FIFO present mode: true\n", true,
         "Video:\n  Vulkan:\n    Adapter: \"NVIDIA GeForce RTX 3060\"\n    Force FIFO present mode: true\n"},
        {"a card that is no longer there is replaced",
         "Video:\n  Vulkan:\n    Adapter: \"NVIDIA GeForce GTX 1050\"\n", false,
         "Video:\n  Vulkan:\n    Adapter: \"NVIDIA GeForce RTX 3060\"\n"},
        {"a listed card that is not an NVIDIA card is replaced",
         "Video:\n  Vulkan:\n    Adapter: 'Intel(R) UHD Graphics 630'\n", false,
         "Video:\n  Vulkan:\n    Adapter: \"NVIDIA GeForce RTX 3060\"\n"},
        {"the listed NVIDIA card stays, whatever card is asked for",
         "Video:\n  Vulkan:\n    Adapter: \"nvidia geforce rtx 3060\"\n", false,
         nvidia_known ? Opt() : Opt("Video:\n  Vulkan:\n    Adapter: \"NVIDIA GeForce RTX 3060\"\n")},
        {"an indented Video line is not the section", "  Video:\n", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(set_yaml_adapter(c.text, adapter, names, c.add_missing), c.result);
    }
    // The adapter name passes through the escaping, so its quotes and backslash can't end the YAML
    // string early. It is also absent from the list of names, which doesn't prevent it from being
    // written.
    EXPECT_EQ(set_yaml_adapter("Video:\n", R"(Odd "Card" \ 1)", names, true),
              "Video:\n  Vulkan:\n    Adapter: \"Odd \\\"Card\\\" \\\\ 1\"\n");
}

// An RPCS3 program in a temporary folder, with the variables that move its settings cleared.
struct Rpcs3Rig {
    ScopedDataDir data;
    TempDir dir;
    // Cleared for the life of the rig, since a value set on the developer's machine would move the
    // settings away from the temporary folder.
    ScopedEnv config_dir{"RPCS3_CONFIG_DIR", std::nullopt};
    ScopedEnv xdg{"XDG_CONFIG_HOME", std::nullopt};
    // The file holds just two bytes; the tests rely on its name and place and never run it. The
    // name matters, because it decides which rules for the settings folder apply.
    std::string program(const std::string& name = "rpcs3.exe") {
        write_text(dir / name, "MZ");
        return normalize_path(dir / name);
    }
    // Gives the path only. A test that writes this file has to create the config folder first.
    std::string vfs() const { return dir / "config/vfs.yml"; }
    // Ends in a slash, as the value in vfs.yml does, so tests can compare it with the written line
    // directly.
    std::string flash() const {
        std::string d = data.path() + "/rpcs3/dev_flash/";
        return d;
    }
};

TEST(EmulatorConfig, ConfigurationFolder) {
    Rpcs3Rig rig;
    // The two names stand for the two sets of rules: the .exe keeps its settings beside itself,
    // the AppImage under the home folder.
    const std::string exe = rig.program(), appimage = rig.program("rpcs3-v0.0.35_linux64.AppImage");
    const std::string folder = normalize_path(rig.dir.path());
    EXPECT_EQ(rpcs3_config_dir(exe), folder);
    EXPECT_EQ(rpcs3_config_file(exe), folder + "\\config\\config.yml");
    {
        // The value counts up to its last slash, with backslashes turned into forward ones. With a
        // closing slash the full path stays; without it, "rpcs3cfg" is cut off and C:/Users/ana/
        // remains. A bare name has no slash at all, so the program's own folder is used.
        ScopedEnv v("RPCS3_CONFIG_DIR", "C:\\Users\\ana\\rpcs3cfg\\");
        EXPECT_EQ(rpcs3_config_dir(exe), "C:/Users/ana/rpcs3cfg/");
        ScopedEnv w("RPCS3_CONFIG_DIR", "C:\\Users\\ana\\rpcs3cfg");
        EXPECT_EQ(rpcs3_config_dir(exe), "C:/Users/ana/");
        ScopedEnv bare("RPCS3_CONFIG_DIR", "rpcs3cfg");
        EXPECT_EQ(rpcs3_config_dir(exe), folder);
    }
    {
        TempDir home;
        ScopedEnv h("HOME", home.path());
        EXPECT_EQ(rpcs3_config_dir(appimage), normalize_path(home.path()) + "\\.config\\rpcs3");
        // An empty XDG_CONFIG_HOME counts as unset, so the path still comes from HOME. A filled
        // one takes the place of HOME's .config.
        ScopedEnv empty("XDG_CONFIG_HOME", "");
        EXPECT_EQ(rpcs3_config_dir(appimage), normalize_path(home.path()) + "\\.config\\rpcs3");
        ScopedEnv x("XDG_CONFIG_HOME", "/home/ana/.cfg");
        EXPECT_EQ(rpcs3_config_dir(appimage), "\\home\\ana\\.cfg\\rpcs3");
        EXPECT_EQ(rpcs3_config_file(appimage), "\\home\\ana\\.cfg\\rpcs3\\config\\config.yml");
    }
    // A link named portable does not count; a real folder wins over everything.
    fs::create_directory_symlink(rig.dir.path(), rig.dir / "portable");
    EXPECT_EQ(rpcs3_config_dir(exe), folder);
    fs::remove(rig.dir / "portable");
    fs::create_directory(rig.dir / "portable");
    // Both variables are set so that the next two checks show the portable folder winning over
    // each of them, for the .exe and for the AppImage.
    ScopedEnv v("RPCS3_CONFIG_DIR", "/elsewhere/");
    ScopedEnv x("XDG_CONFIG_HOME", "/home/ana/.cfg");
    EXPECT_EQ(rpcs3_config_dir(exe), folder + "\\portable");
    EXPECT_EQ(rpcs3_config_dir(appimage), folder + "\\portable");
}

TEST(EmulatorConfig, FirmwareFolderFromVfs) {
    Rpcs3Rig rig;
    const std::string exe = rig.program();
    const std::string folder = normalize_path(rig.dir.path());
    // There is no vfs.yml yet, so this is the default: dev_flash beside the program.
    EXPECT_EQ(rpcs3_dev_flash_dir(exe), folder + "/dev_flash/");
    fs::create_directories(rig.dir / "config");
    struct Case {
        // $(EmulatorDir) is replaced by its own entry in the file, or by the program's folder if
        // that entry is missing or empty. "D:/Emu//" with "flash/" gives D:/Emu/flash/, the
        // doubled slash merged. An empty /dev_flash/ means the default, and a variable that can't
        // be resolved, such as $(HomeDir), gives nullopt instead of a wrong path.
        std::string vfs;
        Opt dir;
    } cases[] = {
        {"/dev_flash/: \"$(EmulatorDir)dev_flash/\"\n", folder + "/dev_flash/"},
        {"$(EmulatorDir): \"D:/Emu//\"\n/dev_flash/: $(EmulatorDir)flash/\n", "D:/Emu/flash/"},
        {"$(EmulatorDir): \"\"\n/dev_flash/: \"\"\n", folder + "/dev_flash/"},
        {"/dev_flash/: /games/fw/\n", "/games/fw/"},
        {"/dev_flash/: $(HomeDir)dev_flash/\n", std::nullopt},
        {"/dev_flash/: \"\xff\"\n", folder + "/dev_flash/"},  // not UTF-8: RPCS3's defaults
    };
    for (const Case& c : cases) {
        write_text(rig.vfs(), c.vfs);
        EXPECT_EQ(rpcs3_dev_flash_dir(exe), c.dir) << c.vfs;
    }
}

TEST(EmulatorConfig, SetupOfAFreshRpcs3) {
    Rpcs3Rig rig;
    // The config folder doesn't exist at this point, so setup has to create it as well as the
    // firmware folder under the data folder.
    ASSERT_TRUE(setup_firmware_folder(rig.program()).has_value());
    EXPECT_TRUE(fs::is_directory(rig.data / "rpcs3/dev_flash"));
    EXPECT_EQ(read_text(rig.vfs()), "/dev_flash/: \"" + rig.flash() + "\"\n");
    // The temporary file must be gone once vfs.yml is in place.
    EXPECT_FALSE(fs::exists(rig.dir / "config/vfs.yml.urvo-tmp"));
}

TEST(EmulatorConfig, SetupChangesOnlyTheFirmwareLine) {
    Rpcs3Rig rig;
    fs::create_directories(rig.dir / "config");
    // The empty $(EmulatorDir) and the default firmware path don't count as the user's own choice,
    // so setup goes ahead. The other lines, their order and the \r\n endings must survive.
    const std::string before =
        "$(EmulatorDir): \"\"\r\n/dev_hdd0/: $(EmulatorDir)dev_hdd0/\r\n/dev_flash/: $(EmulatorDir)dev_flash/\r\n"
        "/games/: $(EmulatorDir)games/\r\n";
    write_text(rig.vfs(), before);
    ASSERT_TRUE(setup_firmware_folder(rig.program()).has_value());
    EXPECT_EQ(read_text(rig.vfs()), "$(EmulatorDir): \"\"\r\n/dev_hdd0/: $(EmulatorDir)dev_hdd0/\r\n/dev_flash/: \"" +
                                        rig.flash() + "\"\r\n/games/: $(EmulatorDir)games/\r\n");
}

// Leaving an RPCS3 alone is a success, not an error: the result has a value, but vfs.yml stays as
// it was and no folder appears under the data folder.
TEST(EmulatorConfig, SetupLeavesOtherRpcs3sAlone) {
    struct Case {
        const char* name;
        // May be empty: nullptr makes an empty std::function, and calling that would throw, hence
        // the test before the call in the loop.
        std::function<void(Rpcs3Rig&)> arrange;
        std::string program = "rpcs3.exe";
    } cases[] = {
        {"firmware installed in its own folder",
         [](Rpcs3Rig& r) {
             // This one file under sys/external is enough for the firmware to count as installed.
             fs::create_directories(r.dir / "dev_flash/sys/external");
             write_text(r.dir / "dev_flash/sys/external/liblv2.sprx", "x");
         }},
        {"a Linux build", nullptr, "rpcs3"},
        {"an AppImage", nullptr, "rpcs3-v0.0.35-1_linux64.AppImage"},
        {"portable", [](Rpcs3Rig& r) { fs::create_directories(r.dir / "portable"); }},
        {"its own base folder", [](Rpcs3Rig& r) {
             fs::create_directories(r.dir / "config");
             write_text(r.vfs(), "$(EmulatorDir): D:/Emu/\n");
         }},
        {"another firmware folder", [](Rpcs3Rig& r) {
             fs::create_directories(r.dir / "config");
             write_text(r.vfs(), "/dev_flash/: \"E:/flash/\"\n");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rpcs3Rig rig;
        if (c.arrange) c.arrange(rig);
        std::string before = fs::exists(rig.vfs()) ? read_text(rig.vfs()) : "";
        ASSERT_TRUE(setup_firmware_folder(rig.program(c.program)).has_value());
        EXPECT_EQ(fs::exists(rig.vfs()) ? read_text(rig.vfs()) : "", before);
        EXPECT_FALSE(fs::exists(rig.data / "rpcs3"));
    }
    Rpcs3Rig rig;
    // The closing slash is needed. Without it "cfg" would be cut off and the settings folder would
    // be the program's own again, which setup does change.
    ScopedEnv moved("RPCS3_CONFIG_DIR", rig.dir / "cfg/");
    ASSERT_TRUE(setup_firmware_folder(rig.program()).has_value());
    EXPECT_FALSE(fs::exists(rig.vfs()));
}

TEST(EmulatorConfig, SetupFailures) {
    {
        // The old way wrote the folder into the quotes as it was: a broken file, or a line of its own.
        Rpcs3Rig rig;
        std::string odd = rig.data / "my \"games\"";
        fs::create_directories(odd);
        // The folder's name contains double quotes, and setup has to refuse it before it creates
        // or writes anything, as the checks below show.
        override_data_dir(odd);
        fs::create_directories(rig.dir / "config");
        write_text(rig.vfs(), "/dev_hdd0/: x\n");
        auto result = setup_firmware_folder(rig.program());
        // Put back before the first ASSERT, which leaves the test function on failure and would
        // skip this line, so later tests would run with the odd folder.
        override_data_dir(rig.data.path());
        ASSERT_FALSE(result.has_value());
        EXPECT_NE(result.error().find("folder " + odd + "/rpcs3/dev_flash holds"), std::string::npos) << result.error();
        EXPECT_EQ(read_text(rig.vfs()), "/dev_hdd0/: x\n");
        EXPECT_FALSE(fs::exists(odd + "/rpcs3"));
    }
    {
        Rpcs3Rig rig;
        fs::create_directories(rig.dir / "config");
        // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 can't continue one. rpcs3_dev_flash_dir
        // reads a file that isn't UTF-8 as the defaults; setup instead fails and keeps its bytes,
        // since rewriting it could lose the user's settings.
        write_text(rig.vfs(), "/dev_flash/: \"\xc3\x28\"\n");
        auto result = setup_firmware_folder(rig.program());
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(read_text(rig.vfs()), "/dev_flash/: \"\xc3\x28\"\n");
    }
    {
        Rpcs3Rig rig;
        // A plain file holds the name of the folder, so the config folder can't be created and
        // setup must report the failure.
        write_text(rig.dir / "config", "a file where the folder goes");
        EXPECT_FALSE(setup_firmware_folder(rig.program()).has_value());
    }
}

// The suffix follows .yml, which is added first if the path lacks it: /x/vfs becomes
// /x/vfs.yml.urvo-tmp. The folder part stays unchanged with either kind of slash.
TEST(EmulatorConfig, SettingsFilesAreReplacedThroughATemporaryFileBesideThem) {
    EXPECT_EQ(emulator_temp_path("C:\\RPCS3\\config\\config.yml"), "C:\\RPCS3\\config\\config.yml.urvo-tmp");
    EXPECT_EQ(emulator_temp_path("/x/custom_configs/config_BLUS1.yml"), "/x/custom_configs/config_BLUS1.yml.urvo-tmp");
    EXPECT_EQ(emulator_temp_path("/x/vfs"), "/x/vfs.yml.urvo-tmp");
}

}  // namespace
