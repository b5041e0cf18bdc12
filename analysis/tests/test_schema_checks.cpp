/*
 * Checks how a complexity score selects the execution mode, and what complexity_score yields for
 * given variable ranges and horizons.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pipeline/schema_checks.hpp"
#include "simulation_documents.hpp"

namespace kestrova {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using testing::Doc;
using testing::obj;
using testing::var;

TEST(ComplexityScore, ModesAndScores) {
    // Below 5000 is Discrete, exactly 5000 is Hybrid, and anything above, or NaN, is Continuous.
    EXPECT_EQ(mode_for_score(4999.9), ExecutionMode::Discrete);
    EXPECT_EQ(mode_for_score(5000.0), ExecutionMode::Hybrid);
    EXPECT_EQ(mode_for_score(5000.1), ExecutionMode::Continuous);
    EXPECT_EQ(mode_for_score(1e7), ExecutionMode::Continuous);
    EXPECT_EQ(mode_for_score(kNaN), ExecutionMode::Continuous);

    Doc one;
    one.variables = obj({var("x", R"("initial":0,"min":0,"max":10,"discretization":1)")});
    one.horizon = 10;
    // The expected scores fit cells × horizon × (1 + 0.2 per variable). For example, range 10 at
    // step 1 gives 10 × 10 × 1.2 = 120, and no variables leaves just the horizon, 7.
    EXPECT_DOUBLE_EQ(complexity_score(one.schema()), 120.0);
    Doc unbounded;
    unbounded.variables = obj({var("x", R"("initial":0,"min":0,"discretization":1)")});
    unbounded.horizon = 10;
    // Without max, the variable scores ten times the bounded 0..10 variable.
    EXPECT_DOUBLE_EQ(complexity_score(unbounded.schema()), 1200.0);
    Doc none;
    none.horizon = 7;
    EXPECT_EQ(complexity_score(none.schema()), 7.0);
    Doc narrow;  // a range below one step still counts 1
    narrow.variables = obj({var("x", R"("initial":0,"min":0,"max":0.5,"discretization":1)")});
    narrow.horizon = 10;
    EXPECT_DOUBLE_EQ(complexity_score(narrow.schema()), 12.0);
    Doc overflow;  // an infinite product meets horizon 0: NaN, Continuous
    overflow.variables =
        obj({var("x", R"("initial":0,"min":-1e308,"max":1e308,"discretization":1)")});
    overflow.horizon = 0;
    EXPECT_TRUE(std::isnan(complexity_score(overflow.schema())));
}

}  // namespace
}  // namespace kestrova
