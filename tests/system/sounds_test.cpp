#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <variant>

#include "platform/audio.h"
#include "support/fixtures.h"
#include "system/sounds.h"
#include "system/synth.h"

namespace {

using namespace std::chrono_literals;

// Writes down what would have been played, naming the bank's clips.
class RecordingAudio : public AudioBackend {
public:
    RecordingAudio() { set_audio_backend(this); }
    ~RecordingAudio() override { set_audio_backend(nullptr); }

    bool play_memory(std::span<const uint8_t> wav) override {
        played.push_back(clip_name(wav));
        return true;
    }
    bool play_file(std::string_view path) override {
        played.push_back("file " + std::string(path));
        return true;
    }
    bool play_alias(std::string_view alias) override {
        played.push_back("alias " + std::string(alias));
        return true;
    }
    void purge() override { played.push_back("purge"); }

    // What was played since the last call.
    std::vector<std::string> take() { return std::exchange(played, {}); }

    std::vector<std::string> played;

private:
    static std::string clip_name(std::span<const uint8_t> wav) {
        const SoundBank& bank = sound_bank();
        if (wav.data() == bank.game_open.data()) return "game_open";
        if (wav.data() == bank.game_close.data()) return "game_close";
        if (wav.data() == bank.bump.data()) return "bump";
        for (size_t j = 0; j < bank.ticks.size(); ++j)
            if (wav.data() == bank.ticks[j].data()) return "tick" + std::to_string(j);
        return "wav " + std::to_string(wav.size());
    }
};

// A WAV-sized buffer whose length alone matters for the busy time.
std::vector<uint8_t> clip_of_samples(size_t samples) { return std::vector<uint8_t>(44 + 2 * samples, 0); }

struct Named {
    std::string_view name;
};
struct Tick {
    uint64_t position;
};
struct Wav {
    std::string_view name;
    const std::vector<uint8_t>* clip;
    float interval;
    bool exclusive;
};
struct Switch {
    bool on;
};
using Call = std::variant<Named, Tick, Wav, Switch>;

struct Step {
    int at_ms;                 // on the fake monotonic clock, from the start of the table
    Call call;
    const char* expect;        // what plays, or nullptr for nothing
};

// Each test gets a fake clock, a data folder whose drive C has no Windows folder (so every system
// sound is its alias unless the test adds files), and a recorder in place of the sound device.
class Sound : public ::testing::Test {
protected:
    // Runs a timeline of calls against a fresh state and checks what each call played.
    void run(const std::vector<Step>& steps) {
        SoundState state;
        int now_ms = 0;
        for (const auto& step : steps) {
            clock.advance(std::chrono::milliseconds(step.at_ms - now_ms));
            now_ms = step.at_ms;
            std::visit(
                [&](const auto& c) {
                    using T = std::decay_t<decltype(c)>;
                    if constexpr (std::is_same_v<T, Named>) play_sound(state, c.name);
                    if constexpr (std::is_same_v<T, Tick>) play_tick(state, c.position);
                    if constexpr (std::is_same_v<T, Wav>)
                        play_wav(state, c.name, {c.clip->data(), c.clip->size()}, c.interval, c.exclusive);
                    if constexpr (std::is_same_v<T, Switch>) set_sound_enabled(state, c.on);
                },
                step.call);
            std::vector<std::string> want;
            if (step.expect) want.push_back(step.expect);
            EXPECT_EQ(audio.take(), want) << "at " << step.at_ms << " ms";
        }
    }

    // The Media folder of a Windows folder on a drive of the data folder.
    std::string media(char drive, const std::string& windows) {
        std::string dir = data / ("drives/" + std::string(1, drive) + "/" + windows + "/Media");
        std::filesystem::create_directories(dir);
        return dir;
    }
    static void touch(const std::string& file) { std::ofstream(file) << "RIFF"; }

