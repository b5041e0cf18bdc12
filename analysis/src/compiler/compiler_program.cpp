/*
 * Resolves a schema into a Program. Variables sorted by name become slots, and every name in
 * preconditions, effects, hard constraints and transitions is looked up once in a name-to-slot
 * index, with unknown names becoming kMissingSlot. Preconditions are split into pieces: those on
 * missing variables are decided up front, and the rest become lower-bound comparisons. Transitions
 * are ordered by priority and name, and those that can never apply are dropped.
 * breaks_some_hard_constraint tests a state's numeric slots, and snap_and_clamp rounds and bounds
 * a value for one variable.
 */
#include "compiler/compiler_program.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "compiler/state_space.hpp"
#include "numeric/float_order.hpp"
#include "scenario/operator_comparison.hpp"

namespace kestrova::compiler_detail {

namespace {

using SlotIndex = std::unordered_map<std::string_view, std::int32_t>;

// Returns kMissingSlot for names that are not variables; each caller decides what a missing slot
// means.
std::int32_t find_slot(const SlotIndex& index, std::string_view name) {
    const auto it = index.find(name);
    return it == index.end() ? kMissingSlot : it->second;
}

SlotCondition resolve(const ParsedCondition& parsed, const SlotIndex& index) {
    SlotCondition condition;
    condition.kind = parsed.kind;
    condition.op = parsed.op;
    condition.number = parsed.number;
    if (parsed.kind == ParsedCondition::Kind::Compare)
        condition.slot = find_slot(index, parsed.name);
    return condition;
}

std::vector<SlotEffect> resolve(const NamedMap<Effect>& effects, const SlotIndex& index) {
    std::vector<SlotEffect> resolved;
    for (const auto& [name, effect] : effects) {
        const std::int32_t target = find_slot(index, name);
        if (target == kMissingSlot) continue;  // effects never create variables
        SlotEffect slot_effect;
        slot_effect.target = static_cast<std::uint32_t>(target);
        slot_effect.op = effect.op;
        if (const auto* number = std::get_if<double>(&effect.value)) {
            slot_effect.constant = *number;
        } else {
            // A name that is no variable reads as 0, the constant's default.
            slot_effect.operand_slot = find_slot(index, std::get<std::string>(effect.value));
        }
        resolved.push_back(slot_effect);
    }
    return resolved;
}

// The comparison `condition` (on an existing slot) as lower bounds: one, or
// two for equality.
void append_comparisons(const SlotCondition& condition, std::vector<SlotComparison>& out) {
    const auto slot = static_cast<std::uint32_t>(condition.slot);
    const double n = condition.number;
    // With n = 5: x > 5 becomes 1·(x−0) > 5, x <= 5 becomes −1·(x−0) >= −5, and x == 5 becomes
    // −(x−5) > −kEqualTolerance together with (x−5) > −kEqualTolerance.
    switch (condition.op) {
        case CompareOp::Greater:
            out.push_back({slot, true, 1.0, 0.0, n});
            return;
        case CompareOp::GreaterEqual:
            out.push_back({slot, false, 1.0, 0.0, n});
            return;
        case CompareOp::Less:
            out.push_back({slot, true, -1.0, 0.0, -n});
            return;
        case CompareOp::LessEqual:
            out.push_back({slot, false, -1.0, 0.0, -n});
            return;
        case CompareOp::Equal:
            out.push_back({slot, true, -1.0, n, -kEqualTolerance});
            out.push_back({slot, true, 1.0, n, -kEqualTolerance});
            return;
    }
}

// Non-numeric initial values become Original, so the variable's JSON value is reported back
// unchanged until an effect turns it into a number.
Slot initial_slot(const json::Value& initial) {
    // A number too large for a double reads as infinite, never as NaN.
    if (initial.is_number()) return Slot::of_number(initial.as_double());
    return Slot::original();
}

// The resource that prices every action: the first of the document, or the
// name "default" when the scenario has none (an action may still cost "default").
std::string_view primary_resource(const VibeSchema& schema) {
    return schema.resources.empty() ? std::string_view("default")
                                    : std::string_view(schema.resources.front().first);
}

CompiledAction compile_action(const ActionDefinition& action, std::string_view primary,
                              const SlotIndex& index) {
    CompiledAction compiled;
    // Without preconditions the comparison list stays empty, so enabled() is true in every state.
    if (action.preconditions) {
        for (const std::string& text : *action.preconditions) {
            // One text may yield several pieces, and all of them must hold; a single Never piece
            // disables the action for good.
            for (const ParsedCondition& piece : parse_precondition(text)) {
                const SlotCondition condition = resolve(piece, index);
                if (condition.kind == ParsedCondition::Kind::Never) compiled.never_enabled = true;
                if (condition.kind != ParsedCondition::Kind::Compare) continue;
                // A missing variable reads as 0 in every state: the piece is
                // decided here, and a step tests only slots that exist.
                if (condition.slot == kMissingSlot) {
                    // holds reads 0 for a missing slot and never dereferences the null pointer.
                    // For example, `missing > 3` tests 0 > 3, which fails, so the action is marked
                    // never_enabled.
                    if (!holds(condition, nullptr)) compiled.never_enabled = true;
                    continue;
                }
                append_comparisons(condition, compiled.preconditions);
            }
        }
    }
    compiled.effects = resolve(action.effects, index);
    // The step cost is the primary resource's cost when it is listed, otherwise the first listed
    // cost, otherwise 0. For example, with primary "default" and costs {time: 2}, the cost is 2.
    if (const double* primary_cost = action.cost.find(primary)) {
        compiled.cost = *primary_cost;
    } else if (!action.cost.empty()) {
        compiled.cost = action.cost.front().second;
    }
    // Every listed resource, the primary one included, is kept by name in listing order.
    for (const auto& [resource, cost] : action.cost) {
        compiled.resource_costs.emplace_back(resource, store_number(cost));
    }
    return compiled;
}

}  // namespace

Program build_program(const VibeSchema& schema) {
    Program program;
    for (const auto& [name, definition] : schema.variables) {
        program.variables.push_back(SlotVariable{name, definition.discretization, definition.min,
                                                 definition.max, definition.initial});
    }
    // Sorting fixes slot i as the i-th variable in ascending name order, whatever order the schema
    // lists them in.
    std::sort(program.variables.begin(), program.variables.end(),
              [](const SlotVariable& a, const SlotVariable& b) { return a.name < b.name; });
    SlotIndex index;
    for (std::size_t i = 0; i < program.variables.size(); ++i) {
        // The index keys are views into the names in program.variables, so that vector must not
        // change while the index is in use.
        index.emplace(program.variables[i].name, static_cast<std::int32_t>(i));
        program.initial.push_back(initial_slot(program.variables[i].initial));
    }

    for (const ConstraintDefinition& constraint : schema.constraints) {
        if (constraint.mode != ConstraintMode::Hard) continue;
        const std::int32_t slot = find_slot(index, constraint.variable);
        if (slot == kMissingSlot) continue;  // a missing variable skips the constraint
        program.hard_constraints.push_back(
            SlotConstraint{static_cast<std::uint32_t>(slot), constraint.type,
                           constraint.op.value_or(Operator::Gte), constraint.value.value_or(0.0)});
    }

    const std::string_view primary = primary_resource(schema);
    for (const ActionDefinition& action : schema.actions) {
        program.actions.push_back(compile_action(action, primary, index));
        program.actions.back().index = static_cast<std::uint32_t>(program.actions.size() - 1);
    }

    // Ascending priority, then bytewise name; the stable sort keeps document
    // order among transitions equal in both.
    std::vector<std::size_t> order(schema.transitions.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // For example, priorities and names (2, b), (1, z), (1, a) are ordered (1, a), (1, z), (2, b).
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const TransitionDefinition& ta = schema.transitions[a];
        const TransitionDefinition& tb = schema.transitions[b];
        if (ta.priority != tb.priority) return ta.priority < tb.priority;
        return ta.name < tb.name;
    });
    for (const std::size_t i : order) {
        const TransitionDefinition& transition = schema.transitions[i];
        CompiledTransition compiled;
        if (transition.type == TransitionType::Recurring) {
            compiled.condition.kind = ParsedCondition::Kind::Always;
        } else {
            // Tested whole, never split at "&&"; no condition never applies.
            compiled.condition =
                resolve(parse_condition(transition.condition.value_or("false")), index);
        }
        // A Never condition can never apply, so the transition and its effects are left out.
        if (compiled.condition.kind == ParsedCondition::Kind::Never) continue;
        compiled.effects = resolve(transition.effects, index);
        program.transitions.push_back(std::move(compiled));
    }

