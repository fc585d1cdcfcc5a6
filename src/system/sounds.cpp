/*
 * Turns a sound name into a call on the audio layer. Three names lead to clips of the synthesised
 * bank through play_wav; the rest are looked up in a table and resolved to a file or an alias.
 * Both routes check and update the shared SoundState under its lock, then start the sound after
 * releasing it. The overloads without a state, at the end, forward to the process-wide one.
 */
#include "system/sounds.h"

#include <array>
#include <chrono>

#include "core/pathutil.h"
#include "platform/audio.h"
#include "platform/fs.h"
#include "platform/system_folders.h"
#include "system/synth.h"

namespace {

struct SystemSound {
    std::string_view name;
    std::string_view alias;
    std::array<std::string_view, 3> files;  // tried in order; unused places are empty
    // In seconds; 0 means no limit, because elapsed time is never negative.
    float min_interval;
};

// The Windows sounds, and the WAV files of the media folder that are tried before each alias.
constexpr SystemSound kSystemSounds[] = {
    {"boot", "WindowsLogon", {"Windows Startup.wav", "Windows Logon.wav", "Windows Logon Sound.wav"}, 0.0f},
    {"move", "MenuCommand", {"Windows Menu Command.wav", "Windows Navigation Start.wav"}, 0.07f},
    {"select", "MenuCommand", {"Windows Navigation Start.wav", "Windows Menu Command.wav"}, 0.0f},
    {"back", "MenuCommand", {"Windows Minimize.wav", "Windows Menu Command.wav"}, 0.0f},
    {"warn", "SystemExclamation", {"Windows Exclamation.wav", "Windows Ding.wav"}, 0.0f},
    {"error", "SystemHand", {"Windows Error.wav", "Windows Critical Stop.wav", "Windows Exclamation.wav"}, 0.0f},
    {"launch",
     "SystemAsterisk",
     {"Windows Unlock.wav", "Windows Notify System Generic.wav", "Windows Navigation Start.wav"},
     0.0f},
    {"notify",
     "Notification.Default",
     {"Windows Notify System Generic.wav", "Windows Balloon.wav", "Windows Ding.wav"},
     0.0f},
};

// The pointer leads into the constant table and stays valid; null means the name is no system
// sound.
const SystemSound* find_system_sound(std::string_view name) {
    for (const auto& s : kSystemSounds)
        if (s.name == name) return &s;
    return nullptr;
}

// Seconds from `since` to `now` as a 32-bit float; a recorded time after now counts as none.
float elapsed_seconds(MonoTime since, MonoTime now) {
    using namespace std::chrono;
    if (now <= since) return 0.0f;
    const auto d = now - since;
    const auto whole = duration_cast<seconds>(d);
    const auto nanos = duration_cast<nanoseconds>(d - whole);
    return float(whole.count()) + float(nanos.count()) / 1e9f;
}

// Whether the minimum interval since the name's last accepted play has not passed yet.
bool too_soon(const SoundState& state, std::string_view name, float min_interval, MonoTime now) {
    auto it = state.last_play_time.find(name);
    // A name that has not played yet passes at once. With 0.07 s for "move", a repeat after 0.05 s
    // is refused and one after 0.08 s is accepted.
    return it != state.last_play_time.end() && min_interval > elapsed_seconds(it->second, now);
}

// The caller must hold the lock. Only accepted plays come here, so a stream of refused repeats
// does not keep pushing the next allowed moment away.
void record_play(SoundState& state, std::string_view name, MonoTime now) {
    auto it = state.last_play_time.find(name);
    if (it != state.last_play_time.end())
        it->second = now;
    else
        state.last_play_time.emplace(std::string(name), now);
}

// Checks the disk, which is why play_sound keeps the result. With no candidate present as a
// regular file, the alias is the answer.
ResolvedSound resolve(const SystemSound& sound) {
    const std::string media = join_path(windows_folder(), "Media");
    for (std::string_view file : sound.files) {
        if (file.empty()) break;
        std::string path = join_path(media, file);
        if (auto info = file_info(path); info && info->kind == FileKind::File) return {SoundKind::File, path};
    }
    return {SoundKind::Alias, std::string(sound.alias)};
}

// How long an exclusive clip keeps the small clips away: four fifths of its length.
std::chrono::nanoseconds busy_time(std::span<const uint8_t> wav) {
    // Assumes the layout encode_wav writes: a 44-byte header, then mono 16-bit samples at 44100
    // Hz. A clip of 88244 bytes holds 44100 samples, one second, and gives 0.8 s. Input shorter
    // than the header gives zero instead of wrapping round.
    const size_t samples = (wav.size() > 44 ? wav.size() - 44 : 0) / 2;
    const float seconds = float(samples) / 44100.0f * 0.8f;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(double(seconds)));
}

