// The guard around every operation reachable from outside the library. Any thread; it
// keeps no state between calls.
//
// Every interface operation checks its arguments in one fixed order and returns on the
// first failure:
//   1. null pointers: TVLError_BadArgument. A list's null array is not a misuse: with a
//      count pointer it is the two-call size query;
//   2. counts and enumeration ranges: TVLError_BadArgument, or the code the operation
//      documents for that value;
//   3. handle resolution, inside the work: TVLError_UnknownHandle, TVLError_ObjectExpired;
//   4. the work.
// No exception crosses the library boundary: one escaping the work becomes the result
// code that the operation already uses for a request it cannot serve (never a new code).
//
//   return Entry(TVLError_Unsupported).needs(index).on(*this, handle, [&](CTVLAvatar& avatar) { ... });
#pragma once

#include <Tavelin/TVLTypes.h>

#include <cstdint>
#include <type_traits>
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

// Any thread; a temporary owned by the operation it checks. The argument checks of one
// operation, in the order above; the first failure sticks.
class Entry {
public:
    explicit Entry(ETVLError onException) : onException_(onException) {}

    // Pointers the operation reads or writes through: each must be set.
    template <class... P>
    Entry& needs(P... pointers)
    {
        static_assert((std::is_pointer_v<P> && ...), "needs() takes pointers");
        if (!((pointers != nullptr) && ...)) fail(TVLError_BadArgument);
        return *this;
    }

    // A list's array and count: the count must be set; a null array asks for the number
    // of items, so its count must be 0.
    template <class T>
    Entry& list(const T* array, const uint32_t* count)
    {
        if (!count || (!array && *count != 0)) fail(TVLError_BadArgument);
        return *this;
    }

    // A count or enumeration value that must hold; `failure` when it does not.
    Entry& expects(bool holds, ETVLError failure = TVLError_BadArgument)
    {
        if (!holds) fail(failure);
        return *this;
    }

    // The first failed check, or the work's own result (handle resolution included).
    template <class Work>
    ETVLError run(Work&& work) const noexcept
    {
        if (failure_ != TVLError_None) return failure_;
        return guarded(onException_, std::forward<Work>(work));
    }

    // The common shape of an operation on one object: the checks, then `op(object)` on
    // the object behind `handle` in `registry` (a handle_manager), with its results.
    template <class Registry, class Op>
    ETVLError on(const Registry& registry, uint64_t handle, Op&& op) const noexcept
    {
        return run([&] { return registry.invoke(handle, op); });
    }

    // As `on`, for interfaces served by two registries: a handle `registry` never issued
    // goes to `fallback()`, whose result is returned.
    template <class Registry, class Op, class Fallback>
    ETVLError onOr(const Registry& registry, uint64_t handle, Op&& op, Fallback&& fallback) const noexcept
    {
        return run([&] { return registry.invokeOr(handle, op, fallback); });
    }

private:
    void fail(ETVLError error)
    {
        if (failure_ == TVLError_None) failure_ = error;
    }

    ETVLError onException_;
    ETVLError failure_ = TVLError_None;
};

} // namespace Tavelin
