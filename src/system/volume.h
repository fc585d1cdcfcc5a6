#pragma once
// The system volume as the quick menu and the top bar see it: a whole percent and a mute state,
// stepped in fives. Each call reads or changes the device afresh and keeps nothing.
#include <cstdint>

struct VolumeReading {
    enum Mute : uint8_t { NotMuted = 0, Muted = 1, Unreadable = 2 };
    uint8_t volume = 0;  // 0 to 100; 0 when unreadable
    Mute mute = Unreadable;
    bool operator==(const VolumeReading&) const = default;
};

enum class VolumeChange : uint8_t { Down = 0, Up = 1, ToggleMute = 2 };

// Any thread.
VolumeReading get_volume();
// One step down or up to the next multiple of 5, or mute on or off; returns the reading after it.
// When the device cannot be changed, the keyboard's volume key does it instead.
VolumeReading change_volume(VolumeChange change);
// The level a step down or up goes to from a reading's volume.
uint8_t volume_step_target(uint8_t volume, VolumeChange change);
