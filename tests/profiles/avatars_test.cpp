// Profile pictures: the square cut from a chosen picture, the one file kept per profile, the
// picture choice through the (scripted) file dialog, and the initials.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/picture_jobs.h"
#include "core/pathutil.h"
#include "gfx/gfx_util.h"
#include "gfx/resample.h"
#include "profiles/auth_rig.h"
#include "profiles/avatars.h"
#include "support/scripted_dialog.h"
#include "support/system_doubles.h"

namespace {

using namespace auth_test;
namespace fs = std::filesystem;

// A picture in which every pixel differs from its neighbours, so a shifted cut shows.
RgbaImage pattern(uint32_t w, uint32_t h) {
    RgbaImage img(w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // Four bytes per pixel, row after row. The index is widened to size_t before
            // multiplying.
            uint8_t* p = &img.pixels[(size_t(y) * w + x) * 4];
            // The sums wrap at 256 through the cast. One step right changes red by 7 and one step
            // down by 3, so a cut that is off by a single pixel does not match.
            p[0] = uint8_t(x * 7 + y * 3);
            p[1] = uint8_t((x ^ y) * 5);
            p[2] = uint8_t(y * 11 + x);
            // Alpha varies too, but stays within 200 to 255, so no pixel is fully transparent and
            // the colours keep counting.
            p[3] = uint8_t(200 + (x + y) % 56);
        }
    return img;
}

// Writes the image as a PNG, which is lossless, so an import starts from exactly these pixels. The
// check is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
// value.
std::string write_picture(const TempDir& dir, const std::string& name, const RgbaImage& img) {
    auto png = encode_png(img);
    EXPECT_TRUE(png);
    write_text(dir / name, *png);
    return dir / name;
}

// Copies the rectangle row by row. It does no range check: x + w and y + h must lie within the
// source image.
RgbaImage crop(const RgbaImage& img, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    RgbaImage out(w, h);
    for (uint32_t row = 0; row < h; ++row)
        std::copy_n(&img.pixels[(size_t(row + y) * img.width + x) * 4], size_t(w) * 4, &out.pixels[size_t(row) * w * 4]);
    return out;
}

// Names come in the order list_dir gives them, and the tests compare them in that order. A folder
// that cannot be listed counts as empty.
std::vector<std::string> avatar_files() {
    std::vector<std::string> names;
    auto entries = list_dir(avatars_folder());
    if (entries)
        for (const DirEntry& e : *entries) names.push_back(e.name);
    return names;
}

TEST(Avatars, PicturesAreScaledToCoverAndCutFromTheMiddle) {
    AuthRig rig;
    TempDir pics;
    // Each case gives the source size, the size after scaling and the corner of the cut. The
    // shorter side becomes 256 and the rest is halved: 1024 x 512 becomes 512 x 256, cut at (512 -
    // 256) / 2 = 128; 300 x 900 becomes 256 x 768, cut at 256. The 16 x 16 picture is enlarged.
    const struct {
        uint32_t w, h, sw, sh, x, y;
    } cases[] = {{1024, 512, 512, 256, 128, 0}, {300, 900, 256, 768, 0, 256}, {16, 16, 256, 256, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.w);
        const RgbaImage src = pattern(c.w, c.h);
        auto saved = import_avatar(write_picture(pics, "in.png", src), 3);
        ASSERT_TRUE(saved) << saved.error();
        EXPECT_TRUE(file_name(*saved).starts_with("profile-3-"));
        // The returned path is already in normalized form, so it can be stored and compared as it
        // is.
        EXPECT_EQ(*saved, normalize_path(*saved));
        auto stored = load_image(*saved);
        ASSERT_TRUE(stored);
        // The expected picture is made the long way, scaling everything and then cutting. Equality
        // to the byte means that the import must give the same pixels however it gets there.
        const RgbaImage expected = crop(resize_image(src, c.sw, c.sh, ResizeFilter::Lanczos3), c.x, c.y, 256, 256);
        EXPECT_TRUE(*stored == expected);
        // Removes the result so the next case, for the same profile and at the same clock time,
        // does not meet this file.
        fs::remove(host_path(*saved).value());
    }
}

TEST(Avatars, SmallBrokenAndVeryThinPictures) {
    AuthRig rig;
    TempDir pics;
    // One side below 16 is enough to refuse a picture, however long the other is; 16 itself is
    // accepted, as the tall picture below shows.
    EXPECT_EQ(import_avatar(write_picture(pics, "thin.png", pattern(15, 300)), 1).error(), "That picture is too small.");
    // The name ends in .png but the content is plain text, so the content decides. A missing file
    // gives the same message.
    write_text(pics / "fake.png", "not a picture at all");
    EXPECT_EQ(import_avatar(pics / "fake.png", 1).error(),
              "That picture could not be opened (use a PNG, JPEG, WebP, BMP or GIF).");
    EXPECT_EQ(import_avatar(pics / "missing.png", 1).error(),
              "That picture could not be opened (use a PNG, JPEG, WebP, BMP or GIF).");
    // 16 x 16384 covers 256 x 262144; only the kept square is ever made.
    auto tall = import_avatar(write_picture(pics, "tall.png", pattern(16, 16384)), 1);
    ASSERT_TRUE(tall) << tall.error();
    auto stored = load_image(*tall);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->width, 256u);
    EXPECT_EQ(stored->height, 256u);
}

