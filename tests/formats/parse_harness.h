// Drives a frame parser the way the application does, with the parser given exactly the
// bytes at hand: each call gets a heap copy of exactly that length, so AddressSanitizer
// reports any read past it, and a frame object that kept a pointer into its input is
// caught reading freed memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace Tavelin {
namespace test {

// parse(data, size) on a copy of exactly `size` bytes.
template <typename Parse>
uint32_t parseExact(Parse&& parse, const uint8_t* data, size_t size)
{
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size == 0 ? 1 : size]);
    if (size != 0) std::memcpy(copy.get(), data, size);
    return parse(copy.get(), size);
}

// Delivers `stream` in chunks of `chunk_bytes`, appending each to a pending buffer and
// consuming from its front until the parser asks for more (result 0), as the
// application's reassembly does. Returns the bytes still pending at the end, or SIZE_MAX
// as soon as the parser claims more bytes than it was given.
template <typename Parse>
size_t feedInChunks(Parse&& parse, const std::vector<uint8_t>& stream, size_t chunk_bytes)
{
    std::vector<uint8_t> pending;
    for (size_t at = 0; at < stream.size(); at += chunk_bytes) {
        const size_t end = at + chunk_bytes < stream.size() ? at + chunk_bytes : stream.size();
        pending.insert(pending.end(), stream.begin() + static_cast<std::ptrdiff_t>(at),
                       stream.begin() + static_cast<std::ptrdiff_t>(end));
        size_t offset = 0;
        while (offset < pending.size()) {
            const uint32_t consumed = parseExact(parse, pending.data() + offset, pending.size() - offset);
            if (consumed == 0) break;
            if (consumed > pending.size() - offset) return SIZE_MAX;
            offset += consumed;
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    return pending.size();
}

} // namespace test
} // namespace Tavelin
