// Caller misuse through the shared library: every registered operation, through both its
// object interface and its procedure table, called with handles that are not what it
// wants (zero, the largest value, one never issued, another kind's, one whose object is
// gone), with enumerations out of range and counts at their largest, and on the objects
// of an application that has been destroyed. Each call runs in a child process, so a
// crash fails only its own case and names it. A bad handle must be answered with a
// handle code; every other misuse with one of the library's result codes.
#include <Tavelin/Tavelin.h>

#include "api/operation_walk.h"
#include "testkit/frame_builder.h"
#include "testkit/loopback.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace {

using namespace Tavelin;
using namespace Tavelin::test;
using namespace std::chrono_literals;

// Every code an operation may answer.
const std::set<int> kResultCodes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 15, 16, 17, 18, 19, 20, 22};

// Operations that answer before they look at their handle, as their headers document,
// with what they answer when the other arguments are zero: the ones not offered, and the
// data setting, whose value 0 is refused first.
const std::map<std::string, int> kAnswerBeforeTheHandle = {
    {"DuplicateCommand", TVLError_Unsupported},
    {"AddCommandExtraLong", TVLError_Unsupported},
    {"GetCommandExtraLong", TVLError_Unsupported},
    {"RemoveCommandExtraLong", TVLError_Unsupported},
    {"GetCommandTag", TVLError_Unsupported},
    {"GetSensorModuleMagEnvValue", TVLError_Unsupported},
    {"GetSensorModuleFirmwareVersion", TVLError_Unsupported},
    {"GetSensorModuleFirmwareVersionString", TVLError_Unsupported},
    {"GetSensorModuleSerialNumber", TVLError_Unsupported},
    {"GetSesnorModulePacketRate", TVLError_Unsupported},
    {"SetSettingsBvhData", TVLError_Unsupported},
};

// Interfaces whose operations take another interface's handles: the kind of object
// their handles name.
std::string handleKind(const std::string& noun)
{
    static const std::map<std::string, std::string> kKinds = {
        {"AvatarPose", "Avatar"},
        {"ApplicationWait", "Application"},
        {"ApplicationFeed", "Application"},
        {"ApplicationStatistics", "Application"}};
    const auto kind = kKinds.find(noun);
    return kind == kKinds.end() ? noun : kind->second;
}

// How one probe fills the arguments that are not pointers: handles (uint64_t values)
// and other scalars (enumerations, counts, indexes, flags).
struct Filling {
    uint64_t handle = 0;
    bool extremeScalars = false; // enumerations and counts at their extremes, else 0
    bool hugeCapacity = false;   // the count behind a list's array at its largest, else 0
};

// Argument I of type T: zeroed scratch behind pointers (a list's count set as asked), a
// callback that is never called, and the filling's values for the rest.
template <class T>
T argument(Scratch& scratch, size_t index, const Filling& filling, bool countOfList)
{
    if constexpr (isFunctionPointer<T>) {
        return &FunctionOf<T>::neverCalled;
    } else if constexpr (std::is_pointer_v<T>) {
        if (countOfList && filling.hugeCapacity) {
            const uint32_t capacity = std::numeric_limits<uint32_t>::max();
            std::memcpy(scratch.blocks[index].data(), &capacity, sizeof capacity);
        }
        return reinterpret_cast<T>(scratch.blocks[index].data());
    } else if constexpr (std::is_same_v<T, uint64_t>) {
        return filling.handle;
    } else if constexpr (std::is_same_v<T, bool>) {
        return filling.extremeScalars;
    } else if constexpr (std::is_enum_v<T>) {
        // Enumerations travel as int32_t; both ends of it are outside every one of them.
        return filling.extremeScalars ? static_cast<T>(std::numeric_limits<int32_t>::max()) : T{};
    } else if constexpr (std::is_signed_v<T>) {
        return filling.extremeScalars ? std::numeric_limits<T>::min() : T{};
    } else {
        return filling.extremeScalars ? std::numeric_limits<T>::max() : T{};
    }
}

struct Call {
    std::string noun;      // the interface family
    std::string operation; // its name, the same through both faces
    std::string label;
    bool takesHandle = false;
    // Runs the operation with the given filling; returns its result code.
    std::function<int(const Filling&)> run;
};

template <class... A, class Invoke, size_t... I>
Call makeCall(const std::string& noun, const std::string& label, Invoke invoke, std::index_sequence<I...>)
{
    Call call;
    call.noun = noun;
    call.label = label;
    call.takesHandle = (std::is_same_v<A, uint64_t> || ...);
    call.run = [invoke](const Filling& filling) {
        Scratch scratch;
        std::tuple<A...> args{argument<A>(scratch, I, filling, I > 0 && isListArray<(I > 0 ? I - 1 : 0), A...>())...};
        return static_cast<int>(std::apply(invoke, args));
    };
    return call;
}