    // An action step can change only what its effects and the transitions' effects name.
    for (CompiledAction& action : program.actions) {
        // touched lists every slot a step might write; the expansion restores only these slots in
        // `next` after each step.
        for (const SlotEffect& effect : action.effects) action.touched.push_back(effect.target);
        for (const CompiledTransition& transition : program.transitions) {
            for (const SlotEffect& effect : transition.effects)
                action.touched.push_back(effect.target);
        }
        // Each slot appears once; for example, targets 3, 1, 3 become 1, 3.
        std::sort(action.touched.begin(), action.touched.end());
        action.touched.erase(std::unique(action.touched.begin(), action.touched.end()),
                             action.touched.end());
    }
    return program;
}

bool breaks_some_hard_constraint(const Program& program, const Slot* slots) {
    for (const SlotConstraint& constraint : program.hard_constraints) {
        const Slot& slot = slots[constraint.slot];
        if (!slot.is_number()) continue;  // only numbers are checked
        const double v = slot.number();
        const double c = constraint.value;
        bool holds_now = true;
        switch (constraint.type) {
            case ConstraintType::NonNegative:
                holds_now = v >= 0.0;
                break;
            case ConstraintType::ForbiddenZone:
                // ForbiddenZone breaks only when v equals c exactly, with no tolerance.
                holds_now = !(v == c);
                break;
            case ConstraintType::Threshold:
                // For example, Gte with c = 0 breaks for v = −1.
                holds_now = compare_numbers(compare_op(constraint.op), v, c);
                break;
        }
        if (!holds_now) return true;
    }
    return false;
}

Slot snap_and_clamp(const SlotVariable& variable, double number) {
    // std::round rounds halfway cases away from zero.
    double v = std::round(number / variable.discretization) * variable.discretization;
    if (variable.min) v = max_ignoring_nan(v, *variable.min);  // a NaN v gives min
    if (variable.max) v = min_ignoring_nan(v, *variable.max);  // a NaN v gives max
    return stored(v);
}

}  // namespace kestrova::compiler_detail
