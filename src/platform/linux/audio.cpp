/*
 * Plays sounds through one SDL output device, with a replaceable backend in front of it. The free
 * functions go through backend(), which picks the installed replacement or the process-wide
 * SdlAudio. There an alias becomes a theme sound name, then a file path, then bytes; all three
 * ways of playing meet in play_data, which opens the device if needed, decodes, converts to the
 * device's format and queues the result. A new sound replaces what is still queued instead of
 * mixing with it. One mutex guards the device and its flags.
 */
#include "platform/audio.h"

#include <SDL.h>

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/log.h"
#include "platform/env.h"
#include "platform/fs.h"

namespace {

// Decoded sound in whatever format its file had.
struct Pcm {
    SDL_AudioFormat format = AUDIO_S16SYS;
    int channels = 1;
    int rate = 44100;
    // Interleaved samples, laid out as format and channels say.
    std::vector<uint8_t> bytes;
};

// The length is tested first so that memcmp never reads past a shorter buffer.
bool is_ogg(std::span<const uint8_t> data) { return data.size() >= 4 && std::memcmp(data.data(), "OggS", 4) == 0; }

std::optional<Pcm> decode_ogg(std::span<const uint8_t> data) {
    int channels = 0;
    int rate = 0;
    short* samples = nullptr;
    // The result counts frames, one sample for each channel, and is negative on failure. The
    // samples come from malloc, so both exits below release them with free.
    const int frames = stb_vorbis_decode_memory(data.data(), int(data.size()), &channels, &rate, &samples);
    if (frames < 0 || !samples || channels <= 0 || rate <= 0) {
        std::free(samples);
        return std::nullopt;
    }
    Pcm pcm{AUDIO_S16SYS, channels, rate, {}};
    // For example, 44100 stereo frames take 44100 * 2 * 2 = 176400 bytes.
    const size_t bytes = size_t(frames) * size_t(channels) * sizeof(short);
    pcm.bytes.assign(reinterpret_cast<const uint8_t*>(samples), reinterpret_cast<const uint8_t*>(samples) + bytes);
    std::free(samples);
    return pcm;
}

std::optional<Pcm> decode_wav(std::span<const uint8_t> data) {
    SDL_RWops* rw = SDL_RWFromConstMem(data.data(), int(data.size()));
    if (!rw) return std::nullopt;
    SDL_AudioSpec wav{};
    Uint8* buf = nullptr;
    Uint32 len = 0;
    // The 1 hands the reader over to SDL, which closes it on failure too, so neither exit has to.
    if (!SDL_LoadWAV_RW(rw, 1, &wav, &buf, &len)) return std::nullopt;
    Pcm pcm{wav.format, wav.channels, wav.freq, std::vector<uint8_t>(buf, buf + len)};
    SDL_FreeWAV(buf);
    return pcm;
}

std::optional<Pcm> decode(std::span<const uint8_t> data) {
    // Both decoders take the length as an int, so a larger size must be refused before the casts.
    if (data.empty() || data.size() > size_t(INT32_MAX)) return std::nullopt;
    return is_ogg(data) ? decode_ogg(data) : decode_wav(data);
}

std::span<const uint8_t> as_bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The theme's file for a sound name, looked up in the data folders the freedesktop
// specifications name.
std::optional<std::string> find_theme_file(std::string_view name) {
    std::string dirs = env_var("XDG_DATA_DIRS").value_or("");
    if (dirs.empty()) dirs = "/usr/local/share:/usr/share";
    size_t begin = 0;
    // At the last folder end is dirs.size(), so begin becomes size + 1 and the loop stops. A
    // trailing colon gives one more, empty entry, which the test below skips along with relative
    // folders.
    while (begin <= dirs.size()) {
        size_t end = dirs.find(':', begin);
        if (end == std::string::npos) end = dirs.size();
        std::string_view dir(dirs.data() + begin, end - begin);
        if (!dir.empty() && dir.front() == '/') {
            std::string file = fmt::format("{}/sounds/freedesktop/stereo/{}.oga", dir, name);
            // file_info here and read_file later take program paths, not host paths, so the name
            // is converted before either sees it.
            std::string path = from_host_path(file);
            if (auto info = file_info(path); info && info->kind == FileKind::File) return path;
        }
        begin = end + 1;
    }
    return std::nullopt;
}

class SdlAudio final : public AudioBackend {
public:
    bool play_memory(std::span<const uint8_t> wav) override { return play_data(wav); }

    bool play_file(std::string_view path) override {
        auto data = read_file(path, kSoundFileCap);
        return data && play_data(as_bytes(*data));
    }

    bool play_alias(std::string_view alias) override {
        std::string_view name = theme_sound_for_alias(alias);
        if (name.empty()) return false;
        auto file = find_theme_file(name);
        return file && play_file(*file);
    }

    // Drops what is queued; it does not open the device when nothing has played yet.
    void purge() override {
        std::lock_guard lock(lock_);
        if (device_) SDL_ClearQueuedAudio(device_);
    }

