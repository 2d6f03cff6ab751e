// The envelope of the JSON messages exchanged with the host, and the strict JSON reading
// and compact writing of their contents. Pure functions over bytes; any thread.
//
// Frame: header 0xD4DF, port (74), content length N, N bytes of UTF-8 JSON, tail 0xE4DF;
// all little-endian, N + 10 bytes in all.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace Tavelin {

// One parsed JSON value. Objects are ordered maps: serialised, their members come in
// ascending byte order of their names.
using JSON_MESSAGE = nlohmann::json;

// A receiver of routed messages, chosen by the message's "Type". Called on the network
// thread; implementations lock whatever they share with callers' threads.
class AbstractJsonHandler {
public:
    virtual void operator()(JSON_MESSAGE& message) = 0;
    virtual ~AbstractJsonHandler() = default;
};

namespace bidirection {

// A view over the first bytes of a buffer that holds at least 10 + length bytes (the
// constructor and setContents need the space; the readers need the bytes). Owns nothing.
class Message {
public:
    static constexpr uint32_t kFrameSize = 10;
    static constexpr uint16_t kHeader = 0xD4DF;
    static constexpr uint16_t kTail = 0xE4DF;
    static constexpr uint16_t kPort = 74;

    // Writes header 0xD4DF, port 0 and length 0.
    explicit Message(uint8_t* frame);
    // A read-only view of received bytes; nothing is written.
    static const Message view(const uint8_t* frame) { return Message(const_cast<uint8_t*>(frame), Viewing{}); }

    void setContents(const std::string& text);
    void assemble(uint16_t port);
    bool checkTail() const;

    uint16_t header() const;
    uint16_t port() const;
    uint32_t length() const;
    const uint8_t* contents() const { return frame_ + 8; }

private:
    struct Viewing {};
    Message(uint8_t* frame, Viewing) : frame_(frame) {}

    uint8_t* frame_;
};

// Parses exactly the frame's content bytes, strictly (only white space may follow the
// value; no comments). False on any error, with `out` unchanged.
bool parseJson(const Message& frame, JSON_MESSAGE* out);

// Compact text: no white space, members in ascending name order, non-ASCII as raw UTF-8,
// numbers in their shortest round-trip form. Text values that are not valid UTF-8 have
// their bad bytes replaced by U+FFFD rather than failing.
std::string serialize(const JSON_MESSAGE& message);

// The whole frame for `text`, ready to send: N + 10 bytes.
std::string frameText(const std::string& text, uint16_t port = Message::kPort);

} // namespace bidirection
} // namespace Tavelin
