#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "compiler/compiler.hpp"
#include "compiler/compiler_graph.hpp"
#include "compiler/effects.hpp"
#include "example_schemas.hpp"
#include "pipeline/reachable_width.hpp"
#include "pipeline/simulate.hpp"
#include "pipeline/timeline.hpp"
#include "search/initial_state_search.hpp"
#include "search/reachability_engine.hpp"
#include "simulation_documents.hpp"

namespace kestrova {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using testing::cat;
using testing::Doc;
using testing::var;
using testing::widths;

constexpr double kBudgets[] = {-1.0, -0.0, 0.0,  0.5,  1.0,  2.5,  3.0,
                               7.0,  12.0, 40.0, kInf, kNaN, -kInf};

// The pipeline's search over the bare graph reaches what the engine over the
// public state space reaches from hash_state of the initial values: by one
// search and through least-cost tables made for every largest budget (budgets
// above a table's own are searched afresh), with the same least costs.
void expect_search_matches_engine(const VibeSchema& schema, const ReachabilityEngine& engine,
                                  const std::string& start) {
    const InitialStateSearch search(compile_state_graph(schema));
    ASSERT_EQ(search.has_negative_cost(), engine.has_negative_cost());
    std::vector<std::size_t> expected_counts;
    for (const double b : kBudgets)
        expected_counts.push_back(engine.compute_reachable_set(start, b).reachable.size());
    for (const double largest : kBudgets) {
        const ReachableWidth table(search, largest);
        for (std::size_t i = 0; i < std::size(kBudgets); ++i)
            EXPECT_EQ(table.count(kBudgets[i]), expected_counts[i])
                << "budget " << kBudgets[i] << ", table within " << largest;
    }
    for (const double b : kBudgets) {
        const ReachableSet expected = engine.compute_reachable_set(start, b);
        EXPECT_EQ(search.count_reachable(b), expected.reachable.size()) << "budget " << b;
        std::vector<double> least = search.least_costs(b);
        std::vector<double> expected_least;
        for (const auto& entry : expected.costs) expected_least.push_back(entry.second);
        std::sort(least.begin(), least.end());
        std::sort(expected_least.begin(), expected_least.end());
        EXPECT_EQ(least, expected_least) << "budget " << b;
    }
}

// A whole run's recommendation and step widths as the engine gives them; false
// when the run estimates its widths (Continuous mode), so only W0 is compared.
bool expect_run_matches_engine(const VibeSchema& schema, std::optional<double> given,
                               const ReachabilityEngine& engine, const std::string& start) {
    const double budget = given                      ? *given
                          : schema.resources.empty() ? kInf
                                                     : schema.resources.front().second.initial;
    const SimulationResult r = simulate(schema, given);
    const std::size_t w0 = engine.compute_reachable_set(start, budget).reachable.size();
    EXPECT_EQ(r.recommendation, verdict_for(w0).recommendation) << "budget " << budget;
    if (r.calculation_mode == ExecutionMode::Continuous) return false;
    const std::size_t horizon = schema.time.horizon;
    std::vector<std::size_t> expected_widths;
    for (std::size_t t = 0; t <= horizon; ++t) {
        const double b = step_budget(budget, t, horizon);
        expected_widths.push_back(b <= 0 ? 0
                                         : engine.compute_reachable_set(start, b).reachable.size());
    }
    EXPECT_EQ(widths(r), expected_widths) << "budget " << budget;
    return true;
}

// The pipeline searches the bare compiled graph; it must reach exactly what the
// engine over the public state space reaches from hash_state of the initial
// values, for every budget: by one search, through the least-cost table, and in
// the widths and verdict of a whole run. Negative costs and ties make the
// queue's tie order show, so the graph's identifier ranks are checked too.
TEST(ReachableWidth, MatchesTheEngineOnRandomScenarios) {
    std::mt19937 rng(20240611);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const char* costs[] = {"0", "1", "1", "2", "3", "0.5", "6", "-1"};
    int negative_rounds = 0;
    int whole_runs = 0;
    for (int round = 0; round < 400; ++round) {
        Doc d;
        const int n = pick(1, 3);
        d.variables = "{";
        for (int i = 0; i < n; ++i) {
            if (i) d.variables += ",";
            d.variables +=
                var(cat("v", std::to_string(i)),
                    cat("\"initial\":0,\"min\":-", std::to_string(pick(0, 4)),
                        ",\"max\":", std::to_string(pick(1, 5)), ",\"discretization\":1"));
        }
        d.variables += "}";
        d.resources = R"({"r":{"initial":10,"min":0}})";
        d.actions = "[";
        const int actions = pick(1, 5);
        const bool negative = pick(0, 5) == 0;
        for (int a = 0; a < actions; ++a) {
            if (a) d.actions += ",";
            const std::string cost = costs[pick(0, negative ? 7 : 6)];
            std::string precondition;
            if (pick(0, 3) == 0)
                precondition = cat(R"(,"preconditions":["v)", std::to_string(pick(0, n - 1)), " < ",
                                   std::to_string(pick(-1, 3)), R"("])");
            d.actions += cat(R"({"name":"a","cost":{"r":)", cost, R"(},"effects":{"v)",
                             std::to_string(pick(0, n - 1)), R"(":{"op":"add","value":)",
                             std::to_string(pick(-2, 2)), "}}", precondition, "}");
        }
        d.actions += "]";
        if (pick(0, 3) == 0)
            d.constraints = cat(R"([{"type":"threshold","mode":"hard","variable":"v0",)",
                                R"("operator":"lt","value":)", std::to_string(pick(0, 3)), "}]");
        d.horizon = static_cast<std::size_t>(pick(0, 6));
        const VibeSchema schema = d.schema();
        SCOPED_TRACE(d.text());

        const ReachabilityEngine engine(ScenarioCompiler::compile(schema));
        const std::string start = hash_state(get_initial_attributes(schema.variables));
        negative_rounds += engine.has_negative_cost();
        expect_search_matches_engine(schema, engine, start);
        const std::optional<double> given =
            pick(0, 3) == 0 ? std::nullopt : std::optional<double>(kBudgets[pick(0, 12)]);
        whole_runs += expect_run_matches_engine(schema, given, engine, start);
        if (HasFailure()) break;
    }
    EXPECT_GT(negative_rounds, 20);
    EXPECT_GT(whole_runs, 200);
}

TEST(ReachableWidth, ExampleScenariosMatchTheEngine) {
    testing::check_example_schemas([](const VibeSchema& schema) {
        const ReachabilityEngine engine(ScenarioCompiler::compile(schema));
        const std::string start = hash_state(get_initial_attributes(schema.variables));
        expect_search_matches_engine(schema, engine, start);
        for (const std::optional<double> given : {std::optional<double>(), std::optional(5.0),
                                                  std::optional(50.0), std::optional(kInf)})
            expect_run_matches_engine(schema, given, engine, start);
    });
}

TEST(ReachableWidth, CountWithinTable) {
    const std::vector<double> costs{0.0, 0.0, 1.0, 2.5, kInf};
    EXPECT_EQ(count_within(costs, -1.0), 1u);
    EXPECT_EQ(count_within(costs, -0.0), 2u);
    EXPECT_EQ(count_within(costs, 2.5), 4u);
    EXPECT_EQ(count_within(costs, 1e300), 4u);
    EXPECT_EQ(count_within(costs, kInf), 5u);
    EXPECT_EQ(count_within(costs, kNaN), 1u);
    EXPECT_EQ(count_within({}, 3.0), 1u);
}

}  // namespace
}  // namespace kestrova
