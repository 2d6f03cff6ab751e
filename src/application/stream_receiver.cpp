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
    return {{kBvhStartWord, [bvh](const uint8_t* data, size_t size) { return bvh->parse(data, size); }},
            {kTrackerStartWord,
             [this](const uint8_t* data, size_t size) { return readTrackerFrame(data, size); }},
            {kHubStartWord, [hub](const uint8_t* data, size_t size) { return hub->unpack(data, size); }},
            std::move(json)};
}

StreamReceiver::Receiver StreamReceiver::prepare(int32_t mode)
{
    configReceived_ = false;
    bvhParser_.reset();
    calcParser_.reset();
    trackerParser_.reset();
    configParser_.reset();
    ondraParser_.reset();
    if (mode == CTVLSettings::kDataModeCalc) {
        // Calc frames are cached here, not inside the parser.
        calcParser_ = std::make_unique<calc::Parser>([this](std::shared_ptr<const calc::Package> package) {
            const uint32_t key = package->avatarIndex();
            if (!namesAnotherSource(key, true)) store_.cache(key, std::move(package));
        });
    } else {
        bvhParser_ = std::make_unique<bvh::PackageParser>([this](std::shared_ptr<const bvh::PackageBase> package) {
            const uint32_t key = package->avatarIndex();
            if (!namesAnotherSource(key, false)) store_.cache(key, std::move(package));
        });
        trackerParser_ = std::make_unique<tracker::TrackerPackageParser>(
            [this](TrackerPackagePtr frame) { store_.cache(SourceStore::kTrackerKey, std::move(frame)); });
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
    reader_(reinterpret_cast<const uint8_t*>(received.data()), received.size());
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
    const uint32_t consumed = json_envelope::readFrame(bytes, size, message);
    if (consumed <= kSkipOneByte) return consumed;
    try {
        if (message.is_object() && message.contains("Type")) {
            route_(message);
        } else {
            // The host's device list for the tracker; once it has arrived the application
            // stops asking for it. Calc streams carry no trackers.
            if (configParser_) configParser_->parse(message);
            configReceived_ = true;
        }
    } catch (const std::exception& error) {
        // A handler that cannot read a message drops it; the stream goes on.
        debug::logger().error("BidirectionMessage handler error: {}", error.what());
    }
    return consumed;
}

} // namespace Tavelin
