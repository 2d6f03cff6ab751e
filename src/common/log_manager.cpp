#include "common/tvl_log.h"

#include "common/abi_guard.h"
#include "common/debug.h"

namespace Tavelin {
namespace {

// A level crosses the interface as the logging library's own number.
constexpr bool sameLevel(ETVLLogLevel ours, spdlog::level::level_enum theirs)
{
    return static_cast<int>(ours) == static_cast<int>(theirs);
}
static_assert(sameLevel(TVLLogLevel_Trace, spdlog::level::trace) &&
                  sameLevel(TVLLogLevel_Debug, spdlog::level::debug) &&
                  sameLevel(TVLLogLevel_Info, spdlog::level::info) &&
                  sameLevel(TVLLogLevel_Warn, spdlog::level::warn) &&
                  sameLevel(TVLLogLevel_Error, spdlog::level::err) &&
                  sameLevel(TVLLogLevel_Critical, spdlog::level::critical) &&
                  sameLevel(TVLLogLevel_Off, spdlog::level::off),
              "ETVLLogLevel numbers the levels as the logging library does");

// Nothing here fails once the arguments hold; should the work throw anyway, the caller
// gets the code of a request that cannot be served.
Entry logEntry() { return Entry(TVLError_Unsupported); }

} // namespace

CTVLLog::Manager* CTVLLog::Manager::get()
{
    static Manager instance;
    return &instance;
}

ETVLError CTVLLog::Manager::SetLogLevel(int32_t level)
{
    return logEntry().expects(level >= TVLLogLevel_Trace && level <= TVLLogLevel_Off).run([&] {
        debug::setLevel(static_cast<spdlog::level::level_enum>(level));
        return TVLError_None;
    });
}

ETVLError CTVLLog::Manager::SetLogCallback(TVLLogCallback_t callback, void* context)
{
    return logEntry().run([&] {
        debug::route(callback, context);
        return TVLError_None;
    });
}

ETVLError CTVLLog::Manager::GetLogLevel(int32_t* level)
{
    return logEntry().needs(level).run([&] {
        *level = static_cast<int32_t>(debug::level());
        return TVLError_None;
    });
}

} // namespace Tavelin
