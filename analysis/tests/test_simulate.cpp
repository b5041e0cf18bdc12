/*
 * Runs whole simulations from Doc test documents and checks the resulting SimulationResult. The
 * tests cover schema rejections and their messages, reachable widths per step under various
 * budgets, the point of no return, and alerts. They also cover the mode chosen from the complexity
 * score with its error bounds, goal fractions, and that repeated runs print identical results. A
 * number passed to run replaces the budget the first resource would give.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/simulate.hpp"
#include "result/result_writer.hpp"
#include "simulation_documents.hpp"

namespace kestrova {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using testing::cat;
using testing::Doc;
using testing::obj;
using testing::var;
using testing::vars;
using testing::widths;

// x counts up from 0 to 10; each step costs 10 of r.
Doc counter() {
    Doc d;
    d.variables = obj({var("x", R"("initial":0,"min":0,"max":10,"discretization":1)")});
    d.resources = R"({"r":{"initial":40,"min":0}})";
    d.actions = R"([{"name":"inc","cost":{"r":10},"effects":{"x":{"op":"add","value":1}}}])";
    return d;
}

void expect_rejection(const SimulationResult& r, const std::string& message) {
    // A rejected run must carry the "Schema error: " prefixed message and otherwise only defaults:
    // no timeline, point of no return 0, no goal step, Discrete mode, high trust, zero epsilon
    // with full confidence, no alerts and no report.
    EXPECT_EQ(r.verdict, "invalid_schema");
    EXPECT_EQ(r.recommendation, cat("Schema error: ", message));
    EXPECT_TRUE(r.timeline.empty());
    EXPECT_EQ(r.point_of_no_return, 0u);
    EXPECT_EQ(r.goal_reached_at, std::nullopt);
    EXPECT_FALSE(r.is_approximate);
    EXPECT_EQ(r.calculation_mode, ExecutionMode::Discrete);
    EXPECT_EQ(r.trust_level, TrustLevel::High);
    EXPECT_EQ(r.error_bounds.epsilon, 0.0);
    EXPECT_EQ(r.error_bounds.confidence, 1.0);
    EXPECT_TRUE(r.alerts.empty());
    EXPECT_EQ(r.sensitivity_report, std::nullopt);
}

TEST(SimulateRejects, LimitsAndValidation) {
    const std::string horizon_text =
        "Simulation horizon (max 24) exceeded. Please upgrade to the Hosted API for long-range "
        "planning.";
    // Builds a document with empty resources and horizon 4 by default, so each case varies only
    // what it tests.
    auto with = [](std::string variables, std::string resources = "{}", std::size_t h = 4) {
        Doc d;
        d.variables = std::move(variables);
        d.resources = std::move(resources);
        d.horizon = h;
        return d;
    };
    // More than 8 variables is rejected with an empty message, and that check comes before the
    // horizon check. A horizon above 24 gets the fixed upgrade text. Bounds need min < max
    // strictly and are checked before discretization, variables in document order before any
    // resource. Numbers in messages print positionally, so 1e21 shows all its digits.
    const struct {
        const char* name;
        Doc doc;
        std::string message;
    } cases[] = {
        {"9 variables", with(vars(9)), ""},
        {"9 variables and horizon 30", with(vars(9), "{}", 30), ""},
        {"horizon 25", with(vars(3), "{}", 25), horizon_text},
        {"min equals max",
         with(obj({var("x", R"("initial":5,"min":5,"max":5,"discretization":1)")})),
         "Variable 'x': min (5) must be < max (5)"},
        {"min above max",
         with(obj({var("x", R"("initial":0,"min":0.5,"max":0.25,"discretization":1)")})),
         "Variable 'x': min (0.5) must be < max (0.25)"},
        {"discretization 0", with(obj({var("x", R"("initial":0,"discretization":0)")})),
         "Variable 'x': discretization must be > 0, got 0"},
        {"discretization -1", with(obj({var("x", R"("initial":0,"discretization":-1)")})),
         "Variable 'x': discretization must be > 0, got -1"},
        {"min/max checked before discretization",
         with(obj({var("x", R"("initial":0,"min":3,"max":1,"discretization":0)")})),
         "Variable 'x': min (3) must be < max (1)"},
        {"first failing variable in document order",
         with(obj({var("b", R"("initial":0,"discretization":-2.5)"),
                   var("a", R"("initial":0,"discretization":0)")})),
         "Variable 'b': discretization must be > 0, got -2.5"},
        {"resource initial below min", with("{}", R"({"r":{"initial":2,"min":3}})"),
         "Resource 'r': initial value 2 < min bound 3"},
        {"resource min not below max", with("{}", R"({"r":{"initial":5,"min":5,"max":5}})"),
         "Resource 'r': min (5) must be < max (5)"},
        {"variables before resources",
         with(obj({var("x", R"("initial":0,"discretization":0)")}),
              R"({"r":{"initial":2,"min":3}})"),
         "Variable 'x': discretization must be > 0, got 0"},
        {"large numbers stay positional",
         with(obj({var("x", R"("initial":0,"min":1e21,"max":-1e-7,"discretization":1)")})),
         "Variable 'x': min (1000000000000000000000) must be < max (-0.0000001)"},
    };
    for (const auto& c : cases) {
        // Tags each failure with the case name, since all cases share one loop.
        SCOPED_TRACE(c.name);
        expect_rejection(c.doc.run(), c.message);
    }
}

TEST(SimulateRejects, LimitsPassAtTheEdge) {
    // 8 variables and horizon 24 are the largest accepted values, and the timeline then holds
    // horizon + 1 = 25 steps.
    Doc d;
    d.variables = vars(8);
    d.horizon = 24;
    d.resources = R"({"r":{"initial":7,"min":0,"max":5}})";  // initial above max is not checked
    const SimulationResult r = d.run();
    // rfind at position 0 checks that the verdict starts with "possible".
    EXPECT_EQ(r.verdict.rfind("possible", 0), 0u) << r.recommendation;
    EXPECT_EQ(r.timeline.size(), 25u);
}

TEST(SimulateRejects, HorizonDocumentIsExact) {
    Doc d;
    d.variables = vars(3);
    d.horizon = 25;
    // The printed result lists members in a fixed, non-alphabetical order (timeline first) and
    // includes recommended_path as null. The 3.0 budget leaves no trace in a rejection.
    EXPECT_EQ(
        write_result(d.run(3.0)),
        R"({"timeline":[],"point_of_no_return":0,"goal_reached_at":null,"recommended_path":null,)"
        R"("is_approximate":false,"verdict":"invalid_schema","recommendation":"Schema error: )"
        R"(Simulation horizon (max 24) exceeded. Please upgrade to the Hosted API for long-range )"
        R"(planning.","calculation_mode":"Discrete","trust_level":"High","error_bounds":)"
        R"({"epsilon":0.0,"confidence":1.0},"alerts":[],"sensitivity_report":null})");
}

TEST(Simulate, DiscreteCounterWalk) {
    const SimulationResult r = counter().run();  // budget from r: 40
    // Budget 40 at cost 10 affords four increments, so from x = 0 the first width is 5 (x = 0..4).
    // The width shrinks by one per step and reaches 0 at step 4, the point of no return.
    EXPECT_EQ(widths(r), (std::vector<std::size_t>{5, 4, 3, 2, 0}));
    EXPECT_EQ(r.verdict, "possible");
    EXPECT_EQ(r.recommendation,
              "Critically constrained \xE2\x80\x94 narrow corridor detected (T14). Urgent: reduce "
              "scope or add resources.");
    EXPECT_EQ(r.calculation_mode, ExecutionMode::Discrete);
    EXPECT_FALSE(r.is_approximate);
    EXPECT_TRUE(r.alerts.empty());
    EXPECT_EQ(r.point_of_no_return, 4u);
    EXPECT_EQ(r.goal_reached_at, 0u);  // no goal conditions
    ASSERT_TRUE(r.sensitivity_report);
    // x is the root cause of the four narrowing steps 1 to 4, while step 0 has none.
    EXPECT_EQ(*r.sensitivity_report->primary_culprits.find("x"), 4u);
    EXPECT_EQ(r.timeline[0].dominant_root_cause, std::nullopt);
    EXPECT_EQ(r.timeline[1].dominant_root_cause, "x");
    EXPECT_EQ(r.timeline[1].risk_spike, 0.2 * (std::log2(5.0) - std::log2(4.0)));  // G = 1/5

    // Budget 20 affords two increments, so the first width is 3.
    EXPECT_EQ(widths(counter().run(20.0)), (std::vector<std::size_t>{3, 2, 2, 1, 0}));
}

TEST(Simulate, BudgetDefaults) {
    Doc free = counter();
    free.resources = "{}";  // no resources: +infinity, every step keeps the full width
    const SimulationResult r = free.run();
    // All 11 values of x, 0 to 10, stay reachable at every step, so nothing narrows: no point of
    // no return, no culprits and zero risk throughout.
    EXPECT_EQ(widths(r), (std::vector<std::size_t>{11, 11, 11, 11, 11}));
    EXPECT_EQ(r.point_of_no_return, std::nullopt);
    EXPECT_TRUE(r.sensitivity_report->primary_culprits.empty());
    for (const TimelineStep& s : r.timeline) EXPECT_EQ(s.risk_spike, 0.0);

    Doc two = counter();  // the first resource of the document prices and budgets
    two.resources = R"({"s":{"initial":20,"min":0},"r":{"initial":40,"min":0}})";
    two.actions =
        R"([{"name":"inc","cost":{"r":10,"s":5},"effects":{"x":{"op":"add","value":1}}}])";
    // s allows 20 / 5 = 4 increments, the same count r gave alone, so the widths match the plain
    // counter.
    EXPECT_EQ(widths(two.run()), (std::vector<std::size_t>{5, 4, 3, 2, 0}));
}

TEST(Simulate, NothingAffordable) {
    // A negative budget, finite or not, cannot afford even the start. Every step has width 0 and
    // is collapsed, and the point of no return is step 0, yet the verdict stays possible.
    for (double budget : {-1.0, -kInf}) {
        const SimulationResult r = counter().run(budget);
        EXPECT_EQ(widths(r), (std::vector<std::size_t>{0, 0, 0, 0, 0})) << budget;
        EXPECT_EQ(r.point_of_no_return, 0u);
        EXPECT_EQ(r.verdict, "possible");
        EXPECT_NE(r.recommendation.find("Critically constrained"), std::string::npos);
        for (const TimelineStep& s : r.timeline) EXPECT_EQ(s.status, "collapsed");
    }
}

TEST(Simulate, NaNBudgetReachesTheStartOnly) {
    const SimulationResult r = counter().run(kNaN);
    // With a NaN budget only the start state counts at each step. Since the width never falls to
    // 0, there is no point of no return.
    EXPECT_EQ(widths(r), (std::vector<std::size_t>{1, 1, 1, 1, 1}));
    EXPECT_EQ(r.point_of_no_return, std::nullopt);
}

TEST(Simulate, InfiniteBudgetAndZeroHorizon) {
    Doc d = counter();
    d.horizon = 0;
    // Horizon 0 gives a single step, where an infinite budget reaches all 11 values. The report's
    // mean thickness is then that one step's thickness.
    const SimulationResult r = d.run(kInf);
    EXPECT_EQ(widths(r), std::vector<std::size_t>{11});
    EXPECT_EQ(r.sensitivity_report->mean_thickness, r.timeline[0].thickness);
    EXPECT_EQ(r.recommendation,
              "Low optionality. Recommend diversifying available actions (T9 < threshold).");
}

TEST(Simulate, NegativeCostRaisesOneAlertAndStillRuns) {
    Doc d = counter();
    d.actions = R"([{"name":"inc","cost":{"r":-1},"effects":{"x":{"op":"add","value":1}}},)"
                R"({"name":"dec","cost":{"r":-2,"q":-3},"effects":{"x":{"op":"add","value":-1}}}])";
    const SimulationResult r = d.run(5.0);
    // Both actions have negative costs, across two resources, yet only one unsound_system alert is
    // raised and the full 5-step timeline is still produced.
    ASSERT_EQ(r.alerts.size(), 1u);
    EXPECT_EQ(r.alerts[0].type, "unsound_system");
    EXPECT_EQ(r.alerts[0].message, "Assumption 8.0.2 (Positive Monotonicity)");
    EXPECT_EQ(r.alerts[0].detail,
              "Negative costs detected \xE2\x80\x94 budget can increase along paths, breaking "
              "monotone contraction (T4)");
    EXPECT_EQ(r.timeline.size(), 5u);
    EXPECT_EQ(r.timeline.back().future_width, 0u);

    Doc zero = counter();  // a cost of 0.0 is fine
    zero.actions = R"([{"name":"inc","cost":{"r":0},"effects":{"x":{"op":"add","value":1}}}])";
    EXPECT_TRUE(zero.run().alerts.empty());
}

// Five variables with 10, 10, 25, 1 and 1 cells and horizon 1: score exactly 5000.
Doc hybrid_doc() {
    Doc d;
    // 10 × 10 × 25 × 1 × 1 = 2500 cells, × horizon 1 × (1 + 0.2 × 5) = 5000.
    d.variables = obj({var("a", R"("initial":0,"min":0,"max":10,"discretization":1)"),
                       var("b", R"("initial":0,"min":0,"max":10,"discretization":1)"),
                       var("c", R"("initial":0,"min":0,"max":25,"discretization":1)"),
                       var("d", R"("initial":0,"min":0,"max":1,"discretization":1)"),
                       var("e", R"("initial":0,"min":0,"max":1,"discretization":1)")});
    // The negative cost adds an unsound_system alert, which is listed before the complexity alert.
    d.actions = R"([{"name":"a","cost":{"r":-1},"effects":{"a":{"op":"add","value":1}}}])";
    d.horizon = 1;
    return d;
}

TEST(Simulate, HybridModeAlertsAndEndsHigh) {
    const SimulationResult r = hybrid_doc().run(3.0);
    EXPECT_EQ(r.calculation_mode, ExecutionMode::Hybrid);
    EXPECT_FALSE(r.is_approximate);
    ASSERT_EQ(r.alerts.size(), 2u);
    EXPECT_EQ(r.alerts[0].type, "unsound_system");
    EXPECT_EQ(r.alerts[1].type, "high_complexity");
    // The detail prints the score with one decimal and the threshold without. Hybrid is not
    // approximate, and carries epsilon 0.05 with confidence 0.99.
    EXPECT_EQ(r.alerts[1].message,
              "Performance Scaling Activated: Transitioning to geometric volume estimation (T21).");
    EXPECT_EQ(r.alerts[1].detail,
              "Complexity score (5000.0) exceeds discrete threshold (5000). Switched to Hybrid "
              "mode to preserve strategic intelligence performance.");
    EXPECT_EQ(r.trust_level, TrustLevel::High);
    EXPECT_EQ(r.error_bounds.epsilon, 0.05);
    EXPECT_EQ(r.error_bounds.confidence, 0.99);
}

TEST(Simulate, ContinuousModeEstimates) {
    Doc d;
    d.variables = obj({var("x", R"("initial":0,"min":0,"max":400,"discretization":1)")});
    d.horizon = 12;
    d.actions = R"([{"name":"inc","cost":{"r":1},"effects":{"x":{"op":"add","value":1}}}])";
    // 400 cells × horizon 12 × 1.2 = 5760, above 5000, so Continuous and approximate, with epsilon
    // 0.15 and confidence 0.95.
    const SimulationResult r = d.run(24.0);
    EXPECT_EQ(r.calculation_mode, ExecutionMode::Continuous);
    EXPECT_TRUE(r.is_approximate);
    ASSERT_EQ(r.alerts.size(), 1u);
    EXPECT_EQ(r.alerts[0].detail,
              "Complexity score (5760.0) exceeds discrete threshold (5000). Switched to Continuous "
              "mode to preserve strategic intelligence performance.");
    // Every sample of [0, 400] is inside: E = 400 cells at every step with b > 0.
    for (std::size_t t = 0; t < 12; ++t) EXPECT_EQ(r.timeline[t].future_width, 400u) << t;
    EXPECT_EQ(r.timeline[12].future_width, 0u);
    EXPECT_EQ(r.timeline[0].status, "safe");
    EXPECT_EQ(r.verdict, "possible");  // W0 = 25 states within budget 24
    EXPECT_EQ(r.recommendation, "Trajectory is stable. Maintain current action plan.");
    EXPECT_EQ(r.trust_level, TrustLevel::High);  // the exact last step
    EXPECT_EQ(r.error_bounds.epsilon, 0.15);
    EXPECT_EQ(r.error_bounds.confidence, 0.95);
    // Width 400 after W0 = 25 is growth, not narrowing: no risk, no root cause.
    EXPECT_EQ(r.timeline[0].risk_spike, 0.0);
    EXPECT_EQ(r.timeline[0].dominant_root_cause, std::nullopt);
    EXPECT_EQ(r.timeline[12].dominant_root_cause, "x");
}

TEST(Simulate, GoalFraction) {
    // goal_distance at step 0 is the fraction of conditions the initial x = 2 meets. An eq 5e-7
    // away still counts as met but 2e-6 away does not. A condition on an unknown or text-valued
    // variable counts as unmet, and no conditions counts as all met. goal_reached_at is 0 only
    // when the fraction is 1.
    const struct {
        const char* name;
        std::string goal;
        double fraction;
    } cases[] = {
        {"no conditions", "[]", 1.0},
        {"unknown variable", R"([{"variable":"nope","operator":"eq","value":0}])", 0.0},
        {"eq within tolerance", R"([{"variable":"x","operator":"eq","value":2.0000005}])", 1.0},
        {"eq outside tolerance", R"([{"variable":"x","operator":"eq","value":2.000002}])", 0.0},
        {"half",
         R"([{"variable":"x","operator":"gte","value":2},{"variable":"x","operator":"gt","value":2}])",
         0.5},
        {"lt and lte",
         R"([{"variable":"x","operator":"lt","value":3},{"variable":"x","operator":"lte","value":2}])",
         1.0},
        {"text value", R"([{"variable":"s","operator":"eq","value":0}])", 0.0},
    };
    for (const auto& c : cases) {
        Doc d;
        d.variables = obj({var("x", R"("initial":2,"discretization":1)"),
                           var("s", R"("initial":"text","discretization":1)")});
        d.goal = c.goal;
        const SimulationResult r = d.run(1.0);
        EXPECT_EQ(r.timeline[0].goal_distance, c.fraction) << c.name;
        EXPECT_EQ(r.goal_reached_at,
                  c.fraction >= 1.0 ? std::optional<std::size_t>(0) : std::nullopt)
            << c.name;
    }
}

TEST(Simulate, RepeatedRunsAgree) {
    // Both the hybrid document with an explicit budget and the counter with no budget, where the
    // resource supplies it, must print the same result on two runs.
    const VibeSchema s = hybrid_doc().schema();
    EXPECT_EQ(write_result(simulate(s, 2.0)), write_result(simulate(s, 2.0)));
    const VibeSchema c = counter().schema();
    EXPECT_EQ(write_result(simulate(c, std::nullopt)), write_result(simulate(c, std::nullopt)));
}

}  // namespace
}  // namespace kestrova
