// System information: keeping the newest master description and reading its texts.
#include "bidirection/tvl_system.h"

#include "bidirection/json_members.h"

namespace Tavelin {

CTVLSystem::CTVLSystem() : NotifyBase(TVLNotify_SystemUpdated, nullptr) {}

namespace {

// A missing "Index" compares as null, so two messages without one count as the same.
const JSON_MESSAGE& indexOf(const JSON_MESSAGE& message)
{
    static const JSON_MESSAGE kNull;
    const JSON_MESSAGE* index = bidirection::member(message, "Index");
    return index ? *index : kNull;
}

} // namespace

bool CTVLSystem::update(JSON_MESSAGE message)
{
    {
        std::lock_guard lock(mutex_);
        // Compared with the newest payload, not the first: the host numbers each change,
        // and a return to an earlier number is a change too.
        if (hasPayload_ && indexOf(message) == indexOf(payload_)) return false;
        payload_.swap(message);
        hasPayload_ = true;
    }
    // `message` now holds the replaced payload, freed here with the lock released.
    return true;
}

uint64_t CTVLSystem::registerHandle()
{
    return Manager::get()->registerObject(std::static_pointer_cast<CTVLSystem>(shared_from_this()));
}

ETVLError CTVLSystem::readMasterText(const char* name, std::string& kept, const char** text)
{
    std::lock_guard lock(mutex_);
    if (!hasPayload_) return TVLError_NoData;
    const JSON_MESSAGE* master = bidirection::member(payload_, "MasterInfo");
    const std::string* value = master ? bidirection::stringMember(*master, name) : nullptr;
    if (!value) return TVLError_NoData;
    // The payload may be replaced by the next update, so the caller gets a copy that
    // only the next read of the same text replaces.
    kept = *value;
    *text = kept.c_str();
    return TVLError_None;
}

ETVLError CTVLSystem::getMasterVersion(const char** text) { return readMasterText("Version", version_, text); }

ETVLError CTVLSystem::getMasterSerialNumber(const char** text)
{
    return readMasterText("SerialNumber", serialNumber_, text);
}

ETVLError CTVLSystem::getSensorModules(uint64_t* /*handles*/, uint32_t* /*count*/) const { return TVLError_NoData; }

} // namespace Tavelin
