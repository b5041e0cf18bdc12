/*
 * Checks that temporal_finding gives no alert and an empty suffix for a default report, and builds
 * a "temporal_inconsistency" alert and verdict suffix carrying the count for a report with
 * consistent false and two recorded rises.
 */
#include <gtest/gtest.h>

#include "pipeline/temporal.hpp"
#include "pipeline/temporal_alert.hpp"

namespace kestrova {
namespace {

TEST(TemporalFinding, AlertAndSuffix) {
    TemporalReport report;
    EXPECT_EQ(temporal_finding(report).alert, std::nullopt);
    EXPECT_EQ(temporal_finding(report).verdict_suffix, "");
    report.consistent = false;
    // The two rises are default entries; the expected texts depend only on their count.
    report.increases.resize(2);
    const TemporalFinding f = temporal_finding(report);
    ASSERT_TRUE(f.alert);
    EXPECT_EQ(f.alert->type, "temporal_inconsistency");
    EXPECT_EQ(f.alert->message, "Monotonicity violation detected in simulation timeline.");
    EXPECT_EQ(f.alert->detail, "Found 2 structural inconsistencies (T24).");
    EXPECT_EQ(f.verdict_suffix, " [T24 ALERT: 2 monotonicity violation(s) detected]");
}

}  // namespace
}  // namespace kestrova
