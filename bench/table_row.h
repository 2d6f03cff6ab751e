// The rows of the benchmark table: the spread of repeated measurements and one
// tab-separated line per measurement on standard output, which run-bench.sh lays out.
// Header-only; main thread.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace Tavelin::bench {

struct Spread {
    double median = 0;
    double low = 0;
    double high = 0;
    size_t count = 0; // measurements behind it; 0 when the measurement failed
};

inline Spread spreadOf(std::vector<double> values)
{
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back(), n};
}

// "median (low..high) unit"; a single value has no range.
inline std::string describe(const Spread& spread, const char* unit, int decimals = 1)
{
    if (spread.count == 0) return "no data";
    char text[128];
    if (spread.low == spread.high)
        std::snprintf(text, sizeof text, "%.*f %s", decimals, spread.median, unit);
    else
        std::snprintf(text, sizeof text, "%.*f (%.*f..%.*f) %s", decimals, spread.median, decimals, spread.low,
                      decimals, spread.high, unit);
    return text;
}

// Measurement, library side, baseline side, ratio, target, verdict.
inline void printRow(const std::string& measurement, const std::string& library, const std::string& baseline,
                     const std::string& ratio, const std::string& target, const std::string& verdict)
{
    std::printf("ROW\t%s\t%s\t%s\t%s\t%s\t%s\n", measurement.c_str(), library.c_str(), baseline.c_str(),
                ratio.c_str(), target.c_str(), verdict.c_str());
    std::fflush(stdout);
}

// A ratio row judged by its median: at most `limit` (or at least, when `atLeast`).
inline void printRatioRow(const std::string& measurement, const std::string& library, const std::string& baseline,
                          const Spread& ratio, double limit, bool atLeast = false)
{
    char target[32];
    std::snprintf(target, sizeof target, "%s %.2f", atLeast ? ">=" : "<=", limit);
    const bool pass = atLeast ? ratio.median >= limit : ratio.median <= limit;
    printRow(measurement, library, baseline, describe(ratio, "x", 2), target,
             ratio.count == 0 ? "no data" : pass ? "pass" : "FAIL");
}

// A row with an absolute limit in nanoseconds, judged by its median.
inline void printTimeRow(const std::string& measurement, const Spread& nanoseconds, double limit)
{
    char target[32];
    std::snprintf(target, sizeof target, "<= %.1f ns", limit);
    printRow(measurement, describe(nanoseconds, "ns", 1), "-", "-", target,
             nanoseconds.count == 0 ? "no data" : nanoseconds.median <= limit ? "pass" : "FAIL");
}

} // namespace Tavelin::bench
