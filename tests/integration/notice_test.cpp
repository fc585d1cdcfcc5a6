// NOTICE.txt, which the Credits send users to, lies beside the built launcher and gives every
// library the launcher links (its ELF NEEDED entries, the C and C++ runtime aside), every font it
// embeds and the installed fonts it draws from, each with a version, a licence and a copyright line.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "gfx/embedded_fonts.h"
#include "support/fixtures.h"

namespace {

// The DT_NEEDED names of a 64-bit little-endian ELF file, read through its section headers.
std::vector<std::string> needed_libraries(const std::string& elf) {
    auto read = [&](size_t offset, auto& out) {
        if (offset > elf.size() || elf.size() - offset < sizeof out) return false;
        std::memcpy(&out, elf.data() + offset, sizeof out);
        return true;
    };
    Elf64_Ehdr header{};
    if (!read(0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        return {};
    auto section = [&](size_t index) {
        Elf64_Shdr s{};
        if (!read(header.e_shoff + index * sizeof(Elf64_Shdr), s)) s.sh_type = SHT_NULL;
        return s;
    };
    std::vector<std::string> out;
    for (size_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr dynamic = section(i);
        if (dynamic.sh_type != SHT_DYNAMIC) continue;
        const Elf64_Shdr strings = section(dynamic.sh_link);
        for (size_t at = 0; at + sizeof(Elf64_Dyn) <= dynamic.sh_size; at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry{};
            if (!read(dynamic.sh_offset + at, entry) || entry.d_tag == DT_NULL) break;
            if (entry.d_tag != DT_NEEDED) continue;
            const size_t name = strings.sh_offset + entry.d_un.d_val;
            if (name < elf.size()) out.emplace_back(elf.c_str() + name);
        }
    }
    return out;
}

bool is_runtime(const std::string& soname) {
    for (const char* prefix : {"libc.so", "libm.so", "libstdc++.so", "libgcc_s.so", "ld-linux", "libpthread.so",
                               "libdl.so", "librt.so"})
        if (soname.starts_with(prefix)) return true;
    return false;
}

// A font's full name (name id 4, Windows platform, English), from its name table.
std::string full_font_name(std::span<const uint8_t> font) {
    auto u16 = [&](size_t at) { return at + 2 <= font.size() ? uint32_t(font[at] << 8 | font[at + 1]) : 0u; };
    auto u32 = [&](size_t at) { return u16(at) << 16 | u16(at + 2); };
    for (size_t t = 0; t < u16(4); ++t) {
        const size_t record = 12 + 16 * t;
        if (record + 4 > font.size() || std::memcmp(font.data() + record, "name", 4) != 0) continue;
        const size_t table = u32(record + 8), count = u16(table + 2), strings = table + u16(table + 4);
        for (size_t n = 0; n < count; ++n) {
            const size_t r = table + 6 + 12 * n;
            if (u16(r) != 3 || u16(r + 6) != 4) continue;
            std::string name;
            for (size_t c = 0; c < u16(r + 8); c += 2) name += char(u16(strings + u16(r + 10) + c));
            return name;
        }
    }
    return {};
}

// The paragraph of the notice whose first line names the text, or empty.
std::string entry_naming(const std::string& notice, const std::string& what) {
    size_t start = 0;
    while (start < notice.size()) {
        size_t end = notice.find("\n\n", start);
        if (end == std::string::npos) end = notice.size();
        const std::string entry = notice.substr(start, end - start);
        if (entry.substr(0, entry.find("\n  Version:")).find(what) != std::string::npos) return entry;
        start = end + 2;
    }
    return {};
}

void expect_full_entry(const std::string& notice, const std::string& what) {
    const std::string entry = entry_naming(notice, what);
    ASSERT_FALSE(entry.empty()) << what << " is not named in NOTICE.txt";
    for (const char* field : {"\n  Version:   ", "\n  Licence:   ", "\n  Copyright: "})
        EXPECT_NE(entry.find(field), std::string::npos) << what << " has no" << field;
    EXPECT_EQ(entry.find("unknown"), std::string::npos) << entry;
}

TEST(Notice, NamesEveryLinkedLibraryAndEmbeddedFont) {
    const std::filesystem::path launcher = URVO_LAUNCHER_BIN;
    const std::string notice = read_text((launcher.parent_path() / "NOTICE.txt").string());
    ASSERT_FALSE(notice.empty()) << "no NOTICE.txt beside " << launcher;
    EXPECT_TRUE(notice.starts_with("URVO Varnel 3.5.0 - third-party software\n"));

    const std::vector<std::string> needed = needed_libraries(read_text(launcher.string()));
    ASSERT_FALSE(needed.empty()) << "no NEEDED entries read from " << launcher;
    size_t named = 0;
    for (const std::string& soname : needed) {
        if (is_runtime(soname)) continue;
        SCOPED_TRACE(soname);
        expect_full_entry(notice, soname);
        ++named;
    }
    EXPECT_GE(named, 10u) << "the launcher links its libraries dynamically";

    const EmbeddedFonts& fonts = embedded_fonts();
    for (std::span<const uint8_t> font : {fonts.open_sans_light, fonts.open_sans_regular, fonts.open_sans_semibold,
                                          fonts.open_sans_bold, fonts.anton_regular}) {
        const std::string name = full_font_name(font);
        SCOPED_TRACE(name);
        ASSERT_FALSE(name.empty());
        expect_full_entry(notice, name);
    }
    // The installed fonts that draw the characters the embedded ones lack.
    for (const char* font : {"DejaVu Sans", "WenQuanYi Micro Hei", "Symbola"}) {
        SCOPED_TRACE(font);
        expect_full_entry(notice, font);
    }
}

}  // namespace
