// The view's web server on cpp-httplib: static files, /state and the /events stream.
#include "view_server.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace tavelin_cli {
namespace {

// Enough workers for many open pages at once: a streaming page keeps one for as long as
// it is open, and page loads and /state need a few more.
constexpr size_t kWorkerThreads = 64;
// A page that has not taken a snapshot for this long is disconnected; its browser
// reconnects by itself when it reads again.
constexpr time_t kWriteTimeoutSeconds = 2;
// How often a stream checks whether it should end while no snapshot comes.
constexpr std::chrono::milliseconds kStreamWake{500};

// Whether a request's Host header names this machine's loopback. A page on another
// site can make the browser resolve its own name to 127.0.0.1 and then read the view
// as same-origin; such requests carry that other name, so a server on loopback
// answers only requests addressed to loopback.
bool isLoopbackHost(const std::string& hostHeader)
{
    std::string host = hostHeader;
    if (!host.empty() && host.front() == '[') host = host.substr(0, host.find(']') + 1);
    else host = host.substr(0, host.find(':'));
    const bool isAddress = host.find_first_not_of("0123456789.") == std::string::npos;
    return host == "localhost" || host == "[::1]" || (isAddress && host.rfind("127.", 0) == 0);
}

// Why `host`:`port` cannot be listened on, as the system says when asked directly.
std::string bindFailure(const std::string& host, int port)
{
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    if (probe < 0) return std::strerror(errno);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    std::string reason = "not an IPv4 address of this machine";
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) == 1) {
        const int one = 1;
        ::setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        const bool bound = ::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        reason = bound ? "refused" : errno == EADDRINUSE ? "port in use" : std::strerror(errno);
    }
    ::close(probe);
    return reason;
}

} // namespace

ViewServer::ViewServer(const Latest<std::string>& snapshots, std::string webDir, std::string threeDir)
    : snapshots_(snapshots), webDir_(std::move(webDir)), threeDir_(std::move(threeDir))
{
}

ViewServer::~ViewServer() { stop(); }

int ViewServer::start(const std::string& host, int port)
{
    server_ = std::make_unique<httplib::Server>();
    httplib::Server& server = *server_;
    server.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    server.set_write_timeout(kWriteTimeoutSeconds, 0);
    // Address reuse only: the library's default also lets a second server share the
    // port, and the two would then take turns answering.
    server.set_socket_options([](socket_t socket) {
        const int one = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    });
    if (!server.set_mount_point("/", webDir_)) {
        std::fprintf(stderr, "tavelin view: the page's folder %s cannot be read\n", webDir_.c_str());
        return 0;
    }
    if (!server.set_mount_point("/three", threeDir_)) {
        std::fprintf(stderr, "tavelin view: three.js is not in %s (Debian package libjs-three)\n", threeDir_.c_str());
        return 0;
    }

    if (host.rfind("127.", 0) == 0) {
        server.set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
            if (isLoopbackHost(request.get_header_value("Host"))) return httplib::Server::HandlerResponse::Unhandled;
            response.status = 403;
            response.set_content("tavelin view answers only requests addressed to 127.0.0.1 or localhost\n",
                                 "text/plain");
            return httplib::Server::HandlerResponse::Handled;
        });
    }

    server.Get("/state", [this](const httplib::Request&, httplib::Response& response) {
        const auto current = snapshots_.current();
        response.set_header("Cache-Control", "no-store");
        response.set_header("X-Tavelin-Streams", std::to_string(openStreams_.load()));
        if (!current.value) {
            response.status = 503;
            response.set_content("{\"state\":\"starting\"}", "application/json");
            return;
        }
        response.set_content(*current.value, "application/json");
    });

    server.Get("/events", [this](const httplib::Request&, httplib::Response& response) {
        response.set_header("Cache-Control", "no-store");
        // Each stream remembers the version it sent last and waits for a newer one, so it
        // sends the newest snapshot only, never a backlog.
        auto seen = std::make_shared<uint64_t>(0);
        // Counts the stream as open until the last copy of its provider is gone.
        struct OpenStream {
            std::atomic<int>& count;
            explicit OpenStream(std::atomic<int>& c) : count(c) { ++count; }
            ~OpenStream() { --count; }
        };
        auto open = std::make_shared<OpenStream>(openStreams_);
        response.set_chunked_content_provider(
            "text/event-stream", [this, seen, open](size_t, httplib::DataSink& sink) {
                if (*seen == 0) {
                    static const char kRetry[] = "retry: 1000\n\n";
                    if (!sink.write(kRetry, sizeof kRetry - 1)) return false;
                }
                const auto next = snapshots_.waitNewer(*seen, kStreamWake);
                if (snapshots_.isClosed()) {
                    sink.done();
                    return true;
                }
                if (!next.value) return sink.is_writable(); // nothing new: still there?
                *seen = next.version;
                std::string event;
                event.reserve(next.value->size() + 8);
                event.append("data: ").append(*next.value).append("\n\n");
                return sink.write(event.data(), event.size());
            });
    });

    const int bound = port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
    if (bound <= 0) {
        std::fprintf(stderr, "tavelin view: cannot listen on %s:%d: %s (choose another with --http HOST:PORT)\n",
                     host.c_str(), port, bindFailure(host, port).c_str());
        server_.reset();
        return 0;
    }
    listenEnded_ = false;
    thread_ = std::thread([this, &server] {
        server.listen_after_bind();
        listenEnded_ = true;
    });
    // The HTTP library ignores a stop that comes before its thread has begun listening,
    // and would then listen for ever: serving starts here, before any stop can come.
    while (!server.is_running() && !listenEnded_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return bound;
}

void ViewServer::stop()
{
    if (!server_) return;
    server_->stop();
    if (thread_.joinable()) thread_.join();
    server_.reset();
}

} // namespace tavelin_cli
