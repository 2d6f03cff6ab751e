// The stand-in host's answers to commands, driven directly: which messages go to which
// client, in which order, with which exact text, and when a calibration's timed
// messages fall due. The clocks are the test's, so no test waits for real time.
#include "hostsim/command_replies.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using hostsim::CommandReplies;
using hostsim::PeerId;
using hostsim::ReplySettings;
using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The wall-clock reading the engine is given; every expected Result carries it as its TimeStamp,
// so the text in result() has to print this same value.
constexpr double kWallSeconds = 1700000000.25;

// One recorded frame: the client it went to and the text taken out of the frame's envelope.
struct Sent {
    PeerId peer;
    std::string text; // the JSON text inside the envelope
};

// Records every frame a client would be sent, after checking its envelope.
class RecordingSink : public hostsim::PeerSink {
public:
    void sendTo(PeerId peer, const std::vector<uint8_t>& frame) override
    {
        // The envelope is an 8-byte head and a 2-byte tail around the text, so 10 bytes is the
        // least a frame can hold. A failed ASSERT returns from sendTo, so a short frame is never
        // recorded.
        ASSERT_GE(frame.size(), 10u);
        // Bytes 4 to 7 hold the text's length, lowest byte first. The top byte is widened to
        // uint32_t before the shift, because shifting a promoted int by 24 overflows once that
        // byte reaches 0x80.
        const uint32_t length = frame[4] | frame[5] << 8 | frame[6] << 16 | uint32_t{frame[7]} << 24;
        // The length must cover exactly the bytes between head and tail: a 50-byte text makes a
        // 60-byte frame.
        ASSERT_EQ(frame.size(), length + 10u);
        EXPECT_EQ(std::vector<uint8_t>(frame.begin(), frame.begin() + 4), (std::vector<uint8_t>{0xDF, 0xD4, 74, 0}));
        EXPECT_EQ(std::vector<uint8_t>(frame.end() - 2, frame.end()), (std::vector<uint8_t>{0xDF, 0xE4}));
        // Keeps only the text from byte 8 up to the tail, so every expectation compares plain JSON
        // text.
        sent.push_back({peer, std::string(frame.begin() + 8, frame.end() - 2)});
    }

    // The texts sent so far, all to `peer`; clears the record.
    std::vector<std::string> take(PeerId peer = 1)
    {
        // Gathers the texts in the order they were sent, so tests compare both order and content.
        std::vector<std::string> texts;
        for (const Sent& message : sent) {
            // A message sent to any other client fails the test but is still returned, which keeps
            // the failure output readable.
            EXPECT_EQ(message.peer, peer) << message.text;
            texts.push_back(message.text);
        }
        // Clearing means each call sees only what was sent since the last take or clear.
        sent.clear();
        return texts;
    }

    // Public so that tests which need each message's client, or a clean slate, can read or clear
    // it directly.
    std::vector<Sent> sent;
};

// Builds a command as a client sends it. The extras are merged in with update, so a key in extras
// replaces the default one.
std::string request(const std::string& word, uint32_t index, json extras = json::object())
{
    // The TimeStamp is deliberately odd. No expected reply contains it, because Results carry the
    // engine's own wall clock instead.
    json message = {{"Type", "Command"}, {"Command", word}, {"Index", index}, {"TimeStamp", -1234.5}};
    message.update(extras);
    // Whatever order the members were listed in, the dumped text has them in name order.
    return message.dump();
}

// Writes members in name order with no TimeStamp, because replies are compared as exact text.
std::string response(const std::string& word, uint32_t index)
{
    return R"({"Command":")" + word + R"(","Index":)" + std::to_string(index) + R"(,"Type":"Response"})";
}

// The message is pasted in unescaped, so callers pass any quotation marks already escaped as
// backslash-quote.
std::string result(const std::string& word, uint32_t index, int code, const std::string& message)
{
    return R"({"Code":)" + std::to_string(code) + R"(,"Command":")" + word + R"(","Index":)" + std::to_string(index) +
           R"(,"Message":")" + message + R"(","TimeStamp":1700000000.25,"Type":"Result"})";
}

