/*
 * Turns a finished temporal report into what the result gains. A consistent report gives a finding
 * with no alert and an empty suffix; any other report gives an alert and a verdict suffix, both
 * quoting the number of recorded width increases.
 */
#include "pipeline/temporal_alert.hpp"

namespace kestrova {

TemporalFinding temporal_finding(const TemporalReport& report) {
    TemporalFinding finding;
    if (report.consistent) return finding;
    // The same count text goes into the alert detail and the suffix, so the two always agree.
    const std::string k = std::to_string(report.increases.size());
    finding.alert = SystemAlert{"temporal_inconsistency",
                                "Monotonicity violation detected in simulation timeline.",
                                "Found " + k + " structural inconsistencies (T24)."};
    finding.verdict_suffix = " [T24 ALERT: " + k + " monotonicity violation(s) detected]";
    return finding;
}

}  // namespace kestrova
