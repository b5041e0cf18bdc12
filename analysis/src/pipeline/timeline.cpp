/*
 * Walks the horizon one time step at a time, from t = 0 through t = horizon inclusive, scaling the
 * budget down linearly as time runs out. Each step gets a width: zero when nothing is affordable,
 * the one volume estimate in continuous mode, or the exact reachable width otherwise. From that
 * width the walk derives the step's narrowing, thickness, risk spike, entropy and status. Along
 * the way it keeps the lowest confidence, the largest error and the culprit counts, and it records
 * each width for the temporal check. WidthLog is shared across steps so that each run of equal
 * widths costs one logarithm.
 */
#include "pipeline/timeline.hpp"

#include <cmath>
#include <limits>

#include "numeric/float_order.hpp"
#include "numeric/portable_log.hpp"

namespace kestrova {

namespace {

// Stands for the narrowing of a collapse to width 0; risk_spike accepts only finite narrowing, so
// a collapse adds no spike.
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Narrowing beyond this many bits adds no further risk.
constexpr double kMaxCountedNarrowing = 10.0;
// Caps a step's risk spike. With G = 20 and 10 counted bits, the product is 200 and the step
// records 100.
constexpr double kMaxRiskSpike = 100.0;
// The confidence given to every continuous step that uses the volume estimate.
constexpr double kEstimateConfidence = 0.95;

// The defaults are width 0 at High trust, confidence 1 and error 0. A step that gets no estimate
// keeps them, and they leave the running confidence and epsilon unchanged as long as the seeds lie
// in [0, 1] and at or above 0.
struct StepQuality {
    std::size_t width = 0;
    TrustLevel trust = TrustLevel::High;
    double confidence = 1.0;
    double error = 0.0;
};

// Thresholds are inclusive. Width 5 gives "critical", 6 gives "narrowing", 20 gives "narrowing"
// and 21 gives "safe".
const char* status_for(std::size_t width) {
    if (width == 0) return "collapsed";
    if (width <= kCriticalWidth) return "critical";
    if (width <= kNarrowingWidth) return "narrowing";
    return "safe";
}

// log2 of the widths the walk meets. A step asks for the previous width's and
// its own, and the next step asks for this one's again, so the last answer
// is kept: each width in a row costs one portable log. Never asked for 0.
class WidthLog {
  public:
    // width_ starts at 0 and 0 is never asked for, so the first call always computes a log.
    double operator()(std::size_t width) {
        if (width != width_) {
            width_ = width;
            log_ = portable_log2(static_cast<double>(width));
        }
        return log_;
    }

