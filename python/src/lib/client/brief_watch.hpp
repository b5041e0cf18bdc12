// A short watch before a thread sleeps on an answer that usually comes soon.
//
// On a virtual machine a CPU with nothing to run halts, and waking it costs tens of
// microseconds. A hosted round trip passes from the caller to the I/O thread, the
// server and back, and paid that price at every step when the machine was otherwise
// idle. While the caller and the I/O thread watch, neither CPU halts; each watch yields
// at every turn, so a thread that needs the CPU (the other one of the pair, or a server
// on the same machine) runs at once.
#pragma once

#include <sched.h>

#include <algorithm>
#include <chrono>

namespace kestrova::http {

// Long enough for a loopback round trip on a busy machine, short enough that a slow
// server costs only this much CPU per wait.
inline constexpr std::chrono::microseconds kBriefWatch{40};

// Checks `done` until it holds, `until` has passed, or kBriefWatch has; returns
// whether it holds.
template <class Done>
bool watch_briefly(Done done, std::chrono::steady_clock::time_point until) {
    const auto end = std::min(until, std::chrono::steady_clock::now() + kBriefWatch);
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        sched_yield();
    }
}

}  // namespace kestrova::http
