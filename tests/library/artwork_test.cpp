#include "library/artwork.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "support/fixtures.h"

namespace {

namespace fs = std::filesystem;

// Drive D: is a temporary folder; the game is D:\Games\Foo\foo.exe.
class Artwork : public ::testing::Test {
protected:
    ScopedDataDir data;
    TempDir d;
    std::string foo;
    void SetUp() override {
        fs::create_directories(data / "drives");
        fs::create_directory_symlink(d.path(), data / "drives/d");
        foo = d / "Games/Foo";
        fs::create_directories(foo);
        write_text(foo + "/foo.exe", "MZ");
    }
    void files(std::initializer_list<const char*> names) {
        for (const char* n : names) write_text(foo + "/" + n, "x");
    }
    static std::string cover(std::string_view chosen = {}) { return find_artwork(chosen, "", "D:\\Games\\Foo\\foo.exe", "cover"); }
    static std::string background() { return find_artwork("", "", "D:\\Games\\Foo\\foo.exe", "background"); }
};

TEST_F(Artwork, ChosenPictureWinsWhenItIsAFile) {
    files({"cover.jpg", "mine.png"});
    fs::create_directories(foo + "/chosen-folder.png");
    EXPECT_EQ(cover("D:\\Games\\Foo\\mine.png"), "D:\\Games\\Foo\\mine.png");
    EXPECT_EQ(cover("D:\\Games\\Foo\\gone.png"), "D:\\Games\\Foo\\cover.jpg");
    EXPECT_EQ(cover("D:\\Games\\Foo\\chosen-folder.png"), "D:\\Games\\Foo\\cover.jpg");
    // The chosen background is read for the background only.
    EXPECT_EQ(find_artwork("D:\\Games\\Foo\\mine.png", "", "D:\\Games\\Foo\\foo.exe", "background"), "");
    EXPECT_EQ(find_artwork("", "D:\\Games\\Foo\\mine.png", "D:\\Games\\Foo\\foo.exe", "backdrop-ish"), "D:\\Games\\Foo\\cover.jpg");
}

TEST_F(Artwork, NameOrderBeatsExtensionOrder) {
    struct Case {
        std::vector<const char*> present;
        const char* cover;
        const char* background;
    };
    const Case cases[] = {
        {{"foo.png", "cover.jpg"}, "foo.png", ""},
        {{"cover.webp", "poster.jpg"}, "cover.webp", ""},
        {{"boxart.jpeg", "folder.webp"}, "folder.webp", ""},
        {{"hero.png", "foo_background.jpg"}, "", "hero.png"},
        {{"foo-bg.webp"}, "", "foo-bg.webp"},
        {{"wallpaper.jpg", "background.webp", "foo.jpg"}, "foo.jpg", "background.webp"},
        {{"COVER.JPG"}, "COVER.JPG", ""},  // names match without regard to case
        {{"cover.gif", "foo.bmp"}, "", ""},
        {{}, "", ""},
    };
    for (const Case& c : cases) {
        for (const auto& e : fs::directory_iterator(foo))
            if (e.path().filename() != "foo.exe") fs::remove_all(e.path());
        for (const char* n : c.present) write_text(foo + "/" + n, "x");
        std::string want_cover = *c.cover ? std::string("D:\\Games\\Foo\\") + c.cover : "";
        std::string want_background = *c.background ? std::string("D:\\Games\\Foo\\") + c.background : "";
        EXPECT_EQ(cover(), want_cover) << c.cover;
        EXPECT_EQ(background(), want_background) << c.background;
    }
}

TEST_F(Artwork, FoldersAndSpellings) {
    // A game that is a folder is searched inside, and its own name is the first cover name.
    fs::create_directories(d / "PS3/Racer");
    write_text(d / "PS3/Racer/Racer.png", "x");
    write_text(d / "PS3/cover.jpg", "x");
    EXPECT_EQ(find_artwork("", "", "D:\\PS3\\Racer", "cover"), "D:\\PS3\\Racer\\Racer.png");

    // A folder that carries a picture's name is not a picture; the exact spelling comes first.
    fs::create_directories(foo + "/cover.jpg");
    files({"Cover.png", "cover.png"});
    EXPECT_EQ(cover(), "D:\\Games\\Foo\\cover.png");
    fs::remove(foo + "/cover.png");
    EXPECT_EQ(cover(), "D:\\Games\\Foo\\Cover.png");

    EXPECT_EQ(find_artwork("", "", "E:\\No\\Drive\\x.exe", "cover"), "");
}

// A folder's listing is kept for the next search there; a picture that arrives changes the
// folder, and the next search finds it.
TEST_F(Artwork, APictureAddedToAFolderSearchedBeforeIsFound) {
    fs::last_write_time(foo, fs::file_time_type::clock::now() - std::chrono::hours(1));
    EXPECT_EQ(cover(), "");
    EXPECT_EQ(cover(), "") << "the kept listing";
    files({"cover.png"});
    EXPECT_EQ(cover(), "D:\\Games\\Foo\\cover.png");
    fs::last_write_time(foo, fs::file_time_type::clock::now() - std::chrono::hours(1));
    EXPECT_EQ(cover(), "D:\\Games\\Foo\\cover.png");
    fs::remove(foo + "/cover.png");
    EXPECT_EQ(cover(), "") << "and one that goes is gone";
}

}  // namespace