TEST(Avatars, OneFilePerProfileAndAFailedUpdateKeepsTheOldPicture) {
    AuthRig rig;
    TempDir pics;
    const std::string source = write_picture(pics, "me.png", pattern(64, 64));
    // store_avatar updates row 3, so three profiles have to exist.
    for (int i = 0; i < 3; ++i) rig.add({"P" + std::to_string(i + 1) + "x"});
    ASSERT_TRUE(create_dirs(avatars_folder()));
    // This file belongs to profile 31 and must survive. Matching on "profile-3" without the dash
    // after the number would delete it along with profile 3's own files.
    write_text(rig.data / "avatars/profile-31-1.png", "other");
    write_text(rig.data / "avatars/profile-3-1.png", "older");

    auto first = import_avatar(source, 3);
    ASSERT_TRUE(first);
    // Moves the clock so that the second import gets a file name of its own.
    rig.clock.advance(5ms);
    auto second = import_avatar(source, 3);
    ASSERT_TRUE(second);
    EXPECT_NE(*first, *second);
    // Storing writes the path to the row and then leaves one file for the profile: both the first
    // import and the older file go.
    ASSERT_TRUE(store_avatar(rig.db(), 3, *second));
    EXPECT_EQ(avatar_files(), (std::vector<std::string>{file_name(*second), "profile-31-1.png"}));
    EXPECT_EQ(rig.value("SELECT avatar FROM profiles WHERE id = 3"), *second);

    // The database refuses the next one: its file goes, the stored picture stays.
    ASSERT_TRUE(rig.db().execute_batch("CREATE TRIGGER frozen BEFORE UPDATE OF avatar ON profiles "
                                       "BEGIN SELECT RAISE(ABORT, 'frozen'); END;"));
    rig.clock.advance(5ms);
    auto third = import_avatar(source, 3);
    ASSERT_TRUE(third);
    EXPECT_FALSE(store_avatar(rig.db(), 3, *third));
    EXPECT_FALSE(path_exists(*third));
    EXPECT_TRUE(path_exists(*second));
    EXPECT_EQ(rig.value("SELECT avatar FROM profiles WHERE id = 3"), *second);
}

TEST(Avatars, PicturesAndTheirFolderArePrivate) {
    // Under this umask, files and folders made with the usual defaults would be readable by
    // others, so the modes 0700 and 0600 below can only come from the import itself.
    ScopedUmask umask(022);
    AuthRig rig;
    TempDir pics;
    const std::string source = write_picture(pics, "me.png", pattern(64, 64));
    rig.add({"Ana"});
    auto made = import_avatar(source, 1);
    ASSERT_TRUE(made);
    EXPECT_EQ(mode_of(rig.data / "avatars"), 0700);
    EXPECT_EQ(mode_of(*host_path(*made)), 0600);
    // A folder from before, open to others, is narrowed with the next picture.
    fs::permissions(rig.data / "avatars", fs::perms(0755));
    rig.clock.advance(5ms);
    auto next = import_avatar(source, 1);
    ASSERT_TRUE(next);
    EXPECT_EQ(mode_of(rig.data / "avatars"), 0700);
    EXPECT_EQ(mode_of(*host_path(*next)), 0600);
}

