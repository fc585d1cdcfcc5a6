#pragma once
// PS3 and Xbox 360 disc images, read without mounting them: a small ISO 9660 reader that knows
// the primary volume descriptor, directory records and a path of one folder and one file below
// the root; the PS3 game's parameter file PARAM.SFO; and the Xbox 360 disc mark. Nothing here
// reads more than the records allow: no directory over 1 MiB and no file over 4 MiB.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/fs.h"

// Where a disc's bytes come from: an opened image file, or memory.
class DiscSource {
public:
    virtual ~DiscSource() = default;
    // Exactly length bytes from the offset; none when fewer can be read.
    virtual std::optional<std::string> read_at(uint64_t offset, size_t length) = 0;
};

class FileDisc : public DiscSource {
public:
    explicit FileDisc(ReadOnlyFile file) : file_(std::move(file)) {}
    std::optional<std::string> read_at(uint64_t offset, size_t length) override {
        return file_.read_at(offset, length);
    }

private:
    ReadOnlyFile file_;
};

class MemoryDisc : public DiscSource {
public:
    explicit MemoryDisc(std::string bytes) : bytes_(std::move(bytes)) {}
    std::optional<std::string> read_at(uint64_t offset, size_t length) override {
        ++reads;
        if (offset > bytes_.size() || length > bytes_.size() - offset) return std::nullopt;
        return bytes_.substr(size_t(offset), length);
    }
    int reads = 0;

private:
    std::string bytes_;
};

// One directory record.
struct IsoDirRecord {
    std::string name;  // the identifier without its ";version"; "\0" and "\1" for . and ..
    uint32_t extent = 0;
    uint32_t data_length = 0;
    bool directory = false;
    uint8_t record_length = 0;

    bool operator==(const IsoDirRecord&) const = default;
};

// PARAM.SFO's entries: key -> value as text.
using SfoMap = std::map<std::string, std::string>;

struct Ps3DiscFiles {
    std::string param_sfo;
    std::optional<std::string> icon;  // ICON0.PNG
};

// Exactly length bytes from block size x block; none past the end or on an offset that overflows.
std::optional<std::string> read_iso_sectors(DiscSource& disc, uint64_t block_size, uint64_t block, size_t length);
// The record at the start of the bytes; none when they do not hold a whole, valid one.
std::optional<IsoDirRecord> iso_dir_record(std::string_view bytes);
// The content of root/folder/file; names compared without ASCII case.
std::optional<std::string> read_ps3_disc_info(DiscSource& disc, uint64_t block_size, const IsoDirRecord& root,
                                              std::string_view folder, std::string_view file);
// PS3_GAME/PARAM.SFO and, when there, PS3_GAME/ICON0.PNG of an ISO 9660 image.
std::optional<Ps3DiscFiles> read_ps3_image(DiscSource& disc);
std::optional<Ps3DiscFiles> read_ps3_image(std::string_view path);
// Never fails: a damaged file gives fewer entries or none.
SfoMap parse_param_sfo(std::string_view bytes);
// Whether the image carries the Xbox 360 disc mark at one of its known places.
bool is_xbox_disc_image(DiscSource& disc);
bool is_xbox_disc_image(std::string_view path);