// The directory and suffix are always the same; only the notification's member name and the take
// vary.
std::string recordNotify(const std::string& member, const std::string& take)
{
    return R"({")" + member + R"(":{"Suffix":"bvh","TakeDir":"/takes","TakeName":")" + take + R"("},"Type":"Notify"})";
}

// A pose's countdown step. poseSteps sends it with counts 3, 2 and 1.
std::string preparePose(uint32_t index, const std::string& pose, int countdown)
{
    return R"({"Command":"CalibrateMotion","Countdown":)" + std::to_string(countdown) +
           R"(,"ExtraType":"PreparePose","Index":)" + std::to_string(index) + R"(,"Pose":")" + pose +
           R"(","Type":"Progress"})";
}

// A pose's collection step. poseSteps sends it at 0, 50 and 100 percent.
std::string poseCollect(uint32_t index, const std::string& pose, int progress)
{
    return R"({"Command":"CalibrateMotion","ExtraType":"PoseCollect","Index":)" + std::to_string(index) +
           R"(,"Pose":")" + pose + R"(","Progress":)" + std::to_string(progress) + R"(,"Type":"Progress"})";
}

// Sent straight after a calibration's Response and lists all three poses in the order they are
// walked.
std::string preparePoses(uint32_t index)
{
    return R"({"Command":"CalibrateMotion","ExtraType":"PreparePoses","Index":)" + std::to_string(index) +
           R"(,"Poses":["APose","TPose","SPose"],"Type":"Progress"})";
}

// The six progress messages of one pose, in order.
std::vector<std::string> poseSteps(uint32_t index, const std::string& pose)
{
    // Three poses of six steps each give 18 timed progress messages. With the final Result that
    // makes the 19 steps of 100 ms in a 1.9 s calibration.
    return {preparePose(index, pose, 3), preparePose(index, pose, 2), preparePose(index, pose, 1),
            poseCollect(index, pose, 0), poseCollect(index, pose, 50), poseCollect(index, pose, 100)};
}

// One engine with a hand-moved clock. A calibration of 1.9 s has 19 steps of 100 ms.
class CommandRepliesTest : public testing::Test {
protected:
    // The calibration time and the log are set here over whatever settings arrive, so derived
    // fixtures only choose the rest.
    explicit CommandRepliesTest(ReplySettings settings = {})
    {
        settings.calibrationTime = 1900ms;
        // Log lines go to a stream the tests can read and clear, to see which messages the engine
        // noted.
        settings.log = &log;
        // The steady clock reads `now` through `this`, so moving `now` is seen at once. The wall
        // clock never moves.
        replies = std::make_unique<CommandReplies>(
            settings, [this] { return now; }, [] { return kWallSeconds; });
    }

    // Returns only what `peer` was sent, and fails if any other client got a message.
    std::vector<std::string> send(const std::string& text, PeerId peer = 1)
    {
        replies->onMessage(peer, text, sink);
        return sink.take(peer);
    }

    // Moves the clock on and sends what fell due.
    std::vector<std::string> advance(Clock::duration by, PeerId peer = 1)
    {
        // sendDue is called once, after the whole jump, so everything that fell due in between
        // arrives together.
        now += by;
        replies->sendDue(sink);
        return sink.take(peer);
    }

    // Starts one hour past the steady clock's zero point.
    Clock::time_point now = Clock::time_point() + 1h;
    std::ostringstream log;
    RecordingSink sink;
    std::unique_ptr<CommandReplies> replies;
};

struct ImmediateCase {
    const char* name;
    std::string request;
    std::vector<std::string> expected;
};

