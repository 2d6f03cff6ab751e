// Fuzzes the application's receive path: arbitrary bytes, cut into arbitrary chunks, go
// through the stream reader of either stream kind; then the application is polled and
// every avatar and joint is read, so the parsed frames are exercised as a caller would.
// Hub events lead to the hub's lists and to every item listed, read through every
// interface that takes hub handles; the hub is emptied before each input, since it is
// one for the whole process and would otherwise carry one input's items into the next.
// JSON answers reach a message port with one command of every kind queued, each answer
// steered to one of them so that the commands' readers are reached without guessing
// their indexes; notifications reach a notification handler, and everything they made is
// read back.
//
// Input layout: byte 0 picks the stream kind (bit 0) and the chunk size (bits 1-7,
// 0 meaning the whole rest at once); the rest is the stream.
#include "receive_harness.h"

using namespace Tavelin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const int32_t mode = (data[0] & 1) ? CTVLSettings::kDataModeCalc : CTVLSettings::kDataModeBvh;
    const size_t chunk = data[0] >> 1;
    fuzz::ReceiveHarness harness(mode);
    harness.feed(data + 1, size - 1, chunk);
    harness.pollAndReadAll();
    return 0;
}
