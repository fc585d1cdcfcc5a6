#pragma once
// Game records: one entry of the library, how new entries are made and how every entry is kept
// tidy, plus the small keys by which the rest of the program classifies and matches games.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A long text that copies of a record share rather than duplicate: a store's description runs to
// kilobytes, and each save of the library hands the writer thread a snapshot of every game. It
// reads as the std::string it holds; setting it replaces the whole text.
class SharedText {
public:
    SharedText() = default;
    explicit SharedText(std::string text)
        : text_(text.empty() ? nullptr : std::make_shared<const std::string>(std::move(text))) {}
    SharedText& operator=(std::string text) { return *this = SharedText(std::move(text)); }

    const std::string& str() const {
        static const std::string none;
        return text_ ? *text_ : none;
    }
    operator const std::string&() const { return str(); }
    bool empty() const { return !text_; }

    // Copies of one text are equal without reading it.
    friend bool operator==(const SharedText& a, const SharedText& b) { return a.text_ == b.text_ || a.str() == b.str(); }
    friend bool operator==(const SharedText& a, std::string_view b) { return a.str() == b; }

private:
    std::shared_ptr<const std::string> text_;  // none for an empty text
};

struct GameEntry {
    std::string id;           // 12 lower-case hex digits when made here; unique within the library
    std::string name;         // display title
    std::string path;         // program, shortcut, disc image, .xex file or game folder
    std::string uri;          // store launch link; empty for games started from their path
    std::string source;       // "steam", "epic", "folder" or "manual"
    std::string kind;         // "pc", "ps3" or "xbox360"
    std::string icon_path;    // program whose icon stands for the game
    std::string cover;        // chosen cover picture; empty = automatic artwork
    std::string background;   // chosen background picture; empty = automatic artwork
    SharedText description;
    std::vector<std::string> categories;  // genres, kept clean by clean_genres
    std::string args;         // extra command-line arguments
    double playtime = 0;      // seconds played through the launcher
    int64_t play_count = 0;
    double last_played = 0;   // Unix seconds; 0 = never
    double added = 0;         // Unix seconds
    double store_playtime = 0;
    double store_last_played = 0;
    bool favourite = false;

    bool operator==(const GameEntry&) const = default;
};

// Store texts for make_game_entry; empty ones leave the record's field as it is.
struct GameExtras {
    std::string uri;
    std::string source;
    std::string cover;
    std::string background;
    std::string icon_path;
};

// A new, tidied record for a path; an empty name means "derive it from the path".
GameEntry make_game_entry(std::string_view path, std::string_view name, const GameExtras& extras);
// Repairs a record in place: id, name, genres, source and kind; an added time of 0 becomes
// default_added.
void tidy_game_entry(GameEntry& entry, double default_added);
// 12 random lower-case hex digits from a per-thread generator; the library is not consulted.
std::string new_game_id();

// A display title from a file or folder name: "foo_bar" -> "Foo Bar", "Moon.Walker" -> "Moon Walker".
std::string clean_title(std::string_view name);
// The title of a Linux program from its name without its program ending: the machine its build is
// for goes from the end first ("Tool-x86_64" -> "Tool"). Windows programs and folders keep theirs
// ("Tool-x86" -> "Tool x86" through clean_title).
std::string clean_linux_program_title(std::string_view name);
// Lower-case ASCII letters and digits only, for loose comparisons of titles and program names.
std::string match_key(std::string_view text);
// Collapsed white space, no empty items, no repeats ignoring case; the first spelling wins.
std::vector<std::string> clean_genres(const std::vector<std::string>& genres);
// "Action; RPG,,action" -> "Action", "RPG".
std::vector<std::string> parse_genres(std::string_view text);

// "xbox360", "ps3", "epic", "steam" or "pc"; the kind wins over the source.
std::string_view platform_key(const GameEntry& entry);
// The Steam app id or the Epic app name in a launch link; empty for any other link.
std::string store_id_from_uri(std::string_view uri);

// The first record with exactly this id, or nullptr.
const GameEntry* find_game(const std::vector<GameEntry>& games, std::string_view id);
GameEntry* find_game(std::vector<GameEntry>& games, std::string_view id);
// For each record, the position of the first record with its id: what find_game finds for it.
class FirstPlaces {
public:
    explicit FirstPlaces(const std::vector<GameEntry>& games);
    // The same for the records' ids alone.
    explicit FirstPlaces(std::span<const std::string_view> ids);
    size_t operator[](size_t place) const { return first_.empty() ? place : first_[place]; }

private:
    template <class IdAt>
    void find(size_t n, IdAt id_at);

    std::vector<size_t> first_;  // empty when every record is the first with its id
};

// Now as Unix seconds with fraction; 0 when the clock is before 1970.
double unix_now();
