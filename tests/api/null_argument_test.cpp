// Every exported function, every interface operation and every procedure-table
// forwarder, called with null in each of its pointer arguments in turn, each call in a
// child process so that a crash fails the case and names it. The operations come from
// the library's own list of interfaces, so interfaces registered later are covered
// without a line here.
//
// A null pointer the caller must pass is TVLError_BadArgument, checked before the handle,
// so the probes pass handle 0 and every other argument valid: a fault shows as a crash or
// as 4 (the handle looked at first). A list's null array with a zero count is the size
// query, not a misuse; with a non-zero count it is a misuse again.
#include <Tavelin/Tavelin.h>

#include "api/operation_walk.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using namespace Tavelin;
using test::isDataPointer;
using test::isFunctionPointer;
using test::isListArray;
using test::Scratch;
using test::FunctionOf;

// Pointers that the operation documents as optional, by operation and argument position.
const std::set<std::pair<std::string, size_t>> kOptional = {
    {"GetJointGroundablePoints", 2}, // the point information is written only when asked for
    {"GetAvatarGlobalPose", 0},      // the positions may be skipped
    {"GetAvatarLocalPose", 0},
    {"SetLogCallback", 1},           // the callback's context is the caller's business
};
// Null arrays that are no misuse whatever the count holds: the size query, or one half
// of a pose skipped while the other is read.
const std::set<std::pair<std::string, size_t>> kSizeQueryAnyCount = {
    {"GetJointGroundablePoints", 0},
    {"GetAvatarGlobalPose", 1},
    {"GetAvatarLocalPose", 1},
};

enum class Expect {
    BadArgument, // exactly TVLError_BadArgument
    NotMisuse,   // no crash and not TVLError_BadArgument
    NoCrash,     // no crash, any result
};

struct Probe {
    std::string label;
    Expect expect;
    std::function<int()> call;
};

// A valid argument of type T (zeroed scratch behind pointers), or null.
template <class T>
T argument(Scratch& scratch, size_t index, bool null)
{
    if constexpr (isFunctionPointer<T>) {
        return null ? nullptr : &FunctionOf<T>::neverCalled;
    } else if constexpr (std::is_pointer_v<T>) {
        return null ? nullptr : reinterpret_cast<T>(scratch.blocks[index].data());
    } else {
        return T{};
    }
}

// Adds the probes of one operation: `invoke(args...)` runs it in the child.
template <class... A, class Invoke, size_t... I>
void addProbes(std::vector<Probe>& probes, const std::string& label, const std::string& operation, Invoke invoke,
               std::index_sequence<I...>)
{
    using Args = std::tuple<A...>;
    auto run = [invoke](size_t nullIndex, uint32_t count) {
        return [invoke, nullIndex, count] {
            Scratch scratch;
            // A list's count sits right after its array.
            if (nullIndex + 1 < sizeof...(A)) std::memcpy(scratch.blocks[nullIndex + 1].data(), &count, sizeof count);
            Args args{argument<A>(scratch, I, I == nullIndex)...};
            return static_cast<int>(std::apply(invoke, args));
        };
    };
    auto addOne = [&](auto index) {
        constexpr size_t i = decltype(index)::value;
        using T = std::tuple_element_t<i, Args>;
        const std::string where = label + ", argument " + std::to_string(i);
        if constexpr (isFunctionPointer<T>) {
            probes.push_back({where + " (callback)", Expect::NoCrash, run(i, 0)});
        } else if constexpr (isListArray<i, A...>()) {
            probes.push_back({where + " (array, count 0)", Expect::NotMisuse, run(i, 0)});
            const bool anyCount = kSizeQueryAnyCount.count({operation, i}) != 0;
            probes.push_back(
                {where + " (array, count 1)", anyCount ? Expect::NotMisuse : Expect::BadArgument, run(i, 1)});
        } else if constexpr (isDataPointer<T>) {
            const bool optional = kOptional.count({operation, i}) != 0;
            probes.push_back({where, optional ? Expect::NotMisuse : Expect::BadArgument, run(i, 0)});
        }
    };
    (addOne(std::integral_constant<size_t, I>{}), ...);
}

template <class... A, class Invoke>
void addProbes(std::vector<Probe>& probes, const std::string& label, const std::string& operation, Invoke invoke,
               ETVLError (*)(A...))
{
    addProbes<A...>(probes, label, operation, invoke, std::index_sequence_for<A...>{});
}

template <class I, class... A, class Invoke>
void addProbes(std::vector<Probe>& probes, const std::string& label, const std::string& operation, Invoke invoke,
               ETVLError (I::*)(A...))
{
    addProbes<A...>(probes, label, operation, invoke, std::index_sequence_for<A...>{});
}

// One probe of every pointer argument of every registered operation, both through the
// object interface and through its procedure table.
std::vector<Probe> registeredOperationProbes()
{
    std::vector<Probe> probes;
    test::forEachRegisteredOperation([&](const test::OperationName& name, auto invoke, auto signature) {
        addProbes(probes, name.label(), name.operation, invoke, signature);
    });
    return probes;
}

std::vector<Probe> exportedFunctionProbes()
{
    std::vector<Probe> probes;
    addProbes(probes, "TVLGetGenericInterface", "TVLGetGenericInterface",
              [](const char* name, void** out) { return TVLGetGenericInterface(name, out); }, &TVLGetGenericInterface);
    // No result to report with: each null output is simply not written.
    for (size_t i = 0; i < 4; ++i) {
        probes.push_back({"TVLGetTavelinVersion, argument " + std::to_string(i), Expect::NoCrash, [i] {
                              uint32_t values[4] = {};
                              uint32_t* outputs[4] = {&values[0], &values[1], &values[2], &values[3]};
                              outputs[i] = nullptr;
                              TVLGetTavelinVersion(outputs[0], outputs[1], outputs[2], outputs[3]);
                              return 0;
                          }});
    }
    return probes;
}

// Runs the probe in a child process: a crash fails the case and names the probe.
void runInChild(const Probe& probe)
{
    std::string failure;
    const std::optional<int> result = test::resultInChild(probe.call, &failure);
    ASSERT_TRUE(result.has_value()) << probe.label << " crashed (" << failure << ")";
    switch (probe.expect) {
    case Expect::BadArgument:
        EXPECT_EQ(*result, TVLError_BadArgument) << probe.label;
        break;
    case Expect::NotMisuse:
        EXPECT_NE(*result, TVLError_BadArgument) << probe.label;
        break;
    case Expect::NoCrash:
        break;
    }
}

TEST(NullArguments, ExportedFunctionsAnswerWithoutCrashing)
{
    for (const Probe& probe : exportedFunctionProbes()) runInChild(probe);
}

TEST(NullArguments, EveryRegisteredOperationAnswersWithoutCrashing)
{
    const std::vector<Probe> probes = registeredOperationProbes();
    // Both faces of every interface have pointer arguments somewhere.
    ASSERT_FALSE(probes.empty());
    for (const Probe& probe : probes) runInChild(probe);
}

TEST(NullArguments, TheInterfaceLookupNullsItsOutputForANullName)
{
    void* out = &out;
    EXPECT_EQ(TVLGetGenericInterface(nullptr, &out), TVLError_BadArgument);
    EXPECT_EQ(out, nullptr);
}

} // namespace
