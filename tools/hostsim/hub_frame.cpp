// Hub frame layout (little-endian): a 32-byte header with token DF DC at 0, the
// timestamp (uint64) at 6, the payload length (the bytes after the header, uint32) at
// 14 and token DF EC at 30; then the sections back to back. A section is an 11-byte
// header (type at 0, layout bytes at 3 and 4, marker 9E 9E at 5, item count uint32 at
// 7) and its items:
//   type 1, sensor module, 44 bytes: id, angular velocity (3 floats), acceleration
//           (3 floats), posture quaternion w, x, y, z
//   type 2, rigid body, 48 bytes: id, position (3 floats), axis-angle (4 floats),
//           rotation quaternion w, x, y, z
//   type 4, marker, 16 bytes: id, position (3 floats)
//   type 8, PWR device, 36 bytes with layout bytes 2 and 1: id, position (3 floats),
//           rotation quaternion w, x, y, z, status (int32)
// Ids are uint32. Bytes not named here are zero, the layout bytes of the kinds that
// have one layout only among them.
#include "hub_frame.h"

#include "byte_writer.h"

namespace hostsim {
namespace {

enum SectionType : uint8_t { kImu = 1, kRigidBody = 2, kMarker = 4, kPwr = 8 };

constexpr size_t kHeaderBytes = 32;
constexpr size_t kSectionHeaderBytes = 11;
constexpr size_t kPayloadLengthOffset = 14;

void sectionHeader(ByteWriter& out, uint8_t type, uint8_t layoutA, uint8_t layoutB, size_t count)
{
    out.u8(type);
    out.zeros(2);
    out.u8(layoutA);
    out.u8(layoutB);
    out.u16(0x9E9E);
    out.u32(static_cast<uint32_t>(count));
}

template <size_t N>
void floats(ByteWriter& out, const std::array<float, N>& values)
{
    for (float value : values) out.f32(value);
}

} // namespace

std::vector<uint8_t> encodeHubFrame(const HubFrame& frame)
{
    std::vector<uint8_t> bytes;
    size_t size = kHeaderBytes;
    if (frame.imu) size += kSectionHeaderBytes + 44 * frame.imu->size();
    if (frame.rigidBodies) size += kSectionHeaderBytes + 48 * frame.rigidBodies->size();
    if (frame.markers) size += kSectionHeaderBytes + 16 * frame.markers->size();
    if (frame.pwr) size += kSectionHeaderBytes + 36 * frame.pwr->size();
    bytes.reserve(size);
    ByteWriter out(bytes);

    out.u16(0xDCDF);
    out.zeros(4);
    out.u32(static_cast<uint32_t>(frame.timestamp));
    out.u32(static_cast<uint32_t>(frame.timestamp >> 32));
    out.u32(0); // the payload length, once the sections are written
    out.zeros(12);
    out.u16(0xECDF);

    if (frame.imu) {
        sectionHeader(out, kImu, 0, 0, frame.imu->size());
        for (const HubImuItem& item : *frame.imu) {
            out.u32(item.id);
            floats(out, item.angularVelocity);
            floats(out, item.acceleration);
            floats(out, item.posture);
        }
    }
    if (frame.rigidBodies) {
        sectionHeader(out, kRigidBody, 0, 0, frame.rigidBodies->size());
        for (const HubRigidBodyItem& item : *frame.rigidBodies) {
            out.u32(item.id);
            floats(out, item.position);
            floats(out, item.axisAngle);
            floats(out, item.rotation);
        }
    }
    if (frame.markers) {
        sectionHeader(out, kMarker, 0, 0, frame.markers->size());
        for (const HubMarkerItem& item : *frame.markers) {
            out.u32(item.id);
            floats(out, item.position);
        }
    }
    if (frame.pwr) {
        // Layout bytes 2 and 1 announce the items that carry a status.
        sectionHeader(out, kPwr, 2, 1, frame.pwr->size());
        for (const HubPwrItem& item : *frame.pwr) {
            out.u32(item.id);
            floats(out, item.position);
            floats(out, item.rotation);
            out.i32(item.status);
        }
    }
    out.patchU32(kPayloadLengthOffset, static_cast<uint32_t>(out.size() - kHeaderBytes));
    return bytes;
}

} // namespace hostsim
