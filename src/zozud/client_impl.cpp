// The client facade: its thread, the jobs callers queue, and the engine's reports turned
// into observer callbacks.
#include "zozud/client_impl.h"

#include <chrono>
#include <system_error>

namespace zozud {

namespace {

uint64_t steadyMs()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

} // namespace

// Loop thread for the engine, the builder and the assembly; see LoopThread for the rest.
class Client::Impl::Run final : public LoopThread {
public:
    Run(ObserverSlot<AsyncObserver>& observer, const CLIENT_CONNECT_PARAMS& params, std::string info)
        : observer_(observer), params_(params), info_(std::move(info))
    {
    }

    // Written on the loop thread before start-up ends; read after waitUntilReady.
    boost::asio::ip::udp::endpoint local;

    void sendMessage(const Buffer& message)
    {
        for (const Buffer& packet : builder_.build(message, [this] { return engine_.generateFrameNumber(); }))
            engine_.send(packet);
    }

    void setInfo(std::string info) { engine_.setInfo(std::move(info)); }

    void closeRun()
    {
        queue_.close();
        engine_.close();
    }

protected:
    bool openEngine(uv::Loop& loop) override
    {
        protocol::Client::Callbacks callbacks;
        callbacks.connected = [this](const std::string& info) {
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
        callbacks.messageArrived = [this](const Buffer& datagram) { deliver(datagram); };
        engine_.setCallbacks(std::move(callbacks));
        try {
            engine_.init(loop);
            engine_.setInfo(info_);
            engine_.open(params_);
            local = engine_.localEndpoint();
            return true;
        } catch (...) {
            const std::error_code code = openFailure(std::current_exception());
            observer_.notify([&](const AsyncObserver& o) {
                if (o.errorOccurredCallback()) o.errorOccurredCallback()(code);
            });
        }
        engine_.close();
        return false;
    }

private:
    void deliver(const Buffer& datagram)
    {
        assembly_.push(protocol::get_frame_buffer(datagram), steadyMs());
        while (const auto message = assembly_.fetch()) {
            observer_.notify([&](const AsyncObserver& o) {
                if (o.messageArriveCallback()) o.messageArriveCallback()(*message);
            });
        }
    }

    ObserverSlot<AsyncObserver>& observer_;
    const CLIENT_CONNECT_PARAMS params_;
    const std::string info_;
    protocol::Client engine_;
    PacketBuilder builder_{0};
    PacketAssembly assembly_;
};

Client::Impl::~Impl()
{
    close();
    wait();
}

std::shared_ptr<Client::Impl::Run> Client::Impl::currentRun() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return run_;
}

bool Client::Impl::open(const CLIENT_CONNECT_PARAMS& params)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (run_ && run_->isRunning()) return false;
    if (run_) run_->join(); // ended already: this only reaps the thread
    run_ = std::make_shared<Run>(observer_, params, info_);
    run_->start(run_);
    return true;
}

void Client::Impl::setInfo(std::string info)
{
    std::shared_ptr<Run> run;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        info_ = protocol::limit_info(std::move(info));
        run = run_;
        info = info_;
    }
    if (!run || !run->isRunning()) return; // used by the next open
    Run* target = run.get();
    run->post([target, info] { target->setInfo(info); });
}

bool Client::Impl::send(Buffer message)
{
    if (message.size() > protocol::kMaxMessageBytes) return false;
    const std::shared_ptr<Run> run = currentRun();
    if (!run) return false;
    Run* target = run.get();
    return run->post([target, message = std::move(message)] { target->sendMessage(message); });
}

std::optional<boost::asio::ip::udp::endpoint> Client::Impl::localEndpoint() const
{
    const std::shared_ptr<Run> run = currentRun();
    if (!run || !run->waitUntilReady()) return std::nullopt;
    return run->local;
}

bool Client::Impl::close()
{
    const std::shared_ptr<Run> run = currentRun();
    if (!run) return false;
    Run* target = run.get();
    return run->post([target] { target->closeRun(); });
}

void Client::Impl::wait()
{
    if (const std::shared_ptr<Run> run = currentRun()) run->join();
}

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

bool Client::open(const CLIENT_CONNECT_PARAMS& params, AsyncObserver observer)
{
    impl_->setObserver(std::move(observer));
    return impl_->open(params);
}

void Client::setInfo(const char* text, std::size_t length)
{
    impl_->setInfo(text ? std::string(text, length) : std::string());
}

bool Client::send(Buffer message) { return impl_->send(std::move(message)); }

std::optional<boost::asio::ip::udp::endpoint> Client::localEndpoint() const { return impl_->localEndpoint(); }

bool Client::close() { return impl_->close(); }

void Client::wait() { impl_->wait(); }

} // namespace zozud
