// The ITVLRecordNotify operations: check the arguments, resolve the handle, then read
// the notification; and the duplicates that keep a notification past its poll.
#include "bidirection/tvl_record_notify.h"

#include "common/abi_guard.h"

namespace Tavelin {

CTVLRecordNotify::Manager* CTVLRecordNotify::Manager::get()
{
    static Manager instance;
    return &instance;
}

namespace {

// A notification that cannot be read answers "no data", the one failure every read
// operation of this interface already documents.
Entry notificationEntry() { return Entry(TVLError_NoData); }

} // namespace

ETVLError CTVLRecordNotify::Manager::DuplicateRecordNotify(uint64_t* duplicate, uint64_t handle)
{
    return notificationEntry().needs(duplicate).run([&] {
        std::shared_ptr<CTVLRecordNotify> object;
        if (ETVLError error = resolve(handle, object)) return error;
        uint64_t made = 0;
        {
            // The registration and its owner entry appear together, so no one can hold a
            // duplicate handle that DestroyRecordNotify does not know.
            std::unique_lock lock(mutex_);
            made = handles_.insert(object);
            owners_.emplace(made, std::move(object));
        }
        *duplicate = made;
        return TVLError_None;
    });
}

ETVLError CTVLRecordNotify::Manager::RecordNotifyGetTakeName(const char** text, uint64_t handle)
{
    return notificationEntry().needs(text).on(*this, handle, [&](CTVLRecordNotify& n) { return n.getTakeName(text); });
}

ETVLError CTVLRecordNotify::Manager::RecordNotifyGetTakePath(const char** text, uint64_t handle)
{
    return notificationEntry().needs(text).on(*this, handle, [&](CTVLRecordNotify& n) { return n.getTakePath(text); });
}

ETVLError CTVLRecordNotify::Manager::RecordNotifyGetTakeSaveDir(const char** text, uint64_t handle)
{
    return notificationEntry().needs(text).on(*this, handle, [&](CTVLRecordNotify& n) {
        return n.getTakeSaveDir(text);
    });
}

ETVLError CTVLRecordNotify::Manager::RecordNotifyGetTakeFileSuffix(const char** text, uint64_t handle)
{
    return notificationEntry().needs(text).on(*this, handle, [&](CTVLRecordNotify& n) {
        return n.getTakeFileSuffix(text);
    });
}

ETVLError CTVLRecordNotify::Manager::DestroyRecordNotify(uint64_t handle)
{
    // Only duplicates are the caller's to release: an event's own handle, a released
    // duplicate and anything else are all "not a handle you own".
    return Entry(TVLError_UnknownHandle).run([&] {
        std::shared_ptr<CTVLRecordNotify> released;
        {
            std::unique_lock lock(mutex_);
            auto owner = owners_.find(handle);
            if (owner == owners_.end()) return TVLError_UnknownHandle;
            released = std::move(owner->second);
            owners_.erase(owner);
        }
        // `released` may be the last reference: the notification is freed here, with
        // the registry unlocked.
        return TVLError_None;
    });
}

} // namespace Tavelin
