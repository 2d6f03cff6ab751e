// The envelope of JSON messages on the stream (DF D4, port 74, length, text, DF E4):
// writing one, and finding whole ones in bytes that arrive in pieces.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hostsim {

constexpr uint16_t kMessagePort = 74;

std::vector<uint8_t> encodeMessage(const std::string& json);

// Collects bytes from one peer and hands out the text of every whole, well-formed
// envelope. Bytes that start no envelope are skipped one at a time, the way the
// library resynchronises, so a stray byte costs nothing but itself.
class MessageReader {
public:
    using Handler = std::function<void(const std::string& json)>;

    void append(const uint8_t* data, size_t size, const Handler& handler);

private:
    // Envelopes above this are taken for noise: no client sends messages that large.
    static constexpr uint32_t kMaxLength = 16u << 20;
    std::vector<uint8_t> pending_;
};

} // namespace hostsim
