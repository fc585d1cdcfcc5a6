#pragma once
// Sound output with one voice: every sound that starts replaces the one playing. Nothing here
// waits for a sound to finish. The device is opened on the first sound; without one, nothing
// plays and the calls answer false, which callers are free to ignore.
//
// On Linux the named system sounds and the WAV files of the Windows media folder are stood in
// for by the freedesktop sound theme where it is installed.
#include <cstdint>
#include <span>
#include <string_view>

class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    // A complete WAV file held in memory.
    virtual bool play_memory(std::span<const uint8_t> wav) = 0;
    // A sound file (WAV, or Ogg Vorbis) by its program path.
    virtual bool play_file(std::string_view path) = 0;
    // A named system sound, such as "SystemExclamation".
    virtual bool play_alias(std::string_view alias) = 0;
    // Stops whatever is playing.
    virtual void purge() = 0;
};

bool audio_play_memory(std::span<const uint8_t> wav);
bool audio_play_file(std::string_view path);
bool audio_play_alias(std::string_view alias);
void audio_purge();
// Closes the device (it opens again on the next sound); for shut-down and tests.
void close_audio();

// Replaces the sound output for the whole process; nullptr restores the real one.
void set_audio_backend(AudioBackend* backend);

// The theme sound (a file name without its extension) that stands in for a Windows sound alias;
// empty when there is none.
std::string_view theme_sound_for_alias(std::string_view alias);
