// The library's loggers, made on first use. They are kept out of the logging library's
// global registry so that a caller's own loggers of the same name never collide.
#pragma once

#include <spdlog/logger.h>

#include <memory>

namespace Tavelin::debug {

// "Tavelin": malformed bidirectional messages and unmatched replies, at error level.
spdlog::logger& logger();

// "uv": one line per failing event-loop call.
spdlog::logger& uvLogger();

} // namespace Tavelin::debug
