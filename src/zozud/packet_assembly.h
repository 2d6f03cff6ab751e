// Joining the data packets of one peer back into messages. Whole messages pass straight
// through; a split message is kept until its last part arrives, and only if its parts
// arrive each once and in order: a lost, repeated or out-of-order part drops that message,
// and a message that arrives twice over is delivered once.
// What one peer can make it hold is bounded: one message in assembly (at most
// kMaxMessageBytes, dropped once it is older than the age limit) and a few finished ones
// waiting to be fetched.
#pragma once

#include "zozud/base/buffer.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace zozud {

// Loop thread; one per peer, owned by the facade's record of that peer.
class PacketAssembly {
public:
    static constexpr uint64_t kDefaultMaxAgeMs = 5000;
    static constexpr std::size_t kMaxReadyMessages = 8;

    explicit PacketAssembly(uint64_t max_age_ms = kDefaultMaxAgeMs) : maxAgeMs_(max_age_ms) {}

    // Takes the body of one data packet (the bytes after its tag, part marker first) that
    // arrived at `now_ms` on a steady clock. Malformed bodies are dropped.
    void push(const Buffer& body, uint64_t now_ms);
    // The oldest finished message, or none.
    std::optional<Buffer> fetch();

    // Bytes held for the message in assembly.
    std::size_t bytesInAssembly() const { return partial_ ? partial_->bytes.size() : 0; }
    std::size_t readyCount() const { return ready_.size(); }

private:
    struct Partial {
        uint32_t listId;
        uint16_t count;
        uint16_t next; // the index expected next
        uint64_t startedMs;
        std::string bytes;
    };

    void drop();
    void finish(Buffer message);

    uint64_t maxAgeMs_;
    std::optional<Partial> partial_;
    // The last message dropped or finished, so that its remaining or repeated parts (a
    // repeated first part among them) do not start it again.
    std::optional<uint32_t> droppedListId_;
    std::deque<Buffer> ready_;
};

} // namespace zozud
