// The joint operations that take a tag instead of a joint handle, the host bone lookup and
// the skeleton text. They need no avatar, answer from the constant tables of the current
// hierarchy, and may be called from any thread.
#pragma once

#include <Tavelin/TVLJointTag.h>
#include <Tavelin/TVLTypes.h>

#include <cstdint>
#include <string>

namespace Tavelin {
namespace joint_tags {

// Stores the joint's name in `*name`, valid for the life of the library.
// TVLError_BadArgument: `name` is null or `tag` is not 0..59.
ETVLError GetJointNameByTag(const char** name, ETVLJointTag tag);

// Two-call listing of the children of `tag`, in channel order. `count` must not be null.
// For a joint with n > 0 children:
//   *count == 0: `tags` must be null; *count is set to n.
//   *count > 0: `tags` must not be null; *count < n gives TVLError_BufferTooSmall,
//     otherwise the n tags are copied to `tags` and *count is set to n.
// For a joint without children (a leaf, or Spine3, which this hierarchy lacks): with
// `tags` given, *count is set to 0; with `tags` null, *count must already be 0.
// TVLError_BadArgument for tags outside 0..59 and for every misuse above.
ETVLError GetJointChildJointTag(ETVLJointTag* tags, uint32_t* count, ETVLJointTag tag);

// Stores the parent of `tag`; JointTag_Invalid for Hips.
// TVLError_BadArgument: `parent` is null, or the tag is not part of the hierarchy
// (Spine3, values outside 0..59).
ETVLError GetJointParentJointTag(ETVLJointTag* parent, ETVLJointTag tag);

// Stores the skeleton text in `*text`, valid for the life of the library.
// TVLError_BadArgument: `text` is null.
ETVLError GetAvatarJointHierarchy(const char** text);

// The skeleton as BVH hierarchy syntax, names only (no offsets, no channels); built on first
// use and kept for the life of the library.
const std::string& AvatarJointHierarchy();

// The tag of a host bone number; JointTag_Invalid for numbers without a joint.
ETVLJointTag fromVeltrane(uint32_t host);

} // namespace joint_tags
} // namespace Tavelin
