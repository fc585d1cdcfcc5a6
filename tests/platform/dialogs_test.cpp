/*
 * Runs the file dialogs against shell scripts that stand in for zenity and kdialog. A test fills a
 * FileDialog and picks with it; the script found on PATH records its arguments and prints an
 * answer, which comes back as paths with backslashes. Since PATH holds just the scripts' folder,
 * what a test installs decides which program is found. Further tests cover the presets, the
 * remembered folder, the window's size and scale, and a host that waits in the caller's place and
 * can end the dialog. The last one checks the process helpers directly.
 */
#include "platform/dialogs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "core/file_dialog.h"
#include "core/pathutil.h"
#include "platform/process.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// A folder on PATH (and the only one) holding scripted dialog programs: each records its
// arguments, one per line, prints its answer file and exits with its code.
class ScriptedDialogs {
public:
    // The members are built in the order they are declared, so the folder exists before PATH names
    // it, and PATH is restored before the folder is removed.
    ScriptedDialogs() : path_("PATH", dir_.path()) {}

    void install(const std::string& name, const std::string& answer, int code) {
        // Quoting "$@" keeps an argument with spaces on one line, and > starts the record afresh,
        // so it shows the latest run. cat is called by its full path because PATH holds no
        // ordinary tools.
        std::string script = "#!/bin/sh\n"
                             "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + dir_ / (name + ".args") + "\"\n"
                             "/bin/cat \"" + dir_ / (name + ".answer") + "\"\n"
                             "exit " + std::to_string(code) + "\n";
        // Installing again replaces the script and its answer but leaves the recorded arguments,
        // so ran() also reports a run from before the second install.
        write_text(dir_ / name, script);
        // The answer has its own file, so quotes, percent signs or a megabyte of text need no
        // escaping in the script.
        write_text(dir_ / (name + ".answer"), answer);
        ::chmod((dir_ / name).c_str(), 0755);
    }
    std::string args(const std::string& name) const { return read_text(dir_ / (name + ".args")); }
    bool ran(const std::string& name) const { return fs::exists(dir_ / (name + ".args")); }
    const std::string& folder() const { return dir_.path(); }

private:
    TempDir dir_;
    ScopedEnv path_;
};

// Builds the text a script records for these arguments: {"a", "b"} gives "a\nb\n".
std::string lines(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& s : items) out += s + "\n";
    return out;
}

TEST(FileDialog, RunsZenityWithTheDialogsArguments) {
    ScopedDataDir data;
    ScriptedDialogs programs;
    programs.install("zenity", "/home/ana/Games/a game.exe\n", 0);
    FileDialog dialog;
    dialog.set_title("Add games").set_directory("\\home\\ana\\Games").add_filter("Programs", {"exe"});
    dialog.add_filter("All files", {"*"});
    dialog.owner = 0x3a00007;
    auto chosen = pick_file(dialog);
    // The newline that ends the answer is cut, and the slashes become backslashes.
    EXPECT_EQ(chosen, "\\home\\ana\\Games\\a game.exe");
    // The owner goes out in decimal: 0x3a00007 is 60817415. The slash after Games makes zenity
    // open that folder instead of selecting an entry of that name. Each letter of an extension
    // becomes a pair, exe giving [eE][xX][eE], as the patterns are case-sensitive; a bare * stays
    // as it is.
    EXPECT_EQ(programs.args("zenity"), lines({"--file-selection", "--title=Add games", "--attach=60817415",
                                              "--filename=/home/ana/Games/", "--file-filter=Programs | *.[eE][xX][eE]",
                                              "--file-filter=All files | *"}));
}

TEST(FileDialog, CancelGivesNothing) {
    ScopedDataDir data;
    ScriptedDialogs programs;
    // Exit code 1 is how zenity reports Cancel, and all three ways of picking have to take it as
    // no choice.
    programs.install("zenity", "", 1);
    EXPECT_FALSE(pick_file(FileDialog{}).has_value());
    EXPECT_FALSE(pick_files(FileDialog{}).has_value());
    EXPECT_FALSE(pick_folder(FileDialog{}).has_value());
    programs.install("zenity", "", 0);  // OK without a choice is nothing too
    EXPECT_FALSE(pick_file(FileDialog{}).has_value());
}

