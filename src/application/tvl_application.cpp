// Applications: construction, settings, opening and closing the connection, and the
// lists of what the stream created.
#include "application/tvl_application.h"

#include "application/sensor_module_event_builder.h"
#include "application/socket.h"
#include "application/tvl_settings.h"
#include "bidirection/message_port.h"
#include "bidirection/notify_handlers.h"
#include "bidirection/tvl_system.h"
#include "common/list_protocol.h"
#include "entities/ondra_hub.h"
#include "entities/tvl_avatar.h"
#include "entities/tvl_tracker.h"
#include "formats/tracker_package.h"
#include "formats/bvh.h"
#include "formats/calc_package.h"
#include "render/bvh_euler_2_quat.h"
#include "render/coordinate_system.h"
#include "render/tvl_render_settings.h"

namespace Tavelin {

CTVLApplication::CTVLApplication()
    : renderSettings_(std::make_shared<CTVLRenderSettings>()),
      requestFrame_(bidirection::frameText(bidirection::serialize({{"MessageReceiver", 1}, {"MessageType", 1}}))),
      system_(std::make_shared<CTVLSystem>())
{
    registerJsonHandlers();
}

CTVLApplication::~CTVLApplication()
{
    // The network thread calls into this object: it must be gone before anything else is.
    shutdownSocket();
}

ETVLError CTVLApplication::setSettings(std::shared_ptr<CTVLSettings> settings)
{
    dropAvatars();
    settings_ = std::move(settings);
    refreshTracker();
    return settings_->check() ? TVLError_None : TVLError_BadArgument;
}

void CTVLApplication::setRenderSettings(std::shared_ptr<CTVLRenderSettings> renderSettings)
{
    dropAvatars();
    renderSettings_ = std::move(renderSettings);
    refreshTracker();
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
        const int32_t rotation =
            settings_ ? settings_->bvhSettings().rotation : CTVLSettings::BVH_SETTINGS{}.rotation;
        bvhEuler2Quat_ = std::make_shared<BvhEuler2Quat>(rotation, *renderSettings_);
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

    // A previous connection ends before its parsers, buffer and pollers are replaced.
    shutdownSocket();
    isOpen_ = false;
    socket_ = std::make_shared<Socket>();
    socket_->setErrorCallback([this](ETVLError error) {
        // A lost or failed TCP connection ends its byte stream; the next connection starts
        // a new one at a frame boundary. A frame the old stream left unfinished must not be
        // completed with the new stream's bytes, which would deliver a corrupt frame and
        // lose the first real one. Network thread, which owns the reader.
        if (error == TVLError_TcpNotConnected) reader_.discardCarried();
        reportError(error);
    });
    socket_->setReceiver(prepareReceiving(mode));
    if (tracker_) tracker_->setSender(socket_);
    // Commands pending on an earlier connection are not matched any more.
    messagePort_ = std::make_shared<bidirection::MessagePort>(socket_);
    notifyHandler_ = std::make_shared<NotifyHandler>(system_);
    // Replies are delivered before notifications.
    addPoller(messagePort_);
    addPoller(notifyHandler_);
    const ETVLError opened = openSocket();
    isOpen_ = opened == TVLError_None;
    return opened;
}

ETVLError CTVLApplication::queuedServerCommand(const std::shared_ptr<CTVLCommand>& command)
{
    if (!isOpen_ || !messagePort_) return TVLError_NoDestination;
    messagePort_->queuedCommand(command);
    return TVLError_None;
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
    // emptied, and nothing the network thread reads is in use any more.
    shutdownSocket();
    isOpen_ = false;
    pollers_.clear();
    if (sensorModuleEventBuilder_) sensorModuleEventBuilder_->dropWaiting();
    std::unique_lock lock(cachesLock_);
    caches_.clear();
    avatarSources_ = 0;
    return TVLError_None;
}

void CTVLApplication::reportError(ETVLError error)
{
    std::lock_guard lock(errorMutex_);
    pendingError_ = error; // a later failure replaces one not yet polled
}

ETVLError CTVLApplication::getAvatars(uint64_t* handles, uint32_t* count) const
{
    return listHandles(avatars_, handles, count, [](const auto& entry) { return entry.second->handle(); });
}

ETVLError CTVLApplication::getRigidBodies(uint64_t* handles, uint32_t* count) const
{
    std::vector<uint64_t> bodies;
    for (const auto& entry : avatars_) entry.second->appendRigidBodies(bodies);
    return listHandles(bodies, handles, count, [](uint64_t body) { return body; });
}

ETVLError CTVLApplication::getSensorModules(uint64_t* handles, uint32_t* count) const
{
    if (sensorModuleEventBuilder_) return sensorModuleEventBuilder_->getModules(handles, count);
    static const std::vector<uint64_t> kNone;
    return listHandles(kNone, handles, count, [](uint64_t module) { return module; });
}

ETVLError CTVLApplication::getTrackers(uint64_t* handles, uint32_t* count) const
{
    // At most one tracker, made when tracker data first arrives.
    std::vector<uint64_t> trackers;
    if (tracker_) trackers.push_back(tracker_->handle());
    return listHandles(trackers, handles, count, [](uint64_t tracker) { return tracker; });
}

} // namespace Tavelin
