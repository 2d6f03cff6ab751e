// Walks every operation of every registered interface, through its object interface and
// its procedure table, for the tests that call each one with arguments of their choice;
// and runs one such call in a child process, so that a crash fails only its own case and
// names it. The operations come from the library's own list of interfaces, so
// interfaces registered later are covered without a line in the tests.
#pragma once

#include <Tavelin/Tavelin.h>

#include "api/interface_list.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>

namespace Tavelin::test {

// Zeroed, aligned storage behind every pointer argument that is not the one made null:
// big enough for any output, an empty string for text inputs, a count of 0 for lists.
struct Scratch {
    alignas(64) std::array<unsigned char, 4096> blocks[8]{};
};

template <class F>
struct FunctionOf;
template <class R, class... P>
struct FunctionOf<R (*)(P...)> {
    static R neverCalled(P...) { return R(); }
};

template <class T>
constexpr bool isFunctionPointer = std::is_pointer_v<T> && std::is_function_v<std::remove_pointer_t<T>>;
template <class T>
constexpr bool isDataPointer = std::is_pointer_v<T> && !isFunctionPointer<T>;

// Whether argument I of A... is a list's array: a pointer, not to a uint32, directly
// followed by a uint32 count pointer.
template <size_t I, class... A>
constexpr bool isListArray()
{
    using Args = std::tuple<A...>;
    if constexpr (I + 1 >= sizeof...(A)) {
        return false;
    } else {
        using T = std::tuple_element_t<I, Args>;
        using Next = std::tuple_element_t<I + 1, Args>;
        return isDataPointer<T> && std::is_same_v<Next, uint32_t*> &&
               !std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, uint32_t>;
    }
}

inline void* lookupInterface(const std::string& name)
{
    void* out = nullptr;
    EXPECT_EQ(TVLGetGenericInterface(name.c_str(), &out), TVLError_None) << name;
    return out;
}

// Calls visit(noun, label, operation, invoke, signature) for every registered operation,
// once through the object interface and once through the procedure table. `noun` names
// the interface family ("Avatar"), `label` the face and operation, `invoke(args...)`
// makes the call, and `signature` (a member-function or function pointer) gives the
// argument types.
template <class Visit>
void forEachRegisteredOperation(Visit&& visit)
{
#define TVL_WALK_OPERATION(Noun, Op)                                                                           \
    visit(std::string(#Noun), name + "::" #Op, std::string(#Op),                                               \
          [object](auto... args) { return static_cast<ITVL##Noun*>(object)->Op(args...); }, &ITVL##Noun::Op);  \
    visit(std::string(#Noun), "PROC_TABLE:" + name + "::" #Op, std::string(#Op),                               \
          [table](auto... args) { return static_cast<const TVL##Noun##_ProcTable*>(table)->Op(args...); },     \
          static_cast<const TVL##Noun##_ProcTable*>(table)->Op);
#define TVL_WALK_INTERFACE(Noun, Version)                                   \
    {                                                                       \
        const std::string name = "ITVL" #Noun "_" #Version;                 \
        void* const object = lookupInterface(name);                         \
        const void* const table = lookupInterface("PROC_TABLE:" + name);    \
        if (object && table) {                                              \
            TVL_##Noun##_OPERATIONS(TVL_WALK_OPERATION)                     \
        }                                                                   \
    }
    TVL_INTERFACES(TVL_WALK_INTERFACE)
#undef TVL_WALK_INTERFACE
#undef TVL_WALK_OPERATION
}

// Runs `call` in a child process. Its result, or nothing when the child did not return
// one: a signal, a sanitizer's exit, or a hang ended by the alarm.
inline std::optional<int> resultInChild(const std::function<int()>& call, std::string* failure = nullptr)
{
    constexpr int kResultBase = 64;
    const pid_t child = fork();
    if (child < 0) {
        if (failure) *failure = "fork failed";
        return std::nullopt;
    }
    if (child == 0) {
        alarm(20);
        _exit(kResultBase + call());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) {
        if (failure) *failure = "waitpid failed";
        return std::nullopt;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) >= kResultBase) return WEXITSTATUS(status) - kResultBase;
    if (failure)
        *failure = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                       : "exit " + std::to_string(WEXITSTATUS(status));
    return std::nullopt;
}

} // namespace Tavelin::test
