#pragma once
// Files that are no plain files, or are far too large, put where the launcher expects one: a named
// pipe nobody writes to, a link to /dev/zero, a folder, and a sparse file of 5 GB (made with
// ftruncate, so it takes no disk space). Everything goes when the folder does.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace hostile {

struct Kind {
    const char* label;
    void (*make)(const std::string& path);
};

inline void make_fifo(const std::string& path) {
    if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path);
}
inline void make_zero_link(const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); }
inline void make_folder(const std::string& path) { std::filesystem::create_directories(path); }
inline void make_sparse(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("open " + path);
    const bool sized = ::ftruncate(fd, off_t(5) << 30) == 0;
    ::close(fd);
    if (!sized) throw std::runtime_error("ftruncate " + path);
}

inline const std::vector<Kind>& kinds() {
    static const std::vector<Kind> all = {
        {"named pipe", make_fifo},
        {"link to /dev/zero", make_zero_link},
        {"folder", make_folder},
        {"5 GB sparse file", make_sparse},
    };
    return all;
}

// The process's resident memory at its highest since the last reset, in bytes.
inline uint64_t peak_resident_bytes() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
    return 0;
}
// Starts the peak over from the memory resident now.
inline void reset_peak_resident() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace hostile
