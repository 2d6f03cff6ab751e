// Notifications from the host: "Notify" messages in, TVLEvent_Notify events out, and
// reading record notifications and system information through their handles.
#include "bidirection/json_members.h"
#include "bidirection/notify_handlers.h"
#include "bidirection/tvl_record_notify.h"
#include "bidirection/tvl_system.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Tavelin;

// Written into each event's size field before delivery, to show the handler never touches it.
constexpr uint32_t kSizeMarker = 0x5A5A5A5A;
// Fills the rest of each event, so payload bytes the handler does not write stay recognisable.
constexpr uint8_t kFillByte = 0xAB;

// The kind is the first 4 payload bytes; memcpy reads it without depending on the payload's
// alignment or type.
uint32_t kindOf(const TVLEvent_t& event)
{
    uint32_t kind = 0;
    std::memcpy(&kind, event.eventData.bytes, sizeof kind);
    return kind;
}

// The handle sits in payload bytes 8 to 15, after the kind and 4 unused bytes.
uint64_t handleOf(const TVLEvent_t& event)
{
    uint64_t handle = 0;
    std::memcpy(&handle, event.eventData.bytes + 8, sizeof handle);
    return handle;
}

std::vector<uint32_t> kindsOf(const std::vector<TVLEvent_t>& events)
{
    std::vector<uint32_t> kinds;
    for (const TVLEvent_t& event : events) kinds.push_back(kindOf(event));
    return kinds;
}

// Sets Type last, so a Type among the members is overwritten.
JSON_MESSAGE notify(JSON_MESSAGE members)
{
    members["Type"] = "Notify";
    return members;
}

JSON_MESSAGE take(const char* name, const char* dir, const char* suffix)
{
    return {{"TakeName", name}, {"TakeDir", dir}, {"Suffix", suffix}};
}

// A null index leaves the Index member out entirely, which the system treats the same as an
// explicit null.
JSON_MESSAGE masterInfo(JSON_MESSAGE index, const char* serial, const char* version = "V1")
{
    JSON_MESSAGE message = notify({{"MasterInfo", {{"SerialNumber", serial}, {"Version", version}}}});
    if (!index.is_null()) message["Index"] = std::move(index);
    return message;
}

// One application's notification handler with the application's system object, polled
// the way the application polls it: count first, then deliver into the caller's array.
class Notifications : public ::testing::Test {
protected:
    struct Poll {
        ETVLError result;
        std::vector<TVLEvent_t> events;
    };

    // Hands the message to the handler as the connection would.
    void receive(JSON_MESSAGE message) { handler(message); }

    Poll poll(uint64_t capacity = 8)
    {
        // The count fixes what the next getEvents may deliver: arrivals after it wait for the
        // following count.
        handler.countEvents();
        return deliver(capacity);
    }

    // getEvents alone, into an array whose every byte the caller has set.
    Poll deliver(uint64_t capacity = 8)
    {
        // Every byte gets kFillByte, then size gets kSizeMarker, so each untouched field can be
        // checked afterwards.
        std::vector<TVLEvent_t> events(capacity);
        for (TVLEvent_t& event : events) {
            std::memset(&event, kFillByte, sizeof event);
            event.size = kSizeMarker;
        }
        EVENT_CONTEXT context{events.data(), capacity, 0};
        const ETVLError result = handler.getEvents(context);
        events.resize(context.written);
        return {result, events};
    }

    // The handle of the single event a message produces.
    uint64_t deliverOne(JSON_MESSAGE message)
    {
        receive(std::move(message));
        Poll polled = poll();
        EXPECT_EQ(polled.result, TVLError_None);
        EXPECT_EQ(polled.events.size(), 1u);
        // 0 is returned when nothing arrived; the registries answer UnknownHandle for it.
        return polled.events.empty() ? 0 : handleOf(polled.events[0]);
    }

    // Declared before handler, so the handler is built with this system object; the handler
    // accepts a null system too.
    std::shared_ptr<CTVLSystem> system = std::make_shared<CTVLSystem>();
    NotifyHandler handler{system};
    // Both registries are process-wide managers, shared by every handler and system object in the
    // test run.
    ITVLRecordNotify& records = *CTVLRecordNotify::Manager::get();
    ITVLSystem& systems = *CTVLSystem::Manager::get();
};

