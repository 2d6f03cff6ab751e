// The joint operations that take a tag: names, children, parents and the skeleton text.
#include "entities/joint_tag_queries.h"
#include "entities/skeleton_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace Tavelin {
namespace {

using joint_tags::GetAvatarJointHierarchy;
using joint_tags::GetJointChildJointTag;
using joint_tags::GetJointNameByTag;
using joint_tags::GetJointParentJointTag;
using skeleton_rows::kRows;

// No row uses this value as a tag, so an output still holding it after a call was not written by
// that call.
constexpr auto kUnset = static_cast<ETVLJointTag>(777);

// Lets the tests pass raw integers where a joint tag is expected, including ones outside the
// enumeration's tags.
ETVLJointTag tagOf(int32_t value)
{
    return static_cast<ETVLJointTag>(value);
}

TEST(JointNameByTag, NamesEveryTagAndRejectsTheRest)
{
    // Every valid tag must succeed and give the same string as its row.
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.tag);
        const char* name = nullptr;
        ASSERT_EQ(GetJointNameByTag(&name, tagOf(row.tag)), TVLError_None);
        EXPECT_STREQ(name, row.name);
    }
    // A rejected tag returns BadArgument and leaves the caller's pointer as it was, which the
    // "untouched" sentinel shows.
    for (int32_t tag : {-1, 60, 1000, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(tag);
        const char* name = "untouched";
        EXPECT_EQ(GetJointNameByTag(&name, tagOf(tag)), TVLError_BadArgument);
        EXPECT_STREQ(name, "untouched");
    }
    // A null output pointer is rejected even for a valid tag.
    EXPECT_EQ(GetJointNameByTag(nullptr, JointTag_Hips), TVLError_BadArgument);
}

TEST(JointNameByTag, NamePointerStaysTheSame)
{
    const char* first = nullptr;
    const char* second = nullptr;
    ASSERT_EQ(GetJointNameByTag(&first, JointTag_Spine3), TVLError_None);
    ASSERT_EQ(GetJointNameByTag(&second, JointTag_Spine3), TVLError_None);
    // Both calls return the same address, so the name is not rebuilt on each call.
    EXPECT_EQ(first, second);
}

// Describes one call to GetJointChildJointTag. withArray chooses between the test array and null,
// countIn is the count passed in, countOut the count expected back, and result the return code.
struct ChildCase {
    const char* name;
    int32_t tag;
    bool withArray;
    uint32_t countIn;
    ETVLError result;
    uint32_t countOut;
    std::vector<ETVLJointTag> written; // the array's leading entries after the call; the rest untouched
};

