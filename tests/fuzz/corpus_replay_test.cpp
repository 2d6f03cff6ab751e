// Replays every input each fuzz target keeps in its corpus folder (its seeds and every
// input it ever failed on), as an ordinary test: the targets trap when the library
// misbehaves, so a replay that returns is a pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// Each target's entry point, renamed when this executable compiles it (see CMakeLists.txt).
extern "C" {
int fuzz_application_receive(const uint8_t* data, size_t size);
int fuzz_bvh_frame(const uint8_t* data, size_t size);
int fuzz_calc_frame(const uint8_t* data, size_t size);
int fuzz_tracker_frame(const uint8_t* data, size_t size);
int fuzz_tracker_config(const uint8_t* data, size_t size);
int fuzz_hub_frame(const uint8_t* data, size_t size);
int fuzz_json_message(const uint8_t* data, size_t size);
int fuzz_robot_config(const uint8_t* data, size_t size);
int fuzz_session_packet(const uint8_t* data, size_t size);
int fuzz_recording_reader(const uint8_t* data, size_t size);
}

namespace {

struct Target {
    const char* corpus; // folder name under fuzz/corpus
    int (*run)(const uint8_t* data, size_t size);
};

const Target kTargets[] = {
    {"application_receive", fuzz_application_receive},
    {"bvh_frame", fuzz_bvh_frame},
    {"calc_frame", fuzz_calc_frame},
    {"tracker_frame", fuzz_tracker_frame},
    {"tracker_config", fuzz_tracker_config},
    {"hub_frame", fuzz_hub_frame},
    {"json_message", fuzz_json_message},
    {"robot_config", fuzz_robot_config},
    {"session_packet", fuzz_session_packet},
    {"recording_reader", fuzz_recording_reader},
};

class FuzzCorpus : public testing::TestWithParam<Target> {};

TEST_P(FuzzCorpus, EverySavedInputRunsClean)
{
    const std::filesystem::path folder = std::filesystem::path(TAVELIN_FUZZ_CORPUS) / GetParam().corpus;
    size_t replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        SCOPED_TRACE(entry.path().string());
        std::ifstream file(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        // Exactly sized, as the fuzzer hands its inputs, so a read past the end is caught.
        const std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() + (bytes.empty() ? 1 : 0)]);
        std::copy(bytes.begin(), bytes.end(), exact.get());
        EXPECT_EQ(GetParam().run(exact.get(), bytes.size()), 0);
        ++replayed;
    }
    EXPECT_GT(replayed, 0u) << "no saved inputs in " << folder;
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpus, testing::ValuesIn(kTargets),
                         [](const testing::TestParamInfo<Target>& info) { return std::string(info.param.corpus); });

} // namespace
