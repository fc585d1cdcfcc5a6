#pragma once
// Gamertag and password rules, the stored password hash (Argon2id in the PHC string format) and
// the password check with its lock-out after five wrong passwords in a row.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class ProfileDb;

// "$argon2id$v=19$m=19456,t=2,p=1$" + 22 salt characters + "$" + 43 hash characters.
using PassHash = std::string;

// The verdict of check_password.
struct PasswordCheck {
    enum Kind : uint8_t { Right, Wrong, Refused };
    Kind kind = Wrong;
    std::string text;  // Refused: the lock-out or database message, shown as it is
    bool operator==(const PasswordCheck&) const = default;
};

// The trimmed gamertag, or the message for the first rule it breaks.
std::expected<std::string, std::string> validate_gamertag(std::string_view typed);
std::expected<void, std::string> validate_password(std::string_view typed);
// A fresh salt from the system's random source each time. No random source at all is an internal
// error (thrown): no hash is made without a salt.
std::expected<PassHash, std::string> hash_password(std::string_view password);
PasswordCheck check_password(ProfileDb& db, int64_t profile_id, std::string_view password);

// A PHC string of an Argon2 hash, as read from the database.
struct PhcHash {
    uint8_t type = 2;        // 0 argon2d, 1 argon2i, 2 argon2id
    uint32_t version = 19;   // 16 or 19
    uint32_t memory_kib = 0;
    uint32_t passes = 0;
    uint32_t lanes = 0;
    std::vector<uint8_t> salt;
    std::vector<uint8_t> hash;
    bool operator==(const PhcHash&) const = default;
};

// None for text that is not such a string, and for parameters no hash of ours could need (more
// than 1 GiB, 16 passes or 16 lanes, a salt under 8 bytes): a damaged row must not freeze the
// launcher. A missing "v=" reads as version 19.
std::optional<PhcHash> parse_phc(std::string_view text);
std::string format_phc(const PhcHash& hash);
// Hashes the password again with the stored text's own type, version, parameters and salt; an
// unreadable text never matches.
bool verify_password(std::string_view password, std::string_view stored);

// A copy of a secret that is overwritten with zeros when it goes.
struct SecretText {
    std::string text;
    SecretText() = default;
    explicit SecretText(std::string t) : text(std::move(t)) {}
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    ~SecretText();
};
