// A fixed set of threads that analyse hosted request bodies, for an owner that runs an
// event loop: it submits bodies, waits for one file descriptor to become readable, and
// then collects every finished job at once. The threads never need the owner's locks
// (an interpreter lock included), so a finished analysis does not wait for the owner.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/engine_limits.hpp"
#include "pipeline/request_analysis.hpp"
#include "pipeline/run_control.hpp"

namespace kestrova {

class RequestPool {
  public:
    struct Finished {
        std::uint64_t id = 0;
        RequestOutcome outcome;
        std::exception_ptr failure;  // set when the analysis threw instead
    };

    // Throws std::system_error when the threads or the descriptor cannot be made.
    // `nice_increment` lowers the threads' scheduling priority (Linux), so that the owner's
    // event loop runs at once when it wakes and keeps answering while every core analyses.
    explicit RequestPool(std::size_t threads, int nice_increment = 0);
    ~RequestPool();  // close()
    RequestPool(const RequestPool&) = delete;
    RequestPool& operator=(const RequestPool&) = delete;

    // Readable while finished jobs wait to be taken.
    int ready_fd() const { return ready_read_; }

    // Queues an analysis; a job still queued at `deadline` stops as DeadlinePassed
    // without running. Returns the job's id, unique in this pool.
    std::uint64_t submit(std::string body, EngineLimits limits,
                         RunControl::Clock::time_point deadline);

    // Every job finished since the last call, in finishing order; clears the descriptor.
    std::vector<Finished> take_finished();

    std::size_t queued() const;
    std::size_t running() const;
    // The CPU time the threads have spent analysing, over the pool's life.
    std::chrono::nanoseconds analysis_cpu() const;

    // Runs the jobs still queued, then stops the threads. Later submits are refused
    // (std::logic_error). Idempotent.
    void close();

  private:
    struct Job {
        std::uint64_t id;
        std::string body;
        EngineLimits limits;
        RunControl::Clock::time_point deadline;
    };

    // A thread waiting for work. The one that waited least is woken first: its working
    // memory is still in the cache, where a thread woken in turn would start cold.
    struct Idle {
        std::condition_variable wake;
        bool woken = false;
    };

    void serve(int nice_increment);
    static Finished run(const Job& job);
    void wake_most_recently_idle();  // with mutex_ held
    void signal_finished();          // with mutex_ held

    mutable std::mutex mutex_;
    std::vector<Idle*> idle_;  // the most recently idle last
    std::deque<Job> queue_;
    std::vector<Finished> finished_;
    std::vector<std::thread> threads_;
    std::uint64_t next_id_ = 1;
    std::size_t running_ = 0;
    std::chrono::nanoseconds analysis_cpu_{0};
    bool closing_ = false;
    bool signalled_ = false;  // a byte waits in the pipe
    int ready_read_ = -1;
    int ready_write_ = -1;
};

}  // namespace kestrova
