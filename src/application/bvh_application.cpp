// Receiving: the table from start word to frame reader of each data mode, the receive
// handlers that run it on the network thread, and the parsers' hand-off to the caches.
#include "application/tvl_application.h"

#include "application/tvl_settings.h"
#include "formats/bvh.h"
#include "formats/calc_package.h"
#include "formats/ondra_package.h"
#include "formats/tracker_package.h"

namespace Tavelin {
namespace {

// Whether a skeleton or calc frame's avatar index is a key that names another source.
// Such a frame would be taken for that source's data (and report its event with nothing
// behind it), so it is dropped. Calc frames of sensors outside any avatar carry the
// sensor-module key on purpose.
bool namesAnotherSource(uint32_t avatarIndex, bool calc)
{
    if (avatarIndex == CTVLApplication::kSensorModuleKey) return !calc;
    return avatarIndex == CTVLApplication::kTrackerKey ||
           (avatarIndex >= CTVLApplication::kFirstHubKey && avatarIndex <= CTVLApplication::kLastHubKey);
}

} // namespace

std::vector<StreamReader::Route> CTVLApplication::routesFor(int32_t mode)
{
    StreamReader::Route json{kBidirectionStartWord,
                             [this](const uint8_t* data, size_t size) { return handleBidirectionMessage(data, size); }};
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
             [this](const uint8_t* data, size_t size) { return handleTrackerMessage(data, size); }},
            {kHubStartWord, [hub](const uint8_t* data, size_t size) { return hub->unpack(data, size); }},
            std::move(json)};
}

CTVLApplication::Receiver CTVLApplication::prepareReceiving(int32_t mode)
{
    pollers_.clear();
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
            if (!namesAnotherSource(key, true)) cachePackage(key, std::move(package));
        });
        reader_ = StreamReader(routesFor(mode));
        return [this](const zozud::Buffer& received) { handleCalcData(received); };
    }
    bvhParser_ = std::make_unique<bvh::PackageParser>([this](std::shared_ptr<const bvh::PackageBase> package) {
        const uint32_t key = package->avatarIndex();
        if (!namesAnotherSource(key, false)) cachePackage(key, std::move(package));
    });
    trackerParser_ = std::make_unique<tracker::TrackerPackageParser>(
        [this](TrackerPackagePtr frame) { cachePackage(kTrackerKey, std::move(frame)); });
    configParser_ = std::make_unique<tracker::ConfigPackageParser>(
        [this](TrackerConfigPtr config) { cachePackage(kTrackerKey, std::move(config)); });
    // Each hub kind waits under its own key.
    auto hubKind = [this](auto package) {
        const uint32_t key = package->avatarIndex();
        cachePackage(key, std::move(package));
    };
    ondraParser_ = std::make_unique<ondra::Parser>(hubKind, hubKind, hubKind, hubKind);
    reader_ = StreamReader(routesFor(mode));
    return [this](const zozud::Buffer& received) { handleBvhData(received); };
}

// The table made for the mode already tells the stream kinds apart, so both handlers
// run the same reader.
void CTVLApplication::handleBvhData(const zozud::Buffer& received)
{
    reader_(reinterpret_cast<const uint8_t*>(received.data()), received.size());
}

void CTVLApplication::handleCalcData(const zozud::Buffer& received)
{
    reader_(reinterpret_cast<const uint8_t*>(received.data()), received.size());
}

} // namespace Tavelin
