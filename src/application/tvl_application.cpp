// Applications: construction, settings, opening and closing the connection in the order
// the parts need, and the operations the four parts answer for the application.
#include "application/tvl_application.h"

#include "application/socket.h"
#include "application/tvl_settings.h"
#include "bidirection/bidirection.h"

namespace Tavelin {

CTVLApplication::CTVLApplication()
    : pump_(store_), receiver_(store_, [this](JSON_MESSAGE& message) { connection_.route(message); })
{
}

CTVLApplication::~CTVLApplication()
{
    // The network thread calls into the receiver, the store and the connection: it must
    // be gone before any of them is.
    connection_.shutdown();
}

ETVLError CTVLApplication::setSettings(std::shared_ptr<CTVLSettings> settings)
{
    settings_ = settings;
    pump_.setSettings(std::move(settings));
    return settings_->check() ? TVLError_None : TVLError_BadArgument;
}

void CTVLApplication::setRenderSettings(std::shared_ptr<CTVLRenderSettings> renderSettings)
{
    pump_.setRenderSettings(std::move(renderSettings));
}

ETVLError CTVLApplication::open()
{
    if (!settings_) return TVLError_Unsupported; // nothing says where to listen
    const int32_t mode = settings_->dataMode();
    if (mode != CTVLSettings::kDataModeBvh && mode != CTVLSettings::kDataModeCalc) return TVLError_Unsupported;
    const int32_t transport = settings_->transport();
    if (transport != CTVLSettings::kTransportUdp && transport != CTVLSettings::kTransportTcp)
        return TVLError_Unsupported;

    // A previous connection ends before its parsers, buffer and pollers are replaced.
    connection_.shutdown();
    Receiver receive = prepareReceiving(mode);
    std::shared_ptr<Socket> socket = connection_.renew(std::move(receive), [this](ETVLError error) {
        // A lost or failed TCP connection ends its byte stream; the next connection starts
        // a new one at a frame boundary. A frame the old stream left unfinished must not be
        // completed with the new stream's bytes, which would deliver a corrupt frame and
        // lose the first real one. Network thread, which owns the receiver.
        if (error == TVLError_TcpNotConnected) receiver_.discardCarried();
        store_.reportError(error);
    });
    // Everything that sends through the socket knows it before its thread starts.
    receiver_.setRequestSender(socket);
    pump_.setSender(socket);
    // Replies are delivered before notifications.
    for (auto& poller : connection_.pollers()) pump_.addPoller(std::move(poller));
    return connection_.open(*settings_);
}

ETVLError CTVLApplication::close()
{
    // Ending the thread first means no frame can slip into the store after it is
    // emptied, and nothing the network thread reads is in use any more.
    connection_.shutdown();
    pump_.close();
    store_.clear();
    return TVLError_None;
}

// ---- What the four parts answer for the application

CTVLApplication::Receiver CTVLApplication::prepareReceiving(int32_t mode)
{
    // The event sources of the previous connection go with its parsers.
    pump_.clearPollers();
    return receiver_.prepare(mode);
}

uint32_t CTVLApplication::handleBidirectionMessage(const uint8_t* bytes, size_t size)
{
    return receiver_.readJsonFrame(bytes, size);
}

ETVLError CTVLApplication::getTrackers(uint64_t* handles, uint32_t* count) const
{
    return pump_.getTrackers(handles, count);
}

void CTVLApplication::addJsonHandler(const std::string& type, std::shared_ptr<AbstractJsonHandler> handler)
{
    connection_.addJsonHandler(type, std::move(handler));
}

ETVLError CTVLApplication::getAvatars(uint64_t* handles, uint32_t* count) const
{
    return pump_.getAvatars(handles, count);
}

ETVLError CTVLApplication::getRigidBodies(uint64_t* handles, uint32_t* count) const
{
    return pump_.getRigidBodies(handles, count);
}

ETVLError CTVLApplication::getSensorModules(uint64_t* handles, uint32_t* count) const
{
    return pump_.getSensorModules(handles, count);
}

ETVLError CTVLApplication::pollNextEvent(TVLEvent_t* events, uint32_t* count)
{
    return pump_.pollNextEvent(events, count);
}

void CTVLApplication::addPoller(std::shared_ptr<AbstractEventPoller> poller) { pump_.addPoller(std::move(poller)); }

void CTVLApplication::reportError(ETVLError error) { store_.reportError(error); }

} // namespace Tavelin
