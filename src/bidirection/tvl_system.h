// System information: the host's master device as its newest "MasterInfo" notification
// describes it, and the ITVLSystem operations that read it.
#pragma once

#include <Tavelin/ITVLSystem.h>

#include "bidirection/notify_handlers.h"
#include "common/handle_manager.h"

#include <mutex>
#include <string>

namespace Tavelin {

// Network thread (update) and callers' threads (getters); one per application, made
// empty with it and owned by it for its whole life, shared by each of its notification
// handlers. Callers read while the network thread replaces the payload, so mutex_
// guards the payload, whether there is one, and the two texts last handed out.
class CTVLSystem final : public NotifyBase {
public:
    class Manager;

    // No master information yet: the getters answer TVLError_NoData until the first
    // update.
    CTVLSystem();

    // Network thread. Takes `message` (a whole "Notify" message with its "MasterInfo") as
    // the new payload when there is none yet or when its "Index" differs, as a JSON value,
    // from the current payload's ("Index" missing counts as null). True when it did, which
    // means the caller should be told.
    bool update(JSON_MESSAGE message);

    uint64_t registerHandle() override;

    // The "Version" and "SerialNumber" texts of the newest payload's "MasterInfo" object.
    // The text is copied into this object, one copy per getter, and stays valid until the
    // same getter is called again on this object (from any handle). TVLError_NoData, with
    // `text` left alone, when there is no payload, "MasterInfo" is not an object or the
    // member is absent or not a string.
    ETVLError getMasterVersion(const char** text);
    ETVLError getMasterSerialNumber(const char** text);
    // The host does not list its sensor modules in this information: always
    // TVLError_NoData, nothing written.
    ETVLError getSensorModules(uint64_t* handles, uint32_t* count) const;

private:
    ETVLError readMasterText(const char* name, std::string& kept, const char** text);

    std::mutex mutex_; // guards payload_ (inherited), hasPayload_, version_, serialNumber_
    bool hasPayload_ = false;
    std::string version_;
    std::string serialNumber_;
};

// Any thread; a process-wide singleton made on first use. Handles are weak
// registrations, one per delivery; they all stay valid while the application keeps the
// object.
class CTVLSystem::Manager final : public ITVLSystem, public handle_manager<CTVLSystem> {
public:
    static Manager* get();

    ETVLError GetMasterVersion(const char** text, uint64_t handle) override;
    ETVLError GetMasterSerialNumber(const char** text, uint64_t handle) override;
    ETVLError GetSensorModules(uint64_t* handles, uint32_t* count, uint64_t handle) override;

private:
    Manager() = default;
};

} // namespace Tavelin
