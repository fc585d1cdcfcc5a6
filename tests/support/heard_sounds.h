#pragma once
// Which interface sounds the launcher played, by name, with the sound device replaced by a silent
// one for the life of the object.
#include <mutex>
#include <set>
#include <string>

#include "platform/audio.h"
#include "system/sounds.h"

class HeardSounds : public AudioBackend {
public:
    HeardSounds() {
        set_audio_backend(this);
        clear();
    }
    ~HeardSounds() override { set_audio_backend(nullptr); }

    bool play_memory(std::span<const uint8_t>) override { return true; }
    bool play_file(std::string_view) override { return true; }
    bool play_alias(std::string_view) override { return true; }
    void purge() override {}

    // Forgets what was heard so far (and every sound's minimum interval with it).
    void clear() {
        SoundState& state = sound_state();
        std::lock_guard lock(state.lock);
        state.enabled = true;
        state.exclusive_until.reset();
        state.last_play_time.clear();
    }

    // The names played since the last clear().
    std::set<std::string> names() const {
        SoundState& state = sound_state();
        std::lock_guard lock(state.lock);
        std::set<std::string> out;
        for (const auto& [name, when] : state.last_play_time) out.insert(name);
        return out;
    }
    bool heard(const std::string& name) const { return names().count(name) != 0; }
};
