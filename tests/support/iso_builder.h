#pragma once
// Small PS3 disc images and PARAM.SFO files made in memory, with switches for the ways real and
// damaged images differ. Blocks of 2048 bytes: the volume descriptor at block 16, the root folder at
// 18, PS3_GAME at 20 (three blocks), the files from block 24 on.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace iso {

inline void put_le16(std::string& b, size_t at, uint16_t v) {
    b[at] = char(v & 0xff);
    b[at + 1] = char(v >> 8);
}
inline void put_le32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char((v >> (8 * i)) & 0xff);
}
inline void put_be32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char((v >> (8 * (3 - i))) & 0xff);
}

// One directory record; a record length below 34 can be forced to make a damaged one.
inline std::string record(std::string_view name, uint32_t extent, uint32_t length, bool directory,
                          std::optional<uint8_t> forced_length = std::nullopt) {
    size_t size = 33 + name.size();
    size += size % 2;  // records keep an even length
    std::string r(size, '\0');
    r[0] = char(forced_length.value_or(uint8_t(size)));
    put_le32(r, 2, extent);
    put_be32(r, 6, extent);
    put_le32(r, 10, length);
    put_be32(r, 14, length);
    r[25] = directory ? 2 : 0;
    r[28] = 1;
    r[31] = 1;
    r[32] = char(name.size());
    r.replace(33, name.size(), name);
    return r;
}

struct Options {
    bool lower_case = false;        // "ps3_game", "param.sfo;1"
    uint16_t block_size_field = 2048;
    int sfo_record_block = 0;       // the block of PS3_GAME in which PARAM.SFO's record stands; zeros before it
    bool backup_before_sfo = false;  // a PARAM.SFO.BAK entry before PARAM.SFO
    bool ps3_game_is_file = false;
    bool sfo_is_folder = false;
    bool bad_record_before_sfo = false;  // a record claiming 20 bytes between ICON0.PNG and PARAM.SFO
    bool sfo_past_the_end = false;       // PARAM.SFO's extent lies past the image's end
};

constexpr uint32_t kBlock = 2048;
constexpr uint32_t kRootBlock = 18, kGameBlock = 20, kGameBlocks = 3, kDataBlock = 24;

inline uint32_t blocks_for(size_t bytes) { return uint32_t((bytes + kBlock - 1) / kBlock); }

// An ISO 9660 image with PS3_GAME/PARAM.SFO and, when given, PS3_GAME/ICON0.PNG.
inline std::string ps3_image(const std::string& sfo, const std::optional<std::string>& icon, const Options& o = {}) {
    auto name = [&](std::string upper, bool file) {
        if (o.lower_case)
            for (char& c : upper) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return file ? upper + ";1" : upper;
    };
    const uint32_t sfo_block = kDataBlock;
    const uint32_t icon_block = sfo_block + blocks_for(sfo.size());
    const uint32_t end_block = icon_block + (icon ? blocks_for(icon->size()) : 0);
    std::string image(size_t(end_block) * kBlock, '\0');

    std::string pvd(kBlock, '\0');
    pvd[0] = 1;
    pvd.replace(1, 5, "CD001");
    pvd[6] = 1;
    put_le16(pvd, 128, o.block_size_field);
    put_le32(pvd, 80, end_block);
    std::string root_self = record(std::string(1, '\0'), kRootBlock, kBlock, true);
    pvd.replace(156, root_self.size(), root_self);
    image.replace(size_t(16) * kBlock, kBlock, pvd);
    std::string terminator(kBlock, '\0');
    terminator[0] = char(0xff);
    terminator.replace(1, 5, "CD001");
    image.replace(size_t(17) * kBlock, kBlock, terminator);

    std::string root = root_self + record(std::string(1, '\1'), kRootBlock, kBlock, true);
    root += record(name("PS3_DISC.SFB", true), kDataBlock, 8, false);
    root += o.ps3_game_is_file ? record(name("PS3_GAME", true), sfo_block, uint32_t(sfo.size()), false)
                               : record(name("PS3_GAME", false), kGameBlock, kGameBlocks * kBlock, true);
    image.replace(size_t(kRootBlock) * kBlock, root.size(), root);

    std::string game = record(std::string(1, '\0'), kGameBlock, kGameBlocks * kBlock, true) +
                       record(std::string(1, '\1'), kRootBlock, kBlock, true);
    if (icon) game += record(name("ICON0.PNG", true), icon_block, uint32_t(icon->size()), false);
    if (o.backup_before_sfo) game += record(name("PARAM.SFO.BAK", true), icon_block, 4, false);
    if (o.bad_record_before_sfo) game += record(name("PIC1.PNG", true), icon_block, 4, false, uint8_t(20));
    if (o.sfo_record_block > 0) game.resize(size_t(o.sfo_record_block) * kBlock, '\0');
    const uint32_t sfo_extent = o.sfo_past_the_end ? end_block + 10 : sfo_block;
    game += o.sfo_is_folder ? record(name("PARAM.SFO", false), kRootBlock, kBlock, true)
                            : record(name("PARAM.SFO", true), sfo_extent, uint32_t(sfo.size()), false);
    game += record(name("USRDIR", false), kRootBlock, kBlock, true);
    image.replace(size_t(kGameBlock) * kBlock, game.size(), game);

    image.replace(size_t(sfo_block) * kBlock, sfo.size(), sfo);
    if (icon) image.replace(size_t(icon_block) * kBlock, icon->size(), *icon);
    return image;
}