TEST(FileDialog, SeveralFilesAndFolders) {
    ScopedDataDir data;
    ScriptedDialogs programs;
    // The bar in the second name matters: zenity joins several files with | unless told otherwise,
    // and the name would then be cut in two.
    programs.install("zenity", "/g/one.exe\n/g/two|pipe.lnk\n", 0);
    auto files = pick_files(FileDialog{}.add_filter("Shortcuts", {"lnk", "url"}));
    ASSERT_TRUE(files.has_value());
    EXPECT_EQ(*files, (std::vector<std::string>{"\\g\\one.exe", "\\g\\two|pipe.lnk"}));
    // The separator is a real newline, so this one argument covers two lines in the record, and in
    // the expected text as well.
    EXPECT_EQ(programs.args("zenity"),
              lines({"--file-selection", "--multiple", "--separator=\n", "--file-filter=Shortcuts | *.[lL][nN][kK] *.[uU][rR][lL]"}));

    programs.install("zenity", "/g/folder\n", 0);
    // A folder dialog drops the filter it was given; the arguments below hold none.
    EXPECT_EQ(pick_folder(FileDialog{}.set_title("Pick").add_filter("ignored", {"x"})), "\\g\\folder");
    EXPECT_EQ(programs.args("zenity"), lines({"--file-selection", "--title=Pick", "--directory"}));
}

TEST(FileDialog, FallsBackToKdialog) {
    ScopedDataDir data;
    ScriptedDialogs programs;
    // With no zenity on PATH, the search goes on to kdialog.
    programs.install("kdialog", "/g/a.png\n/g/b.PNG\n", 0);
    FileDialog dialog;
    dialog.set_title("Pictures").set_directory("\\g").add_filter("Pictures", {"png", "PNG", "jpg"});
    auto files = pick_files(dialog);
    ASSERT_TRUE(files.has_value());
    EXPECT_EQ(files->size(), 2u);
    // kdialog takes the folder and the filter by position, with the patterns ahead of the name.
    // png and PNG both become [pP][nN][gG], which is listed once, so three extensions give two
    // patterns.
    EXPECT_EQ(programs.args("kdialog"), lines({"--title", "Pictures", "--getopenfilename", "/g",
                                               "*.[pP][nN][gG] *.[jJ][pP][gG]|Pictures", "--multiple",
                                               "--separate-output"}));
    programs.install("kdialog", "/g\n", 0);
    EXPECT_EQ(pick_folder(FileDialog{}), "\\g");
    EXPECT_EQ(programs.args("kdialog"), lines({"--getexistingdirectory", ""}));
}

TEST(FileDialog, AnAnswerPastOneMebibyteIsACancel) {
    ScopedDataDir data;
    ScriptedDialogs programs;
    programs.install("kdialog", "/g/from kdialog\n", 0);  // never asked instead
    // A slash, 1048574 letters and a newline make 1048576 bytes, exactly the most that is
    // accepted.
    const std::string at_cap = "/" + std::string((1 << 20) - 2, 'a') + "\n";
    programs.install("zenity", at_cap, 0);
    auto chosen = pick_file(FileDialog{});
    ASSERT_TRUE(chosen.has_value());
    // One less than the cap, as the newline is not part of the path.
    EXPECT_EQ(chosen->size(), size_t(1 << 20) - 1);

    // One byte more turns the whole answer into a cancel; a shortened path would name some other
    // file.
    programs.install("zenity", at_cap + "x", 0);
    EXPECT_FALSE(pick_file(FileDialog{}).has_value());
    EXPECT_NE(read_text(data / "launcher.log").find(" WARNING The file dialog (zenity) answered with more than 1048576 bytes"),
              std::string::npos);

    // An answer without end: the program is ended, not read for ever.
    write_text(programs.folder() + "/zenity", "#!/bin/sh\nexec /usr/bin/yes /g/a.exe\n");
    // yes never stops writing, so this call returns only if reading stops at the cap.
    EXPECT_FALSE(pick_files(FileDialog{}).has_value());
    EXPECT_FALSE(programs.ran("kdialog"));
}