TEST_F(CommandRepliesTest, EveryCommandGetsAResponseThenItsResult)
{
    // Each immediate command is answered in the same call, first a Response and then its Result,
    // and leaves nothing to send later.
    const ImmediateCase cases[] = {
        {"StartCapture with a radio",
         request("StartCapture", 7, {{"DeviceRadio", 2471}}),
         {response("StartCapture", 7), result("StartCapture", 7, 0, "Capture started")}},
        {"StopCapture",
         request("StopCapture", 8, {{"ExtraFlag", "Hibernate"}}),
         {response("StopCapture", 8), result("StopCapture", 8, 0, "Capture stopped")}},
        {"ZeroPosition for an avatar",
         request("ZeroPosition", 9, {{"AvatarName", "Performer1"}}),
         {response("ZeroPosition", 9), result("ZeroPosition", 9, 0, "Position zeroed")}},
        {"ResumeOriginalPosture",
         request("ResumeOriginalPosture", 10),
         {response("ResumeOriginalPosture", 10), result("ResumeOriginalPosture", 10, 0, "Original posture resumed")}},
        {"GPose", request("GPose", 11), {response("GPose", 11), result("GPose", 11, 0, "Zero motion drift cleared")}},
        {"ResumeOriginalHandsPosture",
         request("ResumeOriginalHandsPosture", 12),
         {response("ResumeOriginalHandsPosture", 12),
          result("ResumeOriginalHandsPosture", 12, 0, "Original hands posture resumed")}},
        {"the largest index is copied as it is",
         request("StartCapture", 4294967295u),
         {response("StartCapture", 4294967295u), result("StartCapture", 4294967295u, 0, "Capture started")}},
        {"an unknown word is refused, not ignored",
         request("Jump", 13),
         {response("Jump", 13), result("Jump", 13, 3, R"(Unknown command \"Jump\")")}},
        {"a word in the wrong case is unknown",
         request("startcapture", 14),
         {response("startcapture", 14), result("startcapture", 14, 3, R"(Unknown command \"startcapture\")")}},
    };
    for (const ImmediateCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(send(c.request), c.expected);
        // sendDue reports when the next message falls due, and nullopt when nothing is pending.
        EXPECT_EQ(replies->sendDue(sink), std::nullopt) << "nothing left to send later";
        // The sendDue call above must also have sent nothing.
        EXPECT_TRUE(sink.sent.empty());
    }
}

// A client's request as the library writes it: compact, members in name order.
TEST_F(CommandRepliesTest, AnswersTheRequestTextTheLibrarySends)
{
    // Fraction digits in the TimeStamp and name-ordered members must still be read as a normal
    // command.
    EXPECT_EQ(send(R"({"Command":"StartCapture","Index":3054,"TimeStamp":-1644312000.125,"Type":"Command"})"),
              (std::vector<std::string>{response("StartCapture", 3054),
                                        result("StartCapture", 3054, 0, "Capture started")}));
}

