// The real volume client against a private PulseAudio server with one null sink, checked with
// pactl. The machine's own sound server is never reached: PULSE_SERVER names the test's socket.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/volume.h"
#include "support/fixtures.h"
#include "support/private_services.h"
#include "support/system_doubles.h"
#include "system/volume.h"

namespace {

using namespace std::chrono_literals;

class PulseVolume : public ::testing::Test {
protected:
    void SetUp() override {
        if (!pulseaudio_available()) GTEST_SKIP() << "pulseaudio or pactl is missing";
        server = std::make_unique<PrivatePulse>();
        ASSERT_TRUE(server->ready()) << "the private sound server did not start";
    }

    ScopedDataDir data;
    ScopedVolume real{nullptr};
    // No display: a key press that stood in would go nowhere.
    ScopedEnv no_display{"DISPLAY", std::nullopt};
    std::unique_ptr<PrivatePulse> server;
};

TEST_F(PulseVolume, StepsAndMuteReachTheDefaultSink) {
    ASSERT_EQ(server->pactl({"set-sink-volume", "@DEFAULT_SINK@", "47%"}), 0);
    ASSERT_EQ(server->pactl({"set-sink-mute", "@DEFAULT_SINK@", "0"}), 0);
    EXPECT_EQ(get_volume(), (VolumeReading{47, VolumeReading::NotMuted}));

    EXPECT_EQ(change_volume(VolumeChange::Up), (VolumeReading{50, VolumeReading::NotMuted}));
    EXPECT_EQ(server->sink_percent(), 50);

    EXPECT_EQ(change_volume(VolumeChange::ToggleMute).mute, VolumeReading::Muted);
    EXPECT_TRUE(server->sink_muted());
    // A step down unmutes as it goes.
    EXPECT_EQ(change_volume(VolumeChange::Down), (VolumeReading{45, VolumeReading::NotMuted}));
    EXPECT_FALSE(server->sink_muted());
    EXPECT_EQ(server->sink_percent(), 45);
}

TEST_F(PulseVolume, TheBalanceBetweenChannelsStays) {
    ASSERT_EQ(server->pactl({"set-sink-volume", "@DEFAULT_SINK@", "40%", "20%"}), 0);
    EXPECT_EQ(get_volume().volume, 40);  // the loudest channel
    change_volume(VolumeChange::Up);
    std::string out;
    ASSERT_EQ(server->pactl({"get-sink-volume", "@DEFAULT_SINK@"}, &out), 0);
    EXPECT_NE(out.find("45%"), std::string::npos) << out;
    EXPECT_TRUE(out.find("22%") != std::string::npos || out.find("23%") != std::string::npos) << out;
}

TEST_F(PulseVolume, AmplifiedLevelsReadAsAHundredAndStayOnUp) {
    ASSERT_EQ(server->pactl({"set-sink-volume", "@DEFAULT_SINK@", "130%"}), 0);
    EXPECT_EQ(get_volume().volume, 100);
    change_volume(VolumeChange::Up);
    EXPECT_EQ(server->sink_percent(), 130);
}

TEST_F(PulseVolume, NoServerIsUnreadableAtOnce) {
    TempDir dir;
    ScopedEnv elsewhere("PULSE_SERVER", "unix:" + dir / "nobody-listens");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(read_endpoint_volume());
    EXPECT_FALSE(set_endpoint_mute(true));
    EXPECT_FALSE(set_endpoint_level(0.5));
    EXPECT_EQ(get_volume().mute, VolumeReading::Unreadable);
    // Generous: each call is bounded at about a second; a refused socket answers long before.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
