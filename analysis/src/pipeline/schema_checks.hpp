// The checks that can end a run early, and the complexity score that picks the mode.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "pipeline/engine_limits.hpp"
#include "result/result.hpp"
#include "scenario/schema.hpp"

namespace kestrova {

inline constexpr double kDiscreteThreshold = 5000.0;

// The engine limits: the variable count first, then the horizon. The horizon
// message names the limit, so the defaults give the usual text.
std::optional<std::string> limit_message(const VibeSchema& schema, const EngineLimits& limits = {});

// Bounds and discretizations: variables in document order, then resources.
std::optional<std::string> validate_schema(const VibeSchema& schema);

double complexity_score(const VibeSchema& schema);

// Below the threshold Discrete, exactly at it Hybrid, above it (or NaN) Continuous.
ExecutionMode mode_for_score(double score);

}  // namespace kestrova
