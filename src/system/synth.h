#pragma once
// The launcher's own sounds (the launch fanfare, the closing phrase, the bump at the end of a list
// and ten pitched navigation ticks), synthesised in memory once per run as complete WAV files:
// mono, 16-bit, 44100 samples per second. The synthesis is deterministic, so every run and every
// build makes the same bytes.
#include <array>
#include <cstdint>
#include <vector>

using WavBytes = std::vector<uint8_t>;

struct SoundBank {
    WavBytes game_open;
    WavBytes game_close;
    WavBytes bump;
    std::array<WavBytes, 10> ticks;  // rising pitches, variant 0 the lowest
};

// The process-wide bank, built on the first call; a caller that arrives during the build waits
// for it. The bank never changes afterwards, so its clips can be played straight from it.
const SoundBank& sound_bank();
SoundBank build_sound_bank();
// The body of the start-up warm-up thread.
void warm_sounds();

// A small room reverb mixed into the buffer, which grows by the tail (in seconds).
void add_reverb(std::vector<float>& samples, float wet, float tail_seconds);
// Normalises the buffer to the peak level, trims its quiet end, fades it in over 88 samples and
// out over fade_seconds, and writes it as a WAV file.
WavBytes encode_wav(std::vector<float> samples, float peak, float fade_seconds);
