// Runs the registered Google Benchmark functions with the display going to standard
// error, and keeps the CPU time of every repetition by function name so a program can
// pair library and baseline repetitions of the same run. Header-only; main thread.
#pragma once

#include "table_row.h"

#include <benchmark/benchmark.h>

#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace Tavelin::bench {

class RepetitionCollector final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            nanoseconds_[run.run_name.function_name].push_back(run.GetAdjustedCPUTime() *
                                                              multiplierToNs(run.time_unit));
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // CPU time per iteration of each repetition, in the order they ran.
    const std::vector<double>& nanoseconds(const std::string& name) const
    {
        static const std::vector<double> kNone;
        auto it = nanoseconds_.find(name);
        return it == nanoseconds_.end() ? kNone : it->second;
    }

    // Ratios of the i-th library repetition to the i-th baseline repetition.
    Spread ratio(const std::string& library, const std::string& baseline) const
    {
        const auto& a = nanoseconds(library);
        const auto& b = nanoseconds(baseline);
        std::vector<double> ratios;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) ratios.push_back(a[i] / b[i]);
        return spreadOf(ratios);
    }

    Spread spread(const std::string& name) const { return spreadOf(nanoseconds(name)); }

    std::string describeTime(const std::string& name) const
    {
        const Spread spread = spreadOf(nanoseconds(name));
        if (spread.median < 10000) return describe(spread, "ns", 1);
        return describe({spread.median / 1000, spread.low / 1000, spread.high / 1000, spread.count}, "us", 2);
    }

private:
    static double multiplierToNs(benchmark::TimeUnit unit)
    {
        switch (unit) {
        case benchmark::kSecond: return 1e9;
        case benchmark::kMillisecond: return 1e6;
        case benchmark::kMicrosecond: return 1e3;
        default: return 1;
        }
    }

    std::map<std::string, std::vector<double>> nanoseconds_;
};

// Parses the benchmark flags and runs every benchmark with `collector` as display.
inline void runAll(int argc, char** argv, RepetitionCollector& collector)
{
    benchmark::Initialize(&argc, argv);
    collector.SetOutputStream(&std::cerr);
    collector.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
}

} // namespace Tavelin::bench
