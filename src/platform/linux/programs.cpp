#include "platform/programs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/fs.h"
#include "platform/process.h"

namespace {

constexpr std::array<std::string_view, 4> kNativeEndings = {".appimage", ".x86_64", ".x86", ".sh"};

bool ends_with_ascii_nocase(std::string_view name, std::string_view lower_ending) {
    if (name.size() <= lower_ending.size()) return false;  // the ending alone names nothing
    std::string_view tail = name.substr(name.size() - lower_ending.size());
    for (size_t i = 0; i < tail.size(); ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != lower_ending[i]) return false;
    }
    return true;
}

std::string_view base_name(std::string_view path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A regular file opened for its first bytes: FIFOs and devices are never opened for reading, so a
// look at a file never blocks.
class HeaderFile {
public:
    explicit HeaderFile(const std::string& host) {
        fd_ = ::open(host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0) return;
        if (::fstat(fd_, &st_) != 0 || !S_ISREG(st_.st_mode)) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~HeaderFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    HeaderFile(const HeaderFile&) = delete;
    HeaderFile& operator=(const HeaderFile&) = delete;

    bool open() const { return fd_ >= 0; }
    bool executable() const { return (st_.st_mode & 0111) != 0; }
    uint64_t size() const { return uint64_t(st_.st_size); }
    // Exactly n bytes at the offset, or false.
    bool read(uint64_t offset, void* out, size_t n) const {
        if (offset > size() || n > size() - offset) return false;
        size_t done = 0;
        while (done < n) {
            ssize_t got = ::pread(fd_, static_cast<char*>(out) + done, n - done, off_t(offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            done += size_t(got);
        }
        return true;
    }

private:
    int fd_ = -1;
    struct stat st_ {};
};

uint64_t read_uint(const unsigned char* p, size_t bytes, bool little_endian) {
    uint64_t v = 0;
    for (size_t i = 0; i < bytes; ++i) v |= uint64_t(p[little_endian ? i : bytes - 1 - i]) << (8 * i);
    return v;
}

bool is_windows_program_file(const HeaderFile& f) {
    unsigned char mz[64];
    if (!f.read(0, mz, sizeof mz) || mz[0] != 'M' || mz[1] != 'Z') return false;
    uint64_t pe_at = read_uint(mz + 0x3C, 4, true);
    unsigned char pe[4];
    return f.read(pe_at, pe, 4) && std::memcmp(pe, "PE\0\0", 4) == 0;
}

// An ELF file that starts as a program: a fixed-address executable, or a position-independent
// one, which names its interpreter (a shared library like a game's engine .so names none).
bool is_elf_program(const HeaderFile& f) {
    unsigned char h[64];
    if (!f.read(0, h, 52) || std::memcmp(h, "\x7f" "ELF", 4) != 0) return false;
    const bool wide = h[4] == 2, little = h[5] != 2;
    if (wide && !f.read(0, h, 64)) return false;
    const uint64_t type = read_uint(h + 16, 2, little);
    if (type == 2) return true;  // ET_EXEC
    if (type != 3) return false;  // neither ET_EXEC nor ET_DYN
    const uint64_t phoff = read_uint(h + (wide ? 32 : 28), wide ? 8 : 4, little);
    const uint64_t phentsize = read_uint(h + (wide ? 54 : 42), 2, little);
    const uint64_t phnum = std::min<uint64_t>(read_uint(h + (wide ? 56 : 44), 2, little), 256);
    if (phentsize < 4) return false;
    for (uint64_t i = 0; i < phnum; ++i) {
        unsigned char type_bytes[4];
        if (!f.read(phoff + i * phentsize, type_bytes, 4)) return false;
        if (read_uint(type_bytes, 4, little) == 3) return true;  // PT_INTERP
    }
    return false;
}

bool starts_with_hash_bang(const HeaderFile& f) {
    char two[2];
    return f.read(0, two, 2) && two[0] == '#' && two[1] == '!';
}

// The interpreter a script names on its first line and its one optional argument, as the kernel
// would read them; /bin/sh for a script that names none. Empty when the line names a relative
// interpreter.
std::vector<std::string> script_interpreter(const HeaderFile& f) {
    char line[256];
    size_t n = std::min<uint64_t>(sizeof line, f.size());
    if (n < 2 || !f.read(0, line, n) || line[0] != '#' || line[1] != '!') return {"/bin/sh"};
    std::string_view text(line + 2, n - 2);
    text = text.substr(0, text.find('\n'));
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    size_t end = 0;
    while (end < text.size() && !blank(text[end])) ++end;
    std::string interpreter(text.substr(0, end));
    if (!interpreter.starts_with('/')) return {};
    std::string_view rest = text.substr(end);
    while (!rest.empty() && blank(rest.front())) rest.remove_prefix(1);
    std::vector<std::string> out{interpreter};
    if (!rest.empty()) out.emplace_back(rest);
    return out;
}

}  // namespace

bool is_windows_program(std::string_view path) {
    auto host = host_path(path);
    if (!host) return false;
    HeaderFile f(*host);
    return f.open() && is_windows_program_file(f);
}

bool is_batch_file(std::string_view path) {
    std::string_view name = base_name(path);
    return ends_with_ascii_nocase(name, ".bat") || ends_with_ascii_nocase(name, ".cmd");
}

std::string_view native_program_ending(std::string_view name) {
    name = base_name(name);
    for (std::string_view ending : kNativeEndings)
        if (ends_with_ascii_nocase(name, ending)) return name.substr(name.size() - ending.size());
    return {};
}

bool is_native_program(std::string_view path) {
    // A name that gives a Windows kind of file is that kind, whatever its bytes.
    std::string_view name = base_name(path);
    for (std::string_view kind : {".exe", ".lnk", ".url", ".bat", ".cmd", ".desktop"})
        if (ends_with_ascii_nocase(name, kind)) return false;
    auto host = host_path(path);
    if (!host) return false;
    if (!native_program_ending(*host).empty()) {
        struct stat st {};
        return ::stat(host->c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    // Most files of a game's folder have no execute bit: they are passed over without opening.
    struct stat st {};
    if (::stat(host->c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0111) == 0) return false;
    HeaderFile f(*host);
    return f.open() && f.executable() && (is_elf_program(f) || starts_with_hash_bang(f));
}

std::string program_stem(std::string_view name) {
    name = base_name(name);
    if (ends_with_ascii_nocase(name, ".exe")) return std::string(name.substr(0, name.size() - 4));
    std::string_view ending = native_program_ending(name);
    return std::string(name.substr(0, name.size() - ending.size()));
}

std::optional<std::string> find_wine() {
    if (auto wine = find_program("wine")) return wine;
    return find_program("wine64");
}

StartPlan plan_start(const std::string& host_program, const std::vector<std::string>& args,
                     const std::optional<std::string>& wine, bool direct_refused) {
    StartPlan plan;
    auto through = [&](std::vector<std::string> head) {
        plan.argv = std::move(head);
        plan.argv.insert(plan.argv.end(), args.begin(), args.end());
    };
    if (is_batch_file(host_program)) {
        plan.needs_wine = true;
        if (wine) through({*wine, "cmd", "/c", host_program});
        return plan;
    }
    HeaderFile f(host_program);
    if (!f.open()) return plan;  // the start itself says what is wrong with it
    if (is_windows_program_file(f)) {
        // A system that runs Windows programs itself (Wine registered with the kernel) is left to
        // do so; the others refuse it or have no execute bit for it.
        if (f.executable() && !direct_refused) return plan;
        plan.needs_wine = true;
        if (wine) through({*wine, host_program});
        return plan;
    }
    if (!f.executable() && ends_with_ascii_nocase(base_name(host_program), ".sh")) {
        std::vector<std::string> head = script_interpreter(f);
        if (head.empty()) return plan;
        head.push_back(host_program);
        through(std::move(head));
    }
    return plan;
}
