#pragma once
// Files that are no plain files, or are far too large, put where the launcher expects one: a named
// pipe nobody writes to, a link to /dev/zero, a folder, and a sparse file of 5 GB (made with
// ftruncate, so it takes no disk space). Everything goes when the folder does.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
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

// Lets go of whoever is stuck opening or reading a named pipe: after the grace time, the pipe is
// opened for writing and closed again, over and over, so a reader that waits gets its end of file.
// A test that checks how long a call took then fails instead of hanging for good.
class PipeRescue {
public:
    PipeRescue(std::string path, std::chrono::milliseconds grace = std::chrono::milliseconds(1500))
        : thread_([this, path = std::move(path), grace] {
              const auto start = std::chrono::steady_clock::now();
              while (!stop_) {
                  if (std::chrono::steady_clock::now() - start >= grace) {
                      const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                      if (fd >= 0) ::close(fd);
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          }) {}
    ~PipeRescue() {
        stop_ = true;
        thread_.join();
    }
    PipeRescue(const PipeRescue&) = delete;
    PipeRescue& operator=(const PipeRescue&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Under a sanitizer the resident figure says more about the sanitizer than about the code under
// test: ThreadSanitizer keeps shadow memory several times the size of every byte touched, and
// AddressSanitizer holds freed blocks in quarantine. What counts there is the heap in use, as the
// sanitizer's allocator hands it out: every block any thread or library takes through malloc or
// new, counted when it is taken and when it is given back. (A block from posix_memalign passes no
// hook under ThreadSanitizer; giving it back lowers the count a little.)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*on_take)(const volatile void*, size_t),
                                                         void (*on_give_back)(const volatile void*));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* block);

inline std::atomic<int64_t> heap_in_use{0}, heap_peak{0};
inline void heap_taken(const volatile void* block, size_t) {
    const int64_t size = int64_t(__sanitizer_get_allocated_size(block));
    const int64_t now = heap_in_use.fetch_add(size, std::memory_order_relaxed) + size;
    int64_t peak = heap_peak.load(std::memory_order_relaxed);
    while (now > peak && !heap_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}
inline void heap_given_back(const volatile void* block) {
    heap_in_use.fetch_sub(int64_t(__sanitizer_get_allocated_size(block)), std::memory_order_relaxed);
}

// The heap in use at its highest since the last reset. Blocks taken before the count began can be
// given back in it, so only the difference between two readings means anything.
inline uint64_t peak_resident_bytes() { return uint64_t(heap_peak.load()); }
// Starts the peak over from the heap in use now, and gives the peak then.
inline uint64_t reset_peak_resident() {
    static const bool counting = __sanitizer_install_malloc_and_free_hooks(heap_taken, heap_given_back) != 0;
    if (!counting) throw std::runtime_error("the sanitizer took no allocation hooks");
    heap_peak = heap_in_use.load();
    return peak_resident_bytes();
}
// How far the peak rose above a former one.
inline uint64_t peak_growth_since(uint64_t start) {
    const int64_t grown = int64_t(peak_resident_bytes() - start);
    return grown > 0 ? uint64_t(grown) : 0;
}
#else
// The process's resident memory at its highest since the last reset, in bytes.
inline uint64_t peak_resident_bytes() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
    return 0;
}
// Starts the peak over from the memory resident now, and gives the peak then.
inline uint64_t reset_peak_resident() {
    std::ofstream("/proc/self/clear_refs") << "5";
    return peak_resident_bytes();
}
// How far the peak rose above a former one. The kernel counts each thread's pages apart and adds
// them up now and then, so two readings can be a few pages out of order.
inline uint64_t peak_growth_since(uint64_t start) {
    const uint64_t now = peak_resident_bytes();
    return now > start ? now - start : 0;
}
#endif

}  // namespace hostile
