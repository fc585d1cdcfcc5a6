#pragma once
// A 64-bit running hash for the keys that tell whether cached drawing is still what a frame asks
// for: everything a drawing operation depends on is folded in, field by field (never whole
// structs, whose padding bytes are undefined).
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

class KeyHash {
public:
    KeyHash& add_u64(uint64_t v) {
        h_ = mix(h_ ^ v);
        return *this;
    }
    KeyHash& add(float v) { return add_u64(std::bit_cast<uint32_t>(v)); }
    KeyHash& add(double v) { return add_u64(std::bit_cast<uint64_t>(v)); }
    KeyHash& add(bool v) { return add_u64(v ? 0x9e37u : 0x7f4au); }
    KeyHash& add(uint32_t v) { return add_u64(v); }
    KeyHash& add(int32_t v) { return add_u64(uint32_t(v)); }
    KeyHash& add(int64_t v) { return add_u64(uint64_t(v)); }
    KeyHash& add(uint64_t v) { return add_u64(v); }
    KeyHash& add(std::string_view s) {
        add_bytes(s.data(), s.size());
        return *this;
    }

    // Bytes of any length: four independent lanes over 32-byte blocks, so pictures hash quickly.
    KeyHash& add_bytes(const void* data, size_t n) {
        const auto* p = static_cast<const uint8_t*>(data);
        uint64_t a = h_ ^ 0x243f6a8885a308d3ull, b = h_ ^ 0x13198a2e03707344ull, c = h_ ^ 0xa4093822299f31d0ull,
                 d = h_ ^ 0x082efa98ec4e6c89ull;
        size_t i = 0;
        for (; i + 32 <= n; i += 32) {
            a = lane(a, load(p + i));
            b = lane(b, load(p + i + 8));
            c = lane(c, load(p + i + 16));
            d = lane(d, load(p + i + 24));
        }
        uint64_t tail = 0;
        for (size_t k = 0; i + k < n; ++k) {
            tail = (tail << 8) | p[i + k];
            if ((k & 7) == 7) {
                a = lane(a, tail);
                tail = 0;
            }
        }
        h_ = mix(a ^ std::rotl(b, 17) ^ std::rotl(c, 31) ^ std::rotl(d, 47) ^ tail ^ uint64_t(n));
        return *this;
    }

    uint64_t value() const { return h_ == 0 ? 1 : h_; }  // 0 is kept for "no key"

private:
    static uint64_t load(const uint8_t* p) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        return v;
    }
    static uint64_t lane(uint64_t acc, uint64_t v) { return std::rotl(acc ^ (v * 0x9fb21c651e98df25ull), 29) * 0xbf58476d1ce4e5b9ull; }
    static uint64_t mix(uint64_t x) {
        x ^= x >> 31;
        x *= 0x7fb5d329728ea185ull;
        x ^= x >> 27;
        x *= 0x81dadef4bc2dd44dull;
        x ^= x >> 33;
        return x;
    }

    uint64_t h_ = 0x6a09e667f3bcc909ull;
};
