// Building and reading the JSON message envelope.
#include "formats/json_envelope.h"

#include "common/debug.h"
#include "common/little_endian.h"
#include "formats/frame_reading.h"

#include <nlohmann/json.hpp>

#include <cstring>

namespace Tavelin::json_envelope {

using le::readU16;
using le::readU32;
using le::writeU16;
using le::writeU32;

// Only the private view constructor skips these writes. length() reads 0 here until setContents
// runs, and the buffer needs room for the text plus 10 bytes before setContents and assemble are
// called.
Message::Message(uint8_t* frame) : frame_(frame)
{
    writeU16(frame_, kHeader);
    writeU16(frame_ + 2, 0);
    writeU32(frame_ + 4, 0);
}

void Message::setContents(const std::string& text)
{
    writeU32(frame_ + 4, static_cast<uint32_t>(text.size()));
    if (!text.empty()) std::memcpy(frame_ + kHeadSize, text.data(), text.size());
}

void Message::assemble(uint16_t port)
{
    // Call this after setContents, because the tail goes right after the content at kHeadSize +
    // length(). For a 5-byte text the tail lands at offsets 13 and 14 of a 15-byte frame.
    writeU16(frame_ + 2, port);
    writeU16(frame_ + kHeadSize + length(), kTail);
}

bool Message::checkTail() const { return readU16(frame_ + kHeadSize + length()) == kTail; }
uint16_t Message::header() const { return readU16(frame_); }
uint16_t Message::port() const { return readU16(frame_ + 2); }
uint32_t Message::length() const { return readU32(frame_ + 4); }

bool parseJson(const Message& frame, nlohmann::json* out)
{
    const auto* first = reinterpret_cast<const char*>(frame.contents());
    // With exceptions off, bad input gives a discarded value instead of a throw, and the next line
    // tests for it.
    nlohmann::json parsed = nlohmann::json::parse(first, first + frame.length(), nullptr,
                                                  /*allow_exceptions=*/false, /*ignore_comments=*/false);
    if (parsed.is_discarded()) return false;
    *out = std::move(parsed);
    return true;
}

std::string frameText(const std::string& text, uint16_t port)
{
    std::string frame(text.size() + Message::kFrameSize, '\0');
    Message message(reinterpret_cast<uint8_t*>(frame.data()));
    message.setContents(text);
    message.assemble(port);
    return frame;
}

uint32_t readFrame(const uint8_t* bytes, size_t size, nlohmann::json& out, bool* malformed)
{
    // The port and length are read only once they are all there.
    if (size < Message::kHeadSize) return kWaitForMore;
    const Message frame = Message::view(bytes);
    // The header itself is not checked here; the bytes are expected to start with it.
    if (frame.port() != Message::kPort) return kSkipOneByte;
    // The sum is done in 64 bits so a length near 2^32 cannot wrap: 0xFFFFFFFF gives 4294967305,
    // which is over the limit, so one byte is skipped.
    const uint64_t total = uint64_t{frame.length()} + Message::kFrameSize;
    if (total > kMaxFrameBytes) return kSkipOneByte; // a corrupt length: search on
    if (size < total) return kWaitForMore;
    // The size test above comes first so that this tail read stays within the given bytes.
    if (!frame.checkTail()) return kSkipOneByte;
    if (!parseJson(frame, &out)) {
        debug::logger().error("BidirectionMessage parse json error.");
        if (malformed) *malformed = true;
        return kSkipOneByte;
    }
    return static_cast<uint32_t>(total);
}

} // namespace Tavelin::json_envelope