template <class... A, class Invoke>
Call makeCall(const std::string& noun, const std::string& label, Invoke invoke, ETVLError (*)(A...))
{
    return makeCall<A...>(noun, label, invoke, std::index_sequence_for<A...>{});
}

template <class C, class... A, class Invoke>
Call makeCall(const std::string& noun, const std::string& label, Invoke invoke, ETVLError (C::*)(A...))
{
    return makeCall<A...>(noun, label, invoke, std::index_sequence_for<A...>{});
}

std::vector<Call> everyOperation()
{
    std::vector<Call> calls;
    forEachRegisteredOperation([&](const OperationName& name, auto invoke, auto signature) {
        calls.push_back(makeCall(name.noun, name.label(), invoke, signature));
        calls.back().operation = name.operation;
    });
    return calls;
}

// Runs `call` in a child and checks its answer: one of `allowed` when given, otherwise
// any result code.
void expectAnswer(const Call& call, const Filling& filling, const std::string& what, const std::set<int>& allowed = {})
{
    std::string failure;
    const std::optional<int> result = resultInChild([&] { return call.run(filling); }, &failure);
    ASSERT_TRUE(result.has_value()) << call.label << " with " << what << " crashed (" << failure << ")";
    EXPECT_EQ(kResultCodes.count(*result), 1u) << call.label << " with " << what << " answered " << *result;
    if (!allowed.empty()) {
        EXPECT_EQ(allowed.count(*result), 1u) << call.label << " with " << what << " answered " << *result;
    }
}

void* lookup(const char* name)
{
    void* out = nullptr;
    EXPECT_EQ(TVLGetGenericInterface(name, &out), TVLError_None) << name;
    return out;
}

// Handles of the kinds a caller creates itself: one live, one whose object is gone.
struct CallerObjects {
    ITVLApplication* application = static_cast<ITVLApplication*>(lookup("ITVLApplication_4"));
    ITVLSettings* settings = static_cast<ITVLSettings*>(lookup("ITVLSettings_1"));
    ITVLRenderSettings* render = static_cast<ITVLRenderSettings*>(lookup("ITVLRenderSettings_1"));
    ITVLCommand* command = static_cast<ITVLCommand*>(lookup("ITVLCommand_2"));

    std::map<std::string, uint64_t> live;
    std::map<std::string, uint64_t> gone;

    CallerObjects()
    {
        const auto make = [&](const std::string& noun, auto create, auto destroy) {
            uint64_t first = 0, second = 0;
            EXPECT_EQ(create(&first), TVLError_None) << noun;
            EXPECT_EQ(create(&second), TVLError_None) << noun;
            EXPECT_EQ(destroy(second), TVLError_None) << noun;
            live[noun] = first;
            gone[noun] = second;
        };
        make("Application", [&](uint64_t* h) { return application->CreateApplication(h); },
             [&](uint64_t h) { return application->DestroyApplication(h); });
        make("Settings", [&](uint64_t* h) { return settings->CreateSettings(h); },
             [&](uint64_t h) { return settings->DestroySettings(h); });
        make("RenderSettings", [&](uint64_t* h) { return render->CreateRenderSettings(h); },
             [&](uint64_t h) { return render->DestroyRenderSettings(h); });
        make("Command", [&](uint64_t* h) { return command->CreateCommand(0, h); },
             [&](uint64_t h) { return command->DestroyCommand(h); });
    }
    ~CallerObjects()
    {
        application->DestroyApplication(live["Application"]);
        settings->DestroySettings(live["Settings"]);
        render->DestroyRenderSettings(live["RenderSettings"]);
        command->DestroyCommand(live["Command"]);
    }
};

TEST(CallerMisuse, EveryOperationAnswersABadHandleWithAHandleCode)
{
    CallerObjects objects;
    const std::vector<Call> calls = everyOperation();
    ASSERT_FALSE(calls.empty());
    for (const Call& call : calls) {
        if (!call.takesHandle) continue;
        const std::string kind = handleKind(call.noun);
        // Another kind's live handle: settings for everyone but the settings themselves.
        const uint64_t foreign = objects.live[kind == "Settings" ? "Application" : "Settings"];
        // A handle of the operation's own kind whose object is gone, where callers make
        // that kind; else a gone application's.
        const uint64_t gone = objects.gone.count(kind) ? objects.gone[kind] : objects.gone["Application"];
        const std::pair<const char*, uint64_t> handles[] = {
            {"handle 0", 0},
            {"the largest handle", std::numeric_limits<uint64_t>::max()},
            {"a handle never issued", 0x0123456789ABCDEFull},
            {"another kind's handle", foreign},
            {"a handle whose object is gone", gone},
        };
        const auto early = kAnswerBeforeTheHandle.find(call.operation);
        const std::set<int> allowed = early != kAnswerBeforeTheHandle.end()
                                          ? std::set<int>{early->second}
                                          : std::set<int>{TVLError_ObjectExpired, TVLError_UnknownHandle};
        for (const auto& [what, handle] : handles) expectAnswer(call, Filling{handle, false, false}, what, allowed);
    }
}

