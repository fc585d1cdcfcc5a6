// Gamertag and password rules, the stored hash and its reading, and the lock-out after five wrong
// passwords, on a clock that moves only when told.
#include <gtest/gtest.h>

#include <argon2.h>

#include <cmath>
#include <limits>

#include "core/game.h"
#include "platform/random.h"
#include "core/unicode.h"
#include "profiles/auth_rig.h"
#include "profiles/passwords.h"

namespace {

using namespace auth_test;

// Goes through both validators row by row. Gamertags are trimmed before they are measured: "  ab
// " is six characters as typed but two once trimmed, so it is too short, while "  abc  " passes.
// The limits are pinned from both sides, with 15 letters accepted and 16 refused.
TEST(Passwords, GamertagAndPasswordMessages) {
    const struct {
        const char* typed;
        const char* message;  // empty: accepted
    } tags[] = {
        {"  ab  ", "A gamertag needs at least 3 characters."},
        {"  abc  ", ""},
        {"abcdefghijklmnop", "A gamertag can have at most 15 characters."},
        {"abcdefghijklmno", ""},
        {"_neo", "A gamertag must start with a letter or a number."},
        {"-neo", "A gamertag must start with a letter or a number."},
        {"\u00c9lodie", ""},
        {"\u0661\u0662\u0663", ""},     // Arabic-Indic digits: numbers
        {"\u2167 rocks", ""},           // Roman numeral eight: a letter number
        {"neo.one", "\".\" cannot be used in a gamertag (letters, numbers, spaces, _ and - only)."},
        {"hi!!", "\"!\" cannot be used in a gamertag (letters, numbers, spaces, _ and - only)."},
        {"ab\u2603c", "\"\u2603\" cannot be used in a gamertag (letters, numbers, spaces, _ and - only)."},
        {"ab\tc", "\"\t\" cannot be used in a gamertag (letters, numbers, spaces, _ and - only)."},
        {"dark  knight", "A gamertag cannot have two spaces in a row."},
        {"dark knight", ""},
        {"x_y-z", ""},
    };
    for (const auto& c : tags) {
        auto r = validate_gamertag(c.typed);
        // Tests the first character, so an empty message means the row must be accepted.
        if (*c.message) {
            ASSERT_FALSE(r) << c.typed;
            EXPECT_EQ(r.error(), c.message) << c.typed;
        } else {
            ASSERT_TRUE(r) << c.typed << ": " << r.error();
            // An accepted gamertag comes back trimmed, and callers should store that result, not
            // the text as typed. A tab inside the name is not trimmed away; it is refused as a
            // character.
            EXPECT_EQ(*r, std::string(trim_white_space(c.typed)));
        }
    }

    // Passwords are taken as typed: four spaces are a valid password, so nothing may trim them.
    // Three accented letters take six bytes in UTF-8 and are still too short.
    const struct {
        std::string typed;
        const char* message;
    } passwords[] = {
        {"abc", "The password needs at least 4 characters."},
        {"    ", ""},
        {"\u00e9\u00e9\u00e9", "The password needs at least 4 characters."},  // characters, not bytes
        {std::string(64, 'x'), ""},
        {std::string(65, 'x'), "The password can have at most 64 characters."},
    };
    for (const auto& c : passwords) {
        auto r = validate_password(c.typed);
        if (*c.message)
            EXPECT_EQ(r ? "" : r.error(), c.message) << c.typed;
        else
            EXPECT_TRUE(r) << c.typed;
    }
}

// The length of 97 is the sum of the parts: 31 characters up to and including the $ before the
// salt, 22 for a 16-byte salt in base64 without padding, one $, and 43 for a 32-byte hash.
TEST(Passwords, HashesAreArgon2idPhcStringsWithAFreshSalt) {
    auto a = hash_password("correct horse");
    auto b = hash_password("correct horse");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 97u);
    EXPECT_TRUE(a->starts_with("$argon2id$v=19$m=19456,t=2,p=1$"));
    // The same password gives two texts because each has its own salt. Both verify, since the salt
    // is read back from the text.
    EXPECT_NE(*a, *b);
    EXPECT_TRUE(verify_password("correct horse", *a));
    EXPECT_TRUE(verify_password("correct horse", *b));
    EXPECT_FALSE(verify_password("correct horsE", *a));
    auto parsed = parse_phc(*a);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->salt.size(), 16u);
    EXPECT_EQ(parsed->hash.size(), 32u);
    // Parsing and formatting must undo each other exactly, or a hash that was read and written
    // again would change.
    EXPECT_EQ(format_phc(*parsed), *a);
}