TEST_F(CommandRepliesTest, MessagesThatAreNotCommandsGetNoAnswer)
{
    struct Case {
        const char* name;
        std::string text;
        // True means the text is a command but lacks a usable Command or Index; only such messages
        // leave a line in the log.
        bool noted; // reported as a command that cannot be answered
    };
    // Texts that are not JSON objects, or whose Type is not Command, are dropped without a log
    // line.
    const Case cases[] = {
        {"not JSON", "{\"Type\":\"Command\"", false},
        {"an array", R"([{"Type":"Command","Command":"StartCapture","Index":1}])", false},
        {"a tracker configuration request, without a type", R"({"MessageReceiver":1,"MessageType":1})", false},
        {"a notification", R"({"Type":"Notify","RecordStarted":{}})", false},
        {"a result echoed back", result("StartCapture", 1, 0, "Capture started"), false},
        {"no command word", R"({"Type":"Command","Index":1})", true},
        {"a command word that is not text", R"({"Type":"Command","Command":3,"Index":1})", true},
        {"no index", R"({"Type":"Command","Command":"StartCapture"})", true},
        {"an index that is not a number", R"({"Type":"Command","Command":"StartCapture","Index":"1"})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is emptied per case so each check sees only its own message's lines.
        log.str("");
        EXPECT_EQ(send(c.text), std::vector<std::string>{});
        EXPECT_EQ(log.str().empty(), !c.noted) << log.str();
    }
}

TEST_F(CommandRepliesTest, GreetsEachClientOnceWithTheMasterInfo)
{
    const std::string greeting =
        R"({"Index":1,"MasterInfo":{"SerialNumber":"HS-0000-0001","Version":"1.0.0"},"Type":"Notify"})";
    // onPeerJoined greets only the joining client, before any request.
    replies->onPeerJoined(5, sink);
    EXPECT_EQ(sink.take(5), std::vector<std::string>{greeting});
    // Two messages, a Response and a Result, with no greeting in front.
    EXPECT_EQ(send(request("StartCapture", 1), 5).size(), 2u) << "commands get no second greeting";
}

TEST_F(CommandRepliesTest, AnswersGoToTheClientThatAsked)
{
    replies->onPeerJoined(1, sink);
    replies->onPeerJoined(2, sink);
    // Drops both greetings so the record starts with the replies.
    sink.sent.clear();
    // Peer 2 gets its Response and poses list at once; the other 19 steps wait on the clock.
    replies->onMessage(2, request("CalibrateMotion", 20), sink);
    // The recording's start notification goes to both clients, between peer 1's Response and
    // Result.
    replies->onMessage(1, request("StartRecored", 21), sink);
    // 1900 ms covers all 19 steps of peer 2's calibration, and the single sendDue call sends them
    // together.
    now += 1900ms;
    replies->sendDue(sink);
    std::vector<PeerId> peers;
    for (const Sent& message : sink.sent) peers.push_back(message.peer);
    // Response and poses list; Response, the recording's notification to every client
    // and Result; then the rest of the calibration (18 progress messages and its Result).
    std::vector<PeerId> expected = {2, 2, 1, 1, 2, 1};
    // 18 progress messages plus the final Result, all for peer 2.
    expected.insert(expected.end(), 19, 2);
    EXPECT_EQ(peers, expected);
}

TEST_F(CommandRepliesTest, CalibrationWalksThroughEveryPoseOnTime)
{
    EXPECT_EQ(send(request("CalibrateMotion", 30)),
              (std::vector<std::string>{response("CalibrateMotion", 30), preparePoses(30)}));
    std::vector<std::string> expected;
    for (const char* pose : {"APose", "TPose", "SPose"}) {
        const auto steps = poseSteps(30, pose);
        expected.insert(expected.end(), steps.begin(), steps.end());
    }
    expected.push_back(result("CalibrateMotion", 30, 0, "Calibration finished"));

    // One message every 100 ms, none early.
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        // Each call returns a due time 100 ms from `now` and sends nothing. Since advance moved
        // `now` to the previous step's due time, the steps stay exactly 100 ms apart.
        ASSERT_EQ(replies->sendDue(sink), now + 100ms);
        // 99 ms is still early: nothing may go out.
        EXPECT_EQ(advance(99ms), std::vector<std::string>{});
        // The last millisecond makes exactly one message due.
        EXPECT_EQ(advance(1ms), std::vector<std::string>{expected[i]});
    }
    EXPECT_EQ(replies->sendDue(sink), std::nullopt);
    EXPECT_TRUE(sink.sent.empty());

    // Finished, so another calibration may start.
    EXPECT_EQ(send(request("CalibrateMotion", 31)),
              (std::vector<std::string>{response("CalibrateMotion", 31), preparePoses(31)}));
}

TEST_F(CommandRepliesTest, LateServiceSendsWhatIsDueInOrder)
{
    send(request("CalibrateMotion", 32));
    // At 350 ms the steps due at 100, 200 and 300 ms go out in order in one call, which is APose's
    // 3, 2, 1 countdown. The 400 ms step stays pending.
    const std::vector<std::string> due = advance(350ms);
    const auto apose = poseSteps(32, "APose");
    EXPECT_EQ(due, std::vector<std::string>(apose.begin(), apose.begin() + 3));
}

struct CancelCase {
    const char* name;
    bool running;
    std::string cancel;
    std::vector<std::string> expected;
};

