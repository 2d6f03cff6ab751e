// tavelin-session: the command-line face of the session protocol. Runs a server or a
// client facade, prints its events as JSON lines, sends the lines of standard input as
// messages, and stops on a signal, after --duration, or (client) at the end of input.
#include "event_printer.h"
#include "options.h"

#include "zozud/zozud.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <deque>
#include <iostream>
#include <optional>
#include <string>

namespace {

using namespace session_tool;
using Clock = std::chrono::steady_clock;

// Written by the signal handler and by the facades' threads; main polls the read end.
int wakePipe[2] = {-1, -1};
volatile std::sig_atomic_t stopRequested = 0;

void wake()
{
    const char byte = 0;
    // A full pipe already holds a wake-up; nothing is lost by dropping this one.
    [[maybe_unused]] const ssize_t written = ::write(wakePipe[1], &byte, 1);
}

void requestStop(int)
{
    stopRequested = 1;
    const int saved = errno;
    wake();
    errno = saved;
}

bool installSignals()
{
    if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

void drainWakePipe()
{
    char bytes[64];
    while (::read(wakePipe[0], bytes, sizeof bytes) > 0) {
    }
}

std::string endpointText(const std::string& address, uint16_t port) { return address + ":" + std::to_string(port); }

// Standard input cut into lines. The line feed ends a line and is not part of it; a last
// line without one still counts once the input ends.
class LineReader {
public:
    // Reads what is there; false once the input has ended (or failed).
    bool read(std::deque<std::string>& lines)
    {
        char bytes[4096];
        const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
        if (n <= 0) {
            if (!partial_.empty()) lines.push_back(std::move(partial_));
            partial_.clear();
            return false;
        }
        partial_.append(bytes, static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (std::size_t end; (end = partial_.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(partial_.substr(start, end - start));
        partial_.erase(0, start);
        return true;
    }

private:
    std::string partial_;
};

// Waits for standard input (while `wants_input`), a wake-up or the deadline. Returns
// whether standard input is readable.
bool waitForEvents(bool wants_input, const std::optional<Clock::time_point>& deadline)
{
    pollfd entries[2] = {{wakePipe[0], POLLIN, 0}, {wants_input ? STDIN_FILENO : -1, POLLIN, 0}};
    int timeout_ms = -1;
    if (deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
        timeout_ms = static_cast<int>(std::max<long long>(0, std::min<long long>(left + 1, 60000)));
    }
    const int ready = ::poll(entries, 2, timeout_ms);
    if (ready <= 0) return false;
    if (entries[0].revents) drainWakePipe();
    return wants_input && (entries[1].revents & (POLLIN | POLLHUP | POLLERR));
}

bool isPastDeadline(const std::optional<Clock::time_point>& deadline)
{
    return deadline && Clock::now() >= *deadline;
}

// Reports a failure to open and returns the exit status for it.
int openFailed(const std::optional<std::error_code>& error, const Options& options)
{
    std::cerr << "tavelin-session: cannot use udp " << endpointText(options.host, options.port);
    if (error) std::cerr << ": " << error->message();
    std::cerr << '\n';
    return 1;
}

int serve(const Options& options, const std::optional<Clock::time_point>& deadline)
{
    EventPrinter printer(stdout);
    std::mutex errorMutex;
    std::optional<std::error_code> openError;
    const auto clientText = [](const zozud::ClientRef& c) { return endpointText(c.address(), c.port()); };
    zozud::Server::AsyncObserver observer;
    observer.setClientConnectedCallback([&](zozud::ClientRef c) { printer.connected(clientText(c), c.info()); })
        .setClientDisconnectedCallback([&](zozud::ClientRef c) { printer.disconnected(clientText(c)); })
        .setClientLostCallback([&](zozud::ClientRef c) { printer.disconnected(clientText(c)); })
        .setMessageArrivedCallback([&](const zozud::Buffer& m, zozud::ClientRef c) { printer.message(clientText(c), m); })
        .setErrorOccurredCallback([&](std::error_code e) {
            std::lock_guard<std::mutex> lock(errorMutex);
            openError = e;
        });

    zozud::SERVER_CONNECT_PARAMS params;
    std::strncpy(params.local_address, options.host.c_str(), sizeof params.local_address - 1);
    params.command_port = options.port;
    zozud::Server server;
    server.setInfo(options.info.data(), options.info.size());
    server.open(params, observer);
    const auto local = server.localEndpoint();
    if (!local) {
        std::lock_guard<std::mutex> lock(errorMutex);
        return openFailed(openError, options);
    }
    printer.line("listening on udp " + endpointText(local->address().to_string(), local->port()));

    LineReader reader;
    bool isInputOpen = true;
    while (!stopRequested && !isPastDeadline(deadline)) {
        if (!waitForEvents(isInputOpen, deadline)) continue;
        std::deque<std::string> lines;
        isInputOpen = reader.read(lines);
        for (std::string& line : lines) {
            if (!server.send(zozud::Buffer(line)))
                std::cerr << "tavelin-session: a line of " << line.size() << " bytes is too long to send\n";
        }
    }
    server.close();
    server.wait();
    return 0;
}

int connect(const Options& options, const std::optional<Clock::time_point>& deadline)
{
    EventPrinter printer(stdout);
    std::atomic<bool> isConnected{false};
    std::atomic<bool> wasConnected{false}; // the handshake has completed once
    std::mutex errorMutex;
    std::optional<std::error_code> openError;
    zozud::Client::AsyncObserver observer;
    const auto ended = [&] {
        isConnected = false;
        printer.disconnected("");
    };
    observer
        .setConnectedServerCallback([&](const std::string& info) {
            printer.connected("", info);
            isConnected = true;
            wasConnected = true;
            wake(); // lines may be waiting for the connection
        })
        .setServerDisconnectedCallback(ended)
        .setServerLostCallback(ended)
        .setMessageArriveCallback([&](const zozud::Buffer& m) { printer.message("", m); })
        .setErrorOccurredCallback([&](std::error_code e) {
            std::lock_guard<std::mutex> lock(errorMutex);
            openError = e;
        });

    zozud::CLIENT_CONNECT_PARAMS params;
    std::strncpy(params.server_address, options.host.c_str(), sizeof params.server_address - 1);
    params.server_port = options.port;
    zozud::Client client;
    client.setInfo(options.info.data(), options.info.size());
    client.open(params, observer);
    if (!client.localEndpoint()) {
        std::lock_guard<std::mutex> lock(errorMutex);
        return openFailed(openError, options);
    }

    LineReader reader;
    bool isInputOpen = true;
    std::deque<std::string> waiting; // read before the handshake completed
    // Until the handshake completes, the wait ends at the connect timeout too.
    const Clock::time_point giveUp = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                        std::chrono::duration<double>(options.connectTimeoutSeconds));
    int status = 0;
    while (!stopRequested && !isPastDeadline(deadline)) {
        const std::optional<Clock::time_point> until =
            wasConnected || (deadline && *deadline < giveUp) ? deadline : std::optional<Clock::time_point>(giveUp);
        if (waitForEvents(isInputOpen, until)) isInputOpen = reader.read(waiting);
        if (!wasConnected && Clock::now() >= giveUp) {
            std::cerr << "tavelin-session: no answer from " << endpointText(options.host, options.port) << " within "
                      << options.connectTimeoutSeconds << " s: is a server running there? (--timeout waits longer)\n";
            status = 1;
            break;
        }
        if (isConnected) {
            for (; !waiting.empty(); waiting.pop_front()) {
                if (!client.send(zozud::Buffer(waiting.front())))
                    std::cerr << "tavelin-session: a line of " << waiting.front().size()
                              << " bytes is too long to send\n";
            }
        }
        // The input's end closes the client once it has something to close.
        if (!isInputOpen && waiting.empty() && wasConnected) break;
    }
    client.close();
    client.wait();
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    if (!installSignals()) {
        std::cerr << "tavelin-session: " << std::strerror(errno) << '\n';
        return 1;
    }
    std::optional<Options> options;
    try {
        options = parseOptions(argc, argv);
    } catch (const UsageError& error) {
        std::cerr << "tavelin-session: " << error.what() << "\nTry 'tavelin-session --help' for the usage.\n";
        return 2;
    }
    if (!options) return 0; // the help was shown
    std::optional<Clock::time_point> deadline;
    if (options->durationSeconds)
        deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(*options->durationSeconds));
    try {
        return options->mode == Options::Mode::Serve ? serve(*options, deadline) : connect(*options, deadline);
    } catch (const std::exception& error) {
        std::cerr << "tavelin-session: " << error.what() << '\n';
        return 1;
    }
}
