// Builds the plain functions of the procedure tables: each forwards its arguments to
// the same operation of the interface singleton and returns its result unchanged.
#pragma once

#include <Tavelin/TVLTypes.h>

namespace Tavelin {

template <auto Method, auto Interface>
struct Forwarder;

template <class I, class... A, ETVLError (I::*Method)(A...), I* (*Interface)()>
struct Forwarder<Method, Interface> {
    static ETVLError call(A... args) noexcept
    {
        try {
            return (Interface()->*Method)(args...);
        } catch (...) {
            // Only making the singleton can throw here (out of memory); the
            // operations guard themselves.
            return TVLError_Unsupported;
        }
    }
};

} // namespace Tavelin
