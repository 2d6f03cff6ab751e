// Replays every input the receive-path fuzzer has ever failed on, as an ordinary test:
// the fuzz target itself traps when the library misbehaves.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

TEST(FuzzCorpus, EverySavedInputRunsClean)
{
    size_t replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TAVELIN_FUZZ_CORPUS)) {
        SCOPED_TRACE(entry.path().string());
        std::ifstream file(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
        ++replayed;
    }
    EXPECT_GT(replayed, 0u) << "no saved inputs in " << TAVELIN_FUZZ_CORPUS;
}
