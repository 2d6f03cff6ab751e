// The transport socket's network thread: the UDP and TCP modes, reconnection, and
// sending the messages that other threads post, as jobs of a loop thread.
#include "application/socket.h"

#include "common/arrival_stamp.h"
#include "common/ipv4_address.h"
#include "common/debug.h"
#include "zozud/base/uv_wrapper.h"
#include "zozud/loop_thread.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include <pthread.h>
#include <signal.h>

#include <array>
#include <atomic>
#include <exception>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace Tavelin {
namespace {

namespace uv = zozud::uv;
using UdpEndpoint = boost::asio::ip::udp::endpoint;
using TcpEndpoint = boost::asio::ip::tcp::endpoint;

// How long a failed or lost TCP connection waits before the next attempt.
constexpr std::uint64_t kReconnectDelay_ms = 1000;

// The caller's callbacks must not unwind into the loop; what escapes is logged on the
// event-loop logger, where the other network-thread failures go.
template <class Callback, class... Args>
void callSafely(const Callback& callback, Args... args) noexcept
{
    if (!callback) return;
    try {
        callback(args...);
    } catch (const std::exception& e) {
        try {
            debug::uvLogger().error("uv error : {} in {} {}", e.what(), "src/application/socket", __LINE__);
        } catch (...) {
        }
    } catch (...) {
        try {
            debug::uvLogger().error("uv error : {} in {} {}", "unknown exception", "src/application/socket",
                                    __LINE__);
        } catch (...) {
        }
    }
}

} // namespace

// Shared by the `Socket` and its network thread, which keeps it alive until it has
// finished. Fields are grouped by who touches them.
class Socket::Impl final : public zozud::LoopThread {
public:
    enum class Mode { none, udp, tcp };

    // Installed before opening, read by the network thread (the thread start orders them).
    Receiver receiver;
    ErrorCallback errorCallback;
    std::function<void(Impl&)> setUp;

    std::atomic<std::uint16_t> boundPort{0};

    std::mutex serverMutex; // guards udpServer
    std::optional<UdpEndpoint> udpServer;

    // Network thread only.
    Mode mode = Mode::none;
    bool isClosing = false;
    bool isAbandoned = false; // the Socket was destroyed on this thread: call nothing back
    uv::Loop* loop = nullptr;
    std::unique_ptr<uv::Udp> udp;
    std::unique_ptr<uv::Tcp> tcp;
    std::unique_ptr<uv::Timer> reconnectTimer;
    TcpEndpoint tcpPeer;
    uv::Tcp::Connect connectRequest; // reused by every attempt
    std::unordered_map<std::uint64_t, Completion> pendingSends;  // by request tag
    std::unordered_map<std::uint64_t, Completion> pendingWrites; // by request tag
    std::uint64_t tcpReads = 0; // names each read for the arrival stamp

    // Any thread: queues a job that closes the handles and lets the loop run out.
    void requestClose();

    // Network thread.
    void setUpUdp(const std::optional<boost::asio::ip::address_v4>& local, std::uint16_t port);
    void setUpTcp(const std::optional<boost::asio::ip::address_v4>& peer, std::uint16_t port);
    void handleClose();
    void send(POSTED& message);
    void recvDataCallback(const zozud::Buffer& data, int status);
    void recvDataCallback(const zozud::Buffer& data, const UdpEndpoint& sender, int status);
    void connectCallback(uv::Tcp::ConnectRef request, int status);
    void reconnectTimerCallback();
    void udpSendCallback(uv::Udp::Send request, int status);
    void tcpWriteCallback(uv::Tcp::Write request, int status);
    // Failures per target are reported through the completion of the whole send.
    void udpErrorOnSendCallback(const uv::Udp::Send&, const UdpEndpoint&, int) {}

protected:
    bool openEngine(uv::Loop& loop) override;
    void finish() override;
    void loopFailed() override
    {
        // Nothing can be sent or received, which callers learn as an unusable configuration.
        report(TVLError_Unsupported);
    }

private:
    void runSetUp();
    void connect();
    void connectionLost();
    void writeTcp(POSTED& message);
    void sendUdp(POSTED& message, const UdpEndpoint& server);
    void report(ETVLError error) const
    {
        if (!isAbandoned) callSafely(errorCallback, error);
    }
    // A set-up that cannot go on: the error is reported and the handles are closed.
    void giveUp(ETVLError error)
    {
        report(error);
        handleClose();
    }
    void complete(const Completion& completion, ETVLError result) const
    {
        if (!isAbandoned) callSafely(completion, result);
    }
};

