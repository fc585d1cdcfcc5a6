/*
 * Builds and repairs library records, derives display titles from file names, and gives the keys
 * by which games are classified, matched and found. A new record starts in make_game_entry, which
 * normalizes the path, derives a name where none is given and lets tidy_game_entry fill in the id
 * and the defaults before the store texts are laid over them. Ids come from a per-thread generator
 * seeded by the system's random source or, failing that, by the clock and the thread. FirstPlaces
 * answers for a whole list at once which record find_game would return.
 */
#include "core/game.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <optional>
#include <unordered_set>

#include "core/config.h"
#include "core/pathutil.h"
#include "core/unicode.h"
#include "core/utf8.h"
#include "platform/clock.h"
#include "platform/programs.h"
#include "platform/random.h"

namespace {

// b has to lie between 1 and 63, since shifting a 64-bit value by 64 is undefined.
uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// SipHash-1-3 with both keys zero.
uint64_t siphash13(const uint8_t* data, size_t len) {
    uint64_t v0 = 0x736f6d6570736575ULL, v1 = 0x646f72616e646f6dULL;
    uint64_t v2 = 0x6c7967656e657261ULL, v3 = 0x7465646279746573ULL;
    auto round = [&] {
        v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
        v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
    };
    auto block = [&](uint64_t m) {
        v3 ^= m;
        round();
        v0 ^= m;
    };
    size_t full = len / 8 * 8;
    for (size_t i = 0; i < full; i += 8) {
        uint64_t m = 0;
        // Puts the byte with the lowest index into the lowest eight bits, so the hash does not
        // depend on the machine's byte order.
        for (int k = 7; k >= 0; --k) m = (m << 8) | data[i + size_t(k)];
        block(m);
    }
    // The last block carries the 0 to 7 bytes left over and, in its top byte, the length modulo
    // 256. For 20 bytes, full is 16, four bytes remain and the top byte is 20.
    uint64_t last = uint64_t(len & 0xff) << 56;
    for (size_t k = 0; k < len - full; ++k) last |= uint64_t(data[full + k]) << (8 * k);
    block(last);
    // One round for each block and three to finish are the 1 and the 3 in the algorithm's name.
    v2 ^= 0xff;
    round();
    round();
    round();
    return v0 ^ v1 ^ v2 ^ v3;
}

// Used only when the system's random source cannot be read: the clock and the thread still make
// the generators of two threads, or of two runs, differ.
uint64_t clock_thread_seed() {
    auto since = mono_now().time_since_epoch();
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
    uint64_t s = uint64_t(secs.count());
    // What remains after the whole seconds is below 1,000,000,000 and so fits 32 bits.
    uint32_t ns = uint32_t(std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs).count());
    uint64_t tid = uint64_t(::gettid());
    // Seconds fill bytes 0 to 7, nanoseconds 8 to 11 and the thread id 12 to 19. Packing them by
    // hand leaves no padding, whose undefined bytes would otherwise be hashed.
    uint8_t bytes[20];
    for (int i = 0; i < 8; ++i) bytes[i] = uint8_t(s >> (8 * i));
    for (int i = 0; i < 4; ++i) bytes[8 + i] = uint8_t(ns >> (8 * i));
    for (int i = 0; i < 8; ++i) bytes[12 + i] = uint8_t(tid >> (8 * i));
    return siphash13(bytes, sizeof bytes);
}

uint64_t new_seed() {
    std::array<uint8_t, 8> bytes{};
    if (!random_bytes(bytes)) return clock_thread_seed();
    uint64_t seed = 0;
    for (int i = 7; i >= 0; --i) seed = (seed << 8) | bytes[size_t(i)];
    return seed;
}

// wyrand: one step of the generator, answering four bits.
unsigned next_digit(uint64_t& state) {
    // The addition wraps modulo 2^64 and comes before the mixing, so a seed of 0 works like any
    // other.
    state += 0x2d358dccaa6c78a5ULL;
    unsigned __int128 product = (unsigned __int128)state * (state ^ 0x8bb84b93962eacc9ULL);
    // Both halves of the 128-bit product are folded together; the digit is the top four bits of
    // the low 32.
    uint64_t mixed = uint64_t(product >> 64) ^ uint64_t(product);
    return (uint32_t(mixed) >> 28) & 0xF;
}

// A letter is raised when the character before it is not a letter and lowered otherwise, so
// "game2go" becomes "Game2Go".
std::string title_case(std::string_view text) {
    std::string out;
    bool prev_alpha = false;
    for (size_t pos = 0; pos < text.size();) {
        char32_t c = utf8_next(text, pos);
        bool alpha = is_alphabetic(c);
        if (alpha && !prev_alpha)
            append_upper(out, c);
        else if (alpha)
            append_lower(out, c);
        else
            utf8_append(out, c);
        prev_alpha = alpha;
    }
    return out;
}

