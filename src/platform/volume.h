#pragma once
// The master volume of the default playback device, and the keyboard's volume keys as the way
// round it when the device cannot be reached.
//
// On Linux the device is the sound server's default sink (PulseAudio, or PipeWire through its
// PulseAudio service), reached at PULSE_SERVER when that is set. Each call makes a connection of
// its own, so any thread may call and nothing is shared between threads; the UI thread calls
// these, so every call gives up after about a second. The keys are sent to the X display as
// XF86Audio key presses, which the desktop turns into its own volume steps.
#include <cstdint>
#include <optional>

struct EndpointVolume {
    // The loudest channel as a fraction of the device's normal level; above 1 when amplified.
    double level = 0;
    bool muted = false;
};

enum class VolumeKey : uint8_t { Mute, Down, Up };

class VolumeBackend {
public:
    virtual ~VolumeBackend() = default;
    // None when there is no sound server or no playback device, or no answer in time.
    virtual std::optional<EndpointVolume> read() = 0;
    virtual bool set_mute(bool muted) = 0;
    // Sets the loudest channel to the level; the others keep their share (the balance stays).
    virtual bool set_level(double level) = 0;
    // One press and release of the key; nothing happens without a display.
    virtual void press_key(VolumeKey key) = 0;
};

std::optional<EndpointVolume> read_endpoint_volume();
bool set_endpoint_mute(bool muted);
bool set_endpoint_level(double level);
void press_volume_key(VolumeKey key);

// Replaces the device and the keys for the whole process; nullptr restores the real ones.
void set_volume_backend(VolumeBackend* backend);
