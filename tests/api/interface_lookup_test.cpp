// Interface lookup by name and version, through the shared library as callers use it.
#include <Tavelin/Tavelin.h>

#include "tavelin_version.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// A non-null sentinel. lookUp stores it before each lookup, so a failing path that returned
// without writing its output would leave it in place and fail the EXPECT_EQ(out, nullptr) checks.
void* const kPoison = reinterpret_cast<void*>(0x1);

struct LookupCase {
    const char* name;
    ETVLError expected;
};

ETVLError lookUp(const char* name, void** out)
{
    *out = kPoison; // every failure must null it
    return TVLGetGenericInterface(name, out);
}

// Each case pins how a name is read: the interface name, an underscore, a version and an optional
// generation. A version no higher than the registered one is accepted, and a higher one or a
// nonzero generation is refused as incompatible. A name that matches no interface, or that has no
// underscore, is a bad argument. The comments on the entries give the parsing rule each one fixes.
TEST(InterfaceLookup, NameGrammarAndVersionRules)
{
    // ITVLRenderSettings and ITVLSettings are registered at version 1, generation 0.
    const LookupCase cases[] = {
        {"ITVLRenderSettings_1", TVLError_None},
        {"ITVLRenderSettings_0", TVLError_None},
        {"ITVLRenderSettings_2", TVLError_IncompatibleInterface},
        {"ITVLRenderSettings_1_0", TVLError_None},
        {"ITVLRenderSettings_1_1", TVLError_IncompatibleInterface},
        {"ITVLRenderSettings_001", TVLError_None},      // leading zeros belong to the number
        {"ITVLRenderSettings_1.9", TVLError_None},      // the fraction is dropped
        {"ITVLRenderSettings_-1", TVLError_IncompatibleInterface}, // wraps to 4294967295
        {"ITVLRenderSettings_", TVLError_None},         // empty part: version 0
        {"ITVLRenderSettings_abc", TVLError_None},      // no leading number: version 0
        {"ITVLRenderSettings__1", TVLError_None},       // empty part between underscores skipped
        {"ITVLRenderSettings_1_0_9_9", TVLError_None},  // parts after the second are ignored
        {"ITVLRenderSettings_ 1", TVLError_None},       // leading spaces accepted
        {"ITVLRenderSettings_+1", TVLError_None},
        {"ITVLRenderSettings_1e0", TVLError_None},
        {"ITVLRenderSettings_1e30", TVLError_IncompatibleInterface},
        {"ITVLRenderSettings_0_-0", TVLError_None},
        {"ITVLRenderSettings", TVLError_BadArgument},   // no underscore at all
        {"itvlrendersettings_1", TVLError_BadArgument}, // names are case-sensitive
        {"ITVLNothing_1", TVLError_BadArgument},
        {"", TVLError_BadArgument},
        {"_1", TVLError_BadArgument},
        {"ITVLSettings_1", TVLError_None},
        {"ITVLSettings_2", TVLError_IncompatibleInterface},
        {"PROC_TABLE:ITVLSettings_1", TVLError_None},
        {"PROC_TABLE:ITVLSettings_2", TVLError_IncompatibleInterface},
        {"PROC_TABLE:ITVLSettings_1_1", TVLError_IncompatibleInterface},
        {"PROC_TABLE:ITVLSettings__", TVLError_None},
        {"PROC_TABLE:", TVLError_BadArgument},
        {"PROC_TABLE:ITVLSettings", TVLError_BadArgument},
        {"proc_table:ITVLSettings_1", TVLError_BadArgument}, // object path, first part "proc"
        {"PROC_TABLEITVLSettings_1", TVLError_BadArgument},  // a proper prefix takes the object path
    };
    // SCOPED_TRACE puts the name string into any failure message. A successful lookup must give a
    // non-null pointer, and any error must leave a null one.
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.name);
        void* out = nullptr;
        EXPECT_EQ(lookUp(c.name, &out), c.expected);
        if (c.expected == TVLError_None)
            EXPECT_NE(out, nullptr);
        else
            EXPECT_EQ(out, nullptr);
    }
}