TEST(JointChildJointTag, FollowsTheTwoCallPattern)
{
    // Worked cases for RightHand, which has five children. A count of 3 returns BufferTooSmall,
    // writes nothing and keeps 3. A count of 5 fills all five. A count of 8 also fills five but
    // leaves the count at 8. A leaf given an array gets success with its count set to 0.
    // BadArgument comes back for a null array with a nonzero count, for an array with count 0 on a
    // joint with children, and for a tag outside the range, which also keeps the count.
    const std::vector<ETVLJointTag> rightHandChildren = {JointTag_RightHandThumb1, JointTag_RightInHandIndex,
                                                         JointTag_RightInHandMiddle, JointTag_RightInHandRing,
                                                         JointTag_RightInHandPinky};
    const std::vector<ETVLJointTag> none;
    // Spine3 is not in the current hierarchy, yet it answers like a leaf: success and count 0.
    const ChildCase cases[] = {
        {"count of Hips", JointTag_Hips, false, 0, TVLError_None, 3, none},
        {"children of Hips", JointTag_Hips, true, 3, TVLError_None, 3,
         {JointTag_RightUpLeg, JointTag_LeftUpLeg, JointTag_Spine}},
        {"count of RightHand", JointTag_RightHand, false, 0, TVLError_None, 5, none},
        {"RightHand into 3", JointTag_RightHand, true, 3, TVLError_BufferTooSmall, 3, none},
        {"RightHand into 5", JointTag_RightHand, true, 5, TVLError_None, 5, rightHandChildren},
        {"RightHand into 8 leaves the count", JointTag_RightHand, true, 8, TVLError_None, 8, rightHandChildren},
        {"Spine2 in the current hierarchy", JointTag_Spine2, true, 3, TVLError_None, 3,
         {JointTag_Neck, JointTag_RightShoulder, JointTag_LeftShoulder}},
        {"Neck leads to Neck1", JointTag_Neck, true, 1, TVLError_None, 1, {JointTag_Neck1}},
        {"array with count 0", JointTag_Hips, true, 0, TVLError_BadArgument, 0, none},
        {"no array with a count", JointTag_Hips, false, 3, TVLError_BadArgument, 3, none},
        {"count of a leaf", JointTag_RightFoot, false, 0, TVLError_None, 0, none},
        {"leaf with an array", JointTag_RightFoot, true, 4, TVLError_None, 0, none},
        {"leaf with an array and count 0", JointTag_LeftHandPinky3, true, 0, TVLError_None, 0, none},
        {"leaf without array but a count", JointTag_Head, false, 2, TVLError_BadArgument, 2, none},
        {"Spine3 has no children here", JointTag_Spine3, true, 4, TVLError_None, 0, none},
        {"count of Spine3", JointTag_Spine3, false, 0, TVLError_None, 0, none},
        {"tag 60", 60, false, 0, TVLError_BadArgument, 0, none},
        {"tag -1", -1, true, 4, TVLError_BadArgument, 4, none},
        {"tag INT32_MIN", INT32_MIN, true, 4, TVLError_BadArgument, 4, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every entry starts as kUnset, so after the call the entries past the written ones, and
        // all entries after a failed call, must still equal it.
        std::array<ETVLJointTag, 8> tags;
        tags.fill(kUnset);
        uint32_t count = c.countIn;
        // The array is passed only when the case asks for it, so size queries see a null pointer.
        EXPECT_EQ(GetJointChildJointTag(c.withArray ? tags.data() : nullptr, &count, tagOf(c.tag)), c.result);
        EXPECT_EQ(count, c.countOut);
        for (size_t i = 0; i < tags.size(); ++i)
            EXPECT_EQ(tags[i], i < c.written.size() ? c.written[i] : kUnset) << "entry " << i;
    }
}

TEST(JointChildJointTag, NullCountIsRejected)
{
    // The count pointer is required whatever the array and the joint, and the rejected call writes
    // nothing into the array.
    std::array<ETVLJointTag, 8> tags;
    tags.fill(kUnset);
    EXPECT_EQ(GetJointChildJointTag(tags.data(), nullptr, JointTag_Hips), TVLError_BadArgument);
    EXPECT_EQ(GetJointChildJointTag(nullptr, nullptr, JointTag_RightFoot), TVLError_BadArgument);
    EXPECT_EQ(tags[0], kUnset);
}

struct ParentCase {
    int32_t tag;
    ETVLError result;
    ETVLJointTag parent;
};

TEST(JointParentJointTag, AnswersFromTheCurrentHierarchy)
{
    // The parent comes from the current hierarchy. The root Hips succeeds with JointTag_Invalid.
    // Spine3, absent there, is rejected like an out-of-range tag and leaves the output at kUnset.
    const ParentCase cases[] = {
        {JointTag_Hips, TVLError_None, JointTag_Invalid},
        {JointTag_Head, TVLError_None, JointTag_Neck1},
        {JointTag_Neck1, TVLError_None, JointTag_Neck},
        {JointTag_Neck, TVLError_None, JointTag_Spine2},
        {JointTag_LeftShoulder, TVLError_None, JointTag_Spine2},
        {JointTag_RightUpLeg, TVLError_None, JointTag_Hips},
        {JointTag_RightHandPinky3, TVLError_None, JointTag_RightHandPinky2},
        {JointTag_LeftInHandIndex, TVLError_None, JointTag_LeftHand},
        {JointTag_Spine3, TVLError_BadArgument, kUnset},
        {-1, TVLError_BadArgument, kUnset},
        {60, TVLError_BadArgument, kUnset},
        {INT32_MAX, TVLError_BadArgument, kUnset},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        ETVLJointTag parent = kUnset;
        EXPECT_EQ(GetJointParentJointTag(&parent, tagOf(c.tag)), c.result);
        EXPECT_EQ(parent, c.parent);
    }
    EXPECT_EQ(GetJointParentJointTag(nullptr, JointTag_Head), TVLError_BadArgument);
}

// A query that lists a child must name the same parent back, for every joint.
TEST(JointParentJointTag, AgreesWithTheChildQuery)
{
    uint32_t children_seen = 0;
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        std::array<ETVLJointTag, 8> tags{};
        uint32_t count = 0;
        // The null-array call only sizes the list. Joints without children are skipped before the
        // filling call.
        ASSERT_EQ(GetJointChildJointTag(nullptr, &count, tagOf(row.tag)), TVLError_None);
        if (count == 0) continue;
        ASSERT_EQ(GetJointChildJointTag(tags.data(), &count, tagOf(row.tag)), TVLError_None);
        for (uint32_t i = 0; i < count; ++i) {
            ETVLJointTag parent = kUnset;
            ASSERT_EQ(GetJointParentJointTag(&parent, tags[i]), TVLError_None);
            EXPECT_EQ(parent, row.tag);
            ++children_seen;
        }
    }
    // 58 children in all: each of the current hierarchy's 59 joints except the root is listed once
    // under its parent.
    EXPECT_EQ(children_seen, 58u);
}

