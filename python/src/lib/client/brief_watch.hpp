// A short watch before a thread sleeps on an answer that usually comes soon.
//
// On a virtual machine a CPU with nothing to run halts, and waking it costs tens of
// microseconds. A hosted round trip passes from the caller to the I/O thread, the
// server and back, and paid that price at every step when the machine was otherwise
// idle. While the caller and the I/O thread watch, neither CPU halts; each watch yields
// at every turn, so a thread that needs the CPU (the other one of the pair, or a server
// on the same machine) runs at once.
//
// Watching pays only while the answer does come soon. On a machine with more runnable
// work than CPUs the yield hands the CPU to another program for a whole time slice, and
// a thread that never slept is not preferred when its answer comes: a watch that loses
// the CPU that long ends, and the thread stops watching for a pause that doubles while
// that goes on. With a distant server watches run out; after several in a row the
// thread pauses as well.
#pragma once

#include <sched.h>

#include <algorithm>
#include <chrono>

namespace kestrova::http {

// Long enough for a loopback round trip on a busy machine, short enough that a slow
// server costs only this much CPU per wait.
inline constexpr std::chrono::microseconds kBriefWatch{40};
// Longer than the other thread of the pair or a server on this machine takes for its
// turn, shorter than the time slice of a program that computes.
inline constexpr std::chrono::microseconds kStolenTurn{250};
inline constexpr int kMissesBeforePause = 4;
inline constexpr std::chrono::milliseconds kFirstPause{10};
inline constexpr std::chrono::milliseconds kLongestPause{1000};

// How the calling thread's recent watches went; kept per thread.
struct WatchRecord {
    int misses = 0;  // in a row
    std::chrono::steady_clock::time_point paused_until{};
    std::chrono::steady_clock::duration next_pause = kFirstPause;

    void hit() {
        misses = 0;
        next_pause = kFirstPause;
    }
    void miss(std::chrono::steady_clock::time_point now) {
        if (++misses >= kMissesBeforePause) pause(now);
    }
    void pause(std::chrono::steady_clock::time_point now) {
        misses = 0;
        paused_until = now + next_pause;
        next_pause = std::min<std::chrono::steady_clock::duration>(next_pause * 2, kLongestPause);
    }
};
WatchRecord& this_thread_watch_record();

// Checks `done` until it holds, `until` has passed, or kBriefWatch has; returns
// whether it holds. While the thread's pause lasts, checks only once.
template <class Done>
bool watch_briefly(Done done, std::chrono::steady_clock::time_point until) {
    WatchRecord& record = this_thread_watch_record();
    auto last = std::chrono::steady_clock::now();
    if (last < record.paused_until) return done();
    const auto end = std::min(until, last + kBriefWatch);
    for (;;) {
        const bool reached = done();
        const auto now = std::chrono::steady_clock::now();
        if (now - last > kStolenTurn) {
            record.pause(now);
            return reached;
        }
        if (reached) {
            record.hit();
            return true;
        }
        if (now >= end) {
            record.miss(now);
            return false;
        }
        last = now;
        sched_yield();
    }
}

}  // namespace kestrova::http
