/*
 * Plays sounds from a theme alias, a file path written the Windows way, or bytes in memory, and
 * checks whether each call says it played. The fixture sets SDL_AUDIODRIVER and closes the device
 * before a test body runs, so the next sound opens SDL's dummy driver. A second fixture names a
 * driver that does not exist, to follow the failure into launcher.log. Sound files are written to
 * temporary folders, except in the test that reads the installed theme.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/audio.h"
#include "support/fixtures.h"
#include "system/synth.h"

namespace {

// Each test opens the real device afresh with the driver it names, and closes it after.
class Audio : public ::testing::Test {
protected:
    // The variable is set before the body runs, so closing here makes the next open read the new
    // driver, not keep a device left from an earlier test.
    explicit Audio(const char* driver = "dummy") : driver_("SDL_AUDIODRIVER", driver) { close_audio(); }
    // The body runs before the members go, so the device closes while the data folder and the
    // driver setting are still in place.
    ~Audio() override { close_audio(); }

    static void write_bytes(const std::string& file, std::span<const uint8_t> bytes) {
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    ScopedDataDir data;

private:
    ScopedEnv driver_;
};

TEST_F(Audio, AliasesMapToThemeSounds) {
    struct Case {
        const char* alias;
        const char* sound;
    } cases[] = {
        {"WindowsLogon", "service-login"},
        {"MenuCommand", "audio-volume-change"},
        {"SystemExclamation", "dialog-warning"},
        {"SystemHand", "dialog-error"},
        {"SystemAsterisk", "dialog-information"},
        {"Notification.Default", "message-new-instant"},
        {"SystemDefault", ""},
        {"systemhand", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(theme_sound_for_alias(c.alias), c.sound) << c.alias;
}

TEST_F(Audio, AliasPlaysTheThemeFileWhenItIsThere) {
    TempDir share;
    // The relative entry comes first, so the search has to pass over it to reach the temporary
    // folder.
    ScopedEnv dirs("XDG_DATA_DIRS", "relative/ignored:" + share.path());
    // The file is recognised by its content, so a bank clip can stand in for the theme's sound.
    write_bytes(share / "sounds/freedesktop/stereo/dialog-warning.oga", sound_bank().bump);
    // The alias leads to a file that exists but cannot be decoded, so this failure differs from
    // the missing dialog-error.oga.
    write_bytes(share / "sounds/freedesktop/stereo/service-login.oga", std::vector<uint8_t>{'n', 'o', 'p', 'e'});

    EXPECT_TRUE(audio_play_alias("SystemExclamation"));
    EXPECT_FALSE(audio_play_alias("SystemHand"));    // dialog-error.oga is not in this theme
    EXPECT_FALSE(audio_play_alias("WindowsLogon"));  // not a sound
    EXPECT_FALSE(audio_play_alias("NoSuchAlias"));
}

TEST_F(Audio, InstalledThemeDecodes) {
    if (!std::filesystem::exists("/usr/share/sounds/freedesktop/stereo/dialog-warning.oga"))
        GTEST_SKIP() << "the freedesktop sound theme is not installed";
    // Unset, the XDG default applies, and that includes /usr/share, where the check above looked.
    ScopedEnv dirs("XDG_DATA_DIRS", std::nullopt);
    for (const char* alias :
         {"WindowsLogon", "MenuCommand", "SystemExclamation", "SystemHand", "SystemAsterisk", "Notification.Default"})
        EXPECT_TRUE(audio_play_alias(alias)) << alias;
}

TEST_F(Audio, FilesAreFoundThroughProgramPaths) {
    const std::string media = data / "drives/c/Windows/Media";
    write_bytes(media + "/Windows Ding.wav", sound_bank().ticks[0]);
    // A RIFF tag with its header cut short: the file is found, and decoding it has to fail.
    write_bytes(media + "/Broken.wav", std::vector<uint8_t>{'R', 'I', 'F', 'F', 1, 0});

    EXPECT_TRUE(audio_play_file(R"(C:\Windows\Media\Windows Ding.wav)"));
    EXPECT_TRUE(audio_play_file("c:/Windows/Media/Windows Ding.wav"));
    EXPECT_FALSE(audio_play_file(R"(C:\Windows\Media\Missing.wav)"));
    EXPECT_FALSE(audio_play_file(R"(C:\Windows\Media\Broken.wav)"));
    EXPECT_FALSE(audio_play_file(R"(D:\Windows\Media\Windows Ding.wav)"));  // no drive D
    EXPECT_FALSE(audio_play_memory(std::vector<uint8_t>{}));
}

class AudioWithoutDevice : public Audio {
protected:
    AudioWithoutDevice() : Audio("no-such-driver") {}
};

TEST_F(AudioWithoutDevice, NothingPlaysAndTheRunGoesOn) {
    // Two tries, so a warning written for each failed sound would show up twice in the log.
    EXPECT_FALSE(audio_play_memory(sound_bank().bump));
    EXPECT_FALSE(audio_play_memory(sound_bank().bump));
    EXPECT_FALSE(audio_play_alias("SystemHand"));
    audio_purge();
    // Said once in the log, not at every sound.
    std::string log = read_text(data / "launcher.log");
    size_t first = log.find("Sound is not available");
    // This has to stop the test: npos + 1 wraps to 0, and the search below would then pass on a
    // log without the message.
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("Sound is not available", first + 1), std::string::npos);
}

}  // namespace
