// The request pool: every submitted body comes back once, with exactly the serial result,
// the ready descriptor is readable exactly while finished jobs wait, and a job still queued
// at its deadline stops without running. Also built under ThreadSanitizer by `make tsan`.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "pipeline/request_pool.hpp"
#include "request_bodies.hpp"

namespace kestrova {
namespace {

using Clock = RunControl::Clock;

// Polls once for input. A timeout or a poll error both count as not readable, and a wait of 0
// returns at once.
bool readable(int fd, int wait_ms) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, wait_ms) == 1 && (entry.revents & POLLIN) != 0;
}

// Five minutes ahead, so no deadline expires during these tests.
Clock::time_point far_deadline() {
    return Clock::now() + std::chrono::minutes(5);
}

// The pool runs jobs in parallel while each expected text is computed serially with its own
// RunControl, keyed by the id that submit returned.
TEST(RequestPool, EveryBodyComesBackOnceWithTheSerialResult) {
    const std::vector<std::string> bodies = testing::example_request_bodies(60);
    std::map<std::uint64_t, std::string> expected;
    RequestPool pool(3);
    for (const std::string& body : bodies) {
        const RunControl control;
        expected[pool.submit(body, EngineLimits{}, far_deadline())] =
            testing::outcome_text(analyse_request(body, EngineLimits{}, &control));
    }
    std::map<std::uint64_t, std::string> received;
    // Keeps draining whenever the descriptor signals until every id has arrived. A false emplace
    // result means an id came back twice.
    while (received.size() < bodies.size()) {
        ASSERT_TRUE(readable(pool.ready_fd(), 60000));
        for (RequestPool::Finished& finished : pool.take_finished()) {
            EXPECT_FALSE(finished.failure);
            EXPECT_TRUE(
                received.emplace(finished.id, testing::outcome_text(finished.outcome)).second);
        }
    }
    EXPECT_EQ(received, expected);
    // Once all jobs are drained, the descriptor must stop signalling and nothing may be queued or
    // running.
    EXPECT_FALSE(readable(pool.ready_fd(), 0));
    EXPECT_TRUE(pool.take_finished().empty());
    EXPECT_EQ(pool.queued() + pool.running(), 0u);
}

TEST(RequestPool, AJobPastItsDeadlineStopsWithoutRunning) {
    const std::string body = testing::example_request_bodies(1).at(0);
    RequestPool pool(1);
    // The deadline is now, so it has already passed when the single worker picks up the job.
    const std::uint64_t id = pool.submit(body, EngineLimits{}, Clock::now());
    ASSERT_TRUE(readable(pool.ready_fd(), 60000));
    const auto finished = pool.take_finished();
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].id, id);
    EXPECT_EQ(std::get<StopReason>(finished[0].outcome), StopReason::DeadlinePassed);
}

TEST(RequestPool, CloseRunsTheQueuedJobsThenRefusesMore) {
    const std::vector<std::string> bodies = testing::example_request_bodies(8);
    RequestPool pool(1);
    for (const std::string& body : bodies) pool.submit(body, EngineLimits{}, far_deadline());
    // The eight results are available right after close returns, so close runs every queued job
    // first.
    pool.close();
    EXPECT_EQ(pool.take_finished().size(), bodies.size());
    // After close, submit throws std::logic_error, and calling close a second time is allowed.
    EXPECT_THROW(pool.submit(bodies[0], EngineLimits{}, far_deadline()), std::logic_error);
    pool.close();
}

}  // namespace
}  // namespace kestrova
