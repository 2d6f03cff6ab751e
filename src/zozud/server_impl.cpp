// The server facade: its thread, the jobs callers queue, the records of its clients, and
// the engine's reports turned into observer callbacks.
#include "zozud/server_impl.h"

#include "zozud/packet_builder.h"

#include <system_error>

namespace zozud {

// Loop thread for the engine and the builder; see LoopThread for the rest.
class Server::Impl::Run final : public EngineRun<protocol::Server, SERVER_CONNECT_PARAMS> {
public:
    Run(Server::Impl& owner, const SERVER_CONNECT_PARAMS& params, std::string info)
        : EngineRun(params, std::move(info)), owner_(owner)
    {
    }

    // Splits the message into one or more packets, each numbered by the engine, and sends each
    // through the engine's send without a target, the path for every connected client.
    void broadcast(const Buffer& message)
    {
        for (const Buffer& packet : build(message)) engine_.send(packet);
    }

    void sendTo(const Buffer& message, const ClientRef& client)
    {
        const protocol::RemoteClient& remote = client.record()->remote;
        if (!remote.isLive()) return; // the session ended before the job ran
        for (const Buffer& packet : build(message)) engine_.send(packet, remote);
    }

protected:
    // The delegate is handed to the engine before openEngineWith runs, so the engine already holds
    // these handlers when it is opened.
    bool openEngine(uv::Loop& loop) override
    {
        protocol::Server::tDelegate delegate;
        // A connect refreshes the info of a record that may already exist. The write holds the
        // record's own mutex because ClientRef values held on other threads read that info.
        delegate.noitifySessionConnected = [this](const protocol::RemoteClient& remote) {
            const auto record = owner_.record(remote);
            {
                std::lock_guard<std::mutex> lock(record->mutex);
                record->info = remote.info();
            }
            report(&AsyncObserver::clientConnectedCallback, record);
        };
        // Uses findRecord, not record, so a session with no record does not get one made only to
        // report its end.
        delegate.noitifySessionDisconnected = [this](const protocol::RemoteClient& remote) {
            if (const auto record = owner_.findRecord(remote))
                report(&AsyncObserver::clientDisconnectedCallback, record);
        };
        delegate.notifySessionLost = [this](const protocol::RemoteClient& remote) {
            if (const auto record = owner_.findRecord(remote)) report(&AsyncObserver::clientLostCallback, record);
        };
        // Only drops the map entry. ClientRef values still share the record, so they stay readable
        // after the session is gone.
        delegate.notifySessionRemoved = [this](const protocol::RemoteClient& remote) { owner_.forget(remote); };
        delegate.notifyMessageArrived = [this](const Buffer& datagram, const protocol::RemoteClient& remote) {
            const auto record = owner_.record(remote);
            // One datagram may complete more than one message, so the loop drains the assembly
            // until fetch gives nothing. Each message is reported with a ClientRef that shares
            // this record.
            record->assembly.push(protocol::get_frame_buffer(datagram), steadyMs());
            while (const auto message = record->assembly.fetch()) {
                owner_.observer_.notify([&](const AsyncObserver& o) {
                    if (o.messageArrivedCallback()) o.messageArrivedCallback()(*message, ClientRef(record));
                });
            }
        };
        engine_.setDelegate(std::move(delegate));
        // Open failures reach the current observer's error callback, if one is set.
        return openEngineWith(loop, [this](const std::error_code& code) {
            owner_.observer_.notify([&](const AsyncObserver& o) {
                if (o.errorOccurredCallback()) o.errorOccurredCallback()(code);
            });
        });
    }

private:
    // getter is a pointer to an AsyncObserver accessor, such as clientLostCallback. It is applied
    // to the observer current under the observer's lock, and an empty callback is skipped.
    template <class Getter>
    void report(Getter getter, const std::shared_ptr<ClientRef::Record>& record)
    {
        owner_.observer_.notify([&](const AsyncObserver& o) {
            const auto& callback = (o.*getter)();
            if (callback) callback(ClientRef(record));
        });
    }

    std::vector<Buffer> build(const Buffer& message)
    {
        // The builder gets frame numbers from the engine through this callable rather than keeping
        // a counter of its own.
        return builder_.build(message, [this] { return engine_.generateFrameNumber(); });
    }

