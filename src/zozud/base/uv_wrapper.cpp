// The event-loop wrappers: records, libuv callbacks and the failure rule.
#include "zozud/base/uv_wrapper.h"

#include "common/debug.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

namespace zozud::uv {
namespace {

constexpr const char* kSourceFile = "src/zozud/base/uv_wrapper";

void logError(const char* text, int line) noexcept
{
    try {
        Tavelin::debug::uvLogger().error("uv error : {} in {} {}", text, kSourceFile, line);
    } catch (...) {
        // Logging is best effort; a failing sink must not turn into a second failure.
    }
}

[[noreturn]] void fail(int status, int line)
{
    logError(uv_strerror(status), line);
    throw Error(status);
}

void check(int status, int line)
{
    if (status != 0) fail(status, line);
}

// The boundary between libuv and caller code: nothing may unwind into libuv (C code),
// so whatever escapes is logged and dropped and the loop goes on.
template <class Body>
void guarded(int line, Body&& body) noexcept
{
    try {
        body();
    } catch (const std::exception& e) {
        logError(e.what(), line);
    } catch (...) {
        logError("unknown exception", line);
    }
}

// A registration is shared so that a callback may replace or drop its own registration
// while it runs: the running copy stays alive until it returns.
template <class Signature>
using Registration = std::shared_ptr<const std::function<Signature>>;

template <class Signature>
Registration<Signature> makeRegistration(std::function<Signature> callback)
{
    if (!callback) return nullptr;
    return std::make_shared<const std::function<Signature>>(std::move(callback));
}

} // namespace

// The blocks of the records below, which name them in their fields: outside the
// anonymous namespace, so that a record declared in the header may hold them.
namespace detail {

// One block of a send or write request: the storage it keeps alive and where the
// view's bytes start in it.
struct DataBlock {
    Block block;
    std::uint64_t start = 0;
};

void addBlock(std::vector<DataBlock>& data, const Buffer& buffer)
{
    if (const Buffer::Impl* view = buffer.impl()) data.push_back({view->storage->buffer(), view->start});
}

// Built when the request is issued, so each block is sent with its size at that moment.
std::vector<uv_buf_t> toBufs(const std::vector<DataBlock>& data)
{
    static char noBytes[1];
    std::vector<uv_buf_t> bufs;
    bufs.reserve(std::max<std::size_t>(data.size(), 1));
    for (const DataBlock& d : data) {
        const std::size_t size = d.block->size;
        const std::size_t start = std::min<std::size_t>(d.start, size);
        bufs.push_back(uv_buf_init(d.block->content() + start, static_cast<unsigned>(size - start)));
    }
    // libuv wants at least one buffer; an empty message is one empty buffer.
    if (bufs.empty()) bufs.push_back(uv_buf_init(noBytes, 0));
    return bufs;
}

// A receive block lent to the loop again and again: one storage whose views deliver
// what each receive wrote into it. A receiver that keeps a view (or the block) past its
// callback owns those bytes from then on, so the block is left to it and the next
// receive gets a fresh one; otherwise the same block serves every receive and nothing
// is allocated per datagram or per read. Loop thread only.
class ReceiveBlock {
public:
    // Lends the loop `capacity` bytes: a fresh block when there is none or the last one
    // was kept. When that allocation fails, nothing: libuv reports an empty buffer to the
    // receive callback as UV_ENOBUFS.
    void lendTo(uv_buf_t* buf, std::size_t capacity) noexcept
    {
        try {
            *buf = lend(capacity);
        } catch (...) {
            *buf = uv_buf_init(nullptr, 0);
        }
    }

    // Whether the n bytes at `bytes` (as the loop hands them back) lie in the lent block
    // and it is still ours: a receiver may have kept it during a batch.
    bool holds(const char* bytes, std::size_t n) const
    {
        if (!whole_ || isKept_ || !bytes) return false;
        const InternalBuffer& storage = *whole_.impl()->storage;
        const char* begin = storage.data();
        if (bytes < begin) return false;
        const auto start = static_cast<std::size_t>(bytes - begin);
        return start <= storage.capacity() && n <= storage.capacity() - start;
    }

