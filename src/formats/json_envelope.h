// The envelope of the JSON messages exchanged with the host: its byte layout, building
// a frame around a text, and reading one received frame into a parsed value. Pure
// functions over bytes; any thread.
//
// Frame: header 0xD4DF, port (74), content length N, N bytes of UTF-8 JSON, tail 0xE4DF;
// all little-endian, N + 10 bytes in all.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace Tavelin::json_envelope {

// A view over the first bytes of a buffer that holds at least 10 + length bytes (the
// constructor and setContents need the space; the readers need the bytes). Owns nothing.
class Message {
public:
    static constexpr uint32_t kFrameSize = 10;
    // Header, port and length: what must be at hand before the frame's size is known.
    static constexpr uint32_t kHeadSize = 8;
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
    const uint8_t* contents() const { return frame_ + kHeadSize; }

private:
    struct Viewing {};
    Message(uint8_t* frame, Viewing) : frame_(frame) {}

    uint8_t* frame_;
};

// Parses exactly the frame's content bytes, strictly (only white space may follow the
// value; no comments). False on any error, with `out` unchanged.
bool parseJson(const Message& frame, nlohmann::json* out);

// The whole frame for `text`, ready to send: N + 10 bytes.
std::string frameText(const std::string& text, uint16_t port = Message::kPort);

// Reads the frame at the front of `bytes` (which start with the envelope's header) and
// answers as every frame reader does (formats/frame_reading.h). A frame of another
// port, one announcing more than kMaxFrameBytes, one with a broken tail or with content
// that is not strict JSON is skipped one byte at a time; a parse failure is logged. Any
// other answer is the frame's length, and `out` then holds its parsed content. A
// `malformed` given is set on a parse failure (the one case that is logged), so that
// the caller can count it.
uint32_t readFrame(const uint8_t* bytes, size_t size, nlohmann::json& out, bool* malformed = nullptr);

} // namespace Tavelin::json_envelope
