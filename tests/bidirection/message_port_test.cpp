// The message port with a stand-in sender: what it posts, which answers it matches, and
// the reply and error events a poll gets from it.
#include <Tavelin/Tavelin.h>

#include "bidirection/message_port.h"
#include "bidirection/tvl_command.h"
#include "common/debug.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace Tavelin;
using bidirection::MessagePort;

// Keeps every posted frame and its completion, to finish them when the test says.
class FakeSender final : public bidirection::MessageSender {
public:
    // Keeps the frame as a byte string and the completion without calling it, so a send is neither
    // finished nor failed until a test calls completions[i] with a result.
    void postMessage(zozud::Buffer message, Completion completion) override
    {
        frames.emplace_back(message.data(), message.size());
        completions.push_back(std::move(completion));
    }

    // Strips the 8-byte head (header, port, 4-byte length) and the 2-byte tail to parse the
    // content alone; a 12-byte frame of "{}" gives substr(8, 2), that is "{}". at(i) throws if
    // fewer than i + 1 frames were posted.
    JSON_MESSAGE request(size_t i) const
    {
        const std::string& frame = frames.at(i);
        return JSON_MESSAGE::parse(frame.substr(8, frame.size() - 10));
    }

    std::vector<std::string> frames;
    std::vector<Completion> completions;
};

// Looks the command interface up by its name through the generic-interface entry point, the way an
// application reaches it.
ITVLCommand& portCommands()
{
    void* out = nullptr;
    EXPECT_EQ(TVLGetGenericInterface("ITVLCommand_2", &out), TVLError_None);
    return *static_cast<ITVLCommand*>(out);
}

// Creates the command through the public interface, which fills *handle, then resolves that handle
// in the command manager to get the shared object the port takes.
std::shared_ptr<CTVLCommand> makeCommand(uint32_t tag, uint64_t* handle)
{
    EXPECT_EQ(portCommands().CreateCommand(tag, handle), TVLError_None);
    std::shared_ptr<CTVLCommand> command;
    EXPECT_EQ(CTVLCommand::Manager::get()->resolve(*handle, command), TVLError_None);
    return command;
}

class MessagePortTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Each handle made through queue() is destroyed here, so no command outlives its test.
        for (uint64_t handle : handles) portCommands().DestroyCommand(handle);
    }

    // A command queued on the port; its request is the next posted frame.
    std::shared_ptr<CTVLCommand> queue(uint32_t tag)
    {
        uint64_t handle = 0;
        auto command = makeCommand(tag, &handle);
        handles.push_back(handle);
        // Queuing is what posts: the command's request becomes the next frame in sender->frames.
        port.queuedCommand(command);
        return command;
    }

    // The host's answer of `type` to the n-th posted request.
    void answer(size_t n, const char* type, JSON_MESSAGE extra = JSON_MESSAGE::object())
    {
        // Starting from extra and setting Type, Command and Index afterwards means extra cannot
        // override them; Command and Index are copied from the request, which is what lets the
        // port match the answer to that command.
        JSON_MESSAGE message = extra;
        const JSON_MESSAGE request = sender->request(n);
        message["Type"] = type;
        message["Command"] = request["Command"];
        message["Index"] = request["Index"];
        // Feeds the answer to the port as a received message.
        port(message);
    }

    std::vector<TVLEvent_t> poll(size_t capacity, ETVLError expected = TVLError_None)
    {
        std::vector<TVLEvent_t> events(capacity);
        // Fills every byte with 0xEE, so a check can tell the bytes the port writes from those it
        // leaves alone.
        std::memset(events.data(), 0xEE, capacity * sizeof(TVLEvent_t));
        EVENT_CONTEXT context{events.data(), capacity, 0};
        EXPECT_EQ(port.getEvents(context), expected);
        // Only the events the port reports as written are returned.
        events.resize(context.written);
        return events;
    }

    // Declared before port, so it is already built when port is initialised from it.
    std::shared_ptr<FakeSender> sender = std::make_shared<FakeSender>();
    MessagePort port{sender};
    std::vector<uint64_t> handles;
};

TEST_F(MessagePortTest, PostsTheRequestAsOneFrame)
{
    auto command = queue(TVLCommand_StartCapture);
    ASSERT_EQ(sender->frames.size(), 1u);
    const std::string& frame = sender->frames[0];
    // A default frame starts DF D4, port 0x4A, then the low byte of the length; the tail is always
    // DF E4.
    EXPECT_EQ(frame.substr(0, 4), std::string("\xDF\xD4\x4A\x00", 4));
    EXPECT_EQ(frame.substr(frame.size() - 2), std::string("\xDF\xE4", 2));
    EXPECT_EQ(sender->request(0), command->internal()->json());
    // Posting alone makes no event; events come from answers and failed sends.
    EXPECT_EQ(port.countEvents(), 0u);
}

