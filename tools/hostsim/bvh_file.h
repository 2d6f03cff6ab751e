// Reads a BVH motion file: the joint hierarchy with offsets and channel lists, the
// frame time and the channel values of every frame.
#pragma once

#include "rotation.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace hostsim {

struct BvhJoint {
    enum Channel { XPosition, YPosition, ZPosition, XRotation, YRotation, ZRotation };

    std::string name;
    int parent = -1; // position in BvhFile::joints; -1 for the root
    Vec3 offset;
    std::vector<Channel> channels; // in file order
    size_t firstChannel = 0;       // where this joint's values start in a frame
};

struct BvhFile {
    std::vector<BvhJoint> joints; // in file order: parents before children
    double frameTime = 0;         // seconds
    size_t frameCount = 0;
    size_t channelCount = 0;    // values per frame
    std::vector<double> values; // frameCount * channelCount

    const double* frame(size_t index) const { return values.data() + index * channelCount; }
};

// The file's text could not be read as BVH; what() names the file, the line and the
// problem.
class BvhError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

BvhFile readBvhFile(const std::string& path);
BvhFile parseBvh(const std::string& text, const std::string& origin);

} // namespace hostsim