    // Calls `deliver` with a view of the n bytes at `bytes` (which `holds` accepted),
    // then notes whether the receiver kept the storage or its block.
    template <class Deliver>
    void deliver(const char* bytes, std::size_t n, Deliver&& deliver)
    {
        const std::shared_ptr<InternalBuffer>& storage = whole_.impl()->storage;
        const auto start = static_cast<std::size_t>(bytes - storage->data());
        // The view ends where these bytes end. Views of earlier datagrams of the same
        // batch have been let go by now (had one been kept, this block would not be used).
        storage->resize(start + n);
        deliver(static_cast<Buffer>(whole_[start]));
        // Counts raised on another thread are seen here; counts dropped there only make
        // the block look kept for one receive more.
        isKept_ = storage.use_count() != 1 || !storage->isSoleOwner();
    }

private:
    // The bytes to lend: a fresh block when there is none or the last one was kept.
    // Throws when the allocation fails.
    uv_buf_t lend(std::size_t capacity)
    {
        if (!whole_ || isKept_) {
            whole_ = Buffer();
            isKept_ = false;
            whole_ = Buffer(libdu::buffer_t::createWithReserve(capacity));
        }
        InternalBuffer& storage = *whole_.impl()->storage;
        return uv_buf_init(storage.data(), static_cast<unsigned>(storage.capacity()));
    }

    Buffer whole_; // the lent block, as one storage
    bool isKept_ = false;
};

} // namespace detail

using detail::DataBlock;
using detail::ReceiveBlock;

namespace {

// What one receive wrote, in a block of its own: for the rest of a batch whose block a
// receiver has kept.
Buffer copiedBuffer(const char* bytes, std::size_t n)
{
    Block block = libdu::buffer_t::createWithReserve(n);
    std::memcpy(block->content(), bytes, n);
    block->size = n;
    return Buffer(std::move(block));
}

// Room for a batch of datagrams: the loop cuts a lent block into slots of the largest
// datagram's size and receives up to 20 datagrams with one call.
constexpr std::size_t kDatagramSlot = 64 * 1024;
constexpr std::size_t kBatchSlots = 20;

// Datagrams are received in batches where the system can (one call for many). The
// thread sanitizer learns that a datagram's sender ran before its receiver from the
// single-datagram receive calls only, not from the batched one, so its builds receive
// one datagram per call, through the same delivery path.
#if defined(__SANITIZE_THREAD__)
constexpr unsigned kReceiveFlags = 0;
#else
constexpr unsigned kReceiveFlags = UV_UDP_RECVMMSG;
#endif

template <class Endpoint>
Endpoint toEndpoint(const sockaddr* address)
{
    Endpoint endpoint;
    const std::size_t length = address->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    std::memcpy(endpoint.data(), address, length);
    endpoint.resize(length);
    return endpoint;
}

std::string addressText(const sockaddr* address)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        if (!inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text)) return {};
        return text;
    }
    if (address->sa_family != AF_INET6) return {};
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    if (!inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text)) return {};
    std::string result = text;
    if (v6->sin6_scope_id != 0) {
        result += '%';
        char name[IF_NAMESIZE] = {};
        const bool isLinkScope =
            IN6_IS_ADDR_LINKLOCAL(&v6->sin6_addr) || IN6_IS_ADDR_MC_LINKLOCAL(&v6->sin6_addr);
        if (isLinkScope && if_indextoname(v6->sin6_scope_id, name)) {
            result += name;
        } else {
            result += std::to_string(v6->sin6_scope_id);
        }
    }
    return result;
}

template <class Endpoint, class GetName, class Handle>
Endpoint localName(GetName getName, const Handle* handle, int line)
{
    sockaddr_storage storage{};
    int length = sizeof storage;
    check(getName(handle, reinterpret_cast<sockaddr*>(&storage), &length), line);
    return toEndpoint<Endpoint>(reinterpret_cast<const sockaddr*>(&storage));
}

} // namespace

Error::Error(int status) : std::runtime_error(uv_strerror(status)) {}

// --- Loop ---

Loop::Loop() : record_(new uv_loop_t{}) {}

