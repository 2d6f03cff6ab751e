// The two registries of named, versioned interfaces and the lookup that callers reach
// through TVLGetGenericInterface. Both maps are built once at library load and never
// change, so lookups need no lock.
#pragma once

#include <Tavelin/TVLTypes.h>

#include <cstdint>
#include <string>
#include <unordered_map>

namespace Tavelin {

struct CPP_INTERFACE_ITEM {
    uint32_t version;    // highest version the library implements
    uint32_t generation; // must equal the requested generation; 0 for every interface
    void* (*getter)();   // the interface singleton, created on first use
};

struct C_INTERFACE_ITEM {
    uint32_t version;
    uint32_t generation;
    const void* table;   // the procedure table
    size_t slotCount;    // operations in the table
};

using CppInterfaceMap = std::unordered_map<std::string, CPP_INTERFACE_ITEM>;
using CInterfaceMap = std::unordered_map<std::string, C_INTERFACE_ITEM>;

const CppInterfaceMap& cppInterfaceMap();
const CInterfaceMap& cInterfaceMap();

extern const char* const kVersionString;

ETVLError GetGenericInterface(const char* name, void** out);

} // namespace Tavelin
