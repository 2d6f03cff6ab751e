// Appends little-endian integers, IEEE-754 floats and fixed-width texts to a byte
// vector: the one primitive every frame writer of the stand-in host is built from.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace hostsim {

class ByteWriter {
public:
    explicit ByteWriter(std::vector<uint8_t>& out) : out_(out) {}

    void u8(uint8_t value) { out_.push_back(value); }
    void u16(uint16_t value)
    {
        u8(static_cast<uint8_t>(value));
        u8(static_cast<uint8_t>(value >> 8));
    }
    void u32(uint32_t value)
    {
        u16(static_cast<uint16_t>(value));
        u16(static_cast<uint16_t>(value >> 16));
    }
    void i32(int32_t value) { u32(static_cast<uint32_t>(value)); }
    void f32(float value)
    {
        uint32_t bits = 0;
        static_assert(sizeof bits == sizeof value, "IEEE-754 single");
        std::memcpy(&bits, &value, sizeof bits);
        u32(bits);
    }
    void zeros(size_t count) { out_.insert(out_.end(), count, 0); }
    // Exactly `width` bytes: the text cut to width - 1 bytes, then NUL padding, so a
    // reader always finds a terminator.
    void text(const std::string& value, size_t width)
    {
        const size_t length = value.size() < width ? value.size() : width - 1;
        out_.insert(out_.end(), value.begin(), value.begin() + static_cast<std::ptrdiff_t>(length));
        zeros(width - length);
    }

    size_t size() const { return out_.size(); }
    // Overwrites 4 bytes at `offset` (for counts and lengths known only at the end).
    void patchU32(size_t offset, uint32_t value)
    {
        for (int i = 0; i < 4; ++i) out_[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    }

private:
    std::vector<uint8_t>& out_;
};

// A format version a.b.c.d as the four header bytes read as one little-endian word:
// the build number in the low byte, the major number in the high byte.
struct FormatVersion {
    uint8_t major = 0, minor = 0, third = 0, build = 0;

    uint32_t word() const { return (uint32_t{major} << 24) | (uint32_t{minor} << 16) | (uint32_t{third} << 8) | build; }
    bool operator<(const FormatVersion& other) const { return word() < other.word(); }
    bool operator>=(const FormatVersion& other) const { return !(*this < other); }
    std::string text() const
    {
        return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(third) + "." +
               std::to_string(build);
    }
};

} // namespace hostsim