// A hash made by the library directly, in our own PHC spelling.
std::string library_hash(std::string_view password, argon2_type type, uint32_t version, uint32_t m, uint32_t t,
                         uint32_t p, size_t out_len = 32) {
    PhcHash h;
    h.type = uint8_t(type);
    // The text carries the version in decimal: the library's 0x10 is written 16 and its 0x13 is
    // written 19.
    h.version = version == ARGON2_VERSION_10 ? 16 : 19;
    h.memory_kib = m;
    h.passes = t;
    h.lanes = p;
    // A fixed salt makes the result repeatable. Its base64 form begins with "AQ", which the
    // garbage test uses to find where the salt starts.
    h.salt = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    h.hash.resize(out_len);
    // The library fills only the raw bytes here, with no buffer given for its own encoded text, so
    // h.hash must already have its final size. The text comes from format_phc().
    EXPECT_EQ(argon2_hash(t, m, p, password.data(), password.size(), h.salt.data(), h.salt.size(), h.hash.data(),
                          h.hash.size(), nullptr, 0, type, version),
              ARGON2_OK);
    return format_phc(h);
}

// Verification has to take type, version, costs and hash length from the stored text and not from
// the settings used for new hashes. The rows vary each of these, with hashes from 10 to 64 bytes.
TEST(Passwords, StoredTextsOfOtherKindsStillVerify) {
    const std::string v19 = library_hash("pw", Argon2_id, ARGON2_VERSION_13, 64, 1, 1);
    std::string no_version = v19;
    // Removes the five characters of "v=19$" and leaves "$argon2id$m=64,...", with the hash itself
    // unchanged.
    no_version.erase(no_version.find("v=19$"), 5);
    const std::string texts[] = {
        v19,
        no_version,  // no "v=" means 19
        library_hash("pw", Argon2_id, ARGON2_VERSION_10, 64, 1, 1),
        library_hash("pw", Argon2_i, ARGON2_VERSION_13, 32, 3, 1),
        library_hash("pw", Argon2_d, ARGON2_VERSION_13, 64, 2, 2),
        library_hash("pw", Argon2_id, ARGON2_VERSION_13, 128, 1, 1, 10),
        library_hash("pw", Argon2_id, ARGON2_VERSION_13, 128, 1, 1, 64),
    };
    for (const std::string& text : texts) {
        EXPECT_TRUE(verify_password("pw", text)) << text;
        EXPECT_FALSE(verify_password("pW", text)) << text;
    }
    // Version 16 written as 19 is another hash: the version takes part.
    std::string wrong_version = library_hash("pw", Argon2_id, ARGON2_VERSION_10, 64, 1, 1);
    // Only the label changes. The bytes were computed under version 16, so computing them again
    // under 19 gives something else.
    wrong_version.replace(wrong_version.find("v=16"), 4, "v=19");
    EXPECT_FALSE(verify_password("pw", wrong_version));
}

