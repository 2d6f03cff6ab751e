// Applications: construction, settings, opening and closing the connection in the order
// the parts need, and the operations the four parts answer for the application.
#include "application/tvl_application.h"

#include "application/socket.h"
#include "application/tvl_settings.h"
#include "bidirection/bidirection.h"
#include "common/arrival_stamp.h"

#include <vector>

namespace Tavelin {

namespace {

bool isUsableDataMode(int32_t mode)
{
    return mode == CTVLSettings::kDataModeBvh || mode == CTVLSettings::kDataModeCalc;
}

} // namespace

CTVLApplication::CTVLApplication()
    : pump_(store_), receiver_(store_, [this](JSON_MESSAGE& message) { return connection_.route(message); })
{
    // A recorded send failure is an error event for the next poll.
    connection_.setSendFailureHook([doorbell = doorbell_] { doorbell->ring(); });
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
    if (!isUsableDataMode(mode)) return TVLError_Unsupported;
    const int32_t transport = settings_->transport();
    if (transport != CTVLSettings::kTransportUdp && transport != CTVLSettings::kTransportTcp)
        return TVLError_Unsupported;

    std::lock_guard feeding(feedMutex_);
    feeding_ = false;
    // A previous connection ends before its parsers, buffer and pollers are replaced.
    connection_.shutdown();
    Receiver receive = prepareReceiving(mode);
    std::shared_ptr<EventDoorbell> doorbell = doorbell_;
    // Whatever one received datagram or chunk stored (frames, replies, notifications) is
    // there for a poll once the receiver returns: one ring covers it all.
    auto receiveAndRing = [receive = std::move(receive), doorbell](const zozud::Buffer& data) {
        receive(data);
        doorbell->ring();
    };
    std::shared_ptr<Socket> socket = connection_.renew(std::move(receiveAndRing), [this, doorbell](ETVLError error) {
        // A lost or failed TCP connection ends its byte stream; the next connection starts
        // a new one at a frame boundary. A frame the old stream left unfinished must not be
        // completed with the new stream's bytes, which would deliver a corrupt frame and
        // lose the first real one. Network thread, which owns the receiver.
        if (error == TVLError_TcpNotConnected) receiver_.discardCarried();
        store_.reportError(error);
        doorbell->ring();
    });
    wireConnection(socket);
    return connection_.open(*settings_);
}

ETVLError CTVLApplication::openFeed()
{
    if (!settings_) return TVLError_Unsupported;
    const int32_t mode = settings_->dataMode();
    if (!isUsableDataMode(mode)) return TVLError_Unsupported;

    std::lock_guard feeding(feedMutex_);
    connection_.shutdown();
    // A replay starts with nothing of what came before it.
    pump_.close();
    store_.clear();
    store_.takeError();
    // The bytes go to the receiver directly (feed()), not through a receive handler.
    prepareReceiving(mode);
    // A socket that is never opened: everything sent through it completes at once with
    // TVLError_NoDestination, and it has no thread to report failures from.
    wireConnection(connection_.renew(Receiver(), Connection::ErrorCallback()));
    connection_.openUnconnected();
    feeding_ = true;
    return TVLError_None;
}

void CTVLApplication::wireConnection(const std::shared_ptr<Socket>& socket)
{
    // Everything that sends through the socket knows it before its thread starts.
    receiver_.setRequestSender(socket);
    pump_.setSender(socket);
    // Replies are delivered before notifications.
    std::vector<std::shared_ptr<AbstractEventPoller>> pollers = connection_.pollers();
    for (const auto& poller : pollers) pump_.addPoller(poller);
    doorbell_->opened(std::move(pollers));
}

ETVLError CTVLApplication::feed(const uint8_t* bytes, size_t size, uint64_t arrivalNs)
{
    {
        std::lock_guard feeding(feedMutex_);
        if (!feeding_) return TVLError_Unsupported;
        if (size == 0) return TVLError_None;
        // Stamps what these bytes complete as arriving together, at the caller's time.
        const ArrivalScope scope = ArrivalScope::fed(arrivalNs);
        receiver_.receive(bytes, size);
    }
    doorbell_->ring();
    return TVLError_None;
}

ETVLError CTVLApplication::close()
{
    std::lock_guard feeding(feedMutex_);
    feeding_ = false;
    // Ending the thread first means no frame can slip into the store after it is
    // emptied, and nothing the network thread reads is in use any more.
    connection_.shutdown();
    pump_.close();
    store_.clear();
    doorbell_->closed();
    return TVLError_None;
}

ETVLError CTVLApplication::waitForEvent(bool* pending, uint32_t timeoutMs)
{
    return doorbell_->wait(pending, timeoutMs,
                           [this](const EventDoorbell::Pollers& pollers) { return isPending(pollers); });
}

bool CTVLApplication::isPending(const EventDoorbell::Pollers& pollers)
{
    if (store_.anyFilled() || store_.hasError()) return true;
    if (pollers.empty()) return false;
    std::lock_guard polling(pollMutex_);
    for (const auto& poller : pollers)
        if (poller->countEvents() > 0) return true;
    return false;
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
    std::lock_guard polling(pollMutex_);
    return pump_.pollNextEvent(events, count);
}

void CTVLApplication::addPoller(std::shared_ptr<AbstractEventPoller> poller) { pump_.addPoller(std::move(poller)); }

void CTVLApplication::reportError(ETVLError error)
{
    store_.reportError(error);
    doorbell_->ring();
}

} // namespace Tavelin
