// Analyses run from several threads at once give exactly the serial results: whole
// request analyses, and one prepared scenario shared by every thread. Built under
// ThreadSanitizer by `make tsan`.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "pipeline/prepared_analysis.hpp"
#include "pipeline/request_analysis.hpp"
#include "portability_corpus.hpp"
#include "request_bodies.hpp"
#include "result/result_writer.hpp"
#include "scenario/scenario_reader.hpp"

namespace kestrova {
namespace {

// Number of worker threads run_threaded starts, and the stride between the indices one thread
// handles.
constexpr std::size_t kThreads = 4;

// Runs work(i) for every i < count on kThreads threads, each taking every kThreads-th.
template <class Work>
std::vector<std::string> run_threaded(std::size_t count, Work work) {
    // Sized up front so each thread writes only its own slots and the vector never resizes while
    // threads run; with 4 threads and 10 items, thread 1 fills slots 1, 5 and 9.
    std::vector<std::string> results(count);
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < kThreads; ++k) {
        // k is copied because the loop variable changes; results, count and work are captured by
        // reference and outlive the threads, since all are joined before returning.
        threads.emplace_back([&, k] {
            for (std::size_t i = k; i < count; i += kThreads) results[i] = work(i);
        });
    }
    // Joining every thread before returning makes all writes to results visible to the caller.
    for (std::thread& thread : threads) thread.join();
    return results;
}

// Serial outcomes come first, each request with a fresh default RunControl, and the threaded
// outcomes must match them slot by slot.
TEST(EngineConcurrency, RequestsFromSeveralThreadsEqualSerialOnes) {
    const std::vector<std::string> bodies = testing::example_request_bodies(120);
    std::vector<std::string> serial;
    for (const std::string& body : bodies) {
        const RunControl control;
        serial.push_back(testing::outcome_text(analyse_request(body, EngineLimits{}, &control)));
    }
    const auto threaded = run_threaded(bodies.size(), [&](std::size_t i) {
        const RunControl control;
        return testing::outcome_text(analyse_request(bodies[i], EngineLimits{}, &control));
    });
    EXPECT_EQ(threaded, serial);
}

// One PreparedAnalysis per corpus example is run concurrently from every thread; each of the 8
// budgets runs 4 times across 32 slots, and slot i must match the serial result for budget i
// modulo 8.
TEST(EngineConcurrency, OnePreparedScenarioSharedByEveryThread) {
    for (const testing::CorpusEntry& entry :
         testing::portability_corpus(std::filesystem::path(KESTROVA_SOURCE_DIR) / "examples", 6)) {
        SCOPED_TRACE(entry.name);
        const ScenarioReadResult read = read_scenario(entry.text);
        ASSERT_TRUE(read.schema);
        const PreparedAnalysis prepared(*read.schema, EngineLimits{}, nullptr, true);
        const std::vector<std::optional<double>> budgets{std::nullopt, 0.0,  1.5,  4.0,
                                                         9.0,          20.0, 75.0, 1e6};
        std::vector<std::string> serial;
        for (const auto& budget : budgets)
            serial.push_back(write_result(*prepared.run(budget, nullptr)));
        const auto threaded = run_threaded(budgets.size() * 4, [&](std::size_t i) {
            return write_result(*prepared.run(budgets[i % budgets.size()], nullptr));
        });
        for (std::size_t i = 0; i < threaded.size(); ++i) {
            EXPECT_EQ(threaded[i], serial[i % budgets.size()]);
        }
    }
}

// A shared atomic flag is raised about 20 ms in from another thread while runs are under way; each
// run must either report "stopped" or give exactly its serial outcome, never a partial one.
TEST(EngineConcurrency, ACancelFromAnotherThreadStopsRunsOrLeavesThemWhole) {
    const std::vector<std::string> bodies = testing::example_request_bodies(120);
    std::vector<std::string> serial;
    for (const std::string& body : bodies) {
        serial.push_back(testing::outcome_text(analyse_request(body, EngineLimits{}, nullptr)));
    }
    const auto flag = std::make_shared<std::atomic<bool>>(false);
    std::thread canceller([flag] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        flag->store(true);
    });
    const auto threaded = run_threaded(bodies.size(), [&](std::size_t i) {
        // Every run watches the same cancel flag.
        const RunControl control(std::nullopt, flag);
        return testing::outcome_text(analyse_request(bodies[i], EngineLimits{}, &control));
    });
    canceller.join();
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        if (threaded[i] != "stopped") {
            EXPECT_EQ(threaded[i], serial[i]);
        }
    }
}

}  // namespace
}  // namespace kestrova
