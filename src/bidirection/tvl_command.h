// Commands: what a caller asks the host to do. A command carries its JSON request (built
// when it is made), recognises the host's answers to it, and keeps the last result and,
// for a calibration, its progress. Configured and read on callers' threads; answers are
// applied on the network thread. The request is guarded by each command's mutex; the
// command word and index never change after creation. Owned by the command manager's
// owner list until DestroyCommand; message ports hold commands weakly.
#pragma once

#include <Tavelin/ITVLCommand.h>

#include "bidirection/bidirection.h"
#include "common/handle_manager.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace Tavelin {

class CTVLCalibrateMotionProgress;

// The behaviour of one kind of command.
class BaseCommand {
public:
    // What a "Result" message said.
    struct Result {
        std::string message;
        double timeStamp = 0;
        int32_t code = 0;
    };

    virtual ~BaseCommand() = default;

    virtual ETVLError setExtraFlags(uint32_t flags);
    virtual ETVLError setExtraLong(uint32_t index, int64_t value);
    virtual bool isComplete() const { return true; }
    // Whether `message` answers this command: its "Command" and "Index" equal the request's.
    virtual bool canHandle(const JSON_MESSAGE& message) const = 0;
    // A copy of the request as it stands.
    virtual JSON_MESSAGE json() const = 0;
    // Network thread: applies an answer and sets `kind` to the reply it was ("Result",
    // "Response", and "Progress" for a calibration); leaves `kind` alone for a message
    // this command does not take. Throws bidirection::MalformedMessage for an answer it
    // cannot read, changing nothing.
    virtual void handleJson(const JSON_MESSAGE& message, ETVLReplay* kind) = 0;
    // The last result, or none.
    virtual std::shared_ptr<const Result> result() const = 0;
    // Writes the progress object's handle to the uint64 at address `out`.
    virtual ETVLError getProgress(uint32_t kind, int64_t out) = 0;
};

// The request, the result and their mutex, shared by every kind of command.
template <class Base>
class JsonCommand : public Base {
public:
    // Builds the request: "Type" "Command", the command word, the creation time stamp and
    // the next process-wide index.
    explicit JsonCommand(const char* word);

    bool canHandle(const JSON_MESSAGE& message) const override;
    JSON_MESSAGE json() const override;
    void handleJson(const JSON_MESSAGE& message, ETVLReplay* kind) override;
    std::shared_ptr<const typename Base::Result> result() const override;
    ETVLError getProgress(uint32_t kind, int64_t out) override;

protected:
    // Sets (or replaces) one member of the request.
    void setMember(const char* name, JSON_MESSAGE value);

private:
    const std::string word_;
    const uint32_t index_;
    mutable std::mutex mutex_; // guards request_ and result_
    JSON_MESSAGE request_;
    std::shared_ptr<const typename Base::Result> result_;
};

class CTVLCommand {
public:
    class Manager;

    // Makes the command of kind `tag` (an ETVLCommand); TVLError_BadArgument for another.
    ETVLError init(uint32_t tag);

    bool isComplete() const { return internal_ && internal_->isComplete(); }
    BaseCommand* internal() const { return internal_.get(); }

    // The handle the command was registered under when it was created.
    uint64_t handle() const { return handle_.load(std::memory_order_acquire); }
    void setHandle(uint64_t handle) { handle_.store(handle, std::memory_order_release); }

    // The last result's text, kept for the calling thread until its next read of it on
    // this command, whatever results arrive meanwhile.
    ETVLError getResultMessage(const char** text);
    ETVLError getResultCode(uint32_t* code) const;

private:
    std::unique_ptr<BaseCommand> internal_;
    std::atomic<uint64_t> handle_{0};
    std::mutex readersMutex_; // guards resultsRead_
    std::unordered_map<std::thread::id, std::shared_ptr<const BaseCommand::Result>> resultsRead_;
};

class CTVLCommand::Manager final : public ITVLCommand, public owning_handle_manager<CTVLCommand> {
public:
    static Manager* get();

    ETVLError CreateCommand(uint32_t tag, uint64_t* handle) override;
    ETVLError SetCommandExtraFlags(uint32_t flags, uint64_t handle) override;
    ETVLError SetCommandExtraLong(uint32_t index, int64_t value, uint64_t handle) override;
    ETVLError GetCommandResultMessage(const char** text, uint64_t handle) override;
    ETVLError GetCommandResultCode(uint32_t* code, uint64_t handle) override;
    ETVLError GetCommandProgress(uint32_t kind, int64_t out, uint64_t handle) override;
    ETVLError DestroyCommand(uint64_t handle) override;
    ETVLError DuplicateCommand(uint64_t* duplicate, uint64_t handle) override;
    ETVLError AddCommandExtraLong(uint32_t index, int64_t value, uint64_t handle) override;
    ETVLError GetCommandExtraLong(uint32_t index, int64_t* value, uint64_t handle) override;
    ETVLError RemoveCommandExtraLong(uint32_t index, uint64_t handle) override;
    ETVLError GetCommandTag(uint32_t* tag, uint64_t handle) override;

private:
    Manager() = default;
};

} // namespace Tavelin
