/*
 * Parses condition texts into ParsedCondition values and evaluates them against an attribute map.
 * A text is split into whitespace-separated tokens. Exactly three tokens with a known operator
 * become a comparison, the exact text "true" becomes Always, and anything else stays Never. A
 * precondition is split at every "&&" and holds only when each trimmed piece holds. Missing or
 * non-numeric attributes and unparsable numbers all read as 0.
 */
#include "compiler/conditions.hpp"

#include <array>
#include <cstddef>

#include "compiler/state_space.hpp"
#include "text/number_grammar.hpp"
#include "text/unicode_whitespace.hpp"

namespace kestrova {

namespace {

// A missing or non-numeric attribute compares as 0, so "x > -1" holds for a name with no variable.
double reading_or_zero(const AttributeMap& attributes, const std::string& name) {
    return numeric_reading(attributes, name).value_or(0.0);
}

bool holds(const AttributeMap& attributes, const ParsedCondition& condition) {
    switch (condition.kind) {
        case ParsedCondition::Kind::Always:
            return true;
        case ParsedCondition::Kind::Never:
            return false;
        case ParsedCondition::Kind::Compare:
            return compare_numbers(condition.op, reading_or_zero(attributes, condition.name),
                                   condition.number);
    }
    // Reached only if kind holds a value outside the three enumerators.
    return false;
}

}  // namespace

// Each whitespace run is skipped by the length whitespace_length reports. Example: "a  >= 3" gives
// "a", ">=", "3" and a count of 3.
std::size_t tokenize_up_to_four(std::string_view text, std::array<std::string_view, 4>& tokens) {
    std::size_t count = 0;
    std::size_t pos = 0;
    std::size_t token_start = std::string_view::npos;
    while (pos < text.size()) {
        const std::size_t ws = whitespace_length(text, pos);
        if (ws == 0) {
            if (token_start == std::string_view::npos) token_start = pos;
            ++pos;
            continue;
        }
        if (token_start != std::string_view::npos) {
            tokens[count++] = text.substr(token_start, pos - token_start);
            token_start = std::string_view::npos;
            // A fourth token is enough to reject the text, so the rest is never read.
            if (count == tokens.size()) return count;
        }
        pos += ws;
    }
    // A token running to the end of the text is stored here; count is at most three at this point,
    // since reaching four returned early.
    if (token_start != std::string_view::npos) tokens[count++] = text.substr(token_start);
    return count;
}

bool parse_operator(std::string_view token, CompareOp& op) {
    if (token == ">") {
        op = CompareOp::Greater;
    } else if (token == "<") {
        op = CompareOp::Less;
    } else if (token == ">=") {
        op = CompareOp::GreaterEqual;
    } else if (token == "<=") {
        op = CompareOp::LessEqual;
    } else if (token == "==") {
        op = CompareOp::Equal;
    } else {
        return false;
    }
    return true;
}

ParsedCondition parse_condition(std::string_view text) {
    ParsedCondition parsed;
    std::array<std::string_view, 4> tokens;
    // Precondition pieces arrive trimmed, but eval_condition passes its text as given. Surrounding
    // whitespace does not change the tokens, but it does break the "true" match below.
    if (tokenize_up_to_four(text, tokens) == 3) {
        // An unknown operator leaves the kind Never even with three tokens.
        if (parse_operator(tokens[1], parsed.op)) {
            parsed.kind = ParsedCondition::Kind::Compare;
            parsed.name = std::string(tokens[0]);
            // "x > abc" compares x against 0.
            parsed.number = parse_decimal_number(tokens[2]).value_or(0.0);
        }
        return parsed;
    }
    // Any other token count: only the exact, untrimmed text "true" holds.
    if (text == "true") parsed.kind = ParsedCondition::Kind::Always;
    return parsed;
}

std::vector<ParsedCondition> parse_precondition(std::string_view text) {
    std::vector<ParsedCondition> pieces;
    std::size_t start = 0;
    while (true) {
        // "a>1&&b<2" splits too, with no spaces needed. "a > 1 &&" gives a second, empty piece,
        // which parses as Never, so the whole precondition fails.
        const std::size_t split = text.find("&&", start);
        const std::string_view piece = text.substr(
            start, split == std::string_view::npos ? std::string_view::npos : split - start);
        pieces.push_back(parse_condition(trim_whitespace(piece)));
        if (split == std::string_view::npos) break;
        start = split + 2;
    }
    return pieces;
}

bool eval_condition(const AttributeMap& attributes, std::string_view text) {
    return holds(attributes, parse_condition(text));
}

bool precondition_holds(const AttributeMap& attributes, std::string_view text) {
    // All pieces are parsed before any is checked, and the check stops at the first piece that
    // fails. An empty text yields one empty piece, which is Never, so the result is false.
    for (const ParsedCondition& piece : parse_precondition(text)) {
        if (!holds(attributes, piece)) return false;
    }
    return true;
}

}  // namespace kestrova