// An application that received one skeleton frame over TCP, and its avatar and one of
// the avatar's joints.
struct ApplicationWithAvatar {
    ITVLApplication* application = static_cast<ITVLApplication*>(lookup("ITVLApplication_4"));
    ITVLSettings* settings = static_cast<ITVLSettings*>(lookup("ITVLSettings_1"));
    ITVLAvatar* avatars = static_cast<ITVLAvatar*>(lookup("ITVLAvatar_4"));
    uint64_t handle = 0, settingsHandle = 0, avatar = 0, joint = 0;

    ApplicationWithAvatar()
    {
        TcpListener host;
        EXPECT_EQ(application->CreateApplication(&handle), TVLError_None);
        EXPECT_EQ(settings->CreateSettings(&settingsHandle), TVLError_None);
        EXPECT_EQ(settings->SetSettingsTCP("127.0.0.1", host.port(), settingsHandle), TVLError_None);
        EXPECT_EQ(application->SetApplicationSettings(settingsHandle, handle), TVLError_None);
        EXPECT_EQ(application->OpenApplication(handle), TVLError_None);
        std::optional<TcpConnection> connection = host.accept(3s);
        EXPECT_TRUE(connection);
        if (!connection) return;
        BvhFrame frame;
        frame.motion.assign(motionFloatCount(59, true), 0.5f);
        const std::vector<uint8_t> bytes = frame.bytes();
        connection->send(std::string(bytes.begin(), bytes.end()));
        EXPECT_TRUE(WaitUntil(
            [&] {
                TVLEvent_t events[8];
                uint32_t count = 8;
                application->PollApplicationNextEvent(events, &count, handle);
                for (uint32_t i = 0; i < count; ++i)
                    if (events[i].eventType == TVLEvent_AvatarUpdated) avatar = events[i].eventData.u64[0];
                return avatar != 0;
            },
            3s));
        EXPECT_EQ(avatars->GetAvatarJointByName("LeftHand", &joint, avatar), TVLError_None);
        // The network thread ends here: the probes' children inherit no thread.
        EXPECT_EQ(application->CloseApplication(handle), TVLError_None);
    }
    ~ApplicationWithAvatar() { settings->DestroySettings(settingsHandle); }
};

// Enumerations at the far end of int32_t, counts and indexes at their largest, and list
// capacities far beyond the caller's array (the library writes only the items it has),
// each with a live handle of the operation's own kind where one can be had.
TEST(CallerMisuse, ExtremeEnumerationsAndCountsAreAnsweredWithAResultCode)
{
    CallerObjects objects;
    ApplicationWithAvatar received;
    ASSERT_NE(received.avatar, 0u);
    std::map<std::string, uint64_t> live = objects.live;
    live["Avatar"] = received.avatar;
    live["Joint"] = received.joint;
    for (const Call& call : everyOperation()) {
        const std::string kind = handleKind(call.noun);
        const uint64_t own = live.count(kind) ? live[kind] : 0;
        expectAnswer(call, Filling{own, true, false}, "extreme enumerations and counts");
        expectAnswer(call, Filling{own, false, true}, "the largest list capacity");
    }
    received.application->DestroyApplication(received.handle);
}

// Once its application is destroyed, an avatar and its joints are gone with it: every
// operation on them answers "object gone" (3), and the application's own operations do
// too.
TEST(CallerMisuse, OperationsOnTheObjectsOfADestroyedApplicationAnswerObjectGone)
{
    ApplicationWithAvatar fixture;
    ASSERT_NE(fixture.avatar, 0u);
    ASSERT_NE(fixture.joint, 0u);
    ASSERT_EQ(fixture.application->DestroyApplication(fixture.handle), TVLError_None);

    const std::map<std::string, uint64_t> gone = {
        {"Application", fixture.handle}, {"Avatar", fixture.avatar}, {"Joint", fixture.joint}};
    size_t probed = 0;
    for (const Call& call : everyOperation()) {
        const auto handle = gone.find(handleKind(call.noun));
        if (handle == gone.end() || !call.takesHandle) continue;
        // Queuing a command looks at the command first, and the handle here is not one.
        const int expected = call.operation == "QueuedServerCommand" ? TVLError_UnknownHandle : TVLError_ObjectExpired;
        expectAnswer(call, Filling{handle->second, false, false}, "a handle of a destroyed application", {expected});
        ++probed;
    }
    EXPECT_GT(probed, 0u);
}

} // namespace
