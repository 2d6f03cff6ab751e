// The immutable frame objects the parsers make, named by kind as they are shared between
// the network thread, the caches and the objects that read them. Never modified after
// parsing, so any thread may read them.
#pragma once

#include <memory>

namespace Tavelin {

namespace bvh { class PackageBase; }
namespace calc { class Package; }
namespace tracker { class TrackerPackage; class MessagePackage; }

using BvhPackagePtr = std::shared_ptr<const bvh::PackageBase>;
using CalcPackagePtr = std::shared_ptr<const calc::Package>;
using TrackerPackagePtr = std::shared_ptr<const tracker::TrackerPackage>;
using TrackerConfigPtr = std::shared_ptr<const tracker::MessagePackage>;

} // namespace Tavelin