    Server::Impl& owner_;
    PacketBuilder builder_{protocol::kFlagServer};
};

Server::Impl::~Impl()
{
    // Closing and waiting end the loop thread, which calls record, findRecord and forget on this
    // object, before the members are destroyed.
    close();
    wait();
}

std::shared_ptr<ClientRef::Record> Server::Impl::record(const protocol::RemoteClient& remote)
{
    std::lock_guard<std::mutex> lock(recordsMutex_);
    // operator[] inserts an empty slot for an unseen tag, and the record is made only then.
    // Because the key is the session tag, a new session from the same endpoint gets a new record.
    auto& slot = records_[remote.tag()];
    if (!slot) {
        const auto endpoint = remote.getEndpoint();
        slot = std::make_shared<ClientRef::Record>(endpoint.address().to_string(), endpoint.port(), remote.tag(),
                                                   remote);
    }
    return slot;
}

std::shared_ptr<ClientRef::Record> Server::Impl::findRecord(const protocol::RemoteClient& remote) const
{
    std::lock_guard<std::mutex> lock(recordsMutex_);
    const auto found = records_.find(remote.tag());
    return found == records_.end() ? nullptr : found->second;
}

void Server::Impl::forget(const protocol::RemoteClient& remote)
{
    // Declared before the lock, so it is destroyed after the lock is released. If this was the
    // last reference, the record is freed outside recordsMutex_.
    std::shared_ptr<ClientRef::Record> released;
    std::lock_guard<std::mutex> lock(recordsMutex_);
    const auto found = records_.find(remote.tag());
    if (found == records_.end()) return;
    released = std::move(found->second);
    records_.erase(found);
}

bool Server::Impl::open(const SERVER_CONNECT_PARAMS& params)
{
    return runs_.open([&](const std::string& info) { return std::make_shared<Run>(*this, params, info); });
}

void Server::Impl::setInfo(std::string info) { runs_.setInfo(std::move(info)); }

bool Server::Impl::send(Buffer message)
{
    // Oversized messages are refused on the caller's thread, before any job is queued.
    if (message.size() > protocol::kMaxMessageBytes) return false;
    return runs_.post([message = std::move(message)](Run& run) { run.broadcast(message); });
}

bool Server::Impl::send(Buffer message, ClientRef client)
{
    // An empty ClientRef is refused here because sendTo reads client.record() without a check.
    if (message.size() > protocol::kMaxMessageBytes || !client) return false;
    // The captured ClientRef keeps the record alive until the job runs on the loop thread, where
    // sendTo checks whether the session is still live.
    return runs_.post(
        [message = std::move(message), client = std::move(client)](Run& run) { run.sendTo(message, client); });
}

std::vector<ClientRef> Server::Impl::clients() const
{
    std::lock_guard<std::mutex> lock(recordsMutex_);
    std::vector<ClientRef> list;
    list.reserve(records_.size());
    // Returns a copy taken under the lock. It holds every record not yet removed by forget,
    // whatever the state of its session.
    for (const auto& entry : records_) list.emplace_back(entry.second);
    return list;
}

std::optional<boost::asio::ip::udp::endpoint> Server::Impl::localEndpoint() const { return runs_.localEndpoint(); }

bool Server::Impl::close() { return runs_.close(); }

void Server::Impl::wait() { runs_.wait(); }

Server::AsyncObserver& Server::AsyncObserver::setClientConnectedCallback(ClientConnected callback)
{
    clientConnected_ = std::move(callback);
    return *this;
}

Server::AsyncObserver& Server::AsyncObserver::setClientDisconnectedCallback(ClientDisconnected callback)
{
    clientDisconnected_ = std::move(callback);
    return *this;
}

Server::AsyncObserver& Server::AsyncObserver::setMessageArrivedCallback(MessageArrived callback)
{
    messageArrived_ = std::move(callback);
    return *this;
}

Server::AsyncObserver& Server::AsyncObserver::setClientLostCallback(ClientLost callback)
{
    clientLost_ = std::move(callback);
    return *this;
}

Server::AsyncObserver& Server::AsyncObserver::setErrorOccurredCallback(ErrorOccurred callback)
{
    errorOccurred_ = std::move(callback);
    return *this;
}

Server::Server() : impl_(std::make_unique<Impl>()) {}

Server::~Server() = default;

void Server::setObserver(AsyncObserver observer) { impl_->setObserver(std::move(observer)); }

bool Server::open(const SERVER_CONNECT_PARAMS& params) { return impl_->open(params); }

bool Server::open(const SERVER_CONNECT_PARAMS& params, AsyncObserver observer)
{
    // The observer is set before opening so that a failure during open is reported to it.
    impl_->setObserver(std::move(observer));
    return impl_->open(params);
}

void Server::setInfo(const char* text, std::size_t length)
{
    // A null text gives empty info whatever length is passed.
    impl_->setInfo(text ? std::string(text, length) : std::string());
}

bool Server::send(Buffer message) { return impl_->send(std::move(message)); }

bool Server::send(Buffer message, ClientRef client) { return impl_->send(std::move(message), std::move(client)); }

std::vector<ClientRef> Server::clients() const { return impl_->clients(); }

std::optional<boost::asio::ip::udp::endpoint> Server::localEndpoint() const { return impl_->localEndpoint(); }

bool Server::close() { return impl_->close(); }

void Server::wait() { impl_->wait(); }

} // namespace zozud
