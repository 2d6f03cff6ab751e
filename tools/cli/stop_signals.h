// Keeps the stop signals (SIGINT, SIGTERM) away from the threads the inspector starts.
#pragma once

#include <pthread.h>
#include <signal.h>

namespace tavelin_cli {

// While it lives, SIGINT and SIGTERM are blocked in the calling thread and so in every
// thread started meanwhile (threads inherit the mask): the library's network thread,
// the view's web server and serialiser. A stop signal then runs its handler on the main
// thread, the only one that reads stopRequested; one that arrives meanwhile waits and
// is handled when the block ends. Main thread only.
class StopSignalsBlocked {
public:
    StopSignalsBlocked()
    {
        sigset_t stops;
        sigemptyset(&stops);
        sigaddset(&stops, SIGINT);
        sigaddset(&stops, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &stops, &previous_);
    }
    ~StopSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    StopSignalsBlocked(const StopSignalsBlocked&) = delete;
    StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

private:
    sigset_t previous_;
};

} // namespace tavelin_cli
