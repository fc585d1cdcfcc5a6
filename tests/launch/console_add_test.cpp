// Adding PS3 and Xbox 360 games from Home with the dialogs answered by a scripted zenity, and the
// cover made from a PS3 game's icon.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "app/picture_jobs.h"
#include "core/datadir.h"
#include "core/pathutil.h"
#include "core/save_queue.h"
#include "gfx/gfx_util.h"
#include "gfx/imgutil.h"
#include "gfx/resample.h"
#include "launch/consoles.h"
#include "launch/discimage.h"
#include "launch/launch_support.h"
#include "library/missing.h"
#include "library/stop.h"
#include "platform/self.h"
#include "screens/home_rig.h"
#include "screens/settings.h"
#include "screens/settings_rig.h"
#include "shell/merge.h"
#include "support/iso_builder.h"
#include "support/pictures.h"
#include "support/scripted_dialog.h"
#include "support/system_doubles.h"
#include "ui/modal_result.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A valid PNG icon of one colour.
std::string png_icon(uint32_t w, uint32_t h, uint8_t r = 200, uint8_t g = 100, uint8_t b = 50) {
    RgbaImage img(w, h);
    for (size_t i = 0; i < img.pixels.size(); i += 4) {
        img.pixels[i] = r;
        img.pixels[i + 1] = g;
        img.pixels[i + 2] = b;
        img.pixels[i + 3] = 255;
    }
    return encode_png(img).value();
}

// Carries out a Settings row, as Accept on it does.
void activate_row(App& app, std::string_view label) {
    auto [page, item] = settings_test::row_of(label);
    open_settings(app, page);
    app.settings.item = item;
    app.settings.in_items = true;
    activate_setting(app);
}

// The launcher at <files>/bin, a home folder of its own with no emulator anywhere, and the dialogs
// answered from a queue.
struct AddRig {
    // Built from top to bottom: the folders, then the environment pointing into them, then the
    // dialogs, and the launcher's rig last. So the launcher comes up with HOME already replaced
    // and the Windows folders unset, and these are put back only after the rig is gone.
    TempDir files, home;
    ScopedEnv home_env{"HOME", home.path()};
    ScopedEnv profile{"USERPROFILE", std::nullopt};
    ScopedEnv program_files{"ProgramFiles", std::nullopt};
    ScopedEnv program_files86{"ProgramFiles(x86)", std::nullopt};
    ScopedEnv local{"LOCALAPPDATA", std::nullopt};
    QueuedDialogs dialogs;
    home_test::HomeRig rig;

    explicit AddRig(Config config = home_test::home_config()) : rig(std::move(config)) {
        // The built-in emulators are looked for next to the launcher, so from here on that is
        // files/bin/emulators. The override would outlast the rig, hence the destructor.
        override_own_executable(normalize_path(files / "bin/UrvoLauncher"));
    }
    ~AddRig() { restore_own_executable(); }
    App& app() { return rig.app(); }

    // Takes the path below the emulators folder: "rpcs3/rpcs3" becomes bin/emulators/rpcs3/rpcs3.
    // The file holds only a few letters, since the tests look at whether the program is found and
    // the launch set up.
    void builtin(const std::string& program) { write_file_at(files / ("bin/emulators/" + program), "ELF"); }
    static void write_file_at(const std::string& host, const std::string& bytes) {
        fs::create_directories(fs::path(host).parent_path());
        write_text(host, bytes);
    }
    std::string iso(const std::string& name, const std::string& sfo, const std::optional<std::string>& icon) {
        write_file_at(files / name, iso::ps3_image(sfo, icon));
        return files / name;
    }
    // Adds the game, and lets the cover made on a worker arrive.
    void add(std::string_view kind, bool folder, const std::string& answer) {
        // The answer has to be queued first: add_console_game opens the dialog and takes it before
        // it returns. A test that needs to look at the time before the cover is there calls
        // add_console_game itself.
        dialogs.answer(answer);
        add_console_game(app(), kind, folder);
        EXPECT_TRUE(settle_picture_jobs(app()));
    }
    std::string toast() { return app().toast ? app().toast->text : ""; }
    // What is left of the toast's time by the launcher's clock; a toast must be there. The tests
    // compare exact values, so the clock must not move between the toast and this call.
    std::chrono::milliseconds toast_lifetime() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(app().toast->deadline - mono_now());
    }
    std::vector<std::chrono::milliseconds> pending_timers() {
        std::vector<std::chrono::milliseconds> out;
        for (const Timer& t : app().timers)
            if (t.kind == TimerKind::PendingLaunch)
                out.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(t.deadline - mono_now()));
        return out;
    }
    std::string saved() { return read_saved(rig.data / "config.json"); }
};

