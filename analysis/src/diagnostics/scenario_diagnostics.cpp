/*
 * Turns a scenario text into diagnostics placed at byte offsets. The text is read twice: once by
 * read_scenario into the typed schema, and once more, only when that succeeds, into a positioned
 * JSON tree so each finding can point at the value or key it concerns. Checker walks the tree
 * beside the typed schema. It gathers warnings first (unknown members, names that match no
 * variable or resource, condition findings, initial values off range or off grid), then errors
 * (caps, engine limits, invalid variables or resources). It sorts these by offset and appends the
 * calculation-mode note. diagnose_scenario finally turns every offset into a line and a column.
 */
#include "diagnostics/scenario_diagnostics.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include "diagnostics/condition_checks.hpp"
#include "diagnostics/near_miss.hpp"
#include "json/positioned_value.hpp"
#include "json/text_position.hpp"
#include "pipeline/engine_limits.hpp"
#include "pipeline/schema_checks.hpp"
#include "result/result_names.hpp"
#include "scenario/scenario_reader.hpp"
#include "text/message_format.hpp"

namespace kestrova {

namespace {

using json::PositionedMember;
using json::PositionedValue;
using Kind = PositionedValue::Kind;

// Holds the findings of one pass; run moves out_ away, so each Checker is run once. The schema is
// held by reference and must outlive it.
class Checker {
  public:
    Checker(const VibeSchema& schema, bool local) : schema_(schema), local_(local) {}

    std::vector<Diagnostic> run(const PositionedValue& root);

  private:
    // Line and column stay 0 here; diagnose_scenario fills them from the offset after the run.
    void add(Severity severity, std::string code, std::string message, std::size_t offset) {
        out_.push_back({severity, std::move(code), std::move(message), offset, 0, 0});
    }

    // A member of a record in object or array form; null when absent.
    static const PositionedValue* field(const PositionedValue* record, std::string_view type,
                                        std::string_view name);
    void unknown_members(const PositionedValue* record, std::string_view type);
    void variable_reference(const PositionedValue* value, std::string_view what);
    void effects(const PositionedValue* map);
    void action(const PositionedValue& action);
    void transition(const PositionedValue& transition);
    void variables(const PositionedValue* map);
    void rejections(const PositionedValue& root);

