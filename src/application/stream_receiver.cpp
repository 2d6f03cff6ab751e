// Receiving: the table from start word to frame reader of each data mode, the parsers'
// hand-off to the store, the device-list request and the JSON messages' entry.
#include "application/stream_receiver.h"

#include "application/source_store.h"
#include "application/tvl_settings.h"
#include "bidirection/bidirection.h"
#include "common/debug.h"
#include "formats/bvh.h"
#include "formats/calc_package.h"
#include "formats/frame_reading.h"
#include "formats/json_envelope.h"
#include "formats/ondra_package.h"
#include "formats/tracker_package.h"
#include "zozud/base/message_sender.h"

#include <atomic>

namespace Tavelin {
namespace {

// Whether a skeleton or calc frame's avatar index is a key that names another source.
// Such a frame would be taken for that source's data (and report its event with nothing
// behind it), so it is dropped. Calc frames of sensors outside any avatar carry the
// sensor-module key on purpose.
bool namesAnotherSource(uint32_t avatarIndex, bool calc)
{
    if (avatarIndex == SourceStore::kSensorModuleKey) return !calc;
    return avatarIndex == SourceStore::kTrackerKey ||
           (avatarIndex >= SourceStore::kFirstHubKey && avatarIndex <= SourceStore::kLastHubKey);
}

// Shared by every application of the process, as the host expects one request per 90
// frames whichever connection they arrive on; advanced from several network threads.
std::atomic<uint32_t> requestCounter{0};

// Whether this tracker frame is one that asks for the device list: the counter's value
// before it advances (wrapping from 99999 to 0) is a multiple of 90.
bool takeRequestTurn()
{
    uint32_t current = requestCounter.load(std::memory_order_relaxed);
    while (!requestCounter.compare_exchange_weak(current, current >= 99999 ? 0 : current + 1,
                                                 std::memory_order_relaxed)) {
    }
    return current % 90 == 0;
}

} // namespace

void ReceiveCounters::reset()
{
    for (Count* count : {&bytesReceived, &skeletonFrames, &calcFrames, &trackerFrames, &hubFrames, &jsonMessages,
                         &bytesSkipped, &sourceLimitDrops, &malformedMessages})
        count->store(0, std::memory_order_relaxed);
}

void ReceiveCounters::read(TVLApplicationStatistics_t* out) const
{
    out->reserved = 0;
    out->bytesReceived = bytesReceived.load(std::memory_order_relaxed);
    out->skeletonFrames = skeletonFrames.load(std::memory_order_relaxed);
    out->calcFrames = calcFrames.load(std::memory_order_relaxed);
    out->trackerFrames = trackerFrames.load(std::memory_order_relaxed);
    out->hubFrames = hubFrames.load(std::memory_order_relaxed);
    out->jsonMessages = jsonMessages.load(std::memory_order_relaxed);
    out->bytesSkipped = bytesSkipped.load(std::memory_order_relaxed);
    out->sourceLimitDrops = sourceLimitDrops.load(std::memory_order_relaxed);
    out->malformedMessages = malformedMessages.load(std::memory_order_relaxed);
}

StreamReceiver::StreamReceiver(SourceStore& store, Router route)
    : store_(store),
      route_(std::move(route)),
      requestFrame_(bidirection::frameText(bidirection::serialize({{"MessageReceiver", 1}, {"MessageType", 1}})))
{
}

StreamReceiver::~StreamReceiver() = default;

std::vector<StreamReader::Route> StreamReceiver::routesFor(int32_t mode)
{
    StreamReader::Route json{kBidirectionStartWord,
                             [this](const uint8_t* data, size_t size) { return readJsonFrame(data, size); }};
    if (mode == CTVLSettings::kDataModeCalc) {
        calc::Parser* calc = calcParser_.get();
        return {{kCalcStartWord,
                 [calc](const uint8_t* data, size_t size) { return calc->parseWithoutCache(data, size); }},
                std::move(json)};
    }
    bvh::PackageParser* bvh = bvhParser_.get();
    ondra::Parser* hub = ondraParser_.get();
    // A hub frame hands each of its kinds to the store on its own: it is counted here, once.
    auto readHubFrame = [this, hub](const uint8_t* data, size_t size) {
        const uint32_t consumed = hub->unpack(data, size);
        if (consumed > kSkipOneByte) ReceiveCounters::add(counters_.hubFrames);
        return consumed;
    };
    return {{kBvhStartWord, [bvh](const uint8_t* data, size_t size) { return bvh->parse(data, size); }},
            {kTrackerStartWord,
             [this](const uint8_t* data, size_t size) { return readTrackerFrame(data, size); }},
            {kHubStartWord, std::move(readHubFrame)},
            std::move(json)};
}

template <class Package>
void StreamReceiver::cacheAvatarFrame(uint32_t key, std::shared_ptr<const Package> package,
                                      ReceiveCounters::Count& kind)
{
    ReceiveCounters::add(store_.cache(key, std::move(package)) ? kind : counters_.sourceLimitDrops);
}

StreamReceiver::Receiver StreamReceiver::prepare(int32_t mode)
{
    configReceived_ = false;
    counters_.reset();
    bvhParser_.reset();
    calcParser_.reset();
    trackerParser_.reset();
    configParser_.reset();
    ondraParser_.reset();
    if (mode == CTVLSettings::kDataModeCalc) {
        // Calc frames are cached here, not inside the parser.
        calcParser_ = std::make_unique<calc::Parser>([this](std::shared_ptr<const calc::Package> package) {
            const uint32_t key = package->avatarIndex();
            if (!namesAnotherSource(key, true)) cacheAvatarFrame(key, std::move(package), counters_.calcFrames);
        });
    } else {
        bvhParser_ = std::make_unique<bvh::PackageParser>([this](std::shared_ptr<const bvh::PackageBase> package) {
            const uint32_t key = package->avatarIndex();
            if (!namesAnotherSource(key, false)) cacheAvatarFrame(key, std::move(package), counters_.skeletonFrames);
        });
        trackerParser_ = std::make_unique<tracker::TrackerPackageParser>([this](TrackerPackagePtr frame) {
            store_.cache(SourceStore::kTrackerKey, std::move(frame));
            ReceiveCounters::add(counters_.trackerFrames);
        });
        configParser_ = std::make_unique<tracker::ConfigPackageParser>(
            [this](TrackerConfigPtr config) { store_.cache(SourceStore::kTrackerKey, std::move(config)); });
        // Each hub kind waits under its own key.
        auto hubKind = [this](auto package) {
            const uint32_t key = package->avatarIndex();
            store_.cache(key, std::move(package));
        };
        ondraParser_ = std::make_unique<ondra::Parser>(hubKind, hubKind, hubKind, hubKind);
    }
    reader_ = StreamReader(routesFor(mode));
    return [this](const zozud::Buffer& received) { receive(received); };
}

void StreamReceiver::receive(const zozud::Buffer& received)
{
    receive(reinterpret_cast<const uint8_t*>(received.data()), received.size());
}

void StreamReceiver::receive(const uint8_t* bytes, size_t size)
{
    ReceiveCounters::add(counters_.bytesReceived, size);
    const size_t skipped = reader_(bytes, size);
    if (skipped) ReceiveCounters::add(counters_.bytesSkipped, skipped);
}

uint32_t StreamReceiver::readTrackerFrame(const uint8_t* bytes, size_t size)
{
    const uint32_t consumed = trackerParser_->parse(bytes, size);
    // Only a frame counts: a skipped byte or a frame still arriving is not one.
    if (consumed <= kSkipOneByte || configReceived_) return consumed;
    if (!takeRequestTurn()) return consumed;
    if (std::shared_ptr<zozud::MessageSender> sender = requestSender_.lock())
        sender->postMessage(requestFrame_, [](ETVLError) {});
    return consumed;
}

uint32_t StreamReceiver::readJsonFrame(const uint8_t* bytes, size_t size)
{
    JSON_MESSAGE message;
    bool malformed = false;
    const uint32_t consumed = json_envelope::readFrame(bytes, size, message, &malformed);
    if (malformed) ReceiveCounters::add(counters_.malformedMessages);
    if (consumed <= kSkipOneByte) return consumed;
    bool handled = true;
    try {
        if (message.is_object() && message.contains("Type")) {
            handled = route_(message);
        } else {
            // The host's device list for the tracker; once it has arrived the application
            // stops asking for it. Calc streams carry no trackers.
            if (configParser_) configParser_->parse(message);
            configReceived_ = true;
        }
    } catch (const std::exception& error) {
        // A handler that cannot read a message drops it; the stream goes on.
        debug::logger().error("BidirectionMessage handler error: {}", error.what());
        handled = false;
    }
    ReceiveCounters::add(handled ? counters_.jsonMessages : counters_.malformedMessages);
    return consumed;
}

} // namespace Tavelin