Loop::~Loop()
{
    if (!record_->data) {
        delete record_;
        return;
    }
    int status = uv_loop_close(record_);
    if (status == UV_EBUSY) {
        // Handles closed without the loop running afterwards only wait for their close
        // callbacks; one turn of the loop runs those (and frees their records).
        bool isEveryHandleClosing = true;
        uv_walk(
            record_,
            [](uv_handle_t* handle, void* arg) {
                if (!uv_is_closing(handle)) *static_cast<bool*>(arg) = false;
            },
            &isEveryHandleClosing);
        if (isEveryHandleClosing) {
            uv_run(record_, UV_RUN_NOWAIT);
            status = uv_loop_close(record_);
        }
    }
    if (status != 0) {
        logError(uv_strerror(status), __LINE__);
        return; // open handles still point into the loop record: leaking it is the safe choice
    }
    delete record_;
}

void Loop::init()
{
    if (record_->data) fail(UV_EALREADY, __LINE__);
    check(uv_loop_init(record_), __LINE__);
    record_->data = record_;
}

int Loop::run()
{
    if (!record_->data) fail(UV_EINVAL, __LINE__);
    const int result = uv_run(record_, UV_RUN_DEFAULT);
    if (result < 0) fail(result, __LINE__);
    return result;
}

int Loop::runOnce()
{
    if (!record_->data) fail(UV_EINVAL, __LINE__);
    const int result = uv_run(record_, UV_RUN_ONCE);
    if (result < 0) fail(result, __LINE__);
    return result;
}

int Loop::runNoWait()
{
    if (!record_->data) fail(UV_EINVAL, __LINE__);
    const int result = uv_run(record_, UV_RUN_NOWAIT);
    if (result < 0) fail(result, __LINE__);
    return result;
}

void Loop::close()
{
    if (!record_->data) return;
    check(uv_loop_close(record_), __LINE__);
    *record_ = uv_loop_t{};
}

bool Loop::isAlive() const { return record_->data && uv_loop_alive(record_) != 0; }

// Takes a wrapper's record and closes its handle: `silence` marks the record so that no
// callback already queued reaches the wrapper, and the loop's close callback frees the
// record. A record whose handle was never initialised is freed at once.
template <class Record, class Silence>
void closeRecord(Record*& slot, bool isInitialised, Silence&& silence)
{
    Record* record = std::exchange(slot, nullptr);
    if (!record) return;
    if (!isInitialised) {
        delete record;
        return;
    }
    silence(*record);
    uv_close(reinterpret_cast<uv_handle_t*>(&record->handle),
             [](uv_handle_t* handle) { delete static_cast<Record*>(handle->data); });
}

// --- Udp ---

// The record stays reachable through the handle's data field until the close callback
// frees it; `isClosed` is what keeps late callbacks from reaching the caller.
struct Udp::Record {
    uv_udp_t handle{};
    bool isClosed = false;
    bool isReceiving = false;
    Registration<void(const Buffer&, const endpoint&, int)> onData;
    // The last datagram's sender, kept raw and written out only when asked: formatting
    // it for every datagram cost more than the rest of the delivery.
    sockaddr_storage lastSender{};
    bool hasSender = false;
    ReceiveBlock received; // lent for each batch of datagrams
    std::uint64_t receiveCalls = 0; // one block is lent for every call
};

struct Udp::Send::Request {
    struct Target {
        uv_udp_send_t request{};
        endpoint address;
        bool isDone = true;
        Request* owner = nullptr;
    };

    std::vector<std::unique_ptr<Target>> targets; // by pointer: libuv holds each request's address
    std::vector<DataBlock> data;
    Udp::Record* udp = nullptr;
    SentCallback onSent;
    SendErrorCallback onError;
    Send* holder = nullptr; // the heap Send that owns this request while libuv sends it
};

Udp::Send::Send() : request_(std::make_unique<Request>()) {}
Udp::Send::Send(Send&& other) noexcept = default;
Udp::Send& Udp::Send::operator=(Send&& other) noexcept = default;
Udp::Send::~Send() = default;

Udp::Send& Udp::Send::addTarget(const endpoint& target)
{
    if (!request_) request_ = std::make_unique<Request>();
    auto entry = std::make_unique<Request::Target>();
    entry->address = target;
    request_->targets.push_back(std::move(entry));
    return *this;
}

Udp::Send& Udp::Send::addData(const Buffer& data)
{
    if (!request_) request_ = std::make_unique<Request>();
    addBlock(request_->data, data);
    return *this;
}

std::uint64_t Udp::Send::tag() const noexcept { return reinterpret_cast<std::uintptr_t>(request_.get()); }

