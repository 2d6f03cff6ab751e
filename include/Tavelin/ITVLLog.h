/** @file
 * @brief Tavelin::ITVLLog: where the library's log lines go, and from which level.
 */
#ifndef TAVELIN_ITVL_LOG_H
#define TAVELIN_ITVL_LOG_H

#include <Tavelin/TVLTypes.h>

namespace Tavelin {

/**
 * @brief Routes the library's log lines (malformed messages from the host, replies that
 * match no command, failing event-loop calls) into the caller's own console.
 *
 * Obtain it with `TVLGetGenericInterface("ITVLLog_1", &p)`; C callers use
 * TVLLog_ProcTable. The settings are process-wide: they apply to every application.
 * By default every line, from TVLLogLevel_Trace up, is printed on standard output.
 *
 * Any thread, at any time, also while network threads are logging.
 */
class ITVLLog {
public:
    /**
     * @brief Lines below `level` are dropped from now on.
     * @param level an ETVLLogLevel: TVLLogLevel_Trace (0) to TVLLogLevel_Off (6).
     * @retval TVLError_None set.
     * @retval TVLError_BadArgument any other value; nothing changes.
     */
    virtual ETVLError SetLogLevel(int32_t level) = 0;
    /**
     * @brief Hands every line from now on to `callback` instead of standard output; a null
     * callback goes back to standard output.
     *
     * The callback runs on whichever thread logs the line, network threads included, one
     * call at a time, and should return quickly: a network thread waits for it. It must
     * not throw (a throw is caught and the line dropped). Once this call returns, the
     * previous callback is not called again and its context may be freed. The callback
     * may call this interface itself; a line that its own calls into the library log on
     * its thread while it runs is dropped rather than handed to it again.
     * @param callback the receiver of the lines, or null.
     * @param context handed to every call unchanged; may be null.
     * @retval TVLError_None set.
     */
    virtual ETVLError SetLogCallback(TVLLogCallback_t callback, void* context) = 0;
    /**
     * @brief The current level (an ETVLLogLevel).
     * @retval TVLError_None written.
     */
    virtual ETVLError GetLogLevel(int32_t* level) = 0;
};

} // namespace Tavelin

#endif // TAVELIN_ITVL_LOG_H
