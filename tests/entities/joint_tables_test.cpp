// The constant skeleton tables: names, both hierarchies with their offsets, the parent map
// and the host bone numbering, against the hand-written rows.
#include "entities/joint_tables.h"
#include "entities/joint_tag_queries.h"
#include "entities/skeleton_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace Tavelin {
namespace {

using skeleton_rows::kAbsent;
using skeleton_rows::kRows;

// One hierarchy under test. The pointers to members pick the Row columns that hold its parent and
// offset, so the loops below serve both hierarchies with one body. absentTag names a joint that
// has a row but no place in this hierarchy.
struct HierarchyCase {
    const char* name;
    const bvh::JointHierarchy& hierarchy;
    int32_t skeleton_rows::Row::*parent;
    int32_t skeleton_rows::Row::*offset;
    int32_t absentTag;
};

// The current hierarchy lacks Spine3 and the legacy one lacks Neck1. Each is checked again
// alongside the out-of-range values further down.
const HierarchyCase kHierarchies[] = {
    {"current", bvh::kHierarchy, &skeleton_rows::Row::currentParent, &skeleton_rows::Row::currentOffset,
     JointTag_Spine3},
    {"legacy", bvh::kLegacyHierarchy, &skeleton_rows::Row::legacyParent, &skeleton_rows::Row::legacyOffset,
     JointTag_Neck1},
};

TEST(JointTables, NamesFollowTheTagOrder)
{
    // kJoints is indexed by the tag value itself, so this checks that the name array is laid out
    // in tag order, one name per row.
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.tag);
        EXPECT_STREQ(bvh::kJoints[row.tag], row.name);
    }
}

TEST(JointTables, EachHierarchyGivesEveryJointItsParentAndOffset)
{
    for (const auto& c : kHierarchies) {
        SCOPED_TRACE(c.name);
        for (const auto& row : kRows) {
            SCOPED_TRACE(row.name);
            const int32_t parent = row.*c.parent;
            const int32_t offset = row.*c.offset;
            // kAbsent in the selected parent column marks a joint this hierarchy leaves out. Every
            // lookup must then report absence, rather than a default such as offset 0.
            if (parent == kAbsent) {
                EXPECT_FALSE(c.hierarchy.contains(row.tag));
                EXPECT_FALSE(c.hierarchy.offset(row.tag).has_value());
                EXPECT_EQ(c.hierarchy.parent(row.tag), JointTag_Invalid);
                continue;
            }
            EXPECT_TRUE(c.hierarchy.contains(row.tag));
            EXPECT_EQ(c.hierarchy.parent(row.tag), parent);
            ASSERT_TRUE(c.hierarchy.offset(row.tag).has_value());
            // Offset and tagAt must be inverses: if a joint sits at offset n, asking for offset n
            // gives that joint back.
            EXPECT_EQ(*c.hierarchy.offset(row.tag), static_cast<uint32_t>(offset));
            EXPECT_EQ(c.hierarchy.tagAt(static_cast<uint32_t>(offset)), row.tag);
        }
    }
}

// Depth-first pre-order puts a parent's children in list order at increasing offsets, so
// the rows give each child list: the rows naming that parent, sorted by offset.
TEST(JointTables, ChildListsAreInChannelOrder)
{
    for (const auto& c : kHierarchies) {
        SCOPED_TRACE(c.name);
        uint32_t parents = 0;
        uint32_t leaves = 0;
        for (const auto& parentRow : kRows) {
            SCOPED_TRACE(parentRow.name);
            std::vector<const skeleton_rows::Row*> expected;
            for (const auto& row : kRows)
                if (row.*c.parent == parentRow.tag) expected.push_back(&row);
            // Sorting by the same offset column rebuilds the order the hierarchy should report,
            // since children come at increasing offsets.
            std::sort(expected.begin(), expected.end(),
                      [&](const auto* a, const auto* b) { return a->*c.offset < b->*c.offset; });

            const auto children = c.hierarchy.children(parentRow.tag);
            ASSERT_EQ(children.size(), expected.size());
            for (uint32_t i = 0; i < children.size(); ++i) EXPECT_EQ(children[i], expected[i]->tag);
            // parents counts joints with at least one child. leaves counts joints present in this
            // hierarchy that have none, so an absent joint counts as neither.
            if (!expected.empty()) ++parents;
            if (expected.empty() && parentRow.*c.parent != kAbsent) ++leaves;
        }
        // Every present joint is one or the other: 46 with children plus 13 leaves makes the 59
        // joints that jointCount reports.
        EXPECT_EQ(c.hierarchy.parentCount(), 46u);
        EXPECT_EQ(parents, 46u);
        EXPECT_EQ(c.hierarchy.jointCount(), 59u);
        EXPECT_EQ(leaves, 13u);
    }
}

