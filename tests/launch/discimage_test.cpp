// Reading PS3 disc images (on images made in memory), PARAM.SFO files and the Xbox 360 disc mark.
#include "launch/discimage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "support/fixtures.h"
#include "support/iso_builder.h"

namespace {

namespace fs = std::filesystem;
using DiscimageOpt = std::optional<std::string>;

// The two files that most images below carry. The same bytes are expected back, so the readers may
// not trim or convert them.
const std::string kSfo = iso::game_sfo("Moon Walker", "BLES00001");
// Only compared byte for byte; nothing here decodes it as a picture.
const std::string kIcon = "\x89PNG pretend icon";

TEST(DiscImage, ReadsBothFilesInSevenReads) {
    MemoryDisc disc(iso::ps3_image(kSfo, kIcon));
    auto files = read_ps3_image(disc);
    ASSERT_TRUE(files.has_value());
    EXPECT_EQ(files->param_sfo, kSfo);
    EXPECT_EQ(files->icon, kIcon);
    // Seven fits one read of the volume descriptor and, for each of the two files, one of the root
    // folder, one of PS3_GAME and one of the file itself: 1 + 2 x 3.
    EXPECT_EQ(disc.reads, 7);
}

TEST(DiscImage, HowImagesDiffer) {
    struct Case {
        const char* name;
        // Each case names only the option it changes; the others keep the builder's defaults.
        iso::Options options;
        // Without an icon the image is still a good one, only its icon is empty. Without a
        // readable PARAM.SFO there is no answer at all.
        bool with_icon;
        DiscimageOpt sfo;  // none: no image answer at all
        DiscimageOpt icon;
    } cases[] = {
        {"lower-case names with ;1", {.lower_case = true}, true, kSfo, kIcon},
        {"block size 0 means 2048", {.block_size_field = 0}, true, kSfo, kIcon},
        {"zeros up to the end of a block", {.sfo_record_block = 1}, true, kSfo, kIcon},
        {"a zero at a block start moves on to the next block", {.sfo_record_block = 2}, true, kSfo, kIcon},
        {"a backup copy's name only begins like PARAM.SFO", {.backup_before_sfo = true}, true, kSfo, kIcon},
        {"no icon", {}, false, kSfo, std::nullopt},
        {"PS3_GAME is a file", {.ps3_game_is_file = true}, true, std::nullopt, std::nullopt},
        {"PARAM.SFO is a folder", {.sfo_is_folder = true}, true, std::nullopt, std::nullopt},
        {"a damaged record ends the folder", {.bad_record_before_sfo = true}, true, std::nullopt, std::nullopt},
        {"PARAM.SFO's extent past the end", {.sfo_past_the_end = true}, true, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryDisc disc(iso::ps3_image(kSfo, c.with_icon ? DiscimageOpt(kIcon) : std::nullopt, c.options));
        auto files = read_ps3_image(disc);
        EXPECT_EQ(files.has_value(), c.sfo.has_value());
        // No answer has no files to compare. That it was expected has just been checked.
        if (!files) continue;
        EXPECT_EQ(files->param_sfo, *c.sfo);
        EXPECT_EQ(files->icon, c.icon);
    }
}

// The damaged record stands between ICON0.PNG and PARAM.SFO. Reading a folder stops there, but
// what came before it stays usable.
TEST(DiscImage, RecordsBeforeADamagedOneStillCount) {
    MemoryDisc disc(iso::ps3_image(kSfo, kIcon, {.bad_record_before_sfo = true}));
    // A root folder's record written by hand: its name is a single zero byte, it is one block
    // long, and the record takes 33 fixed bytes plus that name, which makes 34.
    IsoDirRecord root{std::string(1, '\0'), iso::kRootBlock, iso::kBlock, true, 34};
    // Folder and file are asked for in small letters and still found.
    EXPECT_EQ(read_ps3_disc_info(disc, 2048, root, "ps3_game", "icon0.png"), kIcon);
    EXPECT_EQ(read_ps3_disc_info(disc, 2048, root, "PS3_GAME", "PARAM.SFO"), std::nullopt);
    // Folders over 1 MiB and files over 4 MiB are not read at all.
    IsoDirRecord huge = root;
    huge.data_length = (1u << 20) + 1;
    // The count is taken before the call, so the check below shows that the length is refused
    // before anything is read, not after.
    int before = disc.reads;
    EXPECT_EQ(read_ps3_disc_info(disc, 2048, huge, "PS3_GAME", "ICON0.PNG"), std::nullopt);
    EXPECT_EQ(disc.reads, before);
    // Exactly 4 MiB, the largest file accepted. The "y" added below makes it one byte too long.
    std::string big_icon(4u << 20, 'x');
    MemoryDisc limits(iso::ps3_image(kSfo, big_icon + "y"));
    // Only the icon is dropped: the image still gives an answer, since its PARAM.SFO is small
    // enough.
    EXPECT_EQ(read_ps3_image(limits)->icon, std::nullopt);
    MemoryDisc at_limit(iso::ps3_image(kSfo, big_icon));
    EXPECT_EQ(read_ps3_image(at_limit)->icon, big_icon);
}

TEST(DiscImage, DirectoryRecords) {
    // 33 fixed bytes and the 11 of the name make 44, the last value expected in the first case. An
    // odd sum is padded to even: PS3_GAME gives 33 + 8 = 41, so 42.
    const std::string good = iso::record("PARAM.SFO;1", 24, 300, false);
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<IsoDirRecord> record;
    } cases[] = {
        {"a file", good, IsoDirRecord{"PARAM.SFO", 24, 300, false, 44}},
        {"a folder without version", iso::record("PS3_GAME", 20, 6144, true), IsoDirRecord{"PS3_GAME", 20, 6144, true, 42}},
        {"only the last ; cuts", iso::record("A;B;2", 1, 2, false), IsoDirRecord{"A;B", 1, 2, false, 38}},
        {"not UTF-8", iso::record("\xffX", 1, 2, false), IsoDirRecord{"\xef\xbf\xbdX", 1, 2, false, 36}},
        {"empty", "", std::nullopt},
        {"length 33", iso::record("", 1, 2, false, uint8_t(33)), std::nullopt},
        {"longer than the bytes", good.substr(0, good.size() - 1), std::nullopt},
        {"name longer than the record", iso::record("ABCDEFGH", 1, 2, false, uint8_t(40)), std::nullopt},
    };
    // A record must fit in the bytes given, and its name in the record. A length of 33 leaves no
    // room for a name, and a name of eight needs 41 bytes where the record claims 40.
    for (const Case& c : cases) EXPECT_EQ(iso_dir_record(c.bytes), c.record) << c.name;
}

TEST(DiscImage, NotAnIsoImage) {
    std::string image = iso::ps3_image(kSfo, kIcon);
    std::string wrong_type = image, wrong_id = image;
    // The volume descriptor is in sector 16, at 16 x 2048 = 32768. Its first byte is the type, and
    // the text CD001 follows from 32769.
    wrong_type[32768] = 2;
    wrong_id[32769] = 'X';
    // Cut at 34000, the image ends inside that sector, which would reach to 34816.
    for (const std::string& bytes : {wrong_type, wrong_id, image.substr(0, 34000), std::string()}) {
        MemoryDisc disc(bytes);
        EXPECT_EQ(read_ps3_image(disc), std::nullopt);
    }
    MemoryDisc disc(image);
    // 2^33 times 2^32 is 2^65. Kept in 64 bits it would become 0 and the read would wrongly
    // succeed at the start of the image.
    EXPECT_EQ(read_iso_sectors(disc, 1ull << 33, 1ull << 32, 1), std::nullopt) << "the offset overflows";
    // Six bytes from sector 16: the type byte, which is cut off here, and the five of CD001.
    EXPECT_EQ(read_iso_sectors(disc, 2048, 16, 6).value_or("").substr(1), "CD001");
}

TEST(DiscImage, ImageFiles) {
    TempDir dir;
    write_text(dir / "game.iso", iso::ps3_image(kSfo, kIcon));
    auto files = read_ps3_image(dir / "game.iso");
    ASSERT_TRUE(files.has_value());
    EXPECT_EQ(files->param_sfo, kSfo);
    EXPECT_EQ(read_ps3_image(dir / "missing.iso"), std::nullopt);
    // A folder can be opened but is no image, so it gives no answer, like a missing file.
    EXPECT_EQ(read_ps3_image(dir.path()), std::nullopt);
    // A FIFO is refused at once instead of waiting for a writer.
    ASSERT_EQ(::mkfifo((dir / "pipe.iso").c_str(), 0600), 0);
    EXPECT_EQ(read_ps3_image(dir / "pipe.iso"), std::nullopt);
    EXPECT_FALSE(is_xbox_disc_image(dir / "pipe.iso"));
}

TEST(DiscImage, ParamSfo) {
    using iso::param_sfo;
    // The length is given because the text holds zeros and would otherwise end after its first
    // byte. Read with the low byte first, it is the number 1.
    const std::string one("\x01\0\0\0", 4);
    SfoMap game{{"APP_VER", "01.00"}, {"ATTRIBUTE", "1"}, {"CATEGORY", "DG"}, {"TITLE", "Moon Walker"},
                {"TITLE_ID", "BLES00001"}};
    // With no entries the file is its 20-byte header alone, but the count in it says 3.
    std::string twenty = param_sfo({}, 3);
    struct Case {
        const char* name;
        std::string bytes;
        // Numbers come out as decimal text, like the other values.
        SfoMap map;
    } cases[] = {
        {"a game's file", kSfo, game},
        {"20 bytes claiming 3 entries", twenty, {}},
        {"shorter than its header", twenty.substr(0, 19), {}},
        {"wrong magic", "\0PSG" + kSfo.substr(4), {}},
        {"no entries", param_sfo({}), {}},
        {"blanks and zeros around the title",
         param_sfo({{"TITLE", 0x0204, std::string("  Moon Walker  \0\0", 17)}}),
         {{"TITLE", "Moon Walker"}}},
        {"text without terminator", param_sfo({{"TITLE", 0x0004, "Moon"}}), {{"TITLE", "Moon"}}},
        {"a number", param_sfo({{"PARENTAL_LEVEL", 0x0404, one}}), {{"PARENTAL_LEVEL", "1"}}},
        {"a number of three bytes", param_sfo({{"PARENTAL_LEVEL", 0x0404, one.substr(0, 3)}}), {}},
        {"another format", param_sfo({{"X", 0x0104, "abc"}}), {}},
        {"data past the end is skipped, later entries kept",
         param_sfo({{"TITLE", 0x0204, "Gone", 5000}, {"TITLE_ID", 0x0204, "BLES00001"}}),
         {{"TITLE_ID", "BLES00001"}}},
        {"offsets near 2^32 do not wrap",
         param_sfo({{"TITLE", 0x0204, "Gone", 0xFFFFFFF0u, 0x20u}, {"TITLE_ID", 0x0204, "BLES00001"}}),
         {{"TITLE_ID", "BLES00001"}}},
        {"a later entry replaces an earlier one",
         param_sfo({{"TITLE", 0x0204, "First"}, {"TITLE", 0x0204, "Second"}}),
         {{"TITLE", "Second"}}},
        {"invalid UTF-8 is replaced", param_sfo({{"TITLE", 0x0204, "Caf\xe9"}}), {{"TITLE", "Caf\xef\xbf\xbd"}}},
    };
    // Parsing has no failure of its own: a file that is too short or has no entries gives an empty
    // map, and a bad entry is left out without losing those after it. For the offset near 2^32,
    // 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits and look like a place inside the file.
    for (const Case& c : cases) EXPECT_EQ(parse_param_sfo(c.bytes), c.map) << c.name;

    // A thousand entries claimed: no more than 512 are read.
    std::vector<iso::SfoEntry> many;
    for (int i = 0; i < 1000; ++i) many.emplace_back("K" + std::to_string(i), 0x0204, "v");
    SfoMap read = parse_param_sfo(param_sfo(many));
    EXPECT_EQ(read.size(), 512u);
    // K0 to K511 are the first 512, so K511 is the last one kept and K512 the first one left out.
    EXPECT_TRUE(read.count("K511"));
    EXPECT_FALSE(read.count("K512"));
}

TEST(DiscImage, XboxDiscMark) {
    TempDir dir;
    // Too short to reach any place where the mark could be.
    write_text(dir / "small.iso", std::string(100, 'M'));
    EXPECT_FALSE(is_xbox_disc_image(dir / "small.iso"));
    EXPECT_FALSE(is_xbox_disc_image(dir / "missing.iso"));
    // Only the last place holds it: the earlier ones are tried and fail first. Sparse, so the image
    // takes almost no room.
    {
        std::ofstream out(dir / "xgd3.iso", std::ios::binary);
        out.seekp(0x18300000);
        out << "MICROSOFT*XBOX*MEDIA";
    }
    EXPECT_TRUE(is_xbox_disc_image(dir / "xgd3.iso"));
    // The image ends with the last of the mark's 20 bytes, so a mark that reaches right up to the
    // end still counts.
    std::string early(0x10000 + 20, '\0');
    early.replace(0x10000, 20, "MICROSOFT*XBOX*MEDIA");
    MemoryDisc disc(early);
    EXPECT_TRUE(is_xbox_disc_image(disc));
    // The place at 0x10000 is tried first, and a hit ends the search.
    EXPECT_EQ(disc.reads, 1);
    MemoryDisc none(std::string(0x10000 + 20, 'x'));
    EXPECT_FALSE(is_xbox_disc_image(none));
    // Without the mark four places are tried, although the one at 0x18300000 lies far past the end
    // of this small image.
    EXPECT_EQ(none.reads, 4);
}

}  // namespace