    const VibeSchema& schema_;
    bool local_;
    std::vector<Diagnostic> out_;
};

// Object form looks the name up by key. Array form takes the element at the position the name has
// in record_member_names(type), so an array too short for that position gives null. Any other kind
// gives null.
const PositionedValue* Checker::field(const PositionedValue* record, std::string_view type,
                                      std::string_view name) {
    if (record == nullptr) return nullptr;
    if (record->is(Kind::Object)) return record->member(name);
    if (!record->is(Kind::Array)) return nullptr;
    const std::vector<std::string_view> names = record_member_names(type);
    const auto it = std::find(names.begin(), names.end(), name);
    const auto index = static_cast<std::size_t>(it - names.begin());
    return index < record->elements.size() ? &record->elements[index] : nullptr;
}

// The entries a map keeps: the last of each key.
std::vector<const PositionedMember*> kept_entries(const PositionedValue* map) {
    // Walks backwards so the first sighting of a key is its last occurrence, then reverses to
    // restore document order: {"a":1,"b":2,"a":3} keeps b:2 then a:3. A missing map or a
    // non-object gives no entries.
    std::vector<const PositionedMember*> kept;
    if (map == nullptr || !map->is(Kind::Object)) return kept;
    std::unordered_set<std::string_view> seen;
    for (auto it = map->members.rbegin(); it != map->members.rend(); ++it) {
        if (seen.insert(it->key).second) kept.push_back(&*it);
    }
    std::reverse(kept.begin(), kept.end());
    return kept;
}

// Pointers into `list`, which must outlive them; a missing list or a non-array gives none.
std::vector<const PositionedValue*> elements_of(const PositionedValue* list) {
    std::vector<const PositionedValue*> items;
    if (list == nullptr || !list->is(Kind::Array)) return items;
    for (const PositionedValue& item : list->elements) items.push_back(&item);
    return items;
}

// Array-form records carry no keys, so only object form is checked. Every member is visited,
// duplicates included, so a repeated unknown key warns once per occurrence, each at its own key.
void Checker::unknown_members(const PositionedValue* record, std::string_view type) {
    if (record == nullptr || !record->is(Kind::Object)) return;
    const std::vector<std::string_view> names = record_member_names(type);
    for (const PositionedMember& member : record->members) {
        if (std::find(names.begin(), names.end(), member.key) != names.end()) continue;
        std::string message =
            "unknown member " + quoted(member.key) + " in " + std::string(type) + " is ignored";
        if (auto suggestion = near_miss(member.key, names)) {
            message += "; did you mean " + quoted(*suggestion) + "?";
        }
        add(Severity::Warning, "unknown-member", std::move(message), member.key_offset);
    }
}

// Only a string value is a reference; an absent or non-string value passes without a finding.
void Checker::variable_reference(const PositionedValue* value, std::string_view what) {
    if (value == nullptr || !value->is(Kind::String)) return;
    if (schema_.variables.contains(value->text)) return;
    add(Severity::Warning, "unknown-name",
        what.data() + std::string(" ") + quoted(value->text) + " names no variable", value->offset);
}

// Each kept key must name a variable. The entry's own `value` member, when it is a string, is also
// read as a variable name.
void Checker::effects(const PositionedValue* map) {
    for (const PositionedMember* entry : kept_entries(map)) {
        if (!schema_.variables.contains(entry->key)) {
            add(Severity::Warning, "unknown-name",
                "effect on " + quoted(entry->key) + " does nothing: it names no variable",
                entry->key_offset);
        }
        unknown_members(&entry->value, "Effect");
        const PositionedValue* value = field(&entry->value, "Effect", "value");
        if (value != nullptr && value->is(Kind::String) &&
            !schema_.variables.contains(value->text)) {
            add(Severity::Warning, "unknown-name",
                "effect value " + quoted(value->text) + " names no variable; it reads as 0",
                value->offset);
        }
    }
}

void Checker::action(const PositionedValue& action) {
    unknown_members(&action, "ActionDefinition");
    // With no resources declared, cost names are not checked at all.
    if (!schema_.resources.empty()) {
        for (const PositionedMember* entry :
             kept_entries(field(&action, "ActionDefinition", "cost"))) {
            if (schema_.resources.contains(entry->key)) continue;
            add(Severity::Warning, "unknown-name",
                "cost entry " + quoted(entry->key) + " names no resource", entry->key_offset);
        }
    }
    effects(field(&action, "ActionDefinition", "effects"));
    for (const PositionedValue* text :
         elements_of(field(&action, "ActionDefinition", "preconditions"))) {
        if (!text->is(Kind::String)) continue;
        // Every finding of a precondition is placed at the start of its string, not within it.
        for (ConditionFinding& f : check_precondition(text->text, schema_.variables)) {
            add(f.severity, std::move(f.code), std::move(f.message), text->offset);
        }
    }
}

void Checker::transition(const PositionedValue& transition) {
    unknown_members(&transition, "TransitionDefinition");
    const PositionedValue* condition = field(&transition, "TransitionDefinition", "condition");
    if (condition != nullptr && condition->is(Kind::String)) {
        for (ConditionFinding& f : check_transition_condition(condition->text, schema_.variables)) {
            add(f.severity, std::move(f.code), std::move(f.message), condition->offset);
        }
    }
    effects(field(&transition, "TransitionDefinition", "effects"));
}

// Checks only entries that have both a parsed definition and a numeric `initial`; a missing or
// non-numeric initial is left to the reader.
void Checker::variables(const PositionedValue* map) {
    for (const PositionedMember* entry : kept_entries(map)) {
        unknown_members(&entry->value, "VariableDefinition");
        const VariableDefinition* def = schema_.variables.find(entry->key);
        const PositionedValue* initial = field(&entry->value, "VariableDefinition", "initial");
        if (def == nullptr || initial == nullptr || !initial->is(Kind::Number)) continue;
        const double v = initial->number;
        const std::string name = quoted(entry->key);
        // Either bound may be absent; an absent bound never fails, and the message prints it as
        // -inf or inf.
        if ((def->min && v < *def->min) || (def->max && v > *def->max)) {
            add(Severity::Warning, "initial-out-of-range",
                "initial " + message_number(v) + " of " + name + " lies outside [" +
                    (def->min ? message_number(*def->min) : "-inf") + ", " +
                    (def->max ? message_number(*def->max) : "inf") + "]; the first step clamps it",
                initial->offset);
        }
        const double d = def->discretization;
        if (d > 0 && std::isfinite(d) && std::isfinite(v)) {
            const double steps = v / d;
            // Tolerance grows with the step count beyond one. With d = 0.25: v = 0.75 gives steps
            // 3 and no warning, while v = 0.3 gives steps 1.2, 0.2 off the grid, and a warning.
            if (std::fabs(steps - std::round(steps)) > 1e-9 * std::max(1.0, std::fabs(steps))) {
                add(Severity::Warning, "initial-off-grid",
                    "initial " + message_number(v) + " of " + name +
                        " is not a multiple of the discretization " + message_number(d) +
                        "; the first step snaps it",
                    initial->offset);
            }
        }
    }
}

// Errors are placed at the `variables` or `time.horizon` member when the text has one, else at the
// root.
void Checker::rejections(const PositionedValue& root) {
    const PositionedValue* variables = field(&root, "VibeSchema", "variables");
    const PositionedValue* horizon =
        field(field(&root, "VibeSchema", "time"), "TimeConfig", "horizon");
    const std::size_t variable_count = schema_.variables.size();
    const std::size_t horizon_value = schema_.time.horizon;
    const EngineLimits engine;
    if (local_ && variable_count > kLocalCaps.max_variables) {
        add(Severity::Error, "local-cap",
            std::to_string(variable_count) + " variables: kestrova.simulate_local takes at most " +
                std::to_string(kLocalCaps.max_variables),
            variables ? variables->offset : root.offset);
    }
    if (local_ && horizon_value > kLocalCaps.max_horizon) {
        add(Severity::Error, "local-cap",
            "Local Mode Violation: Max 12 horizon. Use evaluate() for cloud execution.",
            horizon ? horizon->offset : root.offset);
    }
    // The variable-count limit is tested first. limit_message is consulted only when that passes,
    // so at most one engine-limit error is added.
    if (variable_count > engine.max_variables) {
        add(Severity::Error, "engine-limit",
            std::to_string(variable_count) + " variables: the analysis takes at most " +
                std::to_string(engine.max_variables) + " and rejects the scenario",
            variables ? variables->offset : root.offset);
    } else if (auto message = limit_message(schema_, engine)) {
        add(Severity::Error, "engine-limit", std::move(*message),
            horizon ? horizon->offset : root.offset);
    }
    // Each variable and resource on its own, so every one that breaks a rule is
    // placed, each with the analysis's own message.
    for (const PositionedMember* entry : kept_entries(variables)) {
        // A schema holding just this one variable, so validate_schema's message concerns only it
        // and lands on its key. A key without a parsed definition leaves the probe empty.
        VibeSchema probe;
        if (const VariableDefinition* def = schema_.variables.find(entry->key)) {
            probe.variables.assign(entry->key, *def);
        }
        if (auto message = validate_schema(probe)) {
            add(Severity::Error, "invalid-schema", std::move(*message), entry->key_offset);
        }
    }
    for (const PositionedMember* entry : kept_entries(field(&root, "VibeSchema", "resources"))) {
        VibeSchema probe;
        if (const ResourceDefinition* def = schema_.resources.find(entry->key)) {
            probe.resources.assign(entry->key, *def);
        }
        if (auto message = validate_schema(probe)) {
            add(Severity::Error, "invalid-schema", std::move(*message), entry->key_offset);
        }
    }
}

// Top-level, metadata, time and resource records are checked first, then variables, actions,
// transitions, constraints and the goal. Rejections come last.
std::vector<Diagnostic> Checker::run(const PositionedValue& root) {
    unknown_members(&root, "VibeSchema");
    unknown_members(field(&root, "VibeSchema", "metadata"), "Metadata");
    unknown_members(field(&root, "VibeSchema", "time"), "TimeConfig");
    for (const PositionedMember* entry : kept_entries(field(&root, "VibeSchema", "resources"))) {
        unknown_members(&entry->value, "ResourceDefinition");
    }
    variables(field(&root, "VibeSchema", "variables"));
    for (const PositionedValue* a : elements_of(field(&root, "VibeSchema", "actions"))) action(*a);
    for (const PositionedValue* t : elements_of(field(&root, "VibeSchema", "transitions"))) {
        transition(*t);
    }
    for (const PositionedValue* c : elements_of(field(&root, "VibeSchema", "constraints"))) {
        unknown_members(c, "ConstraintDefinition");
        variable_reference(field(c, "ConstraintDefinition", "variable"), "constraint variable");
    }
    const PositionedValue* goal = field(&root, "VibeSchema", "goal");
    unknown_members(goal, "GoalDefinition");
    for (const PositionedValue* c : elements_of(field(goal, "GoalDefinition", "conditions"))) {
        unknown_members(c, "GoalCondition");
        variable_reference(field(c, "GoalCondition", "variable"), "goal condition variable");
    }
    rejections(root);
    // Stable, so findings at the same offset keep the order they were added in.
    std::stable_sort(out_.begin(), out_.end(),
                     [](const Diagnostic& a, const Diagnostic& b) { return a.offset < b.offset; });

    // Added after the sort, so the mode note is always last even though it sits at the root
    // offset.
    const double score = complexity_score(schema_);
    add(Severity::Note, "mode",
        "calculation mode " + std::string(execution_mode_name(mode_for_score(score))) +
            " (complexity score " + one_decimal(score) + ")",
        root.offset);
    return std::move(out_);
}

// "unknown variant `X`, expected ..." where X matches a spelling but for case.
std::optional<std::string> case_hint(const std::string& message) {
    constexpr std::string_view kPrefix = "unknown variant `";
    if (message.rfind(kPrefix, 0) != 0) return std::nullopt;
    const std::size_t end = message.find('`', kPrefix.size());
    if (end == std::string::npos) return std::nullopt;
    const std::string given = message.substr(kPrefix.size(), end - kPrefix.size());
    std::string lowered = given;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lowered == given) return std::nullopt;
    const std::string spelled = "`" + lowered + "`";
    if (message.find(spelled, end + 1) == std::string::npos) return std::nullopt;
    return "spellings are case-sensitive: write " + spelled + " for " + quoted(given);
}

// The reader counts the error's column as the bytes read on its line; the
// diagnostic points at the last character read (or the line start).
std::size_t reader_error_offset(std::string_view text, std::size_t at) {
    const json::TextPosition position = json::locate(text, at);
    if (at == position.line_start) return at;
    std::size_t offset = at - 1;
    while (offset > position.line_start &&
           (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) {
        --offset;
    }
    return offset;
}

}  // namespace

std::vector<Diagnostic> diagnose_scenario(std::string_view text, bool local) {
    std::vector<Diagnostic> out;
    ScenarioReadResult read = read_scenario(text);
    std::optional<PositionedValue> root;
    // The positioned tree is built only when the typed read succeeded; if that tree fails anyway,
    // the reader's error is reported.
    if (read.schema) root = json::read_positioned(text);
    if (!read.schema || !root) {
        const std::size_t offset = reader_error_offset(text, read.error_offset);
        out.push_back({Severity::Error, "reader", read.error_message, offset, 0, 0});
        if (auto hint = case_hint(read.error_message)) {
            out.push_back({Severity::Note, "enum-case", std::move(*hint), offset, 0, 0});
        }
    } else {
        out = Checker(*read.schema, local).run(*root);
    }
    for (Diagnostic& d : out) {
        const json::TextPosition at = json::locate(text, d.offset);
        d.line = at.line;
        // Columns come out 1-based, from char_column.
        d.column = at.char_column + 1;
    }
    return out;
}

}  // namespace kestrova
