// Reading and writing the stream's little-endian fields. Fields sit at odd offsets, so
// nothing is read through a cast pointer: integers are assembled from their bytes and
// floats are copied (the library runs on little-endian hosts only, where that is the
// stream's byte order).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Tavelin::le {

static_assert(sizeof(float) == 4, "stream floats are IEEE-754 singles");

inline uint16_t readU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline uint32_t readU32(const uint8_t* p)
{
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

inline int32_t readI32(const uint8_t* p) { return static_cast<int32_t>(readU32(p)); }

inline uint64_t readU64(const uint8_t* p) { return uint64_t{readU32(p)} | (uint64_t{readU32(p + 4)} << 32); }

inline float readF32(const uint8_t* p)
{
    float value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

template <size_t N>
void readFloats(const uint8_t* p, std::array<float, N>& out)
{
    std::memcpy(out.data(), p, N * sizeof(float));
}

inline void writeU16(uint8_t* p, uint16_t value)
{
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

inline void writeU32(uint8_t* p, uint32_t value)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

} // namespace Tavelin::le
