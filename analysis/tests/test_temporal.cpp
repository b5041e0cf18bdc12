/*
 * Table tests for TemporalConsistencyChecker::full_report, which walks width samples in order and
 * records each rise from one sample to the next. The report also carries a telescoping check, a
 * residual and an overall verdict. In every row, consistent is true only when no rise was recorded
 * and telescoping held.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "pipeline/temporal.hpp"

namespace kestrova {
namespace {

// Builds samples in list order with times 0, 1, 2, and so on.
std::vector<WidthSample> samples(std::initializer_list<double> widths) {
    std::vector<WidthSample> out;
    std::size_t t = 0;
    for (double w : widths) out.push_back({w, t++});
    return out;
}

TEST(TemporalConsistency, Table) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each row gives the expected number of rises, the two flags and the expected residual.
    const struct {
        const char* name;
        std::vector<WidthSample> input;
        std::size_t increases;
        bool telescoping_ok;
        bool consistent;
        double residual;  // NaN: only checked to be small
    } cases[] = {
        {"empty", {}, 0, true, true, 0.0},
        {"single", samples({7}), 0, true, true, 0.0},
        {"shrinking to zero", samples({10, 10, 4, 0}), 0, true, true, 0.0},
        {"growth", samples({4, 6}), 1, true, false, nan},
        {"collapse then regrowth", samples({10, 0, 5}), 1, false, false,
         std::log(10.0) - std::log(5.0)},
        {"growth of 1e-11 ignored", samples({1, 1 + 1e-11}), 0, true, true, nan},
        {"growth of 1e-9 counted", samples({1, 1 + 1e-9}), 1, true, false, nan},
        {"steady", samples({5, 5, 5}), 0, true, true, 0.0},
        {"NaN width records nothing", samples({5, nan, 3}), 0, false, false,
         std::log(5.0) - std::log(3.0)},
    };
    // The 1e-11 and 1e-9 rows show that a rise is counted only above some tolerance between those
    // sizes. The regrowth row 10, 0, 5 expects a residual of ln 10 - ln 5. The NaN row expects ln
    // 5 - ln 3, with no rise recorded.
    for (const auto& c : cases) {
        const TemporalReport r = TemporalConsistencyChecker::full_report(c.input);
        EXPECT_EQ(r.increases.size(), c.increases) << c.name;
        EXPECT_EQ(r.telescoping_ok, c.telescoping_ok) << c.name;
        EXPECT_EQ(r.consistent, c.consistent) << c.name;
        // A NaN residual means the exact value is not pinned; it is checked to stay below 1e-6
        // only when telescoping held, and not at all otherwise.
        if (!std::isnan(c.residual)) {
            EXPECT_NEAR(r.residual, c.residual, 1e-12) << c.name;
        } else if (c.telescoping_ok) {
            EXPECT_LT(r.residual, 1e-6) << c.name;
        }
    }
}

// The samples carry their own times 3..6, so the expected from_t and to_t must be those times and
// not indices. The fall from 6 to 2 records nothing, and delta is the later width minus the
// earlier (9 - 2 = 7).
TEST(TemporalConsistency, IncreaseRecordsBothEnds) {
    std::vector<WidthSample> in = {{4, 3}, {6, 4}, {2, 5}, {9, 6}};
    const TemporalReport r = TemporalConsistencyChecker::full_report(in);
    ASSERT_EQ(r.increases.size(), 2u);
    EXPECT_EQ(r.increases[0].from_width, 4);
    EXPECT_EQ(r.increases[0].to_width, 6);
    EXPECT_EQ(r.increases[0].delta, 2);
    EXPECT_EQ(r.increases[0].from_t, 3u);
    EXPECT_EQ(r.increases[0].to_t, 4u);
    EXPECT_EQ(r.increases[1].from_t, 5u);
    EXPECT_EQ(r.increases[1].to_t, 6u);
    EXPECT_EQ(r.increases[1].delta, 7);
}

}  // namespace
}  // namespace kestrova
