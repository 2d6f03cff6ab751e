// The server facade's inside: its observer, the info text, the records of the clients
// its engine keeps, and the run (loop thread, engine, framing) of the last open.
#pragma once

#include "zozud/client_ref_impl.h"
#include "zozud/facade_observer.h"
#include "zozud/facade_run.h"
#include "zozud/server.h"
#include "zozud/zozud.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace zozud {

// Any thread; owned by its Server, which closes the last run and waits for its thread
// before destroying this. Lock order: the observer's lock may be held when `records_` is
// locked (a callback calling `clients`), never the other way round.
class Server::Impl {
public:
    ~Impl();

    void setObserver(AsyncObserver observer) { observer_.set(std::move(observer)); }
    bool open(const SERVER_CONNECT_PARAMS& params);
    void setInfo(std::string info);
    bool send(Buffer message);
    bool send(Buffer message, ClientRef client);
    std::vector<ClientRef> clients() const;
    std::optional<boost::asio::ip::udp::endpoint> localEndpoint() const;
    bool close();
    void wait();

private:
    class Run;

    // Loop thread: the record of a session, made on first sight.
    std::shared_ptr<ClientRef::Record> record(const protocol::RemoteClient& remote);
    std::shared_ptr<ClientRef::Record> findRecord(const protocol::RemoteClient& remote) const;
    void forget(const protocol::RemoteClient& remote);

    ObserverSlot<AsyncObserver> observer_;
    RunSlot<Run> runs_;
    mutable std::mutex recordsMutex_; // guards records_
    std::unordered_map<uint64_t, std::shared_ptr<ClientRef::Record>> records_; // by session tag
};

} // namespace zozud
