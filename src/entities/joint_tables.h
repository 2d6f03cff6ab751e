// The constant skeleton tables: joint names, the current and legacy hierarchies with their
// depth-first channel offsets, the parent map and the host's bone numbering.
// Read-only from every thread. All tables are constant-initialised, so they are usable
// before any dynamic initialisation runs and no initialisation order matters.
#pragma once

#include <Tavelin/TVLJointTag.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>

namespace Tavelin {

// Every range check on a tag uses this bound.
inline constexpr uint32_t kJointTagCount = 60;

// Whether `tag` names one of the 60 joints. Taken as unsigned, so -1 and every other
// negative value are out of range.
constexpr bool isJointTag(int32_t tag)
{
    return static_cast<uint32_t>(tag) < kJointTagCount;
}

namespace bvh {

// Joint names indexed by tag; the pointers stay valid for the life of the library.
extern const std::array<const char*, kJointTagCount> kJoints;

// One skeleton hierarchy: a map from each parent tag to its ordered child tags, with the
// parent of every child and the depth-first pre-order offset of every joint (children in
// list order), which is where a joint's channels sit in a BVH frame's motion block.
class JointHierarchy {
public:
    static constexpr uint32_t kMaxChildren = 5;

    // One parent and its children, in the order their channels are stored.
    struct Entry {
        constexpr Entry() : parent(JointTag_Invalid) {}
        constexpr Entry(ETVLJointTag parent_tag, std::initializer_list<ETVLJointTag> child_tags)
            : parent(parent_tag)
        {
            for (ETVLJointTag child : child_tags) {
                if (count == kMaxChildren) throw "a joint has at most five children";
                children[count++] = child;
            }
        }

        ETVLJointTag parent;
        std::array<ETVLJointTag, kMaxChildren> children{};
        uint32_t count = 0;
    };

    // A view of one parent's child list; it points into the (static) hierarchy.
    class Children {
    public:
        constexpr Children() = default;
        constexpr Children(const ETVLJointTag* first, uint32_t count) : first_(first), count_(count) {}
        const ETVLJointTag* begin() const { return first_; }
        const ETVLJointTag* end() const { return first_ + count_; }
        uint32_t size() const { return count_; }
        bool empty() const { return count_ == 0; }
        ETVLJointTag operator[](uint32_t i) const { return first_[i]; }

    private:
        const ETVLJointTag* first_ = nullptr;
        uint32_t count_ = 0;
    };

    // Fails constant evaluation (a compile error for the constexpr tables) when a child is
    // listed twice, a tag is out of range, or a listed parent is not reachable from Hips.
    template <std::size_t N>
    constexpr explicit JointHierarchy(const std::array<Entry, N>& entries)
    {
        for (uint32_t tag = 0; tag < kJointTagCount; ++tag) {
            parent_[tag] = JointTag_Invalid;
            offset_[tag] = -1;
            order_[tag] = JointTag_Invalid;
        }
        for (const Entry& entry : entries) {
            if (!isJointTag(entry.parent) || count_[entry.parent] != 0 || entry.count == 0)
                throw "each parent is listed once, with at least one child";
            children_[entry.parent] = entry.children;
            count_[entry.parent] = entry.count;
            for (uint32_t i = 0; i < entry.count; ++i) {
                const ETVLJointTag child = entry.children[i];
                if (!isJointTag(child) || child == JointTag_Hips || parent_[child] != JointTag_Invalid)
                    throw "each joint but the root has exactly one parent";
                parent_[child] = entry.parent;
            }
            ++parentCount_;
        }
        number(JointTag_Hips);
        for (const Entry& entry : entries)
            if (offset_[entry.parent] < 0) throw "every parent hangs below the root";
    }

    // The children of `tag` in list order; empty for leaves, for tags this hierarchy lacks
    // and for values outside 0..59.
    Children children(int32_t tag) const
    {
        if (!isJointTag(tag)) return {};
        return {children_[tag].data(), count_[tag]};
    }

