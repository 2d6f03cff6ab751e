// Cuts the host's JSON messages out of bytes that also carry the binary frame stream:
// whole envelopes on port 74 are taken out, every other byte is passed over. Test thread
// only; header-only.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <string>
#include <type_traits>

namespace Tavelin::test {

// `Message` is the text itself (std::string) or its parsed JSON (nlohmann::json).
template <class Message>
class MessageCollector {
public:
    void append(const std::string& bytes)
    {
        pending_ += bytes;
        size_t at = 0;
        while (pending_.size() - at >= 10) {
            if (pending_.compare(at, 4, std::string("\xDF\xD4\x4A\0", 4)) != 0) {
                ++at;
                continue;
            }
            uint32_t length = 0;
            for (int i = 0; i < 4; ++i) length |= uint32_t(static_cast<uint8_t>(pending_[at + 4 + i])) << (8 * i);
            if (pending_.size() - at < size_t{length} + 10) break;
            if (pending_.compare(at + 8 + length, 2, "\xDF\xE4") != 0) {
                ++at;
                continue;
            }
            const std::string text = pending_.substr(at + 8, length);
            if constexpr (std::is_same_v<Message, std::string>)
                messages.push_back(text);
            else
                messages.push_back(Message::parse(text));
            at += size_t{length} + 10;
        }
        pending_.erase(0, at);
    }

    std::deque<Message> messages;

private:
    std::string pending_;
};

} // namespace Tavelin::test
