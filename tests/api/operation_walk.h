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

// An operation called through its object interface: callable with the operation's
// arguments, like the procedure table's function pointer is. Both are one type per
// signature (and interface), so the tests' templates are made once per signature, not
// once per operation.
template <class C, class... A>
struct MemberCall {
    C* object;
    ETVLError (C::*operation)(A...);
    ETVLError operator()(A... args) const { return (object->*operation)(args...); }
};

template <class C, class... A>
MemberCall<C, A...> memberCall(void* object, ETVLError (C::*operation)(A...))
{
    return {static_cast<C*>(object), operation};
}

// One registered operation through one of its faces, in words.
struct OperationName {
    const char* noun;      // the interface family, "Avatar"
    const char* interface; // the registered name, "ITVLAvatar_4"
    const char* operation; // "GetAvatarName", the same through both faces
    bool procTable;        // reached through the procedure table, else the object interface

    // "ITVLAvatar_4::GetAvatarName", or "PROC_TABLE:ITVLAvatar_4::GetAvatarName".
    std::string label() const
    {
        return std::string(procTable ? "PROC_TABLE:" : "") + interface + "::" + operation;
    }
};

// Calls visit(name, invoke, signature) for every registered operation, once through the
// object interface and once through the procedure table: `name` says which,
// `invoke(args...)` makes the call, and `signature` (a member-function or function
// pointer) gives the argument types. Nothing here is made per operation but the call:
// the walk stays one small function however many operations there are.
template <class Visit>
void forEachRegisteredOperation(Visit&& visit)
{
#define TVL_WALK_OPERATION(Noun, Op)                                                                           \
    visit(OperationName{#Noun, name, #Op, false}, memberCall(object, &ITVL##Noun::Op), &ITVL##Noun::Op);        \
    visit(OperationName{#Noun, name, #Op, true}, static_cast<const TVL##Noun##_ProcTable*>(table)->Op,         \
          static_cast<const TVL##Noun##_ProcTable*>(table)->Op);
#define TVL_WALK_INTERFACE(Noun, Version)                                                  \
    {                                                                                      \
        const char* const name = "ITVL" #Noun "_" #Version;                                \
        void* const object = lookupInterface(name);                                        \
        const void* const table = lookupInterface(std::string("PROC_TABLE:") + name);      \
        if (object && table) {                                                             \
            TVL_##Noun##_OPERATIONS(TVL_WALK_OPERATION)                                    \
        }                                                                                  \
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
