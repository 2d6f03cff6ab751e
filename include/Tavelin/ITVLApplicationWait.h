/** @file
 * @brief Tavelin::ITVLApplicationWait: blocking until an application has events.
 */
#ifndef TAVELIN_ITVL_APPLICATION_WAIT_H
#define TAVELIN_ITVL_APPLICATION_WAIT_H

#include <Tavelin/TVLTypes.h>

namespace Tavelin {

/**
 * @brief Sleeps until an application has something for its next poll, instead of
 * polling in a loop.
 *
 * Obtain it with `TVLGetGenericInterface("ITVLApplicationWait_1", &p)`; C callers use
 * TVLApplicationWait_ProcTable. The network thread wakes waiters as soon as it stores a
 * frame, a reply, a notification or a failure; no thread spins meanwhile.
 *
 * Operations check their pointers first (TVLError_BadArgument, 5), then the handle:
 * TVLError_UnknownHandle (4) for a handle never issued, TVLError_ObjectExpired (3) for
 * an application that is gone.
 *
 * Threads: any number of threads may wait on one application, also while another thread
 * polls, closes or destroys it.
 */
class ITVLApplicationWait {
public:
    /**
     * @brief Waits until the application has something to deliver, `timeoutMs` passes,
     * or the wait is cut short; answers at once when something is pending already or the
     * application is not open (nothing could arrive).
     *
     * Closing, re-opening (OpenApplication, ITVLApplicationFeed::OpenApplicationFeed) or
     * destroying the application, and InterruptApplicationWait, end every wait on it.
     * Something to deliver is a stored frame, a pending failure, a command's reply or
     * failed send, or a notification.
     * @param[out] pending whether a poll now would deliver an event; not written when
     *        the answer is TVLError_ObjectExpired.
     * @param timeoutMs the longest wait in milliseconds; 0 only looks.
     * @param handle the application.
     * @retval TVLError_None `*pending` written.
     * @retval TVLError_ObjectExpired the application was destroyed, before or during the
     *         wait.
     */
    virtual ETVLError WaitApplicationEvent(bool* pending, uint32_t timeoutMs, uint64_t handle) = 0;
    /**
     * @brief Ends the waits on the application that are under way now (each answers
     * TVLError_None with what is pending); later waits wait as usual. For a worker thread
     * that must stop waiting, at shutdown say.
     * @param handle the application.
     * @retval TVLError_None done.
     */
    virtual ETVLError InterruptApplicationWait(uint64_t handle) = 0;
};

} // namespace Tavelin

#endif // TAVELIN_ITVL_APPLICATION_WAIT_H
