/*
 * Writes and reads the recording format laid out in recording.h, building every integer byte by
 * byte as little-endian so the file reads the same on any host. RecordingWriter writes the header
 * when it is constructed, then one chunk per write call through a raw descriptor. RecordingReader
 * checks the header when it is constructed, then hands out whole chunks through next until the end
 * of the file or a damaged tail. readAllChunks runs a reader to the end for callers that want
 * every chunk at once.
 */
#include "recording.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavelin_cli {
namespace {

void put32(std::vector<uint8_t>& out, uint32_t value)
{
    // Lowest byte first: 0x01020304 is appended as 04 03 02 01.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void put64(std::vector<uint8_t>& out, uint64_t value)
{
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint32_t get32(const uint8_t* in)
{
    uint32_t value = 0;
    // Walks from the last byte down, so bytes 04 03 02 01 give back 0x01020304.
    for (int i = 3; i >= 0; --i) value = (value << 8) | in[i];
    return value;
}

uint64_t get64(const uint8_t* in)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | in[i];
    return value;
}

// Reads errno, so it must be called straight after the failing call, before anything else can
// change errno.
std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

} // namespace

std::vector<uint8_t> encodeHeader(const RecordingHeader& header)
{
    // 8 magic + 4 version + 4 transport + 8 start + 4 flags + 4 reserved = 32 bytes, which is
    // kRecordingHeaderSize and what readHeader expects.
    std::vector<uint8_t> out(kRecordingMagic, kRecordingMagic + sizeof kRecordingMagic);
    put32(out, kRecordingVersion);
    put32(out, static_cast<uint32_t>(header.transport));
    put64(out, header.startMicroseconds);
    put32(out, header.flags);
    put32(out, 0);
    return out;
}

std::vector<uint8_t> encodeChunkHeader(uint64_t timeMicroseconds, uint32_t length)
{
    std::vector<uint8_t> out;
    put64(out, timeMicroseconds);
    // 8 + 4 = 12 bytes, which is kChunkHeaderSize.
    put32(out, length);
    return out;
}

RecordingWriter::RecordingWriter(const std::string& path, const RecordingHeader& header)
{
    // O_TRUNC replaces any earlier recording at the path; O_CLOEXEC keeps the descriptor out of
    // child processes.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) throw RecordingError(systemError(path));
    const std::vector<uint8_t> bytes = encodeHeader(header);
    size_t done = 0;
    // write may take fewer bytes than asked, so it loops until all are written. A call interrupted
    // by a signal is retried, and a return of 0 counts as failure, so the loop cannot spin.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw RecordingError(systemError(path));
        done += static_cast<size_t>(n);
    }
}

RecordingWriter::~RecordingWriter() { close(); }

void RecordingWriter::write(uint64_t timeMicroseconds, const uint8_t* bytes, size_t length)
{
    if (fd_ < 0) throw RecordingError("the recording is closed");
    // An empty UDP datagram therefore leaves nothing in the file.
    if (length == 0) return;
    // One write per chunk: header and bytes land together, so a reader never sees a
    // chunk header without the bytes that follow unless the disk filled up.
    std::vector<uint8_t> record = encodeChunkHeader(timeMicroseconds, static_cast<uint32_t>(length));
    record.insert(record.end(), bytes, bytes + length);
    size_t done = 0;
    while (done < record.size()) {
        const ssize_t n = ::write(fd_, record.data() + done, record.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw RecordingError(systemError("writing the recording"));
        done += static_cast<size_t>(n);
    }
}

void RecordingWriter::close()
{
    // Safe to call more than once: the descriptor is set to -1, so the destructor's call does
    // nothing after an explicit close, and a later write throws.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// A failed fopen passes null on; the other constructor then reports fopen's errno.
RecordingReader::RecordingReader(const std::string& path) : RecordingReader(std::fopen(path.c_str(), "rb"), path) {}

RecordingReader::RecordingReader(std::FILE* file, const std::string& name) : file_(file)
{
    if (!file_) throw RecordingError(systemError(name));
    // The destructor does not run for a constructor that throws: the file is closed here.
    try {
        readHeader(name);
    } catch (...) {
        std::fclose(file_);
        file_ = nullptr;
        throw;
    }
}

void RecordingReader::readHeader(const std::string& name)
{
    uint8_t bytes[kRecordingHeaderSize];
    if (std::fread(bytes, 1, sizeof bytes, file_) != sizeof bytes)
        throw RecordingError(name + ": not a recording (shorter than the 32-byte header)");
    if (std::memcmp(bytes, kRecordingMagic, sizeof kRecordingMagic) != 0)
        throw RecordingError(name + ": not a recording (no TVLREC header)");
    const uint32_t version = get32(bytes + 8);
    if (version != kRecordingVersion)
        throw RecordingError(name + ": recording format version " + std::to_string(version) + ", this program reads 1");
    const uint32_t transport = get32(bytes + 12);
    // Only 0 and 1 pass, so the cast below always yields a named enumerator.
    if (transport > 1) throw RecordingError(name + ": unknown transport " + std::to_string(transport));
    header_.transport = static_cast<RecordedTransport>(transport);
    header_.startMicroseconds = get64(bytes + 16);
    // The reserved bytes 28 to 31 are not checked.
    header_.flags = get32(bytes + 24);
}

RecordingReader::~RecordingReader()
{
    if (file_) std::fclose(file_);
}

std::optional<Chunk> RecordingReader::next()
{
    uint8_t head[kChunkHeaderSize];
    // A clean end of file and a partly written chunk header both give none; callers cannot tell
    // them apart.
    if (std::fread(head, 1, sizeof head, file_) != sizeof head) return std::nullopt;
    Chunk chunk;
    chunk.timeMicroseconds = get64(head);
    const uint32_t length = get32(head + 8);
    // No datagram or TCP read comes near this; a larger length is a damaged tail.
    if (length > kMaxChunkLength) return std::nullopt;
    chunk.bytes.resize(length);
    // A body shorter than its length also gives none, which is how a chunk cut off by a killed
    // recorder is dropped.
    if (length > 0 && std::fread(chunk.bytes.data(), 1, length, file_) != length) return std::nullopt;
    return chunk;
}

std::vector<Chunk> readAllChunks(const std::string& path, RecordingHeader* header)
{
    RecordingReader reader(path);
    if (header) *header = reader.header();
    std::vector<Chunk> chunks;
    while (auto chunk = reader.next()) chunks.push_back(std::move(*chunk));
    return chunks;
}

} // namespace tavelin_cli
