/** @file
 * @brief Tavelin::ITVLRecordNotify: a recording started, stopped or finished on the host.
 */
#ifndef TAVELIN_ITVL_RECORD_NOTIFY_H
#define TAVELIN_ITVL_RECORD_NOTIFY_H

#include <Tavelin/TVLTypes.h>

namespace Tavelin {

using ::ETVLError;

/**
 * ITVLRecordNotify: a recording ("take") started, stopped or finished on the host.
 * Obtain it with TVLGetGenericInterface("ITVLRecordNotify_1", &p); the handle comes with a
 * notification event (TVLEvent_Notify) of kind TVLNotify_RecordStarted,
 * TVLNotify_RecordStoped or TVLNotify_RecordFinished, at offset 24 (`eventData.u64[1]`).
 *
 * Any thread. An event's handle is valid until the application's next poll; duplicate it
 * to keep the notification longer. Texts stay valid while the notification lives: until
 * that next poll, or until the last of its duplicates is destroyed.
 *
 * Every operation checks its out pointer first (TVLError_BadArgument, 5,
 * when null), then the handle: TVLError_UnknownHandle (4) for a handle this interface
 * never issued (0 and other interfaces' handles included), TVLError_ObjectExpired (3) for
 * a notification that is gone. Out values are written only on success.
 */
class ITVLRecordNotify {
public:
    /// A new handle that keeps the notification until DestroyRecordNotify: TVLError_None
    /// and the handle in *duplicate. The caller owns the duplicate.
    virtual ETVLError DuplicateRecordNotify(uint64_t* duplicate, uint64_t handle) = 0;
    /** @{ */
    /// The take's name, full path (directory/name.suffix), directory and file suffix:
    /// TVLError_None and the text, owned by the notification; TVLError_NoData when the host
    /// did not say (the member is absent or not a text). The path needs all three parts:
    /// TVLError_NoData when any is missing.
    virtual ETVLError RecordNotifyGetTakeName(const char** text, uint64_t handle) = 0;
    virtual ETVLError RecordNotifyGetTakePath(const char** text, uint64_t handle) = 0;
    virtual ETVLError RecordNotifyGetTakeSaveDir(const char** text, uint64_t handle) = 0;
    virtual ETVLError RecordNotifyGetTakeFileSuffix(const char** text, uint64_t handle) = 0;
    /** @} */
    /// Releases a duplicate: TVLError_None; TVLError_UnknownHandle for any other handle (an event's
    /// own, or a duplicate already released, included).
    virtual ETVLError DestroyRecordNotify(uint64_t handle) = 0;
};

} // namespace Tavelin

#endif // TAVELIN_ITVL_RECORD_NOTIFY_H
