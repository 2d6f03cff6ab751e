/** @file
 * @brief Tavelin::ITVLApplicationFeed: an application fed by the caller instead of a socket.
 */
#ifndef TAVELIN_ITVL_APPLICATION_FEED_H
#define TAVELIN_ITVL_APPLICATION_FEED_H

#include <Tavelin/TVLTypes.h>

namespace Tavelin {

/**
 * @brief Opens an application without a socket and hands it the bytes of a recording,
 * which it processes exactly as received bytes: for deterministic replays in tests and
 * editors, with no host and no network.
 *
 * Obtain it with `TVLGetGenericInterface("ITVLApplicationFeed_1", &p)`; C callers use
 * TVLApplicationFeed_ProcTable. Everything else about the application works as usual:
 * ITVLApplication polls, lists and closes it, ITVLApplicationWait waits on it. Commands
 * queued on it go nowhere: each reports TVLError_NoDestination as an error event.
 *
 * Operations check their pointers first (TVLError_BadArgument, 5), then the handle:
 * TVLError_UnknownHandle (4) for a handle never issued, TVLError_ObjectExpired (3) for
 * an application that is gone.
 *
 * Threads: feed an application from one thread at a time; that thread plays the network
 * thread's part, so another thread may poll and read meanwhile. Opening and closing
 * follow ITVLApplication's rules. Opening or closing it while another thread feeds it
 * is a misuse that does no harm: a feed under way is processed whole first, and the
 * feeds after answer TVLError_Unsupported unless the application was opened for
 * feeding again.
 */
class ITVLApplicationFeed {
public:
    /**
     * @brief Opens the application for feeding: as OpenApplication (a current connection
     * ends, the parsers' partial frames are dropped), but without a socket; and, so that
     * a replay starts clean, whatever was not polled yet (stored frames, a pending
     * failure) is dropped too. The settings' data mode chooses the parsers; their
     * transport and addresses are not used. Waits on the application end, as for any
     * opening.
     * @retval TVLError_None open.
     * @retval TVLError_Unsupported no settings, or settings without a usable data mode.
     */
    virtual ETVLError OpenApplicationFeed(uint64_t handle) = 0;
    /**
     * @brief Processes `size` bytes as one received UDP datagram or TCP chunk, on the
     * calling thread: frames are parsed and stored for the next poll, JSON messages are
     * handled, and a frame cut at the end waits for the next call's bytes.
     * @param bytes the bytes; read during the call only.
     * @param size their number; 0 does nothing (but answers TVLError_Unsupported when
     *        the application is not open for feeding).
     * @param arrivalNs the arrival time (CLOCK_MONOTONIC nanoseconds) the frames' timing
     *        records carry; 0 takes the clock's reading now.
     * @param handle the application.
     * @retval TVLError_None processed.
     * @retval TVLError_Unsupported the application is not open for feeding (never opened
     *         for it, opened with a socket since, or closed).
     */
    virtual ETVLError FeedApplicationBytes(const uint8_t* bytes, uint32_t size, uint64_t arrivalNs,
                                           uint64_t handle) = 0;
};

} // namespace Tavelin

#endif // TAVELIN_ITVL_APPLICATION_FEED_H