Udp::Udp() : record_(new Record) {}

Udp::~Udp() { close(); }

void Udp::init(Loop& loop)
{
    if (!record_) fail(UV_EINVAL, __LINE__);
    if (isInitialised_) fail(UV_EALREADY, __LINE__);
    check(uv_udp_init_ex(loop.get(), &record_->handle, AF_UNSPEC | kReceiveFlags), __LINE__);
    record_->handle.data = record_;
    isInitialised_ = true;
}

int Udp::bind(const endpoint& local, unsigned flags)
{
    if (!record_ || !isInitialised_) fail(UV_EINVAL, __LINE__);
    const int status = uv_udp_bind(&record_->handle, local.data(), flags);
    if (status == UV_EADDRINUSE) return status;
    check(status, __LINE__);
    return 0;
}

Udp::endpoint Udp::localEndpoint() const
{
    if (!record_ || !isInitialised_) fail(UV_EINVAL, __LINE__);
    return localName<endpoint>(uv_udp_getsockname, &record_->handle, __LINE__);
}

void Udp::startRecv(DataCallback onData)
{
    if (!record_ || !isInitialised_) fail(UV_EINVAL, __LINE__);
    Record& record = *record_;
    record.onData = makeRegistration(std::move(onData));
    if (record.isReceiving) return;
    check(uv_udp_recv_start(
              &record.handle,
              [](uv_handle_t* handle, std::size_t /*suggested*/, uv_buf_t* buf) noexcept {
                  auto* rec = static_cast<Record*>(handle->data);
                  ++rec->receiveCalls;
                  rec->received.lendTo(buf, kDatagramSlot * kBatchSlots);
              },
              [](uv_udp_t* handle, ssize_t nread, const uv_buf_t* buf, const sockaddr* sender, unsigned flags) {
                  guarded(__LINE__, [&] {
                      auto* rec = static_cast<Record*>(handle->data);
                      // No sender or no bytes: an empty datagram, a would-block wake-up,
                      // the end of a batch or a receive error; none of them is a datagram
                      // to deliver. The lent block stays with the record.
                      if (rec->isClosed || !sender || nread <= 0 || !buf || !buf->base) return;
                      const auto handler = rec->onData;
                      if (!handler) return;
                      const auto size = static_cast<std::size_t>(nread);
                      const endpoint from = toEndpoint<endpoint>(sender);
                      // Whether it came alone or in a batch is the loop's business.
                      const int reported = static_cast<int>(flags & ~unsigned{UV_UDP_MMSG_CHUNK});
                      if (rec->received.holds(buf->base, size)) {
                          rec->received.deliver(buf->base, size, [&](const Buffer& datagram) {
                              (*handler)(datagram, from, reported);
                          });
                      } else {
                          (*handler)(copiedBuffer(buf->base, size), from, reported);
                      }
                      std::memcpy(&rec->lastSender, sender,
                                  sender->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in));
                      rec->hasSender = true;
                  });
              }),
          __LINE__);
    record.isReceiving = true;
}

std::uint64_t Udp::receiveCalls() const noexcept { return record_ ? record_->receiveCalls : 0; }

void Udp::stopRecv()
{
    if (!record_ || !isInitialised_) fail(UV_EINVAL, __LINE__);
    check(uv_udp_recv_stop(&record_->handle), __LINE__);
    record_->isReceiving = false;
    record_->onData.reset();
}