TEST(FileDialog, NoDialogProgramGivesNothingAndAWarning) {
    ScopedDataDir data;
    ScriptedDialogs programs;  // an empty PATH folder
    EXPECT_FALSE(pick_file(FileDialog{}).has_value());
    EXPECT_NE(read_text(data / "launcher.log").find(" WARNING No file dialog is available"), std::string::npos);
}

TEST(FileDialog, StartingBesideAPath) {
    FileDialog dialog;
    dialog.start_folder = "D:\\Games";
    start_beside(dialog, "game.exe");  // no folder in the path: the start stays
    EXPECT_EQ(dialog.start_folder, "D:\\Games");
    // The file name is cut off and the folder C:\Emu replaces the earlier start.
    start_beside(dialog, "C:\\Emu\\rpcs3.exe");
    EXPECT_EQ(dialog.start_folder, "C:\\Emu");
}

TEST(FileDialog, PresetsOfTheCallers) {
    FileDialog pc;
    // apply_preset fills a dialog the caller already has, while dialog_preset returns a new one.
    apply_preset(pc, DialogPurpose::AddPcGames);
    EXPECT_EQ(pc.title, "Add games");
    ASSERT_EQ(pc.filters.size(), 4u);
    EXPECT_EQ(pc.filters[0].name, "PC games");
    // Linux programs by the names their games give them, and desktop entries beside the shortcuts.
    EXPECT_EQ(pc.filters[0].extensions, (std::vector<std::string>{"bat", "cmd", "exe", "lnk", "url", "desktop",
                                                                  "AppImage", "x86_64", "x86", "sh"}));
    // The first filter joins the two that follow, programs and shortcuts, and adds bat and cmd.
    EXPECT_EQ(pc.filters[1].extensions, (std::vector<std::string>{"exe", "AppImage", "x86_64", "x86", "sh"}));
    EXPECT_EQ(pc.filters[2].extensions, (std::vector<std::string>{"lnk", "url", "desktop"}));
    EXPECT_EQ(dialog_preset(DialogPurpose::ChooseEmulator).filters[0].extensions,
              (std::vector<std::string>{"exe", "AppImage", "x86_64", "x86", "sh"}));
    EXPECT_EQ(pc.filters[3].extensions, std::vector<std::string>{"*"});
    EXPECT_EQ(dialog_preset(DialogPurpose::AddPcGames).mode, DialogMode::SeveralFiles);
    // The second argument is the emulator's name, which goes into the title.
    EXPECT_EQ(dialog_preset(DialogPurpose::ChooseEmulator, "Xenia").title, "Choose the Xenia program");
    EXPECT_EQ(dialog_preset(DialogPurpose::AddGamesFolder).mode, DialogMode::Folder);
    EXPECT_TRUE(dialog_preset(DialogPurpose::AddGamesFolder).filters.empty());
    EXPECT_EQ(dialog_preset(DialogPurpose::FirmwareFile).filters[0].extensions, (std::vector<std::string>{"pup", "PUP"}));
    // The purposes that add games store the chosen folder in last_dir; the ones in the next loop
    // must not, or picking a wallpaper would move the place where the next games are looked for.
    for (DialogPurpose p : {DialogPurpose::AddPcGames, DialogPurpose::AddGamesFolder, DialogPurpose::AddPs3DiscImage,
                            DialogPurpose::AddPs3Folder, DialogPurpose::AddXbox360Game})
        EXPECT_TRUE(dialog_preset(p).remembers_folder);
    for (DialogPurpose p : {DialogPurpose::ChooseEmulator, DialogPurpose::ProfilePicture, DialogPurpose::GameCover,
                            DialogPurpose::GameBackground, DialogPurpose::MoveGame, DialogPurpose::Wallpaper,
                            DialogPurpose::FirmwareFile})
        EXPECT_FALSE(dialog_preset(p).remembers_folder);
}

