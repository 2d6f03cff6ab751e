// ITVLCommand: commands queued on the host (start and stop capture and recording,
// zeroing, calibration, ...). Obtain it with TVLGetGenericInterface("ITVLCommand_2", &p).
//
// Create a command, add its optional parameters, queue it with
// ITVLApplication::QueuedServerCommand; the host's answers arrive as command-reply events
// (TVLEvent_CommandReply) carrying the command's handle and the reply kind (ETVLReplay).
// Every operation with a handle returns 4 for a handle never issued and 3 for a destroyed
// command. Any thread may call these.
#ifndef TAVELIN_ITVL_COMMAND_H
#define TAVELIN_ITVL_COMMAND_H

#include <Tavelin/TVLTypes.h>

namespace Tavelin {

using ::ETVLError;

class ITVLCommand {
public:
    // 0 and a new command of kind `tag` (an ETVLCommand); 5 for any other tag (nothing
    // written). The request's "Index" and "TimeStamp" are fixed here.
    virtual ETVLError CreateCommand(uint32_t tag, uint64_t* handle) = 0;
    // Stop capture only: 0 power off, 1 hibernate (the default); 5 for other flags. Every
    // other command: 6.
    virtual ETVLError SetCommandExtraFlags(uint32_t flags, uint64_t handle) = 0;
    // An optional parameter by index: 0 "DeviceRadio" (a number); 1 "AvatarName" (the
    // address of a zero-terminated text, copied); for calibration 2 "RunModel" (0 auto,
    // 1 manual) and 3 "Operation" (0 next, 1 cancel); for start recording 0 "TakeName"
    // (text). 5 for an index or value the command does not take, 6 for a command that
    // takes none.
    virtual ETVLError SetCommandExtraLong(uint32_t index, int64_t value, uint64_t handle) = 0;
    // The last "Result" message's text; 12 before any. Valid until this caller's next
    // read of it on the same command, or the command's destruction.
    virtual ETVLError GetCommandResultMessage(const char** text, uint64_t handle) = 0;
    // The last "Result" message's code; 12 before any.
    virtual ETVLError GetCommandResultCode(uint32_t* code, uint64_t handle) = 0;
    // Calibration only, kind 0: writes the progress object's handle (ITVLCalibrateMotionProgress)
    // to the uint64 whose address `out` holds. 12 before the first progress message, for
    // another kind or another command; 5 for a zero address.
    virtual ETVLError GetCommandProgress(uint32_t kind, int64_t out, uint64_t handle) = 0;
    // Drops the command; it gets no more events. 0.
    virtual ETVLError DestroyCommand(uint64_t handle) = 0;
    // Not offered: 6.
    virtual ETVLError DuplicateCommand(uint64_t* duplicate, uint64_t handle) = 0;
    virtual ETVLError AddCommandExtraLong(uint32_t index, int64_t value, uint64_t handle) = 0;
    virtual ETVLError GetCommandExtraLong(uint32_t index, int64_t* value, uint64_t handle) = 0;
    virtual ETVLError RemoveCommandExtraLong(uint32_t index, uint64_t handle) = 0;
    virtual ETVLError GetCommandTag(uint32_t* tag, uint64_t handle) = 0;
};

} // namespace Tavelin

#endif // TAVELIN_ITVL_COMMAND_H
