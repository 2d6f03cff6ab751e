// Writes the seed corpora of the fuzz targets, one folder per target under FOLDER: for
// the whole receive path a few valid frames of every kind from the tests' frame builder,
// each behind the target's one-byte mode prefix; for each frame reader frames of its own
// kind, whole and back to back; for the message target the host's replies, progress
// reports, notifications and device lists; for the robot configuration the sample
// robots' files and a few small texts.
#include "testkit/frame_builder.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

using namespace Tavelin::test;

namespace {

void writeRaw(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes)
{
    std::filesystem::create_directories(folder);
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void writeText(const std::string& folder, const std::string& name, const std::string& text)
{
    writeRaw(folder, name, std::vector<uint8_t>(text.begin(), text.end()));
}

// A seed of the whole receive path, behind its mode prefix.
void write(const std::string& folder, const std::string& name, uint8_t prefix, const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> prefixed{prefix};
    prefixed.insert(prefixed.end(), bytes.begin(), bytes.end());
    writeRaw(folder, name, prefixed);
}

std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One JSON message in its envelope: DF D4, port 74, length, the text, DF E4.
std::vector<uint8_t> jsonFrame(const std::string& text)
{
    std::vector<uint8_t> frame = {0xDF, 0xD4, 0x4A, 0x00};
    for (int i = 0; i < 4; ++i) frame.push_back(static_cast<uint8_t>(text.size() >> (8 * i)));
    frame.insert(frame.end(), text.begin(), text.end());
    frame.push_back(0xDF);
    frame.push_back(0xE4);
    return frame;
}

std::vector<uint8_t> jsonFrames(std::initializer_list<const char*> texts)
{
    std::vector<uint8_t> frames;
    for (const char* text : texts) frames = concat(frames, jsonFrame(text));
    return frames;
}

// A hub item with `floats` values after its id, value k being base + k.
HubItem hubItem(uint32_t id, size_t floats, int32_t status = 0, float base = 0.5f)
{
    HubItem item;
    item.id = id;
    item.status = status;
    for (size_t k = 0; k < floats; ++k) item.values.push_back(base + static_cast<float>(k));
    return item;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: make_corpus FOLDER\n";
        return 2;
    }
    const std::string root = argv[1];
    const std::string folder = root + "/application_receive";
    const std::string bvhFolder = root + "/bvh_frame", calcFolder = root + "/calc_frame",
                      trackerFolder = root + "/tracker_frame", configFolder = root + "/tracker_config",
                      hubFolder = root + "/hub_frame", jsonFolder = root + "/json_message",
                      robotFolder = root + "/robot_config";
    constexpr uint8_t kBvhWhole = 0, kBvhChunks = 2 * 37, kCalcWhole = 1;

    BvhFrame legacy;
    legacy.version = versionWord(1, 0, 0, 0);
    legacy.motion = indexedMotion(motionFloatCount(59, true));
    write(folder, "bvh_legacy", kBvhWhole, legacy.bytes());

    BvhFrame plain;
    plain.version = versionWord(1, 1, 0, 0);
    plain.withDisplacement = false;
    plain.motion = indexedMotion(motionFloatCount(59, false));
    plain.timeCode = timeCodeWord(1, 2, 3, 4, 25);
    write(folder, "bvh_1x_chunks", kBvhChunks, plain.bytes());

    BvhFrame full;
    full.motion = indexedMotion(motionFloatCount(59, true));
    full.frameFlags = BvhFrame::kFlagGrounding | BvhFrame::kFlagPostureTime;
    full.rigidBodies = {{1, 15, 0, {1, 2, 3}, {0, 0, 0, 1}}};
    full.grounding = true;
    full.groundablePoints = {{3, 1, {}}};
    full.groundingBones = {3, 6};
    BvhFrame second = full;
    second.avatarIndex = 1;
    write(folder, "bvh_v2_two_avatars", kBvhWhole, concat(full.bytes(), second.bytes()));

    std::vector<uint8_t> json = {0xDF, 0xD4, 0x4A, 0x00, 0x02, 0x00, 0x00, 0x00, '{', '}', 0xDF, 0xE4};
    write(folder, "json_then_bvh", kBvhWhole, concat(json, plain.bytes()));

    // The host's answers and notifications. The fuzz target steers each answer to one of
    // its queued commands, so "Command" and "Index" here need not match anything.
    write(folder, "json_answers", kBvhWhole,
          jsonFrames({R"({"Command":"StartCapture","Index":0,"Type":"Response"})",
                      R"({"Code":0,"Command":"StartCapture","Index":0,"Message":"ok",)"
                      R"("TimeStamp":1.5,"Type":"Result"})"}));
    write(folder, "json_calibration", kBvhWhole,
          jsonFrames({R"({"Command":"CalibrateMotion","ExtraType":"PreparePoses","Index":3,)"
                      R"("Poses":["APose","TPose"],"Type":"Progress"})",
                      R"({"Command":"CalibrateMotion","Countdown":3,"ExtraType":"PreparePose","Index":3,)"
                      R"("Pose":"TPose","Type":"Progress"})",
                      R"({"Command":"CalibrateMotion","ExtraType":"PoseCollect","Index":3,"Pose":"TPose",)"
                      R"("Progress":50,"Type":"Progress"})"}));
    write(folder, "json_notifications", kCalcWhole,
          jsonFrames({R"({"Index":1,"MasterInfo":{"SerialNumber":"S1","Version":"V1"},"Type":"Notify"})",
                      R"({"RecordStarted":{"Suffix":"bvh","TakeDir":"/takes","TakeName":"t1"},"Type":"Notify"})",
                      R"({"RecordFinished":{"Suffix":"bvh","TakeDir":"/takes","TakeName":"t1"},)"
                      R"("RecordStoped":{"TakeName":"t1"},"Type":"Notify"})"}));

    TrackerFrame trackers;
    trackers.timeCode = 1234.5;
    trackers.records = {{1, {10, 20, 30}, {0, 90, 0}}, {2, {}, {}}, {1, {1, 2, 3}, {}}};
    write(folder, "tracker_list_then_frame", kBvhWhole,
          concat(jsonFrame(R"({"devices":[{"devId":1,"name":"wand"},{"devId":2,"name":"hat"}]})"),
                 trackers.bytes()));

    CalcFrame qda;
    qda.blocks.resize(4);
    write(folder, "calc_qda", kCalcWhole, qda.bytes());

    CalcFrame qdb;
    qdb.source = CalcFrame::kQDB;
    qdb.itemFlags = 0xFF;
    qdb.timeFlags = CalcFrame::kTimeCode | CalcFrame::kPostureTime;
    qdb.blocks.resize(3);
    qdb.frameTime = CalcFrameTime{4, 2, postureTimeWord(1, 2, 3, 4)};
    write(folder, "calc_qdb", kCalcWhole, qdb.bytes());

    // Sensor modules worn outside any avatar, one repeating a sensor.
    CalcFrame standAlone = qdb;
    standAlone.avatarIndex = 0xFFFFFFFF;
    standAlone.blocks[0].sensorId = 7;
    standAlone.blocks[1].sensorId = 8;
    standAlone.blocks[2].sensorId = 7;
    write(folder, "calc_stand_alone_modules", kCalcWhole, standAlone.bytes());

    // Hub frames: every kind in one frame, the PWR layout without status, duplicate ids
    // (the last one counts), and a section announcing more items than the frame holds.
    HubFrame hub;
    hub.timestamp = 0x0123456789ABCDEFull;
    hub.sections = {
        {kHubImu, 2, 1, 0x9E9E, {}, {hubItem(1, 10), hubItem(2, 10)}},
        {kHubRigidBody, 2, 1, 0x9E9E, {}, {hubItem(3, 11)}},
        {kHubMarker, 2, 1, 0x9E9E, {}, {hubItem(4, 3), hubItem(5, 3), hubItem(6, 3)}},
        {kHubPwr, 2, 1, 0x9E9E, {}, {hubItem(7, 7, -1), hubItem(8, 7, 2)}},
    };
    write(folder, "hub_all_kinds", kBvhWhole, hub.bytes());

    HubFrame shortPwr;
    shortPwr.timestamp = 2;
    shortPwr.sections = {{kHubPwr, 1, 0, 0x9E9E, {}, {hubItem(9, 7), hubItem(10, 7)}}};
    write(folder, "hub_pwr_short_layout_chunks", kBvhChunks, shortPwr.bytes());

    HubFrame duplicates;
    duplicates.timestamp = 3;
    duplicates.sections = {
        {kHubImu, 2, 1, 0x9E9E, {}, {hubItem(5, 10), hubItem(1, 10), hubItem(5, 10, 0, 2.0f)}},
        {kHubRigidBody, 2, 1, 0x9E9E, {}, {hubItem(2, 11), hubItem(2, 11, 0, 2.0f)}},
        {kHubMarker, 2, 1, 0x9E9E, {}, {hubItem(7, 3), hubItem(7, 3, 0, 2.0f), hubItem(7, 3, 0, 3.0f)}},
        {kHubPwr, 2, 1, 0x9E9E, {}, {hubItem(0, 7, 1), hubItem(0, 7, 2)}},
    };
    write(folder, "hub_duplicate_ids", kBvhWhole, duplicates.bytes());

    // The marker section is read; the sensor-module section after it announces three
    // items more than it carries, which ends the frame's reading. A skeleton frame
    // follows, to be found after it.
    HubFrame pastEnd;
    pastEnd.timestamp = 4;
    pastEnd.sections = {
        {kHubMarker, 2, 1, 0x9E9E, {}, {hubItem(1, 3)}},
        {kHubImu, 2, 1, 0x9E9E, 5u, {hubItem(2, 10), hubItem(3, 10)}},
    };
    write(folder, "hub_section_past_end", kBvhWhole, concat(pastEnd.bytes(), plain.bytes()));

    // Every frame kind of a skeleton stream in one, cut into pieces of 5 bytes.
    write(folder, "hub_mixed_stream_chunks", 2 * 5,
          concat(concat(concat(full.bytes(), hub.bytes()), jsonFrame(R"({"devices":[{"devId":1,"name":"wand"}]})")),
                 concat(trackers.bytes(), shortPwr.bytes())));
    // Each frame reader's own kind, one frame and two back to back (with garbage between).
    const std::vector<uint8_t> garbage = {0x00, 0xFF, 0xDD, 0x13};
    writeRaw(bvhFolder, "legacy", legacy.bytes());
    writeRaw(bvhFolder, "v1_no_displacement", plain.bytes());
    writeRaw(bvhFolder, "v2_grounding_two_avatars", concat(concat(full.bytes(), garbage), second.bytes()));
    BvhFrame noGrounding = full;
    noGrounding.frameFlags = 0;
    noGrounding.grounding = false;
    noGrounding.rigidBodies.clear();
    writeRaw(bvhFolder, "v2_plain", noGrounding.bytes());

    writeRaw(calcFolder, "qda", qda.bytes());
    writeRaw(calcFolder, "qdb_timed", qdb.bytes());
    writeRaw(calcFolder, "qdb_stand_alone_then_qda", concat(concat(standAlone.bytes(), garbage), qda.bytes()));

    TrackerFrame empty;
    writeRaw(trackerFolder, "three_records", trackers.bytes());
    writeRaw(trackerFolder, "empty_then_records", concat(concat(empty.bytes(), garbage), trackers.bytes()));

    writeText(configFolder, "two_devices", R"({"devices":[{"devId":1,"name":"wand"},{"devId":2,"name":"hat"}]})");
    writeText(configFolder, "odd_entries",
              R"({"devices":[{"devId":3000000000,"name":"big"},{"devId":1.5,"name":"half"},{"name":"none"},)"
              R"({"devId":2,"name":7},{"devId":-4,"name":"minus"},{"devId":-4,"name":"again"},5]})");
    writeText(configFolder, "empty", R"({"devices":[]})");

    writeRaw(hubFolder, "all_kinds", hub.bytes());
    writeRaw(hubFolder, "pwr_short_layout", shortPwr.bytes());
    writeRaw(hubFolder, "duplicate_ids_then_past_end", concat(concat(duplicates.bytes(), garbage), pastEnd.bytes()));

    // Message texts separated by NUL bytes, behind the target's mode byte (bit 1 clear:
    // wrap each text in its envelope).
    const auto messages = [&](const std::string& name, uint8_t prefix, std::initializer_list<const char*> list) {
        std::vector<uint8_t> bytes{prefix};
        for (const char* text : list) {
            if (bytes.size() > 1) bytes.push_back(0);
            bytes.insert(bytes.end(), text, text + std::char_traits<char>::length(text));
        }
        writeRaw(jsonFolder, name, bytes);
    };
    messages("answers", 0,
             {R"({"Command":"StartCapture","Index":0,"Type":"Response"})",
              R"({"Code":0,"Command":"StartCapture","Index":0,"Message":"ok","TimeStamp":1.5,"Type":"Result"})",
              R"({"Code":3,"Command":"StopCapture","Index":1,"Message":"busy","Type":"Result"})"});
    messages("calibration", 1,
             {R"({"Command":"CalibrateMotion","ExtraType":"PreparePoses","Index":3,"Poses":["APose","TPose"],)"
              R"("Type":"Progress"})",
              R"({"Command":"CalibrateMotion","Countdown":3,"ExtraType":"PreparePose","Index":3,"Pose":"TPose",)"
              R"("Type":"Progress"})",
              R"({"Command":"CalibrateMotion","ExtraType":"PoseCollect","Index":3,"Pose":"TPose","Progress":50,)"
              R"("Type":"Progress"})"});
    messages("notifications", 0,
             {R"({"Index":1,"MasterInfo":{"SerialNumber":"S1","Version":"V1"},"Type":"Notify"})",
              R"({"RecordStarted":{"Suffix":"bvh","TakeDir":"/takes","TakeName":"t1"},"Type":"Notify"})",
              R"({"RecordFinished":{"Suffix":"bvh","TakeDir":"/takes","TakeName":"t1"},"Type":"Notify"})",
              R"({"RecordStoped":{"TakeName":"t1"},"Type":"Notify"})"});
    messages("device_list_and_unknown_type", 0,
             {R"({"devices":[{"devId":1,"name":"wand"}]})", R"({"Type":"Unknown"})", R"({"Type":7})", "[1,2]"});
    std::vector<uint8_t> rawEnvelopes{2};
    rawEnvelopes = concat(rawEnvelopes, jsonFrames({R"({"Index":0,"Command":"StartCapture","Type":"Response"})",
                                                    R"({"Type":"Notify","MasterInfo":{"Version":"V2"}})"}));
    writeRaw(jsonFolder, "raw_envelopes", rawEnvelopes);

    writeText(robotFolder, "empty", "{}");
    writeText(robotFolder, "small",
              R"({"shoulderAngle":10,"lowerBodyMode":1,"useAngleLimit":true,"hipOrder":{"axis1":2,"axis2":1,)"
              R"("axis3":0},"urdfJointNames":["a","b"],"retargetJoints":[{"rawJoint":3,"retargetJoint":"a",)"
              R"("offset":5,"sign":-1,"min":-1,"max":1}]})");
#ifdef TAVELIN_EXAMPLE_ROBOTS_DIR
    for (const auto& entry : std::filesystem::directory_iterator(TAVELIN_EXAMPLE_ROBOTS_DIR))
        std::filesystem::copy_file(entry.path(), robotFolder + "/" + entry.path().filename().string(),
                                   std::filesystem::copy_options::overwrite_existing);
#endif
    return 0;
}
