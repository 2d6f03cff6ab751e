// Construction of the library's loggers.
#include "common/debug.h"

#include <spdlog/sinks/stdout_color_sinks.h>

namespace Tavelin::debug {
namespace {

// Several network threads log at once, so the sink is the thread-safe variant.
std::shared_ptr<spdlog::logger> makeLogger(const char* name)
{
    auto sink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>();
    auto made = std::make_shared<spdlog::logger>(name, std::move(sink));
    made->set_level(spdlog::level::trace);
    return made;
}

} // namespace

spdlog::logger& logger()
{
    static const std::shared_ptr<spdlog::logger> instance = makeLogger("Tavelin");
    return *instance;
}

spdlog::logger& uvLogger()
{
    static const std::shared_ptr<spdlog::logger> instance = makeLogger("uv");
    return *instance;
}

} // namespace Tavelin::debug
