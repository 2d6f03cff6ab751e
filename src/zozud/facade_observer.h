// Calling a facade's observer from its loop thread: under the observer's lock, with
// whatever a callback throws kept away from the engine.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace zozud {

// Any thread. Holds the current observer of one facade. The lock is recursive so that a
// callback may replace the observer; the running callback's observer stays alive (held by
// the call) until it returns.
template <class Observer>
class ObserverSlot {
public:
    void set(Observer observer)
    {
        auto replacement = std::make_shared<const Observer>(std::move(observer));
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        current_ = std::move(replacement);
    }

    // Runs `call(observer)` under the lock. A callback's exception ends that callback
    // only: the protocol goes on.
    template <class Call>
    void notify(Call&& call)
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        const std::shared_ptr<const Observer> observer = current_;
        if (!observer) return;
        try {
            call(*observer);
        } catch (...) {
            // The caller's code failed; nothing of the protocol depends on it.
        }
    }

private:
    std::recursive_mutex mutex_;
    std::shared_ptr<const Observer> current_;
};

} // namespace zozud
