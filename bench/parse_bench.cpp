// Parsing one frame of each kind against its physical floor: a parsed frame keeps its own
// copy of the bytes (or of the values decoded from them), so one allocation and one copy
// of the frame's length cannot be avoided; everything above that is the parser's own.
#include "bench_frame.h"
#include "repetition_collector.h"

#include "formats/bvh.h"
#include "formats/ondra_package.h"
#include "formats/tracker_package.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace {

using namespace Tavelin;

// A hub frame of the four kinds as a studio sends it: 4 sensor modules, 2 rigid bodies,
// 6 markers and 3 PWR devices.
std::vector<uint8_t> hubFrame()
{
    test::HubFrame frame;
    frame.timestamp = 16667;
    const auto section = [](uint8_t type, uint32_t count, size_t floats) {
        test::HubSection s;
        s.type = type;
        for (uint32_t id = 1; id <= count; ++id) {
            test::HubItem item;
            item.id = id;
            for (size_t k = 0; k < floats; ++k) item.values.push_back(0.25f * static_cast<float>(k + id));
            item.status = 1;
            s.items.push_back(item);
        }
        return s;
    };
    frame.sections = {section(test::kHubImu, 4, 10), section(test::kHubRigidBody, 2, 11),
                      section(test::kHubMarker, 6, 3), section(test::kHubPwr, 3, 7)};
    return frame.bytes();
}

// A tracker frame of 8 devices.
std::vector<uint8_t> trackerFrame()
{
    test::TrackerFrame frame;
    frame.timeCode = 12.5;
    for (int32_t id = 1; id <= 8; ++id)
        frame.records.push_back({id, {10.0f * id, 120.0f, -5.0f * id}, {1.0f * id, 90.0f - id, 3.0f}});
    return frame.bytes();
}

// The baseline of every parse: the same bytes into a fresh block of their size, freed
// again as the parsed frame is when the callback drops it.
void allocateAndCopy(benchmark::State& state, const std::vector<uint8_t>& frame)
{
    for (auto _ : state) {
        std::unique_ptr<uint8_t[]> copy(new uint8_t[frame.size()]);
        std::memcpy(copy.get(), frame.data(), frame.size());
        benchmark::DoNotOptimize(copy.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size()));
}

void BM_ParseFrame(benchmark::State& state)
{
    const std::vector<uint8_t> frame = bench::skeletonFrame();
    benchmark::IterationCount delivered = 0;
    bvh::PackageParser parser([&](std::shared_ptr<const bvh::PackageBase> package) {
        benchmark::DoNotOptimize(package.get());
        ++delivered;
    });
    for (auto _ : state) {
        const uint32_t consumed = parser.parse(frame.data(), frame.size());
        benchmark::DoNotOptimize(consumed);
    }
    if (delivered != state.iterations()) state.SkipWithError("the parser refused the frame");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_ParseFrame);

void BM_AllocateAndCopy(benchmark::State& state) { allocateAndCopy(state, bench::skeletonFrame()); }
BENCHMARK(BM_AllocateAndCopy);

// Hub frames become one package per section, each holding its items decoded.
void BM_ParseHubFrame(benchmark::State& state)
{
    const std::vector<uint8_t> frame = hubFrame();
    benchmark::IterationCount packages = 0;
    const auto count = [&](const auto& package) {
        benchmark::DoNotOptimize(package.get());
        ++packages;
    };
    const ondra::Parser parser(count, count, count, count);
    for (auto _ : state) {
        const uint32_t consumed = parser.unpack(frame.data(), frame.size());
        benchmark::DoNotOptimize(consumed);
    }
    if (packages != 4 * state.iterations()) state.SkipWithError("the parser refused the hub frame");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_ParseHubFrame);

// A hub frame gives one package per section, so its floor is one block per section:
// the section's bytes into a fresh block of their size.
void BM_AllocateAndCopyHubFrame(benchmark::State& state)
{
    const std::vector<uint8_t> frame = hubFrame();
    const size_t sections[] = {11 + 4 * 44, 11 + 2 * 48, 11 + 6 * 16, 11 + 3 * 36};
    for (auto _ : state) {
        size_t at = 32;
        for (size_t bytes : sections) {
            std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes]);
            std::memcpy(copy.get(), frame.data() + at, bytes);
            benchmark::DoNotOptimize(copy.get());
            benchmark::ClobberMemory();
            at += bytes;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_AllocateAndCopyHubFrame);

void BM_ParseTrackerFrame(benchmark::State& state)
{
    const std::vector<uint8_t> frame = trackerFrame();
    benchmark::IterationCount delivered = 0;
    tracker::TrackerPackageParser parser([&](std::shared_ptr<const tracker::TrackerPackage> package) {
        benchmark::DoNotOptimize(package.get());
        ++delivered;
    });
    for (auto _ : state) {
        const uint32_t consumed = parser.parse(frame.data(), frame.size());
        benchmark::DoNotOptimize(consumed);
    }
    if (delivered != state.iterations()) state.SkipWithError("the parser refused the tracker frame");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_ParseTrackerFrame);

void BM_AllocateAndCopyTrackerFrame(benchmark::State& state) { allocateAndCopy(state, trackerFrame()); }
BENCHMARK(BM_AllocateAndCopyTrackerFrame);

} // namespace

int main(int argc, char** argv)
{
    bench::RepetitionCollector collector;
    bench::runAll(argc, argv, collector);
    bench::printRatioRow("parse one frame (2.1.0.4, 59 joints, 4 rigid bodies, grounding) / allocate+copy its bytes",
                         collector.describeTime("BM_ParseFrame"), collector.describeTime("BM_AllocateAndCopy"),
                         collector.ratio("BM_ParseFrame", "BM_AllocateAndCopy"), 1.0);
    bench::printRatioRow("parse one hub frame (4 sensor modules, 2 rigid bodies, 6 markers, 3 PWR) / allocate+copy each section",
                         collector.describeTime("BM_ParseHubFrame"), collector.describeTime("BM_AllocateAndCopyHubFrame"),
                         collector.ratio("BM_ParseHubFrame", "BM_AllocateAndCopyHubFrame"), 3.0);
    bench::printRatioRow("parse one tracker frame (8 devices) / allocate+copy its bytes",
                         collector.describeTime("BM_ParseTrackerFrame"),
                         collector.describeTime("BM_AllocateAndCopyTrackerFrame"),
                         collector.ratio("BM_ParseTrackerFrame", "BM_AllocateAndCopyTrackerFrame"), 3.0);
    return 0;
}
