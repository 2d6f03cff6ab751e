// Handing the stored sources and the pending failure to the poller.
#include "application/source_store.h"

namespace Tavelin {

void SourceStore::snapshot(Snapshot& out)
{
    std::shared_lock lock(cachesLock_);
    // Copies the pairs under the shared lock, so the poller then visits the caches without it
    // while the shared pointers keep them alive.
    out.assign(caches_.begin(), caches_.end());
}

bool SourceStore::anyFilled()
{
    std::shared_lock lock(cachesLock_);
    for (const auto& entry : caches_)
        if (entry.second->isFilled()) return true;
    return false;
}

void SourceStore::clear()
{
    std::unique_lock lock(cachesLock_);
    caches_.clear();
    // Resetting the count lets a later connection add up to kMaxAvatarSources avatars again.
    avatarSources_ = 0;
}

void SourceStore::reportError(ETVLError error)
{
    std::lock_guard lock(errorMutex_);
    pendingError_ = error;
}

bool SourceStore::hasError()
{
    std::lock_guard lock(errorMutex_);
    return pendingError_.has_value();
}

std::optional<ETVLError> SourceStore::takeError()
{
    std::lock_guard lock(errorMutex_);
    std::optional<ETVLError> taken;
    // The swap leaves pendingError_ empty, so each failure is taken once.
    taken.swap(pendingError_);
    return taken;
}

} // namespace Tavelin