    // Whether the joint is part of this hierarchy.
    constexpr bool contains(int32_t tag) const { return isJointTag(tag) && offset_[tag] >= 0; }

    // The parent of `tag`; JointTag_Invalid for the root and for tags this hierarchy lacks.
    constexpr ETVLJointTag parent(int32_t tag) const
    {
        return isJointTag(tag) ? parent_[tag] : JointTag_Invalid;
    }

    // The depth-first offset of `tag`, or nothing for tags this hierarchy lacks.
    constexpr std::optional<uint32_t> offset(int32_t tag) const
    {
        if (!contains(tag)) return std::nullopt;
        return static_cast<uint32_t>(offset_[tag]);
    }

    // The joint at depth-first position `offset`; JointTag_Invalid at or beyond jointCount().
    constexpr ETVLJointTag tagAt(uint32_t offset) const
    {
        return offset < jointCount_ ? order_[offset] : JointTag_Invalid;
    }

    constexpr uint32_t jointCount() const { return jointCount_; }
    constexpr uint32_t parentCount() const { return parentCount_; }

private:
    constexpr void number(ETVLJointTag tag)
    {
        offset_[tag] = static_cast<int32_t>(jointCount_);
        order_[jointCount_++] = tag;
        for (uint32_t i = 0; i < count_[tag]; ++i) number(children_[tag][i]);
    }

    std::array<std::array<ETVLJointTag, kMaxChildren>, kJointTagCount> children_{};
    std::array<uint32_t, kJointTagCount> count_{};
    std::array<ETVLJointTag, kJointTagCount> parent_{};
    std::array<int32_t, kJointTagCount> offset_{};
    std::array<ETVLJointTag, kJointTagCount> order_{};
    uint32_t jointCount_ = 0;
    uint32_t parentCount_ = 0;
};

// The hierarchy of current streams: Neck1 between Neck and Head, no Spine3. Every
// tag-level query and the skeleton text use it.
extern const JointHierarchy kHierarchy;
// The hierarchy of streams with the legacy-hierarchy flag: Spine3 above Neck and the
// shoulders, no Neck1.
extern const JointHierarchy kLegacyHierarchy;

// The parent of each child of the current hierarchy, indexed by tag; JointTag_Invalid for
// tags that are no child there (Hips, Spine3).
extern const std::array<ETVLJointTag, kJointTagCount> kFlipHierarchy;

// The host's bone numbers (0 to 145) of the 60 joints, plus the host's "no joint" number.
class VeltraneMap {
public:
    static constexpr uint32_t kNoJoint = 0xFFFFFFFF;
    static constexpr uint32_t kHostBoneCount = 146;

    // The tag of host bone `host`: a joint tag, JointTag_Invalid for kNoJoint, nothing
    // for a number the map does not hold.
    std::optional<ETVLJointTag> find(uint32_t host) const
    {
        if (host == kNoJoint) return JointTag_Invalid;
        if (host >= kHostBoneCount || tagByHost_[host] == JointTag_Invalid) return std::nullopt;
        return tagByHost_[host];
    }

    constexpr explicit VeltraneMap(const std::array<uint32_t, kJointTagCount>& host_by_tag)
    {
        for (uint32_t host = 0; host < kHostBoneCount; ++host) tagByHost_[host] = JointTag_Invalid;
        for (uint32_t tag = 0; tag < kJointTagCount; ++tag) {
            const uint32_t host = host_by_tag[tag];
            if (host >= kHostBoneCount || tagByHost_[host] != JointTag_Invalid)
                throw "each joint has its own host bone number below 146";
            tagByHost_[host] = static_cast<ETVLJointTag>(tag);
        }
    }

private:
    std::array<ETVLJointTag, kHostBoneCount> tagByHost_{};
};

// Used for the joint a rigid body is attached to, where a number not in the map is an error.
extern const VeltraneMap kVeltraneMap;

} // namespace bvh
} // namespace Tavelin
