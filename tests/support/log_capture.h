// Captures the lines a library logger writes while a test runs. Header-only; install it
// only while no other thread logs, because a logger's sink list is not locked.
#pragma once

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Tavelin::test {

class LogCapture {
public:
    explicit LogCapture(spdlog::logger& logger) : logger_(logger), sink_(std::make_shared<Sink>())
    {
        logger_.sinks().push_back(sink_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    ~LogCapture()
    {
        auto& sinks = logger_.sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    }

    // The message text of each line (without level or time), oldest first.
    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> lock(sink_->linesMutex);
        return sink_->captured;
    }

private:
    class Sink : public spdlog::sinks::base_sink<std::mutex> {
    public:
        mutable std::mutex linesMutex;
        std::vector<std::string> captured;

    protected:
        void sink_it_(const spdlog::details::log_msg& message) override
        {
            std::lock_guard<std::mutex> lock(linesMutex);
            captured.emplace_back(message.payload.data(), message.payload.size());
        }
        void flush_() override {}
    };

    spdlog::logger& logger_;
    std::shared_ptr<Sink> sink_;
};

} // namespace Tavelin::test
