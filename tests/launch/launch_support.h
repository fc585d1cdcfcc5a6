#pragma once
// Shared helpers of the launch tests: a process table the test fills, a sound output that records,
// a folder on PATH holding the fake desktop opener, and reading launcher.log.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "core/datadir.h"
#include "launch/fake_program.h"
#include "platform/audio.h"
#include "platform/process.h"
#include "support/fixtures.h"
#include "system/sounds.h"

class FakeProcessTable : public ProcessTable {
public:
    FakeProcessTable() { set_process_table(this); }
    ~FakeProcessTable() override { set_process_table(nullptr); }
    std::vector<ProcessEntry> list() override {
        ++listings;
        return entries;
    }
    std::vector<ProcessEntry> entries;
    int listings = 0;
};

// Every sound the launcher plays, as "memory:<bytes>", "file:<path>" or "alias:<name>"; the
// sound state's rate limits are cleared so each test starts fresh.
class RecordingAudio : public AudioBackend {
public:
    RecordingAudio() {
        set_audio_backend(this);
        std::lock_guard lock(sound_state().lock);
        sound_state().last_play_time.clear();
        sound_state().exclusive_until.reset();
        sound_state().enabled = true;
    }
    ~RecordingAudio() override { set_audio_backend(nullptr); }
    bool play_memory(std::span<const uint8_t> wav) override {
        record("memory:" + std::to_string(wav.size()));
        return true;
    }
    bool play_file(std::string_view path) override {
        record("file:" + std::string(path));
        return true;
    }
    bool play_alias(std::string_view alias) override {
        record("alias:" + std::string(alias));
        return true;
    }
    void purge() override {}
    std::vector<std::string> played() {
        std::lock_guard lock(lock_);
        return played_;
    }

private:
    void record(std::string s) {
        std::lock_guard lock(lock_);
        played_.push_back(std::move(s));
    }
    std::mutex lock_;
    std::vector<std::string> played_;
};

// A folder that is the whole PATH, holding a fake xdg-open whose runs are recorded. The opener is
// waited for long enough that a fake meant to finish at once is seen finishing even on a busy
// machine; a test of an opener that keeps running sets a short wait itself.
class FakeOpener {
public:
    explicit FakeOpener(FakeBehaviour behaviour = {})
        : path_("PATH", dir_.path()), former_wait_(set_opener_wait(std::chrono::seconds(60))) {
        set(behaviour);
    }
    ~FakeOpener() { set_opener_wait(former_wait_); }
    void set(FakeBehaviour behaviour) {
        behaviour.record = record_file();
        install_fake_program(dir_ / "xdg-open", behaviour);
    }
    std::string program() const { return dir_ / "xdg-open"; }
    std::string record_file() const { return dir_ / "runs.jsonl"; }
    std::vector<FakeRun> runs() const { return read_fake_runs(record_file()); }

private:
    TempDir dir_;
    ScopedEnv path_;
    std::chrono::milliseconds former_wait_;
};

// Waits (really) until the condition holds; thirty seconds leave room for a loaded test machine.
template <typename F>
bool eventually(F condition) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

inline std::string launcher_log() { return read_text(data_dir() + "/launcher.log"); }