void Socket::Impl::requestClose()
{
    post([this] { handleClose(); }); // refused once the loop is ending: nothing to do
}

bool Socket::Impl::openEngine(uv::Loop& running)
{
    // A write to a connection the host has reset raises SIGPIPE in the writing thread,
    // and its default action ends the caller's whole process. Blocked on this thread
    // only, the write fails with EPIPE instead and is handled as a failed write; the
    // caller's own threads keep their signal handling.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    loop = &running;
    // The bind or the first connection attempt is the first job: start-up ends first, so
    // what it reports may already post or close from inside the callback.
    queue_.queue([this] { runSetUp(); });
    return true;
}

void Socket::Impl::runSetUp()
{
    try {
        setUp(*this);
    } catch (const std::exception&) {
        // A handle could not be set up (the wrapper has logged why). Nothing can be sent
        // or received, which callers learn as an unusable configuration.
        giveUp(TVLError_Unsupported);
    }
}

void Socket::Impl::finish()
{
    pendingSends.clear();
    pendingWrites.clear();
    reconnectTimer.reset();
    udp.reset();
    tcp.reset();
}

void Socket::Impl::setUpUdp(const std::optional<boost::asio::ip::address_v4>& local, std::uint16_t port)
{
    mode = Mode::udp;
    if (!local) {
        giveUp(TVLError_BadArgument);
        return;
    }
    udp = std::make_unique<uv::Udp>();
    udp->init(*loop);
    int status = 0;
    try {
        // No address reuse: a port that another socket holds must be reported, not shared.
        status = udp->bind(UdpEndpoint(*local, port), 0);
    } catch (const uv::Error&) {
        giveUp(TVLError_Unsupported);
        return;
    }
    if (status != 0) {
        giveUp(TVLError_AddressInUse);
        return;
    }
    boundPort = udp->localEndpoint().port();
    udp->startRecv([this](const zozud::Buffer& data, const UdpEndpoint& sender, int flags) {
        recvDataCallback(data, sender, flags);
    });
}

void Socket::Impl::setUpTcp(const std::optional<boost::asio::ip::address_v4>& peer, std::uint16_t port)
{
    mode = Mode::tcp;
    if (!peer) {
        giveUp(TVLError_BadArgument);
        return;
    }
    tcpPeer = TcpEndpoint(*peer, port);
    connect();
}

// Every attempt gets a fresh handle: a stream whose connection failed or was lost
// cannot be connected again.
void Socket::Impl::connect()
{
    try {
        if (!tcp) {
            auto fresh = std::make_unique<uv::Tcp>();
            fresh->init(*loop);
            tcp = std::move(fresh);
        }
        tcp->connect(connectRequest, tcpPeer,
                     [this](uv::Tcp::ConnectRef request, int status) { connectCallback(request, status); });
    } catch (const std::exception&) {
        connectionLost(); // refused at once (logged by the wrapper): retry like a failed attempt
    }
}

void Socket::Impl::connectCallback(uv::Tcp::ConnectRef /*request*/, int status)
{
    if (status != 0) {
        connectionLost();
        return;
    }
    try {
        tcp->startRead([this](const zozud::Buffer& data, int readStatus) { recvDataCallback(data, readStatus); });
    } catch (const std::exception&) {
        connectionLost();
        return;
    }
    if (reconnectTimer) {
        reconnectTimer->close();
        reconnectTimer.reset();
    }
}