// The same grammar checked against an interface registered at version 4 rather than 1, so that
// accepting any lower version is tested on more than 0 and 1.
TEST(InterfaceLookup, JointInterfaceAtVersionFour)
{
    const LookupCase cases[] = {
        {"ITVLJoint_4", TVLError_None},        {"ITVLJoint_1", TVLError_None},
        {"ITVLJoint_5", TVLError_IncompatibleInterface},
        {"ITVLJoint_4_0", TVLError_None},      {"ITVLJoint_4_1", TVLError_IncompatibleInterface},
        {"ITVLJoint_004", TVLError_None},      {"ITVLJoint_4.9", TVLError_None},
        {"ITVLJoint_-1", TVLError_IncompatibleInterface},
        {"ITVLJoint_", TVLError_None},         {"ITVLJoint_abc", TVLError_None},
        {"ITVLJoint__4", TVLError_None},       {"ITVLJoint_4_0_9_9", TVLError_None},
        {"ITVLJoint", TVLError_BadArgument},   {"itvljoint_4", TVLError_BadArgument},
        {"PROC_TABLE:ITVLJoint_4", TVLError_None},
        {"PROC_TABLE:ITVLJoint_5", TVLError_IncompatibleInterface},
        {"PROC_TABLE:", TVLError_BadArgument},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.name);
        void* out = nullptr;
        EXPECT_EQ(lookUp(c.name, &out), c.expected);
        // Compact form of the check in the test above: the output is null exactly when an error is
        // expected.
        EXPECT_EQ(out == nullptr, c.expected != TVLError_None);
    }

    // The table's first slot is the joint-name operation.
    void* out = nullptr;
    // A C caller may treat the table as an array of function pointers. Reading the first slot
    // through the GetJointName signature and comparing it with table->GetJointName shows that
    // GetJointName is the table's first member.
    ASSERT_EQ(lookUp("PROC_TABLE:ITVLJoint_4", &out), TVLError_None);
    const auto* table = static_cast<const TVLJoint_ProcTable*>(out);
    using NameOperation = ETVLError (*)(const char**, uint64_t);
    const NameOperation first = *reinterpret_cast<const NameOperation*>(table);
    const char* name = nullptr;
    EXPECT_EQ(first, table->GetJointName);
    // Handle 0 is never issued, so the slot is called for real and answers TVLError_UnknownHandle.
    EXPECT_EQ(first(&name, 0), TVLError_UnknownHandle);
    // Looking up a name by tag takes no handle, so it succeeds without any object.
    EXPECT_EQ(table->GetJointNameByTag(&name, JointTag_LeftHand), TVLError_None);
    EXPECT_STREQ(name, "LeftHand");
}

// Only the low 32 bits of each number are kept. 4294967296 is 2^32, so both of its parts become 0:
// version 0, generation 0, which is accepted.
TEST(InterfaceLookup, HighBitsOfTheVersionAreDropped)
{
    // 2^32 + 1 keeps its low 32 bits, 1, and asks for version 1.
    void* out = nullptr;
    EXPECT_EQ(lookUp("ITVLSettings_4294967297", &out), TVLError_None);
    EXPECT_EQ(lookUp("ITVLSettings_4294967296_4294967296", &out), TVLError_None);
}

// Each interface as registered, with its current version. Both the object form and the PROC_TABLE
// form must accept that version and refuse the next one up.
TEST(InterfaceLookup, EveryRegisteredInterfaceHasBothFormsAtTheSameVersion)
{
    const struct {
        const char* name;
        unsigned version;
    } registered[] = {{"ITVLApplication", 4}, {"ITVLSettings", 1},      {"ITVLAvatar", 4},
                      {"ITVLJoint", 4},       {"ITVLRenderSettings", 1}, {"ITVLRobot", 1}};
    for (const auto& entry : registered) {
        SCOPED_TRACE(entry.name);
        const std::string object = std::string(entry.name) + "_" + std::to_string(entry.version);
        const std::string table = "PROC_TABLE:" + object;
        const std::string newer = std::string(entry.name) + "_" + std::to_string(entry.version + 1);
        void* out = nullptr;
        EXPECT_EQ(lookUp(object.c_str(), &out), TVLError_None);
        EXPECT_EQ(lookUp(table.c_str(), &out), TVLError_None);
        EXPECT_EQ(lookUp(newer.c_str(), &out), TVLError_IncompatibleInterface);
        EXPECT_EQ(lookUp(("PROC_TABLE:" + newer).c_str(), &out), TVLError_IncompatibleInterface);
    }
}

