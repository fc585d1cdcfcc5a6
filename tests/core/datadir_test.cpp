/*
 * Checks how the launcher picks its data folder from the environment, fills a missing one from the
 * former .tolvek_launcher folder and keeps it private to the user. The folder path is process-wide
 * state: data_dir() reads it, override_data_dir() changes it, and a test that changes it puts the
 * saved value back. The migration tests share a fixture that builds a former folder in a temporary
 * home and points the data folder at a missing sibling; each test then calls migrate_data_dir()
 * itself.
 */
#include "core/datadir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "core/pathutil.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// A non-empty URVO_DATA_DIR is taken as it is, relative or not; an empty one counts as unset.
// USERPROFILE differs: set but empty, it still wins over HOME and gives a bare .urvo_launcher with
// no separator. The former folder ignores URVO_DATA_DIR, so the last row still places it under /h.
TEST(DataDir, ChosenFolderThenProfileThenHomeThenWorkingFolder) {
    struct Case {
        std::optional<std::string> urvo, profile, home;
        std::string want, legacy;
    } cases[] = {
        {"/data/u", "/p", "/h", "/data/u", R"(/p\.tolvek_launcher)"},
        {"", "/p", "/h", R"(/p\.urvo_launcher)", R"(/p\.tolvek_launcher)"},
        {std::nullopt, std::nullopt, "/home/ana", R"(/home/ana\.urvo_launcher)", R"(/home/ana\.tolvek_launcher)"},
        {std::nullopt, "", "/home/ana", ".urvo_launcher", ".tolvek_launcher"},  // an empty profile counts
        {std::nullopt, std::nullopt, std::nullopt, R"(.\.urvo_launcher)", R"(.\.tolvek_launcher)"},
        {"rel/dir", std::nullopt, "/h", "rel/dir", R"(/h\.tolvek_launcher)"},
    };
    for (const auto& c : cases) {
        ScopedEnv a("URVO_DATA_DIR", c.urvo), b("USERPROFILE", c.profile), h("HOME", c.home);
        EXPECT_EQ(data_dir_from_env(), c.want);
        EXPECT_EQ(legacy_data_dir(), c.legacy);
    }
}

class DataDirMigration : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(home / ".tolvek_launcher/avatars");
        write_text(home / ".tolvek_launcher/config.json", "{\"games\": []}\n\x01\xff");
        // The length is given because the bytes hold a NUL: 0x89, P, N, G, 0x00 and 0x01 make six,
        // and without it the string would end after four.
        write_text(home / ".tolvek_launcher/avatars/p1.png", std::string("\x89PNG\0\x01", 6));
        override_data_dir(join_path(home.path(), ".urvo_launcher"));
    }
    void TearDown() override { override_data_dir(saved); }

    // Members are built in this order: saved must read the path before SetUp changes it, and home
    // must exist before home_env takes its path.
    std::string saved = data_dir();
    TempDir home;
    ScopedEnv no_choice{"URVO_DATA_DIR", std::nullopt};
    ScopedEnv no_profile{"USERPROFILE", std::nullopt};
    ScopedEnv home_env{"HOME", home.path()};
};

TEST_F(DataDirMigration, CopiesTheFormerFolderByteForByte) {
    migrate_data_dir();
    EXPECT_EQ(read_text(home / ".urvo_launcher/config.json"), read_text(home / ".tolvek_launcher/config.json"));
    EXPECT_EQ(read_text(home / ".urvo_launcher/avatars/p1.png"), std::string("\x89PNG\0\x01", 6));
    EXPECT_TRUE(fs::exists(home / ".tolvek_launcher/config.json"));  // the former folder stays
}

TEST_F(DataDirMigration, NothingIsCopiedIntoAnExistingFolder) {
    fs::create_directory(home / ".urvo_launcher");
    migrate_data_dir();
    EXPECT_TRUE(fs::is_empty(home / ".urvo_launcher"));
}

TEST_F(DataDirMigration, AChosenFolderIsNeverFilled) {
    // The former folder is present and the data folder missing, just as in a normal migration; the
    // variable being set is what stops the copy.
    ScopedEnv chosen("URVO_DATA_DIR", home / "chosen");
    override_data_dir(home / "chosen");
    migrate_data_dir();
    EXPECT_FALSE(fs::exists(home / "chosen"));
}

