// Finding a name among a fixed set, for reads that name what they want on every call
// (a tracked device, a robot joint): one hash of the name and, as a rule, one
// comparison. Built once per set; lookups from any number of threads once built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace Tavelin {

class NameIndex {
public:
    static constexpr size_t kNotFound = static_cast<size_t>(-1);

    // Indexes `names` by their positions. The views must stay valid as long as the index
    // is used; of equal names, the first is found.
    void assign(std::vector<std::string_view> names);
    void clear() { assign({}); }

    // The position of `name` in the set, or kNotFound.
    size_t find(std::string_view name) const;

    // The hash the index uses: short names are read a word at a time.
    static size_t hash(std::string_view name);

private:
    std::vector<std::string_view> names_;
    std::vector<size_t> hashes_;
    // Open addressing with at least twice as many slots as names, so every walk meets an
    // empty slot; each slot is 0 (empty) or 1 + a position.
    std::vector<uint32_t> slots_;
};

} // namespace Tavelin
