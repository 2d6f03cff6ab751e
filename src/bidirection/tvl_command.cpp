// The nine kinds of command: their requests, the parameters each takes, and how they read
// the host's answers.
#include "bidirection/tvl_command.h"

#include "bidirection/json_members.h"
#include "bidirection/tvl_calibrate_motion_progress.h"

#include <cstring>
#include <ctime>
#include <random>

namespace Tavelin {
namespace {

// The monotonic clock in seconds, counted from an epoch the host shares.
double commandTimeStamp()
{
    // Reads the monotonic clock and subtracts a fixed number of seconds, with the nanoseconds as
    // the fraction; for example, 5 s and 250000000 ns give 5.25 before the offset.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec - 1644315600) + static_cast<double>(now.tv_nsec) / 1000000000.0;
}

// The process-wide command index: starts at a pseudo-random value so that indexes of two
// runs against one host rarely meet, then counts up (wrapping) from any thread. A
// generator of our own leaves the caller's std::rand sequence alone.
uint32_t nextCommandIndex()
{
    // The seed is the calendar time in whole seconds, so two runs started within the same second
    // begin at the same index.
    static std::atomic<uint32_t> next{[] {
        std::minstd_rand generator(static_cast<std::minstd_rand::result_type>(std::time(nullptr)));
        return static_cast<uint32_t>(generator());
    }()};
    // Each call returns the value before the increment; relaxed order is enough because only the
    // counter's own sequence matters, and 4294967295 is followed by 0.
    return next.fetch_add(1, std::memory_order_relaxed);
}

// A text parameter travels as the address of a zero-terminated string in a 64-bit value.
const char* textAt(int64_t value) { return reinterpret_cast<const char*>(static_cast<intptr_t>(value)); }

} // namespace

// The base refuses both settings, so a kind of command that takes no parameters answers
// TVLError_Unsupported.
ETVLError BaseCommand::setExtraFlags(uint32_t) { return TVLError_Unsupported; }

ETVLError BaseCommand::setExtraLong(uint32_t, int64_t) { return TVLError_Unsupported; }

template <class Base>
JsonCommand<Base>::JsonCommand(const char* word) : word_(word), index_(nextCommandIndex())
{
    // These four members exist from construction; setMember adds or replaces the others before
    // json() copies the request out.
    request_["Type"] = "Command";
    request_["Command"] = word_;
    request_["TimeStamp"] = commandTimeStamp();
    request_["Index"] = index_;
}

template <class Base>
bool JsonCommand<Base>::canHandle(const JSON_MESSAGE& message) const
{
    // Numbers compare by value, whatever their JSON number kind.
    const JSON_MESSAGE* word = bidirection::member(message, "Command");
    const JSON_MESSAGE* index = bidirection::member(message, "Index");
    // A message that lacks either member never matches; the word is compared with the stored text
    // and the index with the 32-bit value set at construction.
    return word && index && *word == word_ && *index == index_;
}

template <class Base>
JSON_MESSAGE JsonCommand<Base>::json() const
{
    std::lock_guard lock(mutex_);
    // The copy is taken under the lock, so the caller can serialise it while another thread goes
    // on setting parameters.
    return request_;
}

template <class Base>
void JsonCommand<Base>::setMember(const char* name, JSON_MESSAGE value)
{
    std::lock_guard lock(mutex_);
    request_[name] = std::move(value);
}

template <class Base>
void JsonCommand<Base>::handleJson(const JSON_MESSAGE& message, ETVLReplay* kind)
{
    const std::string* type = bidirection::stringMember(message, "Type");
    // A message without a text "Type" is ignored and kind stays as the caller set it; the same
    // holds for any "Type" other than "Result" or "Response".
    if (!type) return;
    if (*type == "Result") {
        const std::string* text = bidirection::stringMember(message, "Message");
        const std::optional<double> timeStamp = bidirection::doubleMember(message, "TimeStamp");
        const std::optional<int32_t> code = bidirection::int32Member(message, "Code");
        // All three members are checked before anything is built, so a malformed "Result" throws
        // with the previous result still in place.
        if (!text || !timeStamp || !code)
            throw bidirection::MalformedMessage(
                "a \"Result\" needs a text \"Message\", a number \"TimeStamp\" and a 32-bit \"Code\"");
        auto made = std::make_shared<const typename Base::Result>(typename Base::Result{*text, *timeStamp, *code});
        {
            std::lock_guard lock(mutex_);
            // The swap leaves the old result in `made`, which is released at the end of the
            // function, after the lock; readers holding their own pointer keep it alive.
            result_.swap(made);
        }
        *kind = TVLReplay_Result;
    } else if (*type == "Response") {
        *kind = TVLReplay_Response;
    }
}

template <class Base>
std::shared_ptr<const typename Base::Result> JsonCommand<Base>::result() const
{
    std::lock_guard lock(mutex_);
    return result_;
}

template <class Base>
ETVLError JsonCommand<Base>::getProgress(uint32_t, int64_t)
{
    // Only the calibration command overrides this, so every other kind answers NoData.
    return TVLError_NoData;
}

// The member definitions live in this file, so the BaseCommand version is emitted here for other
// files to link against.
template class JsonCommand<BaseCommand>;

class StartCaptureCommand final : public JsonCommand<BaseCommand> {
public:
    StartCaptureCommand() : JsonCommand("StartCapture") {}
    ETVLError setExtraLong(uint32_t index, int64_t value) override
    {
        if (index != 0) return TVLError_BadArgument;
        // Only index 0 exists; the 64-bit value is narrowed to 32 bits before it is stored.
        setMember("DeviceRadio", static_cast<int32_t>(value));
        return TVLError_None;
    }
};

// The commands that take the parameters most share: 0 "DeviceRadio", 1 "AvatarName".
class AvatarCommand : public JsonCommand<BaseCommand> {
public:
    using JsonCommand::JsonCommand;
    ETVLError setExtraLong(uint32_t index, int64_t value) override
    {
        switch (index) {
        case 0:
            setMember("DeviceRadio", static_cast<int32_t>(value));
            return TVLError_None;
        case 1: {
            // Index 1 carries the address of a C string; the text is copied into the request at
            // once, so the caller's buffer need not outlive the call.
            const char* name = textAt(value);
            if (!name) return TVLError_BadArgument;
            setMember("AvatarName", std::string(name));
            return TVLError_None;
        }
        default:
            return TVLError_BadArgument;
        }
    }
};

class StopCaptureCommand final : public AvatarCommand {
public:
    // The request says "Hibernate" until setExtraFlags chooses: flag 0 gives "PowerOff", 1 gives
    // "Hibernate", and 2 or more gives BadArgument.
    StopCaptureCommand() : AvatarCommand("StopCapture") { setMember("ExtraFlag", "Hibernate"); }
    ETVLError setExtraFlags(uint32_t flags) override
    {
        if (flags > 1) return TVLError_BadArgument;
        setMember("ExtraFlag", flags == 0 ? "PowerOff" : "Hibernate");
        return TVLError_None;
    }
};

class ZeroPositionCommand final : public AvatarCommand {
public:
    ZeroPositionCommand() : AvatarCommand("ZeroPosition") {}
};

class ResumeOriginalPostureCommand final : public AvatarCommand {
public:
    ResumeOriginalPostureCommand() : AvatarCommand("ResumeOriginalPosture") {}
};

class ResumeOriginalPostureHandsCommand final : public AvatarCommand {
public:
    ResumeOriginalPostureHandsCommand() : AvatarCommand("ResumeOriginalHandsPosture") {}
};

class ClearZeroMotionDriftCommand final : public AvatarCommand {
public:
    ClearZeroMotionDriftCommand() : AvatarCommand("GPose") {}
};

class StartRecoredCommand final : public JsonCommand<BaseCommand> {
public:
    StartRecoredCommand() : JsonCommand("StartRecored") {}
    ETVLError setExtraLong(uint32_t index, int64_t value) override
    {
        // An index other than 0 answers Unsupported here, where AvatarCommand answers BadArgument.
        if (index != 0) return TVLError_Unsupported;
        const char* name = textAt(value);
        if (!name) return TVLError_BadArgument;
        setMember("TakeName", std::string(name));
        return TVLError_None;
    }
};

class StopRecoredCommand final : public JsonCommand<BaseCommand> {
public:
    StopRecoredCommand() : JsonCommand("StopRecored") {}
};

class CalibrateMotionCommand final : public AvatarCommand {
public:
    CalibrateMotionCommand() : AvatarCommand("CalibrateMotion") {}

