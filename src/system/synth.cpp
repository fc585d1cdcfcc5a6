#include "system/synth.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "system/floatmath.h"

namespace {

// All sample arithmetic is in 32-bit floats, written in the order the formulas are read, so the
// rounding (and with it every byte of the clips) is the same on every build.
constexpr float kRate = 44100.0f;
constexpr float kPi = 3.14159265f;
constexpr float kTau = 6.28318531f;

using Samples = std::vector<float>;

// Adds a layer of `length` samples from `start`, cut at the end of the buffer.
template <typename Fn>
void add_layer(Samples& buf, size_t start, size_t length, Fn&& sample_at) {
    if (start >= buf.size()) return;
    length = std::min(length, buf.size() - start);
    for (size_t n = 0; n < length; ++n) buf[start + n] += sample_at(n);
}

// A bell-like note k semitones above 523.25 Hz: a 4 ms attack, an exponential decay over tau
// seconds and two fading upper partials whose weight is the brightness.
void add_note(Samples& buf, size_t start, int semitones, float tau, float gain, float brightness) {
    const float w = f32_exp2(float(semitones) / 12.0f) * 523.25f * kTau;
    const auto length = size_t(tau * 6.0f * kRate);
    add_layer(buf, start, length, [&](size_t n) {
        const float t = float(n) / kRate;
        const float envelope = (1.0f - f32_exp(-t / 0.004f)) * f32_exp(-t / tau);
        const float tone = f32_sin(w * t) + 0.5f * f32_sin(1.004f * w * t) +
                           0.7f * brightness * f32_exp(-t / (0.5f * tau)) * f32_sin(2.0f * w * t) +
                           0.3f * brightness * f32_exp(-t / (0.3f * tau)) * f32_sin(3.0f * w * t);
        return envelope * gain * tone * 0.55f;
    });
}

// The wyrand generator: uniform floats in [0, 1) from a 64-bit state.
struct Wyrand {
    uint64_t s;
    float next() {
        for (;;) {
            s += 0x2d358dccaa6c78a5ull;
            const unsigned __int128 m = static_cast<unsigned __int128>(s) * (s ^ 0x8bb84b93962eacc9ull);
            const uint64_t x = uint64_t(m) ^ uint64_t(m >> 64);
            // The conversion rounds to nearest, so the largest values become exactly 1: drawn again.
            const float v = float(x >> 1) * 0x1p-63f;
            if (v < 1.0f) return v;
        }
    }
};

// Noise through a state-variable band-pass whose cutoff moves from fa to fa * r, swelling to its
// loudest at the fraction p of its length.
void add_noise_sweep(Samples& buf, size_t length, float fa, float r, float p, float q, float gain, uint64_t seed) {
    Wyrand rng{seed};
    float low = 0.0f;
    float band = 0.0f;
    add_layer(buf, 0, length, [&](size_t n) {
        const float u = float(n) / float(length);
        const float noise = 2.0f * rng.next() - 1.0f;
        const float f = 2.0f * f32_sin(f32_pow(r, u) * fa * kPi / kRate);
        const float envelope = u < p ? f32_pow(u / p, 1.8f) : f32_pow((1.0f - u) / (1.0f - p), 1.4f);
        low = low + f * band;
        band = band + f * (noise - low - q * band);
        return envelope * band * gain;
    });
}

// A low sine whose pitch falls from fb + fs towards fb with a 60 ms time constant.
void add_thump(Samples& buf, size_t start, size_t length, float fb, float fs, float tau, float gain) {
    float phase = 0.0f;
    add_layer(buf, start, length, [&](size_t n) {
        const float t = float(n) / kRate;
        phase = phase + (fs * f32_exp(-t / 0.06f) + fb) * kTau / kRate;
        return f32_sin(phase) * (1.0f - f32_exp(-t / 0.002f)) * f32_exp(-t / tau) * gain;
    });
}

// 0.6 s falling from 1500 Hz to 110 Hz.
void add_glide(Samples& buf) {
    constexpr size_t kLength = 26460;
    float phase = 0.0f;
    add_layer(buf, 0, kLength, [&](size_t n) {
        const float u = float(n) / float(kLength);
        const float t = float(n) / kRate;
        phase = phase + f32_pow(0.07333333f, u) * 9424.778f / kRate;
        return f32_sin(phase) * f32_pow(1.0f - u, 1.6f) * (1.0f - f32_exp(-t / 0.01f)) * 0.3f;
    });
}

// Smoothstep fade over the last `length` samples.
void fade_tail(Samples& buf, size_t length) {
    length = std::min(length, buf.size());
    const size_t first = buf.size() - length;
    for (size_t n = 0; n < length; ++n) {
        const float c = 1.0f - float(n) / float(length);
        buf[first + n] *= c * c * (3.0f - 2.0f * c);
    }
}

WavBytes make_game_open() {
    Samples buf(83790, 0.0f);
    add_noise_sweep(buf, 44100, 250.0f, 28.0f, 0.88f, 0.7f, 1.1f, 11);
    // Five rising notes 0.12 s apart from 0.26 s; the last three are cut by the end of the clip.
    const size_t starts[] = {11466, 16758, 22050, 27342, 32634};
    const int rising[] = {0, 4, 7, 12, 16};
    for (int i = 0; i < 5; ++i) {
        add_note(buf, starts[i], rising[i], 0.2f + 0.03f * float(i), 0.34f + 0.03f * float(i), 0.4f);
    }
    const size_t hit = 42336;  // 0.96 s
    add_thump(buf, hit, buf.size() - hit, 40.0f, 85.0f, 0.34f, 1.0f);
    for (int k : {-12, -5, 0, 4, 7}) add_note(buf, hit, k, 0.75f, 0.36f, 0.3f);
    add_note(buf, hit, 24, 0.25f, 0.16f, 0.15f);
    add_note(buf, 43218, 31, 0.22f, 0.12f, 0.15f);  // 0.98 s
    fade_tail(buf, 19845);
    add_reverb(buf, 0.55f, 0.8f);
    return encode_wav(std::move(buf), 0.8f, 0.25f);
}

WavBytes make_game_close() {
    Samples buf(66150, 0.0f);
    add_noise_sweep(buf, 33075, 6500.0f, 0.033846155f, 0.18f, 0.8f, 0.9f, 23);
    add_glide(buf);
    // Five falling notes 0.085 s apart from 0.04 s.
    const size_t starts[] = {1764, 5512, 9261, 13009, 16758};
    const int falling[] = {16, 12, 7, 4, 0};
    for (int i = 0; i < 5; ++i) add_note(buf, starts[i], falling[i], 0.17f, 0.34f - 0.02f * float(i), 0.35f);
    const size_t hit = 22932;  // 0.52 s
    add_thump(buf, hit, buf.size() - hit, 38.0f, 52.0f, 0.3f, 0.7f);
    for (int k : {-24, -17, -12}) add_note(buf, hit, k, 0.55f, 0.34f, 0.2f);
    fade_tail(buf, 15435);
    add_reverb(buf, 0.5f, 0.7f);
    return encode_wav(std::move(buf), 0.68f, 0.25f);
}

WavBytes make_bump() {
    Samples buf(13230, 0.0f);
    add_thump(buf, 0, buf.size(), 55.0f, 95.0f, 0.07f, 1.0f);
    return encode_wav(std::move(buf), 0.45f, 0.03f);
}

WavBytes make_tick(int semitones) {
    Samples buf(8820, 0.0f);
    add_note(buf, 0, semitones, 0.035f, 0.9f, 0.35f);
    return encode_wav(std::move(buf), 0.3f, 0.03f);
}

void set_u16(uint8_t* at, uint16_t v) {
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
}

void set_u32(uint8_t* at, uint32_t v) {
    set_u16(at, uint16_t(v));
    set_u16(at + 2, uint16_t(v >> 16));
}

}  // namespace

