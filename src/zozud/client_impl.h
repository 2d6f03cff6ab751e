// The client facade's inside: its observer, the info text, and the run (loop thread,
// engine, framing and reassembly) of the last open.
#pragma once

#include "zozud/client.h"
#include "zozud/facade_observer.h"
#include "zozud/facade_run.h"
#include "zozud/packet_assembly.h"
#include "zozud/packet_builder.h"
#include "zozud/zozud.h"

#include <optional>
#include <string>

namespace zozud {

// Any thread; owned by its Client. It outlives every run it starts: the Client's
// destructor closes the last one and waits for its thread.
class Client::Impl {
public:
    ~Impl();

    void setObserver(AsyncObserver observer) { observer_.set(std::move(observer)); }
    bool open(const CLIENT_CONNECT_PARAMS& params);
    void setInfo(std::string info);
    bool send(Buffer message);
    std::optional<boost::asio::ip::udp::endpoint> localEndpoint() const;
    bool close();
    void wait();

private:
    class Run;

    ObserverSlot<AsyncObserver> observer_;
    RunSlot<Run> runs_;
};

} // namespace zozud