    ETVLError setExtraLong(uint32_t index, int64_t value) override
    {
        // Indexes 2 and 3 take 0 or 1 after narrowing to 32 bits; indexes 0 and 1 pass to the
        // avatar parameters, and any other index gets AvatarCommand's BadArgument.
        const auto choice = static_cast<int32_t>(value);
        switch (index) {
        case 2:
            if (choice != 0 && choice != 1) return TVLError_BadArgument;
            setMember("RunModel", choice == 0 ? "Auto" : "Manual");
            return TVLError_None;
        case 3:
            if (choice != 0 && choice != 1) return TVLError_BadArgument;
            setMember("Operation", choice == 0 ? "Next" : "Cancel");
            return TVLError_None;
        default:
            return AvatarCommand::setExtraLong(index, value);
        }
    }

    void handleJson(const JSON_MESSAGE& message, ETVLReplay* kind) override
    {
        const std::string* type = bidirection::stringMember(message, "Type");
        if (!type || *type != "Progress") return AvatarCommand::handleJson(message, kind);
        // The lock is held across update, so progress messages are applied one at a time and
        // getProgress waits for the one in hand; if update throws, kind is left unset.
        std::lock_guard lock(progressMutex_);
        if (progress_) {
            progress_->update(message);
        } else {
            // Kept only once a first message made sense.
            auto made = std::make_shared<CTVLCalibrateMotionProgress>();
            made->update(message);
            progress_ = std::move(made);
        }
        *kind = TVLReplay_Progress;
    }