void Udp::send(Send request, SentCallback onSent, SendErrorCallback onError)
{
    if (!record_ || !isInitialised_) fail(UV_EINVAL, __LINE__);
    if (!request.request_ || request.request_->targets.empty()) fail(UV_EINVAL, __LINE__);
    Record& record = *record_;
    Send::Request& req = *request.request_;
    const std::vector<uv_buf_t> bufs = toBufs(req.data);
    req.udp = &record;
    req.onSent = std::move(onSent);
    req.onError = std::move(onError);
    // A target counts as done until it is issued, so one refused target never keeps the
    // request (and its blocks) waiting for a completion that cannot come.
    for (auto& target : req.targets) {
        target->owner = &req;
        target->isDone = true;
        target->request.data = target.get();
    }
    auto holder = std::make_unique<Send>(std::move(request));
    req.holder = holder.get();

    bool isAnyIssued = false;
    for (auto& target : req.targets) {
        target->isDone = false;
        const int status = uv_udp_send(
            &target->request, &record.handle, bufs.data(), static_cast<unsigned>(bufs.size()),
            target->address.data(), [](uv_udp_send_t* sent, int result) {
                auto* done = static_cast<Send::Request::Target*>(sent->data);
                Send::Request& owner = *done->owner;
                done->isDone = true;
                const bool isLive = !owner.udp->isClosed;
                if (isLive && result != 0 && owner.onError) {
                    guarded(__LINE__, [&] { owner.onError(*owner.holder, done->address, result); });
                }
                for (const auto& other : owner.targets) {
                    if (!other->isDone) return;
                }
                std::unique_ptr<Send> finished(owner.holder);
                const SentCallback onSentCopy = std::move(owner.onSent);
                if (isLive && onSentCopy) guarded(__LINE__, [&] { onSentCopy(std::move(*finished), result); });
            });
        if (status != 0) {
            target->isDone = true;
            if (isAnyIssued) holder.release(); // the issued targets' completions free it
            fail(status, __LINE__);
        }
        isAnyIssued = true;
    }
    holder.release();
}

std::string Udp::getAddressIP() const
{
    if (!record_ || !record_->hasSender) return std::string();
    return addressText(reinterpret_cast<const sockaddr*>(&record_->lastSender));
}

void Udp::close() { closeRecord(record_, isInitialised_, [](Record& r) { r.isClosed = true; }); }

// --- Tcp ---

struct Tcp::Record {
    uv_tcp_t handle{};
    Tcp* owner = nullptr;
    bool isClosed = false;
    Registration<void(const Buffer&, int)> onData;
    Registration<void(Tcp&, int)> onConnection;
    ReceiveBlock received; // lent for each read
};

struct Tcp::Connect::Record {
    uv_connect_t request{};
    std::shared_ptr<Record> self; // set while libuv owns `request`
    ConnectCallback onConnect;
    std::unique_ptr<endpoint> server;
};

struct Tcp::Write::Request {
    uv_write_t request{};
    std::vector<DataBlock> data;
    Tcp::Record* tcp = nullptr;
    WriteCallback onWritten;
    Write* holder = nullptr;
};

Tcp::Connect::Connect() : record_(std::make_shared<Record>()) {}

const Tcp::endpoint* Tcp::Connect::server() const noexcept
{
    return record_ ? record_->server.get() : nullptr;
}

Tcp::Write::Write() : request_(std::make_unique<Request>()) {}
Tcp::Write::Write(Write&& other) noexcept = default;
Tcp::Write& Tcp::Write::operator=(Write&& other) noexcept = default;
Tcp::Write::~Write() = default;

Tcp::Write& Tcp::Write::addData(const Buffer& data)
{
    if (!request_) request_ = std::make_unique<Request>();
    addBlock(request_->data, data);
    return *this;
}

std::uint64_t Tcp::Write::tag() const noexcept { return reinterpret_cast<std::uintptr_t>(request_.get()); }

Tcp::Tcp() : record_(new Record) {}

Tcp::~Tcp() { close(); }

void Tcp::init(Loop& loop, unsigned flags)
{
    if (!record_) fail(UV_EINVAL, __LINE__);
    if (isInitialised_) fail(UV_EALREADY, __LINE__);
    check(uv_tcp_init_ex(loop.get(), &record_->handle, flags), __LINE__);
    record_->handle.data = record_;
    record_->owner = this;
    isInitialised_ = true;
}

void Tcp::bind(const endpoint& local, unsigned flags)
{
    if (!record_ || !isInitialised_) fail(UV_EINVAL, __LINE__);
    check(uv_tcp_bind(&record_->handle, local.data(), flags), __LINE__);
}

Tcp::endpoint Tcp::localEndpoint() const
{
    if (!record_ || !isInitialised_) fail(UV_EINVAL, __LINE__);
    return localName<endpoint>(uv_tcp_getsockname, &record_->handle, __LINE__);
}

