// Commands: every kind's request as the host reads it, the parameters each kind takes,
// and how answers become results, progress and reply kinds.
#include <Tavelin/Tavelin.h>

#include "bidirection/json_members.h"
#include "bidirection/tvl_command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using namespace Tavelin;

// Looks up the second version of the command interface on every call. A failed lookup is recorded
// as a test failure.
ITVLCommand& commands()
{
    void* out = nullptr;
    EXPECT_EQ(TVLGetGenericInterface("ITVLCommand_2", &out), TVLError_None);
    return *static_cast<ITVLCommand*>(out);
}

// A command made through the interface, destroyed with the test.
class Command {
public:
    // A refused creation leaves the handle at 0, and the test reports it.
    explicit Command(uint32_t tag) { EXPECT_EQ(commands().CreateCommand(tag, &handle), TVLError_None); }
    // The command is destroyed through the interface when the test scope ends, so the handle
    // resolves to nothing after that.
    ~Command() { commands().DestroyCommand(handle); }

    // Resolves the handle through the manager to reach internal state that the interface does not
    // expose, such as the request JSON and answer handling.
    std::shared_ptr<CTVLCommand> object() const
    {
        std::shared_ptr<CTVLCommand> command;
        EXPECT_EQ(CTVLCommand::Manager::get()->resolve(handle, command), TVLError_None);
        return command;
    }
    JSON_MESSAGE request() const { return object()->internal()->json(); }
    // Applies an answer carrying this command's word and index; the reply kind it gave.
    int answer(JSON_MESSAGE message) const
    {
        // The answer gets the request's own Command and Index copied in, so word-and-index
        // matching accepts it. Only the reply type and body vary per test.
        const JSON_MESSAGE own = request();
        message["Command"] = own["Command"];
        message["Index"] = own["Index"];
        // -1 is no reply kind, so a message that yields no kind comes back as -1.
        ETVLReplay kind = static_cast<ETVLReplay>(-1);
        object()->internal()->handleJson(message, &kind);
        return kind;
    }

    uint64_t handle = 0;
};

