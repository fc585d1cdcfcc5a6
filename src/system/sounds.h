#pragma once
// The launcher's interface sounds. The launch, end-of-game, bump and tick sounds come from the
// synthesised bank; the others are Windows system sounds, each found once as a WAV file of the
// Windows media folder or else played by its alias. Nothing waits for a sound and nothing reports
// an error: a sound that cannot play is skipped.
//
// One process-wide SoundState decides whether a sound may play: the user's switch, a minimum
// interval per name, and the busy time of the long clips, which the small clips do not cut off.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/clock.h"

// "move", "select", "back", "warn", "error", "launch", "notify", "boot", "bump", "game_open",
// "game_close"; "tick" belongs to play_tick alone.
using SoundName = std::string;

enum class SoundKind { File, Alias };

struct ResolvedSound {
    SoundKind kind = SoundKind::Alias;
    std::string text;  // the file's full path, or the alias
};

struct SoundState {
    std::mutex lock;
    // While this lies ahead, bank clips that are not exclusive are skipped.
    std::optional<MonoTime> exclusive_until;
    std::map<std::string, ResolvedSound, std::less<>> resolved;
    // When a sound of each name was last accepted, system sounds and bank clips alike.
    std::map<std::string, MonoTime, std::less<>> last_play_time;
    bool enabled = true;
};

// The process's state, made on first use with sounds on.
SoundState& sound_state();

void play_sound(std::string_view name);
// `wav` must stay valid for the whole process (the bank's clips do).
void play_wav(std::string_view name, std::span<const uint8_t> wav, float min_interval, bool exclusive);
// The tick of the position's pitch: ten rising pitches that start again every ten positions.
void play_tick(uint64_t position);
// Off also stops whatever is playing.
void set_sound_enabled(bool on);

// The same, on a given state (tests use a fresh one each).
void play_sound(SoundState& state, std::string_view name);
void play_wav(SoundState& state, std::string_view name, std::span<const uint8_t> wav, float min_interval,
              bool exclusive);
void play_tick(SoundState& state, uint64_t position);
void set_sound_enabled(SoundState& state, bool on);
