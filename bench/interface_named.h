// The library's interfaces as the benchmarks ask for them: by name through the exported
// entry point, as a caller does. A missing one ends the benchmark, whose figures would
// mean nothing without it. Header-only; any thread.
#pragma once

#include <Tavelin/Tavelin.h>

#include <cstdio>
#include <cstdlib>

namespace Tavelin::bench {

template <class Interface>
Interface* interfaceNamed(const char* name)
{
    void* out = nullptr;
    if (TVLGetGenericInterface(name, &out) != TVLError_None) {
        std::fprintf(stderr, "%s is not registered\n", name);
        std::exit(1);
    }
    return static_cast<Interface*>(out);
}

} // namespace Tavelin::bench
