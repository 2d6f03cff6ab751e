// How an object that keeps the newest state of a source (an avatar, and the other
// entities the stream creates) receives a package of one kind when its application is
// polled. Declared at the entities' level so that they know nothing of the caches the
// packages wait in. Called on the polling thread only.
#pragma once

#include <memory>

namespace Tavelin {

template <class Package>
class PackageHandler {
public:
    virtual void operator()(const std::shared_ptr<const Package>& package) = 0;
    virtual ~PackageHandler() = default;
};

} // namespace Tavelin
