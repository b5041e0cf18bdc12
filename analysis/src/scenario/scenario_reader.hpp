// Strict reading of the scenario document.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/reader.hpp"
#include "json/value.hpp"
#include "scenario/schema.hpp"

namespace kestrova {

struct ScenarioReadResult {
    std::optional<VibeSchema> schema;  // set on success
    std::string error;                 // on failure: the message, " at line L column C"
    std::string error_message;         // on failure: the message alone
    std::size_t error_offset = 0;      // on failure: the byte offset it is reported at
};

// Reads UTF-8 text into a scenario, or gives the reader's error text.
ScenarioReadResult read_scenario(std::string_view text);

// The member names of a record of the document ("VibeSchema", "Effect", ...) in
// declared order, the order of its array form; empty for an unknown record.
std::vector<std::string_view> record_member_names(std::string_view record);

// The scenario value at the reader's position, for documents that embed one.
// Throws json::ReadError.
VibeSchema read_scenario_value(json::Reader& reader);

}  // namespace kestrova