TEST_F(Notifications, RecordStartedReadsBackThroughItsEvent)
{
    receive(notify({{"RecordStarted", take("t1", "/data", "bvh")}}));
    EXPECT_EQ(handler.countEvents(), 1u);
    // The bracketing times show the timestamp is taken during getEvents, not when the message was
    // received.
    const double before = processorSeconds();
    Poll polled = deliver();
    const double after = processorSeconds();

    ASSERT_EQ(polled.result, TVLError_None);
    ASSERT_EQ(polled.events.size(), 1u);
    const TVLEvent_t& event = polled.events[0];
    EXPECT_EQ(event.size, kSizeMarker) << "size belongs to the caller";
    EXPECT_EQ(event.eventType, static_cast<uint32_t>(TVLEvent_Notify));
    EXPECT_GE(event.timestamp, before);
    EXPECT_LE(event.timestamp, after);
    EXPECT_EQ(kindOf(event), static_cast<uint32_t>(TVLNotify_RecordStarted));
    // The payload starts 16 bytes into the event, hence the reported offset; bytes 4 to 7 lie
    // between kind and handle, 16 onwards past the handle.
    for (int offset : {4, 5, 6, 7, 16, 40, 47}) // between the kind and the handle, and past the handle
        EXPECT_EQ(event.eventData.bytes[offset], kFillByte) << "payload byte " << 16 + offset;

    const uint64_t handle = handleOf(event);
    const char* text = nullptr;
    ASSERT_EQ(records.RecordNotifyGetTakeName(&text, handle), TVLError_None);
    EXPECT_STREQ(text, "t1");
    ASSERT_EQ(records.RecordNotifyGetTakeSaveDir(&text, handle), TVLError_None);
    EXPECT_STREQ(text, "/data");
    ASSERT_EQ(records.RecordNotifyGetTakeFileSuffix(&text, handle), TVLError_None);
    EXPECT_STREQ(text, "bvh");
    ASSERT_EQ(records.RecordNotifyGetTakePath(&text, handle), TVLError_None);
    // The path is directory, "/", name, "." and suffix: "/data" + "/" + "t1" + "." + "bvh".
    EXPECT_STREQ(text, "/data/t1.bvh");
}

TEST_F(Notifications, ACallerWhoNeverPollsKeepsOnlyTheNewestWaiting)
{
    // Ten more than the limit: t0 to t9 are dropped, and the oldest still waiting is t10.
    const size_t sent = NotifyHandler::kMaxWaiting + 10;
    for (size_t i = 0; i < sent; ++i) {
        const std::string name = "t" + std::to_string(i);
        receive(notify({{"RecordStarted", take(name.c_str(), "/d", "bvh")}}));
    }
    EXPECT_EQ(handler.countEvents(), NotifyHandler::kMaxWaiting);
    Poll polled = deliver(1);
    ASSERT_EQ(polled.events.size(), 1u);
    const char* text = nullptr;
    ASSERT_EQ(records.RecordNotifyGetTakeName(&text, handleOf(polled.events[0])), TVLError_None);
    EXPECT_STREQ(text, "t10") << "the oldest were dropped";
}