// A failed attempt and a connection that went away (the host restarted) are handled
// alike: report it, and try again after the delay, so data flows again without any
// call by the application once the host is back.
void Socket::Impl::connectionLost()
{
    if (isClosing) return;
    if (tcp) {
        // Closing the handle silences its pending writes, so they are completed here.
        auto unfinished = std::move(pendingWrites);
        pendingWrites.clear();
        tcp->close();
        tcp.reset();
        for (auto& entry : unfinished) complete(entry.second, TVLError_TcpWriteFailed);
    }
    try {
        if (!reconnectTimer) {
            auto timer = std::make_unique<uv::Timer>();
            timer->init(*loop);
            reconnectTimer = std::move(timer);
        }
        reconnectTimer->start([this](uv::Timer&) { reconnectTimerCallback(); }, kReconnectDelay_ms, 0);
    } catch (const std::exception&) {
        // Logged by the wrapper; a loop that cannot arm a timer has no way to retry.
    }
    report(TVLError_TcpNotConnected);
}

void Socket::Impl::reconnectTimerCallback() { connect(); }

void Socket::Impl::recvDataCallback(const zozud::Buffer& data, int status)
{
    if (status != 0) {
        connectionLost(); // end of stream or read error: the host has gone
        return;
    }
    // Every frame completed by one read is stamped alike.
    const ArrivalScope arrival(++tcpReads);
    if (!isAbandoned && receiver) receiver(data);
}

void Socket::Impl::recvDataCallback(const zozud::Buffer& data, const UdpEndpoint& /*sender*/, int /*status*/)
{
    // Every sender is accepted: the host's address is not known in advance. The
    // datagrams of one receive call are stamped alike.
    const ArrivalScope arrival(udp ? udp->receiveCalls() : 0);
    if (!isAbandoned && receiver) receiver(data);
}

void Socket::Impl::send(POSTED& message)
{
    // A completion may close or destroy the socket; the messages after it are dropped
    // as at close.
    if (isClosing) return;
    if (mode == Mode::tcp) {
        writeTcp(message);
        return;
    }
    std::optional<UdpEndpoint> server;
    {
        std::lock_guard<std::mutex> lock(serverMutex);
        server = udpServer;
    }
    if (udp && server)
        sendUdp(message, *server);
    else
        complete(message.completion, TVLError_NoDestination);
}

void Socket::Impl::writeTcp(POSTED& message)
{
    if (!tcp) {
        complete(message.completion, TVLError_TcpNotConnected); // between two attempts
        return;
    }
    uv::Tcp::Write write;
    write.addData(message.buffer);
    const std::uint64_t tag = write.tag();
    pendingWrites[tag] = std::move(message.completion);
    const bool isAccepted = tcp->write(
        std::move(write), [this](uv::Tcp::Write done, int status) { tcpWriteCallback(std::move(done), status); });
    if (!isAccepted) {
        auto refused = pendingWrites.extract(tag);
        complete(refused.mapped(), TVLError_TcpNotConnected);
    }
}

void Socket::Impl::sendUdp(POSTED& message, const UdpEndpoint& server)
{
    uv::Udp::Send send;
    send.addTarget(server).addData(message.buffer);
    const std::uint64_t tag = send.tag();
    pendingSends[tag] = std::move(message.completion);
    try {
        udp->send(
            std::move(send), [this](uv::Udp::Send done, int status) { udpSendCallback(std::move(done), status); },
            [this](const uv::Udp::Send& failed, const UdpEndpoint& target, int status) {
                udpErrorOnSendCallback(failed, target, status);
            });
    } catch (const std::exception&) {
        // Refused at once (logged by the wrapper): no completion will follow, so the
        // message fails here rather than waiting forever.
        auto refused = pendingSends.extract(tag);
        if (!refused.empty()) complete(refused.mapped(), TVLError_UdpSendFailed);
    }
}

void Socket::Impl::udpSendCallback(uv::Udp::Send request, int status)
{
    auto done = pendingSends.extract(request.tag());
    if (done.empty()) return;
    complete(done.mapped(), status != 0 ? TVLError_UdpSendFailed : TVLError_None);
}

void Socket::Impl::tcpWriteCallback(uv::Tcp::Write request, int status)
{
    auto done = pendingWrites.extract(request.tag());
    if (done.empty()) return;
    complete(done.mapped(), status != 0 ? TVLError_TcpWriteFailed : TVLError_None);
    // A failed write means the connection is broken, even when no read has said so (a
    // reset can leave the stream without a read event to come): it is handled as lost,
    // reported and tried again, instead of waiting on a dead connection for ever.
    if (status != 0) connectionLost();
}

