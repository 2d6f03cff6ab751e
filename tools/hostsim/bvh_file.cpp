// BVH text parser. It accepts what motion files commonly hold: one ROOT, JOINT and
// "End Site" blocks, 3 or 6 channels (or any number of the six known ones) per joint,
// and a MOTION section whose value count must match. Keywords are case-sensitive as
// written by the usual exporters, channel names are not.
#include "bvh_file.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace hostsim {
namespace {

// Splits the text into whitespace-separated tokens and counts newlines while skipping them, so
// every error can name its line. It holds references to the text and the origin, so both must
// outlive it; parseBvh keeps them alive for the whole parse.
class Tokens {
public:
    Tokens(const std::string& text, const std::string& origin) : text_(text), origin_(origin) {}

    bool atEnd()
    {
        skipSpace();
        return position_ >= text_.size();
    }

    // A token ends only at whitespace, so "{" must stand apart from the word before it: "Hips{" is
    // read as a single token and then fails expect("{"). `expected` is used only to word the error
    // thrown at the end of the text.
    std::string next(const char* expected)
    {
        skipSpace();
        if (position_ >= text_.size()) fail(std::string("unexpected end of file, expected ") + expected);
        const size_t start = position_;
        while (position_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[position_]))) ++position_;
        return text_.substr(start, position_ - start);
    }

    void expect(const std::string& word)
    {
        const std::string token = next(word.c_str());
        if (token != word) fail("expected \"" + word + "\", found \"" + token + "\"");
    }

    // strtod must consume the whole token: "1.5cm" fails because `end` stops at 'c', while "1e2"
    // gives 100.
    double number(const char* what)
    {
        const std::string token = next(what);
        char* end = nullptr;
        const double value = std::strtod(token.c_str(), &end);
        if (token.empty() || *end != '\0') fail(std::string("expected ") + what + ", found \"" + token + "\"");
        return value;
    }

    // Tokens never contain newlines, so line_ is the line of the last token read, which is the one
    // the message complains about.
    [[noreturn]] void fail(const std::string& message) const
    {
        throw BvhError(origin_ + ":" + std::to_string(line_) + ": " + message);
    }

private:
    void skipSpace()
    {
        while (position_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[position_]))) {
            if (text_[position_] == '\n') ++line_;
            ++position_;
        }
    }

    const std::string& text_;
    const std::string& origin_;
    size_t position_ = 0;
    size_t line_ = 1;
};

// Compares in lower case, so "Xrotation" and "XROTATION" both match. The index into kNames equals
// the Channel enumerator, so the cast maps directly; fail never returns, so nothing follows the
// loop.
BvhJoint::Channel channelNamed(Tokens& tokens, const std::string& name)
{
    std::string lower;
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const char* const kNames[] = {"xposition", "yposition", "zposition", "xrotation", "yrotation", "zrotation"};
    for (int i = 0; i < 6; ++i)
        if (lower == kNames[i]) return static_cast<BvhJoint::Channel>(i);
    tokens.fail("unknown channel \"" + name + "\"");
}

Vec3 offset(Tokens& tokens)
{
    tokens.expect("OFFSET");
    Vec3 v;
    v.x = tokens.number("an offset");
    v.y = tokens.number("an offset");
    v.z = tokens.number("an offset");
    return v;
}

// The block after "ROOT name" or "JOINT name": offset, channels, children.
void jointBody(Tokens& tokens, BvhFile& file, int parent, const std::string& name)
{
    // Checked before each joint is added; since every nested JOINT recurses, this also bounds the
    // recursion depth.
    if (file.joints.size() >= 1024) tokens.fail("more than 1024 joints");
    BvhJoint joint;
    joint.name = name;
    joint.parent = parent;
    tokens.expect("{");
    joint.offset = offset(tokens);
    tokens.expect("CHANNELS");
    const double count = tokens.number("a channel count");
    // The count is read as a double, so "2.5" and "-1" are rejected here rather than truncated.
    if (count < 0 || count > 6 || count != static_cast<int>(count)) tokens.fail("a joint has 0 to 6 channels");
    for (int i = 0; i < static_cast<int>(count); ++i)
        joint.channels.push_back(channelNamed(tokens, tokens.next("a channel")));
    // Channels are numbered in file order across joints: a root with 6 channels takes values 0 to
    // 5, and a following joint with 3 starts at 6.
    joint.firstChannel = file.channelCount;
    file.channelCount += joint.channels.size();
    // The index this joint gets from push_back, passed to its children as their parent. The joint
    // is pushed before its children are parsed, which keeps parents before children.
    const int self = static_cast<int>(file.joints.size());
    file.joints.push_back(joint);

    for (;;) {
        const std::string word = tokens.next("JOINT, End Site or }");
        if (word == "}") return;
        if (word == "JOINT") {
            const std::string child = tokens.next("a joint name");
            jointBody(tokens, file, self, child);
        } else if (word == "End") {
            tokens.expect("Site");
            tokens.expect("{");
            // An End Site's offset is read and dropped; it adds no joint and no channel.
            offset(tokens);
            tokens.expect("}");
        } else {
            tokens.fail("expected JOINT, End Site or }, found \"" + word + "\"");
        }
    }
}

} // namespace

BvhFile parseBvh(const std::string& text, const std::string& origin)
{
    Tokens tokens(text, origin);
    BvhFile file;
    tokens.expect("HIERARCHY");
    tokens.expect("ROOT");
    const std::string root = tokens.next("the root's name");
    jointBody(tokens, file, -1, root);

    tokens.expect("MOTION");
    tokens.expect("Frames:");
    const double frames = tokens.number("the frame count");
    // The frame count must be whole: 2.5 differs from its cast and is rejected.
    if (frames < 1 || frames != static_cast<size_t>(frames))
        tokens.fail("the frame count must be a whole number above 0");
    tokens.expect("Frame");
    tokens.expect("Time:");
    file.frameTime = tokens.number("the frame time");
    // Written as a negation so that a NaN frame time also fails.
    if (!(file.frameTime > 0 && file.frameTime <= 10))
        tokens.fail("the frame time must be above 0 and at most 10 seconds");
    file.frameCount = static_cast<size_t>(frames);
    if (file.channelCount == 0) tokens.fail("the hierarchy has no channels");
    // Caps a file at 10 million values; dividing rather than multiplying avoids overflow. With 60
    // channels that allows at most 166,666 frames.
    if (file.frameCount > 10'000'000 / file.channelCount) tokens.fail("too many frames");

    file.values.reserve(file.frameCount * file.channelCount);
    for (size_t i = 0; i < file.frameCount * file.channelCount; ++i)
        file.values.push_back(tokens.number("a channel value"));
    // Exactly frameCount * channelCount values are read; a short file has already failed inside
    // number() with "unexpected end of file", and any leftover token fails here.
    if (!tokens.atEnd()) tokens.fail("more values than " + std::to_string(file.frameCount) + " frames hold");
    return file;
}

BvhFile readBvhFile(const std::string& path)
{
    // Binary mode passes the bytes through unchanged; a '\r' before '\n' is whitespace to isspace,
    // so CRLF files still tokenise.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw BvhError(path + ": cannot open the file");
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw BvhError(path + ": cannot read the file");
    return parseBvh(text.str(), path);
}

} // namespace hostsim
