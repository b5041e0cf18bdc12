// Why a condition text can never hold, or holds other than it seems, judged by
// its form alone (the grammar of NAME OP NUMBER, "true" and "&&").
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/diagnostic.hpp"
#include "scenario/named_map.hpp"
#include "scenario/schema.hpp"

namespace kestrova {

struct ConditionFinding {
    Severity severity;
    std::string code;
    std::string message;
};

// An action precondition: split at every "&&", each piece trimmed.
std::vector<ConditionFinding> check_precondition(std::string_view text,
                                                 const NamedMap<VariableDefinition>& variables);

// A transition condition: the whole text, never split.
std::vector<ConditionFinding> check_transition_condition(
    std::string_view text, const NamedMap<VariableDefinition>& variables);

}  // namespace kestrova
