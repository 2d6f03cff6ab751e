// The reclamation domain behind ReadSection: one record per thread that reads, a list
// of retired objects with the epoch each was retired in, and the reclaimer.
#include "common/read_section.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <limits>
#include <mutex>
#include <vector>

namespace Tavelin {
namespace read_section_detail {
namespace {

constexpr uint64_t kNothingPending = std::numeric_limits<uint64_t>::max();

struct Retired {
    void* object;
    void (*destroy)(void*);
    uint64_t epoch; // readers that began in this epoch or before may still see it
};

std::atomic<ReaderRecord*> records{nullptr};

// Retired objects waiting for readers; guarded by pendingMutex. Leaked on purpose, like
// the records: objects may be retired while the process's statics are torn down.
std::mutex& pendingMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}
std::vector<Retired>& pending()
{
    static auto* list = new std::vector<Retired>;
    return *list;
}

thread_local bool reclaiming = false; // destructors run by reclaim() may retire more

// Whether objects were retired since the last pass advanced the epoch and passed the
// barrier; guarded by pendingMutex. A pass with nothing new to wait for needs neither:
// the readers it must wait for were already made visible by an earlier barrier.
bool retiredSinceBarrier = false;

// `epoch` (kNothingPending for none) as readers find it. Readers load it at the end of
// every section: a store that changes nothing would still take the line from them.
void storeOldestPending(uint64_t epoch)
{
    const uint64_t published = epoch == kNothingPending ? 0 : epoch;
    if (oldestPendingEpoch.value.load(std::memory_order_relaxed) != published)
        oldestPendingEpoch.value.store(published, std::memory_order_relaxed);
}

bool registerMembarrier()
{
    if constexpr (kSanitizingThreads) return false;
    const long supported = syscall(__NR_membarrier, MEMBARRIER_CMD_QUERY, 0);
    if (supported < 0 || !(supported & MEMBARRIER_CMD_PRIVATE_EXPEDITED)) return false;
    return syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0) == 0;
}


// Every running thread of the process passes a full barrier: a reader's section start
// is visible afterwards, or the reader's next load sees what was unpublished before.
void barrierOnAllThreads()
{
    if constexpr (kSanitizingThreads) return;
    if (readersNeedFence || syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0) != 0)
        std::atomic_thread_fence(std::memory_order_seq_cst);
}

// Gives the record back when its thread ends.
struct RecordRelease {
    ReaderRecord* record = nullptr;
    ~RecordRelease()
    {
        if (!record) return;
        record->epoch.store(0, std::memory_order_release);
        record->taken.store(false, std::memory_order_release);
        threadRecord = nullptr;
    }
};
thread_local RecordRelease recordRelease;

} // namespace

SharedEpoch globalEpoch{{1}};
SharedEpoch oldestPendingEpoch{{0}};
// Fenced readers until the kernel has agreed to the process-wide barrier (a section
// opened during static initialisation is then still safe).
bool readersNeedFence = true;
namespace {
[[maybe_unused]] const bool membarrierRegistered = (readersNeedFence = !registerMembarrier(), !readersNeedFence);
} // namespace

ReaderRecord* acquireRecord()
{
    ReaderRecord* record = nullptr;
    for (ReaderRecord* r = records.load(std::memory_order_acquire); r && !record; r = r->next) {
        bool expected = false;
        if (!r->taken.load(std::memory_order_relaxed) &&
            r->taken.compare_exchange_strong(expected, true, std::memory_order_seq_cst))
            record = r;
    }
    if (!record) {
        record = new ReaderRecord;
        record->taken.store(true, std::memory_order_relaxed);
        ReaderRecord* head = records.load(std::memory_order_relaxed);
        do {
            record->next = head;
        } while (!records.compare_exchange_weak(head, record, std::memory_order_seq_cst, std::memory_order_relaxed));
    }
    // A retirer that did not find this record among the readers advanced the epoch before
    // the record was taken: the thread's first section must see that advance, and the
    // unpublishing before it (see readersCaughtUp, which ThreadSanitizer builds skip).
    if constexpr (!kSanitizingThreads) std::atomic_thread_fence(std::memory_order_seq_cst);
    threadRecord = record;
    recordRelease.record = record;
    return record;
}

