// The stand-in host's side of the command dialogue: it answers every command a client
// sends, walks a client through a timed motion calibration, keeps a recording per
// client with its notifications, and greets each new client with the master device's
// identity.
#pragma once

#include "stream_source.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <deque>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace hostsim {

// Every command word a client may send. Misspelt words are the ones the library sends
// and must stay as they are.
const std::vector<std::string>& commandWords();
bool isCommandWord(const std::string& word);

// The poses a calibration walks through, in order.
const std::vector<std::string>& calibrationPoses();

// The "Code" of a "Result". Only 0 means success to the library; the others are this
// host's own and tell a test which way a command went wrong.
enum class ResultCode : int {
    Success = 0,
    Failed = 1,    // the host was told to fail this command word
    Cancelled = 2, // a calibration ended by a cancel request
    Refused = 3,   // the request cannot be carried out as asked (unknown word, bad member, wrong state)
};

struct ReplySettings {
    // Command words that are answered with ResultCode::Failed.
    std::set<std::string> failingWords;
    // From a calibration request to its "Result", when the poses follow on their own.
    std::chrono::milliseconds calibrationTime{3000};
    std::string serialNumber = "HS-0000-0001";
    std::string version = "1.0.0";
    std::string takeDir = "/takes";
    std::string takeSuffix = "bvh";
    // Where requests that cannot be answered are reported; none: not reported.
    std::ostream* log = nullptr;
};

// The host's run loop thread only; owned by the host. All state is per peer and is
// dropped when the peer leaves, so a reconnecting client starts afresh.
class CommandReplies : public MessageListener {
public:
    using SteadyClock = std::function<Clock::time_point()>;
    // Seconds of the "TimeStamp" member of results.
    using WallClock = std::function<double()>;

    explicit CommandReplies(ReplySettings settings, SteadyClock now = Clock::now, WallClock wallSeconds = {});

    void onPeerJoined(PeerId peer, PeerSink& replies) override;
    void onPeerLeft(PeerId peer) override;
    void onMessage(PeerId peer, const std::string& json, PeerSink& replies) override;
    std::optional<Clock::time_point> sendDue(PeerSink& replies) override;

private:
    // A command request with the two members every answer repeats.
    struct Request {
        std::string word;
        nlohmann::json index;
        nlohmann::json message;
    };

    // One message of a calibration, to be sent when due.
    struct Step {
        Clock::time_point due;
        std::optional<nlohmann::json> progress; // none: the "Result" that ends the calibration
    };

    struct Calibration {
        Request request;
        bool manual = false; // each pose waits for a "Next" request
        size_t nextPose = 0; // the first pose not yet scheduled
        std::deque<Step> steps;
    };

    struct Session {
        std::optional<Calibration> calibration;
    };

    void answer(PeerId peer, Session& session, const Request& request, PeerSink& replies);
    void calibrate(PeerId peer, Session& session, const Request& request, PeerSink& replies);
    void cancelCalibration(PeerId peer, Session& session, const Request& request, PeerSink& replies);
    void nextPose(PeerId peer, Session& session, const Request& request, PeerSink& replies);
    void startRecording(PeerId peer, const Request& request, PeerSink& replies);
    void stopRecording(PeerId peer, const Request& request, PeerSink& replies);

    // Appends the countdown and collection messages of the next pose, the first one due
    // at `start`, and the "Result" after the last pose.
    void schedulePose(Calibration& calibration, Clock::time_point start) const;
    Clock::duration stepInterval() const;

    nlohmann::json progress(const Request& request, const char* extraType) const;
    nlohmann::json result(const Request& request, ResultCode code, const std::string& message) const;
    nlohmann::json recordNotify(const char* member, const std::string& take) const;
    // Tells every connected client: the recording is the host's.
    void notifyAll(const nlohmann::json& message, PeerSink& replies) const;
    void finish(PeerId peer, const Request& request, ResultCode code, const std::string& message,
                PeerSink& replies) const;
    void note(const std::string& text) const;

    ReplySettings settings_;
    SteadyClock now_;
    WallClock wallSeconds_;
    std::map<PeerId, Session> sessions_;
    uint32_t defaultTakes_ = 0; // takes named by the host so far
    // The take being recorded: the host's, whichever connection started it, so that a
    // command started over one connection can be stopped over another (as a tool that
    // connects once per command does).
    std::optional<std::string> take_;
};

} // namespace hostsim
