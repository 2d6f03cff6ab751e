// Streams one skeleton frame per avatar and tick, in the generation and with the
// sections that its settings select.
#pragma once

#include "avatar_feed.h"
#include "byte_writer.h"
#include "rotation.h"
#include "stream_source.h"

#include <vector>

namespace hostsim {

struct SkeletonStreamSettings {
    FormatVersion version{2, 1, 0, 4};
    bool withDisplacement = true;
    EulerOrder rotationOrder; // YXZ unless chosen
    TimeWord time = TimeWord::PostureTime;
    uint32_t rigidBodies = 1; // from 2.0
    bool grounding = true;    // from 2.1.0.4
};

class SkeletonSource : public StreamSource {
public:
    SkeletonSource(SkeletonStreamSettings settings, std::vector<AvatarFeed> avatars);
    void emit(const StreamTick& tick, FrameSink& sink) override;

private:
    SkeletonStreamSettings settings_;
    std::vector<AvatarFeed> avatars_;
};

// A sole point counts as touching the floor up to this height, in centimetres.
constexpr double kContactHeight = 2.0;

} // namespace hostsim