TEST(ConsoleAdd, DiscImageWithTitleAndIcon) {
    AddRig a;
    a.builtin("rpcs3/rpcs3");
    // The title has two spaces and a small first letter on purpose: a name taken from the disc is
    // not tidied, while one made from a file name is, as with moon_walker.iso giving Moon Walker
    // elsewhere.
    const std::string image = a.iso("moon_walker.iso", iso::game_sfo("moon walker  II", "BLES01234"), png_icon(320, 176));
    a.app().modal = open_menu_at(ModalPurpose::AddGamesMenu, {{"PS3 game...", "ps3_iso"}}, 0, 0);
    a.dialogs.answer(image);
    // Button 0 is the menu's only entry, "ps3_iso"; applying the result opens the file dialog, so
    // the image has to be queued by now.
    apply_modal_result(a.app(), ModalResult::button_chosen(0));
    ASSERT_TRUE(settle_picture_jobs(a.app()));

    ASSERT_EQ(a.app().config.games.size(), 1u);
    const GameEntry& g = a.app().config.games[0];
    EXPECT_EQ(g.name, "moon walker  II") << "the disc's own title, as it stands";
    EXPECT_EQ(g.description, "BLES01234");
    EXPECT_EQ(g.kind, "ps3");
    EXPECT_EQ(g.source, "manual");
    EXPECT_EQ(g.path, normalize_path(image));
    // Stored in the one form of every stored path, though the data folder came from HOME.
    EXPECT_EQ(g.cover, normalize_path(a.rig.data / ("covers/" + g.id + ".png")));
    EXPECT_EQ(g.cover.find('/'), std::string::npos) << g.cover;
    auto cover = load_image(g.cover);
    ASSERT_TRUE(cover.has_value());
    EXPECT_EQ(cover->width, 580u);
    EXPECT_EQ(cover->height, 780u);
    EXPECT_EQ(a.dialogs.args(0), "--file-selection\n--title=Choose a PS3 game (.iso)\n--filename=" + a.home.path() +
                                     "/\n--file-filter=PS3 disc image | *.[iI][sS][oO]\n--file-filter=All files | *\n");

    EXPECT_EQ(a.toast(), "Added moon walker  II - starting it...");
    EXPECT_EQ(a.toast_lifetime(), 3000ms);
    EXPECT_EQ(a.rig.heard(), std::set<std::string>{"notify"});
    EXPECT_EQ(a.app().launch.pending_launch_id, g.id);
    // The game does not start at once: its id waits in pending_launch_id until this one timer of
    // 900 ms runs out, well inside the toast's 3000 ms.
    EXPECT_EQ(a.pending_timers(), std::vector<std::chrono::milliseconds>{900ms});
    EXPECT_EQ(a.app().config.last_dir, normalize_path(a.files.path()));
    EXPECT_NE(a.saved().find("\"description\": \"BLES01234\""), std::string::npos);
    EXPECT_EQ(a.app().home.home_tiles.at(a.app().home.selected_tile).id, g.id);
}

// The cover is decoded, blurred and written on a worker: Home goes on answering meanwhile, and the
// game's tile shows the cover once it is there.
TEST(ConsoleAdd, TheCoverIsMadeOnAWorkerWhileHomeAnswers) {
    AddRig a(home_test::home_config(home_test::numbered_games(3)));
    a.builtin("rpcs3/rpcs3");
    const std::string image = a.iso("moon.iso", iso::game_sfo("Moon Walker", "BLES00001"), png_icon(320, 176));
    // Keeps the jobs given to workers instead of running them, so the test can look at the moment
    // between the game being added and its cover being made.
    RecordedWorkers workers;
    a.dialogs.answer(image);
    add_console_game(a.app(), "ps3", false);

    ASSERT_EQ(a.app().config.games.size(), 4u);
    const std::string id = a.app().config.games.back().id;
    // The entry has no cover path until the file exists, so nothing points at a picture that is
    // not there.
    EXPECT_EQ(a.app().config.games.back().cover, "");
    EXPECT_EQ(a.toast(), "Added Moon Walker - starting it...");
    EXPECT_FALSE(fs::exists(a.rig.data / "covers")) << "nothing written before the worker ran";
    ASSERT_EQ(workers.count(), 1u);
    const size_t added_tile = a.app().home.selected_tile;
    ASSERT_EQ(a.app().home.home_tiles.at(added_tile).id, id);
    home_input(a.app(), Action::Right);
    EXPECT_EQ(a.app().home.selected_tile, added_tile + 1) << "Home answers while the cover is made";
    home_input(a.app(), Action::Left);

    // Running the job is half of it: settle_picture_jobs then lets the result arrive, and the
    // entry, the saved file and the tile are looked at after that.
    workers.run_on_thread(0);
    ASSERT_TRUE(settle_picture_jobs(a.app()));
    const std::string target = normalize_path(a.rig.data / ("covers/" + id + ".png"));
    EXPECT_EQ(find_game(a.app().config.games, id)->cover, target);
    // dump() puts the path in quotes and doubles its backslashes, which is how it stands in the
    // file; the bare path would not be found.
    EXPECT_NE(a.saved().find("\"cover\": " + nlohmann::json(target).dump()), std::string::npos)
        << "the cover is saved with the game, as it is kept";
    HomeTile& tile = a.app().home.home_tiles.at(a.app().home.selected_tile);
    ASSERT_EQ(tile.id, id);
    EXPECT_FALSE(tile.art_requested) << "the tile asks for its pictures again";
    // The newest game leads the row; without a background of its own it shows its cover inside.
    ASSERT_TRUE(tile.featured);
    draw_with_pictures([&] { tile_face(a.app(), tile, 1); });
    ASSERT_TRUE(tile.inset_image);
    EXPECT_EQ(tile.inset_image->width, 250u);
    EXPECT_EQ(tile.inset_image->height, 340u);
}

