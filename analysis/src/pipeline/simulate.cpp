#include "pipeline/simulate.hpp"

#include "pipeline/prepared_analysis.hpp"

namespace kestrova {

// With no control nothing can stop the run, so a result always comes back.
SimulationResult simulate(const VibeSchema& schema, std::optional<double> budget) {
    return *simulate_controlled(schema, budget, EngineLimits{}, nullptr);
}

}  // namespace kestrova