TEST(Passwords, GarbageAndOutOfRangeTextsCountAsWrong) {
    const std::string good = library_hash("pw", Argon2_id, ARGON2_VERSION_13, 64, 1, 1);
    // Salt and hash stay right for "pw" in the rows that add this tail, so what is wrong is in
    // front of it. "v=019" or "m=064" would verify if numbers were read loosely, and so would the
    // swapped order of t and m.
    const std::string tail = good.substr(good.find("$AQ"));  // salt and hash
    // None of these may throw or sign anyone in. Several sit one step outside a limit: 17 passes
    // or lanes where 16 is the most, and a 9-byte hash where the test above accepts 10.
    const std::string texts[] = {
        "",
        "secret",
        "$argon2id$v=19$m=19456,t=2,p=1$",
        "$argon2x$v=19$m=64,t=1,p=1" + tail,
        "$argon2id$v=20$m=64,t=1,p=1" + tail,
        "$argon2id$v=019$m=64,t=1,p=1" + tail,
        "$argon2id$v=19$m=064,t=1,p=1" + tail,
        "$argon2id$v=19$t=1,m=64,p=1" + tail,
        "$argon2id$v=19$m=64,t=1" + tail,
        "$argon2id$v=19$m=64,t=1,p=1,x=2" + tail,
        "$argon2id$v=19$m=1048577,t=1,p=1" + tail,  // more than 1 GiB
        "$argon2id$v=19$m=4294967295,t=1,p=1" + tail,
        "$argon2id$v=19$m=64,t=17,p=1" + tail,
        "$argon2id$v=19$m=64,t=4294967295,p=1" + tail,
        "$argon2id$v=19$m=64,t=1,p=17" + tail,
        "$argon2id$v=19$m=64,t=0,p=1" + tail,        // the library refuses it
        "$argon2id$v=19$m=4,t=1,p=1" + tail,         // too little memory for the library
        "$argon2id$v=19$m=64,t=1,p=1$AQIDBAUG$" + good.substr(good.rfind('$') + 1),  // 6-byte salt
        "$argon2id$v=19$m=64,t=1,p=1$AQIDBAUGBwgJCgsM$AQIDBAUGBwgJ",              // 9-byte hash
        "$argon2id$v=19$m=64,t=1,p=1$AQIDBAUGBwgJCgsM=$" + good.substr(good.rfind('$') + 1),
        good + "$",
        "x" + good,
    };
    for (const std::string& text : texts) EXPECT_FALSE(verify_password("pw", text)) << text;
    // Only the one spelling of the bytes reads: bits left over after the last byte must be zero.
    const std::string hash = good.substr(good.rfind('$') + 1);
    // 22 base64 characters carry 132 bits, four more than 16 bytes need. A final A leaves those
    // four at zero; the B in the next line sets the lowest, so two texts could otherwise stand for
    // the same salt.
    EXPECT_TRUE(parse_phc("$argon2id$v=19$m=64,t=1,p=1$AQIDBAUGBwgJCgsMDQ4PEA$" + hash));
    EXPECT_FALSE(parse_phc("$argon2id$v=19$m=64,t=1,p=1$AQIDBAUGBwgJCgsMDQ4PEB$" + hash));
    EXPECT_FALSE(parse_phc("$argon2id$v=19$m=1048577,t=2,p=1$AAAAAAAAAAAAAAAAAAAAAA$AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"));
    // The largest costs that are accepted. The text is only parsed, since verifying it would take
    // a whole GiB of memory.
    EXPECT_TRUE(parse_phc("$argon2id$v=19$m=1048576,t=16,p=16$AAAAAAAAAAA$AAAAAAAAAAAAAA"));
}

// Stands in for a system that cannot supply random bytes.
class FailingRandom : public RandomSource {
public:
    bool fill(std::span<uint8_t>) override { return false; }
};

TEST(Passwords, WithoutARandomSourceNoHashIsMade) {
    FailingRandom none;
    set_random_source(&none);
    // Hashing must throw here and not go on with a predictable salt. An EXPECT is used because the
    // test has to reach the next line, which takes back the pointer to a local object.
    EXPECT_THROW((void)hash_password("secret"), std::runtime_error);
    set_random_source(nullptr);
}

// One profile whose password is "secret", and its lock-out columns.
struct LockRig {
    AuthRig rig;
    // Must stay below rig: members are set up in the order they are declared, and this one already
    // uses the database.
    int64_t id = rig.add({"Ana"});

    PasswordCheck check(std::string_view password) { return check_password(rig.db(), id, password); }
    // The query can name id 1 because Ana is the first profile in a new database.
    int64_t failed() { return std::stoll(rig.value("SELECT failed FROM profiles WHERE id = 1")); }
    double locked_until() { return std::stod(rig.value("SELECT locked_until FROM profiles WHERE id = 1")); }
    double now() { return unix_now(); }
};

const PasswordCheck kRight{PasswordCheck::Right, ""};
const PasswordCheck kWrong{PasswordCheck::Wrong, ""};
// The answer while locked, with the wait in whole seconds. Comparing against it checks the kind
// and the message together.
PasswordCheck refused(int seconds) {
    return {PasswordCheck::Refused, "Too many wrong passwords. Try again in " + std::to_string(seconds) + " seconds."};
}

TEST(Passwords, LockOutFourWrongThenRightClearsTheCount) {
    LockRig l;
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(l.check("nope"), kWrong);
        EXPECT_EQ(l.failed(), i);
    }
    // Four wrong passwords stay below the limit, so the right one is still accepted, and it sets
    // the count back to zero.
    EXPECT_EQ(l.check("secret"), kRight);
    EXPECT_EQ(l.failed(), 0);
    EXPECT_EQ(l.locked_until(), 0);
}

