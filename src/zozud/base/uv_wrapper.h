// Small owners of the few event-loop objects the library uses: the loop, UDP and TCP
// handles with their send, connect and write requests, timers and async wake-ups.
//
// Every wrapper but `Loop` owns one heap record holding the libuv handle and its
// callback registrations. `close()` hands the record to the loop, whose close callback
// frees it, so the loop must run after the last `close()` before `Loop::close()`.
// After `close()` no callback of the wrapper or of its pending requests reaches the
// caller, even one that libuv had already queued.
//
// Failing libuv calls log one error line on the "uv" logger ("uv error : <text> in
// <file> <line>") and throw `zozud::uv::Error`, except where an operation says otherwise.
// Exceptions that escape a caller's callback are caught at the libuv boundary and logged
// the same way, so they never unwind through libuv and the loop keeps running.
//
// Threads: a loop and every handle on it belong to the thread that runs the loop; all
// callbacks run there. Only `Async::send()` may be called from other threads.
#pragma once

#include "zozud/base/buffer.h"

#include <uv.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

// The endpoints are Boost.Asio's UDP and TCP endpoints. Only their names are needed here:
// the Asio headers are larger than everything else a unit of this layer parses, so only
// the units that build or read an endpoint include them (<boost/asio/ip/udp.hpp>,
// <boost/asio/ip/tcp.hpp>).
namespace boost::asio::ip {
class tcp;
class udp;
template <typename InternetProtocol>
class basic_endpoint;
} // namespace boost::asio::ip

namespace zozud::uv {

// Any thread; thrown by value. The exception of every failing wrapper call; its message
// is libuv's text for the status.
class Error : public std::runtime_error {
public:
    explicit Error(int status);
};

// Loop thread; owned by its creator. Must outlive every handle initialised on it.
class Loop {
public:
    Loop();
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;
    // Closes the loop if it is still initialised. Handles that were closed but whose
    // close callbacks have not run yet are finished first; if open handles remain the
    // loop's memory is left allocated, because freeing it under them would corrupt memory.
    ~Loop();

    void init();
    // Runs until no active handle or request remains (or `uv_stop`); libuv's result.
    int run();
    int runOnce();
    int runNoWait();
    // Fails (logged and thrown) while handles remain.
    void close();
    bool isAlive() const;

    uv_loop_t* get() const noexcept { return record_; }

private:
    uv_loop_t* record_;
};

// Loop thread; owned by its creator; record freed in the loop's close callback.
class Udp {
public:
    using endpoint = boost::asio::ip::basic_endpoint<boost::asio::ip::udp>;
    // Received datagram, its sender and libuv's receive flags (0 for a whole datagram).
    using DataCallback = std::function<void(const Buffer&, const endpoint&, int)>;

    // Loop thread; owned by the caller until passed to `send`, then by the loop until
    // it completes. One datagram of the added data to each added target. Move-only.
    class Send {
    public:
        Send();
        Send(Send&& other) noexcept;
        Send& operator=(Send&& other) noexcept;
        ~Send();

        Send& addTarget(const endpoint& target);
        // Keeps a reference to the buffer's current block: the bytes stay valid until
        // the request completes even if the caller drops or regrows the buffer. The
        // datagram carries the view's bytes as they are when the request is sent.
        Send& addData(const Buffer& data);
        // Identity of the request, unchanged by moves, for the caller's bookkeeping.
        std::uint64_t tag() const noexcept;

    private:
        friend class Udp;
        struct Request;
        std::unique_ptr<Request> request_;
    };

    // Once per request, after every target has completed, with the last status.
    using SentCallback = std::function<void(Send, int)>;
    // Once per target that completed with a non-zero status.
    using SendErrorCallback = std::function<void(const Send&, const endpoint&, int)>;

    Udp();
    Udp(const Udp&) = delete;
    Udp& operator=(const Udp&) = delete;
    // Closes the handle if it was initialised and not closed.
    ~Udp();

    void init(Loop& loop);
    // 0 on success. Address-in-use is returned (UV_EADDRINUSE) without logging or
    // throwing, so the caller can report a taken port; other failures are thrown.
    int bind(const endpoint& local, unsigned flags);
    // The bound address and port (after `bind`).
    endpoint localEndpoint() const;
    // Replaces the receive registration and starts receiving. Empty datagrams and
    // receive errors reach nobody.
    void startRecv(DataCallback onData);
    // Stops receiving and drops the receive registration.
    void stopRecv();
    // How many receive calls the loop has made on the socket so far: datagrams handed
    // over while it stays the same came from one call, and arrived together.
    std::uint64_t receiveCalls() const noexcept;
    // Sends the request to each of its targets in order. A request without targets, or
    // a target refused at once, is logged and thrown; targets after a refused one are
    // not tried, and those already sent still complete and then call onSent.
    void send(Send request, SentCallback onSent, SendErrorCallback onError = nullptr);
    // Text of the sender of the last datagram delivered; empty before the first one. It
    // is updated after the data callback returns, so that callback sees the previous one.
    std::string getAddressIP() const;
    // Harmless when already closed.
    void close();

private:
    struct Record;
    Record* record_;
    bool isInitialised_ = false;
};

// Loop thread; owned by its creator; record freed in the loop's close callback.
class Tcp {
public:
    using endpoint = boost::asio::ip::basic_endpoint<boost::asio::ip::tcp>;