// Kinds as numbers: RecordStarted 0, RecordStoped 1, RecordFinished 2, MasterInfo 3. Member names
// are matched exactly and case-sensitively.
TEST_F(Notifications, MembersBecomeEventsInNameOrder)
{
    const JSON_MESSAGE master = {{"SerialNumber", "S1"}, {"Version", "V1"}};
    const struct {
        const char* name;
        JSON_MESSAGE message;
        std::vector<uint32_t> kinds;
    } cases[] = {
        {"started", notify({{"RecordStarted", take("a", "d", "s")}}), {0}},
        {"stopped", notify({{"RecordStoped", take("a", "d", "s")}}), {1}},
        {"finished", notify({{"RecordFinished", take("a", "d", "s")}}), {2}},
        {"master", notify({{"MasterInfo", master}, {"Index", 1}}), {3}},
        // "RecordFinished" sorts before "RecordStoped", "MasterInfo" before both.
        {"stopped and finished",
         notify({{"RecordStoped", take("a", "d", "s")}, {"RecordFinished", take("b", "d", "s")}}), {2, 1}},
        {"master and started", notify({{"RecordStarted", take("a", "d", "s")}, {"MasterInfo", master}, {"Index", 2}}),
         {3, 0}},
        {"no handled member", notify({{"RecordStarting", take("a", "d", "s")}, {"recordstarted", 1}}), {}},
        {"type only", notify(JSON_MESSAGE::object()), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The master cases use indexes 1 and then 2, because the one shared system reports an
        // index only when it differs from the last one reported.
        receive(c.message);
        EXPECT_EQ(handler.countEvents(), c.kinds.size());
        Poll polled = deliver();
        EXPECT_EQ(polled.result, TVLError_None);
        EXPECT_EQ(kindsOf(polled.events), c.kinds);
    }
}

TEST_F(Notifications, NonObjectMessageIsMalformedAndQueuesNothing)
{
    // A string, an array and null each throw before anything is queued.
    for (JSON_MESSAGE message : {JSON_MESSAGE("Notify"), JSON_MESSAGE::array({"RecordStarted"}), JSON_MESSAGE()}) {
        SCOPED_TRACE(message.dump());
        EXPECT_THROW(handler(message), bidirection::MalformedMessage);
    }
    EXPECT_EQ(handler.countEvents(), 0u);
}

TEST_F(Notifications, TakeTextsFromIncompletePayloads)
{
    // Any missing member, or one that is not a string, makes that text NoData; the path needs all
    // three texts.
    constexpr ETVLError ok = TVLError_None;
    constexpr ETVLError none = TVLError_NoData;
    const struct {
        const char* name;
        JSON_MESSAGE payload;
        ETVLError takeName, saveDir, suffix, path;
        const char* expectedPath;
    } cases[] = {
        {"no suffix", {{"TakeName", "t1"}, {"TakeDir", "/data"}}, ok, ok, none, none, nullptr},
        {"no name", {{"TakeDir", "/data"}, {"Suffix", "bvh"}}, none, ok, ok, none, nullptr},
        {"no directory", {{"TakeName", "t1"}, {"Suffix", "bvh"}}, ok, none, ok, none, nullptr},
        {"name is a number", {{"TakeName", 5}, {"TakeDir", "/data"}, {"Suffix", "bvh"}}, none, ok, ok, none, nullptr},
        {"directory is null", {{"TakeName", "t1"}, {"TakeDir", nullptr}, {"Suffix", "bvh"}}, ok, none, ok, none,
         nullptr},
        {"suffix is an object", {{"TakeName", "t1"}, {"TakeDir", "/d"}, {"Suffix", {{"a", 1}}}}, ok, ok, none, none,
         nullptr},
        {"payload is a string", "t1", none, none, none, none, nullptr},
        {"payload is an array", JSON_MESSAGE::array({"t1", "/data", "bvh"}), none, none, none, none, nullptr},
        {"payload is null", nullptr, none, none, none, none, nullptr},
        {"empty texts", take("", "", ""), ok, ok, ok, ok, "/."},
        {"unicode", take("täke", "/dätä", "bvh"), ok, ok, ok, ok, "/dätä/täke.bvh"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t handle = deliverOne(notify({{"RecordFinished", c.payload}}));
        const char* const untouched = "untouched";
        // The name, directory and suffix reads may overwrite text, so it is reset below before the
        // path read is checked.
        const char* text = untouched;
        EXPECT_EQ(records.RecordNotifyGetTakeName(&text, handle), c.takeName);
        EXPECT_EQ(records.RecordNotifyGetTakeSaveDir(&text, handle), c.saveDir);
        EXPECT_EQ(records.RecordNotifyGetTakeFileSuffix(&text, handle), c.suffix);
        text = untouched;
        EXPECT_EQ(records.RecordNotifyGetTakePath(&text, handle), c.path);
        if (c.expectedPath)
            EXPECT_STREQ(text, c.expectedPath);
        else
            EXPECT_EQ(text, untouched) << "a failed read writes nothing";
        // A failure is not remembered as success, nor a success forgotten.
        EXPECT_EQ(records.RecordNotifyGetTakePath(&text, handle), c.path);
    }
}

TEST_F(Notifications, EventHandlesLiveUntilTheNextDeliveryUnlessDuplicated)
{
    const uint64_t kept = deliverOne(notify({{"RecordStarted", take("t1", "/data", "bvh")}}));
    // Arrives after the first event was delivered, so only the next delivery carries it, and that
    // delivery releases the first event's reference.
    receive(notify({{"RecordStoped", take("t2", "/data", "bvh")}}));
    ASSERT_EQ(handler.countEvents(), 1u);
    const uint64_t dropped = handleOf(deliver().events.at(0));
    EXPECT_NE(dropped, kept) << "each delivery has its own handle";

    const char* text = nullptr;
    EXPECT_EQ(records.RecordNotifyGetTakeName(&text, kept), TVLError_ObjectExpired)
        << "released by the delivery after its own";

    uint64_t duplicate = 0;
    // A duplicate is a new handle holding its own reference, so the object outlives the event that
    // brought it.
    ASSERT_EQ(records.DuplicateRecordNotify(&duplicate, dropped), TVLError_None);
    EXPECT_NE(duplicate, 0u);
    EXPECT_NE(duplicate, dropped);
    const char* path = nullptr;
    ASSERT_EQ(records.RecordNotifyGetTakePath(&path, duplicate), TVLError_None);

    // A delivery with nothing new still releases the previous one.
    Poll empty = poll();
    EXPECT_EQ(empty.result, TVLError_None);
    EXPECT_TRUE(empty.events.empty());
    EXPECT_EQ(records.RecordNotifyGetTakeName(&text, dropped), TVLError_None) << "the duplicate keeps it alive";
    EXPECT_STREQ(path, "/data/t2.bvh") << "a text stays valid while its notification lives";

    // An event's own handle is released by the next delivery, never by the caller.
    EXPECT_EQ(records.DestroyRecordNotify(dropped), TVLError_UnknownHandle) << "an event's own handle";
    EXPECT_EQ(records.DestroyRecordNotify(duplicate), TVLError_None);
    // With the duplicate destroyed, no reference is left: both handles now read ObjectExpired.
    EXPECT_EQ(records.RecordNotifyGetTakeName(&text, duplicate), TVLError_ObjectExpired);
    EXPECT_EQ(records.RecordNotifyGetTakeName(&text, dropped), TVLError_ObjectExpired);
    EXPECT_EQ(records.DestroyRecordNotify(duplicate), TVLError_UnknownHandle) << "already released";
    // An expired handle cannot be duplicated back to life.
    EXPECT_EQ(records.DuplicateRecordNotify(&duplicate, dropped), TVLError_ObjectExpired);
}

TEST_F(Notifications, EachDuplicateKeepsItsOwnReference)
{
    const uint64_t handle = deliverOne(notify({{"RecordStarted", take("t1", "/data", "bvh")}}));
    uint64_t first = 0;
    uint64_t second = 0;
    ASSERT_EQ(records.DuplicateRecordNotify(&first, handle), TVLError_None);
    // Each duplicate is a separate handle and reference, even when made from another duplicate.
    ASSERT_EQ(records.DuplicateRecordNotify(&second, first), TVLError_None) << "a duplicate can be duplicated";
    EXPECT_NE(first, second);
    poll(); // releases the event's reference

    const char* text = nullptr;
    ASSERT_EQ(records.DestroyRecordNotify(first), TVLError_None);
    EXPECT_EQ(records.RecordNotifyGetTakeName(&text, second), TVLError_None);
    // Destroying first drops its reference, yet a read through it still succeeds while second
    // keeps the object.
    EXPECT_EQ(records.RecordNotifyGetTakeName(&text, first), TVLError_None) << "same object, still held";
    ASSERT_EQ(records.DestroyRecordNotify(second), TVLError_None);
    // Only once the last duplicate is gone does every handle of the object read ObjectExpired.
    EXPECT_EQ(records.RecordNotifyGetTakeName(&text, handle), TVLError_ObjectExpired);
}

TEST_F(Notifications, ArgumentsAreCheckedBeforeTheHandle)
{
    // One message with MasterInfo and RecordStarted gives a live handle of each registry, sorted
    // by name: system first, record second.
    JSON_MESSAGE both = masterInfo(1, "S1");
    both["RecordStarted"] = take("t1", "/data", "bvh");
    receive(both);
    Poll polled = poll();
    ASSERT_EQ(kindsOf(polled.events), (std::vector<uint32_t>{3, 0}));
    const uint64_t systemHandle = handleOf(polled.events[0]);
    const uint64_t record = handleOf(polled.events[1]);
    const char* text = nullptr;
    uint64_t out = 0;
    uint32_t count = 0;

    using Call = std::function<ETVLError(bool nullOut, uint64_t handle)>;
    // Each operation is called with a null or real output pointer and a chosen handle, so one
    // table checks every entry point in the same order.
    const struct {
        const char* name;
        Call call;
        uint64_t own;     // a live handle of the operation's kind
        uint64_t foreign; // a live handle of the other kind
    } operations[] = {
        {"DuplicateRecordNotify",
         [&](bool n, uint64_t h) { return records.DuplicateRecordNotify(n ? nullptr : &out, h); }, record,
         systemHandle},
        {"RecordNotifyGetTakeName",
         [&](bool n, uint64_t h) { return records.RecordNotifyGetTakeName(n ? nullptr : &text, h); }, record,
         systemHandle},
        {"RecordNotifyGetTakePath",
         [&](bool n, uint64_t h) { return records.RecordNotifyGetTakePath(n ? nullptr : &text, h); }, record,
         systemHandle},
        {"RecordNotifyGetTakeSaveDir",
         [&](bool n, uint64_t h) { return records.RecordNotifyGetTakeSaveDir(n ? nullptr : &text, h); }, record,
         systemHandle},
        {"RecordNotifyGetTakeFileSuffix",
         [&](bool n, uint64_t h) { return records.RecordNotifyGetTakeFileSuffix(n ? nullptr : &text, h); }, record,
         systemHandle},
        {"GetMasterVersion", [&](bool n, uint64_t h) { return systems.GetMasterVersion(n ? nullptr : &text, h); },
         systemHandle, record},
        {"GetMasterSerialNumber",
         [&](bool n, uint64_t h) { return systems.GetMasterSerialNumber(n ? nullptr : &text, h); }, systemHandle,
         record},
        {"GetSensorModules",
         [&](bool n, uint64_t h) { return systems.GetSensorModules(nullptr, n ? nullptr : &count, h); },
         systemHandle, record},
    };
    for (const auto& op : operations) {
        SCOPED_TRACE(op.name);
        // The null output is rejected before the handle is looked up: handle 0 still gives
        // BadArgument.
        EXPECT_EQ(op.call(true, 0), TVLError_BadArgument) << "null out before an unknown handle";
        EXPECT_EQ(op.call(true, op.own), TVLError_BadArgument);
        EXPECT_EQ(op.call(false, 0), TVLError_UnknownHandle);
        // Record and system handles live in separate registries; neither resolves the other's.
        EXPECT_EQ(op.call(false, op.foreign), TVLError_UnknownHandle) << "the other registry's handle";
        EXPECT_EQ(op.call(false, op.own + 8), TVLError_UnknownHandle) << "never issued";
    }
    EXPECT_EQ(records.DestroyRecordNotify(0), TVLError_UnknownHandle);
    EXPECT_EQ(records.DestroyRecordNotify(systemHandle), TVLError_UnknownHandle);
}

TEST_F(Notifications, FullArrayLeavesTheRestForTheNextPoll)
{
    for (const char* name : {"a", "b", "c"}) receive(notify({{"RecordStarted", take(name, "/d", "s")}}));
    EXPECT_EQ(handler.countEvents(), 3u);

    // Three counted, room for two: MoreEvents, and the third waits.
    Poll first = deliver(2);
    EXPECT_EQ(first.result, TVLError_MoreEvents);
    ASSERT_EQ(first.events.size(), 2u);

    // Arrivals after the count wait for the next count, so a poll sized by the count
    // delivers exactly what it counted.
    receive(notify({{"RecordStarted", take("d", "/d", "s")}}));
    // Only "c" comes; "d" arrived after the last count and waits for the next one.
    Poll second = deliver(8);
    EXPECT_EQ(second.result, TVLError_None);
    ASSERT_EQ(second.events.size(), 1u);
    const char* text = nullptr;
    ASSERT_EQ(records.RecordNotifyGetTakeName(&text, handleOf(second.events[0])), TVLError_None);
    EXPECT_STREQ(text, "c");
    // The second delivery released the first delivery's handles.
    EXPECT_EQ(records.RecordNotifyGetTakeName(&text, handleOf(first.events[1])), TVLError_ObjectExpired);

    EXPECT_EQ(handler.countEvents(), 1u);
    Poll third = deliver(8);
    ASSERT_EQ(third.events.size(), 1u);
    ASSERT_EQ(records.RecordNotifyGetTakeName(&text, handleOf(third.events[0])), TVLError_None);
    EXPECT_STREQ(text, "d");

    Poll none = deliver(0);
    // An empty array with nothing counted is not a MoreEvents case.
    EXPECT_EQ(none.result, TVLError_None) << "nothing waiting, nothing more to say";
}

TEST_F(Notifications, SystemReportsEachNewIndexWithTheNewestInformation)
{
    // Each step is compared with the last reported index, not the first; a message with an
    // unchanged index is dropped whole, so its serial number is not stored either.
    const struct {
        const char* name;
        JSON_MESSAGE message;
        bool reported;
        const char* serialAfter;
    } steps[] = {
        {"first", masterInfo(1, "S1"), true, "S1"},
        {"same index", masterInfo(1, "S2"), false, "S1"},
        {"new index", masterInfo(2, "S2"), true, "S2"},
        {"another index", masterInfo(3, "S3"), true, "S3"},
        {"back to an earlier index", masterInfo(2, "S4"), true, "S4"},
        {"same as the last, not the first", masterInfo(2, "S5"), false, "S4"},
        {"index as text", masterInfo("2", "S6"), true, "S6"},
        {"no index", masterInfo(nullptr, "S7"), true, "S7"},
        {"no index again", masterInfo(nullptr, "S8"), false, "S7"},
        {"explicit null equals no index",
         notify({{"MasterInfo", {{"SerialNumber", "S9"}}}, {"Index", nullptr}}), false, "S7"},
    };
    std::vector<uint64_t> handles;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        receive(step.message);
        Poll polled = poll();
        EXPECT_EQ(polled.result, TVLError_None);
        ASSERT_EQ(polled.events.size(), step.reported ? 1u : 0u);
        if (step.reported) {
            EXPECT_EQ(kindOf(polled.events[0]), static_cast<uint32_t>(TVLNotify_SystemUpdated));
            handles.push_back(handleOf(polled.events[0]));
        }
        // Every handle delivered so far stays valid and reads the newest information.
        for (uint64_t handle : handles) {
            const char* serial = nullptr;
            ASSERT_EQ(systems.GetMasterSerialNumber(&serial, handle), TVLError_None);
            EXPECT_STREQ(serial, step.serialAfter);
        }
    }
    const std::set<uint64_t> distinct(handles.begin(), handles.end());
    EXPECT_EQ(distinct.size(), handles.size()) << "each delivery has its own handle";
}

TEST(SystemLifetime, HandlesOutliveTheConnectionButNotTheApplication)
{
    ITVLSystem& systems = *CTVLSystem::Manager::get();
    // Shared by both handlers below, as one application keeps it across connections.
    auto system = std::make_shared<CTVLSystem>(); // the application's, for its whole life
    auto receiveAndPoll = [&](NotifyHandler& handler, JSON_MESSAGE message) {
        handler(message);
        std::vector<uint64_t> handles;
        TVLEvent_t events[4];
        handler.countEvents();
        EVENT_CONTEXT context{events, 4, 0};
        EXPECT_EQ(handler.getEvents(context), TVLError_None);
        for (uint64_t i = 0; i < context.written; ++i) handles.push_back(handleOf(events[i]));
        return handles;
    };

    auto first = std::make_unique<NotifyHandler>(system);
    const std::vector<uint64_t> handles = receiveAndPoll(*first, masterInfo(1, "S1", "V1"));
    ASSERT_EQ(handles.size(), 1u);
    // Destroying the handler leaves its system handles valid, since they follow the system object,
    // not the handler.
    first.reset(); // the connection closed

    const char* text = nullptr;
    ASSERT_EQ(systems.GetMasterVersion(&text, handles[0]), TVLError_None);
    EXPECT_STREQ(text, "V1");

    // The next connection's handler shares the object: an unchanged index is no news,
    // and the earlier handle reads what the new connection reports.
    auto second = std::make_unique<NotifyHandler>(system);
    // Index 1 was already reported through the first handler, so the second reports nothing.
    EXPECT_TRUE(receiveAndPoll(*second, masterInfo(1, "S1", "V1")).empty());
    EXPECT_EQ(receiveAndPoll(*second, masterInfo(2, "S1", "V2")).size(), 1u);
    ASSERT_EQ(systems.GetMasterVersion(&text, handles[0]), TVLError_None);
    EXPECT_STREQ(text, "V2");

    second.reset();
    // With the last owner of the system gone, its handles read ObjectExpired.
    system.reset(); // the application is gone
    EXPECT_EQ(systems.GetMasterVersion(&text, handles[0]), TVLError_ObjectExpired);
}

TEST_F(Notifications, SystemTextsOutliveAnUpdateUntilReadAgain)
{
    // A long serial number puts the text on the heap, so a later free would show under a memory
    // checker if the returned pointer were left dangling.
    const uint64_t handle = deliverOne(masterInfo(1, "first serial number, long enough to need the heap"));
    const char* before = nullptr;
    ASSERT_EQ(systems.GetMasterSerialNumber(&before, handle), TVLError_None);
    const char* version = nullptr;
    ASSERT_EQ(systems.GetMasterVersion(&version, handle), TVLError_None);

    // update returns true when the information is news; it does not invalidate the texts already
    // handed out.
    ASSERT_TRUE(system->update(masterInfo(2, "S2", "V2")));
    EXPECT_STREQ(before, "first serial number, long enough to need the heap") << "the payload went, the copy stays";
    EXPECT_STREQ(version, "V1");

    const char* after = nullptr;
    ASSERT_EQ(systems.GetMasterSerialNumber(&after, handle), TVLError_None);
    // Reading again gives the new value; only the serial number's copy is renewed, the version's
    // stays.
    EXPECT_STREQ(after, "S2");
    EXPECT_STREQ(version, "V1") << "reading one text leaves the other's copy alone";
}

TEST_F(Notifications, SystemTextsFromIncompleteInformation)
{
    const struct {
        const char* name;
        JSON_MESSAGE master;
        ETVLError version, serial;
    } cases[] = {
        {"complete", {{"SerialNumber", "S"}, {"Version", "V"}}, TVLError_None, TVLError_None},
        {"no version", {{"SerialNumber", "S"}}, TVLError_NoData, TVLError_None},
        {"no serial number", {{"Version", "V"}}, TVLError_None, TVLError_NoData},
        {"version is a number", {{"SerialNumber", "S"}, {"Version", 2}}, TVLError_NoData, TVLError_None},
        {"serial number is null", {{"SerialNumber", nullptr}, {"Version", "V"}}, TVLError_None, TVLError_NoData},
        {"master is a string", "S", TVLError_NoData, TVLError_NoData},
        {"master is an array", JSON_MESSAGE::array({"S", "V"}), TVLError_NoData, TVLError_NoData},
        {"master is null", nullptr, TVLError_NoData, TVLError_NoData},
    };
    // A fresh index per case makes every case reported.
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t handle = deliverOne(notify({{"MasterInfo", c.master}, {"Index", ++index}}));
        const char* const untouched = "untouched";
        const char* version = untouched;
        const char* serial = untouched;
        EXPECT_EQ(systems.GetMasterVersion(&version, handle), c.version);
        EXPECT_EQ(systems.GetMasterSerialNumber(&serial, handle), c.serial);
        if (c.version == TVLError_None)
            EXPECT_STREQ(version, "V");
        else
            EXPECT_EQ(version, untouched);
        if (c.serial == TVLError_None)
            EXPECT_STREQ(serial, "S");
        else
            EXPECT_EQ(serial, untouched);
    }
}