TEST(InterfaceLookup, ObjectInterfaceIsASingleton)
{
    void* first = nullptr;
    void* second = nullptr;
    ASSERT_EQ(lookUp("ITVLSettings_1", &first), TVLError_None);
    // Two spellings that resolve to the same registration must give the same pointer. The
    // procedure table is a separate object from the interface it serves.
    ASSERT_EQ(lookUp("ITVLSettings_0", &second), TVLError_None);
    EXPECT_EQ(first, second);
    void* table = nullptr;
    ASSERT_EQ(lookUp("PROC_TABLE:ITVLSettings_1", &table), TVLError_None);
    EXPECT_NE(table, first);
}

// The table and the object interface share one store of handles, so a handle created through one
// is served by the other.
TEST(InterfaceLookup, TableSlotsReachTheSameObjectsAsTheInterface)
{
    void* tableOut = nullptr;
    void* objectOut = nullptr;
    ASSERT_EQ(lookUp("PROC_TABLE:ITVLRenderSettings_1", &tableOut), TVLError_None);
    ASSERT_EQ(lookUp("ITVLRenderSettings_1", &objectOut), TVLError_None);
    const auto* table = static_cast<const TVLRenderSettings_ProcTable*>(tableOut);
    auto* object = static_cast<Tavelin::ITVLRenderSettings*>(objectOut);

    // A handle made through the table is served by the object interface and back.
    uint64_t handle = 0;
    ASSERT_EQ(table->CreateRenderSettings(&handle), TVLError_None);
    ASSERT_EQ(object->SetUpVector(TVLUpVector_ZAxis, -1, handle), TVLError_None);
    ETVLUpVector up{};
    int32_t sign = 0;
    ASSERT_EQ(table->GetUpVector(&up, &sign, handle), TVLError_None);
    EXPECT_EQ(up, TVLUpVector_ZAxis);
    EXPECT_EQ(sign, -1);

    uint64_t viaTable = 0, viaObject = 0;
    ASSERT_EQ(table->GetPreDefRenderSettings(TVLPreDefinedRenderSettings_Unity3D, &viaTable), TVLError_None);
    ASSERT_EQ(object->GetPreDefRenderSettings(TVLPreDefinedRenderSettings_Unity3D, &viaObject), TVLError_None);
    // Asking for a predefined preset twice, once through each face, returns the same handle.
    EXPECT_EQ(viaTable, viaObject);

    EXPECT_EQ(table->DestroyRenderSettings(handle), TVLError_None);
    // The table already destroyed this handle, so the object interface sees it as expired, not
    // unknown.
    EXPECT_EQ(object->DestroyRenderSettings(handle), TVLError_ObjectExpired);
}

// The design's version, pinned: a wrong project() version or TAVELIN_BUILD_NUMBER in
// CMake fails here, while the test below follows whatever the build was given.
TEST(Version, NumbersAndString)
{
    // The outputs start at 9, so the expected zeros for major and minor prove the call wrote them.
    uint32_t major = 9, minor = 9, revision = 9, build = 9;
    TVLGetTavelinVersion(&major, &minor, &revision, &build);
    EXPECT_EQ(major, 0u);
    EXPECT_EQ(minor, 0u);
    EXPECT_EQ(revision, 42u);
    EXPECT_EQ(build, 2001706578u);
    EXPECT_STREQ(TVLGetTavelinVersionString(), "0.0.42.774f9e52");
    // EXPECT_EQ compares the two pointers: every call must return the same stored string, not a
    // new one.
    EXPECT_EQ(TVLGetTavelinVersionString(), TVLGetTavelinVersionString());
}

TEST(Version, FollowsTheBuildAndTheTextSpellsTheNumbers)
{
    uint32_t numbers[4] = {9, 9, 9, 9};
    TVLGetTavelinVersion(&numbers[0], &numbers[1], &numbers[2], &numbers[3]);
    EXPECT_EQ(numbers[0], TAVELIN_VERSION_MAJOR);
    EXPECT_EQ(numbers[1], TAVELIN_VERSION_MINOR);
    EXPECT_EQ(numbers[2], TAVELIN_VERSION_REVISION);
    EXPECT_EQ(numbers[3], TAVELIN_VERSION_BUILD);
    EXPECT_STREQ(TVLGetTavelinVersionString(), TAVELIN_VERSION_STRING);

    char spelt[64];
    // The text form is major, minor and revision in decimal, then the build number as eight
    // zero-padded lowercase hex digits.
    std::snprintf(spelt, sizeof spelt, "%u.%u.%u.%08x", numbers[0], numbers[1], numbers[2], numbers[3]);
    EXPECT_STREQ(TVLGetTavelinVersionString(), spelt);
}

} // namespace