// Code 2 marks the running calibration's Result as cancelled, and code 3 refuses a request.
TEST_F(CommandRepliesTest, CancelEndsTheRunningCalibration)
{
    const CancelCase cases[] = {
        {"a new cancel request",
         true,
         request("CalibrateMotion", 41, {{"Operation", "Cancel"}}),
         {response("CalibrateMotion", 41), result("CalibrateMotion", 40, 2, "Calibration cancelled"),
          result("CalibrateMotion", 41, 0, "Calibration cancelled")}},
        // The same command sent again with the cancel added: one Result only, or the
        // client would keep a success as the calibration's last word.
        {"the running request again, with the cancel",
         true,
         request("CalibrateMotion", 40, {{"Operation", "Cancel"}}),
         {response("CalibrateMotion", 40), result("CalibrateMotion", 40, 2, "Calibration cancelled")}},
        {"nothing to cancel",
         false,
         request("CalibrateMotion", 41, {{"Operation", "Cancel"}}),
         {response("CalibrateMotion", 41), result("CalibrateMotion", 41, 3, "No calibration is running")}},
    };
    PeerId peer = 1;
    for (const CancelCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs on a fresh peer.
        ++peer; // a fresh client each time
        if (c.running) {
            send(request("CalibrateMotion", 40), peer);
            // 250 ms brings the steps due at 100 and 200 ms.
            ASSERT_EQ(advance(250ms, peer).size(), 2u) << "the calibration is under way";
        }
        EXPECT_EQ(send(c.cancel, peer), c.expected);
        // A cancel leaves nothing scheduled, and ten more seconds send nothing.
        EXPECT_EQ(replies->sendDue(sink), std::nullopt);
        EXPECT_EQ(advance(10s, peer), std::vector<std::string>{}) << "no progress after the cancel";
    }
}

TEST_F(CommandRepliesTest, CalibrationRequestsThatCannotStartAreRefused)
{
    struct Case {
        const char* name;
        bool running;
        std::string request;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"a second calibration",
         true,
         request("CalibrateMotion", 51),
         {response("CalibrateMotion", 51), result("CalibrateMotion", 51, 3, "A calibration is already running")}},
        // A Result here would read as the end of the running calibration.
        {"the running request again", true, request("CalibrateMotion", 50), {response("CalibrateMotion", 50)}},
        {"an unknown run model",
         false,
         request("CalibrateMotion", 52, {{"RunModel", "Fast"}}),
         {response("CalibrateMotion", 52), result("CalibrateMotion", 52, 3, R"(\"RunModel\" must be Auto or Manual)")}},
        {"an unknown operation",
         false,
         request("CalibrateMotion", 53, {{"Operation", 1}}),
         {response("CalibrateMotion", 53),
          result("CalibrateMotion", 53, 3, R"(\"Operation\" must be Next or Cancel)")}},
        {"next while the poses follow on their own",
         true,
         request("CalibrateMotion", 54, {{"Operation", "Next"}}),
         {response("CalibrateMotion", 54),
          result("CalibrateMotion", 54, 3, "No calibration waits for the next pose")}},
    };
    PeerId peer = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++peer;
        // The calibration's Response and poses list are dropped here; only the reply to the case's
        // request is compared.
        if (c.running) send(request("CalibrateMotion", 50), peer);
        EXPECT_EQ(send(c.request, peer), c.expected);
        // The running calibration goes on untouched and ends with its own Result.
        const std::vector<std::string> rest = advance(1900ms, peer);
        if (c.running) {
            ASSERT_EQ(rest.size(), 19u);
            EXPECT_EQ(rest.back(), result("CalibrateMotion", 50, 0, "Calibration finished"));
        } else {
            EXPECT_EQ(rest, std::vector<std::string>{});
        }
    }
}

