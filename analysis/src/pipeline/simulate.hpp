// The local analysis pipeline.
#pragma once

#include <optional>

#include "result/result.hpp"
#include "scenario/schema.hpp"

namespace kestrova {

// Never fails: limit and validation failures come back as an "invalid_schema" result.
// Reads `schema` only.
SimulationResult simulate(const VibeSchema& schema, std::optional<double> budget);

}  // namespace kestrova
