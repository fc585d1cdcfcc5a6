// Profiles: the pause of one password hash on the UI thread, one frame of the profile chooser with
// twelve pictured profiles at 1920 x 1080, and the reload of the profile list with its play totals
// over 20 profiles with 1,000 and with 20,000 sessions each.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <memory>

#include "app/app.h"
#include "bench_support.h"
#include "core/datadir.h"
#include "gfx/canvas.h"
#include "gfx/imgutil.h"
#include "platform/fs.h"
#include "profiles/auth.h"
#include "profiles/avatars.h"
#include "profiles/passwords.h"

namespace {

void BM_HashPassword(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(hash_password("correct horse battery"));
    state.SetLabel("Argon2id, 19 MiB, 2 passes");
}
BENCHMARK(BM_HashPassword)->Unit(benchmark::kMillisecond);

// An App in a data folder of its own, with its profiles.db.
struct BenchProfiles {
    BenchDir dir;
    std::unique_ptr<App> app;

    BenchProfiles() {
        override_data_dir(dir.path + "/data");
        (void)create_dirs(dir.path + "/data");
        Config config = default_config();
        config.auto_scan = config.live_detect = config.sound = false;
        app = create_app(std::move(config), false, EventPoster{}, {});
    }

    // Profiles stored directly (one hash shared by all: hashing is not what is measured).
    void add_profiles(int n, bool pictured) {
        const std::string hash = hash_password("secret").value();
        for (int i = 0; i < n; ++i) {
            (void)run_statement(*app->db,
                                "INSERT INTO profiles (gamertag, pass_hash, colour, credits, created, last_login) "
                                "VALUES (?1, ?2, ?3, 100, ?4, ?5)",
                                std::string_view(fmt::format("Player {:02}", i)), std::string_view(hash), int64_t(i),
                                1700000000.0 + i, i % 3 ? 1741000000.0 + i : 0.0);
            if (!pictured) continue;
            RgbaImage picture(640, 480);
            for (size_t p = 0; p < picture.pixels.size(); ++p) picture.pixels[p] = uint8_t(p * (i + 3) / 7);
            const std::string source = fmt::format("{}/source{}.png", dir.path, i);
            (void)write_file(source, encode_png(picture).value());
            if (auto saved = import_avatar(source, i + 1)) (void)store_avatar(*app->db, i + 1, *saved);
        }
    }
};

// Twelve profiles with pictures.
struct PicturedProfiles : BenchProfiles {
    PicturedProfiles() { add_profiles(12, true); }
};

void BM_AuthScreen(benchmark::State& state) {
    PicturedProfiles& bench = kept_fixture<PicturedProfiles>();
    open_auth_screen(*bench.app, AuthMode::Chooser, std::nullopt);
    bench.app->auth.form_time = mono_now() - std::chrono::seconds(1);
    const auto w = uint32_t(state.range(0)), h = uint32_t(state.range(1));
    Canvas canvas(w, h, bench.app->fonts, 1);
    draw_auth_screen(*bench.app, canvas, float(w), float(h));  // pictures decoded and avatars rendered once
    for (auto _ : state) {
        reset_canvas(canvas, 1);
        begin_frame(canvas);
        begin_page(canvas);
        draw_auth_screen(*bench.app, canvas, float(w), float(h));
        end_frame(canvas, &bench.app->page_layers);
        benchmark::DoNotOptimize(canvas.pixmap.data.data());
    }
    state.SetLabel("chooser, 12 pictured profiles");
}
BENCHMARK(BM_AuthScreen)->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// 20 profiles with per_profile sessions each, of 150 games.
struct PlayedProfiles : BenchProfiles {
    explicit PlayedProfiles(int per_profile) {
        add_profiles(20, false);
        ProfileDb& db = *app->db;
        std::vector<std::string> game_ids;
        for (int g = 0; g < 150; ++g) game_ids.push_back(fmt::format("{:012x}", g));
        (void)in_transaction(db, [&]() -> std::expected<void, DbError> {
            for (int64_t profile = 1; profile <= 20; ++profile)
                for (int s = 0; s < per_profile; ++s) {
                    // The cached statement comes back reset each time: one preparation for all rows.
                    auto st = db.prepare_cached(
                        "INSERT INTO sessions (profile_id, game_id, game_name, started, seconds) VALUES (?1, ?2, ?3, ?4, ?5)");
                    if (!st) return std::unexpected(st.error());
                    if (auto r = bind_all(*st, profile, std::string_view(game_ids[size_t(s % 150)]),
                                          std::string_view("Some game"), 1700000000.0 + s, 60.0 + s % 3600);
                        !r)
                        return r;
                    if (auto r = st->step(); !r) return std::unexpected(r.error());
                }
            return {};
        });
    }
};

void BM_ReloadProfiles(benchmark::State& state) {
    const int per_profile = int(state.range(0));
    PlayedProfiles& bench = kept_fixture<PlayedProfiles>(per_profile);
    for (auto _ : state) {
        reload_profiles(*bench.app);
        benchmark::DoNotOptimize(bench.app->auth.profiles.data());
    }
    state.SetLabel(fmt::format("{} profiles, {} sessions in all", bench.app->auth.profiles.size(), 20 * per_profile));
}
BENCHMARK(BM_ReloadProfiles)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
