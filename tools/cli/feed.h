// A recording reaches the library through an application opened for feeding (no socket,
// no loopback): each chunk is handed over as the bytes one receive call took, stamped
// with its recorded arrival, and processed before the call returns. Used by
// `tavelin dump` and `tavelin view --replay`.
#pragma once

#include "library.h"
#include "recording.h"

#include <cstdint>

namespace tavelin_cli {

// An application fed a recording. Main thread only; the application is the caller's to
// close.
struct Feed {
    const Api* api = nullptr;
    uint64_t application = 0;
    // The monotonic time the replay began: a chunk arrived that long after it as it was
    // received after the recording's start.
    uint64_t startNs = 0;

    // Hands one chunk to the library; false (with a message) when it refuses it.
    bool send(const Chunk& chunk) const;
};

// Opens an application for feeding with `source`'s preset and calc flag. False with a
// message on standard error when it cannot.
bool openFeed(const Api& api, const Source& source, Feed& feed);

} // namespace tavelin_cli