void add_reverb(Samples& buf, float wet, float tail_seconds) {
    const float tail = std::floor(tail_seconds * kRate);
    if (tail > 0.0f) buf.resize(buf.size() + size_t(tail), 0.0f);
    const size_t length = buf.size();
    Samples w(length, 0.0f);

    for (size_t delay : {1557, 1617, 1491, 1422, 1277, 1356}) {
        Samples line(delay, 0.0f);
        size_t pos = 0;
        float store = 0.0f;
        for (size_t i = 0; i < length; ++i) {
            const float y = line[pos];
            store = store * 0.2f + y * 0.8f;
            line[pos] = buf[i] + store * 0.84f;
            w[i] += y;
            if (++pos == delay) pos = 0;
        }
    }
    for (size_t delay : {556, 441}) {
        Samples line(delay, 0.0f);
        size_t pos = 0;
        for (size_t i = 0; i < length; ++i) {
            const float y = line[pos];
            line[pos] = y * 0.5f + w[i];
            w[i] = y - w[i];
            if (++pos == delay) pos = 0;
        }
    }
    for (size_t i = 0; i < length; ++i) buf[i] += w[i] * wet / 6.0f;
}

WavBytes encode_wav(Samples buf, float peak, float fade_seconds) {
    float loudest = 0.0f;
    for (float s : buf) loudest = std::max(loudest, std::fabs(s));
    const float gain = peak / std::max(loudest, 0.000001f);

    size_t n = buf.size();
    while (n > 64 && std::fabs(buf[n - 1] * gain) < 0.001f) --n;

    const float fade_samples = std::floor(fade_seconds * kRate);
    size_t fade = std::min(n / 2, fade_samples > 0.0f ? size_t(fade_samples) : size_t(0));
    if (fade == 0) fade = 1;

    // Sizes that do not fit the header's 32-bit fields cannot happen with the bank's clips.
    const auto data_bytes = uint32_t(2 * n);
    WavBytes out(44 + 2 * n);
    uint8_t* h = out.data();
    std::memcpy(h, "RIFF", 4);
    set_u32(h + 4, 36 + data_bytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    set_u32(h + 16, 16);
    set_u16(h + 20, 1);  // PCM
    set_u16(h + 22, 1);  // mono
    set_u32(h + 24, 44100);
    set_u32(h + 28, 88200);
    set_u16(h + 32, 2);
    set_u16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    set_u32(h + 40, data_bytes);

    for (size_t i = 0; i < n; ++i) {
        float m = i < 88 ? float(i) / 88.0f * gain : gain;
        if (i + fade > n) m = m * (float(n - i) / float(fade));
        const float v = std::clamp(m * buf[i], -1.0f, 1.0f);
        const long q = std::clamp(std::lround(v * 32767.0f), -32768L, 32767L);
        set_u16(h + 44 + 2 * i, uint16_t(int16_t(q)));
    }
    return out;
}

SoundBank build_sound_bank() {
    SoundBank bank;
    bank.game_open = make_game_open();
    bank.game_close = make_game_close();
    bank.bump = make_bump();
    // A major pentatonic scale over two octaves.
    const int steps[10] = {0, 2, 4, 7, 9, 12, 14, 16, 19, 21};
    for (size_t j = 0; j < bank.ticks.size(); ++j) bank.ticks[j] = make_tick(steps[j]);
    return bank;
}

const SoundBank& sound_bank() {
    // A function-local static is built by exactly one thread; every other caller waits for it.
    static const SoundBank bank = build_sound_bank();
    return bank;
}

void warm_sounds() { (void)sound_bank(); }