TEST(Avatars, ChangingAndResettingTheSignedInPicture) {
    AuthRig rig;
    ScriptedDialog dialog;
    TempDir pics;
    const int64_t ana = rig.add({"Ana"});
    rig->profile = load_profile(rig.db(), ana);

    // No answer has been scripted yet, so the dialog comes back as cancelled: it was shown, but
    // there is no toast and no import.
    change_profile_picture(rig.app());  // cancelled
    EXPECT_TRUE(dialog.shown());
    EXPECT_NE(dialog.args().find("Choose a profile picture"), std::string::npos);
    EXPECT_FALSE(rig->toast);

    dialog.answer({write_picture(pics, "me.png", pattern(40, 40))});
    change_profile_picture(rig.app());
    // The import runs as a job; its result reaches the profile and the toast only once the jobs
    // are settled.
    ASSERT_TRUE(settle_picture_jobs(rig.app()));
    ASSERT_TRUE(rig->toast);
    EXPECT_EQ(rig->toast->text, "Profile picture updated");
    EXPECT_TRUE(rig->profile->avatar.starts_with(normalize_path(avatars_folder())));
    // The chooser was never opened in this test, so the list got its entry from the picture
    // change, which reloads it.
    EXPECT_EQ(rig->auth.profiles.size(), 1u);

    write_text(pics / "bad.png", "text");
    dialog.answer({pics / "bad.png"});
    change_profile_picture(rig.app());
    ASSERT_TRUE(settle_picture_jobs(rig.app()));
    EXPECT_EQ(rig->toast->text, "That picture could not be opened (use a PNG, JPEG, WebP, BMP or GIF).");

    // Copied first, because the reset empties the profile's path while the file itself is still
    // there to be checked.
    const std::string kept = rig->profile->avatar;
    reset_profile_picture(rig.app());
    EXPECT_EQ(rig->profile->avatar, "");
    EXPECT_TRUE(path_exists(kept));  // it goes with the next import
}

TEST(Avatars, TheLastPictureChosenIsTheOneKeptWhateverOrderTheImportsFinishIn) {
    AuthRig rig;
    ScriptedDialog dialog;
    TempDir pics;
    const int64_t ana = rig.add({"Ana"});
    rig->profile = load_profile(rig.db(), ana);
    // Holds the import jobs back and numbers them from 0 in the order they were started, so the
    // test decides which one finishes first.
    RecordedWorkers workers;

    dialog.answer({write_picture(pics, "old.png", pattern(40, 40))});
    change_profile_picture(rig.app());
    rig.clock.advance(5ms);
    dialog.answer({write_picture(pics, "new.png", pattern(48, 48))});
    change_profile_picture(rig.app());
    ASSERT_EQ(workers.count(), 2u);
    EXPECT_FALSE(rig->toast) << "the screen goes on while the pictures are imported";

    // Job 1, the newer choice, finishes first. A finished job changes nothing by itself:
    // take_picture_answers applies its result to the app.
    workers.run_on_thread(1);
    take_picture_answers(rig.app());
    EXPECT_EQ(rig->toast->text, "Profile picture updated");
    const std::string chosen = rig.value("SELECT avatar FROM profiles WHERE id = 1");
    EXPECT_EQ(avatar_files(), std::vector<std::string>{file_name(chosen)});
    // Job 0 now finishes for a choice that has since been replaced. Its answer must change neither
    // the row nor the stored file, and the file it made is deleted.
    workers.run_on_thread(0);
    take_picture_answers(rig.app());
    EXPECT_EQ(rig.value("SELECT avatar FROM profiles WHERE id = 1"), chosen) << "the older import came too late";
    EXPECT_EQ(avatar_files().size(), 1u) << "and its file went";

    // A reset while an import is under way: the picture does not come back after it.
    rig.clock.advance(5ms);
    dialog.answer({pics / "old.png"});
    change_profile_picture(rig.app());
    reset_profile_picture(rig.app());
    // Job 2 finishes after the reset, which has to count as a newer choice than the import it
    // overtook.
    workers.run_on_thread(2);
    take_picture_answers(rig.app());
    EXPECT_EQ(rig->profile->avatar, "");
    EXPECT_EQ(avatar_files().size(), 1u) << "the unused import went; the last stored one waits for the next";
}

TEST(Avatars, Initials) {
    // Two or more words give the first letters of the first two, so "dark_knight rises" is DK; a
    // single word gives its first two letters, or one if there is no more. Spaces, underscores and
    // the wide space U+3000 separate words, and no word at all gives "?". Upper case can lengthen
    // the text: the sharp s becomes SS.
    const struct {
        const char* tag;
        const char* initials;
    } cases[] = {{"neo", "NE"},          {"Neo Anderson", "NA"}, {"dark_knight rises", "DK"},
                 {"x", "X"},             {"_ _", "?"},           {"", "?"},
                 {"\u00df", "SS"},       {"  ana  ", "AN"},      {"\u00e9mile zola", "\u00c9Z"},
                 {"a\u3000b", "AB"},     {"__q__", "Q"}};
    for (const auto& c : cases) EXPECT_EQ(profile_initials(c.tag), c.initials) << c.tag;

    // words keeps the position between calls, so each call goes on after the last word. Runs of
    // separators, also at the ends, yield no empty words, and the end is an empty result.
    NameWords words{"  one__two three "};
    std::vector<std::string> seen;
    while (auto w = next_name_word(words)) seen.emplace_back(*w);
    EXPECT_EQ(seen, (std::vector<std::string>{"one", "two", "three"}));
}

}  // namespace
