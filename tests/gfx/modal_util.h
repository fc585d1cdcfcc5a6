#pragma once
// Helpers shared by the dialog tests: silent sounds that can be read back, and readable answers.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "gfx/modal.h"
#include "platform/audio.h"
#include "system/sounds.h"

// Keeps every sound silent and remembers which interface sounds were accepted.
class SoundLog {
public:
    SoundLog() {
        set_audio_backend(&silent_);
        set_sound_enabled(true);
        clear();
    }
    ~SoundLog() { set_audio_backend(nullptr); }
    // Forgets what played, which also lifts the minimum intervals between two plays.
    void clear() {
        std::lock_guard lock(sound_state().lock);
        sound_state().last_play_time.clear();
        sound_state().exclusive_until.reset();
    }
    std::set<std::string> played() {
        std::lock_guard lock(sound_state().lock);
        std::set<std::string> names;
        for (const auto& [name, when] : sound_state().last_play_time) names.insert(name);
        return names;
    }
    bool played(const std::string& name) { return played().count(name) > 0; }

private:
    struct Silent : AudioBackend {
        bool play_memory(std::span<const uint8_t>) override { return true; }
        bool play_file(std::string_view) override { return true; }
        bool play_alias(std::string_view) override { return true; }
        void purge() override {}
    } silent_;
};

inline void PrintTo(const ModalResult& r, std::ostream* os) {
    static const char* names[] = {"NoAnswer", "Closed", "ButtonChosen", "TextEntered", "Confirmed", "PanelButton"};
    *os << names[r.kind];
    if (r.kind == ModalResult::ButtonChosen) *os << "(" << r.index << ")";
    if (r.kind == ModalResult::PanelButton) *os << "(" << r.panel_id << ")";
}

inline std::vector<ModalButton> buttons_of(std::initializer_list<std::string_view> ids) {
    std::vector<ModalButton> out;
    for (std::string_view id : ids) out.push_back({id == "sep" ? "" : "Item " + std::string(id), id});
    return out;
}
