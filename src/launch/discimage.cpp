/*
 * Pulls single files out of an ISO 9660 image and looks for the Xbox mark, reading through a
 * DiscSource so that the same code works on an image file or on bytes in memory. read_ps3_image
 * takes the block size and the root record from the volume descriptor, and find_in_directory then
 * goes one level down at a time, to the folder and to the file in it. Sizes and positions come
 * from the image itself, so they are checked against limits before use, and a bad one ends in an
 * empty result. parse_param_sfo stands apart: it works on bytes that were already read.
 */
#include "launch/discimage.h"

#include <array>

#include "core/unicode.h"
#include "core/utf8.h"
#include "sources/vdf.h"

namespace {

// 16 x 2048: ISO 9660 puts its volume descriptors at sector 16, so this one can be read before the
// block size is known.
constexpr uint64_t kDescriptorOffset = 32768;
constexpr size_t kDescriptorSize = 2048;
constexpr uint64_t kDefaultBlockSize = 2048;
constexpr uint32_t kMaxDirectory = 1u << 20;
constexpr uint32_t kMaxFile = 4u << 20;
// The fixed part of a record. The identifier starts right behind it, and byte 32, the last of the
// fixed part, holds the identifier's length.
constexpr size_t kMinRecord = 33;

constexpr std::string_view kXboxMark = "MICROSOFT*XBOX*MEDIA";
constexpr std::array<uint64_t, 4> kXboxMarkOffsets = {0x10000, 0xFD90000, 0x2090000, 0x18300000};

// The cast keeps bytes above 127 from turning negative where char is signed. Neither this nor le16
// and le32 checks the range: the caller makes sure that every byte it asks for lies inside b.
uint8_t byte_at(std::string_view b, size_t at) { return uint8_t(b[at]); }
uint16_t le16(std::string_view b, size_t at) { return uint16_t(byte_at(b, at) | (byte_at(b, at + 1) << 8)); }
uint32_t le32(std::string_view b, size_t at) {
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would
    // overflow when shifted by 24.
    return uint32_t(byte_at(b, at)) | (uint32_t(byte_at(b, at + 1)) << 8) | (uint32_t(byte_at(b, at + 2)) << 16) |
           (uint32_t(byte_at(b, at + 3)) << 24);
}

bool is_dot_entry(std::string_view name) { return name.size() == 1 && (name[0] == '\0' || name[0] == '\1'); }

// The first record of the directory with that name (ASCII case ignored), skipping . and ..
std::optional<IsoDirRecord> find_in_directory(DiscSource& disc, uint64_t block_size, const IsoDirRecord& dir,
                                              std::string_view name) {
    // The cap comes before the read because data_length is the image's own claim and sets how much
    // is read at once.
    if (!dir.directory || dir.data_length < 1 || dir.data_length > kMaxDirectory) return std::nullopt;
    auto data = read_iso_sectors(disc, block_size, dir.extent, dir.data_length);
    if (!data) return std::nullopt;
    std::string_view bytes = *data;
    uint64_t pos = 0;
    while (pos < bytes.size()) {
        // Records never cross a block: the rest of a block after the last one is zeros.
        if (bytes[size_t(pos)] == 0) {
            // On to the start of the next block: with blocks of 2048, position 2100 gives (1 + 1)
            // x 2048 = 4096.
            pos = (pos / block_size + 1) * block_size;
            continue;
        }
        auto record = iso_dir_record(bytes.substr(size_t(pos)));
        // Without a valid length there is no way to tell where the next record starts, so the
        // search ends here.
        if (!record) break;
        if (!is_dot_entry(record->name) && record->name.size() == name.size() && ascii_iequal(record->name, name))
            return record;
        // iso_dir_record accepts no length below 34, so the loop moves on with each record.
        pos += record->record_length;
    }
    return std::nullopt;
}

std::string decoded_until_zero(std::string_view bytes) {
    // With no zero byte, find gives npos and substr takes the whole view.
    return decode_utf8_lossy(bytes.substr(0, bytes.find('\0')));
}

}  // namespace

std::optional<std::string> read_iso_sectors(DiscSource& disc, uint64_t block_size, uint64_t block, size_t length) {
    uint64_t offset = 0;
    if (__builtin_mul_overflow(block_size, block, &offset)) return std::nullopt;
    return disc.read_at(offset, length);
}

std::optional<IsoDirRecord> iso_dir_record(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    size_t length = byte_at(bytes, 0);
    // A record of 33 bytes would have no room for a name, so 34 is the least that passes.
    if (length <= kMinRecord || length > bytes.size()) return std::nullopt;
    size_t name_length = byte_at(bytes, 32);
    if (length < kMinRecord + name_length) return std::nullopt;
    IsoDirRecord record;
    record.extent = le32(bytes, 2);
    record.data_length = le32(bytes, 10);
    record.directory = (byte_at(bytes, 25) & 2) != 0;
    record.record_length = uint8_t(length);
    std::string name = decode_utf8_lossy(bytes.substr(kMinRecord, name_length));
    // "PARAM.SFO;1" becomes "PARAM.SFO", the form that callers search for.
    if (size_t semicolon = name.rfind(';'); semicolon != std::string::npos) name.resize(semicolon);
    record.name = std::move(name);
    return record;
}

