// Parsing one skeleton frame against its physical floor: the frame object keeps its own
// copy of the bytes, so one allocation and one copy of the frame's length cannot be
// avoided; everything above that is the parser's own cost.
#include "bench_frame.h"
#include "repetition_collector.h"

#include "formats/bvh.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace {

using namespace Tavelin;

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

// The baseline: the same bytes into a fresh block of their size, freed again as the
// parsed frame is when the callback drops it.
void BM_AllocateAndCopy(benchmark::State& state)
{
    const std::vector<uint8_t> frame = bench::skeletonFrame();
    for (auto _ : state) {
        std::unique_ptr<uint8_t[]> copy(new uint8_t[frame.size()]);
        std::memcpy(copy.get(), frame.data(), frame.size());
        benchmark::DoNotOptimize(copy.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_AllocateAndCopy);

} // namespace

int main(int argc, char** argv)
{
    bench::RepetitionCollector collector;
    bench::runAll(argc, argv, collector);
    bench::printRatioRow("parse one frame (2.1.0.4, 59 joints, 4 rigid bodies, grounding) / allocate+copy its bytes",
                         collector.describeTime("BM_ParseFrame"), collector.describeTime("BM_AllocateAndCopy"),
                         collector.ratio("BM_ParseFrame", "BM_AllocateAndCopy"), 1.5);
    return 0;
}
