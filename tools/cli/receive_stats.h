// What `watch` and `view` show of the library's receive counts (ITVLApplicationStatistics),
// and the plain-words hint for a data mode that does not match what the host sends.
#pragma once

#include "library.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace tavelin_cli {

// The application's counts now; none when the library cannot read them.
std::optional<TVLApplicationStatistics_t> readStatistics(const Api& api, uint64_t application);

// Between two readings: whether bytes arrived and were passed over while no frame of
// the kind asked for (calc frames with `calc`, else skeleton frames) formed. Then the
// hint that says so and what to try, else null.
const char* dataModeHint(const TVLApplicationStatistics_t& before, const TVLApplicationStatistics_t& now, bool calc);

// The counts as one JSON object, named as the record's fields.
nlohmann::ordered_json statisticsJson(const TVLApplicationStatistics_t& counts);

} // namespace tavelin_cli