// Linux builds name the machine they are for at the end ("Tool-x86_64", "Game.x86"); that names
// the build, not the game. The longer suffixes come first so "-x86_64" is not read as "-x86".
std::string_view without_machine_suffix(std::string_view name) {
    static constexpr std::array<std::string_view, 7> kSuffixes = {"-x86_64", "_x86_64", ".x86_64", "-amd64",
                                                                  "-i386",   "-x86",    ".x86"};
    for (std::string_view suffix : kSuffixes) {
        if (name.size() <= suffix.size()) continue;  // the suffix alone is the whole name: keep it
        std::string_view tail = name.substr(name.size() - suffix.size());
        // Only the name's side is lowered here, so the suffixes in the table have to be written in
        // lower case.
        bool same = std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
            return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b;
        });
        // One suffix goes per call: "Tool-x86-x86_64" becomes "Tool-x86".
        if (same) return name.substr(0, name.size() - suffix.size());
    }
    return name;
}

}  // namespace

double unix_now() {
    auto since = system_now().time_since_epoch();
    if (since.count() < 0) return 0;
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
    // At present-day values a double is fine to about a quarter of a microsecond, so the last
    // digits of the nanoseconds are lost.
    return double(secs.count()) + double(nanos.count()) / 1e9;
}

std::string new_game_id() {
    // Each thread seeds its own generator at its first id and keeps the state afterwards, so no
    // lock is needed.
    thread_local std::optional<uint64_t> state;
    if (!state) state = new_seed();
    static constexpr char kHex[] = "0123456789abcdef";
    // Twelve digits of four bits make 48 random bits: a clash between two ids is unlikely, not
    // impossible.
    std::string id(12, '0');
    for (char& c : id) c = kHex[next_digit(*state)];
    return id;
}

namespace {

// The title of a file from the name it is shown by: a Linux program's (a native ending, or an ELF
// program or script) loses its machine suffix.
std::string title_of_file(std::string_view path, std::string_view name) {
    // A native ending settles the question by itself; is_native_program is asked only about the
    // remaining paths.
    const bool linux_build = !native_program_ending(path).empty() || is_native_program(path);
    return linux_build ? clean_linux_program_title(name) : clean_title(name);
}

}  // namespace

// The suffix has to go first: clean_title turns underscores into blanks, after which "Tool-x86_64"
// would no longer match any suffix.
std::string clean_linux_program_title(std::string_view name) { return clean_title(without_machine_suffix(name)); }

std::string clean_title(std::string_view name) {
    std::string text(name);
    for (char& c : text)
        if (c == '_') c = ' ';
    // Hyphens and dots separate words only in a name without blanks: "half-life.2" becomes "Half
    // Life 2", while "Half-Life 2" keeps its hyphen. Underscores are blanks by now, so
    // "my_half-life" keeps its hyphen too.
    if (text.find(' ') == std::string::npos)
        for (char& c : text)
            if (c == '-' || c == '.') c = ' ';
    std::string collapsed = collapse_white_space(text);
    bool has_upper = false, has_lower = false;
    for (size_t pos = 0; pos < collapsed.size();) {
        char32_t c = utf8_next(collapsed, pos);
        has_upper = has_upper || is_uppercase(c);
        has_lower = has_lower || is_lowercase(c);
    }
    // One upper-case letter anywhere is enough to keep the spelling as it is. A name made of
    // digits alone has neither case and stays as well.
    if (!has_upper && has_lower) return title_case(collapsed);
    return collapsed;
}

std::string match_key(std::string_view text) {
    std::string lower = unicode_lower(text);
    std::string out;
    // Bytes of other letters are dropped, so "Pokémon 2" gives "pokmon2". A title without ASCII
    // letters or digits gives an empty key, which compares equal to that of any other such title.
    for (char c : lower)
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) out += c;
    return out;
}

std::vector<std::string> clean_genres(const std::vector<std::string>& genres) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (const std::string& genre : genres) {
        std::string item = collapse_white_space(genre);
        if (item.empty()) continue;
        // The lower-cased form serves the comparison only; the result keeps the order and the
        // spelling of the input.
        if (!seen.insert(unicode_lower(item)).second) continue;
        out.push_back(std::move(item));
    }
    return out;
}

std::vector<std::string> parse_genres(std::string_view text) {
    std::vector<std::string> pieces;
    size_t start = 0;
    // Runs one step past the end so that the last piece, which no separator follows, is taken too.
    // "Action; RPG,,action" is cut into "Action", " RPG", an empty piece and "action";
    // clean_genres then trims the second and drops the last two.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ',' || text[i] == ';') {
            pieces.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return clean_genres(pieces);
}

void tidy_game_entry(GameEntry& entry, double default_added) {
    if (entry.id.empty()) entry.id = new_game_id();
    if (entry.name.empty()) {
        entry.name = title_of_file(entry.path, file_stem(entry.path));
        // A path that yields no title still gives the record a visible name.
        if (entry.name.empty()) entry.name = "Untitled";
    }
    entry.categories = clean_genres(entry.categories);
    if (entry.source.empty()) entry.source = "manual";
    std::string kind = unicode_lower(trim_white_space(entry.kind));
    // " PS3 " is stored as "ps3", and an empty or unknown kind becomes "pc". platform_key relies
    // on this when it compares the kind exactly.
    entry.kind = (kind == "ps3" || kind == "xbox360") ? kind : "pc";
    if (entry.added == 0) entry.added = default_added;
}

