// Record notifications: a take started, stopped or finished on the host, and the
// ITVLRecordNotify operations that read them.
#pragma once

#include <Tavelin/ITVLRecordNotify.h>

#include "bidirection/notify_handlers.h"
#include "common/handle_manager.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace Tavelin {

// Made on the network thread, read on any caller thread; owned by its notification
// handler until the poll after the one that delivered it, and by each duplicate until
// DestroyRecordNotify. The payload never changes after construction; the texts are made
// on first request under textsMutex_ and never change afterwards, so a returned text
// stays valid for the object's life.
class CTVLRecordNotify final : public NotifyBase {
public:
    class Manager;

    // `payload` is the value of the message member that named the kind, normally an
    // object with "TakeName", "TakeDir" and "Suffix".
    CTVLRecordNotify(ETVLNotify kind, JSON_MESSAGE payload) : NotifyBase(kind, std::move(payload)) {}

    uint64_t registerHandle() override;

    // TVLError_NoData when the payload has no such member, the member is not a string,
    // or the payload is not an object; the out text is then left alone.
    ETVLError getTakeName(const char** text);
    ETVLError getTakeSaveDir(const char** text);
    ETVLError getTakeFileSuffix(const char** text);
    // Directory, "/", name, ".", suffix; TVLError_NoData when any of the three is
    // unusable.
    ETVLError getTakePath(const char** text);

private:
    // The text kept in `slot`, copied from the payload member `name` on first use; null
    // when the member is unusable. Caller holds textsMutex_.
    const std::string* memberText(std::optional<std::string>& slot, const char* name);
    ETVLError answer(std::optional<std::string>& slot, const char* name, const char** text);

    std::mutex textsMutex_; // guards the four texts below
    std::optional<std::string> takeName_;
    std::optional<std::string> takePath_;
    std::optional<std::string> takeSaveDir_;
    std::optional<std::string> takeFileSuffix_;
};

// Any thread; a process-wide singleton made on first use. Registrations are weak; the
// owner map holds each duplicate's strong reference, so a duplicate keeps its
// notification alive after the poll that released the event's own reference. mutex_
// (inherited) guards the handle set and owners_.
class CTVLRecordNotify::Manager final : public ITVLRecordNotify, public handle_manager<CTVLRecordNotify> {
public:
    static Manager* get();

    ETVLError DuplicateRecordNotify(uint64_t* duplicate, uint64_t handle) override;
    ETVLError RecordNotifyGetTakeName(const char** text, uint64_t handle) override;
    ETVLError RecordNotifyGetTakePath(const char** text, uint64_t handle) override;
    ETVLError RecordNotifyGetTakeSaveDir(const char** text, uint64_t handle) override;
    ETVLError RecordNotifyGetTakeFileSuffix(const char** text, uint64_t handle) override;
    ETVLError DestroyRecordNotify(uint64_t handle) override;

private:
    Manager() = default;

    std::unordered_map<uint64_t, std::shared_ptr<CTVLRecordNotify>> owners_;
};

} // namespace Tavelin
