/*
 * Turns one request body into an outcome through gates in a fixed order: strict reading, the
 * capability name, the engine limits, then the analysis. A failed gate gives a rejection of its
 * own kind, a stopped run gives its stop reason, and otherwise the result document comes back.
 */
#include "pipeline/request_analysis.hpp"

#include <utility>

#include "json/text_position.hpp"
#include "pipeline/prepared_analysis.hpp"
#include "pipeline/request_reader.hpp"
#include "pipeline/schema_checks.hpp"
#include "result/result_writer.hpp"

namespace kestrova {

RequestOutcome analyse_request(std::string_view body, const EngineLimits& limits,
                               const RunControl* control) {
    RequestReadResult read = read_request(body);
    if (!read.request) {
        return RequestRejection{RequestRejection::Kind::Malformed, std::move(read.message),
                                read.line, read.column};
    }
    const AnalysisRequest& request = *read.request;
    if (request.capability != kLiteCapability) {
        // The byte offset the reader recorded becomes a line and column, so the rejection points
        // at the capability's value.
        const json::TextPosition at = json::locate(body, request.capability_offset);
        return RequestRejection{RequestRejection::Kind::Capability,
                                "unknown capability `" + request.capability + "`, expected `" +
                                    std::string(kLiteCapability) + "`",
                                at.line, at.byte_column + 1};
    }
    if (auto message = limit_message(request.schema, limits)) {
        return RequestRejection{RequestRejection::Kind::OverLimits, std::move(*message), 0, 0};
    }
    std::optional<SimulationResult> result =
        simulate_controlled(request.schema, request.budget, limits, control);
    // simulate_controlled gives nullopt only when the control stopped it, so control is non-null
    // here and holds a reason.
    if (!result) return *control->stop_reason();
    return write_result(*result);
}

}  // namespace kestrova