TEST_F(DataDirMigration, LinksAreCopiedAsFilesAndNeverFollowedIntoFolders) {
    TempDir elsewhere;
    write_text(elsewhere / "target.txt", "linked");
    fs::create_directory(elsewhere / "folder");
    write_text(elsewhere / "folder/secret.txt", "s");
    fs::create_symlink(elsewhere / "target.txt", home / ".tolvek_launcher/a_file_link");
    fs::create_directory_symlink(elsewhere / "folder", home / ".tolvek_launcher/b_dir_link");

    // Entries are copied in name order: a_file_link, avatars, b_dir_link, config.json. The failure
    // at b_dir_link therefore leaves the first two copied and config.json absent, which the last
    // two checks rely on.
    migrate_data_dir();
    EXPECT_EQ(read_text(home / ".urvo_launcher/a_file_link"), "linked");
    EXPECT_FALSE(fs::is_symlink(home / ".urvo_launcher/a_file_link"));
    // The folder link goes to the file copy, which fails; the copy stops there.
    EXPECT_FALSE(fs::exists(home / ".urvo_launcher/b_dir_link/secret.txt"));
    EXPECT_FALSE(fs::exists(home / ".urvo_launcher/config.json"));
    EXPECT_TRUE(fs::exists(home / ".urvo_launcher/avatars/p1.png"));
}

TEST_F(DataDirMigration, TheCopiesArePrivate) {
    // Under this umask the usual creation modes would end up as 0755 and 0644, so the exact modes
    // below show that the copy sets narrower ones itself.
    ScopedUmask umask(022);
    migrate_data_dir();
    EXPECT_EQ(mode_of(home / ".urvo_launcher"), 0700);
    EXPECT_EQ(mode_of(home / ".urvo_launcher/avatars"), 0700);
    EXPECT_EQ(mode_of(home / ".urvo_launcher/config.json"), 0600);
    EXPECT_EQ(mode_of(home / ".urvo_launcher/avatars/p1.png"), 0600);
}

TEST(DataDir, StartMakesTheFolderPrivateAndNarrowsAnOpenOne) {
    TempDir home;
    const std::string saved = data_dir();
    ScopedUmask umask(022);
    override_data_dir(home / "data");
    // The result is true only when an existing folder had its mode narrowed; a new or already
    // private one gives false. Results are held until the path is restored, since a failed ASSERT
    // leaves the test at once.
    auto made = make_data_dir_private();
    EXPECT_EQ(mode_of(home / "data"), 0700);
    fs::permissions(home / "data", fs::perms(0755));
    auto narrowed = make_data_dir_private();
    EXPECT_EQ(mode_of(home / "data"), 0700);
    auto again = make_data_dir_private();
    override_data_dir(saved);
    ASSERT_TRUE(made.has_value() && narrowed.has_value() && again.has_value());
    EXPECT_FALSE(*made);  // new, not narrowed
    EXPECT_TRUE(*narrowed);
    EXPECT_FALSE(*again);
}

// The data folder named through a link (URVO_DATA_DIR, or ~/.urvo_launcher pointing at another
// disk): the folder it leads to is the one that holds everything, so it is the one made private,
// when it is the user's. The link itself stays.
TEST(DataDir, AFolderReachedThroughALinkIsMadePrivate) {
    TempDir home;
    const std::string saved = data_dir();
    fs::create_directories(home / "real");
    fs::permissions(home / "real", fs::perms(0755));
    fs::create_directory_symlink(home / "real", home / "link");
    // The chain has two links, so following just one step would stop at another link instead of
    // the real folder.
    fs::create_directory_symlink(home / "link", home / "link-to-link");
    fs::create_directories(home / "others");
    fs::permissions(home / "others", fs::perms(0755));
    // Giving the folder away must succeed for root and fail for everyone else. Without root it
    // stays the user's own, so the checks on it at the end are skipped.
    ASSERT_EQ(::chown((home / "others").c_str(), 65534, 65534) == 0, ::geteuid() == 0) << "only root can give away";
    fs::create_directory_symlink(home / "others", home / "link-to-others");

    override_data_dir(home / "link-to-link");
    auto narrowed = make_data_dir_private();
    auto again = make_data_dir_private();
    override_data_dir(home / "link-to-others");
    auto others = make_data_dir_private();
    override_data_dir(saved);

    ASSERT_TRUE(narrowed.has_value() && again.has_value() && others.has_value());
    EXPECT_TRUE(*narrowed);
    EXPECT_FALSE(*again);
    EXPECT_EQ(mode_of(home / "real"), 0700);
    EXPECT_TRUE(fs::is_symlink(home / "link"));
    if (::geteuid() == 0) {
        EXPECT_FALSE(*others) << "a folder someone else owns is theirs to open";
        EXPECT_EQ(mode_of(home / "others"), 0755);
    }
}

TEST(DataDir, CopyReportsTheFirstError) {
    TempDir dir;
    auto r = copy_dir_recursive(dir / "missing", dir / "out");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
}

}  // namespace
