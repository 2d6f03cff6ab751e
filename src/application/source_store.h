// The packages waiting between an application's network thread and its poller, by
// source, and the transport failure no caller has been told of yet.
#pragma once

#include <Tavelin/TVLTypes.h>

#include "application/package_cache.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>
#include <vector>

namespace Tavelin {

// Filled by the application's network thread (and by callers feeding bytes themselves
// while no network thread runs), read by its polling thread; owned by the application.
// Guarded as a whole: `cachesLock_` over the map of caches, `errorMutex_` over the
// pending error; each cache locks its own slots.
class SourceStore {
public:
    // Keys that name no avatar.
    static constexpr uint32_t kSensorModuleKey = 0xFFFFFFFF;
    static constexpr uint32_t kTrackerKey = 0xEEEEEEEE;
    // The hub's kinds: sensor modules, markers, PWR devices and rigid bodies, in that order.
    static constexpr uint32_t kFirstHubKey = 0x77FF0000;
    static constexpr uint32_t kLastHubKey = 0x77FF0003;
    // Whether a key names an avatar: every key but the ones above.
    static constexpr bool isAvatarKey(uint32_t key)
    {
        return key != kSensorModuleKey && key != kTrackerKey && (key < kFirstHubKey || key > kLastHubKey);
    }
    // The most avatars (skeleton or calc frames, keyed by the index the host writes in
    // them) one connection keeps. A host that sends ever new indexes, or bytes that
    // happen to read as valid frames, must not grow memory without bound; frames of
    // further indexes are dropped. Far above the performers of any stage.
    static constexpr size_t kMaxAvatarSources = 1024;

    // The caches one poll visits, in key order.
    using Snapshot = std::vector<std::pair<uint32_t, std::shared_ptr<PackageCache>>>;

    // Network thread: keeps `package` as the newest of its kind for `key`; false when it
    // is dropped because the connection keeps kMaxAvatarSources avatars already.
    template <class Package>
    bool cache(uint32_t key, std::shared_ptr<const Package> package);

    // Polling thread: replaces `out` with the caches present now. The caches are then
    // visited without the store's lock, so entities are entered with no lock held; the
    // snapshot keeps them alive even if a close empties the store meanwhile.
    void snapshot(Snapshot& out);

    // Any thread: whether some source holds a package no poll has taken yet.
    bool anyFilled();

    // Once no network thread runs: forgets every source.
    void clear();

    // Any thread: a failure no call is waiting for; a later one replaces one not yet taken.
    void reportError(ETVLError error);
    bool hasError();
    // Polling thread: the pending failure, now no longer pending.
    std::optional<ETVLError> takeError();

private:
    // Ordered by key, which is the order a poll reports its sources in: avatars by index,
    // the hub's kinds, the tracker, then the sensor modules outside any avatar.
    std::map<uint32_t, std::shared_ptr<PackageCache>> caches_;
    size_t avatarSources_ = 0; // keys of caches_ that name avatars
    std::shared_mutex cachesLock_; // guards caches_ and avatarSources_

    std::mutex errorMutex_; // guards pendingError_
    std::optional<ETVLError> pendingError_;
};

template <class Package>
bool SourceStore::cache(uint32_t key, std::shared_ptr<const Package> package)
{
    // The network thread is the only one that changes caches_ while it runs (a close
    // empties it only after the thread has ended), so it looks a key up without the
    // lock, which pollers take on every loop; it locks only to add a cache.
    auto it = caches_.find(key);
    if (it == caches_.end()) {
        std::unique_lock lock(cachesLock_);
        if (isAvatarKey(key)) {
            // Dropped without a log line (a hostile stream would flood it), but counted
            // in the application's statistics.
            if (avatarSources_ >= kMaxAvatarSources) return false;
            ++avatarSources_;
        }
        it = caches_.emplace(key, PackageCache::createEventCache()).first;
    }
    it->second->cache(std::move(package));
    return true;
}

} // namespace Tavelin
