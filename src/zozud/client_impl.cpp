// The client facade: its thread, the jobs callers queue, and the engine's reports turned
// into observer callbacks.
#include "zozud/client_impl.h"

#include <system_error>

namespace zozud {

// Loop thread for the engine, the builder and the assembly; see LoopThread for the rest.
class Client::Impl::Run final : public EngineRun<protocol::Client, CLIENT_CONNECT_PARAMS> {
public:
    // Holds the Impl's observer slot by reference, which stays valid because the Impl's destructor
    // waits for this run's thread. The info text is the one the slot kept when `open` was called.
    Run(ObserverSlot<AsyncObserver>& observer, const CLIENT_CONNECT_PARAMS& params, std::string info)
        : EngineRun(params, std::move(info)), observer_(observer)
    {
    }

    // Runs on the loop thread from a job that `Client::Impl::send` queues. The builder turns one
    // message into one or more packets and numbers each from the engine's frame counter, so data
    // packets and the engine's own packets share one sequence.
    void sendMessage(const Buffer& message)
    {
        for (const Buffer& packet : builder_.build(message, [this] { return engine_.generateFrameNumber(); }))
            engine_.send(packet);
    }

protected:
    bool openEngine(uv::Loop& loop) override
    {
        // The reports are set before `openEngineWith` opens the engine, so nothing the engine
        // reports from its first heartbeat onward is missed.
        protocol::Client::Callbacks callbacks;
        callbacks.connected = [this](const std::string& info) {
            // Capturing `info` by reference holds because `notify` runs the call at once, under
            // the observer lock.
            observer_.notify([&](const AsyncObserver& o) {
                if (o.connectedServerCallback()) o.connectedServerCallback()(info);
            });
        };
        callbacks.disconnected = [this] {
            observer_.notify([](const AsyncObserver& o) {
                if (o.serverDisconnectedCallback()) o.serverDisconnectedCallback()();
            });
        };
        callbacks.lost = [this] {
            observer_.notify([](const AsyncObserver& o) {
                if (o.serverLostCallback()) o.serverLostCallback()();
            });
        };
        // Data packets go through reassembly first; the observer only ever sees whole messages.
        callbacks.messageArrived = [this](const Buffer& datagram) { deliver(datagram); };
        engine_.setCallbacks(std::move(callbacks));
        // A failure to open reaches the observer's error callback with the code `openFailure`
        // gives: the engine's own std::system_error code, not_enough_memory, or io_error.
        return openEngineWith(loop, [this](const std::error_code& code) {
            observer_.notify([&](const AsyncObserver& o) {
                if (o.errorOccurredCallback()) o.errorOccurredCallback()(code);
            });
        });
    }

private:
    void deliver(const Buffer& datagram)
    {
        // An unreadable header yields an empty Buffer here. Each part is stamped with the steady
        // clock, which is the time the reassembly counts in.
        assembly_.push(protocol::get_frame_buffer(datagram), steadyMs());
        // One push can complete more than one message, so this drains `fetch` until it has nothing
        // left.
        while (const auto message = assembly_.fetch()) {
            observer_.notify([&](const AsyncObserver& o) {
                if (o.messageArriveCallback()) o.messageArriveCallback()(*message);
            });
        }
    }

    ObserverSlot<AsyncObserver>& observer_;
    PacketBuilder builder_{0};
    PacketAssembly assembly_;
};

// Waiting for the thread here means no job or report is still using `observer_` when the members
// go.
Client::Impl::~Impl()
{
    close();
    wait();
}

bool Client::Impl::open(const CLIENT_CONNECT_PARAMS& params)
{
    // This is refused while the previous run is still running. The new run starts with the info
    // text the slot kept, including text set while no run was open.
    return runs_.open([&](const std::string& info) { return std::make_shared<Run>(observer_, params, info); });
}

void Client::Impl::setInfo(std::string info) { runs_.setInfo(std::move(info)); }

bool Client::Impl::send(Buffer message)
{
    // An oversized message is refused on the caller's thread before any queueing. True only means
    // the job was queued.
    if (message.size() > protocol::kMaxMessageBytes) return false;
    return runs_.post([message = std::move(message)](Run& run) { run.sendMessage(message); });
}

// This may block until the run's start-up ends. It gives nullopt when there is no run or its
// engine did not open.
std::optional<boost::asio::ip::udp::endpoint> Client::Impl::localEndpoint() const { return runs_.localEndpoint(); }

// The job closes the run's queue before the engine, so later posts, including a second close, are
// refused once it has run.
bool Client::Impl::close() { return runs_.close(); }

// Called from the loop thread itself, for example inside an observer callback, this returns at
// once, because `LoopThread::join` skips a self-join.
void Client::Impl::wait() { runs_.wait(); }

// Each setter returns the observer so that calls can be chained. An empty callback is skipped when
// the run reports.
Client::AsyncObserver& Client::AsyncObserver::setConnectedServerCallback(ConnectedServer callback)
{
    connectedServer_ = std::move(callback);
    return *this;
}

Client::AsyncObserver& Client::AsyncObserver::setServerDisconnectedCallback(ServerDisconnected callback)
{
    serverDisconnected_ = std::move(callback);
    return *this;
}

Client::AsyncObserver& Client::AsyncObserver::setMessageArriveCallback(MessageArrive callback)
{
    messageArrive_ = std::move(callback);
    return *this;
}

Client::AsyncObserver& Client::AsyncObserver::setServerLostCallback(ServerLost callback)
{
    serverLost_ = std::move(callback);
    return *this;
}

Client::AsyncObserver& Client::AsyncObserver::setErrorOccurredCallback(ErrorOccurred callback)
{
    errorOccurred_ = std::move(callback);
    return *this;
}

Client::Client() : impl_(std::make_unique<Impl>()) {}

Client::~Client() = default;

void Client::setObserver(AsyncObserver observer) { impl_->setObserver(std::move(observer)); }

bool Client::open(const CLIENT_CONNECT_PARAMS& params) { return impl_->open(params); }

// The observer is set before the run starts, so the new run's first reports already reach it.
bool Client::open(const CLIENT_CONNECT_PARAMS& params, AsyncObserver observer)
{
    impl_->setObserver(std::move(observer));
    return impl_->open(params);
}

void Client::setInfo(const char* text, std::size_t length)
{
    // A null `text` gives empty info whatever `length` is. Otherwise `length` bytes are copied as
    // they are, zeros included, and cut to 255 later.
    impl_->setInfo(text ? std::string(text, length) : std::string());
}

bool Client::send(Buffer message) { return impl_->send(std::move(message)); }

std::optional<boost::asio::ip::udp::endpoint> Client::localEndpoint() const { return impl_->localEndpoint(); }

bool Client::close() { return impl_->close(); }

void Client::wait() { impl_->wait(); }

} // namespace zozud
