// Fuzzes the reader of `tavelin record`'s files, which users pass around: the input is a
// whole file. A file the reader refuses must be refused with a message; one it accepts
// must give chunks that lie within the file, each no longer than a chunk may be, and
// stop at the end. Traps when a chunk claims more bytes than the file holds after its
// header, or when the reader throws anything but its own error.
#include "cli/recording.h"

#include "fuzz_checks.h"

#include <cstdint>
#include <cstdio>
#include <string>

using Tavelin::fuzz::check;
using namespace tavelin_cli;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0; // an empty memory file cannot be opened
    // A read-only memory file over the input: the reader sees exactly these bytes.
    std::FILE* file = ::fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!file) return 0;
    try {
        RecordingReader reader(file, "input");
        size_t consumed = kRecordingHeaderSize;
        while (const std::optional<Chunk> chunk = reader.next()) {
            check(chunk->bytes.size() <= kMaxChunkLength);
            consumed += kChunkHeaderSize + chunk->bytes.size();
            check(consumed <= size);
        }
    } catch (const RecordingError& error) {
        check(std::string(error.what()).rfind("input", 0) == 0);
    }
    return 0;
}