TEST(FileDialog, AddingGamesRemembersTheFolder) {
    ScopedDataDir data;
    ScriptedDialogs programs;
    Config config = default_config();
    programs.install("zenity", "/home/ana/Games/x/one.exe\n/home/ana/Other/two.exe\n", 0);
    auto chosen = show_dialog(DialogPurpose::AddPcGames, FileDialog{}, config);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->size(), 2u);
    // The folder comes from the first file chosen; the second one, in Other, has no say.
    EXPECT_EQ(config.last_dir, "\\home\\ana\\Games\\x");

    programs.install("zenity", "/pictures/wall.png\n", 0);
    chosen = show_dialog(DialogPurpose::Wallpaper, FileDialog{}, config);
    EXPECT_EQ(chosen, std::vector<std::string>{"\\pictures\\wall.png"});
    EXPECT_EQ(config.last_dir, "\\home\\ana\\Games\\x");

    programs.install("zenity", "", 1);
    // This purpose does remember its folder, but a cancelled dialog has none to store, so the old
    // value stays.
    EXPECT_FALSE(show_dialog(DialogPurpose::AddGamesFolder, FileDialog{}, config).has_value());
    EXPECT_EQ(config.last_dir, "\\home\\ana\\Games\\x");
}

TEST(FileDialog, OpensInTheFolderGivenWhenItExistsElseAtHome) {
    ScopedDataDir data;
    ScriptedDialogs programs;
    TempDir home, games;
    // Cleared so that a value from the machine running the test cannot take the place of the HOME
    // set below.
    ScopedEnv no_profile("USERPROFILE", std::nullopt);
    ScopedEnv home_env("HOME", home.path());
    write_text(games / "game.exe", "MZ");
    // The start is in the backslash form the launcher stores, and the expected folder in the
    // host's form with a slash at its end.
    const struct {
        const char* what;
        std::optional<std::string> start;
        std::string opens;  // the host folder zenity is given
    } cases[] = {
        {"an existing folder", normalize_path(games.path()), games.path() + "/"},
        {"nothing chosen yet", std::nullopt, home.path() + "/"},
        {"a folder gone since", normalize_path(games / "gone"), home.path() + "/"},
        {"a file", normalize_path(games / "game.exe"), home.path() + "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The dialog is cancelled at once, since the arguments it was started with are what counts
        // here.
        programs.install("zenity", "", 1);
        Config config = default_config();
        FileDialog dialog;
        dialog.start_folder = c.start;
        EXPECT_FALSE(show_dialog(DialogPurpose::AddGamesFolder, dialog, config).has_value());
        // The newlines on both sides make this match one whole argument, not the beginning of a
        // longer path.
        EXPECT_NE(programs.args("zenity").find("\n--filename=" + c.opens + "\n"), std::string::npos)
            << programs.args("zenity");
    }
}

TEST(FileDialog, SizedWithinTheScreenAndScaledLikeTheLauncher) {
    // The rows follow 85 percent of the screen, in the dialog's own units, and at most 1000x700.
    // 1280x720 gives 1088x612, so just the width is cut, to 1000; 800x600 gives 680x510, which
    // fits as it is.
    struct Case {
        uint32_t width, height;
        double scale;
        const char* gdk_scale;  // in our environment; none when null
        const char* zenity_size;
        const char* zenity_scale;  // given to zenity; none when null
        const char* kdialog_geometry;
        const char* kdialog_scale;
    } cases[] = {
        // OK and Cancel stay on a small screen.
        {1280, 720, 1, nullptr, "--width=1000\n--height=612\n", nullptr, "1000x612", nullptr},
        {800, 600, 1, nullptr, "--width=680\n--height=510\n", nullptr, "680x510", nullptr},
        {2560, 1440, 1.25, nullptr, "--width=1000\n--height=700\n", nullptr, "1000x700", nullptr},
        {3840, 2160, 2, nullptr, "--width=1000\n--height=700\n", "2", "1000x700", "2"},
        // GTK draws at whole factors only.
        {3840, 2160, 2.5, nullptr, "--width=1000\n--height=700\n", "2", "1000x700", "2.5"},
        // The environment's own scale stays, and the size is in its units.
        {3840, 2160, 2, "3", "--width=1000\n--height=612\n", nullptr, "1000x700", "2"},
    };
    // In the last row GDK_SCALE is 3, so zenity sees 3840x2160 as 1280x720 and gets a height of
    // 612. kdialog does not follow that variable: at scale 2 it sees 1920x1080, and 918 is cut to
    // 700.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.scale);
        // Both variables are fixed for each row, since a scale already in the environment changes
        // the result.
        ScopedEnv gdk("GDK_SCALE", c.gdk_scale ? std::optional<std::string>(c.gdk_scale) : std::nullopt);
        ScopedEnv qt("QT_SCALE_FACTOR", std::nullopt);
        FileDialog dialog;
        dialog.screen = DialogScreen{0, 0, c.width, c.height, c.scale};
        EXPECT_EQ(lines(zenity_arguments(dialog, DialogMode::OneFile)), "--file-selection\n" + std::string(c.zenity_size));
        // Holds just the variables to add for the dialog program; empty means that it inherits the
        // environment unchanged.
        const DialogEnvironment zenity_env = zenity_environment(dialog);
        if (c.zenity_scale)
            EXPECT_EQ(zenity_env, (DialogEnvironment{{"GDK_SCALE", c.zenity_scale}}));
        else
            EXPECT_TRUE(zenity_env.empty());
        const auto kdialog = kdialog_arguments(dialog, DialogMode::Folder);
        EXPECT_EQ(lines(kdialog), lines({"--geometry", c.kdialog_geometry, "--getexistingdirectory", ""}));
        const DialogEnvironment kdialog_env = kdialog_environment(dialog);
        if (c.kdialog_scale)
            EXPECT_EQ(kdialog_env, (DialogEnvironment{{"QT_SCALE_FACTOR", c.kdialog_scale}}));
        else
            EXPECT_TRUE(kdialog_env.empty());
    }
    // A scale the user set for Qt stays too; without a screen nothing is asked for.
    ScopedEnv qt("QT_SCALE_FACTOR", "1.5");
    FileDialog dialog;
    dialog.screen = DialogScreen{0, 0, 3840, 2160, 2};
    EXPECT_TRUE(kdialog_environment(dialog).empty());
    EXPECT_EQ(lines(kdialog_arguments(dialog, DialogMode::Folder)), lines({"--geometry", "1000x700", "--getexistingdirectory", ""}));
    // Without a screen there is nothing to fit into, so the size arguments are left out as well.
    dialog.screen.reset();
    EXPECT_TRUE(zenity_environment(dialog).empty());
    EXPECT_EQ(lines(zenity_arguments(dialog, DialogMode::OneFile)), "--file-selection\n");
}

