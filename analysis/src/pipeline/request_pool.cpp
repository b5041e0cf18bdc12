#include "pipeline/request_pool.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace kestrova {

namespace {

[[noreturn]] void throw_errno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

std::chrono::nanoseconds thread_cpu() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

RequestPool::RequestPool(std::size_t threads, int nice_increment) {
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) throw_errno("pipe2");
    ready_read_ = fds[0];
    ready_write_ = fds[1];
    try {
        threads_.reserve(threads);
        for (std::size_t i = 0; i < threads; ++i)
            threads_.emplace_back([this, nice_increment] { serve(nice_increment); });
    } catch (...) {
        close();
        throw;
    }
}

RequestPool::~RequestPool() {
    close();
}

std::uint64_t RequestPool::submit(std::string body, EngineLimits limits,
                                  RunControl::Clock::time_point deadline) {
    std::uint64_t id = 0;
    {
        std::lock_guard lock(mutex_);
        if (closing_) throw std::logic_error("the request pool is closed");
        id = next_id_++;
        queue_.push_back(Job{id, std::move(body), limits, deadline});
        wake_most_recently_idle();
    }
    return id;
}

std::vector<RequestPool::Finished> RequestPool::take_finished() {
    std::vector<Finished> taken;
    std::lock_guard lock(mutex_);
    if (signalled_) {
        // signal_finished() writes one byte only while none waits: one read empties the pipe.
        char drained[64];
        [[maybe_unused]] const auto ignored = ::read(ready_read_, drained, sizeof drained);
        signalled_ = false;
    }
    taken.swap(finished_);
    return taken;
}

std::size_t RequestPool::queued() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

std::chrono::nanoseconds RequestPool::analysis_cpu() const {
    std::lock_guard lock(mutex_);
    return analysis_cpu_;
}

std::size_t RequestPool::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

void RequestPool::close() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        while (!idle_.empty()) wake_most_recently_idle();
    }
    for (auto& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
    threads_.clear();
    std::lock_guard lock(mutex_);
    close_fd(ready_read_);
    close_fd(ready_write_);
}

void RequestPool::serve(int nice_increment) {
#ifdef __linux__
    // On Linux a thread's own id addresses that thread alone; raising nice needs no privilege.
    if (nice_increment > 0) {
        const auto self = static_cast<id_t>(::syscall(SYS_gettid));
        errno = 0;
        const int current = ::getpriority(PRIO_PROCESS, self);
        if (errno == 0) ::setpriority(PRIO_PROCESS, self, current + nice_increment);
    }
#else
    (void)nice_increment;
#endif
    Idle self;
    // The lock is let go only to analyse: a thread that has just finished is already
    // among the idle when its owner, told of the result, submits the next job.
    std::unique_lock lock(mutex_);
    for (;;) {
        while (!closing_ && queue_.empty()) {
            self.woken = false;
            idle_.push_back(&self);
            self.wake.wait(lock, [&self] { return self.woken; });
        }
        if (queue_.empty()) return;  // closing, and nothing left to run
        Job job = std::move(queue_.front());
        queue_.pop_front();
        ++running_;
        lock.unlock();
        const auto cpu_before = thread_cpu();
        Finished finished = run(job);
        const auto cpu_used = thread_cpu() - cpu_before;
        lock.lock();
        --running_;
        analysis_cpu_ += cpu_used;
        finished_.push_back(std::move(finished));
        signal_finished();
    }
}

RequestPool::Finished RequestPool::run(const Job& job) {
    Finished finished{job.id, StopReason::DeadlinePassed, nullptr};
    if (RunControl::Clock::now() < job.deadline) {
        try {
            RunControl control(job.deadline, nullptr);
            finished.outcome = analyse_request(job.body, job.limits, &control);
        } catch (...) {
            finished.failure = std::current_exception();
        }
    }
    return finished;
}

void RequestPool::wake_most_recently_idle() {
    if (idle_.empty()) return;
    Idle* idle = idle_.back();
    idle_.pop_back();
    idle->woken = true;
    // Under the lock: once it is let go, the thread may end and its Idle with it.
    idle->wake.notify_one();
}

void RequestPool::signal_finished() {
    if (!signalled_) {
        // One byte however many jobs finish before the owner looks: the pipe cannot fill.
        const char byte = 1;
        signalled_ = ::write(ready_write_, &byte, 1) == 1;
    }
}

}  // namespace kestrova
