// The arrival stamps of what the network thread stores: the processor time events carry,
// and the monotonic time a caller can set beside other clocks of the machine.
#pragma once

#include <cstdint>

namespace Tavelin {

// When a package arrived, on two clocks.
struct ArrivalReading {
    double seconds = 0;        // the process's processor time (the events' timestamp)
    std::uint64_t monotonicNs = 0; // CLOCK_MONOTONIC, nanoseconds
};

// CLOCK_MONOTONIC now, in nanoseconds (read without entering the kernel).
std::uint64_t monotonicNanoseconds() noexcept;

// Whether stamps read the monotonic clock (on unless switched off). The switch exists to
// measure what the monotonic half of the stamp costs the network thread: off, stamps
// taken from then on carry 0 as their monotonic time and that clock is not read (an
// arrival time a feeding caller gives is still carried). Process-wide, any thread.
void setMonotonicStamps(bool on) noexcept;

// Reading the process's processor-time clock is a system call that costs more than
// parsing a frame; at a hundred thousand frames a second it was a third of the network
// thread's time. The packages one receive call takes from the socket arrived together,
// so while a scope is open they share one reading of both clocks, taken when the first
// of them is stored: the moment the receive call returned, to within the parsing of its
// first frame. Outside any scope every stamp reads the clocks.
//
// Per thread: each network thread opens its own scopes; other threads are unaffected.
class ArrivalScope {
public:
    // Opens for the data of receive call `call` of this thread's socket. A scope for the
    // same call as the previous one (one call delivers several datagrams, each handed
    // over under its own scope) goes on with that call's stamp; any other call reads
    // the clocks afresh at its first stamp. Scopes do not nest.
    explicit ArrivalScope(std::uint64_t call) noexcept;
    // Opens for bytes a caller hands over itself, which arrived at `monotonicNs` (0: now).
    // The processor time is read afresh at the first stamp, as for a new receive call.
    static ArrivalScope fed(std::uint64_t monotonicNs) noexcept;
    ~ArrivalScope();
    ArrivalScope(const ArrivalScope&) = delete;
    ArrivalScope& operator=(const ArrivalScope&) = delete;

    // The stamp of a package stored now on this thread.
    static ArrivalReading reading() noexcept;
    // Its processor-time half, in seconds.
    static double seconds() noexcept { return reading().seconds; }

private:
    ArrivalScope() noexcept = default;
};

} // namespace Tavelin
