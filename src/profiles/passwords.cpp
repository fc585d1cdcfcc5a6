/*
 * Vets typed gamertags and passwords, hashes passwords with Argon2 and decides whether a sign-in's
 * password is right. A new hash is gathered in a PhcHash and written out as one text; checking
 * reads that text back and recomputes the hash with the type, cost, salt and length the text
 * names, so older hashes still verify after the cost for new ones changes. Around that check, the
 * profile row's failed and locked_until columns carry the count of wrong passwords and the lock
 * from one call to the next, and each change to them is stored before the answer is given.
 */
#include "profiles/passwords.h"

#include <argon2.h>
#include <openssl/crypto.h>

#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>

#include <fmt/format.h>

#include "core/game.h"
#include "core/unicode.h"
#include "core/utf8.h"
#include "platform/random.h"
#include "profiles/db.h"
#include "ui/textfield.h"

namespace {

constexpr size_t kGamertagMin = 3, kGamertagMax = 15;
constexpr size_t kPasswordMin = 4, kPasswordMax = 64;
constexpr int64_t kWrongBeforeLock = 5;
constexpr double kLockSeconds = 30;

// The cost written into every new hash.
constexpr uint32_t kMemoryKib = 19456, kPasses = 2, kLanes = 1;
// In the stored text these take 22 and 43 characters, as 128 and 256 bits are cut into groups of
// six.
constexpr size_t kSaltBytes = 16, kHashBytes = 32;

// What a stored text may ask for before it is taken as damaged.
constexpr uint32_t kMaxMemoryKib = 1048576, kMaxPasses = 16, kMaxLanes = 16;
constexpr size_t kMinSaltBytes = 8, kMinHashBytes = 10, kMaxHashBytes = 64;

// The position is the number argon2_type gives each variant (d 0, i 1, id 2). parse_phc stores it
// and verify_password casts it back, so the order must not change.
constexpr std::array<std::string_view, 3> kTypeNames = {"argon2d", "argon2i", "argon2id"};

bool letter_or_number(char32_t c) { return is_alphabetic(c) || is_number(c); }

// ---- PHC "B64": the standard alphabet without "=" padding ----

constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The -1 also covers "=", so padded text is refused.
int b64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// The accumulator is never cleared: old bits move up and out, and the mask of 63 picks the six
// wanted. The single byte 0xFF gives 63 ("/"), then its last two bits, filled up with zeros, give
// 48 ("w"): "/w".
std::string b64_encode(const std::vector<uint8_t>& bytes) {
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (uint8_t b : bytes) {
        acc = (acc << 8) | b;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += kB64[(acc >> bits) & 63];
        }
    }
    if (bits > 0) out += kB64[(acc << (6 - bits)) & 63];
    return out;
}

// Only the one canonical spelling of each byte string reads: no stray bits after the last byte.
std::optional<std::vector<uint8_t>> b64_decode(std::string_view text) {
    // One character over a multiple of four brings six bits, too few for a byte. The check at the
    // end would miss it when those bits are zero, as in "A".
    if (text.size() % 4 == 1) return std::nullopt;
    std::vector<uint8_t> out;
    out.reserve(text.size() * 3 / 4);
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        int v = b64_value(c);
        if (v < 0) return std::nullopt;
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(uint8_t(acc >> bits));
        }
        // Drops the bits already written out, so that what remains at the end is just the
        // left-over. "/w" leaves four zero bits and reads as 0xFF; "/x" leaves a 1 and is refused.
        acc &= (1u << bits) - 1;
    }
    if (acc != 0) return std::nullopt;
    return out;
}

// A decimal number without sign or leading zeros that fits 32 bits.
std::optional<uint32_t> parse_decimal(std::string_view text) {
    // Ten digits at most keep the 64-bit sum from overflowing; 4294967296 gets through the loop
    // and is refused after it.
    if (text.empty() || text.size() > 10 || (text[0] == '0' && text.size() > 1)) return std::nullopt;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + uint64_t(c - '0');
    }
    if (v > UINT32_MAX) return std::nullopt;
    return uint32_t(v);
}

// "name=value" with the given name.
std::optional<uint32_t> parse_field(std::string_view text, std::string_view name) {
    // The size test refuses "m=" without a value and also keeps the look at the "=" inside the
    // text.
    if (text.size() <= name.size() + 1 || !text.starts_with(name) || text[name.size()] != '=') return std::nullopt;
    return parse_decimal(text.substr(name.size() + 1));
}

// Empty pieces are kept, so the count is always one more than the separators, and parse_phc can
// rely on it. The pieces point into the text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(sep, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