TEST_F(CommandRepliesTest, ManualCalibrationWaitsForNextBeforeEachPose)
{
    // A Manual run sends its poses list at once like an Auto one, but then schedules nothing.
    EXPECT_EQ(send(request("CalibrateMotion", 60, {{"RunModel", "Manual"}})),
              (std::vector<std::string>{response("CalibrateMotion", 60), preparePoses(60)}));
    EXPECT_EQ(replies->sendDue(sink), std::nullopt) << "waits for the first Next";
    // Even an hour of waiting starts no pose without a Next.
    EXPECT_EQ(advance(1h), std::vector<std::string>{});

    uint32_t index = 61;
    for (const char* pose : {"APose", "TPose", "SPose"}) {
        SCOPED_TRACE(pose);
        const uint32_t next = index++;
        // Each Next is answered at once with its own Result naming the pose about to be collected.
        EXPECT_EQ(send(request("CalibrateMotion", next, {{"Operation", "Next"}})),
                  (std::vector<std::string>{response("CalibrateMotion", next),
                                            result("CalibrateMotion", next, 0, std::string("Collecting ") + pose)}));
        const uint32_t early = index++;
        // A Next sent while that pose's steps are still pending is refused with code 3.
        EXPECT_EQ(send(request("CalibrateMotion", early, {{"Operation", "Next"}})),
                  (std::vector<std::string>{response("CalibrateMotion", early),
                                            result("CalibrateMotion", early, 3,
                                                   "No calibration waits for the next pose")}))
            << "the pose is still being collected";
        // All six steps of the pose fall due within 500 ms of the Next; after them nothing more
        // comes until the next Next.
        EXPECT_EQ(advance(500ms), poseSteps(60, pose));
    }
    // 100 ms after SPose's last step, the Result under the first request's index 60 ends the run.
    EXPECT_EQ(advance(100ms), std::vector<std::string>{result("CalibrateMotion", 60, 0, "Calibration finished")});
    const uint32_t late = index++;
    // After the end, a Next has no calibration to move on.
    EXPECT_EQ(send(request("CalibrateMotion", late, {{"Operation", "Next"}})).back(),
              result("CalibrateMotion", late, 3, "No calibration waits for the next pose"));
}

TEST_F(CommandRepliesTest, RecordingNotifiesStartedThenStoppedAndFinished)
{
    // The started notification comes between the Response and the Result.
    EXPECT_EQ(send(request("StartRecored", 70, {{"TakeName", "walk01"}})),
              (std::vector<std::string>{response("StartRecored", 70), recordNotify("RecordStarted", "walk01"),
                                        result("StartRecored", 70, 0, "Recording walk01")}));
    // Stopping sends Stoped and then Finished. The Result names the saved file as TakeDir,
    // TakeName and Suffix.
    EXPECT_EQ(send(request("StopRecored", 71)),
              (std::vector<std::string>{response("StopRecored", 71), recordNotify("RecordStoped", "walk01"),
                                        recordNotify("RecordFinished", "walk01"),
                                        result("StopRecored", 71, 0, "Saved /takes/walk01.bvh")}));
}

TEST_F(CommandRepliesTest, TakesWithoutANameAreNumbered)
{
    // An absent name and an empty one are treated alike; the counter rises across takes, giving
    // Take001 and then Take002.
    for (const auto& [extras, take] : {std::pair{json::object(), "Take001"},
                                       std::pair{json{{"TakeName", ""}}, "Take002"}}) {
        SCOPED_TRACE(take);
        // Index 1 is the RecordStarted notification.
        EXPECT_EQ(send(request("StartRecored", 72, extras)).at(1), recordNotify("RecordStarted", take));
        // Index 2 is RecordFinished, after RecordStoped.
        EXPECT_EQ(send(request("StopRecored", 73)).at(2), recordNotify("RecordFinished", take));
    }
}

TEST_F(CommandRepliesTest, RecordingRequestsOutOfTurnAreRefused)
{
    EXPECT_EQ(send(request("StopRecored", 80)),
              (std::vector<std::string>{response("StopRecored", 80), result("StopRecored", 80, 3, "Not recording")}));
    // A TakeName that is not text is refused and starts nothing.
    EXPECT_EQ(send(request("StartRecored", 81, {{"TakeName", 12}})),
              (std::vector<std::string>{response("StartRecored", 81),
                                        result("StartRecored", 81, 3, R"(\"TakeName\" must be text)")}));
    send(request("StartRecored", 82, {{"TakeName", "first"}}));
    // A second start is refused and names the take that is running.
    EXPECT_EQ(send(request("StartRecored", 83, {{"TakeName", "second"}})),
              (std::vector<std::string>{response("StartRecored", 83),
                                        result("StartRecored", 83, 3, "Already recording first")}));
    // Index 1 of the stop is RecordStoped, which still names the first take.
    EXPECT_EQ(send(request("StopRecored", 84)).at(1), recordNotify("RecordStoped", "first"))
        << "the refused start left the first take running";
}

