// The newest value of something one thread produces and others read, with a version
// number so that a reader can wait for a newer one. Readers never see an older value
// than the one they already have, and a slow reader simply skips versions: nothing
// queues up behind it. Any thread; the lock guards value_, version_ and closed_ only.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace tavelin_cli {

template <class T>
class Latest {
public:
    struct Versioned {
        std::shared_ptr<const T> value; // null: nothing newer came (a timeout, or closed)
        uint64_t version = 0;
    };

    void publish(std::shared_ptr<const T> value)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            value_ = std::move(value);
            ++version_;
        }
        changed_.notify_all();
    }

    // Wakes every waiter; from now on waits return at once with nothing.
    void close()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
        }
        changed_.notify_all();
    }

    Versioned current() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return {value_, version_};
    }

    // The newest value if its version is above `seen`, waiting at most `timeout` for one.
    Versioned waitNewer(uint64_t seen, std::chrono::milliseconds timeout) const
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, timeout, [&] { return closed_ || (version_ > seen && value_); });
        if (closed_ || version_ <= seen || !value_) return {nullptr, seen};
        return {value_, version_};
    }

    bool isClosed() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return closed_;
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::shared_ptr<const T> value_;
    uint64_t version_ = 0;
    bool closed_ = false;
};

} // namespace tavelin_cli
