// A hosted request body analysed end to end: read strictly, checked against the
// limits given, run, and written as the result document.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "pipeline/engine_limits.hpp"
#include "pipeline/run_control.hpp"

namespace kestrova {

struct RequestRejection {
    enum class Kind { Malformed, Capability, OverLimits };
    Kind kind = Kind::Malformed;
    std::string message;     // without a position suffix
    std::size_t line = 0;    // 0 when the rejection has no place
    std::size_t column = 0;  // bytes, as the reader counts them
};

// The result document (compact JSON), a rejection, or why the run stopped.
using RequestOutcome = std::variant<std::string, RequestRejection, StopReason>;

RequestOutcome analyse_request(std::string_view body, const EngineLimits& limits,
                               const RunControl* control);

}  // namespace kestrova
