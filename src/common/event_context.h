// The caller's event array while a poll fills it, and the sources that fill it.
// Polling thread only; owned by the poll in progress.
#pragma once

#include <Tavelin/TVLTypes.h>

#include <cstdint>
#include <cstring>
#include <ctime>

namespace Tavelin {

struct EVENT_CONTEXT {
    TVLEvent_t* events = nullptr;
    uint64_t capacity = 0;
    uint64_t written = 0;

    bool full() const { return written >= capacity; }

    // Claims the next element and writes its type. The caller's `size` field and the
    // payload bytes an event type does not use are never touched.
    TVLEvent_t& append(ETVLEventType type)
    {
        TVLEvent_t& event = events[written++];
        event.eventType = static_cast<uint32_t>(type);
        return event;
    }

    // The common shape: a type, a timestamp and a 64-bit handle at offset 16.
    void appendHandleEvent(ETVLEventType type, double timestamp, uint64_t handle)
    {
        TVLEvent_t& event = append(type);
        event.timestamp = timestamp;
        std::memcpy(event.eventData.bytes, &handle, sizeof handle);
    }
};

// A source of queued events besides the package caches (command replies, notifications).
class AbstractEventPoller {
public:
    virtual ~AbstractEventPoller() = default;
    // The number of events it holds now.
    virtual uint64_t countEvents() const = 0;
    // Writes as many events as fit and removes them; TVLError_MoreEvents if some remain.
    virtual ETVLError getEvents(EVENT_CONTEXT& context) = 0;
};

// The process's processor time in seconds: the timestamp of every event.
inline double processorSeconds() { return static_cast<double>(std::clock()) / 1000000.0; }

} // namespace Tavelin