TEST_F(Notifications, EmptySystemHasNoData)
{
    auto empty = std::make_shared<CTVLSystem>();
    // A handle registered before any information arrives reads NoData for both texts.
    const uint64_t handle = empty->registerHandle();
    const char* text = nullptr;
    EXPECT_EQ(systems.GetMasterVersion(&text, handle), TVLError_NoData);
    EXPECT_EQ(systems.GetMasterSerialNumber(&text, handle), TVLError_NoData);
    EXPECT_TRUE(empty->update(notify({{"MasterInfo", {{"Version", "V"}}}})))
        << "the first information is news even without an index";
    empty.reset();
    EXPECT_EQ(systems.GetMasterVersion(&text, handle), TVLError_ObjectExpired) << "the application is gone";
}

TEST_F(Notifications, SensorModulesAreNeverReported)
{
    const uint64_t handle = deliverOne(masterInfo(1, "S1"));
    // Distinct values reveal any write into the array.
    uint64_t modules[4] = {11, 12, 13, 14};
    const struct {
        const char* name;
        uint64_t* array;
        uint32_t count;
        ETVLError expected;
    } cases[] = {
        {"array", modules, 4, TVLError_NoData},
        {"size query", nullptr, 0, TVLError_NoData},
        {"null array with a count", nullptr, 3, TVLError_BadArgument},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t count = c.count;
        EXPECT_EQ(systems.GetSensorModules(c.array, &count, handle), c.expected);
        EXPECT_EQ(count, c.count) << "nothing written";
    }
    EXPECT_EQ(modules[0], 11u);
    EXPECT_EQ(modules[3], 14u);
    uint32_t count = 0;
    // The handle check comes after the arguments, and 0 was never issued.
    EXPECT_EQ(systems.GetSensorModules(nullptr, &count, 0), TVLError_UnknownHandle);
}

