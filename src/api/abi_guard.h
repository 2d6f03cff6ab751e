// The guard around every operation reachable from outside the library: no exception
// may cross the boundary. An escaping exception becomes the result code that the
// operation already uses for a request it cannot serve.
#pragma once

#include <Tavelin/TVLTypes.h>

#include <utility>

namespace Tavelin {

template <class F>
ETVLError guarded(ETVLError onException, F&& body) noexcept
{
    try {
        return std::forward<F>(body)();
    } catch (...) {
        return onException;
    }
}

} // namespace Tavelin
