// Strict reading of a hosted evaluation request body:
// {"budget": number|null, "capability": text, "schema": scenario}, nothing else.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "scenario/schema.hpp"

namespace kestrova {

// The only capability a request may name.
inline constexpr std::string_view kLiteCapability = "lite";

struct AnalysisRequest {
    std::optional<double> budget;  // missing or null: absent
    std::string capability;
    std::size_t capability_offset = 0;  // byte offset of the capability's value
    VibeSchema schema;
};

struct RequestReadResult {
    std::optional<AnalysisRequest> request;  // set on success
    std::string message;                     // on failure: the reader's text, no position
    std::size_t line = 0;                    // on failure: as the reader counts them
    std::size_t column = 0;
};

// Members may come in any order; an unknown or repeated member, a missing
// `capability` or `schema`, and every scenario reader error reject the body.
RequestReadResult read_request(std::string_view body);

}  // namespace kestrova