struct SfoEntry {
    SfoEntry(std::string k, uint16_t f, std::string d, std::optional<uint32_t> o = std::nullopt,
             std::optional<uint32_t> l = std::nullopt)
        : key(std::move(k)), format(f), data(std::move(d)), offset(o), length(l) {}
    std::string key;
    uint16_t format;
    std::string data;                 // the bytes in use
    std::optional<uint32_t> offset;   // forced data offset
    std::optional<uint32_t> length;   // forced length in use
};

// A PARAM.SFO with the entries in order; texts get their terminator and a few zeros behind.
inline std::string param_sfo(const std::vector<SfoEntry>& entries, std::optional<uint32_t> claimed = std::nullopt) {
    std::string keys, data;
    std::string table(entries.size() * 16, '\0');
    for (size_t i = 0; i < entries.size(); ++i) {
        const SfoEntry& e = entries[i];
        put_le16(table, i * 16, uint16_t(keys.size()));
        keys += e.key + '\0';
        put_le16(table, i * 16 + 2, e.format);
        put_le32(table, i * 16 + 4, e.length.value_or(uint32_t(e.data.size())));
        std::string stored = e.data + std::string(e.format == 0x0204 ? 4 : 0, '\0');
        put_le32(table, i * 16 + 8, uint32_t(stored.size()));
        put_le32(table, i * 16 + 12, e.offset.value_or(uint32_t(data.size())));
        data += stored;
    }
    while (keys.size() % 4) keys += '\0';
    std::string header(20, '\0');
    header.replace(0, 4, std::string("\0PSF", 4));
    put_le32(header, 4, 0x101);
    put_le32(header, 8, uint32_t(20 + table.size()));
    put_le32(header, 12, uint32_t(20 + table.size() + keys.size()));
    put_le32(header, 16, claimed.value_or(uint32_t(entries.size())));
    return header + table + keys + data;
}

// The usual PARAM.SFO of a game: its title and product code among other entries.
inline std::string game_sfo(const std::string& title, const std::string& title_id) {
    const std::string version("\x01\0\0\0", 4);
    return param_sfo({{"APP_VER", 0x0204, "01.00"},
                      {"ATTRIBUTE", 0x0404, version},
                      {"CATEGORY", 0x0204, "DG"},
                      {"TITLE", 0x0204, title},
                      {"TITLE_ID", 0x0204, title_id}});
}

}  // namespace iso
