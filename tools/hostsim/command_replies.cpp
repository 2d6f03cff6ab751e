// Command answers. Every command gets a "Response" at once, so the client knows it
// arrived, and one "Result" when it is done; a client matches both to its request by
// "Command" and "Index", which are copied from the request unchanged. Messages are
// written compactly with their members in name order, as the library writes its own.
#include "command_replies.h"

#include "message_frame.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

namespace hostsim {
namespace {

using nlohmann::json;

// Commands that need no state and succeed at once, with their result messages.
const std::map<std::string, std::string> kImmediate = {
    {"StartCapture", "Capture started"},
    {"StopCapture", "Capture stopped"},
    {"ZeroPosition", "Position zeroed"},
    {"ResumeOriginalPosture", "Original posture resumed"},
    {"GPose", "Zero motion drift cleared"},
    {"ResumeOriginalHandsPosture", "Original hands posture resumed"},
};

// Per pose: a countdown, then the collection progress.
constexpr int kCountdown[] = {3, 2, 1};
// Each pose sends one "PreparePose" per countdown value, then one "PoseCollect" per progress
// value, so kStepsPerPose is 3 + 3 = 6 messages per pose.
constexpr int kCollected[] = {0, 50, 100};
constexpr size_t kStepsPerPose = std::size(kCountdown) + std::size(kCollected);

// The default clock for the "TimeStamp" of results: fractional seconds since the system clock's
// epoch.
double secondsSinceEpoch()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Dumped compactly (indent -1) with ensure_ascii off, so non-ASCII text goes out as UTF-8, then
// framed by encodeMessage for this one peer.
void sendJson(PeerSink& replies, PeerId peer, const json& message)
{
    // Requests arrive parsed, so their texts are valid UTF-8; replacing bad bytes only
    // keeps a slip elsewhere from throwing out of the run loop.
    replies.sendTo(peer, encodeMessage(message.dump(-1, ' ', false, json::error_handler_t::replace)));
}

} // namespace

// Built once on first call; the order is the order listed.
const std::vector<std::string>& commandWords()
{
    static const std::vector<std::string> words = {
        "StartCapture", "StopCapture",           "ZeroPosition", "CalibrateMotion",           "StartRecored",
        "StopRecored",  "ResumeOriginalPosture", "GPose",        "ResumeOriginalHandsPosture"};
    return words;
}

// A linear, case-sensitive exact match against commandWords().
bool isCommandWord(const std::string& word)
{
    const auto& words = commandWords();
    return std::find(words.begin(), words.end(), word) != words.end();
}

// calibrate, nextPose and schedulePose index this list by Calibration::nextPose, so its order is
// the order poses are scheduled.
const std::vector<std::string>& calibrationPoses()
{
    static const std::vector<std::string> poses = {"APose", "TPose", "SPose"};
    return poses;
}

// An empty WallClock falls back to secondsSinceEpoch, so result() can call wallSeconds_
// unconditionally.
CommandReplies::CommandReplies(ReplySettings settings, SteadyClock now, WallClock wallSeconds)
    : settings_(std::move(settings)),
      now_(std::move(now)),
      wallSeconds_(wallSeconds ? std::move(wallSeconds) : WallClock(secondsSinceEpoch))
{
}

// Assigning a fresh Session drops any state left under the same PeerId; the greeting is a "Notify"
// with Index 1.
void CommandReplies::onPeerJoined(PeerId peer, PeerSink& replies)
{
    sessions_[peer] = Session{};
    sendJson(replies, peer,
             {{"Type", "Notify"},
              {"Index", 1},
              {"MasterInfo", {{"SerialNumber", settings_.serialNumber}, {"Version", settings_.version}}}});
}

// Erasing the session also drops a running calibration, so its queued steps and its "Result" are
// never sent.
void CommandReplies::onPeerLeft(PeerId peer) { sessions_.erase(peer); }

// Parsed with exceptions off: text that is not JSON yields a discarded value, which is not an
// object, so it returns here without a reply.
void CommandReplies::onMessage(PeerId peer, const std::string& text, PeerSink& replies)
{
    // Not every message is a command (a client also asks for tracker configuration),
    // and what is not JSON has already been printed for the developer to see.
    const json message = json::parse(text, nullptr, false);
    if (!message.is_object()) return;
    const auto type = message.find("Type");
    if (type == message.end() || *type != "Command") return;
    const auto word = message.find("Command");
    const auto index = message.find("Index");
    // "Index" may be any JSON number, integer or not; a reply needs both members, so without them
    // nothing is sent, not even a "Response".
    if (word == message.end() || !word->is_string() || index == message.end() || !index->is_number()) {
        note("a command without a text \"Command\" and a number \"Index\" cannot be answered");
        return;
    }
    // The index stays a JSON value, so every reply repeats it exactly as sent, for example 7 stays
    // 7 and 7.5 stays 7.5.
    const Request request{word->get<std::string>(), *index, message};
    // The "Response" goes out before answer() runs, so it always precedes any "Result" for the
    // same request.
    sendJson(replies, peer, {{"Type", "Response"}, {"Command", request.word}, {"Index", request.index}});
    // operator[] creates a session for a peer that never joined, so its requests are still
    // answered.
    answer(peer, sessions_[peer], request, replies);
}

// failingWords is checked first, so a listed word fails with Code 1 even when it is
// CalibrateMotion or not a known word at all.
void CommandReplies::answer(PeerId peer, Session& session, const Request& request, PeerSink& replies)
{
    if (settings_.failingWords.count(request.word)) {
        finish(peer, request, ResultCode::Failed, request.word + " failed: this host was told to fail it", replies);
        return;
    }
    if (request.word == "CalibrateMotion") return calibrate(peer, session, request, replies);
    if (request.word == "StartRecored") return startRecording(peer, request, replies);
    if (request.word == "StopRecored") return stopRecording(peer, request, replies);
    const auto immediate = kImmediate.find(request.word);
    if (immediate != kImmediate.end()) return finish(peer, request, ResultCode::Success, immediate->second, replies);
    finish(peer, request, ResultCode::Refused, "Unknown command \"" + request.word + "\"", replies);
}

// A request with "Operation" steers the running calibration; without it the request starts one. In
// Auto mode all poses are scheduled now: with calibrationTime 3000 ms the interval is 3000/19 ms,
// pose p starts at 1 + 6p intervals (1, 7, 13), and the "Result" falls at interval 19, that is at
// calibrationTime.
void CommandReplies::calibrate(PeerId peer, Session& session, const Request& request, PeerSink& replies)
{
    const auto operation = request.message.find("Operation");
    if (operation != request.message.end()) {
        if (*operation == "Cancel") return cancelCalibration(peer, session, request, replies);
        if (*operation == "Next") return nextPose(peer, session, request, replies);
        return finish(peer, request, ResultCode::Refused, "\"Operation\" must be Next or Cancel", replies);
    }
    if (session.calibration) {
        // The running calibration's own request sent again: a "Result" for it would
        // read as the end of the calibration.
        if (session.calibration->request.index == request.index) return;
        return finish(peer, request, ResultCode::Refused, "A calibration is already running", replies);
    }
    const auto mode = request.message.find("RunModel");
    // A missing "RunModel" means Auto.
    const bool manual = mode != request.message.end() && *mode == "Manual";
    if (mode != request.message.end() && !manual && *mode != "Auto")
        return finish(peer, request, ResultCode::Refused, "\"RunModel\" must be Auto or Manual", replies);

    // Manual mode schedules nothing here: nextPose stays 0 and steps empty until a "Next" arrives.
    Calibration calibration{request, manual, 0, {}};
    // The list of poses goes out at once, before any timed step.
    json poses = progress(request, "PreparePoses");
    poses["Poses"] = calibrationPoses();
    sendJson(replies, peer, poses);
    if (!manual) {
        const Clock::time_point start = now_();
        for (size_t pose = 0; pose < calibrationPoses().size(); ++pose)
            schedulePose(calibration, start + stepInterval() * static_cast<int>(1 + pose * kStepsPerPose));
    }
    session.calibration = std::move(calibration);
}

void CommandReplies::cancelCalibration(PeerId peer, Session& session, const Request& request, PeerSink& replies)
{
    if (!session.calibration) return finish(peer, request, ResultCode::Refused, "No calibration is running", replies);
    // Moved out before reset(), which destroys the calibration that holds it.
    const Request running = std::move(session.calibration->request);
    session.calibration.reset();
    finish(peer, running, ResultCode::Cancelled, "Calibration cancelled", replies);
    // The running calibration's request sent again with the cancel added has just had
    // its answer; a second "Result" would overwrite the cancellation with a success.
    if (running.index != request.index) finish(peer, request, ResultCode::Success, "Calibration cancelled", replies);
}

// A pose may be started only in manual mode, once the previous pose's messages are all sent and
// poses remain. A "Next" carrying the calibration's own Index gets no "Result", since that would
// read as the calibration's end.
void CommandReplies::nextPose(PeerId peer, Session& session, const Request& request, PeerSink& replies)
{
    Calibration* calibration = session.calibration ? &*session.calibration : nullptr;
    const bool waiting = calibration && calibration->manual && calibration->steps.empty() &&
                         calibration->nextPose < calibrationPoses().size();
    const bool repeated = calibration && calibration->request.index == request.index;
    if (!waiting) {
        if (repeated)
            note("a \"Next\" for the calibration arrived while no pose waits for it");
        else
            finish(peer, request, ResultCode::Refused, "No calibration waits for the next pose", replies);
        return;
    }
    // Read before schedulePose advances nextPose; the reference is into the static list, so it
    // stays valid.
    const std::string& pose = calibrationPoses()[calibration->nextPose];
    // Due at once: the first countdown is sent by the next sendDue().
    schedulePose(*calibration, now_());
    if (!repeated) finish(peer, request, ResultCode::Success, "Collecting " + pose, replies);
}

// Takes the pose at nextPose and advances it; the six messages are one interval apart. After the
// last pose the "Result" step follows one interval after its last message, which ends the
// calibration in sendDue().
void CommandReplies::schedulePose(Calibration& calibration, Clock::time_point start) const
{
    const std::string& pose = calibrationPoses()[calibration.nextPose++];
    Clock::time_point due = start;
    for (const int countdown : kCountdown) {
        json message = progress(calibration.request, "PreparePose");
        message["Pose"] = pose;
        message["Countdown"] = countdown;
        calibration.steps.push_back({due, std::move(message)});
        due += stepInterval();
    }
    for (const int collected : kCollected) {
        json message = progress(calibration.request, "PoseCollect");
        message["Pose"] = pose;
        message["Progress"] = collected;
        calibration.steps.push_back({due, std::move(message)});
        due += stepInterval();
    }
    if (calibration.nextPose == calibrationPoses().size()) calibration.steps.push_back({due, std::nullopt});
}

MessageListener::Clock::duration CommandReplies::stepInterval() const
{
    // The poses list goes out at once; every later message, the result last, follows
    // one interval after the one before.
    const auto intervals = static_cast<int>(calibrationPoses().size() * kStepsPerPose + 1);
    // Integer division of the duration, so the interval truncates and the result may come a few
    // ticks before calibrationTime.
    return std::chrono::duration_cast<Clock::duration>(settings_.calibrationTime) / intervals;
}

// Sends every step already due, in order, catching up when called late; returns the earliest
// still-pending step over all sessions, or none when nothing is queued, as in a manual calibration
// waiting for "Next".
std::optional<MessageListener::Clock::time_point> CommandReplies::sendDue(PeerSink& replies)
{
    const Clock::time_point now = now_();
    std::optional<Clock::time_point> next;
    for (auto& [peer, session] : sessions_) {
        std::optional<Calibration>& calibration = session.calibration;
        while (calibration && !calibration->steps.empty() && calibration->steps.front().due <= now) {
            const Step step = std::move(calibration->steps.front());
            calibration->steps.pop_front();
            if (step.progress) {
                sendJson(replies, peer, *step.progress);
            } else {
                // Moved out before reset(); reset() also ends the while loop, since calibration is
                // then empty.
                const Request request = std::move(calibration->request);
                calibration.reset();
                finish(peer, request, ResultCode::Success, "Calibration finished", replies);
            }
        }
        if (calibration && !calibration->steps.empty()) {
            const Clock::time_point due = calibration->steps.front().due;
            if (!next || due < *next) next = due;
        }
    }
    return next;
}

// One take at a time for the whole host, whichever peer asked. A missing or empty "TakeName" gets
// a generated name from a counter that only those cases advance: Take001, Take002, and so on; %03u
// pads to at least three digits, so the thousandth is Take1000.
void CommandReplies::startRecording(PeerId peer, const Request& request, PeerSink& replies)
{
    if (take_) return finish(peer, request, ResultCode::Refused, "Already recording " + *take_, replies);
    const auto given = request.message.find("TakeName");
    if (given != request.message.end() && !given->is_string())
        return finish(peer, request, ResultCode::Refused, "\"TakeName\" must be text", replies);
    std::string take = given != request.message.end() ? given->get<std::string>() : std::string();
    if (take.empty()) {
        char name[16];
        std::snprintf(name, sizeof name, "Take%03u", ++defaultTakes_);
        take = name;
    }
    take_ = take;
    // Every client is told before the requester gets its "Result".
    notifyAll(recordNotify("RecordStarted", take), replies);
    finish(peer, request, ResultCode::Success, "Recording " + take, replies);
}

void CommandReplies::stopRecording(PeerId peer, const Request& request, PeerSink& replies)
{
    // Any peer may stop the take, not only the one that started it.
    if (!take_) return finish(peer, request, ResultCode::Refused, "Not recording", replies);
    const std::string take = std::move(*take_);
    take_.reset();
    // Two messages, not one with both members: a client handles the members of one
    // message in name order, which would put "finished" before "stopped".
    notifyAll(recordNotify("RecordStoped", take), replies);
    notifyAll(recordNotify("RecordFinished", take), replies);
    // With the default settings a take named Take001 reports "Saved /takes/Take001.bvh".
    finish(peer, request, ResultCode::Success,
           "Saved " + settings_.takeDir + "/" + take + "." + settings_.takeSuffix, replies);
}

void CommandReplies::notifyAll(const json& message, PeerSink& replies) const
{
    // Includes the peer that sent the request.
    for (const auto& entry : sessions_) sendJson(replies, entry.first, message);
}

json CommandReplies::progress(const Request& request, const char* extraType) const
{
    return {{"Type", "Progress"}, {"Command", request.word}, {"Index", request.index}, {"ExtraType", extraType}};
}

json CommandReplies::result(const Request& request, ResultCode code, const std::string& message) const
{
    // "TimeStamp" is read when the result is built, that is when it is sent; "Code" is the enum's
    // integer, 0 to 3.
    return {{"Type", "Result"},
            {"Command", request.word},
            {"Index", request.index},
            {"Message", message},
            {"TimeStamp", wallSeconds_()},
            {"Code", static_cast<int>(code)}};
}

json CommandReplies::recordNotify(const char* member, const std::string& take) const
{
    return {{"Type", "Notify"},
            {member, {{"TakeName", take}, {"TakeDir", settings_.takeDir}, {"Suffix", settings_.takeSuffix}}}};
}

// Only sends the result; clearing calibration or recording state is the caller's job, done before
// this call.
void CommandReplies::finish(PeerId peer, const Request& request, ResultCode code, const std::string& message,
                            PeerSink& replies) const
{
    sendJson(replies, peer, result(request, code, message));
}

void CommandReplies::note(const std::string& text) const
{
    // Nothing is written when no log stream is set.
    if (settings_.log) *settings_.log << "tavelin-hostsim: " << text << '\n';
}

} // namespace hostsim
