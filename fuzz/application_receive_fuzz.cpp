// Fuzzes the application's receive path: arbitrary bytes, cut into arbitrary chunks, go
// through the stream reader of either stream kind; then the application is polled and
// every avatar and joint is read, so the parsed frames are exercised as a caller would.
//
// Input layout: byte 0 picks the stream kind (bit 0) and the chunk size (bits 1-7,
// 0 meaning the whole rest at once); the rest is the stream.
#include "application/tvl_application.h"
#include "application/tvl_settings.h"
#include "entities/tvl_avatar.h"
#include "entities/tvl_joint.h"

#include <cstdint>
#include <string>
#include <vector>

using namespace Tavelin;

namespace {

void readAvatar(CTVLAvatar& avatar)
{
    uint32_t u[5];
    const char* text = nullptr;
    uint64_t handle = 0;
    avatar.getIndex(&u[0]);
    avatar.getName(&text);
    avatar.getPostureIndex(&u[0]);
    avatar.getPostureTimeCode(&u[0], &u[1], &u[2], &u[3], &u[4]);
    avatar.getAvatarPostureTime(&u[0], &u[1], &u[2], &u[3]);
    uint32_t count = 0;
    avatar.getRigidBodies(nullptr, &count);
    avatar.getJointByName("LeftHandPinky3", &handle);
    for (const auto& joint : avatar.joints()) {
        float f[30];
        ETVLGroundingState state;
        joint->getLocalRotation(&f[0], &f[1], &f[2], &f[3]);
        joint->getLocalRotationByEuler(&f[0], &f[1], &f[2]);
        joint->getLocalTransformation(&f[0], &f[1], &f[2]);
        joint->getGlobalRotation(&f[0], &f[1], &f[2], &f[3]);
        joint->getGlobalPosition(&f[0], &f[1], &f[2]);
        joint->getGroundingState(&state);
        uint32_t points = 30, info = 0;
        joint->getGroundablePoints(f, &points, &info);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const int32_t mode = (data[0] & 1) ? CTVLSettings::kDataModeCalc : CTVLSettings::kDataModeBvh;
    const size_t chunk = data[0] >> 1;
    ++data;
    --size;

    auto settings = std::make_shared<CTVLSettings>();
    if (mode == CTVLSettings::kDataModeCalc) settings->setCalcData();
    auto application = std::make_shared<CTVLApplication>();
    application->setSettings(settings);
    const CTVLApplication::Receiver receive = application->prepareReceiving(mode);

    for (size_t offset = 0; offset < size;) {
        const size_t length = chunk == 0 ? size - offset : std::min(chunk, size - offset);
        receive(zozud::Buffer(std::string(reinterpret_cast<const char*>(data + offset), length)));
        offset += length;
    }

    uint32_t count = 0;
    if (application->pollNextEvent(nullptr, &count) != TVLError_None) __builtin_trap();
    std::vector<TVLEvent_t> events(count);
    if (application->pollNextEvent(events.data(), &count) != TVLError_None) __builtin_trap();
    for (uint32_t i = 0; i < count; ++i) {
        if (events[i].eventType != TVLEvent_AvatarUpdated) continue;
        std::shared_ptr<CTVLAvatar> avatar;
        if (CTVLAvatar::Manager::get()->resolve(events[i].eventData.u64[0], avatar) == TVLError_None)
            readAvatar(*avatar);
    }
    return 0;
}