std::vector<std::string> linesOf(const std::string& text)
{
    // std::getline drops each '\n', and a final newline produces no empty last line.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string hierarchyText()
{
    const char* text = nullptr;
    EXPECT_EQ(GetAvatarJointHierarchy(&text), TVLError_None);
    // A null result becomes an empty string, so the checks that follow fail instead of building a
    // string from null.
    return text ? text : "";
}

TEST(AvatarJointHierarchy, BeginsWithTheRootAndTheRightLeg)
{
    // The root's children come in channel order with RightUpLeg first. Each nesting level adds
    // four spaces of indentation.
    const std::string expected_start = "HIERARCHY\n"
                                       "ROOT Hips\n"
                                       "{\n"
                                       "    JOINT RightUpLeg\n"
                                       "    {\n"
                                       "        JOINT RightLeg\n"
                                       "        {\n"
                                       "            JOINT RightFoot\n"
                                       "            {\n"
                                       "                End Site\n"
                                       "            }\n"
                                       "        }\n"
                                       "    }\n"
                                       "    JOINT LeftUpLeg\n";
    // The last leaf, LeftHandPinky3, sits eleven joints below Hips; every block then closes.
    std::string expected_end = std::string(44, ' ') + "JOINT LeftHandPinky3\n" + std::string(44, ' ') + "{\n" +
                               std::string(48, ' ') + "End Site\n";
    // Twelve closing braces, from indent 44 down to 0. The first closes LeftHandPinky3's own
    // block; the other eleven close its ancestors' blocks, ending with Hips at indent 0.
    for (int indent = 44; indent >= 0; indent -= 4) expected_end += std::string(indent, ' ') + "}\n";
    const std::string text = hierarchyText();
    EXPECT_EQ(text.substr(0, expected_start.size()), expected_start);
    // This guards the substr below, which would throw if the text were shorter than the expected
    // ending.
    ASSERT_GE(text.size(), expected_end.size());
    EXPECT_EQ(text.substr(text.size() - expected_end.size()), expected_end);
    // Lines end in a bare '\n', never in "\r\n".
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

// Reads the text back as a tree: every line indented by four spaces per open brace, every
// joint hanging below the joint whose block it sits in, in channel order, and an
// "End Site" exactly in the blocks of joints without children.
TEST(AvatarJointHierarchy, DescribesTheCurrentSkeleton)
{
    const auto lines = linesOf(hierarchyText());
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "HIERARCHY");
    EXPECT_EQ(lines[1], "ROOT Hips");

    std::map<std::string, int32_t> tagByName;
    for (const auto& row : kRows) tagByName[row.name] = row.tag;

    std::vector<int32_t> open = {};     // joints whose blocks enclose the current line
    // Starts as Hips because the loop begins after the "ROOT Hips" line, so the first "{" opens
    // the root's block.
    int32_t last_joint = JointTag_Hips; // the joint whose block the next "{" opens
    std::vector<int32_t> order = {JointTag_Hips};
    std::map<int32_t, int32_t> parentOf;
    std::vector<int32_t> end_sites;
    for (size_t i = 2; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        const std::string& line = lines[i];
        const size_t indent = line.find_first_not_of(' ');
        ASSERT_NE(indent, std::string::npos);
        const std::string content = line.substr(indent);
        // A closing brace sits at the depth of the block it closes, one less than the open count
        // before the pop. For example, the first "{" has no open blocks and indent 0, and the
        // "JOINT RightUpLeg" after it has one open block and indent 4.
        const size_t depth = content == "}" ? open.size() - 1 : open.size();
        EXPECT_EQ(indent, 4 * depth);
        if (content == "{") {
            open.push_back(last_joint);
        } else if (content == "}") {
            ASSERT_FALSE(open.empty());
            open.pop_back();
        } else if (content == "End Site") {
            ASSERT_FALSE(open.empty());
            end_sites.push_back(open.back());
        } else {
            // rfind from position 0 tests that the line starts with "JOINT ". Any other line that
            // is not a brace or End Site fails here.
            ASSERT_EQ(content.rfind("JOINT ", 0), 0u);
            ASSERT_FALSE(open.empty());
            const auto found = tagByName.find(content.substr(6));
            ASSERT_NE(found, tagByName.end());
            last_joint = found->second;
            EXPECT_EQ(parentOf.count(last_joint), 0u) << "listed twice";
            // A JOINT line's parent is the joint whose block is innermost at that point.
            parentOf[last_joint] = open.back();
            order.push_back(last_joint);
        }
    }
    EXPECT_TRUE(open.empty());

    // order lists joints in the text's order, so index n should hold the joint at offset n, with
    // Hips at 0.
    ASSERT_EQ(order.size(), 59u); // the root plus 58 JOINT lines
    EXPECT_EQ(end_sites.size(), 13u);
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        // A negative current offset marks the joint the current hierarchy leaves out, which must
        // not appear in the text.
        if (row.currentOffset < 0) {
            EXPECT_EQ(parentOf.count(row.tag), 0u);
            continue;
        }
        EXPECT_EQ(order[row.currentOffset], row.tag);
        if (row.tag != JointTag_Hips) {
            EXPECT_EQ(parentOf[row.tag], row.currentParent);
        }
        // A joint is a leaf exactly when no row names it as its current parent, and only a leaf's
        // block holds an End Site, exactly one.
        const bool is_leaf = std::none_of(kRows.begin(), kRows.end(),
                                          [&](const auto& other) { return other.currentParent == row.tag; });
        EXPECT_EQ(std::count(end_sites.begin(), end_sites.end(), row.tag), is_leaf ? 1 : 0);
    }
}

TEST(AvatarJointHierarchy, TextIsBuiltOnceAndKept)
{
    const char* first = nullptr;
    const char* second = nullptr;
    ASSERT_EQ(GetAvatarJointHierarchy(&first), TVLError_None);
    ASSERT_EQ(GetAvatarJointHierarchy(&second), TVLError_None);
    // The second call returns the same pointer, so the text is made once and kept for later calls.
    EXPECT_EQ(first, second);
    EXPECT_EQ(GetAvatarJointHierarchy(nullptr), TVLError_BadArgument);
}

} // namespace
} // namespace Tavelin
