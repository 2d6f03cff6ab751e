// Applications: lifecycle, the stream reader, JSON routing and the ITVLApplication
// operations. Polling lives in application_polling.cpp.
#include "application/tvl_application.h"

#include "api/abi_guard.h"
#include "api/list_protocol.h"
#include "api/debug.h"
#include "application/socket.h"
#include "application/tvl_settings.h"
#include "entities/tvl_avatar.h"
#include "formats/bvh.h"
#include "formats/calc_package.h"
#include "formats/frame_limits.h"
#include "formats/little_endian.h"
#include "render/bvh_euler_2_quat.h"
#include "render/coordinate_system.h"
#include "render/tvl_render_settings.h"

#include <vector>

namespace Tavelin {
namespace {

// First 16-bit word of each frame kind, little-endian.
constexpr uint16_t kBvhWord = 0xDDFF;
constexpr uint16_t kCalcWord = 0xDCCF;
constexpr uint16_t kBidirectionWord = 0xD4DF;

// With this many bytes or fewer nothing is classified yet: every frame kind is longer.
constexpr size_t kMinimumClassifiable = 8;


} // namespace

CTVLApplication::CTVLApplication() : renderSettings_(std::make_shared<CTVLRenderSettings>()) {}

CTVLApplication::~CTVLApplication()
{
    // The network thread calls into this object: it must be gone before anything else is.
    shutdownSocket();
}

ETVLError CTVLApplication::setSettings(std::shared_ptr<CTVLSettings> settings)
{
    dropAvatars();
    settings_ = std::move(settings);
    return settings_->check() ? TVLError_None : TVLError_BadArgument;
}

void CTVLApplication::setRenderSettings(std::shared_ptr<CTVLRenderSettings> renderSettings)
{
    dropAvatars();
    renderSettings_ = std::move(renderSettings);
}

void CTVLApplication::dropAvatars()
{
    // Avatars are made again, with the new converters, from the next frames.
    avatars_.clear();
    bvhEuler2Quat_.reset();
    coordinateSystem_.reset();
}

std::shared_ptr<BvhEuler2Quat> CTVLApplication::bvhEuler2Quat()
{
    if (!bvhEuler2Quat_) {
        // Without settings the host's default rotation order applies.
        static const CTVLSettings kDefaults;
        bvhEuler2Quat_ = std::make_shared<BvhEuler2Quat>(settings_ ? *settings_ : kDefaults, *renderSettings_);
    }
    return bvhEuler2Quat_;
}

std::shared_ptr<CoordinateSystem> CTVLApplication::coordinateSystem()
{
    if (!coordinateSystem_) coordinateSystem_ = std::make_shared<CoordinateSystem>(*renderSettings_);
    return coordinateSystem_;
}

void CTVLApplication::shutdownSocket()
{
    if (!socket_) return;
    // The application holds the only reference, so releasing it joins the thread.
    socket_->close();
    socket_.reset();
}

uint16_t CTVLApplication::localPort() const { return socket_ ? socket_->localPort() : 0; }

ETVLError CTVLApplication::open()
{
    if (!settings_) return TVLError_Unsupported; // nothing says where to listen
    const int32_t mode = settings_->dataMode();
    if (mode != CTVLSettings::kDataModeBvh && mode != CTVLSettings::kDataModeCalc) return TVLError_Unsupported;
    const int32_t transport = settings_->transport();
    if (transport != CTVLSettings::kTransportUdp && transport != CTVLSettings::kTransportTcp)
        return TVLError_Unsupported;

    // A previous connection ends before its parsers, buffer and handlers are replaced.
    shutdownSocket();
    socket_ = std::make_shared<Socket>();
    socket_->setErrorCallback([this](ETVLError error) { reportError(error); });
    socket_->setReceiver(prepareReceiving(mode));
    return openSocket();
}

CTVLApplication::Receiver CTVLApplication::prepareReceiving(int32_t mode)
{
    jsonHandlers_.clear();
    pollers_.clear();
    configReceived_ = false;
    streamBuffer_.resize(0);
    bvhParser_.reset();
    calcParser_.reset();
    if (mode == CTVLSettings::kDataModeCalc) {
        calcParser_ = std::make_unique<calc::Parser>([this](std::shared_ptr<const calc::Package> package) {
            const uint32_t key = package->avatarIndex();
            cachePackage(key, CalcPackagePtr(std::move(package)));
        });
        return [this](const zozud::Buffer& received) { handleCalcData(received); };
    }
    bvhParser_ = std::make_unique<bvh::PackageParser>([this](std::shared_ptr<const bvh::PackageBase> package) {
        const uint32_t key = package->avatarIndex();
        cachePackage(key, BvhPackagePtr(std::move(package)));
    });
    return [this](const zozud::Buffer& received) { handleBvhData(received); };
}

ETVLError CTVLApplication::openSocket()
{
    if (settings_->transport() == CTVLSettings::kTransportTcp) {
        socket_->openTcp(settings_->remoteAddress(), settings_->remotePort());
        return TVLError_None;
    }
    if (settings_->localAddress().empty())
        socket_->openUdp(settings_->localPort());
    else
        socket_->openUdp(settings_->localAddress(), settings_->localPort());
    // Every address the settings accept parses, so the result needs no report.
    if (!settings_->remoteAddress().empty()) socket_->setUdpServer(settings_->remoteAddress(), settings_->remotePort());
    return TVLError_None;
}

ETVLError CTVLApplication::close()
{
    // Ending the thread first means no frame can slip into the caches after they are
    // emptied, and the handler maps are no longer read by the network thread.
    shutdownSocket();
    jsonHandlers_.clear();
    pollers_.clear();
    std::unique_lock lock(cachesLock_);
    caches_.clear();
    return TVLError_None;
}

void CTVLApplication::addJsonHandler(const std::string& type, std::shared_ptr<AbstractJsonHandler> handler)
{
    jsonHandlers_[type] = std::move(handler);
}

void CTVLApplication::addPoller(std::shared_ptr<AbstractEventPoller> poller) { pollers_.push_back(std::move(poller)); }

void CTVLApplication::reportError(ETVLError error)
{
    std::lock_guard lock(errorMutex_);
    pendingError_ = error; // a later failure replaces one not yet polled
}

template <class PackagePtr>
void CTVLApplication::cachePackage(uint32_t key, PackagePtr package)
{
    std::shared_ptr<PackageCache> cache;
    {
        std::shared_lock lock(cachesLock_);
        auto it = caches_.find(key);
        if (it != caches_.end()) cache = it->second;
    }
    if (!cache) {
        std::unique_lock lock(cachesLock_);
        std::shared_ptr<PackageCache>& slot = caches_[key];
        slot = PackageCache::createEventCache(slot);
        cache = slot;
    }
    cache->cache(std::move(package));
}

template void CTVLApplication::cachePackage(uint32_t, BvhPackagePtr);
template void CTVLApplication::cachePackage(uint32_t, CalcPackagePtr);
template void CTVLApplication::cachePackage(uint32_t, TrackerPackagePtr);

template <class Classify>
void CTVLApplication::consumeStream(const zozud::Buffer& received, Classify&& classify)
{
    // Frames that arrive whole (the usual case) are parsed straight from the received
    // block; only a partial frame is carried over in streamBuffer_ to meet its rest.
    const uint8_t* bytes;
    size_t size;
    const bool carried = streamBuffer_.size() > 0;
    if (carried) {
        streamBuffer_.append(received);
        bytes = reinterpret_cast<const uint8_t*>(streamBuffer_.data());
        size = streamBuffer_.size();
    } else {
        bytes = reinterpret_cast<const uint8_t*>(received.data());
        size = received.size();
    }

    size_t offset = 0;
    while (offset < size) {
        const int64_t consumed = classify(bytes + offset, size - offset);
        if (consumed <= 0) break;
        offset += static_cast<size_t>(consumed);
    }
    if (offset > size) offset = size;

    if (carried)
        streamBuffer_.removeLeft(offset);
    else if (offset < size)
        streamBuffer_.append(bytes + offset, size - offset);
}

void CTVLApplication::handleBvhData(const zozud::Buffer& received)
{
    consumeStream(received, [this](const uint8_t* bytes, size_t size) { return classifyBvhStream(bytes, size); });
}

void CTVLApplication::handleCalcData(const zozud::Buffer& received)
{
    consumeStream(received, [this](const uint8_t* bytes, size_t size) { return classifyCalcStream(bytes, size); });
}

int64_t CTVLApplication::classifyBvhStream(const uint8_t* bytes, size_t size)
{
    if (size <= kMinimumClassifiable) return 0;
    switch (le::readU16(bytes)) {
    case kBvhWord:
        return bvhParser_->parse(bytes, size);
    case kBidirectionWord:
        return handleBidirectionMessage(bytes, size);
    default:
        return 1;
    }
}

int64_t CTVLApplication::classifyCalcStream(const uint8_t* bytes, size_t size)
{
    if (size <= kMinimumClassifiable) return 0;
    switch (le::readU16(bytes)) {
    case kCalcWord:
        return calcParser_->parseWithoutCache(bytes, size);
    case kBidirectionWord:
        return handleBidirectionMessage(bytes, size);
    default:
        return 1;
    }
}

int64_t CTVLApplication::handleBidirectionMessage(const uint8_t* bytes, size_t size)
{
    const bidirection::Message frame = bidirection::Message::view(bytes);
    if (frame.port() != bidirection::Message::kPort) return 1;
    const uint64_t total = uint64_t{frame.length()} + bidirection::Message::kFrameSize;
    if (total > kMaxFrameBytes) return 1; // a corrupt length: search on
    if (size < total) return 0;
    if (!frame.checkTail()) return 1;

    JSON_MESSAGE message;
    if (!bidirection::parseJson(frame, &message)) {
        debug::logger().error("BidirectionMessage parse json error.");
        return 1;
    }
    try {
        auto type = message.is_object() ? message.find("Type") : message.end();
        if (!message.is_object() || type == message.end()) {
            handleTypelessMessage(message);
        } else if (!type->is_string()) {
            debug::logger().error("The Type field of bidirection message is not a string type.!");
        } else {
            const std::string& name = type->get_ref<const std::string&>();
            auto handler = jsonHandlers_.find(name);
            if (handler == jsonHandlers_.end())
                debug::logger().error("None message handler with \"{}\" Type.!", name);
            else
                (*handler->second)(message);
        }
    } catch (const std::exception& error) {
        // A handler that cannot read a message drops it; the stream goes on.
        debug::logger().error("BidirectionMessage handler error: {}", error.what());
    }
    return static_cast<int64_t>(total);
}

void CTVLApplication::handleTypelessMessage(JSON_MESSAGE& /*message*/)
{
    // The host's tracker configuration; its content is read by the tracker, which
    // only needs to know that it has arrived to stop asking for it.
    configReceived_ = true;
}

ETVLError CTVLApplication::getAvatars(uint64_t* handles, uint32_t* count) const
{
    return listHandles(avatars_, handles, count, [](const auto& entry) { return entry.second->handle(); });
}

ETVLError CTVLApplication::getTrackers(uint64_t* handles, uint32_t* count) const
{
    // No tracker object exists until tracker frames are understood.
    static const std::vector<uint64_t> kNoTrackers;
    return listHandles(kNoTrackers, handles, count, [](uint64_t tracker) { return tracker; });
}

} // namespace Tavelin
