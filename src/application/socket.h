// The transport socket: an application's only connection to the host. Each socket runs
// one network thread (a loop thread of the event-loop layer) whose loop holds either a
// bound UDP socket or a TCP connection that is retried until it holds, hands received
// bytes to one receiver, sends posted messages and reports failures that no caller is
// waiting for.
#pragma once

#include <Tavelin/TVLTypes.h>

#include "bidirection/message_sender.h"
#include "zozud/base/buffer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// The address type of parseAddress; only its name is needed here.
namespace boost::asio::ip {
class address_v4;
} // namespace boost::asio::ip

namespace Tavelin {

// Any thread for the operations below; the receiver, the error callback and the message
// completions run on the socket's own network thread (exceptions noted per operation).
// Shared by the application, its message port and its tracker; dropping the last
// reference ends the network thread.
//
// A socket is opened once (by one of the open operations); the application makes a new
// socket for every open. Whether the bind or the connection works is learnt through the
// error callback, never from the open call.
class Socket final : public bidirection::MessageSender {
public:
    // Every received datagram or stream chunk, whole; reassembly is the receiver's job.
    using Receiver = std::function<void(const zozud::Buffer&)>;
    // Failures no caller waits for:
    //   TVLError_AddressInUse (15)     the local UDP port is taken; the socket finishes
    //   TVLError_Unsupported (6)       the UDP bind failed otherwise (address not on this
    //                                  host, port not permitted), or the network thread
    //                                  could not set up its loop; the socket finishes
    //   TVLError_BadArgument (5)       the address text is not an IPv4 address; finishes
    //   TVLError_TcpNotConnected (16)  a TCP connection attempt failed, or a connection
    //                                  that was up was lost; retried after 1000 ms, without
    //                                  limit, until it holds or the socket closes
    using ErrorCallback = std::function<void(ETVLError)>;
    // The outcome of one posted message:
    //   TVLError_None (0)              handed to the system
    //   TVLError_TcpNotConnected (16)  TCP mode, no connection to write to
    //   TVLError_NoDestination (17)    no UDP server set, or the socket is not running
    //   TVLError_UdpSendFailed (19)    the datagram could not be sent
    //   TVLError_TcpWriteFailed (20)   the write failed, or the connection was lost first
    using Completion = std::function<void(ETVLError)>;

    // Made by `postMessage` on the caller's thread, then owned by the job that carries it
    // to the network thread: one message waiting to be sent.
    struct POSTED {
        zozud::Buffer buffer;
        Completion completion;
    };

    // An unopened socket: no thread and no loop.
    Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    // Closes the socket if it is still running and joins its thread; messages still
    // queued or in flight are dropped without their completions. Called on the network
    // thread itself (the last reference dropped inside a callback), it closes the
    // handles at once, calls nothing of the caller's any more, and lets the thread
    // finish on its own.
    ~Socket();

    // Install before opening: the network thread reads them without a lock.
    void setReceiver(Receiver receiver);
    template <class T, class R>
    void setReceiver(T* object, R (T::*onData)(const zozud::Buffer&))
    {
        if (!object || !onData) return setReceiver(Receiver());
        setReceiver([object, onData](const zozud::Buffer& data) { (object->*onData)(data); });
    }
    void setErrorCallback(ErrorCallback onError);

    // Starts the network thread in UDP mode, bound to all interfaces (or to the given
    // local IPv4 address) at `port`; port 0 asks the system for a free one.
    void openUdp(std::uint16_t port);
    void openUdp(const std::string& address, std::uint16_t port);
    // Starts the network thread in TCP mode, connecting to address:port.
    void openTcp(const std::string& address, std::uint16_t port);
    // Where posted messages go in UDP mode from now on. False, changing nothing, when the
    // address text is not an IPv4 address.
    bool setUdpServer(const std::string& address, std::uint16_t port);

    // Queues a message for the network thread, which sends it to the TCP peer or the UDP
    // server and then calls `completion`. Blocks until the network thread has set up its
    // loop, so a message posted right after opening is never lost. On a socket whose
    // network thread is not running (never opened, failed, closed) the completion runs at
    // once on the calling thread with TVLError_NoDestination. The bytes are not copied:
    // the message keeps the storage block they are in when posted, so the caller may drop
    // or regrow its buffer at once, but must not write into that block any more.
    void postMessage(zozud::Buffer message, Completion completion) override;
    // Blocks until the network thread has set up its loop; returns at once if the socket
    // was never opened.
    void waitFinishInit();
    // Asks the network thread to close its handles and finish. Harmless when not
    // running or already closing.
    void close();

    // Whether the network thread is running (set by an open, cleared as its last step).
    bool isRunning() const;
    // The bound local UDP port once the bind has succeeded; 0 before and in TCP mode.
    std::uint16_t localPort() const;

    // Dotted IPv4 text. Octets with leading zeros (07.0.0.1), which the system parser
    // refuses, are read as the decimal numbers they spell.
    static std::optional<boost::asio::ip::address_v4> parseAddress(const std::string& text);

private:
    class Impl;

    template <class SetUp>
    void openInternal(SetUp setUp);

    // Shared with the network thread, which keeps it alive until it has finished.
    std::shared_ptr<Impl> impl_;
    std::atomic<bool> isOpened_{false};
};

} // namespace Tavelin
