// The Xbox 360 image check reads a file the user picked at a few fixed places, far into it. The
// input describes a sparse disc of any size up to 1 GiB: its first 4 bytes give the size, then
// pieces of [4-byte offset, 1-byte length, bytes] are laid over zeros. The check must say yes
// exactly when a mark lies whole inside the disc.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "launch/discimage.h"

namespace {

constexpr std::string_view kMark = "MICROSOFT*XBOX*MEDIA";
constexpr uint64_t kMarkOffsets[] = {0x10000, 0xFD90000, 0x2090000, 0x18300000};

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

class SparseDisc : public DiscSource {
public:
    explicit SparseDisc(uint64_t size) : size_(size) {}
    void put(uint64_t offset, std::string_view bytes) {
        for (size_t i = 0; i < bytes.size() && offset + i < size_; ++i) bytes_[offset + i] = bytes[i];
    }
    std::optional<std::string> read_at(uint64_t offset, size_t length) override {
        if (offset > size_ || length > size_ - offset) return std::nullopt;
        std::string out(length, '\0');
        for (auto it = bytes_.lower_bound(offset); it != bytes_.end() && it->first < offset + length; ++it)
            out[size_t(it->first - offset)] = it->second;
        return out;
    }

private:
    uint64_t size_;
    std::map<uint64_t, char> bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const uint64_t disc_size = le32(data) & 0x3FFFFFFF;
    SparseDisc disc(disc_size);
    // Pieces land near the marks so that the search meets them: the offset counts from one of them,
    // up to half a megabyte either way (before the first one it wraps far past any disc).
    size_t at = 4;
    while (at + 5 <= size) {
        const uint32_t word = le32(data + at);
        const uint64_t offset = kMarkOffsets[word & 3] + int64_t(int32_t(word) / 4096);
        const size_t length = std::min<size_t>(data[at + 4], size - at - 5);
        disc.put(offset, std::string_view(reinterpret_cast<const char*>(data + at + 5), length));
        at += 5 + length;
    }
    bool expected = false;
    for (uint64_t offset : kMarkOffsets)
        if (disc.read_at(offset, kMark.size()) == std::optional<std::string>(kMark)) expected = true;
    if (is_xbox_disc_image(disc) != expected) __builtin_trap();
    return 0;
}