TEST_F(MessagePortTest, OneEventPerCommandAndPollWithTheLatestReply)
{
    queue(TVLCommand_CalibrateMotion);
    answer(0, "Response");
    answer(0, "Progress", {{"ExtraType", "PreparePoses"}, {"Poses", {"A"}}});
    answer(0, "Result", {{"Message", "ok"}, {"TimeStamp", 1}, {"Code", 0}});
    // Three answers to one command still count as one event, which reports the latest reply, here
    // Result.
    EXPECT_EQ(port.countEvents(), 1u);
    auto events = poll(4);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].eventType, TVLEvent_CommandReply);
    EXPECT_EQ(events[0].eventData.u64[0], handles[0]);
    // The third u32 of the payload carries the reply kind; the fourth is never written.
    EXPECT_EQ(events[0].eventData.u32[2], static_cast<uint32_t>(TVLReplay_Result));
    EXPECT_EQ(events[0].eventData.u32[3], 0xEEEEEEEEu) << "bytes the event does not use are the caller's";
    EXPECT_TRUE(poll(4).empty());

    // The command stays pending: a later answer finds it again.
    answer(0, "Response");
    events = poll(4);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].eventData.u32[2], static_cast<uint32_t>(TVLReplay_Response));
}

TEST_F(MessagePortTest, AnswersNobodyWaitsForAreLoggedAndDropped)
{
    queue(TVLCommand_StartCapture);
    test::LogCapture log(debug::logger());
    // Index -1 matches no queued request, so the port logs this answer once and makes no event.
    JSON_MESSAGE stray{{"Type", "Result"}, {"Command", "StartCapture"}, {"Index", -1}};
    port(stray);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("The message has not been processed."), std::string::npos);
    // A progress message for a command that takes none: matched, but no event.
    answer(0, "Progress");
    EXPECT_EQ(port.countEvents(), 0u);
}

TEST_F(MessagePortTest, DestroyedCommandsGetNoEvents)
{
    queue(TVLCommand_StartCapture);
    queue(TVLCommand_StopCapture);
    answer(0, "Result", {{"Message", "a"}, {"TimeStamp", 1}, {"Code", 0}});
    answer(1, "Result", {{"Message", "b"}, {"TimeStamp", 1}, {"Code", 0}});
    // The failed send would make an error event, and the answer a reply event; destroying the
    // command drops both, so only the first command's reply remains.
    sender->completions[1](TVLError_TcpWriteFailed);
    EXPECT_EQ(portCommands().DestroyCommand(handles[1]), TVLError_None);
    const auto events = poll(8);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].eventData.u64[0], handles[0]);
}

TEST_F(MessagePortTest, ASmallArrayTakesSeveralPollsAndLosesNothing)
{
    for (int i = 0; i < 3; ++i) queue(TVLCommand_ZeroPosition);
    for (size_t i = 0; i < 3; ++i) answer(i, "Response");
    // Completing with an error queues an error event carrying the code in u32[0] and the command
    // handle in u64[1].
    sender->completions[2](TVLError_NoDestination);
    sender->completions[0](TVLError_None); // a successful send makes no event

    std::vector<uint64_t> replied;
    std::vector<uint64_t> failed;
    // Three replies plus one error make four events; with room for one per poll, the first three
    // polls return MoreEvents and the fourth returns None.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        const bool last = round == 3;
        for (const TVLEvent_t& event : poll(1, last ? TVLError_None : TVLError_MoreEvents)) {
            if (event.eventType == TVLEvent_CommandReply) replied.push_back(event.eventData.u64[0]);
            if (event.eventType == TVLEvent_Error) {
                EXPECT_EQ(event.eventData.u32[0], static_cast<uint32_t>(TVLError_NoDestination));
                failed.push_back(event.eventData.u64[1]);
            }
        }
    }
    EXPECT_EQ(replied, (std::vector<uint64_t>{handles[0], handles[1], handles[2]})) << "oldest first";
    EXPECT_EQ(failed, (std::vector<uint64_t>{handles[2]})) << "errors come after the replies";
    EXPECT_EQ(port.countEvents(), 0u);
}

TEST(MessagePort, WithoutASenderEverySendFails)
{
    auto sender = std::make_shared<FakeSender>();
    MessagePort port{sender};
    // Dropping the test's only owner makes the port's posting fail: the queued command gets a
    // NoDestination error event instead of a posted frame.
    sender.reset(); // the socket is gone
    uint64_t handle = 0;
    port.queuedCommand(makeCommand(TVLCommand_StartCapture, &handle));
    TVLEvent_t event{};
    EVENT_CONTEXT context{&event, 1, 0};
    ASSERT_EQ(port.getEvents(context), TVLError_None);
    ASSERT_EQ(context.written, 1u);
    EXPECT_EQ(event.eventType, TVLEvent_Error);
    EXPECT_EQ(event.eventData.u32[0], static_cast<uint32_t>(TVLError_NoDestination));
    EXPECT_EQ(event.eventData.u64[1], handle);
    portCommands().DestroyCommand(handle);
}

} // namespace
