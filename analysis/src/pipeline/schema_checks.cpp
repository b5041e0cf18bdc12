/*
 * Holds the early checks on a scenario and the score that picks its execution mode. limit_message
 * and validate_schema each return the first failing rule's text, or nullopt. complexity_score
 * multiplies the variables' cardinalities by the horizon, and mode_for_score compares that score
 * with kDiscreteThreshold.
 */
#include "pipeline/schema_checks.hpp"

#include <cmath>
#include <string>

#include "numeric/float_order.hpp"
#include "text/message_format.hpp"

namespace kestrova {

namespace {

std::string min_max_message(const char* kind, const std::string& name, double min, double max) {
    return std::string(kind) + " '" + name + "': min (" + message_number(min) +
           ") must be < max (" + message_number(max) + ")";
}

}  // namespace

std::optional<std::string> limit_message(const VibeSchema& schema, const EngineLimits& limits) {
    // Too many variables is rejected with an empty message, on purpose: the
    // recommendation then reads "Schema error: " alone.
    if (schema.variables.size() > limits.max_variables) return std::string();
    if (schema.time.horizon > limits.max_horizon) {
        return "Simulation horizon (max " + std::to_string(limits.max_horizon) +
               ") exceeded. Please upgrade to the Hosted API for long-range planning.";
    }
    return std::nullopt;
}

std::optional<std::string> validate_schema(const VibeSchema& schema) {
    for (const auto& [name, v] : schema.variables) {
        // Written as !(min < max), so both equal bounds and NaN bounds are rejected.
        if (v.min && v.max && !(*v.min < *v.max)) {
            return min_max_message("Variable", name, *v.min, *v.max);
        }
        if (v.discretization <= 0) {
            return "Variable '" + name + "': discretization must be > 0, got " +
                   message_number(v.discretization);
        }
    }
    for (const auto& [name, r] : schema.resources) {
        if (r.max && !(r.min < *r.max)) return min_max_message("Resource", name, r.min, *r.max);
        if (r.initial < r.min) {
            return "Resource '" + name + "': initial value " + message_number(r.initial) +
                   " < min bound " + message_number(r.min);
        }
    }
    return std::nullopt;
}

double complexity_score(const VibeSchema& schema) {
    double product = 1.0;
    for (const auto& [name, v] : schema.variables) {
        // A bounded variable counts its steps rounded up, at least 1; an unbounded one counts as
        // 100. Example: min 0, max 10 and discretization 3 give ceil(3.33) = 4.
        const double cardinality =
            v.min && v.max ? max_ignoring_nan(1.0, std::ceil((*v.max - *v.min) / v.discretization))
                           : 100.0;
        product *= cardinality;
    }
    const auto n = static_cast<double>(schema.variables.size());
    const auto horizon = static_cast<double>(schema.time.horizon);
    // Example: two variables of 4 and 100 steps with horizon 10 give (1 + 0.4) × (400 × 10) =
    // 5600, which is above the threshold, so the mode is Continuous.
    return (1.0 + n * 0.2) * (product * horizon);
}

ExecutionMode mode_for_score(double score) {
    if (score < kDiscreteThreshold) return ExecutionMode::Discrete;
    if (score == kDiscreteThreshold) return ExecutionMode::Hybrid;
    return ExecutionMode::Continuous;
}

}  // namespace kestrova
