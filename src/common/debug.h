// The library's loggers, made on first use. They are kept out of the logging library's
// global registry so that a caller's own loggers of the same name never collide.
//
// Both loggers write to one shared destination: standard output (in colour) by default,
// or the callback a caller set through ITVLLog. Any thread.
#pragma once

#include <Tavelin/TVLTypes.h>

#include <spdlog/common.h>
#include <spdlog/logger.h>

#include <memory>

namespace Tavelin::debug {

// "Tavelin": malformed bidirectional messages and unmatched replies, at error level.
spdlog::logger& logger();

// "uv": one line per failing event-loop call.
spdlog::logger& uvLogger();

// Lines of both loggers below `level` are dropped from now on.
void setLevel(spdlog::level::level_enum level);

// The level of both loggers.
spdlog::level::level_enum level();

// Every line of both loggers from now on goes to `callback`, or to standard output when it
// is null. Waits for a line being handed to the previous callback on another thread, so
// that once this returns the previous callback is never called again. May be called from
// inside the callback.
void route(TVLLogCallback_t callback, void* context);

} // namespace Tavelin::debug