TEST(NotifyHandlerWithoutSystem, IgnoresMasterInformationOnly)
{
    // Without a system, MasterInfo is ignored, yet the record member in the same message still
    // becomes an event.
    NotifyHandler handler(nullptr);
    JSON_MESSAGE message = notify({{"MasterInfo", {{"Version", "V"}}}, {"RecordStarted", take("t", "/d", "s")}});
    handler(message);
    ASSERT_EQ(handler.countEvents(), 1u);
    TVLEvent_t event{};
    EVENT_CONTEXT context{&event, 1, 0};
    EXPECT_EQ(handler.getEvents(context), TVLError_None);
    EXPECT_EQ(kindOf(event), static_cast<uint32_t>(TVLNotify_RecordStarted));
}

// The network thread writes while a caller reads, or two callers read at once: the
// three tests below run clean under the thread sanitizer only if the shared state is
// locked.
TEST_F(Notifications, UpdatesWhileCallersRead)
{
    // Index 0 is reported here; each of the 2000 updates below brings a new index, so each one is
    // reported exactly once.
    const uint64_t handle = deliverOne(masterInfo(0, "S-even"));
    std::atomic<bool> done{false};
    std::thread network([&] {
        for (int i = 1; i <= 2000; ++i) {
            JSON_MESSAGE message = masterInfo(i, i % 2 ? "S-odd, long enough to live on the heap" : "S-even");
            handler(message);
        }
        done = true;
    });
    uint64_t delivered = 0;
    // The count in the condition is what lets each deliver hand out new events; the loop ends only
    // when the writer is done and nothing is left.
    while (!done || handler.countEvents() > 0) {
        const char* serial = nullptr;
        EXPECT_EQ(systems.GetMasterSerialNumber(&serial, handle), TVLError_None);
        const std::string read = serial ? serial : "";
        EXPECT_TRUE(read == "S-even" || read == "S-odd, long enough to live on the heap") << read;
        delivered += deliver(16).events.size();
    }
    network.join();
    EXPECT_EQ(delivered, 2000u) << "every update is delivered once";
}