std::optional<std::string> read_ps3_disc_info(DiscSource& disc, uint64_t block_size, const IsoDirRecord& root,
                                              std::string_view folder, std::string_view file) {
    auto folder_record = find_in_directory(disc, block_size, root, folder);
    if (!folder_record || !folder_record->directory) return std::nullopt;
    auto file_record = find_in_directory(disc, block_size, *folder_record, file);
    if (!file_record || file_record->directory) return std::nullopt;
    if (file_record->data_length < 1 || file_record->data_length > kMaxFile) return std::nullopt;
    return read_iso_sectors(disc, block_size, file_record->extent, file_record->data_length);
}

std::optional<Ps3DiscFiles> read_ps3_image(DiscSource& disc) {
    auto descriptor = disc.read_at(kDescriptorOffset, kDescriptorSize);
    if (!descriptor) return std::nullopt;
    std::string_view pvd = *descriptor;
    if (byte_at(pvd, 0) != 1 || pvd.substr(1, 5) != "CD001") return std::nullopt;
    uint64_t block_size = le16(pvd, 128);
    if (block_size == 0) block_size = kDefaultBlockSize;
    // The root's record lies inside the descriptor: 33 fixed bytes and a name of one byte, 34 in
    // all.
    auto root = iso_dir_record(pvd.substr(156, 34));
    if (!root) return std::nullopt;
    auto sfo = read_ps3_disc_info(disc, block_size, *root, "PS3_GAME", "PARAM.SFO");
    if (!sfo) return std::nullopt;
    // A missing icon leaves that field empty, while a missing PARAM.SFO has already failed the
    // whole read.
    return Ps3DiscFiles{std::move(*sfo), read_ps3_disc_info(disc, block_size, *root, "PS3_GAME", "ICON0.PNG")};
}

std::optional<Ps3DiscFiles> read_ps3_image(std::string_view path) {
    auto file = ReadOnlyFile::open(path);
    if (!file) return std::nullopt;
    FileDisc disc(std::move(*file));
    return read_ps3_image(disc);
}

SfoMap parse_param_sfo(std::string_view bytes) {
    SfoMap map;
    // The length 4 is spelled out because the mark starts with a zero byte, which would end a
    // plain C string at once.
    if (bytes.size() < 20 || bytes.substr(0, 4) != std::string_view("\0PSF", 4)) return map;
    const uint64_t key_table = le32(bytes, 8), data_table = le32(bytes, 12);
    const uint32_t count = std::min<uint32_t>(le32(bytes, 16), 512);
    for (uint32_t i = 0; i < count; ++i) {
        // The entries follow the 20-byte header, 16 bytes each, so entry 2 starts at 52. Once one
        // runs past the end, the later ones do too, hence the break below.
        const size_t entry = 20 + size_t(16) * i;
        if (entry + 16 > bytes.size()) break;
        const uint64_t key_start = key_table + le16(bytes, entry);
        const uint16_t format = le16(bytes, entry + 2);
        const uint64_t data_length = le32(bytes, entry + 4);
        const uint64_t data_start = data_table + le32(bytes, entry + 12);
        // The sums are 64 bits wide, so 32-bit offsets from a damaged file cannot wrap round and
        // pass. Such an entry is skipped and the others still count.
        if (key_start > bytes.size() || data_start + data_length > bytes.size()) continue;
        std::string_view data = bytes.substr(size_t(data_start), size_t(data_length));
        std::string value;
        // The first two formats are read as text up to a zero byte, the third as a number written
        // in decimal: bytes 01 10 00 00 give "4097". Other formats are left out.
        if (format == 0x0004 || format == 0x0204)
            value = std::string(trim_white_space(decoded_until_zero(data)));
        else if (format == 0x0404 && data_length >= 4)
            value = std::to_string(le32(data, 0));
        else
            continue;
        map[decoded_until_zero(bytes.substr(size_t(key_start)))] = std::move(value);
    }
    return map;
}

bool is_xbox_disc_image(DiscSource& disc) {
    for (uint64_t offset : kXboxMarkOffsets)
        if (disc.read_at(offset, kXboxMark.size()) == kXboxMark) return true;
    return false;
}

bool is_xbox_disc_image(std::string_view path) {
    auto file = ReadOnlyFile::open(path);
    if (!file) return false;
    FileDisc disc(std::move(*file));
    return is_xbox_disc_image(disc);
}
