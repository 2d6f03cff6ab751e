// Building and reading the JSON message envelope.
#include "bidirection/bidirection.h"

#include "common/little_endian.h"

#include <cstring>

namespace Tavelin::bidirection {

using le::readU16;
using le::readU32;
using le::writeU16;
using le::writeU32;

Message::Message(uint8_t* frame) : frame_(frame)
{
    writeU16(frame_, kHeader);
    writeU16(frame_ + 2, 0);
    writeU32(frame_ + 4, 0);
}

void Message::setContents(const std::string& text)
{
    writeU32(frame_ + 4, static_cast<uint32_t>(text.size()));
    if (!text.empty()) std::memcpy(frame_ + 8, text.data(), text.size());
}

void Message::assemble(uint16_t port)
{
    writeU16(frame_ + 2, port);
    writeU16(frame_ + 8 + length(), kTail);
}

bool Message::checkTail() const { return readU16(frame_ + 8 + length()) == kTail; }
uint16_t Message::header() const { return readU16(frame_); }
uint16_t Message::port() const { return readU16(frame_ + 2); }
uint32_t Message::length() const { return readU32(frame_ + 4); }

bool parseJson(const Message& frame, JSON_MESSAGE* out)
{
    const auto* first = reinterpret_cast<const char*>(frame.contents());
    JSON_MESSAGE parsed = JSON_MESSAGE::parse(first, first + frame.length(), nullptr,
                                              /*allow_exceptions=*/false, /*ignore_comments=*/false);
    if (parsed.is_discarded()) return false;
    *out = std::move(parsed);
    return true;
}

std::string serialize(const JSON_MESSAGE& message)
{
    return message.dump(-1, ' ', /*ensure_ascii=*/false, JSON_MESSAGE::error_handler_t::replace);
}

std::string frameText(const std::string& text, uint16_t port)
{
    std::string frame(text.size() + Message::kFrameSize, '\0');
    Message message(reinterpret_cast<uint8_t*>(frame.data()));
    message.setContents(text);
    message.assemble(port);
    return frame;
}

} // namespace Tavelin::bidirection
