/*
 * Turns the endpoint's level, a fraction, into a whole percent and steps it in fives. A change
 * reads the endpoint first and then sets mute and level directly; when the endpoint cannot be read
 * or refuses the change, the matching volume key is pressed instead. Both ways end with a fresh
 * reading, so the caller gets what the device reports, not what was asked for.
 */
#include "system/volume.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/log.h"
#include "platform/volume.h"

namespace {

VolumeReading reading_of(const std::optional<EndpointVolume>& endpoint) {
    if (!endpoint) return {};
    const double percent = std::clamp(endpoint->level, 0.0, 1.0) * 100;
    return VolumeReading{uint8_t(std::lround(percent)), endpoint->muted ? VolumeReading::Muted : VolumeReading::NotMuted};
}

VolumeKey key_for(VolumeChange change) {
    switch (change) {
        case VolumeChange::Down: return VolumeKey::Down;
        case VolumeChange::Up: return VolumeKey::Up;
        case VolumeChange::ToggleMute: return VolumeKey::Mute;
    }
    return VolumeKey::Mute;
}

VolumeReading press_key(VolumeChange change) {
    press_volume_key(key_for(change));
    return get_volume();
}

}  // namespace

VolumeReading get_volume() { return reading_of(read_endpoint_volume()); }

// Off the grid a step goes to the nearest multiple in its direction: 43 goes to 45 or 40, while 45
// goes to 50 or 40. The result stays within 0 to 100.
uint8_t volume_step_target(uint8_t volume, VolumeChange change) {
    const int v = std::min<int>(volume, 100);
    const int r = v % 5;
    if (change == VolumeChange::Up) return uint8_t(std::min(v - r, 95) + 5);
    return uint8_t(std::max(r != 0 ? v - r : v - 5, 0));
}

VolumeReading change_volume(VolumeChange change) {
    const std::optional<EndpointVolume> endpoint = read_endpoint_volume();
    const VolumeReading current = reading_of(endpoint);
    // Past this return the endpoint holds a value, which the dereference below relies on.
    if (current.mute == VolumeReading::Unreadable) return press_key(change);

    if (change == VolumeChange::ToggleMute) {
        if (set_endpoint_mute(current.mute != VolumeReading::Muted)) return get_volume();
        return press_key(change);
    }

    const uint8_t target = volume_step_target(current.volume, change);
    double level = target / 100.0;
    // A device amplified past its normal level reads as 100: a step up must not pull it back.
    const bool keep_level = change == VolumeChange::Up && endpoint->level >= level;
    // Raising the volume, or lowering it to anything but silence, also unmutes.
    if (target != 0) set_endpoint_mute(false);
    if (keep_level || set_endpoint_level(level)) return get_volume();
    log_warn("Could not set the volume");
    return press_key(change);
}