  private:
    std::size_t width_ = 0;
    double log_ = 0.0;
};

// Bits lost from previous to width, for example 16 to 4 gives 4 - 2 = 2. Growth gives a negative
// value. If previous is 0 there is nothing left to lose, so the result is 0.
double narrowing_bits(std::size_t previous, std::size_t width, WidthLog& log2) {
    if (previous == 0) return 0.0;
    if (width == 0) return kInfinity;
    // The previous width's log is taken first. The cache then ends on this step's width, so the
    // entropy at the end of the step and the next step's lookup of its previous width are both
    // hits.
    const double from = log2(previous);
    return from - log2(width);
}

}  // namespace

// Linear decay to zero at the horizon. With B = 100 and H = 4, step 1 gets 75 and step 4 gets 0. A
// zero horizon has only step 0, which keeps the full budget.
double step_budget(double budget, std::size_t t, std::size_t horizon) {
    // Scaling an infinite budget would give NaN at t = H (inf * 0).
    if (std::isinf(budget)) return budget;
    if (horizon == 0) return budget;
    return budget * (1.0 - static_cast<double>(t) / static_cast<double>(horizon));
}

std::size_t width_from_estimate(double estimate) {
    // The negated test also sends NaN to 0, since every comparison with NaN is false.
    if (!(estimate > 0)) return 0;
    // 2^64 (or 2^32) as a double: the first value that no longer fits.
    constexpr double kLimit =
        static_cast<double>(std::numeric_limits<std::size_t>::max() / 2 + 1) * 2.0;
    if (estimate >= kLimit) return std::numeric_limits<std::size_t>::max();
    // Truncation toward zero: an estimate of 7.9 gives width 7.
    return static_cast<std::size_t>(estimate);
}

TimelineWalk walk_timeline(const TimelineInputs& in, const StepWidthSources& sources) {
    TimelineWalk walk;
    double confidence = in.seed_confidence;
    double epsilon = in.seed_epsilon;
    TrustLevel trust = in.initial_trust;
    double thickness_sum = 0.0;
    double peak_risk = 0.0;
    std::size_t previous = in.initial_width;

    // Fetched only on the first continuous step that has variables and a positive budget, then
    // reused for every later such step.
    std::optional<VolumeEstimate> estimate;
    WidthLog log2;

    // t runs from 0 through horizon, which is horizon + 1 steps.
    walk.steps.reserve(in.horizon + 1);
    walk.widths.reserve(in.horizon + 1);
    for (std::size_t t = 0; t <= in.horizon; ++t) {
        if (must_stop(in.control)) break;
        const double b = step_budget(in.budget, t, in.horizon);
        StepQuality q;
        // With a finite budget the last step has b = 0, so it always reads width 0. An infinite
        // budget stays affordable.
        if (b <= 0) {
            // Nothing affordable: an exact zero.
        } else if (in.mode == ExecutionMode::Continuous) {
            // Without variables the step keeps the default width of 0.
            if (in.has_variables) {
                if (!estimate) estimate = sources.volume_estimate();
                q = {width_from_estimate(estimate->estimate), estimate->trust, kEstimateConfidence,
                     estimate->half_width};
            }
        } else {
            // Discrete and hybrid modes both ask for the exact width at this step's budget.
            q.width = sources.reachable_width(b);
        }
        const std::size_t w = q.width;

        confidence = min_ignoring_nan(confidence, q.confidence);
        epsilon = max_ignoring_nan(epsilon, q.error);
        if (q.trust < trust) trust = q.trust;

        const double narrowing = narrowing_bits(previous, w, log2);
        // Width relative to W0. For example w = 5 and W0 = 10 gives 0.5. A zero W0 gives ratio 0
        // instead of dividing by zero.
        const double ratio = in.initial_width == 0
                                 ? 0.0
                                 : static_cast<double>(w) / static_cast<double>(in.initial_width);
        TimelineStep step;
        step.t = t;
        step.future_width = w;
        // Scales T by the ratio and floors it at 0, so T = 2 and ratio 0.5 give 1.0. A non-finite
        // T falls back to the bare ratio.
        step.thickness =
            std::isfinite(in.thickness) ? max_ignoring_nan(in.thickness * ratio, 0.0) : ratio;
        // G times the narrowing, which counts at most 10 bits, capped at 100. For example G = 3
        // and 2 bits give 6. Growth, no change and collapse give 0.
        step.risk_spike =
            std::isfinite(narrowing) && narrowing > 0
                ? min_ignoring_nan(
                      in.geometric_ratio * min_ignoring_nan(narrowing, kMaxCountedNarrowing),
                      kMaxRiskSpike)
                : 0.0;
        step.goal_distance = in.goal_fraction;
        // goal_fraction is the same for every step, so when it is at least 1 the goal is reached
        // at t = 0.
        if (!walk.goal_reached_at && in.goal_fraction >= 1.0) walk.goal_reached_at = t;
        // The first step whose width reaches 0.
        if (!walk.point_of_no_return && w == 0) walk.point_of_no_return = t;
        step.status = status_for(w);
        step.entropy = w > 0 ? log2(w) : 0.0;
        // The root cause is fixed for the walk, so its count ends as the number of steps narrower
        // than W0.
        if (w < in.initial_width && in.root_cause) {
            step.dominant_root_cause = in.root_cause;
            std::size_t* count = walk.sensitivity.primary_culprits.find(*in.root_cause);
            if (count) {
                ++*count;
            } else {
                walk.sensitivity.primary_culprits.assign(*in.root_cause, 1);
            }
        }
        step.is_on_recommended_path = false;

        walk.widths.push_back({static_cast<double>(w), t});
        thickness_sum += step.thickness;
        peak_risk = max_ignoring_nan(peak_risk, step.risk_spike);
        previous = w;
        walk.steps.push_back(std::move(step));
    }

    walk.error_bounds = {epsilon, confidence};
    walk.trust_level = trust;
    // Divides by the planned step count, horizon + 1, even when the walk stopped early.
    walk.sensitivity.mean_thickness = thickness_sum / static_cast<double>(in.horizon + 1);
    walk.sensitivity.peak_fragility = peak_risk;
    return walk;
}

// Uses the same inclusive thresholds as status_for. W0 = 5 gives the critical advice and W0 = 20
// the low-optionality one.
Verdict verdict_for(std::size_t initial_width) {
    if (initial_width == 0) {
        return {"impossible",
                "Goal is structurally unreachable. Expand action space or relax constraints."};
    }
    if (initial_width <= kCriticalWidth) {
        return {
            "possible",
            "Critically constrained \u2014 narrow corridor detected (T14). Urgent: reduce scope "
            "or add resources."};
    }
    if (initial_width <= kNarrowingWidth) {
        return {"possible",
                "Low optionality. Recommend diversifying available actions (T9 < threshold)."};
    }
    return {"possible", "Trajectory is stable. Maintain current action plan."};
}

}  // namespace kestrova
