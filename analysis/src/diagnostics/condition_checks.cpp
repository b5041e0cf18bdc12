/*
 * Checks condition texts by their form and reports why one can never hold or reads differently
 * than it looks. Each piece goes through the same tokenizer and operator parser as the evaluator,
 * so a finding matches what parse_condition makes of the text. Preconditions are split at "&&" as
 * parse_precondition splits them, and empty pieces are reported. A transition condition containing
 * "&&" is reported as a whole. Three-word pieces are checked for an unknown operator, a name with
 * no variable, and a right side that is not a number.
 */
#include "diagnostics/condition_checks.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "compiler/conditions.hpp"
#include "text/number_grammar.hpp"
#include "text/unicode_whitespace.hpp"

namespace kestrova {

namespace {

constexpr std::string_view kAnd = "&&";
// Characters of the operators, to spot one written without spaces around it.
constexpr std::string_view kOperatorCharacters = "<>=!";

// staff>=3 written as staff >= 3.
std::string spaced(std::string_view word) {
    // Expects an operator character after the first one. Example: "staff>=3" gives op=5 and
    // rest=7, and so "staff >= 3". When the operator runs to the end, find_first_not_of gives npos
    // and min clamps it, so "a>=" gives "a >= ".
    const std::size_t op = word.find_first_of(kOperatorCharacters);
    const std::size_t rest = std::min(word.find_first_not_of(kOperatorCharacters, op), word.size());
    return std::string(word.substr(0, op)) + " " + std::string(word.substr(op, rest - op)) + " " +
           std::string(word.substr(rest));
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

ConditionFinding never_holds(std::string_view text, const std::string& why) {
    return {Severity::Warning, "never-holds", "condition " + quoted(text) + " never holds: " + why};
}

// One condition as eval_condition reads it.
void check_piece(std::string_view piece, const NamedMap<VariableDefinition>& variables,
                 std::vector<ConditionFinding>& out) {
    // An exact, untrimmed match as in parse_condition: check_precondition trims its pieces, but
    // check_transition_condition passes the text as given.
    if (piece == "true") return;
    std::array<std::string_view, 4> tokens;
    const std::size_t count = tokenize_up_to_four(piece, tokens);
    if (count == 3) {
        const std::string_view name = tokens[0], op = tokens[1], number = tokens[2];
        CompareOp parsed;
        // An unknown operator already makes the piece Never, so the checks below would add
        // nothing.
        if (!parse_operator(op, parsed)) {
            out.push_back(never_holds(
                piece, "the operator " + quoted(op) + " is not one of `>`, `<`, `>=`, `<=`, `==`"));
            return;
        }
        // An unknown name still compares, as 0, so it is a warning of its own rather than
        // never-holds.
        if (!variables.contains(name)) {
            out.push_back({Severity::Warning, "unknown-name",
                           quoted(name) + " names no variable; it reads as 0"});
        }
        if (!parse_decimal_number(number)) {
            std::string why = quoted(number) + " is not a number, so it counts as 0";
            // "x == y" with y a variable compares x against 0.
            if (variables.contains(number)) why += " (a condition cannot compare two variables)";
            out.push_back({Severity::Warning, "not-a-number", std::move(why)});
        }
        return;
    }
    // An empty or whitespace-only piece.
    if (count == 0) {
        out.push_back(never_holds(piece, "it is empty"));
    } else if (count == 1 && equals_ignoring_case(tokens[0], "true")) {
        out.push_back(never_holds(piece, "only the exact text `true` always holds"));
    } else if (count == 1 && tokens[0].find_first_of(kOperatorCharacters) != 0 &&
               tokens[0].find_first_of(kOperatorCharacters) != std::string_view::npos) {
        out.push_back(never_holds(
            piece, "it is one word; put spaces around the operator: " + quoted(spaced(tokens[0]))));
    } else {
        // Covers two words, four or more words, and single words with no operator character.
        out.push_back(never_holds(piece, "a condition is NAME OP NUMBER (three words) or `true`"));
    }
}

}  // namespace

std::vector<ConditionFinding> check_precondition(std::string_view text,
                                                 const NamedMap<VariableDefinition>& variables) {
    std::vector<ConditionFinding> out;
    std::size_t start = 0;
    // Computed once: an empty text without "&&" goes to check_piece and is reported as empty,
    // while an empty piece beside "&&" gets the precondition message.
    const bool split = text.find(kAnd) != std::string_view::npos;
    while (true) {
        const std::size_t end = text.find(kAnd, start);
        const std::string_view piece =
            trim_whitespace(text.substr(start, end == std::string_view::npos ? end : end - start));
        // Example: "a > 1 &&" checks "a > 1" and then reports the empty piece after "&&".
        if (split && piece.empty()) {
            out.push_back({Severity::Warning, "never-holds",
                           "precondition " + quoted(text) +
                               " never holds: it has an empty condition around `&&`"});
        } else {
            check_piece(piece, variables, out);
        }
        if (end == std::string_view::npos) break;
        start = end + kAnd.size();
    }
    return out;
}

std::vector<ConditionFinding> check_transition_condition(
    std::string_view text, const NamedMap<VariableDefinition>& variables) {
    std::vector<ConditionFinding> out;
    // eval_condition never splits, so "a > 1 && b < 2" tokenizes to four words and is Never. The
    // text is reported once and its pieces are not checked.
    if (text.find(kAnd) != std::string_view::npos) {
        out.push_back(never_holds(text, "a transition condition is never split at `&&`"));
        return out;
    }
    check_piece(text, variables, out);
    return out;
}

}  // namespace kestrova
