// Exact budget questions answered from one table of least costs: with no
// negative cost, a state is open within budget b exactly when its least cost
// from the start is at most b.
#pragma once

#include <cstddef>
#include <optional>

#include "pipeline/prepared_analysis.hpp"

namespace kestrova {

// The future width of step t for `budget` (the run's budget, before scaling),
// as a Discrete or Hybrid walk counts it. Requires no negative cost.
std::size_t width_at_step(const PreparedAnalysis& prepared, std::optional<double> budget,
                          std::size_t t);

// The smallest budget whose width at step t (t <= horizon) is at least `width` (>= 1):
// the width-th least cost divided by (1 - t/H), then moved to the exact double
// where the walk's own rounding first gives that width. nullopt when no budget
// gives it: more states than are reachable, or t == H > 0 (the step's budget is 0).
std::optional<double> smallest_budget_for(const PreparedAnalysis& prepared, std::size_t width,
                                          std::size_t t);

}  // namespace kestrova