    // Also clears tried_, so a later play opens the device anew, even after an earlier failure.
    // Nothing else in the class closes a device that opened successfully.
    void close() {
        std::lock_guard lock(lock_);
        if (device_) SDL_CloseAudioDevice(device_);
        if (own_subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        device_ = 0;
        own_subsystem_ = false;
        tried_ = false;
    }

private:
    // Holds the lock through decoding and queueing, so concurrent plays run one after another. The
    // device is opened first, which spares the decoding when there is no sound, and the queue is
    // cleared only once the new sound is ready, so a file that cannot be decoded leaves the
    // current one playing.
    bool play_data(std::span<const uint8_t> data) {
        std::lock_guard lock(lock_);
        if (!open_locked()) return false;
        auto pcm = decode(data);
        if (!pcm) return false;
        auto out = convert_locked(*pcm);
        if (!out) return false;
        SDL_ClearQueuedAudio(device_);
        // A sound that converts to no samples counts as played. SDL copies the queued bytes, so
        // the local buffer may go.
        return out->empty() || SDL_QueueAudio(device_, out->data(), Uint32(out->size())) == 0;
    }

    // Opens the device on first use. A failure is logged once and leaves the launcher silent for
    // the rest of the run, so a missing sound server costs nothing after the first try.
    bool open_locked() {
        if (device_) return true;
        if (tried_) return false;
        // Set before the attempt, so each failure exit below leaves it true and later calls return
        // at once.
        tried_ = true;
        if (!SDL_WasInit(SDL_INIT_AUDIO)) {
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
                log_warn(fmt::format("Sound is not available: {}", SDL_GetError()));
                return false;
            }
            // Remembers that the audio subsystem was started here; one that was already running is
            // not shut down by this class.
            own_subsystem_ = true;
        }
        // The callback stays null, which is what lets SDL_QueueAudio feed this device.
        SDL_AudioSpec want{};
        want.freq = 44100;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = 1024;
        // No changes allowed: SDL adapts our format to the hardware's on its own thread.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &spec_, 0);
        if (!device_) {
            log_warn(fmt::format("Sound is not available: {}", SDL_GetError()));
            if (own_subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
            own_subsystem_ = false;
            return false;
        }
        // SDL opens devices paused; without this, queued sound would never be heard.
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    // Brings the samples to the device's format, channels and rate; none when SDL fails. One
    // second of 16-bit mono at 22050 Hz, 44100 bytes, becomes about 176400 bytes of stereo at
    // 44100 Hz. The caller holds lock_, as for open_locked; the mutex is not recursive, so neither
    // may take it again.
    std::optional<std::vector<uint8_t>> convert_locked(const Pcm& pcm) {
        if (pcm.format == spec_.format && pcm.channels == spec_.channels && pcm.rate == spec_.freq) return pcm.bytes;
        SDL_AudioStream* stream = SDL_NewAudioStream(pcm.format, Uint8(pcm.channels), pcm.rate, spec_.format,
                                                     spec_.channels, spec_.freq);
        if (!stream) return std::nullopt;
        std::optional<std::vector<uint8_t>> out;
        if (SDL_AudioStreamPut(stream, pcm.bytes.data(), int(pcm.bytes.size())) == 0 &&
            SDL_AudioStreamFlush(stream) == 0) {
            std::vector<uint8_t> buf(size_t(std::max(SDL_AudioStreamAvailable(stream), 0)));
            const int got = buf.empty() ? 0 : SDL_AudioStreamGet(stream, buf.data(), int(buf.size()));
            if (got >= 0) {
                buf.resize(size_t(got));
                out = std::move(buf);
            }
        }
        SDL_FreeAudioStream(stream);
        return out;
    }

    std::mutex lock_;
    SDL_AudioDeviceID device_ = 0;
    SDL_AudioSpec spec_{};
    bool tried_ = false;
    // True while the audio subsystem is held on this class's behalf.
    bool own_subsystem_ = false;
};

SdlAudio& system_audio() {
    static SdlAudio audio;
    return audio;
}

// Not owned: a replacement must outlive its use here, and null means the SDL backend.
std::atomic<AudioBackend*> g_backend{nullptr};

AudioBackend& backend() {
    if (AudioBackend* b = g_backend.load(std::memory_order_acquire)) return *b;
    return system_audio();
}

}  // namespace

bool audio_play_memory(std::span<const uint8_t> wav) { return backend().play_memory(wav); }
bool audio_play_file(std::string_view path) { return backend().play_file(path); }
bool audio_play_alias(std::string_view alias) { return backend().play_alias(alias); }
void audio_purge() { backend().purge(); }
// Goes to the SDL backend directly, so its device is closed even while a replacement is installed.
void close_audio() { system_audio().close(); }

// The release store pairs with the acquire load in backend(), so a thread that sees the pointer
// also sees the object fully built.
void set_audio_backend(AudioBackend* backend) { g_backend.store(backend, std::memory_order_release); }

// Matches the alias exactly, letter case included. An unknown one gives an empty view, which
// play_alias reports as false. The views point at string literals and stay valid.
std::string_view theme_sound_for_alias(std::string_view alias) {
    struct Entry {
        std::string_view alias;
        std::string_view sound;
    };
    static constexpr Entry kTable[] = {
        {"WindowsLogon", "service-login"},
        {"MenuCommand", "audio-volume-change"},  // the theme's shortest click
        {"SystemExclamation", "dialog-warning"},
        {"SystemHand", "dialog-error"},
        {"SystemAsterisk", "dialog-information"},
        {"Notification.Default", "message-new-instant"},
    };
    for (const auto& e : kTable)
        if (e.alias == alias) return e.sound;
    return {};
}
