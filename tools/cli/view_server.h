// The web side of `tavelin view`: serves the page, three.js and the newest snapshot, and
// streams snapshots to every open page as server-sent events.
#pragma once

#include "latest.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace tavelin_cli {

// Main thread creates, starts and stops it; the HTTP library's worker threads serve
// requests, each streaming page on a thread of its own, reading `snapshots` only. A page
// that stops reading blocks only its own thread, until the write times out and the
// connection is dropped; it never holds up the receive loop or the other pages.
class ViewServer {
public:
    // `webDir` holds the page, `threeDir` three.js as Debian installs it.
    ViewServer(const Latest<std::string>& snapshots, std::string webDir, std::string threeDir);
    ~ViewServer();

    // Binds host:port (port 0: a free one) and starts serving, returning once the server
    // listens; the bound port, or 0 with a message on standard error.
    int start(const std::string& host, int port);
    // Ends every stream (close `snapshots` first, so that no stream waits), stops
    // serving and joins the server's thread.
    void stop();

private:
    const Latest<std::string>& snapshots_;
    std::string webDir_, threeDir_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::atomic<bool> listenEnded_{false}; // the server's thread has returned from listening
    std::atomic<int> openStreams_{0}; // pages streaming now; in /state's X-Tavelin-Streams header
};

} // namespace tavelin_cli