TEST_F(CommandRepliesTest, ClientThatLeavesTakesItsCalibrationAlongButNotTheRecording)
{
    send(request("CalibrateMotion", 90), 1);
    send(request("StartRecored", 91), 1);
    // onPeerLeft drops every step still pending for that client's calibration.
    replies->onPeerLeft(1);
    EXPECT_EQ(replies->sendDue(sink), std::nullopt);
    EXPECT_EQ(advance(10s, 1), std::vector<std::string>{}) << "nothing is sent for a client that has gone";

    // The recording is the host's: a client that comes back (or any other) stops it.
    replies->onPeerJoined(1, sink);
    sink.sent.clear();
    // The unnamed take recorded before the client left is the one saved.
    EXPECT_EQ(send(request("StopRecored", 92)).back(), result("StopRecored", 92, 0, "Saved /takes/Take001.bvh"));
}

// As with a tool that connects once per command: the take started over one connection
// is stopped over another, and every connected client hears of both.
TEST_F(CommandRepliesTest, ARecordingStartedByOneClientIsStoppedByAnother)
{
    using Messages = std::vector<std::pair<PeerId, std::string>>;
    // Unlike take(), keeps each message's client, so a notification sent to several clients can be
    // checked.
    const auto sentSoFar = [this] {
        Messages messages;
        for (const Sent& message : sink.sent) messages.emplace_back(message.peer, message.text);
        sink.sent.clear();
        return messages;
    };
    replies->onPeerJoined(1, sink);
    replies->onPeerJoined(2, sink);
    sink.sent.clear();
    replies->onMessage(1, request("StartRecored", 93, {{"TakeName", "walk01"}}), sink);
    const std::string started = recordNotify("RecordStarted", "walk01");
    // The notification goes to each client in the order they joined, while Response and Result go
    // only to the asker.
    EXPECT_EQ(sentSoFar(), (Messages{{1, response("StartRecored", 93)},
                                     {1, started},
                                     {2, started},
                                     {1, result("StartRecored", 93, 0, "Recording walk01")}}));
    // Peer 2 is refused while peer 1's take runs; the refusal names that take.
    EXPECT_EQ(send(request("StartRecored", 94), 2).back(), result("StartRecored", 94, 3, "Already recording walk01"));
    replies->onMessage(2, request("StopRecored", 95), sink);
    const std::string stopped = recordNotify("RecordStoped", "walk01");
    const std::string finished = recordNotify("RecordFinished", "walk01");
    // Both notifications go to every client, first Stoped to all and then Finished to all.
    EXPECT_EQ(sentSoFar(), (Messages{{2, response("StopRecored", 95)},
                                     {1, stopped},
                                     {2, stopped},
                                     {1, finished},
                                     {2, finished},
                                     {2, result("StopRecored", 95, 0, "Saved /takes/walk01.bvh")}}));
}

// Fails three words, with the base constructor still setting the calibration time and the log.
class FailingCommandRepliesTest : public CommandRepliesTest {
protected:
    // The settings are built by a static function because the base is constructed before any
    // member of this fixture.
    FailingCommandRepliesTest() : CommandRepliesTest(failing()) {}

    static ReplySettings failing()
    {
        ReplySettings settings;
        settings.failingWords = {"StartCapture", "CalibrateMotion", "StartRecored"};
        return settings;
    }
};

TEST_F(FailingCommandRepliesTest, FailingWordsGetAFailedResultAndNothingElse)
{
    for (const char* word : {"StartCapture", "CalibrateMotion", "StartRecored"}) {
        SCOPED_TRACE(word);
        // A failing word gets code 1 and a Result naming it, with no notification or poses list in
        // between.
        EXPECT_EQ(send(request(word, 100)),
                  (std::vector<std::string>{response(word, 100),
                                            result(word, 100, 1, std::string(word) +
                                                                     " failed: this host was told to fail it")}));
    }
    // The failed calibration scheduled no steps.
    EXPECT_EQ(advance(10s), std::vector<std::string>{}) << "the failed calibration sends no progress";
    // The failed start left nothing recording, so the stop is refused.
    EXPECT_EQ(send(request("StopRecored", 101)).back(), result("StopRecored", 101, 3, "Not recording"))
        << "the failed start recorded nothing";
    // Only the listed words fail.
    EXPECT_EQ(send(request("StopCapture", 102)).back(), result("StopCapture", 102, 0, "Capture stopped"))
        << "other words still succeed";
}

} // namespace
