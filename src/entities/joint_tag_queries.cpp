// Tag-level joint queries over the current hierarchy, and the skeleton text.
#include "entities/joint_tag_queries.h"

#include "entities/joint_tables.h"

namespace Tavelin {
namespace joint_tags {

namespace {

// Each child of `tag` becomes a JOINT block indented 4 * (depth + 1) spaces, and its own children
// are written one level deeper. For example, Hips' children sit at 4 spaces and their children at
// 8. A joint with no children gets a single End Site line instead.
void appendChildren(std::string& text, ETVLJointTag tag, uint32_t depth)
{
    const std::string indent(4 * (depth + 1), ' ');
    const auto children = bvh::kHierarchy.children(tag);
    if (children.empty()) {
        text += indent + "End Site\n";
        return;
    }
    for (ETVLJointTag child : children) {
        text += indent + "JOINT " + bvh::kJoints[child] + "\n";
        text += indent + "{\n";
        appendChildren(text, child, depth + 1);
        text += indent + "}\n";
    }
}

// The root block is written by hand because Hips has no JOINT line of its own. Everything below it
// comes from the current hierarchy, so Spine3 never appears.
std::string buildHierarchyText()
{
    std::string text = "HIERARCHY\nROOT ";
    text += bvh::kJoints[JointTag_Hips];
    text += "\n{\n";
    appendChildren(text, JointTag_Hips, 0);
    text += "}\n";
    return text;
}

} // namespace

ETVLError GetJointNameByTag(const char** name, ETVLJointTag tag)
{
    if (!name || !isJointTag(tag)) return TVLError_BadArgument;
    *name = bvh::kJoints[tag];
    return TVLError_None;
}

ETVLError GetJointChildJointTag(ETVLJointTag* tags, uint32_t* count, ETVLJointTag tag)
{
    // A null `tags` is allowed here, so only `count` is checked before the tag.
    if (!count || !isJointTag(tag)) return TVLError_BadArgument;
    const auto children = bvh::kHierarchy.children(tag);
    // Leaves and Spine3 both land here, since children() returns an empty view for tags the
    // current hierarchy lacks.
    if (children.empty()) {
        if (!tags) return *count == 0 ? TVLError_None : TVLError_BadArgument;
        *count = 0;
        return TVLError_None;
    }
    // This is the counting call: it reports n only when no buffer is passed.
    if (*count == 0) {
        if (tags) return TVLError_BadArgument;
        *count = children.size();
        return TVLError_None;
    }
    if (!tags) return TVLError_BadArgument;
    // For example, a joint with 3 children and *count 2 gets TVLError_BufferTooSmall, and nothing
    // is written.
    if (*count < children.size()) return TVLError_BufferTooSmall;
    // The count is left as the caller gave it: callers learn the number of children from
    // the counting call, and some reuse one capacity across tags.
    for (uint32_t i = 0; i < children.size(); ++i) tags[i] = children[i];
    return TVLError_None;
}

ETVLError GetJointParentJointTag(ETVLJointTag* parent, ETVLJointTag tag)
{
    if (!parent || !isJointTag(tag)) return TVLError_BadArgument;
    // kFlipHierarchy holds a parent for every child of the current hierarchy. That leaves only
    // Hips and Spine3 to fall through.
    if (bvh::kFlipHierarchy[tag] != JointTag_Invalid) {
        *parent = bvh::kFlipHierarchy[tag];
        return TVLError_None;
    }
    // Hips is the root, so it is answered with no parent. Spine3 goes on to TVLError_BadArgument.
    if (tag == JointTag_Hips) {
        *parent = JointTag_Invalid;
        return TVLError_None;
    }
    return TVLError_BadArgument;
}

const std::string& AvatarJointHierarchy()
{
    // A function-local static is built once, even under concurrent first calls. Because the string
    // is never changed afterwards, the pointer from c_str() stays valid.
    static const std::string text = buildHierarchyText();
    return text;
}

ETVLError GetAvatarJointHierarchy(const char** text)
{
    if (!text) return TVLError_BadArgument;
    *text = AvatarJointHierarchy().c_str();
    return TVLError_None;
}

ETVLJointTag fromVeltrane(uint32_t host)
{
    // Numbers the map does not hold come back as nullopt, and value_or folds them into
    // JointTag_Invalid, the same answer kNoJoint gets.
    return bvh::kVeltraneMap.find(host).value_or(JointTag_Invalid);
}

} // namespace joint_tags
} // namespace Tavelin