    class ConnectRef;

    // Loop thread; shared by the caller and, while a connection attempt is pending, by
    // itself. May be reused for a new attempt once the previous one has completed.
    class Connect {
    public:
        Connect();
        // The endpoint of the last `connect` with this request; null before it.
        const endpoint* server() const noexcept;
        explicit operator bool() const noexcept { return record_ != nullptr; }

    private:
        friend class Tcp;
        friend class ConnectRef;
        struct Record;
        explicit Connect(std::shared_ptr<Record> record) noexcept : record_(std::move(record)) {}
        std::shared_ptr<Record> record_;
    };

    // Loop thread; a copyable value held by anyone. A weak reference to a `Connect`: it
    // does not keep the request alive.
    class ConnectRef {
    public:
        ConnectRef() = default;
        ConnectRef(const Connect& request) noexcept : record_(request.record_) {}
        // A `Connect` sharing the request, or an empty one if it is gone.
        Connect retain() const { return Connect(record_.lock()); }

    private:
        std::weak_ptr<Connect::Record> record_;
    };

    // Loop thread; owned by the caller until passed to `write`, then by the loop until
    // it completes. Move-only.
    class Write {
    public:
        Write();
        Write(Write&& other) noexcept;
        Write& operator=(Write&& other) noexcept;
        ~Write();

        // As `Udp::Send::addData`.
        Write& addData(const Buffer& data);
        std::uint64_t tag() const noexcept;

    private:
        friend class Tcp;
        struct Request;
        std::unique_ptr<Request> request_;
    };

    using ConnectCallback = std::function<void(ConnectRef, int)>;
    // A received chunk with status 0, or an empty buffer with the negative status of
    // the end of the stream or a read error.
    using DataCallback = std::function<void(const Buffer&, int)>;
    using WriteCallback = std::function<void(Write, int)>;
    // A pending connection on a listening handle (status 0) or a listen error.
    using ConnectionCallback = std::function<void(Tcp&, int)>;

    Tcp();
    Tcp(const Tcp&) = delete;
    Tcp& operator=(const Tcp&) = delete;
    ~Tcp();

    void init(Loop& loop, unsigned flags = 0);
    void bind(const endpoint& local, unsigned flags = 0);
    endpoint localEndpoint() const;
    void listen(int backlog, ConnectionCallback onConnection);
    void accept(Tcp& client);
    // Starts a connection attempt with `request`, which must be alive and idle. The
    // request keeps itself alive until onConnect has run (or the handle was closed,
    // in which case onConnect is not called).
    void connect(ConnectRef request, const endpoint& server, ConnectCallback onConnect);
    // Replaces the read registration and starts reading.
    void startRead(DataCallback onData);
    // Stops reading; the registration stays.
    void stopRead();
    // True when libuv accepted the write, which then completes through onWritten; false
    // (nothing logged or thrown, no completion) when it was refused, e.g. not connected.
    bool write(Write request, WriteCallback onWritten);
    void close();

private:
    struct Record;
    Record* record_;
    bool isInitialised_ = false;
};

// Loop thread; owned by its creator; record freed in the loop's close callback.
class Timer {
public:
    using TickCallback = std::function<void(Timer&)>;

    Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    ~Timer();

    void init(Loop& loop);
    // Ticks after timeout_ms, then every repeat_ms (0: once). Replaces the registration.
    void start(TickCallback onTick, std::uint64_t timeout_ms, std::uint64_t repeat_ms);
    void stop();
    void again();
    void setRepeat(std::uint64_t repeat_ms);
    std::uint64_t getRepeat() const;
    void close();

private:
    struct Record;
    Record* record_;
    bool isInitialised_ = false;
};

// Loop thread except `send`; owned by its creator; record freed in the loop's close
// callback. `send` may be called from any thread while the handle is initialised and
// not closed: callers that close it while other threads may still send must guard both
// with a lock of their own.
class Async {
public:
    using WakeCallback = std::function<void(Async&)>;

    Async();
    Async(const Async&) = delete;
    Async& operator=(const Async&) = delete;
    ~Async();

    void init(Loop& loop, WakeCallback onWake);
    // Wakes the loop; wake-ups sent before the loop gets to them coalesce into one.
    void send();
    void close();

private:
    struct Record;
    Record* record_;
    bool isInitialised_ = false;
};

} // namespace zozud::uv