GameEntry make_game_entry(std::string_view path, std::string_view name, const GameExtras& extras) {
    std::string normal = normalize_path(path);
    GameEntry entry;
    // A startable file is titled by its stem, without the ending. Other paths, such as a game
    // folder, keep their whole last part, so that dots in a folder's name are not taken for an
    // ending.
    entry.name = name.empty() ? title_of_file(normal, is_startable_file(normal) ? file_stem(normal) : file_name(normal))
                              : std::string(name);
    entry.path = normal;
    entry.added = unix_now();
    // Runs before the extras are laid over, so its "manual" source lasts only when they name none.
    // The extras carry no kind, so a new record leaves here as "pc". The default of 0 has no
    // effect on the time set above.
    tidy_game_entry(entry, 0);
    if (!extras.uri.empty()) entry.uri = extras.uri;
    if (!extras.source.empty()) entry.source = extras.source;
    if (!extras.cover.empty()) entry.cover = extras.cover;
    if (!extras.background.empty()) entry.background = extras.background;
    if (!extras.icon_path.empty()) entry.icon_path = extras.icon_path;
    return entry;
}

std::string_view platform_key(const GameEntry& entry) {
    if (entry.kind == "xbox360") return "xbox360";
    if (entry.kind == "ps3") return "ps3";
    if (entry.source == "epic") return "epic";
    if (entry.source == "steam") return "steam";
    return "pc";
}

std::string store_id_from_uri(std::string_view uri) {
    constexpr std::string_view kSteam = "steam://rungameid/";
    constexpr std::string_view kEpic = "com.epicgames.launcher://apps/";
    if (uri.starts_with(kSteam)) {
        std::string_view rest = uri.substr(kSteam.size());
        // Takes digits up to the first other character: "620/extra" after the prefix gives "620",
        // and a link with no digit there gives an empty id.
        size_t n = 0;
        while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
        return std::string(rest.substr(0, n));
    }
    if (uri.starts_with(kEpic)) {
        std::string_view rest = uri.substr(kEpic.size());
        // Without a '/' or '?' the search answers npos and substr takes the whole rest;
        // "Name?action=launch" gives "Name".
        return std::string(rest.substr(0, rest.find_first_of("/?")));
    }
    return {};
}

// The answer points into the caller's vector, so adding or removing records can make it invalid.
const GameEntry* find_game(const std::vector<GameEntry>& games, std::string_view id) {
    for (const GameEntry& g : games)
        if (g.id == id) return &g;
    return nullptr;
}

GameEntry* find_game(std::vector<GameEntry>& games, std::string_view id) {
    for (GameEntry& g : games)
        if (g.id == id) return &g;
    return nullptr;
}

// Leaves first_ empty when no two hashes are equal, which operator[] reads as each record being
// its own first; otherwise it fills one place per record. id_at can be asked about the same
// position several times and must give the same id each time.
template <class IdAt>
void FirstPlaces::find(size_t n, IdAt id_at) {
    // Hashes sorted rather than a hash table: with a large library the table's nodes and their
    // cache misses cost several times as much. Ids are nearly always all different, and then
    // their hashes mostly are: that alone is checked, in memory the thread keeps for it.
    static thread_local std::vector<size_t> hashes;
    hashes.resize(n);
    for (size_t i = 0; i < n; ++i) hashes[i] = std::hash<std::string_view>{}(id_at(i));
    std::sort(hashes.begin(), hashes.end());
    // Different hashes prove different ids. Equal ones may be a mere collision, so from here on
    // the ids themselves are compared.
    if (std::adjacent_find(hashes.begin(), hashes.end()) == hashes.end()) return;

    std::vector<std::pair<size_t, size_t>> hashed;
    hashed.reserve(n);
    for (size_t i = 0; i < n; ++i) hashed.emplace_back(std::hash<std::string_view>{}(id_at(i)), i);
    std::sort(hashed.begin(), hashed.end());
    first_.resize(n);
    for (size_t a = 0; a < hashed.size();) {
        size_t b = a + 1;
        while (b < hashed.size() && hashed[b].first == hashed[a].first) ++b;
        // Within a run of one hash the positions ascend: the first equal id is the first place.
        for (size_t i = a; i < b; ++i) {
            const size_t place = hashed[i].second;
            // Each record starts as its own first, and one that merely shares a hash stays so. For
            // the ids a, b, a, position 2 finds its equal at position 0, and first_ becomes 0, 1,
            // 0.
            first_[place] = place;
            for (size_t j = a; j < i; ++j)
                if (id_at(hashed[j].second) == id_at(place)) {
                    first_[place] = hashed[j].second;
                    break;
                }
        }
        a = b;
    }
}

FirstPlaces::FirstPlaces(const std::vector<GameEntry>& games) {
    // The stated return type makes this a view of the record's own string; a deduced one would
    // copy the id at each call.
    find(games.size(), [&](size_t i) -> std::string_view { return games[i].id; });
}

FirstPlaces::FirstPlaces(std::span<const std::string_view> ids) {
    find(ids.size(), [&](size_t i) { return ids[i]; });
}
