// Condition texts parsed once, so they can be evaluated many times without
// re-tokenising; eval_condition and precondition_holds are built on these.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/state_space.hpp"
#include "numeric/comparison.hpp"

namespace kestrova {

// One condition text: always true, never true, or NAME OP NUMBER.
struct ParsedCondition {
    enum class Kind { Never, Always, Compare };
    Kind kind = Kind::Never;
    std::string name;  // attribute compared (Compare only)
    CompareOp op = CompareOp::Equal;
    double number = 0.0;  // right-hand side; 0.0 when the text did not parse
};

ParsedCondition parse_condition(std::string_view text);

// Splits text into maximal runs of non-whitespace, stopping once more than
// three tokens are known (more than three never parses); gives the count.
std::size_t tokenize_up_to_four(std::string_view text, std::array<std::string_view, 4>& tokens);

// One of the five operator tokens; false for anything else.
bool parse_operator(std::string_view token, CompareOp& op);

// A precondition text split at every "&&", each piece trimmed and parsed,
// in text order. The text holds when every piece holds.
std::vector<ParsedCondition> parse_precondition(std::string_view text);

// The condition text of a triggered transition, on the attribute map's values.
bool eval_condition(const AttributeMap& attributes, std::string_view text);
// A precondition text: every piece between "&&" holds.
bool precondition_holds(const AttributeMap& attributes, std::string_view text);

}  // namespace kestrova