    ETVLError getProgress(uint32_t kind, int64_t out) override
    {
        // Only kind 0 is known; other kinds, and a calibration with no progress yet, answer NoData
        // before the output address is checked.
        if (kind != 0) return TVLError_NoData;
        std::lock_guard lock(progressMutex_);
        if (!progress_) return TVLError_NoData;
        if (out == 0) return TVLError_BadArgument;
        const uint64_t handle = progress_->handle();
        // out is an address carried in a 64-bit integer; memcpy writes the eight bytes without
        // needing the target to be aligned.
        std::memcpy(reinterpret_cast<void*>(static_cast<intptr_t>(out)), &handle, sizeof handle);
        return TVLError_None;
    }

private:
    std::mutex progressMutex_; // guards progress_
    std::shared_ptr<CTVLCalibrateMotionProgress> progress_;
};

ETVLError CTVLCommand::init(uint32_t tag)
{
    switch (tag) {
    case TVLCommand_StartCapture: internal_ = std::make_unique<StartCaptureCommand>(); break;
    case TVLCommand_StopCapture: internal_ = std::make_unique<StopCaptureCommand>(); break;
    case TVLCommand_ZeroPosition: internal_ = std::make_unique<ZeroPositionCommand>(); break;
    case TVLCommand_CalibrateMotion: internal_ = std::make_unique<CalibrateMotionCommand>(); break;
    case TVLCommand_StartRecored: internal_ = std::make_unique<StartRecoredCommand>(); break;
    case TVLCommand_StopRecored: internal_ = std::make_unique<StopRecoredCommand>(); break;
    case TVLCommand_ResumeOriginalPosture: internal_ = std::make_unique<ResumeOriginalPostureCommand>(); break;
    case TVLCommand_ClearZeroMotionDrift: internal_ = std::make_unique<ClearZeroMotionDriftCommand>(); break;
    case TVLCommand_ResumeOriginalPostureHands:
        internal_ = std::make_unique<ResumeOriginalPostureHandsCommand>();
        break;
    default:
        // An unknown tag leaves internal_ as it was, so a fresh command stays without behaviour
        // and isComplete reports false.
        return TVLError_BadArgument;
    }
    return TVLError_None;
}

ETVLError CTVLCommand::getResultMessage(const char** text)
{
    std::shared_ptr<const BaseCommand::Result> result = internal_->result();
    if (!result) return TVLError_NoData;
    std::lock_guard lock(readersMutex_);
    // The text handed out stays with this thread's last read, so a result arriving
    // meanwhile cannot free it under the caller.
    std::shared_ptr<const BaseCommand::Result>& kept = resultsRead_[std::this_thread::get_id()];
    // Replacing this thread's entry releases its previous result unless another holder remains;
    // the entries of other threads are untouched.
    kept = std::move(result);
    *text = kept->message.c_str();
    return TVLError_None;
}

ETVLError CTVLCommand::getResultCode(uint32_t* code) const
{
    const std::shared_ptr<const BaseCommand::Result> result = internal_->result();
    if (!result) return TVLError_NoData;
    *code = static_cast<uint32_t>(result->code);
    return TVLError_None;
}

} // namespace Tavelin
