// The recording file of `tavelin record`: the bytes a host sent, as they arrived, with
// their receive times, so that `tavelin dump` and `tavelin-hostsim --replay` can give
// them back. All numbers are little-endian.
//
//   header, 32 bytes
//     0   8  magic "TVLREC\0\0"
//     8   4  format version, 1
//     12  4  transport: 0 UDP, 1 TCP
//     16  8  start time, microseconds since the Unix epoch
//     24  4  flags: bit 0 set when the stream was a calc stream
//     28  4  reserved, 0
//   chunks, back to back until the end of the file
//     0   8  receive time, microseconds since the start time
//     8   4  length N
//     12  N  the bytes: one UDP datagram, or what one TCP read returned
//
// A last chunk cut short (the recorder was killed while writing it) is not an error:
// readers stop before it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavelin_cli {

constexpr char kRecordingMagic[8] = {'T', 'V', 'L', 'R', 'E', 'C', '\0', '\0'};
constexpr uint32_t kRecordingVersion = 1;
constexpr size_t kRecordingHeaderSize = 32;
constexpr size_t kChunkHeaderSize = 12;
constexpr uint32_t kRecordingFlagCalc = 1;
constexpr uint32_t kMaxChunkLength = 16u << 20;

enum class RecordedTransport : uint32_t { Udp = 0, Tcp = 1 };

struct RecordingHeader {
    RecordedTransport transport = RecordedTransport::Udp;
    uint64_t startMicroseconds = 0; // since the Unix epoch
    uint32_t flags = 0;
};

struct Chunk {
    uint64_t timeMicroseconds = 0; // since the start
    std::vector<uint8_t> bytes;
};

// A file that is not a recording, or one of a version this program cannot read.
class RecordingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::vector<uint8_t> encodeHeader(const RecordingHeader& header);
std::vector<uint8_t> encodeChunkHeader(uint64_t timeMicroseconds, uint32_t length);

// Appends chunks to a file as they arrive. Each chunk goes to the kernel before
// `write` returns, so a signal or a crash of this process loses none already written.
class RecordingWriter {
public:
    // Creates (or truncates) `path` and writes the header; throws RecordingError.
    RecordingWriter(const std::string& path, const RecordingHeader& header);
    ~RecordingWriter();
    RecordingWriter(const RecordingWriter&) = delete;
    RecordingWriter& operator=(const RecordingWriter&) = delete;

    // Throws RecordingError when the file cannot take the bytes (disk full).
    void write(uint64_t timeMicroseconds, const uint8_t* bytes, size_t length);
    void close();

private:
    int fd_ = -1;
};

// Reads a recording chunk by chunk.
class RecordingReader {
public:
    // Opens `path` and reads the header; throws RecordingError.
    explicit RecordingReader(const std::string& path);
    // Reads from `file`, which it then owns (closed even when the header is refused),
    // naming it `name` in its errors; throws RecordingError.
    RecordingReader(std::FILE* file, const std::string& name);
    ~RecordingReader();
    RecordingReader(const RecordingReader&) = delete;
    RecordingReader& operator=(const RecordingReader&) = delete;

    const RecordingHeader& header() const { return header_; }
    // The next whole chunk; none at the end of the file or before a truncated chunk.
    std::optional<Chunk> next();

private:
    void readHeader(const std::string& name);

    std::FILE* file_ = nullptr;
    RecordingHeader header_;
};

// Every whole chunk of a recording.
std::vector<Chunk> readAllChunks(const std::string& path, RecordingHeader* header = nullptr);

} // namespace tavelin_cli
