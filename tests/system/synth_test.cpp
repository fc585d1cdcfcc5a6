#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <thread>

#include "system/floatmath.h"
#include "system/synth.h"

namespace {

uint32_t u32_at(const WavBytes& w, size_t at) {
    return uint32_t(w[at]) | uint32_t(w[at + 1]) << 8 | uint32_t(w[at + 2]) << 16 | uint32_t(w[at + 3]) << 24;
}
uint16_t u16_at(const WavBytes& w, size_t at) { return uint16_t(w[at] | w[at + 1] << 8); }
std::string tag_at(const WavBytes& w, size_t at) { return std::string(reinterpret_cast<const char*>(&w[at]), 4); }

std::vector<int16_t> samples_of(const WavBytes& w) {
    std::vector<int16_t> out((w.size() - 44) / 2);
    std::memcpy(out.data(), w.data() + 44, out.size() * 2);
    return out;
}

// Checks the whole 44-byte header against a data part of n samples.
void expect_header(const WavBytes& w, size_t n, const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(w.size(), 44 + 2 * n);
    EXPECT_EQ(tag_at(w, 0), "RIFF");
    EXPECT_EQ(u32_at(w, 4), 36 + 2 * n);
    EXPECT_EQ(tag_at(w, 8), "WAVE");
    EXPECT_EQ(tag_at(w, 12), "fmt ");
    EXPECT_EQ(u32_at(w, 16), 16u);
    EXPECT_EQ(u16_at(w, 20), 1);  // PCM
    EXPECT_EQ(u16_at(w, 22), 1);  // mono
    EXPECT_EQ(u32_at(w, 24), 44100u);
    EXPECT_EQ(u32_at(w, 28), 88200u);
    EXPECT_EQ(u16_at(w, 32), 2);
    EXPECT_EQ(u16_at(w, 34), 16);
    EXPECT_EQ(tag_at(w, 36), "data");
    EXPECT_EQ(u32_at(w, 40), 2 * n);
}

uint64_t fnv1a(const WavBytes& w) {
    uint64_t h = 1469598103934665603ull;
    for (uint8_t c : w) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

TEST(Synth, EncodeWavScalesFadesAndRounds) {
    // 1000 samples of 0.25 with peak 0.5: gain 2, a 44-sample fade-out (0.001 s).
    std::vector<float> buf(1000, 0.25f);
    WavBytes w = encode_wav(buf, 0.5f, 0.001f);
    expect_header(w, 1000, "constant");
    auto s = samples_of(w);
    EXPECT_EQ(s[0], 0);       // the fade-in starts at silence
    EXPECT_EQ(s[44], 8192);   // halfway through the 88-sample fade-in: 0.25 * 32767 = 8191.75
    EXPECT_EQ(s[88], 16384);  // full level: 16383.5 rounds away from zero
    EXPECT_EQ(s[956], 16384);  // the last sample before the fade-out
    EXPECT_EQ(s[957], 16011);  // 43/44 of the level
    EXPECT_EQ(s[999], 372);    // the last sample carries 1/44 of the level

    // Negative samples round away from zero too, and their fade mirrors the positive one.
    for (float& x : buf) x = -0.25f;
    auto neg = samples_of(encode_wav(buf, 0.5f, 0.001f));
    EXPECT_EQ(neg[88], -16384);
    EXPECT_EQ(neg[999], -372);
}

TEST(Synth, EncodeWavEdgeCases) {
    struct Case {
        const char* what;
        std::vector<float> buf;
        float peak;
        size_t expect_n;
        bool all_zero = false;
    } cases[] = {
        // Silence: the gain is huge but no sample passes the threshold, so 64 zeros stay.
        {"silence", std::vector<float>(1000, 0.0f), 0.8f, 64, true},
        {"empty", {}, 0.8f, 0},
        // 64 samples or fewer are never trimmed.
        {"short and quiet at the end", {0.5f, 0.0f, 0.0f}, 0.8f, 3},
        // One sample: the fade length becomes 1 and the fade-in keeps the sample at 0.
        {"one sample", {0.5f}, 0.8f, 1, true},
        // The quiet end goes; the trim stops at the first sample that is still heard.
        {"quiet tail", [] {
             std::vector<float> b(300, 0.0f);
             for (size_t i = 0; i < 100; ++i) b[i] = 0.5f;
             b[150] = 0.01f;  // 0.01 * (0.8 / 0.5) = 0.016: above 0.001
             return b;
         }(),
         0.8f, 151, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WavBytes w = encode_wav(c.buf, c.peak, 0.25f);
        expect_header(w, c.expect_n, c.what);
        if (c.all_zero) {
            for (int16_t v : samples_of(w)) EXPECT_EQ(v, 0);
        }
    }
}

TEST(Synth, EncodeWavClampsInsteadOfWrapping) {
    // A peak above full scale would overflow 16 bits; the samples stop at the limits.
    std::vector<float> buf(200, 0.0f);
    for (size_t i = 0; i < 200; ++i) buf[i] = (i % 2) ? 1.0f : -1.0f;
    auto s = samples_of(encode_wav(buf, 3.0f, 0.0001f));
    EXPECT_EQ(s[100], -32767);
    EXPECT_EQ(s[101], 32767);
    for (int16_t v : s) EXPECT_LE(std::abs(int(v)), 32767);
}

TEST(Synth, ReverbTailAndFirstEcho) {
    for (auto [tail, added] : {std::pair{0.8f, size_t(35280)}, {0.7f, size_t(30870)}, {0.0f, size_t(0)}}) {
        std::vector<float> buf(2000, 0.0f);
        buf[0] = 1.0f;
        add_reverb(buf, 0.6f, tail);
        ASSERT_EQ(buf.size(), 2000 + added) << tail;
        // Nothing comes back before the shortest comb delay of 1277 samples; then the impulse
        // returns through both all-pass filters at wet / 6.
        EXPECT_EQ(buf[0], 1.0f);
        for (size_t i = 1; i < 1277; ++i) ASSERT_EQ(buf[i], 0.0f) << i;
        EXPECT_FLOAT_EQ(buf[1277], 0.1f);
    }
}

TEST(Synth, BankClipsHaveHeadersLengthsAndSilentStarts) {
    const SoundBank& bank = sound_bank();
    struct Clip {
        const char* name;
        const WavBytes* wav;
        size_t max_samples;  // the buffer, with its reverb tail
    };
    std::vector<Clip> clips = {{"game_open", &bank.game_open, 83790 + 35280},
                               {"game_close", &bank.game_close, 66150 + 30870},
                               {"bump", &bank.bump, 13230}};
    const char* tick_names[10] = {"tick0", "tick1", "tick2", "tick3", "tick4",
                                  "tick5", "tick6", "tick7", "tick8", "tick9"};
    for (size_t j = 0; j < 10; ++j) clips.push_back({tick_names[j], &bank.ticks[j], 8820});

    for (const auto& c : clips) {
        SCOPED_TRACE(c.name);
        const WavBytes& w = *c.wav;
        ASSERT_GE(w.size(), 44u);
        ASSERT_EQ(w.size() % 2, 0u);
        const size_t n = (w.size() - 44) / 2;
        expect_header(w, n, c.name);
        // Trimmed at the quiet end, but never below two thirds of the clip.
        EXPECT_LE(n, c.max_samples);
        EXPECT_GT(n, c.max_samples * 2 / 3);
        auto s = samples_of(w);
        EXPECT_EQ(s[0], 0);
        // Normalised to its peak level somewhere inside.
        int loudest = 0;
        for (int16_t v : s) loudest = std::max(loudest, std::abs(int(v)));
        EXPECT_GT(loudest, 32767 / 4);
    }
}

TEST(Synth, BankIsTheSameOnEveryRunAndBuild) {
    SoundBank again = build_sound_bank();
    const SoundBank& bank = sound_bank();
    EXPECT_EQ(again.game_open, bank.game_open);
    EXPECT_EQ(again.game_close, bank.game_close);
    EXPECT_EQ(again.bump, bank.bump);
    EXPECT_EQ(again.ticks, bank.ticks);

    // Fingerprints of the release build's clips; the sanitizer build (unoptimised) must make the
    // same bytes. A change here changes every sound the launcher makes.
    EXPECT_EQ(fnv1a(bank.game_open), 0x6f3ab1580e66018bull);
    EXPECT_EQ(fnv1a(bank.game_close), 0x69e3b2862e1c8576ull);
    EXPECT_EQ(fnv1a(bank.bump), 0x75cbfef644ca0151ull);
    EXPECT_EQ(fnv1a(bank.ticks[0]), 0xcb3beefee6766f92ull);
    EXPECT_EQ(fnv1a(bank.ticks[9]), 0x73646390b51162beull);
}

TEST(Synth, BankIsBuiltOnceForAllThreads) {
    const SoundBank* seen[4] = {};
    std::vector<std::thread> threads;
    for (auto& s : seen) threads.emplace_back([&s] { s = &sound_bank(); });
    for (auto& t : threads) t.join();
    for (const SoundBank* s : seen) EXPECT_EQ(s, &sound_bank());
}

// The frequency with the strongest component within +-20% of the expected pitch, in 1 Hz steps.
double strongest_frequency(const WavBytes& w, double expected) {
    auto s = samples_of(w);
    double best_f = 0.0;
    double best_power = -1.0;
    for (double f = std::floor(expected * 0.8); f <= expected * 1.2; f += 1.0) {
        // Goertzel: the DFT's magnitude at one frequency.
        const double coeff = 2.0 * std::cos(2.0 * std::numbers::pi * f / 44100.0);
        double s1 = 0.0, s2 = 0.0;
        for (int16_t v : s) {
            const double s0 = v + coeff * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
        if (power > best_power) {
            best_power = power;
            best_f = f;
        }
    }
    return best_f;
}

TEST(Synth, TicksRiseThroughAPentatonicScale) {
    // Variant j sounds 523.25 Hz raised by the j-th step, a major pentatonic over two octaves.
    const double pitches[10] = {523.25, 587.33, 659.26, 783.99, 880.0, 1046.5, 1174.66, 1318.51, 1567.98, 1760.0};
    const SoundBank& bank = sound_bank();
    for (size_t j = 0; j < 10; ++j) {
        const double f = strongest_frequency(bank.ticks[j], pitches[j]);
        // The window (+-20%) holds the neighbouring notes of the scale, so this picks the right one.
        EXPECT_NEAR(f, pitches[j], pitches[j] * 0.01) << "tick " << j;
    }
}

// Whether a is ref or its neighbour on either side.
bool within_one_ulp(float a, float ref) { return a == ref || std::nextafter(ref, a) == a; }

TEST(Synth, FloatMathMatchesLongDoubleReference) {
    // The synthesis' own functions, against the C library's long double versions rounded to
    // float, over the ranges the clips use (sine arguments up to ~1e5 radians).
    int misses = 0;
    auto check = [&](float got, long double ref, const char* fn, float x) {
        if (within_one_ulp(got, float(ref))) return;
        if (++misses <= 5) ADD_FAILURE() << fn << "(" << x << ") = " << got << ", expected " << float(ref);
    };
    for (float x = -120000.0f; x < 120000.0f; x += 7.31f + std::fabs(x) * 1e-4f) check(f32_sin(x), sinl(x), "sin", x);
    for (float x = -3.0f; x < 3.0f; x += 0.000731f) check(f32_sin(x), sinl(x), "sin", x);
    for (float x = -400.0f; x < 80.0f; x += 0.0173f) {
        check(f32_exp(x), expl(x), "exp", x);
        check(f32_exp2(x * 0.3f), exp2l(x * 0.3f), "exp2", x * 0.3f);
    }
    for (float x = 0.0001f; x < 30.0f; x += 0.0093f)
        for (float y : {0.0137f, 0.5f, 0.999f, 1.4f, 1.6f, 1.8f}) check(f32_pow(x, y), powl(x, y), "pow", x);
    EXPECT_EQ(misses, 0);

    EXPECT_EQ(f32_pow(0.0f, 1.8f), 0.0f);
    EXPECT_EQ(f32_pow(0.0f, 0.0f), 1.0f);
    EXPECT_EQ(f32_pow(28.0f, 0.0f), 1.0f);
    EXPECT_EQ(f32_pow(28.0f, 1.0f), 28.0f);
    EXPECT_EQ(f32_exp(0.0f), 1.0f);
    EXPECT_EQ(f32_exp(-1000.0f), 0.0f);
    EXPECT_EQ(f32_sin(0.0f), 0.0f);
    EXPECT_EQ(f32_exp2(4.0f), 16.0f);
}

}  // namespace
