// The reclamation domain behind ReadSection: one record per thread that reads, a list
// of retired objects with the epoch each was retired in, and the reclaimer.
#include "common/read_section.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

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
            r->taken.compare_exchange_strong(expected, true, std::memory_order_acquire))
            record = r;
    }
    if (!record) {
        record = new ReaderRecord;
        record->taken.store(true, std::memory_order_relaxed);
        ReaderRecord* head = records.load(std::memory_order_relaxed);
        do {
            record->next = head;
        } while (!records.compare_exchange_weak(head, record, std::memory_order_release, std::memory_order_relaxed));
    }
    threadRecord = record;
    recordRelease.record = record;
    return record;
}

void reclaim()
{
    if (reclaiming) return; // the outer call picks up what its destructors retire
    reclaiming = true;
    for (;;) {
        std::vector<Retired> ready;
        {
            std::lock_guard lock(pendingMutex());
            std::vector<Retired>& list = pending();
            if (list.empty()) break;
            if (retiredSinceBarrier) {
                // Readers that load the epoch after this began after every pending object
                // was unpublished, so they cannot hold any of them.
                globalEpoch.value.fetch_add(1, std::memory_order_seq_cst);
                barrierOnAllThreads();
                retiredSinceBarrier = false;
            }
            uint64_t oldestReader = kNothingPending;
            for (ReaderRecord* r = records.load(std::memory_order_acquire); r; r = r->next) {
                const uint64_t epoch = kSanitizingThreads ? r->epoch.load(std::memory_order_seq_cst)
                                                          : r->epoch.load(std::memory_order_acquire);
                if (epoch != 0 && epoch < oldestReader) oldestReader = epoch;
            }
            uint64_t oldestLeft = kNothingPending;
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
        if (ready.empty()) break;
        for (const Retired& item : ready) item.destroy(item.object);
    }
    reclaiming = false;
}

} // namespace read_section_detail

void retireObject(void* object, void (*destroy)(void*)) noexcept
{
    using namespace read_section_detail;
    {
        std::lock_guard lock(pendingMutex());
        // Readers that began in this epoch may hold the object; the next reclaim pass
        // advances the epoch, and readers that begin after that cannot.
        const uint64_t epoch = globalEpoch.value.load(std::memory_order_relaxed);
        pending().push_back(Retired{object, destroy, epoch});
        retiredSinceBarrier = true;
        const uint64_t oldest = oldestPendingEpoch.value.load(std::memory_order_relaxed);
        if (oldest == 0 || epoch < oldest) storeOldestPending(epoch);
    }
    // Inside a section the object waits at least for that section's end, where the
    // reader itself reclaims it.
    const ReaderRecord* mine = threadRecord;
    if (!mine || mine->epoch.load(std::memory_order_relaxed) == 0) reclaim();
}

std::size_t retiredObjectsWaiting() noexcept
{
    using namespace read_section_detail;
    std::lock_guard lock(read_section_detail::pendingMutex());
    return pending().size();
}

} // namespace Tavelin