namespace {

// The oldest epoch a reader is inside a section of; kNothingPending when none is.
uint64_t oldestReaderEpoch()
{
    uint64_t oldest = kNothingPending;
    for (ReaderRecord* r = records.load(std::memory_order_acquire); r; r = r->next) {
        const uint64_t epoch = kSanitizingThreads ? r->epoch.load(std::memory_order_seq_cst)
                                                  : r->epoch.load(std::memory_order_acquire);
        if (epoch != 0 && epoch < oldest) oldest = epoch;
    }
    return oldest;
}

// Spins until `done()` holds (true) or `deadline` passes (false), easing off the core
// between looks; the clock is read every few looks only.
template <class Done>
bool spinUntil(std::chrono::steady_clock::time_point deadline, Done&& done)
{
    for (int look = 1;; ++look) {
        if (done()) return true;
        if (look % 16 == 0 && std::chrono::steady_clock::now() >= deadline) return false;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
}

// Whether every other thread that reads shows, within a microsecond, a section begun in
// `advanced` or later. Such a reader's earlier sections are over, and it published each
// of their ends before this one's beginning, so the barrier is not needed: a thread that
// reads without pause is not interrupted by other threads' retirements. A thread that
// reads now and then (the usual case) shows nothing new in that time; the barrier then
// covers it.
bool readersCaughtUp(uint64_t advanced)
{
    if constexpr (kSanitizingThreads) return false;
    if (readersNeedFence) return false; // fenced readers: the "barrier" is one fence here
    const ReaderRecord* const mine = threadRecord;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(1);
    for (ReaderRecord* r = records.load(std::memory_order_seq_cst); r; r = r->next) {
        // Another thread taking a free record fences before its first section.
        if (r == mine || !r->taken.load(std::memory_order_seq_cst)) continue;
        if (!spinUntil(deadline, [&] { return r->epoch.load(std::memory_order_acquire) >= advanced; })) return false;
    }
    return true;
}

// Retirers at work in retireObject. A reader that leaves its section meanwhile leaves
// the reclaiming to them instead of waiting for the lock they hold (see reclaim).
std::atomic<int> retirersAtWork{0};

// Waits a little for the readers that began in `epoch` or before to leave. A read
// section lasts nanoseconds, so the retirer usually destroys what it retired itself;
// otherwise the reader would, at the end of its section, and a thread that only reads
// would pay for other threads' destructions. Gives up after a few microseconds (the
// reader may be preempted, or inside a long operation): the reader then reclaims the
// object as it leaves.
void waitForReadersOf(uint64_t epoch)
{
    if constexpr (kSanitizingThreads) return; // no spinning under TSan's scheduler
    spinUntil(std::chrono::steady_clock::now() + std::chrono::microseconds(5),
              [&] { return oldestReaderEpoch() > epoch; });
}

// Frees what no reader can hold any more, pass after pass while destructors retire
// more. With `waitForReaders`, waits briefly for readers still inside sections that
// began before the objects left, once after every pass that made progress.
void reclaimPasses(bool waitForReaders)
{
    bool waited = false;
    for (;;) {
        std::vector<Retired> ready;
        uint64_t oldestLeft = kNothingPending;
        {
            std::lock_guard lock(pendingMutex());
            std::vector<Retired>& list = pending();
            if (list.empty()) break;
            if (retiredSinceBarrier) {
                // Readers that load the epoch after this began after every pending object
                // was unpublished, so they cannot hold any of them.
                const uint64_t advanced = globalEpoch.value.fetch_add(1, std::memory_order_seq_cst) + 1;
                if (!readersCaughtUp(advanced)) barrierOnAllThreads();
                retiredSinceBarrier = false;
            }
            const uint64_t oldestReader = oldestReaderEpoch();
            std::vector<Retired> kept;
            for (const Retired& item : list) {
                if (item.epoch < oldestReader) {
                    ready.push_back(item);
                } else {
                    kept.push_back(item);
                    if (item.epoch < oldestLeft) oldestLeft = item.epoch;
                }
            }
            list.swap(kept);
            storeOldestPending(oldestLeft);
        }
        if (!ready.empty()) {
            // Their destructors may retire more (an avatar its joints): worth a wait again.
            for (const Retired& item : ready) item.destroy(item.object);
            waited = false;
            continue;
        }
        // Everything left is held by a reader: wait for it, outside the lock, then look
        // again.
        if (!waitForReaders || waited) break;
        waitForReadersOf(oldestLeft);
        waited = true;
    }
}

// What retireObject runs outside any section of its thread.
void reclaimAsRetirer()
{
    if (reclaiming) return; // the outer call picks up what its destructors retire
    reclaiming = true;
    retirersAtWork.fetch_add(1, std::memory_order_seq_cst);
    reclaimPasses(true);
    // A reader that left while this retirer was at work did not reclaim. The count's
    // decrement is ordered before the last look at the readers, as a leaving reader's
    // fence is before its look at the count: one of the two sees the other, so what
    // that reader held is reclaimed by one of them.
    retirersAtWork.fetch_sub(1, std::memory_order_seq_cst);
    if constexpr (!kSanitizingThreads) std::atomic_thread_fence(std::memory_order_seq_cst);
    reclaimPasses(false);
    reclaiming = false;
}

} // namespace

void reclaim()
{
    if (reclaiming) return; // the outer call picks up what its destructors retire
    // Under ThreadSanitizer the section's end and this load are sequentially consistent
    // operations instead.
    if constexpr (!kSanitizingThreads) std::atomic_thread_fence(std::memory_order_seq_cst);
    if (retirersAtWork.load(kSanitizingThreads ? std::memory_order_seq_cst : std::memory_order_relaxed) > 0) return;
    reclaiming = true;
    reclaimPasses(false);
    reclaiming = false;
}

} // namespace read_section_detail

void retireObject(void* object, void (*destroy)(void*)) noexcept
{
    using namespace read_section_detail;
    // Inside a section the object waits at least for that section's end, where the
    // reader itself reclaims it; otherwise this thread reclaims it now.
    const ReaderRecord* mine = threadRecord;
    const bool reading = mine && mine->epoch.load(std::memory_order_relaxed) != 0;
    {
        std::lock_guard lock(pendingMutex());
        // Readers that began in this epoch may hold the object; the next reclaim pass
        // advances the epoch, and readers that begin after that cannot.
        const uint64_t epoch = globalEpoch.value.load(std::memory_order_relaxed);
        pending().push_back(Retired{object, destroy, epoch});
        retiredSinceBarrier = true;
        // Leaving readers are told only of what their leaving may free: this thread's
        // section, or what a pass finds held. Meanwhile a reader's leaving costs nothing.
        const uint64_t oldest = oldestPendingEpoch.value.load(std::memory_order_relaxed);
        if (reading && (oldest == 0 || epoch < oldest)) storeOldestPending(epoch);
    }
    if (!reading) reclaimAsRetirer();
}

std::size_t retiredObjectsWaiting() noexcept
{
    using namespace read_section_detail;
    std::lock_guard lock(read_section_detail::pendingMutex());
    return pending().size();
}

} // namespace Tavelin
