// The per-thread reuse of frame blocks: same-size reuse, which blocks are kept, and that
// kept blocks never cross threads. Addresses are compared only while both blocks are
// allocated: a freed block's address may come back from the allocator.
#include "common/recycling_bin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

namespace {

namespace recycling = Tavelin::recycling;

// Every case starts and ends with nothing kept by the test's thread.
class RecyclingBin : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(recycling::kept(), 0u); }
    void TearDown() override
    {
        for (void* block : taken_) ::operator delete(block);
        EXPECT_EQ(recycling::kept(), 0u);
    }
    // A block freed when the case ends.
    void* take(size_t bytes) { return taken_.emplace_back(recycling::take(bytes)); }
    // Gives back a block the case took.
    void give(void* block, size_t bytes)
    {
        taken_.erase(std::find(taken_.begin(), taken_.end(), block));
        recycling::give(block, bytes);
    }

private:
    std::vector<void*> taken_;
};

TEST_F(RecyclingBin, AGivenBlockIsTakenAgainAtItsSizeOnly)
{
    void* block = take(1500);
    std::memset(block, 0x5a, 1500); // the whole block is usable
    give(block, 1500);
    EXPECT_EQ(recycling::kept(), 1u);
    EXPECT_NE(take(1496), block) << "a block is reused only at the size it was taken for";
    EXPECT_EQ(take(1500), block);
    EXPECT_EQ(recycling::kept(), 0u);
    EXPECT_NE(take(1500), block) << "a block is taken once";
}

TEST_F(RecyclingBin, KeepsOneBlockPerSizeUpToItsSlotsAndReplacesTheOldest)
{
    std::vector<void*> blocks;
    for (size_t i = 0; i <= recycling::kSlots; ++i) blocks.push_back(take(100 + i));
    for (size_t i = 0; i <= recycling::kSlots; ++i) give(blocks[i], 100 + i);
    // One more size than there are slots: the first kept gave way to the last.
    EXPECT_EQ(recycling::kept(), recycling::kSlots);
    for (size_t i = 1; i <= recycling::kSlots; ++i) EXPECT_EQ(take(100 + i), blocks[i]) << "size " << 100 + i;
    EXPECT_EQ(recycling::kept(), 0u) << "the first size was not kept";
}

TEST_F(RecyclingBin, LargeBlocksGoBackToTheAllocator)
{
    const size_t large = recycling::kLargestKept + 1;
    give(take(large), large);
    EXPECT_EQ(recycling::kept(), 0u);
}

TEST_F(RecyclingBin, ABlockGivenOnAnotherThreadIsKeptThereAndFreedWhenItEnds)
{
    void* block = recycling::take(700);
    size_t keptThere = 0;
    // Freed with that thread: the leak checker of the sanitizer build reports a block
    // left behind.
    std::thread([&] {
        recycling::give(block, 700);
        keptThere = recycling::kept();
    }).join();
    EXPECT_EQ(keptThere, 1u);
    EXPECT_EQ(recycling::kept(), 0u);
}

} // namespace