TEST(Command, EveryKindSendsItsRequest)
{
    const struct {
        uint32_t tag;
        const char* word;
        const char* extraFlag; // null: no "ExtraFlag" member
    } cases[] = {
        {TVLCommand_StartCapture, "StartCapture", nullptr},
        {TVLCommand_StopCapture, "StopCapture", "Hibernate"},
        {TVLCommand_ZeroPosition, "ZeroPosition", nullptr},
        {TVLCommand_CalibrateMotion, "CalibrateMotion", nullptr},
        {TVLCommand_StartRecored, "StartRecored", nullptr},
        {TVLCommand_StopRecored, "StopRecored", nullptr},
        {TVLCommand_ResumeOriginalPosture, "ResumeOriginalPosture", nullptr},
        {TVLCommand_ClearZeroMotionDrift, "GPose", nullptr},
        {TVLCommand_ResumeOriginalPostureHands, "ResumeOriginalHandsPosture", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        const Command command(c.tag);
        const JSON_MESSAGE request = command.request();
        // Every request has Type, Command, Index and TimeStamp. StopCapture alone adds ExtraFlag,
        // which defaults to "Hibernate".
        EXPECT_EQ(request.size(), c.extraFlag ? 5u : 4u);
        EXPECT_EQ(request["Type"], "Command");
        EXPECT_EQ(request["Command"], c.word);
        ASSERT_TRUE(request["Index"].is_number_unsigned());
        ASSERT_TRUE(request["TimeStamp"].is_number_float());
        if (c.extraFlag) {
            EXPECT_EQ(request["ExtraFlag"], c.extraFlag);
        }
        // The exact text the host receives: compact, members in name order.
        std::string expected = std::string("{\"Command\":\"") + c.word + "\",";
        // Index and TimeStamp are dumped from the request itself, so only layout and member order
        // are checked. For example:
        // {"Command":"StopCapture","ExtraFlag":"Hibernate","Index":N,"TimeStamp":T,"Type":"Command"}.
        if (c.extraFlag) expected += std::string("\"ExtraFlag\":\"") + c.extraFlag + "\",";
        expected += "\"Index\":" + request["Index"].dump() + ",\"TimeStamp\":" + request["TimeStamp"].dump() +
                    ",\"Type\":\"Command\"}";
        EXPECT_EQ(bidirection::serialize(request), expected);
    }
}

TEST(Command, IndexesCountUpAndTimeStampsFollowTheMonotonicClock)
{
    const Command first(TVLCommand_StartCapture);
    const Command second(TVLCommand_StopCapture);
    // Each command created takes the next index, so two creations in a row differ by exactly 1.
    EXPECT_EQ(second.request()["Index"].get<uint32_t>(), first.request()["Index"].get<uint32_t>() + 1);

    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The expected time stamp is the monotonic clock's seconds less the same constant offset, plus
    // nanoseconds as a fraction. It is allowed 5 seconds either way.
    const double expected = static_cast<double>(now.tv_sec - 1644315600) + now.tv_nsec / 1e9;
    EXPECT_NEAR(second.request()["TimeStamp"].get<double>(), expected, 5.0);
}

TEST(Command, CreationRefusesUnknownTagsAndNullOutputs)
{
    // The handle is preset to 77 to show that a refused creation does not touch the output. Tag 9
    // lies past the kinds 0 to 8 used here.
    uint64_t handle = 77;
    EXPECT_EQ(commands().CreateCommand(9, &handle), TVLError_BadArgument);
    EXPECT_EQ(handle, 77u);
    EXPECT_EQ(commands().CreateCommand(TVLCommand_StartCapture, nullptr), TVLError_BadArgument);
}

TEST(Command, ExtraFlagsBelongToStopCaptureOnly)
{
    const Command stop(TVLCommand_StopCapture);
    // Flag 2 is refused and keeps the default. Flag 0 writes "PowerOff" and flag 1 writes
    // "Hibernate".
    EXPECT_EQ(commands().SetCommandExtraFlags(2, stop.handle), TVLError_BadArgument);
    EXPECT_EQ(stop.request()["ExtraFlag"], "Hibernate");
    EXPECT_EQ(commands().SetCommandExtraFlags(0, stop.handle), TVLError_None);
    EXPECT_EQ(stop.request()["ExtraFlag"], "PowerOff");
    EXPECT_EQ(commands().SetCommandExtraFlags(1, stop.handle), TVLError_None);
    EXPECT_EQ(stop.request()["ExtraFlag"], "Hibernate");

    // Every tag except StopCapture's (1) refuses flags as Unsupported and never gains an ExtraFlag
    // member.
    for (uint32_t tag : {0u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        SCOPED_TRACE(tag);
        const Command other(tag);
        EXPECT_EQ(commands().SetCommandExtraFlags(0, other.handle), TVLError_Unsupported);
        EXPECT_EQ(other.request().count("ExtraFlag"), 0u);
    }
}

TEST(Command, ExtraValuesByKindAndIndex)
{
    const char* performer = "Performer1";
    // Text values travel as the string's address cast to int64. The command reads the characters
    // through that pointer, so the string must be alive during the call. A value of 0 is refused.
    const int64_t text = static_cast<int64_t>(reinterpret_cast<intptr_t>(performer));
    const struct {
        const char* name;
        uint32_t tag;
        uint32_t index;
        int64_t value;
        ETVLError result;
        const char* member; // what the request gains, or null
        JSON_MESSAGE expected;
    } cases[] = {
        {"radio of a start", TVLCommand_StartCapture, 0, 7, TVLError_None, "DeviceRadio", 7},
        {"radio truncated to 32 bits", TVLCommand_StartCapture, 0, 0x100000005LL, TVLError_None, "DeviceRadio", 5},
        {"no avatar for a start", TVLCommand_StartCapture, 1, text, TVLError_BadArgument, nullptr, nullptr},
        {"avatar of a zeroing", TVLCommand_ZeroPosition, 1, text, TVLError_None, "AvatarName", "Performer1"},
        {"avatar of a stop", TVLCommand_StopCapture, 1, text, TVLError_None, "AvatarName", "Performer1"},
        {"null avatar text", TVLCommand_ZeroPosition, 1, 0, TVLError_BadArgument, nullptr, nullptr},
        {"index 2 of a drift clearing", TVLCommand_ClearZeroMotionDrift, 2, 0, TVLError_BadArgument, nullptr, nullptr},
        {"manual calibration", TVLCommand_CalibrateMotion, 2, 1, TVLError_None, "RunModel", "Manual"},
        {"automatic calibration", TVLCommand_CalibrateMotion, 2, 0, TVLError_None, "RunModel", "Auto"},
        {"run model 2", TVLCommand_CalibrateMotion, 2, 2, TVLError_BadArgument, nullptr, nullptr},
        {"cancel a calibration", TVLCommand_CalibrateMotion, 3, 1, TVLError_None, "Operation", "Cancel"},
        {"operation 2", TVLCommand_CalibrateMotion, 3, 2, TVLError_BadArgument, nullptr, nullptr},
        {"calibration index 4", TVLCommand_CalibrateMotion, 4, 0, TVLError_BadArgument, nullptr, nullptr},
        {"avatar of a calibration", TVLCommand_CalibrateMotion, 1, text, TVLError_None, "AvatarName", "Performer1"},
        {"take name", TVLCommand_StartRecored, 0, text, TVLError_None, "TakeName", "Performer1"},
        {"null take name", TVLCommand_StartRecored, 0, 0, TVLError_BadArgument, nullptr, nullptr},
        {"start recording index 1", TVLCommand_StartRecored, 1, 0, TVLError_Unsupported, nullptr, nullptr},
        {"stop recording", TVLCommand_StopRecored, 0, 0, TVLError_Unsupported, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Command command(c.tag);
        // The member count is taken before the call, so a refused value can be shown to add
        // nothing to the request.
        const size_t before = command.request().size();
        EXPECT_EQ(commands().SetCommandExtraLong(c.index, c.value, command.handle), c.result);
        const JSON_MESSAGE request = command.request();
        if (c.member) {
            EXPECT_EQ(request[c.member], c.expected);
        } else {
            EXPECT_EQ(request.size(), before) << "a refused value changes nothing";
        }
    }
}

TEST(Command, ResultsAndResponses)
{
    const Command command(TVLCommand_StartCapture);
    uint32_t code = 0;
    const char* text = nullptr;
    // Before any Result arrives, both the code and the message read NoData.
    EXPECT_EQ(commands().GetCommandResultCode(&code, command.handle), TVLError_NoData);
    EXPECT_EQ(commands().GetCommandResultMessage(&text, command.handle), TVLError_NoData);

    EXPECT_EQ(command.answer({{"Type", "Response"}}), TVLReplay_Response);
    // A Progress answer gives StartCapture no reply kind, so -1 comes back.
    EXPECT_EQ(command.answer({{"Type", "Progress"}}), -1) << "only a calibration takes progress";
    EXPECT_EQ(command.answer({{"Type", "Result"}, {"Message", "done"}, {"TimeStamp", 1.5}, {"Code", 3}}),
              TVLReplay_Result);
    ASSERT_EQ(commands().GetCommandResultCode(&code, command.handle), TVLError_None);
    EXPECT_EQ(code, 3u);
    ASSERT_EQ(commands().GetCommandResultMessage(&text, command.handle), TVLError_None);
    EXPECT_STREQ(text, "done");

    // A newer result does not free the text this thread holds; the next read moves on.
    EXPECT_EQ(command.answer({{"Type", "Result"}, {"Message", "again"}, {"TimeStamp", 2}, {"Code", true}}),
              TVLReplay_Result);
    // The pointer from the earlier read still shows "done" after a newer result arrives. Only a
    // new read returns "again".
    EXPECT_STREQ(text, "done");
    ASSERT_EQ(commands().GetCommandResultMessage(&text, command.handle), TVLError_None);
    EXPECT_STREQ(text, "again");
    ASSERT_EQ(commands().GetCommandResultCode(&code, command.handle), TVLError_None);
    EXPECT_EQ(code, 1u);
}

TEST(Command, MalformedResultsChangeNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        JSON_MESSAGE result;
    } cases[] = {
        {"no message", {{"Type", "Result"}, {"TimeStamp", 1}, {"Code", 0}}},
        {"message not text", {{"Type", "Result"}, {"Message", 5}, {"TimeStamp", 1}, {"Code", 0}}},
        {"no time stamp", {{"Type", "Result"}, {"Message", "m"}, {"Code", 0}}},
        {"code is text", {{"Type", "Result"}, {"Message", "m"}, {"TimeStamp", 1}, {"Code", "0"}}},
        {"code above int32", {{"Type", "Result"}, {"Message", "m"}, {"TimeStamp", 1}, {"Code", 2147483648LL}}},
        {"code below int32", {{"Type", "Result"}, {"Message", "m"}, {"TimeStamp", 1}, {"Code", -2147483649LL}}},
        {"code NaN", {{"Type", "Result"}, {"Message", "m"}, {"TimeStamp", 1}, {"Code", nan}}},
        {"code huge float", {{"Type", "Result"}, {"Message", "m"}, {"TimeStamp", 1}, {"Code", 1e300}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh command, so a rejected result can only be judged against a
        // command that never had one, and the code must still read NoData.
        const Command command(TVLCommand_StopRecored);
        EXPECT_THROW(command.answer(c.result), bidirection::MalformedMessage);
        uint32_t code = 0;
        EXPECT_EQ(commands().GetCommandResultCode(&code, command.handle), TVLError_NoData);
    }
    // A floating code in range is truncated toward zero.
    const Command command(TVLCommand_StopRecored);
    // -2.9 becomes -2. It is read through the uint32 output and cast back to int32 to check its
    // sign.
    command.answer({{"Type", "Result"}, {"Message", "m"}, {"TimeStamp", 1}, {"Code", -2.9}});
    uint32_t code = 0;
    ASSERT_EQ(commands().GetCommandResultCode(&code, command.handle), TVLError_None);
    EXPECT_EQ(static_cast<int32_t>(code), -2);
}

TEST(Command, AnswersAreMatchedByWordAndIndex)
{
    const Command command(TVLCommand_ZeroPosition);
    const JSON_MESSAGE request = command.request();
    const uint32_t index = request["Index"].get<uint32_t>();
    // The command's internal reference is held here and its canHandle is called directly, without
    // applying any answer.
    const auto& internal = *command.object()->internal();
    const struct {
        const char* name;
        JSON_MESSAGE message;
        bool matches;
    } cases[] = {
        {"same word and index", {{"Command", "ZeroPosition"}, {"Index", index}}, true},
        {"index as a float", {{"Command", "ZeroPosition"}, {"Index", static_cast<double>(index)}}, true},
        {"other index", {{"Command", "ZeroPosition"}, {"Index", index + 1}}, false},
        {"other word", {{"Command", "StartCapture"}, {"Index", index}}, false},
        {"no index", {{"Command", "ZeroPosition"}}, false},
        {"not an object", JSON_MESSAGE::array({"ZeroPosition", index}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(internal.canHandle(c.message), c.matches);
    }
}

TEST(Command, CalibrationProgressHandle)
{
    const Command calibration(TVLCommand_CalibrateMotion);
    uint64_t progress = 0;
    // GetCommandProgress writes the progress handle through an address passed as an int64 value.
    const auto address = static_cast<int64_t>(reinterpret_cast<intptr_t>(&progress));
    EXPECT_EQ(commands().GetCommandProgress(0, address, calibration.handle), TVLError_NoData);
    // A first progress message with an unknown ExtraType throws, and no progress object is made.
    EXPECT_THROW(calibration.answer({{"Type", "Progress"}, {"ExtraType", "Unknown"}}), bidirection::MalformedMessage);
    EXPECT_EQ(commands().GetCommandProgress(0, address, calibration.handle), TVLError_NoData)
        << "a first message that made no sense makes no progress object";

    EXPECT_EQ(calibration.answer({{"Type", "Progress"}, {"ExtraType", "PreparePoses"}, {"Poses", {"A", "B"}}}),
              TVLReplay_Progress);
    // After a valid PreparePoses, only index 0 with a non-zero address succeeds. Index 1 reads
    // NoData and address 0 is refused.
    EXPECT_EQ(commands().GetCommandProgress(1, address, calibration.handle), TVLError_NoData);
    EXPECT_EQ(commands().GetCommandProgress(0, 0, calibration.handle), TVLError_BadArgument);
    ASSERT_EQ(commands().GetCommandProgress(0, address, calibration.handle), TVLError_None);
    EXPECT_NE(progress, 0u);
    uint64_t again = 0;
    ASSERT_EQ(commands().GetCommandProgress(0, static_cast<int64_t>(reinterpret_cast<intptr_t>(&again)),
                                            calibration.handle),
              TVLError_None);
    // Both reads hand out the same handle, because the calibration keeps a single progress object.
    EXPECT_EQ(again, progress) << "one progress object, one handle";

    const Command start(TVLCommand_StartCapture);
    // Only a calibration creates progress, so a StartCapture command reads NoData.
    EXPECT_EQ(commands().GetCommandProgress(0, address, start.handle), TVLError_NoData);
}

TEST(Command, OperationsNotOfferedAndStaleHandles)
{
    uint64_t handle = 0;
    // The command is made directly rather than through Command, so destroying it twice here is not
    // followed by a third destroy from a destructor.
    ASSERT_EQ(commands().CreateCommand(TVLCommand_StartCapture, &handle), TVLError_None);
    uint64_t duplicate = 0;
    int64_t value = 0;
    uint32_t tag = 0;
    // These operations exist in the interface, but each is refused as Unsupported on a live
    // handle.
    EXPECT_EQ(commands().DuplicateCommand(&duplicate, handle), TVLError_Unsupported);
    EXPECT_EQ(commands().AddCommandExtraLong(0, 1, handle), TVLError_Unsupported);
    EXPECT_EQ(commands().GetCommandExtraLong(0, &value, handle), TVLError_Unsupported);
    EXPECT_EQ(commands().RemoveCommandExtraLong(0, handle), TVLError_Unsupported);
    EXPECT_EQ(commands().GetCommandTag(&tag, handle), TVLError_Unsupported);

    EXPECT_EQ(commands().DestroyCommand(handle), TVLError_None);
    // After the first destroy, every call with that handle reads ObjectExpired. Handle 0 was never
    // issued and reads UnknownHandle.
    EXPECT_EQ(commands().DestroyCommand(handle), TVLError_ObjectExpired);
    EXPECT_EQ(commands().SetCommandExtraFlags(0, handle), TVLError_ObjectExpired);
    EXPECT_EQ(commands().SetCommandExtraLong(0, 0, 0), TVLError_UnknownHandle);
}

} // namespace