TEST(FileDialog, TheDialogProgramGetsTheScale) {
    ScopedDataDir data;
    ScriptedDialogs programs;
    ScopedEnv gdk("GDK_SCALE", std::nullopt);
    programs.install("zenity", "", 0);
    // The script puts the variable into the path it answers with, so the chosen name shows what
    // the child process really received: 2.exe at scale 2, and a bare .exe at scale 1, where the
    // variable stays unset.
    write_text(programs.folder() + "/zenity", "#!/bin/sh\necho \"/g/$GDK_SCALE.exe\"\n");
    ::chmod((programs.folder() + "/zenity").c_str(), 0755);
    FileDialog dialog;
    dialog.screen = DialogScreen{0, 0, 3840, 2160, 2};
    EXPECT_EQ(pick_file(dialog), "\\g\\2.exe");
    dialog.screen->scale = 1;
    EXPECT_EQ(pick_file(dialog), "\\g\\.exe");
}

// Stands in for the launcher's loop under a dialog: counts its rounds and, from the given one on,
// says the launcher is closing.
class CountingHost : public DialogHost {
public:
    explicit CountingHost(int closing_at) : closing_at_(closing_at) {}
    // True means keep waiting and false means give the dialog up. The sleep is cut to 10 ms to
    // keep the test quick, while longest keeps the time that was really asked for.
    bool wait(std::chrono::milliseconds most) override {
        longest = std::max(longest, most);
        std::this_thread::sleep_for(std::min(most, std::chrono::milliseconds(10)));
        // Counted before it is compared: with closing_at 20, the first 19 rounds return true and
        // the 20th returns false.
        return ++rounds < closing_at_;
    }
    void closed() override { ++closes; }
    int rounds = 0, closes = 0;
    std::chrono::milliseconds longest{0};

private:
    int closing_at_;
};