TEST(JointTables, ValuesOutsideTheTagRangeHaveNoPlaceInAHierarchy)
{
    for (const auto& c : kHierarchies) {
        SCOPED_TRACE(c.name);
        // -1 and 60 sit just past each end of the tag range, and the extremes probe overflow.
        // absentTag is inside the range but still must have no place.
        for (int32_t tag : {-1, 60, 61, 1000, INT32_MIN, INT32_MAX, c.absentTag}) {
            SCOPED_TRACE(tag);
            EXPECT_TRUE(c.hierarchy.children(tag).empty());
            EXPECT_FALSE(c.hierarchy.contains(tag));
            EXPECT_FALSE(c.hierarchy.offset(tag).has_value());
            EXPECT_EQ(c.hierarchy.parent(tag), JointTag_Invalid);
        }
        // With 59 joints the valid offsets are 0 to 58, so 59 is the first one past the end.
        for (uint32_t offset : {59u, 60u, UINT32_MAX}) EXPECT_EQ(c.hierarchy.tagAt(offset), JointTag_Invalid);
    }
}

TEST(JointTables, ParentMapFollowsTheCurrentHierarchy)
{
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        // kFlipHierarchy must hold JointTag_Invalid wherever a row's current parent is negative,
        // and the parent tag otherwise.
        const int32_t expected = row.currentParent >= 0 ? row.currentParent : JointTag_Invalid;
        EXPECT_EQ(bvh::kFlipHierarchy[row.tag], expected);
    }
}

TEST(JointTables, HostBoneNumbersMapToTheirJoints)
{
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        // Asserting before dereferencing stops this row when its host number is missing, instead
        // of reading an empty optional.
        ASSERT_TRUE(bvh::kVeltraneMap.find(row.host).has_value());
        EXPECT_EQ(*bvh::kVeltraneMap.find(row.host), row.tag);
        EXPECT_EQ(joint_tags::fromVeltrane(row.host), row.tag);
    }
}

TEST(JointTables, HostBoneNumbersWithoutAJoint)
{
    // The host's "no joint" number is in the map, as "no joint".
    ASSERT_TRUE(bvh::kVeltraneMap.find(0xFFFFFFFFu).has_value());
    EXPECT_EQ(*bvh::kVeltraneMap.find(0xFFFFFFFFu), JointTag_Invalid);
    EXPECT_EQ(joint_tags::fromVeltrane(0xFFFFFFFFu), JointTag_Invalid);

    // Host numbers 0 to 200 are scanned. A number some row uses is only counted; every other
    // number must map to no joint.
    uint32_t mapped = 0;
    for (uint32_t host = 0; host <= 200; ++host) {
        const bool isRowHost =
            std::any_of(kRows.begin(), kRows.end(), [&](const auto& row) { return row.host == host; });
        if (isRowHost) {
            ++mapped;
            continue;
        }
        SCOPED_TRACE(host);
        EXPECT_FALSE(bvh::kVeltraneMap.find(host).has_value());
        EXPECT_EQ(joint_tags::fromVeltrane(host), JointTag_Invalid);
    }
    // 60 host numbers in the range belong to rows, each counted once however many rows share it.
    EXPECT_EQ(mapped, 60u);
    for (uint32_t host : {0xFFFFFFFEu, 0x80000000u}) {
        EXPECT_FALSE(bvh::kVeltraneMap.find(host).has_value());
        EXPECT_EQ(joint_tags::fromVeltrane(host), JointTag_Invalid);
    }
    // These are spot checks. Neck1 keeps its host number even though the legacy hierarchy lacks
    // it, and 21 is a number without a joint.
    EXPECT_EQ(joint_tags::fromVeltrane(145), JointTag_Neck1);
    EXPECT_EQ(joint_tags::fromVeltrane(21), JointTag_Invalid);
}

} // namespace
} // namespace Tavelin
