/*
 * Reads the scenario document strictly through tables: each record type has a constexpr array of
 * fields, each giving a member name, whether it is required and a lambda that reads the value into
 * the record. read_record is handed a record name and its table, and nested records, lists and
 * maps are read by passing element readers down. The same tables feed record_member_names, so the
 * declared order and the array form can't drift apart. read_scenario reads the top-level record,
 * calls finish, and turns any json::ReadError into a result carrying the described error, the bare
 * message and the byte offset.
 */
#include "scenario/scenario_reader.hpp"

#include <array>
#include <utility>
#include <variant>
#include <vector>

#include "json/reader.hpp"
#include "scenario/shape_reader.hpp"

namespace kestrova {

namespace {

using json::Reader;
using shape::Field;
using shape::read_enum;
using shape::read_list;
using shape::read_map;
using shape::read_number;
using shape::read_optional;
using shape::read_record;
using shape::read_text;

// A number, else a string; anything else is an error placed where the
// enclosing effect closes.
EffectValue read_effect_value(Reader& r) {
    // The whole value is consumed before its kind is checked, so a rejected effect value has
    // already been read past.
    json::Value value = r.read_value();
    if (value.is_number()) return value.as_double();
    // The string is moved out of the local value, which is discarded right after.
    if (auto* text = std::get_if<std::string>(&value.data)) return std::move(*text);
    shape::fail_unplaced("data did not match any variant of untagged enum EffectValue");
}

// Member tables in declared order: that order gives the array form and decides
// which missing member is reported first.

constexpr std::array<Field<Metadata>, 2> kMetadataFields{{
    {"name", true, [](Reader& r, Metadata& m) { m.name = read_text(r); }},
    {"description", false,
     [](Reader& r, Metadata& m) { m.description = read_optional(r, read_text); }},
}};

// The horizon goes through read_size, so only values that fit a size are accepted. The type is
// matched against the TimeType name table.
constexpr std::array<Field<TimeConfig>, 2> kTimeConfigFields{{
    {"type", true,
     [](Reader& r, TimeConfig& t) { t.type = read_enum<TimeType>(r, kTimeTypeNames); }},
    {"horizon", true, [](Reader& r, TimeConfig& t) { t.horizon = shape::read_size(r); }},
}};

// initial and min must be present, while max may be missing.
constexpr std::array<Field<ResourceDefinition>, 3> kResourceFields{{
    {"initial", true, [](Reader& r, ResourceDefinition& d) { d.initial = read_number(r); }},
    {"min", true, [](Reader& r, ResourceDefinition& d) { d.min = read_number(r); }},
    {"max", false, [](Reader& r, ResourceDefinition& d) { d.max = read_optional(r, read_number); }},
}};

// initial is kept as the raw JSON value, unlike the numeric bounds, and its kind is not checked
// here. The bounds are optional, but discretization is required.
constexpr std::array<Field<VariableDefinition>, 5> kVariableFields{{
    {"type", true,
     [](Reader& r, VariableDefinition& d) {
         d.type = read_enum<VariableType>(r, kVariableTypeNames);
     }},
    {"initial", true, [](Reader& r, VariableDefinition& d) { d.initial = r.read_value(); }},
    {"min", false, [](Reader& r, VariableDefinition& d) { d.min = read_optional(r, read_number); }},
    {"max", false, [](Reader& r, VariableDefinition& d) { d.max = read_optional(r, read_number); }},
    {"discretization", true,
     [](Reader& r, VariableDefinition& d) { d.discretization = read_number(r); }},
}};

// Both members are required. The value may be a number or a string.
constexpr std::array<Field<Effect>, 2> kEffectFields{{
    {"op", true, [](Reader& r, Effect& e) { e.op = read_enum<EffectOp>(r, kEffectOpNames); }},
    {"value", true, [](Reader& r, Effect& e) { e.value = read_effect_value(r); }},
}};

// A named reader, so that read_map can take it for the effect maps of both actions and
// transitions.
Effect read_effect(Reader& r) {
    return read_record(r, "Effect", kEffectFields);
}

// Preconditions may be missing. When present they are a list of names, read by an inner lambda
// because read_optional takes a reader of one argument.
constexpr std::array<Field<ActionDefinition>, 4> kActionFields{{
    {"name", true, [](Reader& r, ActionDefinition& a) { a.name = read_text(r); }},
    {"cost", true, [](Reader& r, ActionDefinition& a) { a.cost = read_map(r, read_number); }},
    {"effects", true, [](Reader& r, ActionDefinition& a) { a.effects = read_map(r, read_effect); }},
    {"preconditions", false,
     [](Reader& r, ActionDefinition& a) {
         a.preconditions = read_optional(r, [](Reader& rr) { return read_list(rr, read_text); });
     }},
}};

// priority must fit a signed 32-bit integer. condition stays text here and is not parsed.
constexpr std::array<Field<TransitionDefinition>, 5> kTransitionFields{{
    {"name", true, [](Reader& r, TransitionDefinition& t) { t.name = read_text(r); }},
    {"type", true,
     [](Reader& r, TransitionDefinition& t) {
         t.type = read_enum<TransitionType>(r, kTransitionTypeNames);
     }},
    {"priority", true,
     [](Reader& r, TransitionDefinition& t) { t.priority = shape::read_int32(r); }},
    {"condition", false,
     [](Reader& r, TransitionDefinition& t) { t.condition = read_optional(r, read_text); }},
    {"effects", true,
     [](Reader& r, TransitionDefinition& t) { t.effects = read_map(r, read_effect); }},
}};

// Only type, mode and variable are required. The document member "operator" fills the field op,
// and both op and value may be absent.
constexpr std::array<Field<ConstraintDefinition>, 5> kConstraintFields{{
    {"type", true,
     [](Reader& r, ConstraintDefinition& c) {
         c.type = read_enum<ConstraintType>(r, kConstraintTypeNames);
     }},
    {"mode", true,
     [](Reader& r, ConstraintDefinition& c) {
         c.mode = read_enum<ConstraintMode>(r, kConstraintModeNames);
     }},
    {"variable", true, [](Reader& r, ConstraintDefinition& c) { c.variable = read_text(r); }},
    {"operator", false,
     [](Reader& r, ConstraintDefinition& c) {
         c.op =
             read_optional(r, [](Reader& rr) { return read_enum<Operator>(rr, kOperatorNames); });
     }},
    {"value", false,
     [](Reader& r, ConstraintDefinition& c) { c.value = read_optional(r, read_number); }},
}};

// Unlike a constraint, a goal condition needs all three members.
constexpr std::array<Field<GoalCondition>, 3> kGoalConditionFields{{
    {"variable", true, [](Reader& r, GoalCondition& g) { g.variable = read_text(r); }},
    {"operator", true,
     [](Reader& r, GoalCondition& g) { g.op = read_enum<Operator>(r, kOperatorNames); }},
    {"value", true, [](Reader& r, GoalCondition& g) { g.value = read_number(r); }},
}};

// conditions is a list of records, each read with the GoalCondition table.
constexpr std::array<Field<GoalDefinition>, 2> kGoalFields{{
    {"type", true,
     [](Reader& r, GoalDefinition& g) { g.type = read_enum<GoalType>(r, kGoalTypeNames); }},
    {"conditions", true,
     [](Reader& r, GoalDefinition& g) {
         g.conditions = read_list(
             r, [](Reader& rr) { return read_record(rr, "GoalCondition", kGoalConditionFields); });
     }},
}};

// All nine top-level members are required. Nested records are read by name so that errors can name
// the record involved.
constexpr std::array<Field<VibeSchema>, 9> kVibeSchemaFields{{
    {"version", true, [](Reader& r, VibeSchema& s) { s.version = read_text(r); }},
    {"metadata", true,
     [](Reader& r, VibeSchema& s) { s.metadata = read_record(r, "Metadata", kMetadataFields); }},
    {"time", true,
     [](Reader& r, VibeSchema& s) { s.time = read_record(r, "TimeConfig", kTimeConfigFields); }},
    {"resources", true,
     [](Reader& r, VibeSchema& s) {
         s.resources = read_map(
             r, [](Reader& rr) { return read_record(rr, "ResourceDefinition", kResourceFields); });
     }},
    {"variables", true,
     [](Reader& r, VibeSchema& s) {
         s.variables = read_map(
             r, [](Reader& rr) { return read_record(rr, "VariableDefinition", kVariableFields); });
     }},
    {"actions", true,
     [](Reader& r, VibeSchema& s) {
         s.actions = read_list(
             r, [](Reader& rr) { return read_record(rr, "ActionDefinition", kActionFields); });
     }},
    {"transitions", true,
     [](Reader& r, VibeSchema& s) {
         s.transitions = read_list(r, [](Reader& rr) {
             return read_record(rr, "TransitionDefinition", kTransitionFields);
         });
     }},
    {"constraints", true,
     [](Reader& r, VibeSchema& s) {
         s.constraints = read_list(r, [](Reader& rr) {
             return read_record(rr, "ConstraintDefinition", kConstraintFields);
         });
     }},
    {"goal", true,
     [](Reader& r, VibeSchema& s) { s.goal = read_record(r, "GoalDefinition", kGoalFields); }},
}};

// The views point at string literals held in the tables, so they stay valid after the call
// returns.
template <class Record, std::size_t N>
std::vector<std::string_view> names_of(const std::array<Field<Record>, N>& fields) {
    std::vector<std::string_view> names;
    for (const Field<Record>& field : fields) names.push_back(field.name);
    return names;
}

}  // namespace

// Compares against the same record names passed to read_record. Any other name gives an empty
// list.
std::vector<std::string_view> record_member_names(std::string_view record) {
    if (record == "VibeSchema") return names_of(kVibeSchemaFields);
    if (record == "Metadata") return names_of(kMetadataFields);
    if (record == "TimeConfig") return names_of(kTimeConfigFields);
    if (record == "ResourceDefinition") return names_of(kResourceFields);
    if (record == "VariableDefinition") return names_of(kVariableFields);
    if (record == "ActionDefinition") return names_of(kActionFields);
    if (record == "Effect") return names_of(kEffectFields);
    if (record == "TransitionDefinition") return names_of(kTransitionFields);
    if (record == "ConstraintDefinition") return names_of(kConstraintFields);
    if (record == "GoalDefinition") return names_of(kGoalFields);
    if (record == "GoalCondition") return names_of(kGoalConditionFields);
    return {};
}

// Does not call finish, so any text after the scenario is left for the caller that embeds it.
VibeSchema read_scenario_value(Reader& reader) {
    return read_record(reader, "VibeSchema", kVibeSchemaFields);
}

// finish runs inside the try, so an error it raises is reported the same way as a reading error.
ScenarioReadResult read_scenario(std::string_view text) {
    Reader reader(text);
    try {
        VibeSchema schema = read_scenario_value(reader);
        reader.finish();
        // On success both error strings are empty and the offset is 0.
        return {std::move(schema), {}, {}, 0};
    } catch (const json::ReadError& error) {
        // The error is described while the reader that raised it is still in scope, which gives
        // describe and error_offset its position.
        return {std::nullopt, reader.describe(error), error.message, reader.error_offset(error)};
    }
}

}  // namespace kestrova