// The last version stored a made cover as the data folder's host path joined with backslashes
// (/home/u\.urvo_launcher\covers\x.png): a config.json of then still shows it.
TEST(ConsoleAdd, ACoverStoredInTheLastVersionsMixedFormStillShows) {
    AddRig a;
    const std::string mixed = a.rig.data.path() + "\\covers\\0123456789ab.png";
    const std::string icon = png_icon(64, 64);
    // The backslashes of the mixed path must be read as folder separators here as well: the next
    // check finds the file in covers, not under one long name with backslashes in it.
    ASSERT_TRUE(make_disc_cover(std::span(reinterpret_cast<const uint8_t*>(icon.data()), icon.size()), mixed));
    ASSERT_TRUE(fs::exists(a.rig.data / "covers/0123456789ab.png"));
    nlohmann::json old = {{"games",
                           {{{"id", "0123456789ab"}, {"name", "Moon Walker"}, {"path", "C:\\Games\\moon.iso"},
                             {"kind", "ps3"}, {"source", "manual"}, {"cover", mixed}, {"added", 1700000000}}}}};
    write_text(a.rig.data / "config.json", old.dump(2));
    Config read = home_test::home_config();
    ASSERT_TRUE(load_config(read, a.rig.data / "config.json"));
    ASSERT_EQ(read.games.size(), 1u);
    EXPECT_EQ(read.games[0].cover, mixed) << "read as it was written";
    a.app().config = std::move(read);
    rebuild_home_tiles(a.app(), std::nullopt);
    HomeTile& tile = a.app().home.home_tiles.at(0);
    ASSERT_EQ(tile.id, "0123456789ab");
    ASSERT_TRUE(tile.featured);
    draw_with_pictures([&] { tile_face(a.app(), tile, 1); });
    ASSERT_TRUE(tile.inset_image) << "the cover shows";
    EXPECT_EQ(tile.inset_image->width, 250u);
}

// A game that went from the library before its cover was written leaves no cover behind.
TEST(ConsoleAdd, ACoverForAGameRemovedMeanwhileIsNotKept) {
    AddRig a;
    a.builtin("rpcs3/rpcs3");
    const std::string image = a.iso("moon.iso", iso::game_sfo("Moon Walker", "BLES00001"), png_icon(64, 64));
    RecordedWorkers workers;
    a.dialogs.answer(image);
    add_console_game(a.app(), "ps3", false);
    ASSERT_EQ(workers.count(), 1u);
    a.app().config.games.clear();
    workers.run_on_thread(0);
    ASSERT_TRUE(settle_picture_jobs(a.app()));
    // is_empty throws for a folder that is not there, so this also shows that the folder was made
    // and only the picture is absent.
    EXPECT_TRUE(fs::is_empty(a.rig.data / "covers"));
}