// Only borrows the bytes; the bank is a static object, so they outlive the playback.
std::span<const uint8_t> clip(const WavBytes& wav) { return {wav.data(), wav.size()}; }

}  // namespace

SoundState& sound_state() {
    static SoundState state;
    return state;
}

void play_sound(SoundState& state, std::string_view name) {
    // Bank names are handled before the table. The first use of sound_bank() synthesises all its
    // clips, a cost that warm_sounds can take earlier.
    if (name == "bump") return play_wav(state, name, clip(sound_bank().bump), 0.18f, false);
    if (name == "game_open") return play_wav(state, name, clip(sound_bank().game_open), 0.0f, true);
    if (name == "game_close") return play_wav(state, name, clip(sound_bank().game_close), 0.0f, true);
    const SystemSound* sound = find_system_sound(name);
    if (!sound) return;

    ResolvedSound entry;
    {
        // The interval check and the record share one lock, so two threads asking for the same
        // name cannot both pass.
        std::lock_guard lock(state.lock);
        if (!state.enabled) return;
        const MonoTime now = mono_now();
        if (too_soon(state, name, sound->min_interval, now)) return;
        record_play(state, name, now);
        // Found once per run: a file added or removed later counts from the next start.
        auto it = state.resolved.find(name);
        if (it == state.resolved.end()) it = state.resolved.emplace(std::string(name), resolve(*sound)).first;
        // Copied out so that the audio call below needs neither the lock nor the map.
        entry = it->second;
    }
    // System sounds never look at the busy time: they play over a long clip.
    if (entry.kind == SoundKind::File)
        audio_play_file(entry.text);
    else
        audio_play_alias(entry.text);
}

void play_wav(SoundState& state, std::string_view name, std::span<const uint8_t> wav, float min_interval,
              bool exclusive) {
    {
        std::lock_guard lock(state.lock);
        if (!state.enabled) return;
        const MonoTime now = mono_now();
        // Exclusive clips skip this test, so a new long clip may start during another one and sets
        // a new busy time.
        if (!exclusive && state.exclusive_until && now < *state.exclusive_until) return;
        if (too_soon(state, name, min_interval, now)) return;
        // Comes after all the refusals, so a skipped clip uses up neither its interval nor the
        // busy time.
        record_play(state, name, now);
        if (exclusive) state.exclusive_until = now + busy_time(wav);
    }
    audio_play_memory(wav);
}

void play_tick(SoundState& state, uint64_t position) {
    const SoundBank& bank = sound_bank();
    // With ten clips, position 23 plays index 3. All pitches share the name "tick", so the 0.05 s
    // limit holds across them and fast scrolling thins the ticks out.
    play_wav(state, "tick", clip(bank.ticks[position % bank.ticks.size()]), 0.05f, false);
}

void set_sound_enabled(SoundState& state, bool on) {
    {
        std::lock_guard lock(state.lock);
        state.enabled = on;
    }
    // The switch is turned off before the purge, so requests made from then on are refused and do
    // not start again what was just stopped.
    if (!on) audio_purge();
}

void play_sound(std::string_view name) { play_sound(sound_state(), name); }
void play_wav(std::string_view name, std::span<const uint8_t> wav, float min_interval, bool exclusive) {
    play_wav(sound_state(), name, wav, min_interval, exclusive);
}
void play_tick(uint64_t position) { play_tick(sound_state(), position); }
void set_sound_enabled(bool on) { set_sound_enabled(sound_state(), on); }
