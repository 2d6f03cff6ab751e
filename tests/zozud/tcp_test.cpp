// The TCP handle wrapper: connecting, accepting, writing, reading to the end of the
// stream, refused writes and connection attempts cut short by closing.
#include "zozud/base/uv_wrapper.h"

#include "support/loop_runner.h"
#include "testkit/loopback.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <memory>
#include <string>

namespace zozud::uv {
namespace {

using Tavelin::test::LoopRunner;
using Tavelin::test::TcpListener;

Tcp::endpoint tcpLoopback(uint16_t port) { return Tcp::endpoint(boost::asio::ip::address_v4::loopback(), port); }

TEST(TcpStream, ConnectWriteReadUntilThePeerCloses)
{
    LoopRunner runner;
    Tcp server;
    server.init(runner.loop);
    server.bind(tcpLoopback(0));
    // accepted is kept outside the listen callback, so the accepted handle stays alive after that
    // callback returns.
    std::unique_ptr<Tcp> accepted;
    std::string serverReceived;
    server.listen(4, [&](Tcp& listening, int status) {
        ASSERT_EQ(status, 0);
        accepted = std::make_unique<Tcp>();
        accepted->init(runner.loop);
        listening.accept(*accepted);
        // Chunks may arrive split, so they are appended until the whole "hello" is in. The server
        // then closes, which gives the client its end of stream.
        accepted->startRead([&](const Buffer& chunk, int readStatus) {
            if (readStatus != 0) return;
            serverReceived.append(chunk.data(), chunk.size());
            if (serverReceived == "hello") accepted->close(); // the peer hangs up
        });
    });

    Tcp client;
    client.init(runner.loop);
    Tcp::Connect request;
    EXPECT_EQ(request.server(), nullptr);
    // Statuses whose success value is 0 start at 1, so a final 0 proves their callback ran;
    // endStatus starts at 0 because a non-zero value is expected.
    int connectStatus = 1;
    uint64_t writeTag = 0;
    uint64_t writtenTag = 0;
    int writtenStatus = 1;
    std::string clientReceived;
    int endStatus = 0;
    client.connect(request, tcpLoopback(server.localEndpoint().port()), [&](Tcp::ConnectRef ref, int status) {
        connectStatus = status;
        // retain on the ConnectRef succeeds inside the callback, so the request is still alive
        // there.
        EXPECT_TRUE(ref.retain());
        Tcp::Write write;
        // One write carries two buffers, which the server receives joined as "hello".
        write.addData(Buffer(std::string("hel"))).addData(Buffer(std::string("lo")));
        writeTag = write.tag();
        // The completion hands back the same Write, which the test identifies by its tag.
        EXPECT_TRUE(client.write(std::move(write), [&](Tcp::Write done, int written) {
            writtenTag = done.tag();
            writtenStatus = written;
        }));
        client.startRead([&](const Buffer& chunk, int readStatus) {
            if (readStatus == 0) {
                clientReceived.append(chunk.data(), chunk.size());
            } else {
                EXPECT_FALSE(chunk);
                endStatus = readStatus;
            }
        });
    });
    // server() is set by the connect call itself, before the loop has run.
    ASSERT_NE(request.server(), nullptr);
    EXPECT_EQ(request.server()->port(), server.localEndpoint().port());

    ASSERT_TRUE(runner.runUntil([&] { return endStatus != 0; }));
    EXPECT_EQ(connectStatus, 0);
    EXPECT_EQ(writtenStatus, 0);
    EXPECT_EQ(writtenTag, writeTag);
    EXPECT_EQ(serverReceived, "hello");
    // The server sends nothing, so the client's only read event is end of stream, delivered with
    // an empty chunk and UV_EOF.
    EXPECT_EQ(clientReceived, "");
    EXPECT_EQ(endStatus, UV_EOF);
}

TEST(TcpConnect, ClosedPortReportsRefusal)
{
    LoopRunner runner;
    const uint16_t port = Tavelin::test::closedTcpPort();
    Tcp client;
    client.init(runner.loop);
    Tcp::Connect request;
    int status = 0;
    // status starts at 0, so runUntil stops at the first result, which must be UV_ECONNREFUSED.
    client.connect(request, tcpLoopback(port), [&](Tcp::ConnectRef, int result) { status = result; });
    ASSERT_TRUE(runner.runUntil([&] { return status != 0; }));
    EXPECT_EQ(status, UV_ECONNREFUSED);
}

TEST(TcpConnect, ClosingDuringTheAttemptSuppressesTheCallbackAndFreesTheRequest)
{
    LoopRunner runner;
    TcpListener listener; // the attempt would succeed if it were allowed to finish
    // weak outlives the inner scope; its retain shows whether the request is still alive.
    Tcp::ConnectRef weak;
    int calls = 0;
    {
        Tcp::Connect request;
        weak = request;
        Tcp client;
        client.init(runner.loop);
        client.connect(request, tcpLoopback(listener.port()), [&](Tcp::ConnectRef, int) { ++calls; });
        EXPECT_THROW(client.connect(request, tcpLoopback(listener.port()), nullptr), Error)
            << "a request still owned by libuv was reused";
        // Closes the client while the attempt is pending. The request and the client both leave
        // scope right after.
        client.close();
    }
    EXPECT_TRUE(weak.retain()) << "the pending attempt keeps its request alive";
    // Runs the loop until the request is freed. The connect callback must not have run by then.
    runner.runUntil([&] { return !weak.retain(); });
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(weak.retain());
}

TEST(TcpWrite, WriteOnAnUnconnectedHandleIsRefusedWithoutCompletion)
{
    LoopRunner runner;
    Tcp tcp;
    tcp.init(runner.loop);
    int completions = 0;
    Tcp::Write write;
    write.addData(Buffer(std::string("nobody")));
    EXPECT_FALSE(tcp.write(std::move(write), [&](Tcp::Write, int) { ++completions; }));
    // Runs the loop for 20 ms with a condition that never holds, giving any stray completion time
    // to fire.
    runner.runUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_EQ(completions, 0);

    tcp.close();
    Tcp::Write afterClose;
    // After close, write is refused as well, even with a null callback.
    EXPECT_FALSE(tcp.write(std::move(afterClose), nullptr));
}

} // namespace
} // namespace zozud::uv
