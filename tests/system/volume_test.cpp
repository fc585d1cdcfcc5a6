// The volume steps and mute against a playback device the test controls: what the device is set
// to, when the volume keys stand in, and what is logged.
#include "system/volume.h"

#include <gtest/gtest.h>

#include "support/fixtures.h"
#include "support/system_doubles.h"

namespace {

// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
size_t volume_count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class Volume : public ::testing::Test {
protected:
    // The level is a fraction, with 1.0 for 100 %. The whole endpoint is replaced, so this also
    // brings back one that was reset.
    void set(double level, bool muted) { device.endpoint = EndpointVolume{level, muted}; }
    std::string log() const { return read_text(data / "launcher.log"); }

    ScopedDataDir data;
    FakeVolume device;
    // Declared after the device it points to, so it is destroyed first and never refers to a
    // device that is gone.
    ScopedVolume scoped{&device};
};

TEST_F(Volume, StepsGoToTheNextMultipleOfFive) {
    struct Case {
        int from;
        VolumeChange change;
        int to;
    };
    // A level already on a multiple of five moves a full step (50 to 55), one in between moves
    // only to the next multiple (47 to 50 or 45), and the ends hold at 0 and 100.
    const Case cases[] = {
        {47, VolumeChange::Up, 50},   {50, VolumeChange::Up, 55},   {98, VolumeChange::Up, 100},
        {100, VolumeChange::Up, 100}, {47, VolumeChange::Down, 45}, {45, VolumeChange::Down, 40},
        {3, VolumeChange::Down, 0},   {0, VolumeChange::Down, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << (c.change == VolumeChange::Up ? " up" : " down"));
        EXPECT_EQ(volume_step_target(uint8_t(c.from), c.change), c.to);
        set(c.from / 100.0, true);
        device.mute_calls = 0;
        const VolumeReading r = change_volume(c.change);
        EXPECT_EQ(r.volume, c.to);
        // Going to silence leaves the mute state alone; anything else unmutes.
        EXPECT_EQ(r.mute, c.to == 0 ? VolumeReading::Muted : VolumeReading::NotMuted);
        // Every case starts muted, so the single call is the unmuting; a step down to 0 makes
        // none.
        EXPECT_EQ(device.mute_calls, c.to == 0 ? 0 : 1);
        EXPECT_TRUE(device.keys.empty());
    }
    EXPECT_EQ(log().find("WARNING"), std::string::npos);
}

TEST_F(Volume, UpUnmutesAndToggleTwiceRestores) {
    set(0.30, true);
    EXPECT_EQ(change_volume(VolumeChange::Up), (VolumeReading{35, VolumeReading::NotMuted}));

    const VolumeReading once = change_volume(VolumeChange::ToggleMute);
    EXPECT_EQ(once, (VolumeReading{35, VolumeReading::Muted}));
    EXPECT_EQ(change_volume(VolumeChange::ToggleMute), (VolumeReading{35, VolumeReading::NotMuted}));
    EXPECT_EQ(device.level_calls, 1);  // mute never touches the level
}

TEST_F(Volume, ReadingRoundsAndClampsToAHundred) {
    set(0.46999, false);
    // 46.999 % has to read as 47; cutting off the fraction would give 46.
    EXPECT_EQ(get_volume(), (VolumeReading{47, VolumeReading::NotMuted}));
    set(1.3, false);
    EXPECT_EQ(get_volume().volume, 100);
    device.endpoint.reset();
    // Without an endpoint the volume is 0 as well, so only the mute value tells this from real
    // silence.
    EXPECT_EQ(get_volume(), (VolumeReading{0, VolumeReading::Unreadable}));
}

TEST_F(Volume, UpNeverLowersAnAmplifiedLevel) {
    set(1.3, true);
    const VolumeReading r = change_volume(VolumeChange::Up);
    // 1.3 reads as 100, and a step up from 100 aims at 100. Writing that target would lower the
    // device to 1.0, so the level is left as it is and only the mute is lifted.
    EXPECT_DOUBLE_EQ(device.endpoint->level, 1.3);
    EXPECT_EQ(r, (VolumeReading{100, VolumeReading::NotMuted}));
    // Down goes to the step below the reading, as from 100.
    change_volume(VolumeChange::Down);
    EXPECT_DOUBLE_EQ(device.endpoint->level, 0.95);
}

TEST_F(Volume, WithoutADeviceTheKeysStandInSilently) {
    for (VolumeChange c : {VolumeChange::Down, VolumeChange::Up, VolumeChange::ToggleMute})
        EXPECT_EQ(change_volume(c).mute, VolumeReading::Unreadable);
    // Each change sends its matching key, once and in order.
    EXPECT_EQ(device.keys, (std::vector{VolumeKey::Down, VolumeKey::Up, VolumeKey::Mute}));
    EXPECT_EQ(device.mute_calls + device.level_calls, 0);
    EXPECT_EQ(log().find("volume"), std::string::npos);
}

TEST_F(Volume, ADeviceThatRefusesIsWarnedAboutOnlyForSteps) {
    set(0.5, false);
    device.refuse_level = true;
    change_volume(VolumeChange::Up);
    change_volume(VolumeChange::Down);
    EXPECT_EQ(device.keys, (std::vector{VolumeKey::Up, VolumeKey::Down}));
    // Each refused step sends its key and also logs a warning.
    EXPECT_EQ(volume_count_of(log(), " WARNING Could not set the volume"), 2u);

    device.keys.clear();
    device.refuse_mute = true;
    // The answer is the state the device really has, still unmuted, not the one that was asked
    // for.
    EXPECT_EQ(change_volume(VolumeChange::ToggleMute), (VolumeReading{50, VolumeReading::NotMuted}));
    EXPECT_EQ(device.keys, std::vector{VolumeKey::Mute});
    // Still the two warnings from the steps: a refused mute adds none.
    EXPECT_EQ(volume_count_of(log(), "WARNING"), 2u);
}

}  // namespace
