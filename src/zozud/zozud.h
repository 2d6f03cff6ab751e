// The session protocol's facades: a client and a server that each run their engine on an
// event loop of their own thread, take calls from any thread, and report to an observer
// made of callables. Messages of any length up to protocol::kMaxMessageBytes travel as
// data packets (split into parts when long) and arrive whole, or not at all.
#pragma once

#include "zozud/base/buffer.h"
#include "zozud/connect_params.h"
#include "zozud/packet_builder.h" // protocol::kMaxMessageBytes

#include <boost/asio/ip/udp.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace zozud {

// Any thread; a value held by anyone. One client as the server facade knows it: its
// address and port, the info text of its last handshake reply, and its identity. It
// stays readable after the client has gone.
class ClientRef {
public:
    struct Record; // the facade's record of the session (client_ref_impl.h)

    ClientRef() = default;
    explicit ClientRef(std::shared_ptr<Record> record) : record_(std::move(record)) {}

    std::string address() const; // dotted IPv4 text
    uint16_t port() const;        // host order
    std::string info() const;
    uint64_t tag() const; // the session's identity: a new session from the same endpoint differs
    bool operator==(const ClientRef& other) const { return tag() == other.tag(); }
    bool operator!=(const ClientRef& other) const { return !(*this == other); }
    explicit operator bool() const { return record_ != nullptr; }

    const std::shared_ptr<Record>& record() const { return record_; }

private:
    std::shared_ptr<Record> record_;
};

// Any thread. The facades share their thread handling; calls that wait, wait only for
// start-up to finish, never for the network.
//
// Opening reports a failure (an address that is not dotted IPv4: std::errc::invalid_argument;
// a port in use: std::errc::address_in_use; another socket failure: std::errc::io_error)
// through the observer's error callback, on the facade's thread, before the calls that
// wait return; they then return false at once. A facade that is running refuses `open`;
// once closed (its thread ended) it may be opened again.
//
// Observer callbacks run on the facade's thread with the observer's lock held, so after
// `setObserver` returns no callback of the old observer runs. A callback may call the
// facade, `setObserver` included, but must not destroy it.
class Client {
public:
    // Any thread; a plain value of callables, copied into the facade.
    class AsyncObserver {
    public:
        using ConnectedServer = std::function<void(const std::string& server_info)>;
        using ServerDisconnected = std::function<void()>;
        using MessageArrive = std::function<void(const Buffer& message)>;
        using ServerLost = std::function<void()>;
        using ErrorOccurred = std::function<void(std::error_code)>;

        AsyncObserver& setConnectedServerCallback(ConnectedServer callback);
        // The server sent its reset (it is closing).
        AsyncObserver& setServerDisconnectedCallback(ServerDisconnected callback);
        AsyncObserver& setMessageArriveCallback(MessageArrive callback);
        // Nothing came from the connected server for the loss timeout.
        AsyncObserver& setServerLostCallback(ServerLost callback);
        AsyncObserver& setErrorOccurredCallback(ErrorOccurred callback);

        const ConnectedServer& connectedServerCallback() const { return connectedServer_; }
        const ServerDisconnected& serverDisconnectedCallback() const { return serverDisconnected_; }
        const MessageArrive& messageArriveCallback() const { return messageArrive_; }
        const ServerLost& serverLostCallback() const { return serverLost_; }
        const ErrorOccurred& errorOccurredCallback() const { return errorOccurred_; }

    private:
        ConnectedServer connectedServer_;
        ServerDisconnected serverDisconnected_;
        MessageArrive messageArrive_;
        ServerLost serverLost_;
        ErrorOccurred errorOccurred_;
    };

    Client();
    // Closes (the server gets the reset) and waits for the thread to end.
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void setObserver(AsyncObserver observer);
    // Starts the thread; false (nothing started) while a previous one is still running.
    bool open(const CLIENT_CONNECT_PARAMS& params);
    bool open(const CLIENT_CONNECT_PARAMS& params, AsyncObserver observer);
    // The info text of the next handshake reply, cut to 255 bytes. Kept for later opens.
    void setInfo(const char* text, std::size_t length);
    // Sends one message to the server. False when not open, or the message is longer than
    // protocol::kMaxMessageBytes.
    bool send(Buffer message);
    // The bound local address; none when not open.
    std::optional<boost::asio::ip::udp::endpoint> localEndpoint() const;
    // Sends the reset and ends the thread; `open` may be called again once it has ended.
    bool close();
    // Waits for the thread of the last open to end.
    void wait();

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

class Server {
public:
    // Any thread; a plain value of callables, copied into the facade.
    class AsyncObserver {
    public:
        using ClientConnected = std::function<void(ClientRef)>;
        using ClientDisconnected = std::function<void(ClientRef)>;
        using MessageArrived = std::function<void(const Buffer& message, ClientRef)>;
        using ClientLost = std::function<void(ClientRef)>;
        using ErrorOccurred = std::function<void(std::error_code)>;

        AsyncObserver& setClientConnectedCallback(ClientConnected callback);
        // The client sent its reset.
        AsyncObserver& setClientDisconnectedCallback(ClientDisconnected callback);
        AsyncObserver& setMessageArrivedCallback(MessageArrived callback);
        // Nothing came from the connected client for the loss timeout.
        AsyncObserver& setClientLostCallback(ClientLost callback);
        AsyncObserver& setErrorOccurredCallback(ErrorOccurred callback);

        const ClientConnected& clientConnectedCallback() const { return clientConnected_; }
        const ClientDisconnected& clientDisconnectedCallback() const { return clientDisconnected_; }
        const MessageArrived& messageArrivedCallback() const { return messageArrived_; }
        const ClientLost& clientLostCallback() const { return clientLost_; }
        const ErrorOccurred& errorOccurredCallback() const { return errorOccurred_; }

    private:
        ClientConnected clientConnected_;
        ClientDisconnected clientDisconnected_;
        MessageArrived messageArrived_;
        ClientLost clientLost_;
        ErrorOccurred errorOccurred_;
    };

    Server();
    // Closes (every connected client gets the reset) and waits for the thread to end.
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    void setObserver(AsyncObserver observer);
    bool open(const SERVER_CONNECT_PARAMS& params);
    bool open(const SERVER_CONNECT_PARAMS& params, AsyncObserver observer);
    // The info text of the next handshakes, cut to 255 bytes. Kept for later opens.
    void setInfo(const char* text, std::size_t length);
    // Sends one message to every connected client; false as for Client::send.
    bool send(Buffer message);
    // Sends one message to one client, if its session still exists when the job runs.
    bool send(Buffer message, ClientRef client);
    // A reference to every client the server keeps now (connected, or heard from since its
    // handshake); sessions that ended are left out.
    std::vector<ClientRef> clients() const;
    // The bound command address; none when not open.
    std::optional<boost::asio::ip::udp::endpoint> localEndpoint() const;
    bool close();
    void wait();

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace zozud