TEST(Passwords, LockOutTheFifthWrongLocksForThirtySeconds) {
    LockRig l;
    for (int i = 0; i < 4; ++i) l.check("nope");
    // The fifth wrong password is itself answered with the lock, not with "wrong". The count
    // returns to zero at that moment, so the next round starts afresh once the lock ends.
    EXPECT_EQ(l.check("nope"), refused(30));
    EXPECT_EQ(l.failed(), 0);
    EXPECT_NEAR(l.locked_until(), l.now() + 30, 0.01);

    l.rig.clock.advance(std::chrono::milliseconds(13800));  // 16.2 s left
    // Even the right password is refused while the lock runs. The wait is rounded up: 30 less 13.8
    // leaves 16.2 seconds, shown as 17.
    EXPECT_EQ(l.check("secret"), refused(17));
    l.rig.clock.advance(std::chrono::milliseconds(16150));  // 0.05 s left: a started second counts
    EXPECT_EQ(l.check("secret"), refused(1));
    // Attempts made during the lock are not counted, so trying again does not prolong it.
    EXPECT_EQ(l.failed(), 0);
    // This passes the end by 0.05 s. The next wrong password counts as the first of a new round
    // and clears the old lock time.
    l.rig.clock.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(l.check("nope"), kWrong);
    EXPECT_EQ(l.failed(), 1);
    EXPECT_EQ(l.locked_until(), 0);
}

TEST(Passwords, LockOutAWrongPasswordCountsUpFromWhateverIsStored) {
    // The extremes matter because the count comes from a file. Adding one to the largest value
    // would overflow, so it has to lock without that sum; the smallest simply moves up by one. The
    // limit lies between 3, which becomes 4, and 4, which locks and is stored as 0.
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max(), kMin = std::numeric_limits<int64_t>::min();
    const struct {
        int64_t stored;
        int64_t after;  // the stored count after one wrong password
        bool locks;
    } cases[] = {
        {-7, -6, false}, {-1, 0, false}, {0, 1, false}, {3, 4, false}, {kMin, kMin + 1, false},
        {4, 0, true},    {9, 0, true},   {kMax, 0, true},
    };
    for (const auto& c : cases) {
        // A new rig for each row, so the lock from one cannot refuse the password of the next.
        LockRig l;
        ASSERT_TRUE(run_statement(l.rig.db(), "UPDATE profiles SET failed = ?1", c.stored));
        EXPECT_EQ(l.check("nope"), c.locks ? refused(30) : kWrong) << c.stored;
        EXPECT_EQ(l.failed(), c.after) << c.stored;
        EXPECT_EQ(l.locked_until() > 0, c.locks) << c.stored;
    }
}

TEST(Passwords, LockOutALockFromAClockSetBackLastsAtMostThirtySeconds) {
    LockRig l;
    // A lock ending a day ahead cannot come from a 30-second lock on the present clock. The check
    // shortens it to 30 seconds from now and stores that, leaving the count of 2 alone.
    ASSERT_TRUE(run_statement(l.rig.db(), "UPDATE profiles SET failed = 2, locked_until = ?1", l.now() + 86400));
    EXPECT_EQ(l.check("secret"), refused(30));
    EXPECT_NEAR(l.locked_until(), l.now() + 30, 0.01);
    EXPECT_EQ(l.failed(), 2);
    l.rig.clock.advance(std::chrono::seconds(31));
    EXPECT_EQ(l.check("secret"), kRight);

    // A lock end that is no time at all locks nothing.
    ASSERT_TRUE(l.rig.db().execute_batch("UPDATE profiles SET locked_until = 9e999"));
    // SQLite reads 9e999 as infinity. Taken as an ordinary end time it would never pass, and the
    // profile would stay locked for good.
    EXPECT_EQ(l.check("secret"), kRight);
}

TEST(Passwords, LockOutAnUnreadableHashNeverSignsInAndCountsTowardTheLock) {
    LockRig l;
    ASSERT_TRUE(l.rig.db().execute_batch("UPDATE profiles SET pass_hash = 'plain text'"));
    // What is typed equals what is stored, character for character, and still does not sign in:
    // the column is read only as a hash, never compared as text.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(l.check("plain text"), kWrong);
    EXPECT_EQ(l.check("plain text"), refused(30));

    // No profile has id 99. That is reported as a database error and not as a wrong password,
    // which would suggest that trying another might help.
    const PasswordCheck missing = check_password(l.rig.db(), 99, "secret");
    EXPECT_EQ(missing.kind, PasswordCheck::Refused);
    EXPECT_TRUE(missing.text.starts_with("Profile database error: ")) << missing.text;
}

}  // namespace
