// The name index: every name of a set is found at its position, and nothing else is
// found, whatever the names' lengths (the hash reads short names by words).
#include "common/name_index.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using Tavelin::NameIndex;

// Names of every length from 0 to 40 bytes, several per length, differing in one byte
// that moves along the name, so that each of the hash's word reads has to tell them apart.
std::vector<std::string> namesOfEveryLength()
{
    std::vector<std::string> names;
    for (size_t length = 0; length <= 40; ++length)
        for (size_t at = 0; at < length || (length == 0 && at == 0); ++at) {
            std::string name(length, 'n');
            if (length) name[at] = 'X';
            names.push_back(name);
        }
    return names;
}

std::vector<std::string_view> views(const std::vector<std::string>& names)
{
    return std::vector<std::string_view>(names.begin(), names.end());
}

TEST(NameIndex, FindsEveryNameAtItsPosition)
{
    const std::vector<std::string> names = namesOfEveryLength();
    NameIndex index;
    index.assign(views(names));
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(index.find(names[i]), i) << '"' << names[i] << '"';
}

TEST(NameIndex, FindsNothingElse)
{
    const std::vector<std::string> names = {"wand", "tracker-left", "a-rather-long-device-name", "", "j7"};
    NameIndex index;
    EXPECT_EQ(index.find("wand"), NameIndex::kNotFound) << "an empty index";
    index.assign(views(names));
    for (const char* absent : {"wan", "wand ", "Wand", "tracker-lefT", "tracker-Left", "a-rather-long-device-namE",
                               "A-rather-long-device-name", "a-rather-long-device-nam", "j", "j77", " "})
        EXPECT_EQ(index.find(absent), NameIndex::kNotFound) << '"' << absent << '"';
    // Every byte counts, a zero byte included.
    const std::string zeroed("j\0" "7", 3);
    EXPECT_EQ(index.find(zeroed), NameIndex::kNotFound);
    index.clear();
    EXPECT_EQ(index.find("wand"), NameIndex::kNotFound);
}

TEST(NameIndex, OfEqualNamesTheFirstIsFound)
{
    const std::vector<std::string> names = {"b", "a", "b", "c", "a"};
    NameIndex index;
    index.assign(views(names));
    EXPECT_EQ(index.find("a"), 1u);
    EXPECT_EQ(index.find("b"), 0u);
    EXPECT_EQ(index.find("c"), 3u);
}

} // namespace
