#pragma once
// Small program files made by the tests: a Windows program's headers, ELF headers of a program
// and of a shared library, written with the file mode a test needs.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

// An "MZ" header whose e_lfanew points at a "PE\0\0" signature and a few bytes of COFF header:
// what tells a Windows program, in a few hundred bytes. Without the signature it is an old DOS
// program's header, which Wine is not asked to run here.
inline std::string tiny_windows_program(bool pe_signature = true) {
    std::string bytes(320, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    bytes[0x3C] = char(0x80);  // the PE header at 128
    if (pe_signature) bytes.replace(0x80, 4, std::string("PE\0\0", 4));
    bytes[0x84] = char(0x64);  // machine 0x8664 (x86-64)
    bytes[0x85] = char(0x86);
    return bytes;
}

// A 64-bit little-endian ELF header with one program header: e_type 2 is a fixed-address program,
// 3 a position-independent one or a shared library; a PT_INTERP entry (type 3) is what a
// program linked against the system's loader carries and a library lacks.
inline std::string tiny_elf(uint16_t e_type, bool interpreter) {
    std::string bytes(64 + 56, '\0');
    bytes.replace(0, 4, "\x7f" "ELF");
    bytes[4] = 2;  // 64-bit
    bytes[5] = 1;  // little-endian
    bytes[6] = 1;
    bytes[16] = char(e_type);
    bytes[18] = 0x3E;  // x86-64
    bytes[32] = 64;    // e_phoff
    bytes[52] = 64;    // e_ehsize
    bytes[54] = 56;    // e_phentsize
    bytes[56] = 1;     // e_phnum
    bytes[64] = interpreter ? 3 : 1;  // PT_INTERP or PT_LOAD
    return bytes;
}

inline void write_program_file(const std::string& host_path, const std::string& bytes, mode_t mode) {
    std::filesystem::create_directories(std::filesystem::path(host_path).parent_path());
    std::ofstream(host_path, std::ios::binary | std::ios::trunc) << bytes;
    ::chmod(host_path.c_str(), mode);
}
