// The processor-time stamp of what the network thread stores as it arrives.
#pragma once

#include <cstdint>

namespace Tavelin {

// Reading the process's processor-time clock is a system call that costs more than
// parsing a frame; at a hundred thousand frames a second it was a third of the network
// thread's time. The packages one receive call takes from the socket arrived together,
// so while a scope is open they share one reading, taken when the first of them is
// stored. Outside any scope every stamp reads the clock.
//
// Per thread: each network thread opens its own scopes; other threads are unaffected.
class ArrivalScope {
public:
    // Opens for the data of receive call `call` of this thread's socket. A scope for the
    // same call as the previous one (one call delivers several datagrams, each handed
    // over under its own scope) goes on with that call's stamp; any other call reads
    // the clock afresh at its first stamp. Scopes do not nest.
    explicit ArrivalScope(std::uint64_t call) noexcept;
    ~ArrivalScope();
    ArrivalScope(const ArrivalScope&) = delete;
    ArrivalScope& operator=(const ArrivalScope&) = delete;

    // The processor time, in seconds, to stamp a package stored now on this thread.
    static double seconds() noexcept;
};

} // namespace Tavelin
