// The ITVLApplication operations: check the arguments, resolve the handles, then run the
// application's own.
#include "application/tvl_application.h"

#include "application/tvl_settings.h"
#include "bidirection/tvl_command.h"
#include "common/abi_guard.h"
#include "render/tvl_render_settings.h"

namespace Tavelin {

namespace {

// Operations this library answers the same way for every live application: the handle
// is still checked (4 or 3 before the fixed answer).
ETVLError answerFor(const Entry& entry, uint64_t handle, ETVLError answer)
{
    return entry.on(*CTVLApplication::Manager::get(), handle, [&](CTVLApplication&) { return answer; });
}

Entry applicationEntry() { return Entry(TVLError_Unsupported); }

} // namespace

CTVLApplication::Manager* CTVLApplication::Manager::get()
{
    static Manager instance;
    return &instance;
}

ETVLError CTVLApplication::Manager::CreateApplication(uint64_t* handle)
{
    return applicationEntry().needs(handle).run([&] {
        *handle = adopt(std::make_shared<CTVLApplication>());
        return TVLError_None;
    });
}

ETVLError CTVLApplication::Manager::DestroyApplication(uint64_t handle)
{
    // The application (and its network thread) ends here unless an operation running on
    // another thread still holds it; then it ends when that operation returns. Waits
    // hold it too: they are told first, so that they return (and let it go) at once.
    return applicationEntry().run([&] {
        std::shared_ptr<CTVLApplication> application;
        if (resolve(handle, application) == TVLError_None) application->markDestroyed();
        application.reset();
        return destroy(handle);
    });
}

ETVLError CTVLApplication::Manager::SetApplicationSettings(uint64_t settings, uint64_t handle)
{
    return Entry(TVLError_BadArgument).on(*this, handle, [&](CTVLApplication& application) {
        std::shared_ptr<CTVLSettings> object;
        if (ETVLError error = CTVLSettings::Manager::get()->resolve(settings, object)) return error;
        return application.setSettings(std::move(object));
    });
}

ETVLError CTVLApplication::Manager::SetApplicationRenderSettings(uint64_t renderSettings, uint64_t handle)
{
    return Entry(TVLError_BadArgument).on(*this, handle, [&](CTVLApplication& application) {
        std::shared_ptr<CTVLRenderSettings> object;
        if (ETVLError error = CTVLRenderSettings::Manager::get()->resolve(renderSettings, object)) return error;
        application.setRenderSettings(std::move(object));
        return TVLError_None;
    });
}

ETVLError CTVLApplication::Manager::OpenApplication(uint64_t handle)
{
    return applicationEntry().on(*this, handle, [](CTVLApplication& application) { return application.open(); });
}

ETVLError CTVLApplication::Manager::EnableApplicationCacheEvents(uint64_t handle)
{
    // Caches keep only the newest frame of each source; queuing every frame is not offered.
    return answerFor(applicationEntry(), handle, TVLError_Unsupported);
}

ETVLError CTVLApplication::Manager::DisableApplicationCacheEvents(uint64_t handle)
{
    return answerFor(applicationEntry(), handle, TVLError_None);
}

ETVLError CTVLApplication::Manager::ApplicationCacheEventsIsEnabled(bool* enabled, uint64_t handle)
{
    return applicationEntry().needs(enabled).on(*this, handle, [&](CTVLApplication&) {
        *enabled = false;
        return TVLError_None;
    });
}

ETVLError CTVLApplication::Manager::CloseApplication(uint64_t handle)
{
    return applicationEntry().on(*this, handle, [](CTVLApplication& application) { return application.close(); });
}

ETVLError CTVLApplication::Manager::GetApplicationRigidBodies(uint64_t* handles, uint32_t* count, uint64_t handle)
{
    return applicationEntry().list(handles, count).on(
        *this, handle, [&](CTVLApplication& application) { return application.getRigidBodies(handles, count); });
}

ETVLError CTVLApplication::Manager::GetApplicationAvatars(uint64_t* handles, uint32_t* count, uint64_t handle)
{
    return Entry(TVLError_BadArgument).list(handles, count).on(*this, handle, [&](CTVLApplication& application) {
        return application.getAvatars(handles, count);
    });
}

ETVLError CTVLApplication::Manager::PollApplicationNextEvent(TVLEvent_t* events, uint32_t* count, uint64_t handle)
{
    return Entry(TVLError_BadArgument).list(events, count).on(*this, handle, [&](CTVLApplication& application) {
        return application.pollNextEvent(events, count);
    });
}

ETVLError CTVLApplication::Manager::GetApplicationSensorModules(uint64_t* handles, uint32_t* count, uint64_t handle)
{
    return applicationEntry().list(handles, count).on(
        *this, handle, [&](CTVLApplication& application) { return application.getSensorModules(handles, count); });
}

ETVLError CTVLApplication::Manager::GetApplicationTrackers(uint64_t* handles, uint32_t* count, uint64_t handle)
{
    return Entry(TVLError_BadArgument).list(handles, count).on(*this, handle, [&](CTVLApplication& application) {
        return application.getTrackers(handles, count);
    });
}

ETVLError CTVLApplication::Manager::QueuedServerCommand(uint64_t command, uint64_t handle)
{
    // The command comes first, so an incomplete command answers 18 whatever the
    // application handle; a destroyed one answers 3 rather than being queued silently.
    return applicationEntry().run([&] {
        std::shared_ptr<CTVLCommand> queued;
        if (ETVLError error = CTVLCommand::Manager::get()->resolve(command, queued)) return error;
        if (!queued->isComplete()) return TVLError_CommandIncomplete;
        return invoke(handle, [&](CTVLApplication& application) { return application.queuedServerCommand(queued); });
    });
}

// Events are delivered by polling only: the callback is never stored nor called, so a
// null one is no misuse, and the context is never written.
ETVLError CTVLApplication::Manager::RegisterEventHandler(TVLEventHandler_t, int64_t, uint64_t handle)
{
    return answerFor(applicationEntry(), handle, TVLError_Unsupported);
}

ETVLError CTVLApplication::Manager::UnregisterEventHandler(TVLEventHandler_t, int64_t* context, uint64_t handle)
{
    return answerFor(applicationEntry().needs(context), handle, TVLError_Unsupported);
}

ETVLError CTVLApplication::Manager::GetAppplicationSystem(uint64_t* system, uint64_t handle)
{
    // System information arrives as a notification event.
    return answerFor(applicationEntry().needs(system), handle, TVLError_Unsupported);
}

} // namespace Tavelin
