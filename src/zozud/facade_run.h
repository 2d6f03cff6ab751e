// The run code the client and server facades share: a run that opens its engine on the
// loop thread and ends it from a job, and the facade's slot for its last run, which
// starts, reaches, closes and waits for it.
#pragma once

#include "zozud/loop_thread.h"
#include "zozud/packet.h"

#include <boost/asio/ip/udp.hpp>

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace zozud {

// The steady clock in milliseconds: the time the reassembly of message parts counts in.
inline uint64_t steadyMs()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// Loop thread for the engine; see LoopThread for the rest. Owned as its LoopThread is.
// A facade's run derives from it, sets the engine's reports and then calls openEngineWith.
template <class Engine, class Params>
class EngineRun : public LoopThread {
public:
    EngineRun(const Params& params, std::string info) : params_(params), info_(std::move(info)) {}

    // Written on the loop thread before start-up ends; read after waitUntilReady.
    boost::asio::ip::udp::endpoint local;

    void setInfo(std::string info) { engine_.setInfo(std::move(info)); }

    void closeRun()
    {
        queue_.close();
        engine_.close();
    }

protected:
    // Opens the engine on `loop` with the run's info text and parameters. On failure it
    // hands the failure's code to `report_error`, closes what it made and returns false.
    template <class ReportError>
    bool openEngineWith(uv::Loop& loop, ReportError&& report_error)
    {
        try {
            engine_.init(loop);
            engine_.setInfo(info_);
            engine_.open(params_);
            local = engine_.localEndpoint();
            return true;
        } catch (...) {
            report_error(openFailure(std::current_exception()));
        }
        engine_.close();
        return false;
    }

    Engine engine_;

private:
    const Params params_;
    const std::string info_;
};

// Any thread; owned by a facade's Impl, whose destructor closes the last run and waits
// for its thread (before the Impl's other members go, which the run may use). Holds the
// last run and the info text the next one starts with.
template <class Run>
class RunSlot {
public:
    // Starts the run `make(info)` returns (a std::shared_ptr<Run>) unless the last one is
    // still running; false then.
    template <class Make>
    bool open(Make&& make)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (run_ && run_->isRunning()) return false;
        if (run_) run_->join(); // ended already: this only reaps the thread
        run_ = make(info_);
        run_->start(run_);
        return true;
    }

    // Keeps the text (cut to 255 bytes) for the next run and hands it to the running one.
    void setInfo(std::string info)
    {
        std::shared_ptr<Run> run;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            info_ = protocol::limit_info(std::move(info));
            run = run_;
            info = info_;
        }
        if (!run || !run->isRunning()) return; // used by the next open
        post(run, [info](Run& target) { target.setInfo(info); });
    }

    // Queues `job(run)` for the current run's loop thread; false when there is no run or
    // it does not take jobs.
    template <class Job>
    bool post(Job job) const
    {
        const std::shared_ptr<Run> run = current();
        if (!run) return false;
        return post(run, std::move(job));
    }

    std::optional<boost::asio::ip::udp::endpoint> localEndpoint() const
    {
        const std::shared_ptr<Run> run = current();
        if (!run || !run->waitUntilReady()) return std::nullopt;
        return run->local;
    }

    bool close()
    {
        return post([](Run& target) { target.closeRun(); });
    }

    void wait()
    {
        if (const std::shared_ptr<Run> run = current()) run->join();
    }

private:
    std::shared_ptr<Run> current() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return run_;
    }

    // The run keeps itself alive while its thread runs, so the job holds it by address.
    template <class Job>
    static bool post(const std::shared_ptr<Run>& run, Job job)
    {
        Run* target = run.get();
        return run->post([target, job = std::move(job)]() mutable { job(*target); });
    }

    mutable std::mutex mutex_; // guards run_ and info_; never held while waiting
    std::shared_ptr<Run> run_;
    std::string info_;
};

} // namespace zozud
