// Reading objects without locks or reference counts, and destroying them only once no
// reader can still be using them (epoch-based reclamation).
//
// A reader opens a `ReadSection` for the length of one operation: it costs a store to
// the thread's own record and no atomic read-modify-write, so readers on many threads
// never contend. An object that leaves the stream (its owner drops it) is first made
// unreachable (its handle answers "expired"), then handed to `retireObject`, which
// destroys it as soon as every section that began before is over: at once when no
// reader is inside one, after a wait of a few microseconds when readers are (sections
// are short), otherwise when the last such reader leaves its section.
//
// Ordering: a reader publishes its section and then reads; a retirer unpublishes and
// then checks the readers. Plain stores and loads do not order that pair on their own,
// so the retirer asks the kernel for a barrier on every running thread of the process
// (membarrier) before it checks, and the readers pay nothing. The barrier interrupts
// every running reader, so it is skipped when every other reading thread shows, within
// a microsecond, a section begun after the retirer advanced the epoch: a thread that
// reads without pause beside one that retires is never interrupted. Where the kernel
// lacks the barrier, readers fall back to a full fence. Under ThreadSanitizer, which
// does not model either, both sides use sequentially consistent operations.
#pragma once

#include <atomic>
#include <cstdint>

namespace Tavelin {

namespace read_section_detail {

struct alignas(64) ReaderRecord {
    std::atomic<uint64_t> epoch{0}; // nonzero while inside a section: the epoch it began in
    std::atomic<bool> taken{false};
    ReaderRecord* next = nullptr; // records are never freed, so the list only grows
};

// Each on a cache line of its own: readers load both on every section, and neither may
// share a line with what retirers and reclaimers write for their own bookkeeping.
// globalEpoch advances once per reclaim pass that has something new to wait for, not
// once per retired object.
struct alignas(64) SharedEpoch {
    std::atomic<uint64_t> value;
};
extern SharedEpoch globalEpoch;
// The epoch of the oldest retired object still waiting; 0 when none waits, so that a
// reader, whose epoch is never 0, compares once on leaving and finds nothing to do.
extern SharedEpoch oldestPendingEpoch;
extern bool readersNeedFence; // no process-wide barrier from the kernel
// The calling thread's record, null until its first section. Initial-exec: one load
// from the thread pointer instead of a call on every section.
inline thread_local ReaderRecord* threadRecord [[gnu::tls_model("initial-exec")]] = nullptr;

ReaderRecord* acquireRecord();
void reclaim();

#if defined(__SANITIZE_THREAD__)
constexpr bool kSanitizingThreads = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kSanitizingThreads = true;
#else
constexpr bool kSanitizingThreads = false;
#endif
#else
constexpr bool kSanitizingThreads = false;
#endif

} // namespace read_section_detail

class ReadSection {
public:
    ReadSection() noexcept
    {
        using namespace read_section_detail;
        record_ = threadRecord ? threadRecord : acquireRecord();
        // A nested section changes nothing: the outer one already holds everything back.
        if (record_->epoch.load(std::memory_order_relaxed) != 0) {
            began_ = 0;
            return;
        }
        began_ = globalEpoch.value.load(std::memory_order_acquire);
        if constexpr (kSanitizingThreads) {
            record_->epoch.exchange(began_, std::memory_order_seq_cst);
        } else {
            record_->epoch.store(began_, std::memory_order_relaxed);
            if (readersNeedFence)
                std::atomic_thread_fence(std::memory_order_seq_cst);
            else
                std::atomic_signal_fence(std::memory_order_seq_cst); // the retirer's membarrier orders it
        }
    }

    ~ReadSection()
    {
        using namespace read_section_detail;
        if (began_ == 0) return;
        record_->epoch.store(0, kSanitizingThreads ? std::memory_order_seq_cst : std::memory_order_release);
        // Only a reader that began before some retired object can be what holds it back.
        if (began_ <= oldestPendingEpoch.value.load(std::memory_order_relaxed)) reclaim();
    }

    ReadSection(const ReadSection&) = delete;
    ReadSection& operator=(const ReadSection&) = delete;

private:
    read_section_detail::ReaderRecord* record_;
    uint64_t began_; // the epoch this section began in; 0 for a nested one
};

// Destroys `object` with `destroy(object)` once every read section that began before
// this call has ended: before returning when none is open or the open ones end within a
// few microseconds (unless the calling thread is inside one, in which case at the end
// of its section), otherwise when the last of them ends. Never throws; any thread.
void retireObject(void* object, void (*destroy)(void*)) noexcept;

// The number of retired objects still waiting for readers (for tests).
std::size_t retiredObjectsWaiting() noexcept;

} // namespace Tavelin