TEST(ConsoleAdd, GameFolderPickedAboveOrAtPs3Game) {
    // Both picks reach the same PARAM.SFO and icon, and the path is kept as picked. Without a
    // TITLE the name comes from the picked folder: moon_walker_disc gives "Moon Walker Disc",
    // PS3_GAME gives "PS3 GAME". That is not a failed read, so the toast has no hint, and TITLE_ID
    // still fills the description.
    struct Case {
        const char* name;
        std::string pick;  // below the disc folder
        std::string sfo;
        std::string expected_name;
    } cases[] = {
        {"the folder holding PS3_GAME", "", iso::game_sfo("Moon Walker", "BLUS30001"), "Moon Walker"},
        {"PS3_GAME itself", "/PS3_GAME", iso::game_sfo("Moon Walker", "BLUS30001"), "Moon Walker"},
        {"no TITLE: the folder's cleaned name, no hint", "", iso::param_sfo({{"TITLE_ID", 0x0204, "BLUS30001"}}),
         "Moon Walker Disc"},
        {"no TITLE at PS3_GAME", "/PS3_GAME", iso::param_sfo({{"TITLE_ID", 0x0204, "BLUS30001"}}), "PS3 GAME"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddRig a;
        a.builtin("rpcs3/rpcs3.exe");
        const std::string disc = a.files / "moon_walker_disc";
        AddRig::write_file_at(disc + "/PS3_GAME/PARAM.SFO", c.sfo);
        AddRig::write_file_at(disc + "/PS3_GAME/ICON0.PNG", png_icon(64, 64));
        a.add("ps3", true, disc + c.pick);
        ASSERT_EQ(a.app().config.games.size(), 1u);
        const GameEntry& g = a.app().config.games[0];
        EXPECT_EQ(g.path, normalize_path(disc + c.pick));
        EXPECT_EQ(g.name, c.expected_name);
        EXPECT_EQ(g.description, "BLUS30001");
        EXPECT_TRUE(fs::exists(host_path(g.cover).value_or("")));
        EXPECT_EQ(a.toast(), "Added " + c.expected_name + " - starting it...");
        EXPECT_NE(a.dialogs.args(0).find("--directory\n"), std::string::npos);
    }
}

TEST(ConsoleAdd, UnreadableGamesAreAddedUnderTheirFileNameWithAHint) {
    // A title that cannot be read is no reason to refuse the game: it is added, and the hint only
    // goes between the name and the end of the toast.
    const std::string hint =
        " (could not read the game's title - an encrypted disc image needs its .dkey file next to it, with the same "
        "name)";
    AddRig a;
    a.builtin("rpcs3/rpcs3");
    AddRig::write_file_at(a.files / "moon_walker.iso", std::string(40000, 'x'));
    a.add("ps3", false, a.files / "moon_walker.iso");
    ASSERT_EQ(a.app().config.games.size(), 1u);
    EXPECT_EQ(a.app().config.games[0].name, "Moon Walker");
    EXPECT_EQ(a.app().config.games[0].cover, "");
    EXPECT_EQ(a.toast(), "Added Moon Walker" + hint + " - starting it...");

    // A folder whose PARAM.SFO is damaged: its icon is not used either.
    AddRig::write_file_at(a.files / "sky_race/PS3_GAME/PARAM.SFO", "not a parameter file");
    // A good icon next to the damaged file, so that the missing cover can only come from the
    // PARAM.SFO.
    AddRig::write_file_at(a.files / "sky_race/PS3_GAME/ICON0.PNG", png_icon(64, 64));
    a.add("ps3", true, a.files / "sky_race");
    ASSERT_EQ(a.app().config.games.size(), 2u);
    EXPECT_EQ(a.app().config.games[1].name, "Sky Race");
    EXPECT_EQ(a.app().config.games[1].cover, "");
    EXPECT_EQ(a.toast(), "Added Sky Race" + hint + " - starting it...");
    EXPECT_FALSE(fs::exists(a.rig.data / "covers"));
}

TEST(ConsoleAdd, AnIconPastFourMiBMakesNoCover) {
    AddRig a;
    a.builtin("rpcs3/rpcs3");
    std::string icon = png_icon(64, 64);
    // (4 << 20) + 1 is 4,194,305 bytes, one over the limit. The decoding check below rules out
    // that the padding itself spoils the picture.
    icon.resize((4u << 20) + 1, '\0');  // still a valid picture, with padding behind it
    ASSERT_TRUE(decode_image(std::span(reinterpret_cast<const uint8_t*>(icon.data()), icon.size()), ""));
    AddRig::write_file_at(a.files / "disc/PS3_GAME/PARAM.SFO", iso::game_sfo("Moon Walker", "BLES00001"));
    AddRig::write_file_at(a.files / "disc/PS3_GAME/ICON0.PNG", icon);
    a.add("ps3", true, a.files / "disc");
    ASSERT_EQ(a.app().config.games.size(), 1u);
    EXPECT_EQ(a.app().config.games[0].name, "Moon Walker");
    EXPECT_EQ(a.app().config.games[0].cover, "");
    EXPECT_EQ(a.toast(), "Added Moon Walker - starting it...");
}

TEST(ConsoleAdd, TheSameGameTwiceStartsTheOneInTheLibrary) {
    AddRig a;
    a.builtin("rpcs3/rpcs3");
    const std::string image = a.iso("Moon.iso", iso::game_sfo("Moon Walker", "BLES00001"), png_icon(64, 64));
    a.add("ps3", false, image);
    ASSERT_EQ(a.app().config.games.size(), 1u);
    const std::string id = a.app().config.games[0].id;
    // The id, the cover's time and the saved text are kept to show that the second pick reuses the
    // entry and writes neither file again.
    const auto cover_time = fs::last_write_time(host_path(a.app().config.games[0].cover).value());
    const std::string saved = a.saved();
    // Clears what the first pick left, the sounds heard included, so that the checks below see
    // only the second one.
    a.app().timers.clear();
    a.app().launch.pending_launch_id.reset();
    a.rig.heard();

    // The same file written another way: other letter case, forward slashes.
    std::string other = normalize_path(image);
    for (char& c : other) c = c == '\\' ? '/' : char(std::toupper(static_cast<unsigned char>(c)));
    a.add("ps3", false, other);
    EXPECT_EQ(a.app().config.games.size(), 1u);
    EXPECT_EQ(a.toast(), "That game is already in your library - starting it");
    EXPECT_EQ(a.toast_lifetime(), 2500ms);
    EXPECT_TRUE(a.rig.heard().empty());
    EXPECT_EQ(a.app().launch.pending_launch_id, id);
    EXPECT_EQ(a.pending_timers(), std::vector<std::chrono::milliseconds>{900ms});
    EXPECT_EQ(a.saved(), saved) << "nothing is saved";
    EXPECT_EQ(fs::last_write_time(host_path(a.app().config.games[0].cover).value()), cover_time);

    fs::remove_all(a.files / "bin");  // no emulator now
    a.app().timers.clear();
    a.add("ps3", false, image);
    EXPECT_EQ(a.toast(), "That game is already in your library");
    EXPECT_EQ(a.toast_lifetime(), 4500ms);
    EXPECT_TRUE(a.pending_timers().empty());
    EXPECT_EQ(a.dialogs.shown(), 3) << "no program dialog for a game already there";
}

TEST(ConsoleAdd, IgnoredPathsAndTheHomeTab) {
    // Home leaves Recent and Favourites for All when a game is added, and stays where it is on
    // Consoles and All; the view in the config follows the tab.
    struct Case {
        std::string tab, after;
    } cases[] = {{"recent", "all"}, {"favourites", "all"}, {"consoles", "consoles"}, {"all", "all"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tab);
        Config config = home_test::home_config();
        config.view = c.tab;
        AddRig a(config);
        a.builtin("xenia/xenia");
        const std::string game = a.files / "Halo/default.xex";
        AddRig::write_file_at(game, "XEX2");
        // The second entry is the game's own path, put in upper case below. Adding the game takes
        // it off the list whatever its letter case, and the entry of the other game stays.
        a.app().config.ignored_paths = {"C:\\Other\\game.exe", normalize_path(game)};
        for (char& ch : a.app().config.ignored_paths[1]) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        a.add("xbox360", false, game);
        EXPECT_EQ(a.app().config.ignored_paths, std::vector<std::string>{"C:\\Other\\game.exe"});
        EXPECT_EQ(a.app().home.home_tab, c.after);
        EXPECT_EQ(a.app().config.view, c.after);
        EXPECT_EQ(a.toast(), "Added Default - starting it...") << "an .xex gets no disc check";
        EXPECT_EQ(a.app().config.games.at(0).kind, "xbox360");
    }
}

TEST(ConsoleAdd, XboxImagesWithoutTheDiscMarkGetAHint) {
    AddRig a;
    a.builtin("xenia/xenia_canary");
    AddRig::write_file_at(a.files / "halo_3.iso", std::string(1000, 'x'));
    a.add("xbox360", false, a.files / "halo_3.iso");
    EXPECT_EQ(a.toast(), "Added Halo 3 (this ISO does not look like an Xbox disc image) - starting it...");
    EXPECT_NE(a.dialogs.args(0).find("--title=Choose an Xbox 360 game\n"), std::string::npos);
    EXPECT_EQ(a.app().config.games.at(0).cover, "");
}

TEST(ConsoleAdd, WithoutAnyEmulatorTheUserIsAskedForOne) {
    AddRig a;
    const std::string image = a.iso("moon.iso", iso::game_sfo("Moon Walker", "BLES00001"), std::nullopt);
    // A path to a program that is gone counts as no emulator. It is still in the config after the
    // cancelled dialog: cancelling does not wipe it.
    a.app().config.rpcs3_path = "\\gone\\rpcs3.exe";
    a.dialogs.answer(image);
    a.dialogs.cancel();  // the program dialog
    add_console_game(a.app(), "ps3", false);

    EXPECT_EQ(a.app().config.games.size(), 1u) << "the game stays in the library";
    // The line names the folder next to this very program, as the system writes it.
    EXPECT_NE(launcher_log().find(" WARNING The built-in RPCS3 is missing (" + a.files / "bin/emulators/rpcs3" +
                                  " next to UrvoLauncher)\n"),
              std::string::npos)
        << launcher_log();
    EXPECT_EQ(a.dialogs.shown(), 2);
    EXPECT_EQ(a.toast(), "Added Moon Walker. Choose the RPCS3 program in Settings before you play.");
    EXPECT_EQ(a.toast_lifetime(), 7000ms);
    EXPECT_EQ(a.rig.heard(), (std::set<std::string>{"error", "notify"}));
    EXPECT_FALSE(a.app().launch.pending_launch_id.has_value());
    EXPECT_TRUE(a.pending_timers().empty());
    EXPECT_EQ(a.app().config.rpcs3_path, "\\gone\\rpcs3.exe");

    // Chosen in the dialog: the game starts.
    AddRig b;
    const std::string other = b.iso("sky.iso", iso::game_sfo("Sky Race", "BLES00002"), std::nullopt);
    AddRig::write_file_at(b.files / "emu/rpcs3", "ELF");
    b.dialogs.answer(other);
    b.dialogs.answer(b.files / "emu/rpcs3");
    add_console_game(b.app(), "ps3", false);
    EXPECT_EQ(b.app().config.rpcs3_path, normalize_path(b.files / "emu/rpcs3"));
    EXPECT_EQ(b.toast(), "Added Sky Race - starting it...");
}

// The program chooser has the same title wherever it opens: from Settings, and when a game is
// added with no emulator anywhere, where the toast and the log line tell why it opened.
TEST(ConsoleAdd, TheProgramChoosersTitleIsTheSameFromEveryPlace) {
    // Each case runs on a rig of its own, with no emulator in place. `open` may show the game's
    // dialog first, so the title is read from the last dialog shown.
    struct Case {
        const char* place;
        std::function<void(AddRig&)> open;
        const char* title;
    } cases[] = {
        {"the RPCS3 row of Settings", [](AddRig& a) { activate_row(a.app(), "PS3 emulator program (RPCS3)"); },
         "Choose the RPCS3 program"},
        {"the Xenia row of Settings", [](AddRig& a) { activate_row(a.app(), "Xbox 360 emulator program (Xenia)"); },
         "Choose the Xenia program"},
        {"a PS3 disc image added",
         [](AddRig& a) {
             a.add("ps3", false, a.iso("moon.iso", iso::game_sfo("Moon Walker", "BLES00001"), std::nullopt));
         },
         "Choose the RPCS3 program"},
        {"a PS3 game folder added",
         [](AddRig& a) {
             AddRig::write_file_at(a.files / "Moon/PS3_GAME/PARAM.SFO", iso::game_sfo("Moon Walker", "BLES00001"));
             a.add("ps3", true, a.files / "Moon");
         },
         "Choose the RPCS3 program"},
        {"an Xbox 360 game added",
         [](AddRig& a) {
             AddRig::write_file_at(a.files / "halo.xex", "XEX2");
             a.add("xbox360", false, a.files / "halo.xex");
         },
         "Choose the Xenia program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        AddRig a;
        c.open(a);
        const int shown = a.dialogs.shown();
        ASSERT_GE(shown, 1);
        const std::string args = a.dialogs.args(shown - 1);
        EXPECT_NE(args.find(std::string("--title=") + c.title + "\n"), std::string::npos) << args;
    }
}

// A Linux install puts the emulator on PATH (a distribution's package, an AppImage linked into a
// bin folder): games are added and started through it, and nobody is asked for a program.
TEST(ConsoleAdd, TheEmulatorOnPathIsUsedBeforeTheUserIsAsked) {
    struct Case {
        const char* kind;
        const char* program;
        const char* file;
        const char* toast;
    } cases[] = {{"ps3", "rpcs3", "moon.iso", "Added Moon Walker - starting it..."},
                 {"xbox360", "xenia_canary", "moon.xex", "Added Moon - starting it..."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        AddRig a;
        TempDir bin;
        // PATH is swapped below, so it must keep the folder of the scripted dialogs, or the game
        // could not be asked for. The program gets its execute bits here, unlike the built-in
        // ones.
        AddRig::write_file_at(bin / c.program, "#!/bin/sh\n");
        ::chmod((bin / c.program).c_str(), 0755);
        // A folder given relative to the working folder is never looked in.
        ScopedEnv path("PATH", "relative/bin:" + bin.path() + ":" + a.dialogs.folder());
        // The Xbox case gets the same disc bytes under an .xex name. Its toast says Moon, from the
        // file name, and not Moon Walker: the title inside is not read for that kind.
        const std::string game = a.iso(c.file, iso::game_sfo("Moon Walker", "BLES00001"), std::nullopt);
        a.add(c.kind, false, game);
        EXPECT_EQ(a.dialogs.shown(), 1) << "only the game was asked for";
        EXPECT_EQ(a.toast(), c.toast);
        EXPECT_EQ(a.pending_timers().size(), 1u);
        EXPECT_EQ(emulator_program(a.app().config, c.kind), from_host_path(bin / c.program));
        EXPECT_EQ(emulator_setting(a.app().config, c.kind), "") << "PATH is asked again each time";
        EXPECT_EQ(launcher_log().find("is missing"), std::string::npos);
        // The built-in copy still comes first.
        a.builtin(std::string(emulator_info(c.kind).folder) + "/" + c.program);
        EXPECT_EQ(emulator_program(a.app().config, c.kind),
                  normalize_path(a.files / ("bin/emulators/" + std::string(emulator_info(c.kind).folder) + "/" +
                                            c.program)));
    }
}

TEST(ConsoleAdd, AnRpcs3InDownloadsIsFoundAndKept) {
    AddRig a;
    AddRig::write_file_at(a.home / "Downloads/RPCS3/rpcs3", "ELF");
    const std::string image = a.iso("moon.iso", iso::game_sfo("Moon Walker", "BLES00001"), std::nullopt);
    a.app().config.rpcs3_path = "\\gone\\rpcs3.exe";
    a.add("ps3", false, image);
    EXPECT_EQ(a.app().config.rpcs3_path, normalize_path(a.home / "Downloads/RPCS3/rpcs3"));
    // One backslash in the path is two in the JSON file and four in this literal.
    EXPECT_NE(a.saved().find("Downloads\\\\RPCS3\\\\rpcs3"), std::string::npos);
    EXPECT_EQ(a.dialogs.shown(), 1);
    EXPECT_EQ(a.toast(), "Added Moon Walker - starting it...");
}

TEST(ConsoleAdd, ACancelledDialogChangesNothing) {
    AddRig a;
    a.dialogs.cancel();
    add_console_game(a.app(), "ps3", false);
    EXPECT_TRUE(a.app().config.games.empty());
    EXPECT_FALSE(a.app().toast.has_value());
    EXPECT_EQ(a.app().config.last_dir, "");
    // Saves are written in the background; without waiting, a wrong save could still be on its way
    // when the file is looked for.
    wait_for_saves();
    EXPECT_FALSE(fs::exists(a.rig.data / "config.json"));
}

TEST(ConsoleAdd, AScanKeepsTheGameAndMarksItMissingOnceItsImageIsGone) {
    AddRig a;
    a.builtin("rpcs3/rpcs3");
    const std::string image = a.iso("moon.iso", iso::game_sfo("Moon Walker", "BLES00001"), std::nullopt);
    a.add("ps3", false, image);
    // A copy, not a reference: merging may change the list, and the entry must be compared with
    // what it was before.
    const GameEntry added = a.app().config.games.at(0);
    // A scan that found no new game: only `missing` is filled, from this one id and path, so the
    // merge shows what it does to a game added by hand.
    auto scan = [&] {
        ScanResult result;
        result.missing = find_missing_games({{added.id, added.path}}, never_stop());
        merge_scan_result(a.app(), std::move(result));
    };
    scan();
    ASSERT_EQ(a.app().config.games.size(), 1u);
    EXPECT_EQ(a.app().config.games[0], added);
    EXPECT_EQ(a.app().missing.count(added.id), 0u);
    fs::remove(image);
    scan();
    ASSERT_EQ(a.app().config.games.size(), 1u);
    EXPECT_EQ(a.app().missing.at(added.id), "file");
}

// ---- The cover ----

std::optional<RgbaImage> cover_of(const std::string& icon, const std::string& target) {
    // An empty answer means the cover was refused, could not be written, or could not be read
    // back. The file is loaded again so that the checks see what was stored.
    if (!make_disc_cover(std::span(reinterpret_cast<const uint8_t*>(icon.data()), icon.size()), target))
        return std::nullopt;
    return load_image(target);
}

// Four bytes per pixel, rows from the top: (290, 320) in a cover 580 wide begins at byte (320 *
// 580 + 290) * 4 = 743560. The caller keeps x and y inside the picture.
std::array<int, 4> pixel(const RgbaImage& img, uint32_t x, uint32_t y) {
    const uint8_t* p = &img.pixels[(size_t(y) * img.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

void expect_near(std::array<int, 4> got, std::array<int, 4> want) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[size_t(c)], want[size_t(c)], 1) << "channel " << c;
}

TEST(DiscCover, ASolidWideIcon) {
    TempDir dir;
    // The icon is scaled to 540 wide: 176 * 540 / 320 = 297 rows, with 20 columns of background on
    // either side. The background is the icon's own colour times 0.55: 200, 100, 50 give 110, 55,
    // 27. One colour blurs to itself, so the values can be worked out by hand.
    auto cover = cover_of(png_icon(320, 176), dir / "covers/wide.png");
    ASSERT_TRUE(cover.has_value());
    EXPECT_EQ(cover->width, 580u);
    EXPECT_EQ(cover->height, 780u);
    expect_near(pixel(*cover, 290, 320), {200, 100, 50, 255});  // the icon: 540 x 297 at y 171
    expect_near(pixel(*cover, 290, 700), {110, 55, 27, 255});   // the darkened background
    expect_near(pixel(*cover, 290, 170), {110, 55, 27, 255});
    expect_near(pixel(*cover, 290, 172), {200, 100, 50, 255});
    expect_near(pixel(*cover, 10, 320), {110, 55, 27, 255});
    (void)write_file(artifact_path("disc_cover_wide.png"), read_text(dir / "covers/wide.png"));
}

TEST(DiscCover, ASquareIconSitsAtFifty) {
    TempDir dir;
    auto cover = cover_of(png_icon(64, 64, 40, 160, 240), dir / "square.png");
    ASSERT_TRUE(cover.has_value());
    // A square icon fills 540 x 540, rows 50 to 589; 49 and 590 are the first background rows
    // outside. The darkened values are 40, 160, 240 times 0.55, that is 22, 88, 132.
    expect_near(pixel(*cover, 290, 49), {22, 88, 132, 255});
    expect_near(pixel(*cover, 290, 50), {40, 160, 240, 255});
    expect_near(pixel(*cover, 290, 589), {40, 160, 240, 255});
    expect_near(pixel(*cover, 290, 590), {22, 88, 132, 255});
}

TEST(DiscCover, WhatCannotBeACover) {
    TempDir dir;
    // Seven pixels on either side are too few; a width of 8 is accepted, as the thin icon further
    // down shows.
    EXPECT_FALSE(cover_of(png_icon(7, 100), dir / "a.png"));
    EXPECT_FALSE(cover_of(png_icon(100, 7), dir / "b.png"));
    EXPECT_FALSE(cover_of("not a picture", dir / "c.png"));
    EXPECT_FALSE(cover_of("", dir / "d.png"));
    write_text(dir / "in the way", "x");
    EXPECT_FALSE(cover_of(png_icon(64, 64), dir / "in the way/e.png"));
}

// What the cover was before only the visible rows were made: everything scaled, then cut.
RgbaImage scale_then_cut(const RgbaImage& icon) {
    // The larger factor wins, so the picture covers the whole 145 x 195 area and is cut, not
    // padded. For the 40 x 400 icon: max(3.625, 0.4875) = 3.625, giving 145 x 1450.
    double s = std::max(145.0 / icon.width, 195.0 / icon.height);
    // Rounded up so that no edge is left uncovered; the 1e-6 keeps a product a hair above a whole
    // number from gaining a row or column.
    uint32_t sw = std::max<uint32_t>(145, uint32_t(std::ceil(icon.width * s - 1e-6)));
    uint32_t sh = std::max<uint32_t>(195, uint32_t(std::ceil(icon.height * s - 1e-6)));
    RgbaImage scaled = resize_image(icon, sw, sh, ResizeFilter::Triangle);
    RgbaImage crop(145, 195);
    for (uint32_t row = 0; row < 195; ++row) {
        const uint8_t* from = &scaled.pixels[(size_t(row + (sh - 195) / 2) * sw + (sw - 145) / 2) * 4];
        std::copy(from, from + 145 * 4, &crop.pixels[size_t(row) * 145 * 4]);
    }
    RgbaImage back = gaussian_blur(crop, 5.0f);
    for (size_t i = 0; i < back.pixels.size(); i += 4) {
        // Darkened to 55 percent and made opaque, so the icon stands out and its own transparency
        // does not reach the cover. The cast drops the fraction: 27.5 becomes 27.
        for (size_t c = 0; c < 3; ++c) back.pixels[i + c] = uint8_t(std::min(255.0, back.pixels[i + c] * 0.55));
        back.pixels[i + 3] = 255;
    }
    RgbaImage cover = resize_image(back, 580, 780, ResizeFilter::Triangle);
    // 400 * 540 / 40 = 5400 rows, far more than the 780 there are, so the icon starts at row 0 and
    // the rest falls off the bottom. The fixed 0 suits tall icons only; the wide one above starts
    // at 171.
    uint32_t h = uint32_t(std::round(double(icon.height) * 540 / icon.width));
    composite_over(cover, resize_image(icon, 540, h, ResizeFilter::Lanczos3), 20, 0);
    return cover;
}

TEST(DiscCover, ATallIconGivesTheSamePixelsAsScalingItAll) {
    // Each channel changes in its own way along x, y or both, with byte overflow wrapping in the
    // first two, so a row or column off by one shows. Alpha runs from 128 to 255, so the
    // background shows through and is compared too.
    RgbaImage icon(40, 400);
    for (uint32_t y = 0; y < 400; ++y)
        for (uint32_t x = 0; x < 40; ++x) {
            uint8_t* p = &icon.pixels[(size_t(y) * 40 + x) * 4];
            p[0] = uint8_t(y * 7 + x * 3);
            p[1] = uint8_t(x * 11);
            p[2] = uint8_t(255 - y / 2);
            p[3] = uint8_t(128 + (x + y) % 128);
        }
    TempDir dir;
    std::string png = encode_png(icon).value();
    auto cover = cover_of(png, dir / "tall.png");
    ASSERT_TRUE(cover.has_value());
    // Equal to the last bit, unlike the solid icons: working on only the visible rows must not
    // move a filter's sample points or rounding.
    EXPECT_TRUE(*cover == scale_then_cut(icon));
    (void)write_file(artifact_path("disc_cover_tall.png"), read_text(dir / "tall.png"));
}

TEST(DiscCover, AHugeThinIconStaysWithinMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit under the address-space limit";
#else
    // 8 x 16,384 pixels, the longest side a picture may have: a few kilobytes of PNG that scaled
    // whole would ask for ~2.4 GB.
    std::string icon = png_icon(8, 16384);
    // The threadsafe style starts the test program anew for the child instead of going on in a
    // bare fork, which matters when other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child checks the cover itself: it runs this test from its start, in folders of its own.
    auto child = [&] {
        TempDir dir;
        // 1 GiB of address space. Scaled whole, the icon would be 540 wide and 16384 * 67.5 =
        // 1,105,920 rows high, at four bytes a pixel about 2.4 GB, so the cover fails unless only
        // the visible rows are made. Set in the child, the limit does not touch the other tests.
        rlimit limit{1ull << 30, 1ull << 30};
        setrlimit(RLIMIT_AS, &limit);
        auto cover = cover_of(icon, dir / "thin.png");
        const std::array<int, 4> colour{200, 100, 50, 255};
        bool right = cover && cover->width == 580 && pixel(*cover, 290, 10) == colour &&
                     pixel(*cover, 290, 779) == colour;
        // Ends the child at once with the result as its code: 0 for a right cover, 3 for a wrong
        // or missing one; a crash gives neither.
        std::_Exit(right ? 0 : 3);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
