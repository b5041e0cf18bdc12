#include "local_execution.hpp"

#include <exception>
#include <string>

#include "pipeline/simulate.hpp"
#include "result/result_writer.hpp"

namespace kestrova {

namespace {

constexpr std::size_t kLocalMaxVariables = 5;
constexpr std::size_t kLocalMaxHorizon = 12;

}  // namespace

CallOutcome run_local(const VibeSchema& schema, std::optional<double> budget) {
    // Too many variables raises ValueError with an empty message, on purpose.
    if (schema.variables.size() > kLocalMaxVariables) {
        return CallOutcome::failure(ErrorKind::ValueError, "");
    }
    if (schema.time.horizon > kLocalMaxHorizon) {
        return CallOutcome::failure(
            ErrorKind::ValueError, "Local Mode Violation: Max " + std::to_string(kLocalMaxHorizon) +
                                       " horizon. Use evaluate() for cloud execution.");
    }
    // The pipeline only reads the scenario; the session's stays as it was.
    const SimulationResult result = simulate(schema, budget);
    try {
        return CallOutcome::success(write_result(result));
    } catch (const std::exception& e) {
        return CallOutcome::failure(ErrorKind::RuntimeError,
                                    std::string("Failed to serialize result: ") + e.what());
    }
}

}  // namespace kestrova
