// Construction of the library's loggers and the destination they share.
#include "common/debug.h"

#include <spdlog/sinks/sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <fmt/format.h>

#include <mutex>

namespace Tavelin::debug {
namespace {

// The one sink of both loggers: standard output, or the caller's callback.
//
// Network threads log concurrently, so every line is handled under one lock, which also
// guards the callback: a line is never handed to a callback that route() has replaced,
// and route() waits for a line in progress. The lock is recursive because the callback
// may call route() (through ITVLLog) on the thread that holds it.
class RoutingSink final : public spdlog::sinks::sink {
public:
    void log(const spdlog::details::log_msg& message) override
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // The callback's own calls into the library logged a line: handing it over would
        // nest a second call inside the first (and may recurse without end), so drop it.
        if (delivering_) return;
        if (callback_ == nullptr) {
            console_->log(message);
            return;
        }
        deliver(message);
    }

    void flush() override
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (callback_ == nullptr) console_->flush();
    }

    void set_pattern(const std::string& pattern) override { console_->set_pattern(pattern); }

    void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override
    {
        console_->set_formatter(std::move(formatter));
    }

    void route(TVLLogCallback_t callback, void* context)
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        callback_ = callback;
        context_ = callback != nullptr ? context : nullptr;
    }

private:
    // Under the lock. The message's own text, without pattern or line end, NUL-terminated
    // for the C caller. A throwing callback loses its line but never the thread.
    void deliver(const spdlog::details::log_msg& message)
    {
        const char* begin = message.payload.data();
        size_t size = message.payload.size();
        while (size > 0 && (begin[size - 1] == '\n' || begin[size - 1] == '\r')) --size;
        fmt::basic_memory_buffer<char, 256> text;
        text.append(begin, begin + size);
        text.push_back('\0');

        const TVLLogCallback_t callback = callback_;
        void* const context = context_;
        delivering_ = true;
        try {
            callback(static_cast<int32_t>(message.level), text.data(), context);
        } catch (...) {
        }
        delivering_ = false;
    }

    std::recursive_mutex mutex_;
    TVLLogCallback_t callback_ = nullptr;
    void* context_ = nullptr;
    bool delivering_ = false; // a callback runs on the thread that holds mutex_
    // The thread-safe variant: a caller's own console sinks may share the terminal.
    const std::shared_ptr<spdlog::sinks::stdout_color_sink_mt> console_ =
        std::make_shared<spdlog::sinks::stdout_color_sink_mt>();
};

const std::shared_ptr<RoutingSink>& routingSink()
{
    static const std::shared_ptr<RoutingSink> instance = std::make_shared<RoutingSink>();
    return instance;
}

std::shared_ptr<spdlog::logger> makeLogger(const char* name)
{
    auto made = std::make_shared<spdlog::logger>(name, routingSink());
    made->set_level(spdlog::level::trace);
    return made;
}

// Makes the two levels change together when several threads set them.
std::mutex loggerLevelMutex;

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

void setLevel(spdlog::level::level_enum level)
{
    std::lock_guard<std::mutex> lock(loggerLevelMutex);
    logger().set_level(level);
    uvLogger().set_level(level);
}

spdlog::level::level_enum level() { return logger().level(); }

void route(TVLLogCallback_t callback, void* context) { routingSink()->route(callback, context); }

} // namespace Tavelin::debug
