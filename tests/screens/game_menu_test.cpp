// The game menu's actions: store install links and the install offer, the text edits, favourites,
// pictures, a new game file with its neighbours, and the file's location. File dialogs are
// answered by a scripted dialog program; the file manager is a recorder.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/picture_jobs.h"
#include "core/pathutil.h"
#include "core/save_queue.h"
#include "gfx/imgutil.h"
#include "platform/file_manager.h"
#include "platform/fs.h"
#include "screens/browse.h"
#include "screens/details.h"
#include "screens/home_rig.h"
#include "support/scripted_dialog.h"
#include "ui/modal_result.h"

namespace {

using namespace home_test;
namespace fs = std::filesystem;

// The install link hangs on three fields together, the link, the store name and the kind, so this
// helper sets them all. The kind defaults to "pc", and a case passes another one to show that the
// same link is then turned down.
GameEntry store_game(std::string id, std::string name, std::string uri, std::string source, std::string kind = "pc") {
    GameEntry g = game(std::move(id), std::move(name));
    g.uri = std::move(uri);
    g.source = std::move(source);
    g.kind = std::move(kind);
    return g;
}

// The game menu as Home opens it on the focused tile.
struct MenuRig : HomeRig {
    // The lambda runs at once and hands the base class a finished config. Tab and games have to be
    // in place before HomeRig is constructed, since the body of this constructor runs only
    // afterwards.
    explicit MenuRig(std::vector<GameEntry> games, std::string tab = "all") : HomeRig([&] {
          Config c = home_config(std::move(games));
          c.view = std::move(tab);
          return c;
      }()) {}
    // Focuses the game's home tile and picks the menu button.
    void pick(const std::string& game_id, std::string_view button) {
        const auto& tiles = app().home.home_tiles;
        for (size_t i = 0; i < tiles.size(); ++i)
            if (tiles[i].id == game_id) select_home_tile(app(), i, false, false);
        // A game without a tile leaves the focus elsewhere, and this check then returns before the
        // menu choice can run on the wrong game. ASSERT_EQ leaves only this helper, not the
        // calling test, so the test goes on with its own checks.
        ASSERT_EQ(focused_game_id(app()), game_id);
        run_game_menu_choice(app(), button);
    }
    std::string saved() { return read_saved(data / "config.json"); }
};

// A Steam link keeps its number: rungameid/440 becomes install/440. An Epic link keeps the app
// name and has its whole query replaced, so silent=true is gone from the result. A space, a plus,
// a letter outside ASCII or a percent escape in the name gives no link, and neither does an empty
// number, an empty link, a console kind or a source that is not the store's.
TEST(GameMenu, InstallLinks) {
    const struct {
        GameEntry game;
        std::optional<std::string> link;
    } cases[] = {
        {store_game("a", "A", "steam://rungameid/440", "steam"), "steam://install/440"},
        {store_game("a", "A", "com.epicgames.launcher://apps/Fortnite.Main-2_x?action=launch&silent=true", "epic"),
         "com.epicgames.launcher://apps/Fortnite.Main-2_x?action=install"},
        {store_game("a", "A", "com.epicgames.launcher://apps/two words?action=launch", "epic"), std::nullopt},
        {store_game("a", "A", "com.epicgames.launcher://apps/a+b?action=launch", "epic"), std::nullopt},
        {store_game("a", "A", "com.epicgames.launcher://apps/caf\u00e9?action=launch", "epic"), std::nullopt},
        {store_game("a", "A", "com.epicgames.launcher://apps/fn%3Aabc?action=launch", "epic"), std::nullopt},
        {store_game("a", "A", "steam://rungameid/440", "steam", "ps3"), std::nullopt},
        {store_game("a", "A", "steam://rungameid/440", "steam", "xbox360"), std::nullopt},
        {store_game("a", "A", "steam://rungameid/440", "manual"), std::nullopt},
        {store_game("a", "A", "steam://rungameid/", "steam"), std::nullopt},
        {store_game("a", "A", "", "epic"), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(store_install_link(c.game), c.link) << c.game.uri << " " << c.game.kind;
}

TEST(GameMenu, InstallOfferOrWhyNot) {
    // Both games are marked missing below, so the difference between them is the link: 620 can be
    // turned into an install link, while the space in "a b" rules one out and leads to the error
    // toast.
    MenuRig rig({store_game("s", "Portal", "steam://rungameid/620", "steam"),
                 store_game("e", "Odd", "com.epicgames.launcher://apps/a b?action=launch", "epic")});
    App& app = rig.app();
    app.missing = {{"s", "file"}, {"e", "file"}};
    offer_store_install(app, "s");
    ASSERT_TRUE(app.modal);
    EXPECT_TRUE(rig.heard().contains("select"));
    EXPECT_EQ(app.modal->title, "Install Portal?");
    EXPECT_EQ(app.modal->purpose.tag, ModalPurpose::InstallGame);
    EXPECT_EQ(app.modal->purpose.game_id, "s");
    // get_if gives null when the dialog is of another kind, so the assertion has to come before
    // the lines are read through the pointer.
    auto* confirm = std::get_if<ConfirmKind>(&app.modal->kind);
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->lines, (std::vector<std::string>{
                                  "Portal is in your Steam library but not installed on this PC.",
                                  "URVO opens Steam to install it. When it is done the game is ready here by itself."}));
    EXPECT_EQ(confirm->confirm_label, "Open Steam");
    EXPECT_FALSE(confirm->danger);

    // The first offer's dialog is cleared so that an empty modal after the second call shows that
    // this call opened nothing.
    app.modal.reset();
    offer_store_install(app, "e");
    EXPECT_FALSE(app.modal);
    ASSERT_TRUE(app.toast);
    EXPECT_EQ(app.toast->text, "Odd - Not installed  -  install it from Epic Games");
    // The comparison is exact, so it needs mono_now() to stand still between the call and this
    // check. The rig's clock moves when a test advances it.
    EXPECT_EQ(app.toast->deadline, mono_now() + 5000ms);
    // Reading heard() also empties it. The "select" of the first offer was taken above, so this
    // sees the sounds made since then.
    EXPECT_TRUE(rig.heard().contains("error"));

    // The menu's "install" button is the same offer, for the focused game.
    rig.pick("s", "install");
    ASSERT_TRUE(app.modal);
    EXPECT_EQ(app.modal->title, "Install Portal?");
}

TEST(GameMenu, TextEditsOpenTheirDialogsAndStoreTheAnswers) {
    // Name, launch options and genres are all filled in, so each dialog below has its own text to
    // start with. The genres list is shown joined by a comma and a space.
    GameEntry g = game("a", "Moon Walker");
    g.args = "-windowed";
    g.categories = {"Action", "RPG"};
    MenuRig rig({g});
    App& app = rig.app();
    const struct {
        const char* button;
        const char* title;
        const char* initial;
        size_t limit;
        ModalPurpose::Tag tag;
    } dialogs[] = {
        {"rename", "Rename game", "Moon Walker", 120, ModalPurpose::RenameGame},
        {"args", "Launch options", "-windowed", 400, ModalPurpose::LaunchOptions},
        {"genres", "Genres", "Action, RPG", 200, ModalPurpose::Genres},
    };
    // The dialog is not cleared between rounds, so from the second round on a modal is there in
    // any case. It is the title and the tag that show the new dialog has taken the old one's
    // place.
    for (const auto& d : dialogs) {
        rig.pick("a", d.button);
        ASSERT_TRUE(app.modal) << d.button;
        EXPECT_EQ(app.modal->title, d.title);
        EXPECT_EQ(app.modal->purpose.tag, d.tag);
        EXPECT_EQ(app.modal->purpose.game_id, "a");
        const TextInputKind* input = text_input_of(*app.modal);
        ASSERT_TRUE(input);
        EXPECT_EQ(text_field_string(input->field), d.initial);
        EXPECT_EQ(input->max_chars, d.limit);
    }

    // Spaces at both ends are cut before storing. Text of spaces alone therefore becomes empty,
    // and the toast then says "cleared" instead of "saved".
    const struct {
        const char* text;
        const char* stored;
        const char* toast;
    } options[] = {{"  -nosplash -w  ", "-nosplash -w", "Launch options saved"}, {"   ", "", "Launch options cleared"}};
    for (const auto& o : options) {
        set_launch_options(app, "a", o.text);
        EXPECT_EQ(app.config.games[0].args, o.stored);
        ASSERT_TRUE(app.toast);
        EXPECT_EQ(app.toast->text, o.toast);
        EXPECT_EQ(app.toast->deadline, mono_now() + 2500ms);
        // The closing quote is part of the searched text, so a value saved with its trailing
        // spaces would not match. The second round looks for an empty pair of quotes.
        EXPECT_NE(rig.saved().find(std::string("\"args\": \"") + o.stored + "\""), std::string::npos);
    }

    // The toast of the last launch options is cleared, since the check below expects that storing
    // genres shows none.
    app.toast.reset();
    // Both the semicolon and the comma separate genres. The pieces are "Action", " RPG", "",
    // "action " and " Indie": the ends are trimmed, the empty piece is dropped, and "action" goes
    // as a repeat of "Action" in other letters, so the first spelling stays.
    set_genres(app, "a", "Action; RPG,,action , Indie");
    EXPECT_EQ(app.config.games[0].categories, (std::vector<std::string>{"Action", "RPG", "Indie"}));
    EXPECT_NE(rig.saved().find("\"Indie\""), std::string::npos);
    EXPECT_FALSE(app.toast);

    // The rename answer reaches the browser's results too.
    open_browse(app);
    // The genre filter ignores letter case: "indie" finds the game through the "Indie" stored
    // above, so this part depends on the set_genres call before it.
    app.browse.genre = "indie";
    rebuild_browse(app);
    ASSERT_EQ(app.browse.results.size(), 1u);
    rename_game(app, "a", "Sun Walker");
    EXPECT_EQ(app.config.games[0].name, "Sun Walker");
}

TEST(GameMenu, FavouritesOnAndOffTheFavouritesTab) {
    GameEntry fav = game("f", "Fav");
    fav.favourite = true;
    {
        // The rig gets a copy of the game, so taking the favourite off here does not change what
        // the second rig below starts with.
        MenuRig rig({fav, game("o", "Other")}, "favourites");
        App& app = rig.app();
        EXPECT_EQ(tile_ids(app), (std::vector<std::string>{"f", "+"}));
        rig.pick("f", "fav");
        EXPECT_FALSE(app.config.games[0].favourite);
        EXPECT_EQ(tile_ids(app), (std::vector<std::string>{"+"})) << "the shelf is rebuilt";
        ASSERT_TRUE(app.toast);
        EXPECT_EQ(app.toast->text, "Removed from favourites: Fav");
        EXPECT_EQ(app.toast->deadline, mono_now() + 2200ms);
        EXPECT_TRUE(rig.heard().contains("select"));
        EXPECT_NE(rig.saved().find("\"favourite\": false"), std::string::npos);
    }
    MenuRig rig({fav, game("o", "Other")});
    App& app = rig.app();
    // The order of the tiles is kept for comparison: away from the favourites tab a new favourite
    // changes the tile itself, not the row of tiles.
    const auto before = tile_ids(app);
    rig.pick("o", "fav");
    EXPECT_EQ(tile_ids(app), before) << "on another tab the tile stays";
    for (const HomeTile& t : app.home.home_tiles)
        if (t.id == "o") {
            // The tile carries its own copy of the flag beside the one in the config, so both must
            // change. An empty render_cache means that no picture drawn without the mark is left
            // to be shown again.
            EXPECT_TRUE(t.favourite);
            EXPECT_FALSE(t.render_cache);
        }
    EXPECT_EQ(app.toast->text, "Added to favourites: Other");
}

TEST(GameMenu, PicturesAndTheAutomaticArtwork) {
    TempDir files;
    ScriptedDialog dialog;
    MenuRig rig({game("a", "A")});
    App& app = rig.app();
    // The file has a picture's name but plain text inside, so it passes the dialog's filter and
    // fails only when it is decoded.
    write_text(files / "broken.png", "not a picture");
    auto png = encode_png(RgbaImage(4, 4));
    ASSERT_TRUE(png);
    write_text(files / "cover.png", *png);
    // Entries are planted in both cover caches so that their absence later shows they were
    // dropped. Without them the checks after the background change would pass on caches that were
    // empty from the start.
    app.details.details_cover = DetailsCover{"a", {}};
    app.browse.cover_cache["a"] = TileArt{};

    dialog.answer({files / "broken.png"});
    rig.pick("a", "cover");
    // The chosen picture is handled by a job, so its toast and its config change can be checked
    // only once the jobs have settled.
    ASSERT_TRUE(settle_picture_jobs(app));
    EXPECT_NE(dialog.args().find("--title=Cover image\n"), std::string::npos);
    // Each letter of an extension is listed in both cases, so COVER.PNG is offered as well as
    // cover.png.
    EXPECT_NE(dialog.args().find("--file-filter=Images | *.[pP][nN][gG] *.[jJ][pP][gG] *.[jJ][pP][eE][gG] "
                                 "*.[wW][eE][bB][pP] *.[bB][mM][pP]\n"),
              std::string::npos)
        << dialog.args();
    ASSERT_TRUE(app.toast);
    EXPECT_EQ(app.toast->text, "That picture could not be opened (use PNG, JPEG, WebP or BMP).");
    EXPECT_EQ(app.toast->deadline, mono_now() + 4000ms);
    EXPECT_TRUE(app.config.games[0].cover.empty());
    // Saves are queued, so the queue must be empty before looking for the file. Otherwise a save
    // still waiting would go unnoticed.
    wait_for_saves();
    EXPECT_FALSE(fs::exists(rig.data / "config.json")) << "nothing saved";

    dialog.answer({files / "cover.png"});
    rig.pick("a", "background");
    ASSERT_TRUE(settle_picture_jobs(app));
    EXPECT_EQ(app.config.games[0].background, from_host_path(files / "cover.png")) << "as the dialog gave it";
    EXPECT_FALSE(app.details.details_cover) << "every picture of the game is made again";
    EXPECT_FALSE(app.browse.cover_cache.contains("a"));
    EXPECT_NE(rig.saved().find("\"background\""), std::string::npos);

    dialog.answer({}, 1);
    rig.pick("a", "cover");
    EXPECT_TRUE(app.config.games[0].cover.empty()) << "cancelled";

    // This relies on the background set above: the automatic artwork comes back by emptying the
    // stored path.
    rig.pick("a", "reset_art");
    EXPECT_TRUE(app.config.games[0].background.empty());
    ASSERT_TRUE(app.toast);
    EXPECT_EQ(app.toast->text, "Back to the automatic artwork");
    EXPECT_EQ(app.toast->deadline, mono_now() + 2500ms);
}

// Two folders: the old one is gone, the new one holds the moved games.
struct MovedFolder {
    // The root must stay the first member, because the two paths below are built from it and
    // members are initialised in the order they are declared. The old folder is only a name and is
    // not created on disk.
    TempDir root;
    std::string old_dir = normalize_path(root / "Old Games");
    std::string new_dir = normalize_path(root / "New Games");
    MovedFolder(std::initializer_list<const char*> moved) {
        fs::create_directories(root / "New Games");
        for (const char* name : moved) write_text(root / "New Games" + "/" + name, "MZ");
    }
    // The file name serves as the game's name too. The path points into the folder that does not
    // exist, as for a game whose folder was moved.
    GameEntry at_old(std::string id, const std::string& file) {
        GameEntry g = game(std::move(id), file);
        g.path = join_path(old_dir, file);
        return g;
    }
};

// Marks each game as missing by hand, without a scan of the disk, so a test can see which marks a
// new game file takes away.
MissingMap all_missing(const App& app) {
    MissingMap m;
    for (const GameEntry& g : app.config.games) m[g.id] = "file";
    return m;
}

// The number in the toast leaves out the chosen game. With a, b and c in the new folder it says 2
// more, with a and b it says 1 more, and with a alone the bracket is left out. A neighbour moves
// only if its own file name is found in the new folder.
TEST(GameMenu, ChangeGameFileMovesTheNeighbours) {
    const struct {
        std::initializer_list<const char*> in_new_folder;
        const char* toast;
    } cases[] = {
        {{"a.exe", "b.exe", "c.exe"}, "Now using a.exe (and 2 more games from the same folder)"},
        {{"a.exe", "b.exe"}, "Now using a.exe (and 1 more game from the same folder)"},
        {{"a.exe"}, "Now using a.exe"},
    };
    for (const auto& c : cases) {
        MovedFolder f(c.in_new_folder);
        ScriptedDialog dialog;
        MenuRig rig({f.at_old("a", "a.exe"), f.at_old("b", "b.exe"), f.at_old("c", "c.exe"), game("x", "Elsewhere")});
        App& app = rig.app();
        app.missing = all_missing(app);
        // The first entry is the chosen file in other letters and must go, since the file is now
        // in use and paths are compared without regard to case. The second one has nothing to do
        // with the move and must stay.
        app.config.ignored_paths = {f.new_dir + "\\A.EXE", "C:\\Keep\\me.exe"};
        dialog.answer({f.root / "New Games/a.exe"});
        rig.pick("a", "relocate");
        EXPECT_EQ(dialog.args().find("--filename=" + *host_path(f.old_dir)), std::string::npos) << "the old folder is gone";
        EXPECT_EQ(app.config.games[0].path, join_path(f.new_dir, "a.exe"));
        ASSERT_TRUE(app.toast);
        EXPECT_EQ(app.toast->text, c.toast);
        EXPECT_EQ(app.toast->deadline, mono_now() + 3500ms);
        EXPECT_TRUE(rig.heard().contains("notify"));
        EXPECT_EQ(app.config.ignored_paths, (std::vector<std::string>{"C:\\Keep\\me.exe"}));
        // The moved games are found again; the others are still missing.
        EXPECT_FALSE(app.missing.contains("a"));
        const bool b_moved = c.in_new_folder.size() >= 2;
        EXPECT_EQ(app.missing.contains("b"), !b_moved);
        EXPECT_EQ(app.config.games[1].path, b_moved ? join_path(f.new_dir, "b.exe") : join_path(f.old_dir, "b.exe"));
        // This game is marked missing too but lies in another folder, so it is no neighbour and
        // keeps its path.
        EXPECT_EQ(app.config.games[3].path, game("x", "Elsewhere").path);
        EXPECT_NE(rig.saved().find("New Games"), std::string::npos);
    }
}

TEST(GameMenu, ChangeGameFileInTheSameFolderMovesNoNeighbours) {
    // The games' folder written in other letters is the same folder: nothing moves along, even
    // where a file of that name lies in the folder as this system spells it.
    TempDir root;
    fs::create_directories(root / "Games");
    write_text(root / "Games/a2.exe", "MZ");
    write_text(root / "Games/b.exe", "MZ");
    ScriptedDialog dialog;
    GameEntry a = game("a", "A"), b = game("b", "B");
    a.path = normalize_path(root / "GAMES/a.exe");
    b.path = normalize_path(root / "GAMES/b.exe");
    MenuRig rig({a, b});
    App& app = rig.app();
    // The neighbour is marked missing as well, so it would be a candidate for moving. Only the
    // finding that GAMES and Games are one folder keeps its path as it was.
    app.missing = all_missing(app);
    dialog.answer({root / "Games/a2.exe"});
    rig.pick("a", "relocate");
    EXPECT_EQ(app.config.games[0].path, normalize_path(root / "Games/a2.exe"));
    EXPECT_EQ(app.config.games[1].path, b.path);
    EXPECT_EQ(app.toast->text, "Now using a2.exe");
}

// A program, shortcut or script, or a disc image or .xex for any game, whatever its kind; nothing
// else. A game keeps its kind: only its file changes.
TEST(GameMenu, ChangeGameFileTakesWhatTheLauncherCanStart) {
    // The ending decides, in any letter case: GAME.XEX is taken, while folder.iso.d is refused
    // because .iso is not at its end. The last two rows show that a console game may be given a
    // disc image or a program alike.
    const struct {
        const char* kind;
        const char* chosen;
        bool taken;
    } cases[] = {
        {"pc", "notes.txt", false},
        {"pc", "folder.iso.d", false},
        {"pc", "game.iso", true},
        {"pc", "GAME.XEX", true},
        {"pc", "Game.lnk", true},
        {"pc", "run.sh", true},
        {"ps3", "notes.txt", false},
        {"ps3", "new.iso", true},
        {"xbox360", "default.xex", true},
        {"xbox360", "game.exe", true},
    };
    for (const auto& c : cases) {
        TempDir root;
        ScriptedDialog dialog;
        GameEntry g = game("g", "Game");
        g.kind = c.kind;
        g.path = normalize_path(root / "old.exe");
        MenuRig rig({g});
        App& app = rig.app();
        // Saving first gives a file to compare with: a refused choice must leave its text the
        // same, and an accepted one must change it.
        save_config(app.config);
        const std::string before = rig.saved();
        write_text(root / c.chosen, "#!/bin/sh\n");  // a native program is told by its file
        dialog.answer({root / c.chosen});
        rig.pick("g", "relocate");
        // The game's file does not exist but its folder does, so the dialog starts in that folder.
        // The slash at the end followed by the line break shows that the folder alone is passed,
        // without a file name.
        EXPECT_NE(dialog.args().find("--filename=" + root.path() + "/\n"), std::string::npos) << "beside the game";
        ASSERT_TRUE(app.toast) << c.chosen;
        const GameEntry& after = app.config.games[0];
        EXPECT_EQ(after.kind, c.kind) << c.chosen;
        if (c.taken) {
            EXPECT_EQ(after.path, normalize_path(root / c.chosen)) << c.kind << " " << c.chosen;
            EXPECT_EQ(app.toast->text, std::string("Now using ") + c.chosen);
            EXPECT_TRUE(rig.heard().contains("notify"));
            EXPECT_NE(rig.saved(), before) << c.chosen;
        } else {
            EXPECT_EQ(app.toast->text,
                      "That is not a program, shortcut or disc image URVO can start (.exe, .lnk, .url, .bat, .cmd, "
                      ".iso, .xex).");
            EXPECT_EQ(app.toast->deadline, mono_now() + 5000ms);
            EXPECT_TRUE(rig.heard().contains("error"));
            // The rig was given a copy, so g still holds the path from before the choice.
            EXPECT_EQ(after.path, g.path) << c.chosen;
            EXPECT_EQ(rig.saved(), before) << c.chosen;
        }
    }
}

// Registers itself as the file manager for as long as it lives, and takes the registration back in
// its destructor so that no pointer to a dead object remains. The registered address is that of
// this object, so it must stay where it was made.
class RecordingFileManager : public FileManagerBackend {
public:
    RecordingFileManager() { set_file_manager_backend(this); }
    ~RecordingFileManager() override { set_file_manager_backend(nullptr); }
    std::expected<void, std::string> show(std::string_view path, bool select) override {
        // The call is recorded before the failure is decided, so a failing call is listed too.
        calls.emplace_back(std::string(path), select);
        if (fail) return std::unexpected(std::string("no file manager"));
        return {};
    }
    std::vector<std::pair<std::string, bool>> calls;
    bool fail = false;
};

TEST(GameMenu, ShowFileLocation) {
    TempDir root;
    fs::create_directories(root / "Game Folder");
    write_text(root / "Game Folder/game.exe", "MZ");
    GameEntry file = game("f", "File"), folder = game("d", "Folder"), gone = game("g", "Gone");
    file.path = root / "Game Folder/game.exe";
    folder.path = root / "Game Folder/";
    gone.path = root / "Gone/game.exe";
    const std::vector<GameEntry> games = {file, folder, gone};
    RecordingFileManager fm;
    // Four ids give three calls. A file that exists is shown selected in its folder, a folder is
    // opened itself without its trailing slash, and a missing file falls back to the folder it
    // would lie in, even though that is gone as well. An unknown id makes no call.
    for (const char* id : {"f", "d", "g", "nobody"}) show_file_location(games, id);
    using Calls = std::vector<std::pair<std::string, bool>>;
    EXPECT_EQ(fm.calls, (Calls{{normalize_path(file.path), true},
                               {normalize_path(root / "Game Folder"), false},
                               {normalize_path(root / "Gone"), false}}));

    // The data folder has to be in place before the failing call, because the log that is read
    // below is written there.
    ScopedDataDir data;
    fm.fail = true;
    show_file_location(games, "f");
    EXPECT_NE(read_text(data / "launcher.log").find("ERROR Could not open folder: no file manager"), std::string::npos);
}

TEST(GameMenu, NothingWithoutAFocusedGame) {
    MenuRig rig({game("a", "A")});
    App& app = rig.app();
    // The + tile is the last one and stands for no game, so each choice below has nothing to act
    // on.
    select_home_tile(app, app.home.home_tiles.size() - 1, false, false);  // the + tile
    for (const char* id : {"play", "rename", "fav", "remove", "details", "reset_art"}) run_game_menu_choice(app, id);
    EXPECT_FALSE(app.modal);
    EXPECT_FALSE(app.toast);
    EXPECT_EQ(app.screen, Screen::Home);
    EXPECT_FALSE(app.config.games[0].favourite);

    // Unknown ids do nothing; "details" opens the page.
    select_home_tile(app, 0, false, false);
    run_game_menu_choice(app, "bogus");
    EXPECT_FALSE(app.modal);
    run_game_menu_choice(app, "details");
    EXPECT_EQ(app.screen, Screen::Details);
}

}  // namespace