void Tcp::listen(int backlog, ConnectionCallback onConnection)
{
    if (!record_ || !isInitialised_) fail(UV_EINVAL, __LINE__);
    record_->onConnection = makeRegistration(std::move(onConnection));
    check(uv_listen(reinterpret_cast<uv_stream_t*>(&record_->handle), backlog,
                    [](uv_stream_t* server, int status) {
                        guarded(__LINE__, [&] {
                            auto* rec = static_cast<Record*>(server->data);
                            if (rec->isClosed) return;
                            const auto handler = rec->onConnection;
                            if (handler) (*handler)(*rec->owner, status);
                        });
                    }),
          __LINE__);
}

void Tcp::accept(Tcp& client)
{
    if (!record_ || !isInitialised_ || !client.record_ || !client.isInitialised_) fail(UV_EINVAL, __LINE__);
    check(uv_accept(reinterpret_cast<uv_stream_t*>(&record_->handle),
                    reinterpret_cast<uv_stream_t*>(&client.record_->handle)),
          __LINE__);
}

void Tcp::connect(ConnectRef request, const endpoint& server, ConnectCallback onConnect)
{
    if (!record_ || !isInitialised_) fail(UV_EINVAL, __LINE__);
    const Connect held = request.retain();
    if (!held) fail(UV_EINVAL, __LINE__);
    Connect::Record& attempt = *held.record_;
    if (attempt.self) fail(UV_EALREADY, __LINE__); // libuv still owns its request
    attempt.onConnect = std::move(onConnect);
    attempt.server = std::make_unique<endpoint>(server);
    attempt.request.data = &attempt;
    check(uv_tcp_connect(&attempt.request, &record_->handle, attempt.server->data(),
                         [](uv_connect_t* req, int status) {
                             auto* done = static_cast<Connect::Record*>(req->data);
                             const std::shared_ptr<Connect::Record> keep = std::move(done->self);
                             auto* rec = static_cast<Record*>(req->handle->data);
                             if (rec->isClosed || !keep->onConnect) return;
                             // A copy: the callback may start the next attempt, which
                             // replaces the registration.
                             const ConnectCallback handler = keep->onConnect;
                             guarded(__LINE__, [&] { handler(ConnectRef(Connect(keep)), status); });
                         }),
          __LINE__);
    attempt.self = held.record_;
}

void Tcp::startRead(DataCallback onData)
{
    if (!record_ || !isInitialised_) fail(UV_EINVAL, __LINE__);
    record_->onData = makeRegistration(std::move(onData));
    check(uv_read_start(reinterpret_cast<uv_stream_t*>(&record_->handle),
                        [](uv_handle_t* handle, std::size_t suggested, uv_buf_t* buf) noexcept {
                            static_cast<Record*>(handle->data)->received.lendTo(buf, suggested);
                        },
                        [](uv_stream_t* stream, ssize_t nread, const uv_buf_t* buf) {
                            guarded(__LINE__, [&] {
                                // Nothing was lent (the allocation failed): libuv retries.
                                if (!buf || !buf->base || buf->len == 0) return;
                                auto* rec = static_cast<Record*>(stream->data);
                                if (rec->isClosed || nread == 0) return;
                                const auto handler = rec->onData;
                                if (!handler) return;
                                if (nread < 0) {
                                    (*handler)(Buffer(), static_cast<int>(nread));
                                    return;
                                }
                                const auto size = static_cast<std::size_t>(nread);
                                if (rec->received.holds(buf->base, size)) {
                                    rec->received.deliver(buf->base, size,
                                                          [&](const Buffer& chunk) { (*handler)(chunk, 0); });
                                } else {
                                    (*handler)(copiedBuffer(buf->base, size), 0);
                                }
                            });
                        }),
          __LINE__);
}

void Tcp::stopRead()
{
    if (!record_ || !isInitialised_) fail(UV_EINVAL, __LINE__);
    check(uv_read_stop(reinterpret_cast<uv_stream_t*>(&record_->handle)), __LINE__);
}

