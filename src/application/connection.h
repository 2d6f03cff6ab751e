// An application's connection to its host: the transport socket, the command dialogue
// and the notifications of one open, and the routing of the host's JSON messages to
// them by "Type".
#pragma once

#include <Tavelin/TVLTypes.h>

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace zozud { class Buffer; }

namespace Tavelin {

class AbstractEventPoller;
class AbstractJsonHandler;
class CTVLCommand;
class CTVLSettings;
class CTVLSystem;
class NotifyHandler;
class Socket;
namespace bidirection { class MessagePort; }

// The caller's thread (one at a time), except `route`, which runs on the network thread;
// owned by its application. Renewing and shutting down end the network thread before
// anything it uses is replaced, so the routes it reads never change under it.
class Connection {
public:
    using Receiver = std::function<void(const zozud::Buffer&)>;
    using ErrorCallback = std::function<void(ETVLError)>;

    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Called after a command's failed send has been recorded, on whichever thread ran
    // its completion; set once, before the first renewal.
    void setSendFailureHook(std::function<void()> hook) { sendFailureHook_ = std::move(hook); }

    // Ends the current connection and makes the next one, not yet open: a socket that
    // will hand its bytes to `receive` and its failures to `onError`, and a new message
    // port and notification handler (commands pending on the old connection are not
    // matched any more). Returns the socket, so that its users can be pointed at it
    // before it starts.
    std::shared_ptr<Socket> renew(Receiver receive, ErrorCallback onError);
    // The event sources of the current connection, replies before notifications.
    std::vector<std::shared_ptr<AbstractEventPoller>> pollers() const;
    // Starts the renewed socket as `settings` say.
    ETVLError open(const CTVLSettings& settings);
    // Opens the renewed connection without starting its socket: commands are accepted,
    // and each send completes at once with TVLError_NoDestination.
    void openUnconnected();
    // Stops the network thread (if any), waits for it to end and drops the socket; the
    // message port and notification handler stay until the next renewal.
    void shutdown();

    // Queues a complete command on the host. TVLError_NoDestination, queuing nothing,
    // when the connection is not open; send failures arrive later as error events.
    ETVLError queuedServerCommand(const std::shared_ptr<CTVLCommand>& command);

    // The local UDP port once bound (the system's choice when the settings ask for 0).
    uint16_t localPort() const;

    // Where routed messages of a "Type" go. Registered before the connection opens, for
    // the application's whole life. The connection registers its own at construction:
    // "Result", "Response" and "Progress" go to the current message port, "Notify" to
    // the current notification handler.
    void addJsonHandler(const std::string& type, std::shared_ptr<AbstractJsonHandler> handler);
    // Network thread: hands a message that has a "Type" to the handler of that type;
    // false, having logged it, when the type is not a string or no handler takes it.
    bool route(nlohmann::json& message);

private:
    std::shared_ptr<Socket> socket_;
    std::shared_ptr<bidirection::MessagePort> messagePort_;
    std::shared_ptr<NotifyHandler> notifyHandler_;
    // The host's master information, one object for the application's life, so that
    // handles delivered before a reopen keep answering.
    std::shared_ptr<CTVLSystem> system_;
    std::function<void()> sendFailureHook_;
    // Set by a successful open, cleared by a shutdown: whether commands can be queued.
    bool isOpen_ = false;
    std::unordered_map<std::string, std::shared_ptr<AbstractJsonHandler>> jsonHandlers_;
};

} // namespace Tavelin
