// Fuzzes the JSON message envelope and what the host says in it: command replies,
// progress reports, notifications and the tracker's device list. The input is JSON texts
// separated by NUL bytes (which no JSON text holds); each is put in its envelope, the
// envelopes are read one after the other by the application's message reader, and then
// the application is polled and every command, progress and notification read back.
// Traps when the reader answers beyond its input, when it does not consume an envelope
// of valid JSON whole, when a message does not survive the library's own writing and
// reading, or where the receive path's readers trap.
//
// Input layout: byte 0 picks the stream kind (bit 0) and whether the rest is read as
// texts to wrap (bit 1 clear) or as raw stream bytes (bit 1 set, the envelope itself
// fuzzed); the rest is the texts or the stream.
#include "bidirection/bidirection.h"
#include "common/little_endian.h"
#include "formats/stream_reader.h"

#include "fuzz_checks.h"
#include "receive_harness.h"

#include <cmath>
#include <string>
#include <vector>

using namespace Tavelin;
using Tavelin::fuzz::check;

namespace {

std::vector<std::string> texts(const uint8_t* data, size_t size)
{
    std::vector<std::string> split(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            split.emplace_back();
        else
            split.back().push_back(static_cast<char>(data[i]));
    }
    return split;
}

// A number too large for a double reads as infinity, which JSON cannot write back.
bool isFinite(const JSON_MESSAGE& value)
{
    if (value.is_number_float()) return std::isfinite(value.get<double>());
    if (!value.is_structured()) return true;
    for (const JSON_MESSAGE& member : value)
        if (!isFinite(member)) return false;
    return true;
}

// The library writes what it reads back to the same value. `value` was read from a text.
void checkRoundTrip(const JSON_MESSAGE& value)
{
    if (!isFinite(value)) return;
    const std::string frame = bidirection::frameText(bidirection::serialize(value));
    JSON_MESSAGE back;
    check(bidirection::parseJson(bidirection::Message::view(reinterpret_cast<const uint8_t*>(frame.data())), &back));
    check(back == value);
}

// One application per stream kind serves every input: making one per input would cost
// more than the input's reading. What answers reach is made afresh for each input.
fuzz::ReceiveHarness& harnessFor(int32_t mode)
{
    static fuzz::ReceiveHarness skeleton(CTVLSettings::kDataModeBvh);
    static fuzz::ReceiveHarness calc(CTVLSettings::kDataModeCalc);
    fuzz::ReceiveHarness& harness = mode == CTVLSettings::kDataModeCalc ? calc : skeleton;
    harness.renewListeners();
    return harness;
}

// Where a wrapped text's envelope starts in the stream, and what reading it must answer.
struct Wrapped {
    size_t offset;
    uint32_t expected;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const int32_t mode = (data[0] & 1) ? CTVLSettings::kDataModeCalc : CTVLSettings::kDataModeBvh;
    const bool raw = (data[0] & 2) != 0;
    ++data;
    --size;

    fuzz::ReceiveHarness& harness = harnessFor(mode);
    CTVLApplication& application = *harness.application;
    std::string stream;
    std::vector<Wrapped> wrapped;
    if (raw) {
        stream.assign(reinterpret_cast<const char*>(data), size);
    } else {
        for (const std::string& text : texts(data, size)) {
            // A frame of valid JSON is read whole; one of invalid JSON is skipped a byte
            // at a time.
            const JSON_MESSAGE value = JSON_MESSAGE::parse(text, nullptr, false);
            const std::string frame = bidirection::frameText(text);
            if (!value.is_discarded()) checkRoundTrip(value);
            wrapped.push_back({stream.size(), value.is_discarded() ? kSkipOneByte : static_cast<uint32_t>(frame.size())});
            stream += frame;
        }
    }

    // The stream reader offers a frame to the message reader only with more than 8 bytes
    // that start with the envelope's word.
    const fuzz::ExactCopy bytes(reinterpret_cast<const uint8_t*>(stream.data()), stream.size());
    auto next = wrapped.begin();
    fuzz::walkFrames(
        bytes.data(), bytes.size(), 0,
        [&](const uint8_t* at, size_t length) -> uint32_t {
            if (length <= StreamReader::kMinimumClassifiable) return kWaitForMore;
            if (le::readU16(at) != kBidirectionStartWord) return kSkipOneByte;
            const uint32_t consumed = application.handleBidirectionMessage(at, length);
            // Only while walking the stream: the reading of a frame alone comes from
            // another block, and walkFrames checks it against this one.
            // (An envelope inside a text that was skipped may run past the next ones.)
            while (next != wrapped.end() && bytes.data() + next->offset < at) ++next;
            if (next != wrapped.end() && at == bytes.data() + next->offset) {
                check(consumed == next->expected);
                ++next;
            }
            return consumed;
        },
        [](const uint8_t*, size_t) {});
    harness.pollAndReadAll();
    return 0;
}
