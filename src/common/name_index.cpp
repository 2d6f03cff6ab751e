// The name index's hash and table.
#include "common/name_index.h"

#include <cstring>
#include <functional>
#include <utility>

namespace Tavelin {

size_t NameIndex::hash(std::string_view name)
{
    const size_t n = name.size();
    if (n > 16) return std::hash<std::string_view>{}(name);
    // Up to 16 bytes are covered by two (possibly overlapping) words.
    const char* p = name.data();
    uint64_t head = 0, tail = 0;
    if (n >= 8) {
        std::memcpy(&head, p, 8);
        std::memcpy(&tail, p + n - 8, 8);
    } else if (n >= 4) {
        uint32_t first = 0, last = 0;
        std::memcpy(&first, p, 4);
        std::memcpy(&last, p + n - 4, 4);
        head = first;
        tail = last;
    } else if (n > 0) {
        head = static_cast<uint8_t>(p[0]) | static_cast<uint64_t>(static_cast<uint8_t>(p[n / 2])) << 8 |
               static_cast<uint64_t>(static_cast<uint8_t>(p[n - 1])) << 16;
    }
    // The words and the length, stirred by a 64-bit finaliser so that every bit counts.
    uint64_t h = (head * 0x9e3779b97f4a7c15u) ^ tail ^ (static_cast<uint64_t>(n) << 56);
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdu;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53u;
    h ^= h >> 33;
    return static_cast<size_t>(h);
}

void NameIndex::assign(std::vector<std::string_view> names)
{
    names_ = std::move(names);
    hashes_.clear();
    for (std::string_view name : names_) hashes_.push_back(hash(name));
    size_t slots = names_.empty() ? 0 : 2;
    while (slots < 2 * names_.size()) slots *= 2;
    slots_.assign(slots, 0);
    for (size_t i = 0; i < names_.size(); ++i) {
        size_t at = hashes_[i] & (slots - 1);
        while (slots_[at]) at = (at + 1) & (slots - 1);
        slots_[at] = static_cast<uint32_t>(i + 1);
    }
}

size_t NameIndex::find(std::string_view name) const
{
    if (slots_.empty()) return kNotFound;
    const size_t h = hash(name);
    const size_t mask = slots_.size() - 1;
    // Names are placed in order, so of equal names the first sits earlier on the walk.
    for (size_t at = h & mask; slots_[at]; at = (at + 1) & mask) {
        const size_t position = slots_[at] - 1;
        if (hashes_[position] == h && names_[position] == name) return position;
    }
    return kNotFound;
}

} // namespace Tavelin
