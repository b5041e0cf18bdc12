// The scenario document: records and enumerations as read from JSON.
// Enumerators are declared in index order; that order is used wherever values
// are compared or stored as small integers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/value.hpp"
#include "scenario/named_map.hpp"

namespace kestrova {

enum class TimeType : std::uint8_t { Discrete };
// Each enum here pairs with the name array of matching length below. Adding an enumerator needs
// its spelling at the same index, because the writer indexes the array by enumerator value, and a
// missing spelling reads past the array's end.
enum class VariableType : std::uint8_t { Float, Int, Bool };
enum class TransitionType : std::uint8_t { Recurring, Triggered };
enum class ConstraintType : std::uint8_t { Threshold, NonNegative, ForbiddenZone };
enum class ConstraintMode : std::uint8_t { Hard, Soft };
enum class GoalType : std::uint8_t { Threshold, ReachState, Composite };
// The five ops map to indices 0 to 4 in kEffectOpNames, in this order.
enum class EffectOp : std::uint8_t { Add, Set, Multiply, Decrement, Affine };
// Operator is shared: it is optional in constraints and required in goal conditions.
enum class Operator : std::uint8_t { Eq, Gt, Lt, Gte, Lte };

// JSON spellings, indexed by enumerator value.
inline constexpr std::array<std::string_view, 1> kTimeTypeNames{"discrete"};
// Each N is written by hand and must equal the number of spellings. If N were larger than the
// initializer count, the trailing entries would be empty string_views.
inline constexpr std::array<std::string_view, 3> kVariableTypeNames{"float", "int", "bool"};
inline constexpr std::array<std::string_view, 2> kTransitionTypeNames{"recurring", "triggered"};
inline constexpr std::array<std::string_view, 3> kConstraintTypeNames{"threshold", "non_negative",
                                                                      "forbidden_zone"};
inline constexpr std::array<std::string_view, 2> kConstraintModeNames{"hard", "soft"};
inline constexpr std::array<std::string_view, 3> kGoalTypeNames{"threshold", "reach_state",
                                                                "composite"};
inline constexpr std::array<std::string_view, 5> kEffectOpNames{"add", "set", "multiply",
                                                                "decrement", "affine"};
inline constexpr std::array<std::string_view, 5> kOperatorNames{"eq", "gt", "lt", "gte", "lte"};

// name is always present. description is optional and is written as null when absent.
struct Metadata {
    std::string name;
    std::optional<std::string> description;
    // The defaulted equality compares every member in declaration order.
    friend bool operator==(const Metadata&, const Metadata&) = default;
};

struct TimeConfig {
    TimeType type = TimeType::Discrete;
    // horizon is unsigned, and the writer emits it as an unsigned 64-bit integer.
    std::size_t horizon = 0;
    friend bool operator==(const TimeConfig&, const TimeConfig&) = default;
};

struct ResourceDefinition {
    // min defaults to 0.0 and is always written, whereas max may be absent.
    double initial = 0.0;
    double min = 0.0;
    std::optional<double> max;
    friend bool operator==(const ResourceDefinition&, const ResourceDefinition&) = default;
};

struct VariableDefinition {
    VariableType type = VariableType::Float;
    // initial is kept as a raw json::Value rather than converted to a number, so its JSON form is
    // preserved.
    json::Value initial;
    std::optional<double> min;
    std::optional<double> max;
    // discretization is not optional, unlike min and max, and defaults to 0.0.
    double discretization = 0.0;
    friend bool operator==(const VariableDefinition&, const VariableDefinition&) = default;
};

// A number, or a text naming another variable.
using EffectValue = std::variant<double, std::string>;

struct Effect {
    EffectOp op = EffectOp::Add;
    EffectValue value;
    friend bool operator==(const Effect&, const Effect&) = default;
};

struct ActionDefinition {
    std::string name;
    // A negative entry in cost is what check_assumptions reports as a critical violation.
    NamedMap<double> cost;
    NamedMap<Effect> effects;
    // The optional keeps "absent" apart from "empty list": the writer emits null for the first and
    // [] for the second.
    std::optional<std::vector<std::string>> preconditions;
    friend bool operator==(const ActionDefinition&, const ActionDefinition&) = default;
};

struct TransitionDefinition {
    std::string name;
    TransitionType type = TransitionType::Recurring;
    // priority is signed, so negative values are representable.
    std::int32_t priority = 0;
    std::optional<std::string> condition;
    NamedMap<Effect> effects;
    friend bool operator==(const TransitionDefinition&, const TransitionDefinition&) = default;
};

struct ConstraintDefinition {
    ConstraintType type = ConstraintType::Threshold;
    ConstraintMode mode = ConstraintMode::Hard;
    std::string variable;
    std::optional<Operator> op;  // the JSON member "operator"
    // Both op and value may be absent, and each is written as null when it is.
    std::optional<double> value;
    friend bool operator==(const ConstraintDefinition&, const ConstraintDefinition&) = default;
};

struct GoalCondition {
    std::string variable;
    Operator op = Operator::Eq;  // the JSON member "operator"
    double value = 0.0;
    friend bool operator==(const GoalCondition&, const GoalCondition&) = default;
};

struct GoalDefinition {
    GoalType type = GoalType::Threshold;
    // conditions keep list order, and the writer preserves that order.
    std::vector<GoalCondition> conditions;
    friend bool operator==(const GoalDefinition&, const GoalDefinition&) = default;
};

struct VibeSchema {
    std::string version;
    Metadata metadata;
    TimeConfig time;
    NamedMap<ResourceDefinition> resources;
    NamedMap<VariableDefinition> variables;
    std::vector<ActionDefinition> actions;
    std::vector<TransitionDefinition> transitions;
    std::vector<ConstraintDefinition> constraints;
    GoalDefinition goal;
    // Equality recurses through each nested record's defaulted equality, including maps and lists.
    // Because NaN compares unequal to itself, a schema holding a NaN double compares unequal to
    // itself.
    friend bool operator==(const VibeSchema&, const VibeSchema&) = default;
};

}  // namespace kestrova
