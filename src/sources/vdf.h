#pragma once
// Steam's text format: quoted keys, quoted values and brace-delimited sections. The reader skips
// what it does not understand and returns what it could read; the one thing it refuses is nesting
// deeper than any file of Steam's goes.
#include <cstddef>
#include <expected>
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

// Sections (with a key or without) nested deeper than this below the top level end the reading
// with an error: Steam's own files nest a handful of levels.
inline constexpr size_t kVdfMaxDepth = 64;

// What reading a text meets, in order. Sections without a key are read past, a key without a
// value is dropped, a stray close brace at the top level ends the reading, and sections still
// open when the text ends are closed there.
class VdfVisitor {
public:
    virtual ~VdfVisitor() = default;
    // An entry whose value is a text.
    virtual void text(std::string key, std::string value) = 0;
    // A section under the key: its entries follow, up to the matching close().
    virtual void open(std::string key) = 0;
    virtual void close() = 0;
};

// Hands the visitor the entries of the text as they come, holding no more of the text than one
// entry: a large file costs what the visitor keeps of it. The error text, when the nesting goes
// past kVdfMaxDepth: what the visitor got until then is no whole reading.
std::expected<void, std::string> read_vdf(std::string_view text, VdfVisitor& visitor);

// The file's top level as a tree; an empty object for text that holds nothing readable.
std::expected<VdfNode, std::string> parse_vdf(std::string_view text);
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
