#pragma once
// The system's cryptographic random source. Tests can put their own source in its place.
#include <cstdint>
#include <expected>
#include <span>
#include <string>

class RandomSource {
public:
    virtual ~RandomSource() = default;
    // Fills the whole buffer or returns false.
    virtual bool fill(std::span<uint8_t> out) = 0;
};

// Fills the buffer from getrandom, falling back to /dev/urandom; an error text when neither works.
std::expected<void, std::string> random_bytes(std::span<uint8_t> out);

// Replaces the source for the whole process; nullptr restores the system's.
void set_random_source(RandomSource* source);
