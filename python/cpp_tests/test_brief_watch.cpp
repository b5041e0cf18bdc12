#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "client/brief_watch.hpp"

namespace kestrova::http {
namespace {

using Clock = std::chrono::steady_clock;

class BriefWatch : public ::testing::Test {
  protected:
    void SetUp() override { this_thread_watch_record() = WatchRecord{}; }
    void TearDown() override { this_thread_watch_record() = WatchRecord{}; }

    // A watch whose condition never holds, bounded by the time given.
    static bool run_out(Clock::time_point until = Clock::time_point::max()) {
        return watch_briefly([] { return false; }, until);
    }
};

TEST_F(BriefWatch, ConditionAlreadyMetEndsAfterOneCheck) {
    int checks = 0;
    EXPECT_TRUE(watch_briefly([&] { return ++checks > 0; }, Clock::time_point::max()));
    EXPECT_EQ(checks, 1);
}

TEST_F(BriefWatch, WatchesThatRunOutPauseTheThread) {
    // Plain misses pause after several in a row; a turn lost to a busy machine on the
    // way pauses at once. Either way the thread ends up paused.
    const auto before = Clock::now();
    for (int miss = 0; miss < kMissesBeforePause; ++miss) EXPECT_FALSE(run_out());
    EXPECT_GE(this_thread_watch_record().paused_until, before + kFirstPause);
}

TEST_F(BriefWatch, OnlyMissesInARowPause) {
    WatchRecord record;
    const auto now = Clock::now();
    for (int miss = 1; miss < kMissesBeforePause; ++miss) {
        record.miss(now);
        EXPECT_EQ(record.paused_until, Clock::time_point{});
    }
    record.miss(now);
    EXPECT_EQ(record.paused_until, now + kFirstPause);
}

TEST_F(BriefWatch, LosingTheCpuForLongPausesTheThreadAtOnce) {
    // A check that takes longer than another thread's turn stands for a CPU taken away.
    const auto before = Clock::now();
    int checks = 0;
    EXPECT_TRUE(watch_briefly(
        [&] {
            std::this_thread::sleep_for(2 * kStolenTurn);
            return ++checks == 1;
        },
        Clock::time_point::max()));
    EXPECT_EQ(checks, 1);
    EXPECT_GE(this_thread_watch_record().paused_until, before + kFirstPause);
}

TEST_F(BriefWatch, APausedThreadChecksOnce) {
    this_thread_watch_record().paused_until = Clock::time_point::max();
    int checks = 0;
    EXPECT_FALSE(watch_briefly([&] { return ++checks < 0; }, Clock::time_point::max()));
    EXPECT_EQ(checks, 1);
    EXPECT_TRUE(watch_briefly([] { return true; }, Clock::time_point::max()));
}

TEST_F(BriefWatch, PausesDoubleUpToTheLongestAndAHitResetsThem) {
    WatchRecord record;
    const auto now = Clock::now();
    std::chrono::steady_clock::duration expected = kFirstPause;
    for (int pause = 0; pause < 12; ++pause) {
        record.pause(now);
        EXPECT_EQ(record.paused_until, now + expected);
        expected = std::min<std::chrono::steady_clock::duration>(expected * 2, kLongestPause);
    }
    EXPECT_EQ(record.next_pause, kLongestPause);
    record.hit();
    for (int miss = 0; miss < kMissesBeforePause; ++miss) record.miss(now);
    EXPECT_EQ(record.paused_until, now + kFirstPause);
}

TEST_F(BriefWatch, AHitBetweenMissesKeepsTheThreadWatching) {
    WatchRecord record;
    const auto now = Clock::now();
    for (int round = 0; round < 5; ++round) {
        record.miss(now);
        record.hit();
    }
    EXPECT_EQ(record.paused_until, Clock::time_point{});
}

TEST_F(BriefWatch, NeverOutlastsTheCallersLimit) {
    // A limit already passed: the condition is checked, the watch ends with a miss.
    int checks = 0;
    EXPECT_FALSE(watch_briefly([&] { return ++checks < 0; }, Clock::now()));
    EXPECT_GE(checks, 1);
    // Counted as a miss (or, had the thread lost its turn meanwhile, as a pause).
    const WatchRecord& record = this_thread_watch_record();
    EXPECT_TRUE(record.misses == 1 || record.paused_until != Clock::time_point{});
}

}  // namespace
}  // namespace kestrova::http
