#include "pipeline/temporal.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include "numeric/portable_log.hpp"

namespace kestrova {

namespace {

// The natural log of every positive width, each computed once (a width is the
// later of one pair and the earlier of the next); unused for the others.
std::vector<double> width_logs(std::span<const WidthSample> samples) {
    std::vector<double> logs(samples.size(), 0.0);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (samples[i].width > 0) logs[i] = portable_log(samples[i].width);
    }
    return logs;
}

// Natural-log narrowing between neighbours i - 1 and i: 0 when the earlier
// width is empty (or NaN), +inf when only the later one is.
double log_ratio(std::span<const WidthSample> samples, const std::vector<double>& logs,
                 std::size_t i) {
    if (!(samples[i - 1].width > 0)) return 0.0;
    if (!(samples[i].width > 0)) return std::numeric_limits<double>::infinity();
    return logs[i - 1] - logs[i];
}

}  // namespace

TemporalReport TemporalConsistencyChecker::full_report(std::span<const WidthSample> samples) {
    TemporalReport report;
    if (samples.size() < 2) return report;

    const std::vector<double> logs = width_logs(samples);
    double sum = -0.0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const WidthSample& a = samples[i - 1];
        const WidthSample& b = samples[i];
        if (b.width > a.width + kIncreaseTolerance) {
            report.increases.push_back({a.width, b.width, b.width - a.width, a.t, b.t});
        }
        // Infinite terms (a collapse to zero) would swamp the sum; they are left out.
        const double term = log_ratio(samples, logs, i);
        if (std::isfinite(term)) sum += term;
    }

    const double first = samples.front().width;
    const double last = samples.back().width;
    if (first > 0 && last > 0) {
        const double expected = logs.front() - logs.back();
        report.residual = std::fabs(sum - expected);
        report.telescoping_ok = report.residual < kTelescopingTolerance;
    }
    report.consistent = report.increases.empty() && report.telescoping_ok;
    return report;
}

}  // namespace kestrova