std::string too_many_text(double seconds) {
    return fmt::format("Too many wrong passwords. Try again in {} seconds.", int64_t(seconds));
}

PasswordCheck refused(std::string text) { return {PasswordCheck::Refused, std::move(text)}; }

}  // namespace

SecretText::~SecretText() { wipe_string(text); }

// Returns the trimmed tag, so callers must keep the result and not what was typed. The length is
// tested first, which means the first character read below exists.
std::expected<std::string, std::string> validate_gamertag(std::string_view typed) {
    const std::string_view tag = trim_white_space(typed);
    const size_t length = utf8_length(tag);
    if (length < kGamertagMin) return std::unexpected(fmt::format("A gamertag needs at least {} characters.", kGamertagMin));
    if (length > kGamertagMax) return std::unexpected(fmt::format("A gamertag can have at most {} characters.", kGamertagMax));
    size_t pos = 0;
    if (!letter_or_number(utf8_next(tag, pos))) return std::unexpected("A gamertag must start with a letter or a number.");
    for (pos = 0; pos < tag.size();) {
        const size_t start = pos;
        const char32_t c = utf8_next(tag, pos);
        if (!letter_or_number(c) && c != U' ' && c != U'_' && c != U'-')
            return std::unexpected(fmt::format(
                "\"{}\" cannot be used in a gamertag (letters, numbers, spaces, _ and - only).", tag.substr(start, pos - start)));
    }
    if (tag.find("  ") != std::string_view::npos) return std::unexpected("A gamertag cannot have two spaces in a row.");
    return std::string(tag);
}

// Nothing is trimmed here: spaces at either end are part of the password and count towards its
// length.
std::expected<void, std::string> validate_password(std::string_view typed) {
    const size_t length = utf8_length(typed);
    if (length < kPasswordMin) return std::unexpected(fmt::format("The password needs at least {} characters.", kPasswordMin));
    if (length > kPasswordMax) return std::unexpected(fmt::format("The password can have at most {} characters.", kPasswordMax));
    return {};
}

// Reads "$argon2id$v=19$m=19456,t=2,p=1$salt$hash". The leading "$" makes an empty first part, so
// there are six parts, or five when the version is left out; h.version then keeps its initial
// value.
std::optional<PhcHash> parse_phc(std::string_view text) {
    const std::vector<std::string_view> parts = split(text, '$');
    if (parts.size() != 5 && parts.size() != 6) return std::nullopt;
    if (!parts[0].empty()) return std::nullopt;
    PhcHash h;
    size_t type = 0;
    while (type < kTypeNames.size() && kTypeNames[type] != parts[1]) ++type;
    if (type == kTypeNames.size()) return std::nullopt;
    h.type = uint8_t(type);
    size_t next = 2;
    if (parts.size() == 6) {
        auto version = parse_field(parts[next++], "v");
        // 16 and 19 are 0x10 and 0x13, the Argon2 versions 1.0 and 1.3.
        if (!version || (*version != 16 && *version != 19)) return std::nullopt;
        h.version = *version;
    }
    const std::vector<std::string_view> params = split(parts[next++], ',');
    if (params.size() != 3) return std::nullopt;
    auto m = parse_field(params[0], "m"), t = parse_field(params[1], "t"), p = parse_field(params[2], "p");
    // The upper limits apply before any hashing, so a damaged text cannot ask for more than 1 GiB.
    // Values that are too low pass here; argon2_hash refuses them, and verify_password then
    // returns false.
    if (!m || !t || !p || *m > kMaxMemoryKib || *t > kMaxPasses || *p > kMaxLanes) return std::nullopt;
    h.memory_kib = *m;
    h.passes = *t;
    h.lanes = *p;
    auto salt = b64_decode(parts[next++]);
    auto hash = b64_decode(parts[next]);
    if (!salt || !hash || salt->size() < kMinSaltBytes || hash->size() < kMinHashBytes || hash->size() > kMaxHashBytes)
        return std::nullopt;
    h.salt = std::move(*salt);
    h.hash = std::move(*hash);
    return h;
}

std::string format_phc(const PhcHash& h) {
    return fmt::format("${}$v={}$m={},t={},p={}${}${}", kTypeNames[h.type % 3], h.version, h.memory_kib, h.passes,
                       h.lanes, b64_encode(h.salt), b64_encode(h.hash));
}

