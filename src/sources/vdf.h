#pragma once
// Steam's text format: quoted keys, quoted values and brace-delimited sections. The reader never
// fails; it skips what it does not understand and returns what it could read.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct VdfEntry;

// A text or an object (an ordered list of entries with unique keys, compared byte for byte).
struct VdfNode {
    bool is_object = false;
    std::string text;
    std::vector<VdfEntry> entries;

    bool operator==(const VdfNode&) const;
};

struct VdfEntry {
    std::string key;
    VdfNode value;
    bool operator==(const VdfEntry&) const = default;
};

struct VdfToken {
    enum Kind { Text, Open, Close };
    Kind kind = Text;
    std::string text;
};

// Sections nested deeper than this are read past and dropped together with their key, so no
// caller ever walks a tree deeper than this.
inline constexpr size_t kVdfMaxDepth = 256;

// The file's top level; an empty object for text that holds nothing readable.
VdfNode parse_vdf(std::string_view text);
// The quoted tokens and braces of a text; an unfinished quoted token at the end is dropped.
std::vector<VdfToken> vdf_tokens(std::string_view text);
// Reads entries from the cursor until a close brace (consumed) or the end of the tokens.
VdfNode parse_vdf_object(const std::vector<VdfToken>& tokens, size_t& cursor);
// Adds an entry; a key already present gets the new value in its first position.
void vdf_insert(VdfNode& object, std::string key, VdfNode value);

// The first entry's value under exactly this key, or nullptr (also when node is no object).
const VdfNode* vdf_find(const VdfNode& node, std::string_view key);
// The same with keys compared without regard to ASCII letter case.
const VdfNode* vdf_find_nocase(const VdfNode& node, std::string_view key);
// The text under exactly this key; empty when it is missing or an object.
std::string vdf_text(const VdfNode& node, std::string_view key);

// Store files are read as bytes; invalid UTF-8 sequences become U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);
