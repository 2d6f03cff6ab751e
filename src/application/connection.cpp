// Opening and ending the transport, queuing commands on it, and routing the host's JSON
// messages to the current connection's handlers.
#include "application/connection.h"

#include "application/socket.h"
#include "application/tvl_settings.h"
#include "bidirection/message_port.h"
#include "bidirection/notify_handlers.h"
#include "bidirection/tvl_system.h"
#include "common/debug.h"

namespace Tavelin {
namespace {

// Routes a message to whichever handler of the current connection `target` gives; the
// network thread that calls it is the connection's own, so the target cannot change
// meanwhile.
class CurrentHandler final : public AbstractJsonHandler {
public:
    using Target = std::function<AbstractJsonHandler*()>;
    explicit CurrentHandler(Target target) : target_(std::move(target)) {}

    void operator()(JSON_MESSAGE& message) override
    {
        if (AbstractJsonHandler* handler = target_())
            (*handler)(message);
        else
            debug::logger().error("The message has not been processed.");
    }

private:
    Target target_;
};

} // namespace

Connection::Connection() : system_(std::make_shared<CTVLSystem>())
{
    auto port = std::make_shared<CurrentHandler>([this] { return messagePort_.get(); });
    for (const char* type : {"Result", "Response", "Progress"}) addJsonHandler(type, port);
    addJsonHandler("Notify", std::make_shared<CurrentHandler>([this] { return notifyHandler_.get(); }));
}

Connection::~Connection()
{
    // The network thread routes into this object: it must be gone before anything else is.
    shutdown();
}

std::shared_ptr<Socket> Connection::renew(Receiver receive, ErrorCallback onError)
{
    shutdown();
    socket_ = std::make_shared<Socket>();
    socket_->setErrorCallback(std::move(onError));
    socket_->setReceiver(std::move(receive));
    messagePort_ = std::make_shared<bidirection::MessagePort>(socket_, sendFailureHook_);
    notifyHandler_ = std::make_shared<NotifyHandler>(system_);
    return socket_;
}

std::vector<std::shared_ptr<AbstractEventPoller>> Connection::pollers() const
{
    return {messagePort_, notifyHandler_};
}

ETVLError Connection::open(const CTVLSettings& settings)
{
    if (settings.transport() == CTVLSettings::kTransportTcp) {
        socket_->openTcp(settings.remoteAddress(), settings.remotePort());
    } else {
        if (settings.localAddress().empty())
            socket_->openUdp(settings.localPort());
        else
            socket_->openUdp(settings.localAddress(), settings.localPort());
        // Every address the settings accept parses, so the result needs no report.
        if (!settings.remoteAddress().empty()) socket_->setUdpServer(settings.remoteAddress(), settings.remotePort());
    }
    isOpen_ = true;
    return TVLError_None;
}

void Connection::openUnconnected() { isOpen_ = true; }

void Connection::shutdown()
{
    isOpen_ = false;
    if (!socket_) return;
    // The connection holds the only lasting reference (the others hold it weakly), so
    // releasing it joins the thread.
    socket_->close();
    socket_.reset();
}

ETVLError Connection::queuedServerCommand(const std::shared_ptr<CTVLCommand>& command)
{
    if (!isOpen_ || !messagePort_) return TVLError_NoDestination;
    messagePort_->queuedCommand(command);
    return TVLError_None;
}

uint16_t Connection::localPort() const { return socket_ ? socket_->localPort() : 0; }

void Connection::addJsonHandler(const std::string& type, std::shared_ptr<AbstractJsonHandler> handler)
{
    jsonHandlers_[type] = std::move(handler);
}

bool Connection::route(JSON_MESSAGE& message)
{
    const JSON_MESSAGE& type = message.at("Type");
    if (!type.is_string()) {
        debug::logger().error("The Type field of bidirection message is not a string type.!");
        return false;
    }
    const std::string& name = type.get_ref<const std::string&>();
    auto handler = jsonHandlers_.find(name);
    if (handler == jsonHandlers_.end()) {
        debug::logger().error("None message handler with \"{}\" Type.!", name);
        return false;
    }
    (*handler->second)(message);
    return true;
}

} // namespace Tavelin
