// A caller of the public interfaces for whole-library tests: one application with its
// settings, opened on loopback, polled with the size protocol. Test thread only.
#pragma once

#include <Tavelin/Tavelin.h>

#include "application/tvl_application.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace Tavelin::test {

struct Interfaces {
    ITVLApplication* application = nullptr;
    ITVLSettings* settings = nullptr;
    ITVLRenderSettings* render = nullptr;
    ITVLAvatar* avatar = nullptr;
    ITVLJoint* joint = nullptr;

    Interfaces()
    {
        void* out = nullptr;
        EXPECT_EQ(TVLGetGenericInterface("ITVLApplication_4", &out), TVLError_None);
        application = static_cast<ITVLApplication*>(out);
        EXPECT_EQ(TVLGetGenericInterface("ITVLSettings_1", &out), TVLError_None);
        settings = static_cast<ITVLSettings*>(out);
        EXPECT_EQ(TVLGetGenericInterface("ITVLRenderSettings_1", &out), TVLError_None);
        render = static_cast<ITVLRenderSettings*>(out);
        EXPECT_EQ(TVLGetGenericInterface("ITVLAvatar_4", &out), TVLError_None);
        avatar = static_cast<ITVLAvatar*>(out);
        EXPECT_EQ(TVLGetGenericInterface("ITVLJoint_4", &out), TVLError_None);
        joint = static_cast<ITVLJoint*>(out);
    }
};

class LiveApplication {
public:
    LiveApplication()
    {
        EXPECT_EQ(api.application->CreateApplication(&handle), TVLError_None);
        EXPECT_EQ(api.settings->CreateSettings(&settings), TVLError_None);
    }
    ~LiveApplication()
    {
        api.application->DestroyApplication(handle);
        api.settings->DestroySettings(settings);
    }

    // Receives on an ephemeral UDP port of 127.0.0.1; returns the port once bound.
    uint16_t openUdp()
    {
        // Port 0 is incomplete as a setting (5) but opens: the system picks the port.
        EXPECT_EQ(api.settings->SetSettingsUDPEx("127.0.0.1", 0, settings), TVLError_None);
        EXPECT_EQ(api.application->SetApplicationSettings(settings, handle), TVLError_BadArgument);
        EXPECT_EQ(api.application->OpenApplication(handle), TVLError_None);
        return boundPort();
    }

    // Opens again with the settings already attached (which keeps the avatars).
    uint16_t reopenUdp()
    {
        EXPECT_EQ(api.application->OpenApplication(handle), TVLError_None);
        return boundPort();
    }

    void openTcp(uint16_t port)
    {
        EXPECT_EQ(api.settings->SetSettingsTCP("127.0.0.1", port, settings), TVLError_None);
        EXPECT_EQ(api.application->SetApplicationSettings(settings, handle), TVLError_None);
        EXPECT_EQ(api.application->OpenApplication(handle), TVLError_None);
    }

    uint16_t boundPort()
    {
        std::shared_ptr<CTVLApplication> object;
        EXPECT_EQ(CTVLApplication::Manager::get()->resolve(handle, object), TVLError_None);
        if (!object) return 0;
        uint16_t port = 0;
        EXPECT_TRUE(WaitUntil([&] { return (port = object->localPort()) != 0; })) << "the UDP port was never bound";
        return port;
    }

    // One poll with exactly the room the library asks for.
    std::vector<TVLEvent_t> poll()
    {
        uint32_t count = 0;
        EXPECT_EQ(api.application->PollApplicationNextEvent(nullptr, &count, handle), TVLError_None);
        std::vector<TVLEvent_t> events(count);
        const ETVLError result = api.application->PollApplicationNextEvent(events.data(), &count, handle);
        EXPECT_TRUE(result == TVLError_None || result == TVLError_MoreEvents) << result;
        events.resize(count);
        return events;
    }

    // The room the next poll asks for, nothing taken: one place per waiting event and one
    // always kept for an error.
    uint32_t roomAsked()
    {
        uint32_t count = 0;
        EXPECT_EQ(api.application->PollApplicationNextEvent(nullptr, &count, handle), TVLError_None);
        return count;
    }

    // Polls until events of `type` arrive (all of one poll), or the deadline passes.
    std::vector<TVLEvent_t> pollFor(uint32_t type, std::chrono::milliseconds timeout = std::chrono::seconds(3))
    {
        std::vector<TVLEvent_t> found;
        WaitUntil(
            [&] {
                for (const TVLEvent_t& event : poll())
                    if (event.eventType == type) found.push_back(event);
                return !found.empty();
            },
            timeout);
        return found;
    }

    Interfaces api;
    uint64_t handle = 0;
    uint64_t settings = 0;
};

} // namespace Tavelin::test
