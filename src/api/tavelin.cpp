// The exported entry points: interface lookup by name and version, and the version
// functions. The object-interface map lives here; the procedure-table map lives with
// the tables.
#include <Tavelin/Tavelin.h>

#include "api/interface_implementations.h"
#include "api/interface_list.h"
#include "api/interface_registry.h"
#include "common/abi_guard.h"
#include "tavelin_version.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Tavelin {

const char* const kVersionString = TAVELIN_VERSION_STRING;

namespace {

template <class Interface, class Manager>
void* singletonOf()
{
    return static_cast<Interface*>(Manager::get());
}

#define TVL_CPP_ITEM(Noun, Version) {"ITVL" #Noun, {Version, 0, &singletonOf<ITVL##Noun, CTVL##Noun::Manager>}},

const CppInterfaceMap kCPPInterfaceMap = {TVL_INTERFACES(TVL_CPP_ITEM)};

#undef TVL_CPP_ITEM

// One requested number: the longest leading floating-point text (spaces and a sign
// allowed; none at all reads as 0), truncated toward zero, low 32 bits kept.
uint32_t parseVersionPart(const std::string& part)
{
    double value = std::strtod(part.c_str(), nullptr);
    // Converting a double outside the 64-bit range (or NaN) is undefined; such text
    // asks for no real version, so it reads as the largest one and stays incompatible.
    if (!(std::fabs(value) < 9.2e18)) return UINT32_MAX;
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(value)));
}

// Splits at every '_': consecutive, leading and trailing underscores give empty parts.
std::vector<std::string> splitAtUnderscores(const char* text)
{
    std::vector<std::string> parts(1);
    for (const char* p = text; *p; ++p) {
        if (*p == '_')
            parts.emplace_back();
        else
            parts.back().push_back(*p);
    }
    return parts;
}

bool testCompatiblity(const std::vector<std::string>& parts, uint32_t version, uint32_t generation)
{
    std::vector<uint32_t> requested;
    for (size_t i = 1; i < parts.size(); ++i)
        if (!parts[i].empty()) requested.push_back(parseVersionPart(parts[i]));
    while (requested.size() < 2) requested.push_back(0);
    return requested[1] == generation && requested[0] <= version;
}

} // namespace

const CppInterfaceMap& cppInterfaceMap() { return kCPPInterfaceMap; }

ETVLError GetGenericInterface(const char* name, void** out)
{
    static constexpr char kProcTable[] = "PROC_TABLE:";
    static constexpr size_t kProcTableLength = sizeof(kProcTable) - 1;

    *out = nullptr;
    const bool tablePath = std::strncmp(name, kProcTable, kProcTableLength) == 0;
    const std::vector<std::string> parts = splitAtUnderscores(tablePath ? name + kProcTableLength : name);
    if (parts.size() < 2) return TVLError_BadArgument;

    if (tablePath) {
        const auto& map = cInterfaceMap();
        auto it = map.find(parts[0]);
        if (it == map.end()) return TVLError_BadArgument;
        if (!testCompatiblity(parts, it->second.version, it->second.generation))
            return TVLError_IncompatibleInterface;
        *out = const_cast<void*>(it->second.table);
        return TVLError_None;
    }
    auto it = kCPPInterfaceMap.find(parts[0]);
    if (it == kCPPInterfaceMap.end()) return TVLError_BadArgument;
    if (!testCompatiblity(parts, it->second.version, it->second.generation))
        return TVLError_IncompatibleInterface;
    *out = it->second.getter();
    return TVLError_None;
}

} // namespace Tavelin

extern "C" {

ETVLError TVLGetGenericInterface(const char* name, void** out)
{
    if (out) *out = nullptr; // null after every failure, a null name included
    return Tavelin::Entry(TVLError_BadArgument).needs(name, out).run([&] {
        return Tavelin::GetGenericInterface(name, out);
    });
}

void TVLGetTavelinVersion(uint32_t* major, uint32_t* minor, uint32_t* revision, uint32_t* build)
{
    // No result to report a null output with: each output is written when given.
    if (major) *major = TAVELIN_VERSION_MAJOR;
    if (minor) *minor = TAVELIN_VERSION_MINOR;
    if (revision) *revision = TAVELIN_VERSION_REVISION;
    if (build) *build = TAVELIN_VERSION_BUILD;
}

const char* TVLGetTavelinVersionString(void) { return Tavelin::kVersionString; }

} // extern "C"