std::expected<PassHash, std::string> hash_password(std::string_view password) {
    // Type and version are not set here: the initial values of PhcHash must match the Argon2_id
    // and ARGON2_VERSION_13 passed below, or the text would name another algorithm than the one
    // used.
    PhcHash h;
    h.memory_kib = kMemoryKib;
    h.passes = kPasses;
    h.lanes = kLanes;
    h.salt.resize(kSaltBytes);
    // A missing random source throws, while a failure of Argon2 comes back as an error text.
    if (auto got = random_bytes(h.salt); !got) throw std::runtime_error("No random source for a password salt: " + got.error());
    h.hash.resize(kHashBytes);
    const int rc = argon2_hash(kPasses, kMemoryKib, kLanes, password.data(), password.size(), h.salt.data(),
                               h.salt.size(), h.hash.data(), h.hash.size(), nullptr, 0, Argon2_id, ARGON2_VERSION_13);
    if (rc != ARGON2_OK) return std::unexpected(std::string("Could not protect the password: ") + argon2_error_message(rc));
    return format_phc(h);
}

bool verify_password(std::string_view password, std::string_view stored) {
    const std::optional<PhcHash> h = parse_phc(stored);
    // A damaged text looks the same to the caller as a wrong password, and check_password counts
    // it as one.
    if (!h) return false;
    std::vector<uint8_t> out(h->hash.size());
    const int rc = argon2_hash(h->passes, h->memory_kib, h->lanes, password.data(), password.size(), h->salt.data(),
                               h->salt.size(), out.data(), out.size(), nullptr, 0, argon2_type(h->type),
                               h->version == 16 ? ARGON2_VERSION_10 : ARGON2_VERSION_13);
    // CRYPTO_memcmp takes the same time wherever the bytes differ. The result code comes first, as
    // the buffer holds no hash after a failure.
    return rc == ARGON2_OK && CRYPTO_memcmp(out.data(), h->hash.data(), out.size()) == 0;
}

// Refused carries a text to show and adds nothing to the count; Wrong means the count was stored.
// While a lock runs the password is not even looked at, so the right one is refused too.
PasswordCheck check_password(ProfileDb& db, int64_t id, std::string_view password) {
    std::string stored;
    int64_t failed = 0;
    double locked_until = 0;
    {
        // The block finalizes the statement, ending the read before the slow hashing and the
        // updates.
        auto st = db.prepare("SELECT pass_hash, failed, locked_until FROM profiles WHERE id = ?1");
        if (!st) return refused(describe_db_error(st.error()));
        if (auto row = first_row(*st, id); !row) return refused(describe_db_error(row.error()));
        stored = st->column_text(0);
        failed = st->column_int(1);
        locked_until = st->column_double(2);
    }
    const double now = unix_now();

    // A lock never outlasts its 30 seconds, whatever the clock did since it began; a value that is
    // not a time at all locks nothing.
    if (std::isfinite(locked_until) && locked_until > now) {
        // If the clock was set back an hour, some 3600 seconds would remain; the lock is rewritten
        // to end 30 seconds from now, with the count unchanged.
        if (locked_until - now > kLockSeconds) {
            auto cut = run_statement(db, "UPDATE profiles SET failed = ?2, locked_until = ?3 WHERE id = ?1", id, failed,
                                     now + kLockSeconds);
            if (!cut) return refused(describe_db_error(cut.error()));
            return refused(too_many_text(kLockSeconds));
        }
        // Rounded up, since the text cuts fractions off: 12.3 seconds left reads as 13.
        return refused(too_many_text(std::max(1.0, std::ceil(locked_until - now))));
    }

    if (verify_password(password, stored)) {
        auto cleared = run_statement(db, "UPDATE profiles SET failed = 0, locked_until = 0 WHERE id = ?1", id);
        if (!cleared) return refused(describe_db_error(cleared.error()));
        return {PasswordCheck::Right, {}};
    }

    // Whatever the stored count holds, this wrong password adds one to it; only the very top stays.
    const int64_t count = failed < std::numeric_limits<int64_t>::max() ? failed + 1 : failed;
    // With 3 stored, this try stores 4 and answers Wrong. With 4 stored it reaches 5: the lock is
    // set and the count returns to 0, which gives five new tries once the lock ends.
    const bool lock = count >= kWrongBeforeLock;
    auto stored_count = run_statement(db, "UPDATE profiles SET failed = ?2, locked_until = ?3 WHERE id = ?1", id,
                                      lock ? int64_t(0) : count, lock ? now + kLockSeconds : 0.0);
    if (!stored_count) return refused(describe_db_error(stored_count.error()));
    if (lock) return refused(too_many_text(kLockSeconds));
    return {PasswordCheck::Wrong, {}};
}
