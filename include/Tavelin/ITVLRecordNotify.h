// ITVLRecordNotify: a recording ("take") started, stopped or finished on the host.
// Obtain it with TVLGetGenericInterface("ITVLRecordNotify_1", &p); the handle comes with a
// notification event (TVLEvent_Notify) of kind 0, 1 or 2.
//
// Any thread. An event's handle is valid until the application's next poll; duplicate it
// to keep the notification longer. Texts stay valid while the notification lives: until
// that next poll, or until the last of its duplicates is destroyed.
//
// Every operation checks its out pointer first (5 when null), then the handle: 4 for a
// handle this interface never issued (0 and other interfaces' handles included), 3 for a
// notification that is gone. Out values are written only on success.
#ifndef TAVELIN_ITVL_RECORD_NOTIFY_H
#define TAVELIN_ITVL_RECORD_NOTIFY_H

#include <Tavelin/TVLTypes.h>

namespace Tavelin {

using ::ETVLError;

class ITVLRecordNotify {
public:
    // A new handle that keeps the notification until DestroyRecordNotify: 0 and the
    // handle in *duplicate.
    virtual ETVLError DuplicateRecordNotify(uint64_t* duplicate, uint64_t handle) = 0;
    // The take's name, full path (directory/name.suffix), directory and file suffix: 0
    // and the text; 12 when the host did not say (the member is absent or not a text).
    // The path needs all three parts: 12 when any is missing.
    virtual ETVLError RecordNotifyGetTakeName(const char** text, uint64_t handle) = 0;
    virtual ETVLError RecordNotifyGetTakePath(const char** text, uint64_t handle) = 0;
    virtual ETVLError RecordNotifyGetTakeSaveDir(const char** text, uint64_t handle) = 0;
    virtual ETVLError RecordNotifyGetTakeFileSuffix(const char** text, uint64_t handle) = 0;
    // Releases a duplicate: 0; 4 for any other handle (an event's own, or a duplicate
    // already released, included).
    virtual ETVLError DestroyRecordNotify(uint64_t handle) = 0;
};

} // namespace Tavelin

#endif // TAVELIN_ITVL_RECORD_NOTIFY_H