TEST_F(Notifications, ArrivalsWhilePollingAreNeitherLostNorReordered)
{
    constexpr int kSent = 2000;
    // Writes while the main thread polls, so counts and deliveries interleave with arrivals.
    std::thread network([&] {
        for (int i = 0; i < kSent; ++i) {
            JSON_MESSAGE message = notify({{"RecordFinished", take(std::to_string(i).c_str(), "/d", "s")}});
            handler(message);
        }
    });
    std::vector<std::string> names;
    // The deadline ends the loop if events are lost, so the test fails instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (names.size() < kSent && std::chrono::steady_clock::now() < deadline) {
        // Seven at a time forces many deliveries, each releasing the handles of the one before;
        // names are read before the next poll does that.
        for (const TVLEvent_t& event : poll(7).events) {
            const char* name = nullptr;
            EXPECT_EQ(records.RecordNotifyGetTakeName(&name, handleOf(event)), TVLError_None);
            names.push_back(name ? name : "");
        }
    }
    network.join();
    ASSERT_EQ(names.size(), static_cast<size_t>(kSent));
    for (int i = 0; i < kSent; ++i) ASSERT_EQ(names[i], std::to_string(i));
}

TEST_F(Notifications, ConcurrentFirstReadsOfOneRecord)
{
    // Many notifications, each first read by two threads at once: the texts are made on
    // first request, so the making must be locked.
    constexpr uint64_t kRecords = 200;
    for (uint64_t i = 0; i < kRecords; ++i)
        receive(notify({{"RecordStarted", take(std::to_string(i).c_str(), "/data", "bvh")}}));
    // All 200 handles stay alive, since no delivery follows this one.
    Poll polled = poll(kRecords);
    ASSERT_EQ(polled.events.size(), kRecords);

    std::vector<const char*> paths[2] = {std::vector<const char*>(kRecords), std::vector<const char*>(kRecords)};
    std::atomic<uint64_t> arrived{0};
    auto readAll = [&](std::vector<const char*>& out) {
        for (uint64_t i = 0; i < kRecords; ++i) {
            // Both threads start each record together, so that their first reads overlap.
            arrived.fetch_add(1);
            while (arrived.load() < 2 * (i + 1)) std::this_thread::yield();
            EXPECT_EQ(records.RecordNotifyGetTakePath(&out[i], handleOf(polled.events[i])), TVLError_None);
        }
    };
    std::thread first(readAll, std::ref(paths[0]));
    std::thread second(readAll, std::ref(paths[1]));
    first.join();
    second.join();
    for (uint64_t i = 0; i < kRecords; ++i) {
        // Both threads get the same pointer, so the path was made once and shared.
        EXPECT_EQ(paths[0][i], paths[1][i]) << "one text, made once";
        EXPECT_EQ(std::string(paths[0][i] ? paths[0][i] : ""), "/data/" + std::to_string(i) + ".bvh");
    }
}

} // namespace
