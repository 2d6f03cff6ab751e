// The entry of bidirectional JSON messages: the frame is checked and parsed, a message
// without a "Type" is the host's tracker configuration, every other one is routed by its
// "Type" to the handler registered for it. Network thread; JSON errors never leave it.
#include "application/tvl_application.h"

#include "bidirection/message_port.h"
#include "bidirection/notify_handlers.h"
#include "common/debug.h"
#include "formats/frame_reading.h"
#include "formats/json_envelope.h"
#include "formats/tracker_package.h"

#include <functional>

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

void CTVLApplication::registerJsonHandlers()
{
    auto port = std::make_shared<CurrentHandler>([this] { return messagePort_.get(); });
    for (const char* type : {"Result", "Response", "Progress"}) addJsonHandler(type, port);
    addJsonHandler("Notify", std::make_shared<CurrentHandler>([this] { return notifyHandler_.get(); }));
}

void CTVLApplication::addJsonHandler(const std::string& type, std::shared_ptr<AbstractJsonHandler> handler)
{
    jsonHandlers_[type] = std::move(handler);
}

uint32_t CTVLApplication::handleBidirectionMessage(const uint8_t* bytes, size_t size)
{
    JSON_MESSAGE message;
    const uint32_t consumed = json_envelope::readFrame(bytes, size, message);
    if (consumed <= kSkipOneByte) return consumed;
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
    return consumed;
}

void CTVLApplication::handleTypelessMessage(JSON_MESSAGE& message)
{
    // The host's device list for the tracker; once it has arrived the application stops
    // asking for it. Calc streams carry no trackers.
    if (configParser_) configParser_->parse(message);
    configReceived_ = true;
}

} // namespace Tavelin