    FakeClock clock;
    ScopedDataDir data;
    ScopedEnv windir{"WINDIR", std::nullopt};
    ScopedEnv system_root{"SystemRoot", std::nullopt};
    RecordingAudio audio;
    SoundState state;
};

TEST_F(Sound, MoveKeepsItsIntervalFromTheLastAcceptedPlay) {
    run({
        {0, Named{"move"}, "alias MenuCommand"},
        {50, Named{"move"}, nullptr},  // not recorded: the interval still counts from 0 ms
        {100, Named{"move"}, "alias MenuCommand"},
        {169, Named{"move"}, nullptr},
        {170, Named{"move"}, "alias MenuCommand"},  // exactly 70 ms later counts as passed
        // Other names have no interval of their own and are not held back by "move".
        {171, Named{"select"}, "alias MenuCommand"},
        {172, Named{"select"}, "alias MenuCommand"},
        {173, Named{"back"}, "alias MenuCommand"},
    });
}

TEST_F(Sound, TicksShareOneIntervalOf50ms) {
    run({
        {0, Tick{0}, "tick0"},
        {30, Tick{1}, nullptr},
        {60, Tick{2}, "tick2"},  // moving every 30 ms sounds every second pitch
        {90, Tick{3}, nullptr},
        {120, Tick{4}, "tick4"},
        {170, Tick{15}, "tick5"},  // positions wrap every ten pitches; 50 ms exactly is enough
        {220, Tick{29}, "tick9"},
        {270, Tick{30}, "tick0"},
    });
}

TEST_F(Sound, BumpKeepsItsIntervalOf180ms) {
    run({
        {0, Named{"bump"}, "bump"},
        {179, Named{"bump"}, nullptr},
        {180, Named{"bump"}, "bump"},
        {200, Tick{0}, "tick0"},  // the tick's own name, so the bump does not hold it
    });
}

TEST_F(Sound, LongClipsHoldBackSmallClipsForFourFifthsOfTheirLength) {
    // 55125 samples = 1.25 s, so its busy time is exactly 1 s.
    const auto long_clip = clip_of_samples(55125);
    const auto other_long = clip_of_samples(44100);  // busy for 0.8 s (a little more in floats)
    const auto small = clip_of_samples(100);
    run({
        {0, Wav{"game_open", &long_clip, 0.0f, true}, "wav 110294"},
        {10, Named{"bump"}, nullptr},
        {20, Tick{3}, nullptr},
        {30, Wav{"small", &small, 0.0f, false}, nullptr},
        // System sounds play over a long clip.
        {40, Named{"select"}, "alias MenuCommand"},
        {50, Named{"error"}, "alias SystemHand"},
        {60, Named{"notify"}, "alias Notification.Default"},
        {999, Wav{"small", &small, 0.0f, false}, nullptr},
        {1000, Wav{"small", &small, 0.0f, false}, "wav 244"},  // the deadline itself is free
        {1010, Tick{1}, "tick1"},
        // Another exclusive clip always plays and replaces the deadline.
        {1020, Wav{"game_open", &long_clip, 0.0f, true}, "wav 110294"},
        {1500, Wav{"game_close", &other_long, 0.0f, true}, "wav 88244"},
        {2020, Wav{"small", &small, 0.0f, false}, nullptr},  // game_open's time is over, game_close's not
        {2300, Wav{"small", &small, 0.0f, false}, nullptr},
        {2301, Wav{"small", &small, 0.0f, false}, "wav 244"},
    });
}

TEST_F(Sound, BankClipsThroughPlaySound) {
    const size_t open_samples = (sound_bank().game_open.size() - 44) / 2;
    const int busy_ms = int(double(open_samples) / 44100.0 * 0.8 * 1000.0);
    run({
        {0, Named{"game_open"}, "game_open"},
        {5, Named{"bump"}, nullptr},
        {busy_ms - 1, Tick{0}, nullptr},
        {busy_ms + 1, Tick{0}, "tick0"},
        {busy_ms + 2, Named{"game_close"}, "game_close"},
        {busy_ms + 3, Named{"game_close"}, "game_close"},  // no interval for the long clips
        {busy_ms + 4, Named{"bump"}, nullptr},
    });
}

TEST_F(Sound, ClipShorterThanItsHeaderIsNeverBusy) {
    const auto stub = std::vector<uint8_t>(20, 0);
    const auto small = clip_of_samples(10);
    run({
        {0, Wav{"game_open", &stub, 0.0f, true}, "wav 20"},
        {0, Wav{"small", &small, 0.0f, false}, "wav 64"},
    });
}

TEST_F(Sound, SoundOffStopsEverythingAndRecordsNothing) {
    run({
        {0, Named{"game_open"}, "game_open"},
        {100, Switch{false}, "purge"},  // stops the clip that is playing
        {110, Named{"move"}, nullptr},
        {120, Named{"boot"}, nullptr},
        {130, Named{"bump"}, nullptr},
        {140, Tick{2}, nullptr},
        {150, Named{"game_close"}, nullptr},
        {160, Switch{false}, "purge"},
        {170, Switch{true}, nullptr},
        {175, Named{"move"}, "alias MenuCommand"},  // the refused "move" at 110 ms left no trace
        // The busy time of the clip started at 0 ms still runs after switching back on.
        {180, Named{"bump"}, nullptr},
    });
}

TEST_F(Sound, UnknownNamesPlayNothing) {
    run({
        {0, Named{"tick"}, nullptr},
        {1, Named{""}, nullptr},
        {2, Named{"Move"}, nullptr},  // names are case-sensitive
        {3, Named{"click"}, nullptr},
        {4, Named{"boot"}, "alias WindowsLogon"},
        {5, Named{"warn"}, "alias SystemExclamation"},
        {6, Named{"launch"}, "alias SystemAsterisk"},
    });
}

TEST_F(Sound, FilesBeforeAliasesInTheTablesOrder) {
    ScopedEnv windir_set("WINDIR", R"(C:\Windows)");
    std::string m = media('c', "Windows");
    touch(m + "/Windows Logon.wav");  // no "Windows Startup.wav": the second name wins
    touch(m + "/Windows Critical Stop.wav");
    touch(m + "/Windows Exclamation.wav");
    std::filesystem::create_directory(m + "/Windows Unlock.wav");  // a folder is no sound file
    touch(m + "/Windows Notify System Generic.wav");

    struct Case {
        const char* name;
        const char* expect;
    } cases[] = {
        {"boot", R"(file C:\Windows\Media\Windows Logon.wav)"},
        {"error", R"(file C:\Windows\Media\Windows Critical Stop.wav)"},
        {"warn", R"(file C:\Windows\Media\Windows Exclamation.wav)"},
        {"launch", R"(file C:\Windows\Media\Windows Notify System Generic.wav)"},
        {"move", "alias MenuCommand"},
    };
    for (const auto& c : cases) {
        play_sound(state, c.name);
        EXPECT_EQ(audio.take(), std::vector<std::string>{c.expect}) << c.name;
    }
}

TEST_F(Sound, EachNameIsFoundOncePerRun) {
    ScopedEnv windir_set("WINDIR", R"(C:\Windows)");
    std::string m = media('c', "Windows");
    touch(m + "/Windows Startup.wav");
    play_sound(state, "boot");
    play_sound(state, "move");
    // Files that come and go later change nothing until the next start.
    std::filesystem::remove(m + "/Windows Startup.wav");
    touch(m + "/Windows Menu Command.wav");
    clock.advance(100ms);  // past the interval of "move"
    play_sound(state, "boot");
    play_sound(state, "move");
    EXPECT_EQ(audio.take(), (std::vector<std::string>{R"(file C:\Windows\Media\Windows Startup.wav)",
                                                      "alias MenuCommand",
                                                      R"(file C:\Windows\Media\Windows Startup.wav)",
                                                      "alias MenuCommand"}));
}

TEST_F(Sound, WindowsFolderFromWindirThenSystemRootThenDriveC) {
    touch(media('c', "Windows") + "/Windows Startup.wav");
    touch(media('d', "WinNT") + "/Windows Startup.wav");
    touch(media('e', "W") + "/Windows Startup.wav");
    struct Case {
        std::optional<std::string> windir, system_root;
        const char* expect;
    } cases[] = {
        {R"(E:\W)", R"(D:\WinNT)", R"(file E:\W\Media\Windows Startup.wav)"},
        {std::nullopt, R"(D:\WinNT)", R"(file D:\WinNT\Media\Windows Startup.wav)"},
        {std::nullopt, std::nullopt, R"(file C:\Windows\Media\Windows Startup.wav)"},
    };
    for (const auto& c : cases) {
        ScopedEnv windir_set("WINDIR", c.windir);
        ScopedEnv system_root_set("SystemRoot", c.system_root);
        SoundState fresh;  // a new run
        play_sound(fresh, "boot");
        EXPECT_EQ(audio.take(), std::vector<std::string>{c.expect});
    }
}

TEST_F(Sound, PlaysABankClipOnTheDummyDevice) {
    set_audio_backend(nullptr);
    ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    close_audio();  // the device opens afresh with the driver above
    EXPECT_TRUE(audio_play_memory(sound_bank().game_open));
    EXPECT_TRUE(audio_play_memory(sound_bank().ticks[4]));  // replaces the clip that plays
    audio_purge();

    // The whole road: the rules, the bank and the real device.
    play_sound(state, "bump");
    play_tick(state, 7);
    close_audio();
}

TEST_F(Sound, DiskDeviceCapturesTheClipThatWasPlayed) {
    set_audio_backend(nullptr);
    TempDir dir;
    const std::string capture = dir / "capture.raw";
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    ScopedEnv file("SDL_DISKAUDIOFILE", capture);
    close_audio();
    const WavBytes& tick = sound_bank().ticks[0];
    ASSERT_TRUE(audio_play_memory(tick));

    // The disk device writes what it plays as it goes, in 16-bit stereo at 44100 Hz.
    const size_t frames = (tick.size() - 44) / 2;
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < give_up) {
        std::error_code ec;
        if (std::filesystem::file_size(capture, ec) >= frames * 4 + 44100 && !ec) break;
        std::this_thread::sleep_for(20ms);
    }
    close_audio();

    std::string raw = read_text(capture);
    std::vector<int16_t> out(raw.size() / 2);
    std::memcpy(out.data(), raw.data(), out.size() * 2);
    size_t loud_frames = 0;
    int loudest = 0;
    for (size_t i = 0; i + 1 < out.size(); i += 2) {
        EXPECT_EQ(out[i], out[i + 1]);  // the mono clip on both channels
        if (out[i] != 0) ++loud_frames;
        loudest = std::max(loudest, std::abs(int(out[i])));
    }
    EXPECT_GT(loud_frames, frames * 9 / 10);
    EXPECT_LE(loud_frames, frames);
    // Ticks are normalised to 0.3 of full scale.
    EXPECT_NEAR(loudest, 0.3 * 32767, 200);
}

}  // namespace