void Socket::Impl::handleClose()
{
    if (isClosing) return;
    isClosing = true;
    // No job is taken any more; posting callers complete their messages themselves.
    queue_.close();
    // Closing a handle also stops its receiving, reading or timing.
    if (reconnectTimer) reconnectTimer->close();
    if (udp) udp->close();
    if (tcp) tcp->close();
}

// --- Socket ---

Socket::Socket() : impl_(std::make_shared<Impl>()) {}

Socket::~Socket()
{
    if (!isOpened_) return;
    if (impl_->isLoopThread()) {
        // Joining would wait for this very thread. Close now, from the loop's own thread;
        // the thread keeps the state alive until its loop has run out.
        impl_->isAbandoned = true;
        impl_->handleClose();
        return;
    }
    close();
    impl_->join();
}

void Socket::setReceiver(Receiver receiver) { impl_->receiver = std::move(receiver); }

void Socket::setErrorCallback(ErrorCallback onError) { impl_->errorCallback = std::move(onError); }

template <class SetUp>
void Socket::openInternal(SetUp setUp)
{
    if (isOpened_.exchange(true)) return; // a socket is opened once
    impl_->setUp = std::move(setUp);
    try {
        impl_->start(impl_);
    } catch (const std::exception&) {
        // No thread: nothing will ever be received, and waiters are not held. Reported
        // here on the caller's thread, since no network thread exists to do it.
        callSafely(impl_->errorCallback, TVLError_Unsupported);
    }
}

void Socket::openUdp(std::uint16_t port)
{
    openInternal([port](Impl& impl) { impl.setUpUdp(boost::asio::ip::address_v4::any(), port); });
}

void Socket::openUdp(const std::string& address, std::uint16_t port)
{
    openInternal([local = parseAddress(address), port](Impl& impl) { impl.setUpUdp(local, port); });
}

void Socket::openTcp(const std::string& address, std::uint16_t port)
{
    openInternal([peer = parseAddress(address), port](Impl& impl) { impl.setUpTcp(peer, port); });
}

bool Socket::setUdpServer(const std::string& address, std::uint16_t port)
{
    const auto server = parseAddress(address);
    if (!server) return false;
    std::lock_guard<std::mutex> lock(impl_->serverMutex);
    impl_->udpServer = UdpEndpoint(*server, port);
    return true;
}

void Socket::postMessage(zozud::Buffer message, Completion completion)
{
    // Take the block the bytes are in now, on the caller's thread: if the caller regrows
    // its buffer afterwards, the message keeps its bytes and the network thread never
    // reads storage that the caller is replacing.
    zozud::Buffer pinned;
    if (const zozud::Buffer::Impl* view = message.impl()) {
        pinned = zozud::Buffer(view->storage->buffer())[view->start];
    }
    message = zozud::Buffer();
    auto record = std::make_shared<POSTED>(POSTED{std::move(pinned), std::move(completion)});
    Impl* impl = impl_.get(); // the job runs on the loop thread, which keeps the state alive
    if (!isOpened_ || !impl->post([impl, record] { impl->send(*record); }))
        callSafely(record->completion, TVLError_NoDestination);
}

void Socket::waitFinishInit()
{
    if (isOpened_) impl_->waitUntilReady();
}

void Socket::close()
{
    if (isOpened_) impl_->requestClose();
}

bool Socket::isRunning() const { return impl_->isRunning(); }

std::uint16_t Socket::localPort() const { return impl_->boundPort; }

std::optional<boost::asio::ip::address_v4> Socket::parseAddress(const std::string& text)
{
    // The settings have always accepted octets with leading zeros (07.0.0.1) and mean
    // them as decimal, where the system's parser refuses them.
    const auto bytes = parseIpv4(text, Ipv4LeadingZeros::ReadAsDecimal);
    if (!bytes) return std::nullopt;
    return boost::asio::ip::address_v4(*bytes);
}

} // namespace Tavelin