bool Tcp::write(Write request, WriteCallback onWritten)
{
    if (!record_ || !isInitialised_ || !request.request_) return false;
    Write::Request& req = *request.request_;
    const std::vector<uv_buf_t> bufs = toBufs(req.data);
    req.tcp = record_;
    req.onWritten = std::move(onWritten);
    req.request.data = &req;
    auto holder = std::make_unique<Write>(std::move(request));
    req.holder = holder.get();
    const int status = uv_write(&req.request, reinterpret_cast<uv_stream_t*>(&record_->handle), bufs.data(),
                                static_cast<unsigned>(bufs.size()), [](uv_write_t* written, int result) {
                                    auto* done = static_cast<Write::Request*>(written->data);
                                    std::unique_ptr<Write> finished(done->holder);
                                    const WriteCallback handler = std::move(done->onWritten);
                                    if (done->tcp->isClosed || !handler) return;
                                    guarded(__LINE__, [&] { handler(std::move(*finished), result); });
                                });
    if (status != 0) return false;
    holder.release(); // the completion frees it
    return true;
}

void Tcp::close()
{
    closeRecord(record_, isInitialised_, [](Record& r) {
        r.isClosed = true;
        r.owner = nullptr;
    });
}

// --- Timer ---

struct Timer::Record {
    uv_timer_t handle{};
    Timer* owner = nullptr; // cleared by close, which silences a tick already queued
    Registration<void(Timer&)> onTick;
};

Timer::Timer() : record_(new Record) {}

Timer::~Timer() { close(); }

void Timer::init(Loop& loop)
{
    if (!record_) fail(UV_EINVAL, __LINE__);
    if (isInitialised_) fail(UV_EALREADY, __LINE__);
    check(uv_timer_init(loop.get(), &record_->handle), __LINE__);
    record_->handle.data = record_;
    record_->owner = this;
    isInitialised_ = true;
}

void Timer::start(TickCallback onTick, std::uint64_t timeout_ms, std::uint64_t repeat_ms)
{
    if (!record_ || !isInitialised_) fail(UV_EINVAL, __LINE__);
    check(uv_timer_start(
              &record_->handle,
              [](uv_timer_t* handle) {
                  guarded(__LINE__, [&] {
                      auto* rec = static_cast<Record*>(handle->data);
                      if (!rec->owner) return;
                      const auto handler = rec->onTick;
                      if (handler) (*handler)(*rec->owner);
                  });
              },
              timeout_ms, repeat_ms),
          __LINE__);
    record_->onTick = makeRegistration(std::move(onTick));
}

void Timer::stop()
{
    if (!record_ || !isInitialised_) fail(UV_EINVAL, __LINE__);
    check(uv_timer_stop(&record_->handle), __LINE__);
}

void Timer::again()
{
    if (!record_ || !isInitialised_) fail(UV_EINVAL, __LINE__);
    check(uv_timer_again(&record_->handle), __LINE__);
}

void Timer::setRepeat(std::uint64_t repeat_ms)
{
    if (!record_ || !isInitialised_) fail(UV_EINVAL, __LINE__);
    uv_timer_set_repeat(&record_->handle, repeat_ms);
}

std::uint64_t Timer::getRepeat() const
{
    if (!record_ || !isInitialised_) fail(UV_EINVAL, __LINE__);
    return uv_timer_get_repeat(&record_->handle);
}

void Timer::close() { closeRecord(record_, isInitialised_, [](Record& r) { r.owner = nullptr; }); }

// --- Async ---

struct Async::Record {
    uv_async_t handle{};
    Async* owner = nullptr; // cleared by close, which silences a wake-up already queued
    Registration<void(Async&)> onWake;
};

Async::Async() : record_(new Record) {}

Async::~Async() { close(); }

void Async::init(Loop& loop, WakeCallback onWake)
{
    if (!record_) fail(UV_EINVAL, __LINE__);
    if (isInitialised_) fail(UV_EALREADY, __LINE__);
    record_->onWake = makeRegistration(std::move(onWake));
    check(uv_async_init(loop.get(), &record_->handle,
                        [](uv_async_t* handle) {
                            guarded(__LINE__, [&] {
                                auto* rec = static_cast<Record*>(handle->data);
                                if (!rec->owner) return;
                                const auto handler = rec->onWake;
                                if (handler) (*handler)(*rec->owner);
                            });
                        }),
          __LINE__);
    record_->handle.data = record_;
    record_->owner = this;
    isInitialised_ = true;
}

void Async::send()
{
    if (!record_ || !isInitialised_) fail(UV_EINVAL, __LINE__);
    check(uv_async_send(&record_->handle), __LINE__);
}

void Async::close() { closeRecord(record_, isInitialised_, [](Record& r) { r.owner = nullptr; }); }

} // namespace zozud::uv
