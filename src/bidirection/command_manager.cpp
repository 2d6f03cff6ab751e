// The ITVLCommand operations: check the arguments, resolve the handle, then run the
// command's own.
#include "bidirection/tvl_command.h"

#include "common/abi_guard.h"

namespace Tavelin {
namespace {

// A fresh Entry is built for each operation, so no checks carry over from one call to the next.
Entry commandEntry() { return Entry(TVLError_Unsupported); }

// The operations this library does not offer: the handle is not even looked at.
ETVLError notOffered(const Entry& checked)
{
    // The lambda ignores every argument and gives TVLError_Unsupported; whatever was chained on
    // `checked`, such as needs on an output pointer, comes in with it.
    return checked.run([] { return TVLError_Unsupported; });
}

} // namespace

CTVLCommand::Manager* CTVLCommand::Manager::get()
{
    static Manager instance;
    return &instance;
}

ETVLError CTVLCommand::Manager::CreateCommand(uint32_t tag, uint64_t* handle)
{
    // Tags run from 0 to TVLCommand_ResumeOriginalPostureHands; the parameter is unsigned, so
    // expects only has to check the upper bound.
    return commandEntry().needs(handle).expects(tag <= TVLCommand_ResumeOriginalPostureHands).run([&] {
        // Not make_shared: the registry's weak reference outlives the command, and would
        // keep a joint allocation's whole object (see NotifyHandler::handleRecordEvent).
        std::shared_ptr<CTVLCommand> command(new CTVLCommand());
        // A failed init returns before adopt, so no handle is issued and the shared pointer frees
        // the command when the lambda ends.
        if (ETVLError error = command->init(tag)) return error;
        const uint64_t made = adopt(command);
        // The command learns its own handle before the caller does; the message port reads it back
        // through handle() when it writes reply and error events.
        command->setHandle(made);
        *handle = made;
        return TVLError_None;
    });
}

ETVLError CTVLCommand::Manager::SetCommandExtraFlags(uint32_t flags, uint64_t handle)
{
    return commandEntry().on(*this, handle, [&](CTVLCommand& command) {
        return command.internal()->setExtraFlags(flags);
    });
}

ETVLError CTVLCommand::Manager::SetCommandExtraLong(uint32_t index, int64_t value, uint64_t handle)
{
    return commandEntry().on(*this, handle,
                      [&](CTVLCommand& command) { return command.internal()->setExtraLong(index, value); });
}

ETVLError CTVLCommand::Manager::GetCommandResultMessage(const char** text, uint64_t handle)
{
    return commandEntry().needs(text).on(*this, handle, [&](CTVLCommand& command) {
        return command.getResultMessage(text);
    });
}

ETVLError CTVLCommand::Manager::GetCommandResultCode(uint32_t* code, uint64_t handle)
{
    return commandEntry().needs(code).on(*this, handle, [&](CTVLCommand& command) {
        return command.getResultCode(code);
    });
}

ETVLError CTVLCommand::Manager::GetCommandProgress(uint32_t kind, int64_t out, uint64_t handle)
{
    return commandEntry().on(*this, handle, [&](CTVLCommand& command) {
        return command.internal()->getProgress(kind, out);
    });
}

ETVLError CTVLCommand::Manager::DestroyCommand(uint64_t handle)
{
    // This operation does not go through on: the handle goes straight to destroy, which alone
    // decides what an unknown or already destroyed handle gives.
    return commandEntry().run([&] { return destroy(handle); });
}

ETVLError CTVLCommand::Manager::DuplicateCommand(uint64_t* duplicate, uint64_t)
{
    // The handle parameter is unnamed, so only the output pointer is checked before
    // TVLError_Unsupported is returned.
    return notOffered(commandEntry().needs(duplicate));
}

ETVLError CTVLCommand::Manager::AddCommandExtraLong(uint32_t, int64_t, uint64_t) { return notOffered(commandEntry()); }

ETVLError CTVLCommand::Manager::GetCommandExtraLong(uint32_t, int64_t* value, uint64_t)
{
    return notOffered(commandEntry().needs(value));
}

ETVLError CTVLCommand::Manager::RemoveCommandExtraLong(uint32_t, uint64_t) { return notOffered(commandEntry()); }

ETVLError CTVLCommand::Manager::GetCommandTag(uint32_t* tag, uint64_t) { return notOffered(commandEntry().needs(tag)); }

} // namespace Tavelin
