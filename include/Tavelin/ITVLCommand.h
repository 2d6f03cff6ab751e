/** @file
 * @brief Tavelin::ITVLCommand: commands queued on the host.
 */
#ifndef TAVELIN_ITVL_COMMAND_H
#define TAVELIN_ITVL_COMMAND_H

#include <Tavelin/TVLTypes.h>

namespace Tavelin {

using ::ETVLError;

/**
 * ITVLCommand: commands queued on the host (start and stop capture and recording,
 * zeroing, calibration, ...). Obtain it with TVLGetGenericInterface("ITVLCommand_2", &p).
 *
 * Create a command, add its optional parameters, queue it with
 * ITVLApplication::QueuedServerCommand; the host's answers arrive as command-reply events
 * (TVLEvent_CommandReply) carrying the command's handle and the reply kind (ETVLReplay).
 * Every operation with a handle returns TVLError_UnknownHandle (4) for a handle never
 * issued and TVLError_ObjectExpired (3) for a destroyed command. The caller owns every
 * command it creates: destroy it with DestroyCommand when no more answers are wanted.
 * Any thread may call these.
 */
class ITVLCommand {
public:
    /// TVLError_None and a new command of kind `tag` (an ETVLCommand); TVLError_BadArgument
    /// for any other tag (nothing written). The request's "Index" and "TimeStamp" are fixed here.
    virtual ETVLError CreateCommand(uint32_t tag, uint64_t* handle) = 0;
    /// Stop capture only: 0 power off, 1 hibernate (the default);
    /// TVLError_BadArgument for other flags. Every other command: TVLError_Unsupported.
    virtual ETVLError SetCommandExtraFlags(uint32_t flags, uint64_t handle) = 0;
    /// An optional parameter by index: 0 "DeviceRadio" (a number); 1 "AvatarName" (the
    /// address of a zero-terminated text, copied); for calibration 2 "RunModel" (0 auto,
    /// 1 manual) and 3 "Operation" (0 next, 1 cancel); for start recording 0 "TakeName"
    /// (text). TVLError_BadArgument for an index or value the command does not take,
    /// TVLError_Unsupported for a command that takes none.
    virtual ETVLError SetCommandExtraLong(uint32_t index, int64_t value, uint64_t handle) = 0;
    /// The last "Result" message's text, owned by the command; TVLError_NoData before any. Valid
    /// until this caller's next read of it on the same command, or the command's destruction.
    virtual ETVLError GetCommandResultMessage(const char** text, uint64_t handle) = 0;
    /// The last "Result" message's code; TVLError_NoData before any.
    virtual ETVLError GetCommandResultCode(uint32_t* code, uint64_t handle) = 0;
    /// Calibration only, kind 0: writes the progress object's handle (ITVLCalibrateMotionProgress)
    /// to the uint64 whose address `out` holds; the object belongs to the command.
    /// TVLError_NoData before the first progress message, for another kind or another
    /// command; TVLError_BadArgument for a zero address.
    virtual ETVLError GetCommandProgress(uint32_t kind, int64_t out, uint64_t handle) = 0;
    /// Drops the command; it gets no more events. TVLError_None.
    virtual ETVLError DestroyCommand(uint64_t handle) = 0;
    /** @{ */
    /// Not offered: TVLError_Unsupported.
    virtual ETVLError DuplicateCommand(uint64_t* duplicate, uint64_t handle) = 0;
    virtual ETVLError AddCommandExtraLong(uint32_t index, int64_t value, uint64_t handle) = 0;
    virtual ETVLError GetCommandExtraLong(uint32_t index, int64_t* value, uint64_t handle) = 0;
    virtual ETVLError RemoveCommandExtraLong(uint32_t index, uint64_t handle) = 0;
    virtual ETVLError GetCommandTag(uint32_t* tag, uint64_t handle) = 0;
    /** @} */
};

} // namespace Tavelin

#endif // TAVELIN_ITVL_COMMAND_H