TEST(FileDialog, AHostWaitsInPlaceOfTheCallerAndCanEndTheDialogWithWhatItStarted) {
    ScopedDataDir data;
    ScriptedDialogs programs;
    // The dialog program leaves a child of its own running, as a toolkit's helper might.
    const std::string child = programs.folder() + "/child.pid";
    // The script notes the pid of its background sleep and then waits, so both processes are still
    // alive when the host ends the dialog.
    write_text(programs.folder() + "/zenity",
               "#!/bin/sh\n/bin/sleep 60 &\necho $! > '" + child + "'\nwait\n");
    ::chmod((programs.folder() + "/zenity").c_str(), 0755);
    FileDialog dialog;
    // Twenty rounds of up to 10 ms each leave the script time to write the pid file before the end
    // comes.
    auto host = std::make_shared<CountingHost>(20);
    dialog.host = host;
    EXPECT_FALSE(pick_file(dialog).has_value());
    EXPECT_EQ(host->rounds, 20) << "the answer is given up at the host's word";
    EXPECT_EQ(host->closes, 1);
    EXPECT_LE(host->longest, std::chrono::milliseconds(100)) << "the host is asked often";
    const int pid = std::atoi(read_text(child).c_str());
    // Has to stop the test: atoi gives 0 for an empty text, and kill with pid 0 would address the
    // test's own process group.
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Signal 0 sends nothing and only asks whether the process exists. It is asked repeatedly
    // because a killed process keeps its pid until it is reaped. The sleep lasts 60 seconds, so it
    // cannot end by itself within these ten.
    while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(::kill(pid, 0), 0) << "its child went with it";
    EXPECT_NE(read_text(data / "launcher.log").find("INFO The file dialog (zenity) was closed: URVO is closing"),
              std::string::npos);

    // A launcher already closing starts no dialog at all.
    programs.install("zenity", "/g/a.exe\n", 0);
    // The first wait already returns false, so the host has to be asked before the program is
    // started.
    auto closing = std::make_shared<CountingHost>(1);
    dialog.host = closing;
    EXPECT_FALSE(pick_file(dialog).has_value());
    // This can be trusted to mean no run at all, as the handwritten script above recorded no
    // arguments.
    EXPECT_FALSE(programs.ran("zenity"));
    // The host is told of the end even though no dialog was opened.
    EXPECT_EQ(closing->closes, 1);

    // A host that lets it run: the answer as usual, and the host told of the end once.
    auto patient = std::make_shared<CountingHost>(1 << 30);
    dialog.host = patient;
    EXPECT_EQ(pick_file(dialog), "\\g\\a.exe");
    EXPECT_GE(patient->rounds, 1);
    EXPECT_EQ(patient->closes, 1);
}

TEST(FileDialog, ProgramOutputAndExitCode) {
    ScopedEnv path("PATH", "relative/bin:/bin:/usr/bin");
    ASSERT_TRUE(find_program("sh").has_value());
    EXPECT_FALSE(find_program("no-such-program-here").has_value());
    // Bare names are looked up; a name that is already a path is refused, even though the file
    // exists.
    EXPECT_FALSE(find_program("/bin/sh").has_value());
    // The exit code is passed on as it is, and what goes to stderr stays out of the captured text.
    auto ran = run_program_capture({"/bin/sh", "-c", "printf 'a b\\n'; echo err >&2; exit 3", "$(not expanded)"}, 1024);
    ASSERT_TRUE(ran.has_value());
    EXPECT_EQ(ran->exit_code, 3);
    EXPECT_EQ(ran->out, "a b\n");
    // No shell stands in between, so $HOME and the semicolon reach echo unchanged. File names in
    // dialog arguments depend on this.
    auto echo = run_program_capture({"/bin/echo", "$HOME", "a;b"}, 1024);
    ASSERT_TRUE(echo.has_value());
    EXPECT_EQ(echo->out, "$HOME a;b\n");
    auto killed = run_program_capture({"/bin/sh", "-c", "kill -9 $$"}, 1024);
    ASSERT_TRUE(killed.has_value());
    // Death by a signal is reported the way shells do it, as 128 plus the signal: 137 for signal
    // 9.
    EXPECT_EQ(killed->exit_code, 128 + 9);
    auto missing = run_program_capture({"/no/such/program"}, 1024);
    // A program that cannot be started is an error with the system's code, 2 for a missing file,
    // and not a result with an exit code.
    ASSERT_FALSE(missing.has_value());
    EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos);
}

}  // namespace
