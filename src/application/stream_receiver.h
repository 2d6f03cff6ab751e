// The receiving end of an application's stream: the frame table of each data mode, the
// parsers behind it, their hand-off to the source store, and the host's device list.
#pragma once

#include <Tavelin/TVLTypes.h>

#include "formats/stream_reader.h"
#include "zozud/base/buffer.h"

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zozud { class MessageSender; }

namespace Tavelin {

class SourceStore;
namespace bvh { class PackageParser; }
namespace calc { class Parser; }
namespace tracker { class ConfigPackageParser; class TrackerPackageParser; }
namespace ondra { class Parser; }

// What one application received since it was opened (TVLApplicationStatistics_t).
// Written by the one thread that receives (the network thread, or the feeding thread),
// read by any: each count is a relaxed atomic, added to once per received block or per
// frame, never per byte. With one writer at a time (a connection's thread ends, or the
// feed lock passes, before another writer starts) an add needs no read-modify-write
// instruction: a relaxed load and store, as cheap as a plain increment.
class ReceiveCounters {
public:
    using Count = std::atomic<uint64_t>;

    Count bytesReceived{0};
    Count skeletonFrames{0};
    Count calcFrames{0};
    Count trackerFrames{0};
    Count hubFrames{0};
    Count jsonMessages{0};
    Count bytesSkipped{0};
    Count sourceLimitDrops{0};
    Count malformedMessages{0};

    // The receiving thread.
    static void add(Count& count, uint64_t amount = 1)
    {
        if (counting_.load(std::memory_order_relaxed))
            count.store(count.load(std::memory_order_relaxed) + amount, std::memory_order_relaxed);
    }
    // For benchmarks only, which measure what counting costs: whether receivers count
    // (they do unless told otherwise). Process-wide; any thread.
    static void setCounting(bool on) { counting_.store(on, std::memory_order_relaxed); }
    // The receiving thread, before it receives: every count to 0.
    void reset();
    // Any thread: the counts, one by one, into the record's fields (not its size).
    void read(TVLApplicationStatistics_t* out) const;

private:
    static inline std::atomic<bool> counting_{true};
};

// Network thread only (or a caller feeding bytes while no network thread runs); owned by
// its application, which prepares it for each connection before the thread starts.
class StreamReceiver {
public:
    using Receiver = std::function<void(const zozud::Buffer&)>;
    // Where JSON messages that carry a "Type" go; false when no handler took the message
    // (it was logged as malformed).
    using Router = std::function<bool(nlohmann::json&)>;

    StreamReceiver(SourceStore& store, Router route);
    ~StreamReceiver();
    StreamReceiver(const StreamReceiver&) = delete;
    StreamReceiver& operator=(const StreamReceiver&) = delete;

    // Makes the parsers of a stream kind (a CTVLSettings data mode) with an empty
    // reassembly buffer, forgets that the device list arrived, sets the counts to 0, and
    // returns the receive handler that feeds them.
    Receiver prepare(int32_t mode);
    // Where the device-list requests go from now on; held weakly, as the socket's owner
    // decides its life. None (the default) means requests are not sent.
    void setRequestSender(std::weak_ptr<zozud::MessageSender> sender) { requestSender_ = std::move(sender); }

    // The receive handler of both stream kinds: the table made for the mode tells them
    // apart.
    void receive(const zozud::Buffer& received);
    // The same for bytes a caller holds: read during the call only.
    void receive(const uint8_t* bytes, size_t size);
    // The stream the carried bytes came from has ended (a lost TCP connection).
    void discardCarried() { reader_.discardCarried(); }

    // One tracker frame at the front of `bytes`; answers as every frame reader does.
    // Until the host's device list arrives, the first frame and every 90th after it
    // (counted over the process) ask the host for the list.
    uint32_t readTrackerFrame(const uint8_t* bytes, size_t size);
    // One JSON message frame at the front of `bytes`; answers as every frame reader
    // does. A message without a "Type" is the host's device list; the others are routed.
    uint32_t readJsonFrame(const uint8_t* bytes, size_t size);

    bool configReceived() const { return configReceived_; }

    // Any thread: what was received since prepare().
    const ReceiveCounters& counters() const { return counters_; }

private:
    std::vector<StreamReader::Route> routesFor(int32_t mode);
    // Stores a skeleton or calc frame and counts it under `kind`, or as dropped when the
    // connection keeps the most avatars it may already.
    template <class Package>
    void cacheAvatarFrame(uint32_t key, std::shared_ptr<const Package> package, ReceiveCounters::Count& kind);

    SourceStore& store_;
    Router route_;
    std::unique_ptr<bvh::PackageParser> bvhParser_;
    std::unique_ptr<calc::Parser> calcParser_;
    std::unique_ptr<tracker::TrackerPackageParser> trackerParser_;
    std::unique_ptr<tracker::ConfigPackageParser> configParser_;
    std::unique_ptr<ondra::Parser> ondraParser_;
    StreamReader reader_;
    ReceiveCounters counters_;
    bool configReceived_ = false;
    // The request for the host's device list, built once.
    zozud::Buffer requestFrame_;
    std::weak_ptr<zozud::MessageSender> requestSender_;
};

} // namespace Tavelin
