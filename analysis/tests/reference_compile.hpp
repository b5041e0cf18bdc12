// Breadth-first compilation written directly on attribute maps and identifier
// strings, step by step as the algorithm reads. Tests compare the compiler,
// which works on interned slots, with it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <deque>
#include <numeric>
#include <string>
#include <vector>

#include "compiler/conditions.hpp"
#include "compiler/effects.hpp"
#include "compiler/state_space.hpp"
#include "scenario/schema.hpp"

namespace kestrova::reference {

// A maximum that ignores a NaN operand and, between equal zeros, returns the non-negative one:
// larger(-0.0, 0.0) is 0.0.
inline double larger(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    if (a == b) return std::signbit(a) ? b : a;
    return a > b ? a : b;
}

// The mirror of larger: between equal zeros it returns the negative one, so smaller(0.0, -0.0) is
// -0.0.
inline double smaller(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    if (a == b) return std::signbit(a) ? a : b;
    return a < b ? a : b;
}

// True when any hard constraint fails on a variable that has a numeric reading. Soft constraints
// and non-numeric readings are skipped. Threshold compares with Gte unless given an operator,
// against 0 unless given a value.
inline bool breaks_hard_constraint(const VibeSchema& schema, const AttributeMap& a) {
    for (const ConstraintDefinition& k : schema.constraints) {
        if (k.mode != ConstraintMode::Hard) continue;
        const auto v = numeric_reading(a, k.variable);
        if (!v) continue;
        const double c = k.value.value_or(0.0);
        bool ok = true;
        if (k.type == ConstraintType::NonNegative) ok = *v >= 0;
        if (k.type == ConstraintType::ForbiddenZone) ok = !(*v == c);
        if (k.type == ConstraintType::Threshold) {
            switch (k.op.value_or(Operator::Gte)) {
                case Operator::Eq:
                    // Eq allows a difference under 1e-6, while ForbiddenZone uses exact equality.
                    ok = std::fabs(*v - c) < 1e-6;
                    break;
                case Operator::Gt:
                    ok = *v > c;
                    break;
                case Operator::Lt:
                    ok = *v < c;
                    break;
                case Operator::Gte:
                    ok = *v >= c;
                    break;
                case Operator::Lte:
                    ok = *v <= c;
                    break;
            }
        }
        if (!ok) return true;
    }
    return false;
}

inline StateSpace compile(const VibeSchema& schema) {
    StateSpace space;
    std::vector<const TransitionDefinition*> order;
    for (const auto& t : schema.transitions) order.push_back(&t);
    // Transition definitions run by ascending priority, then by name; stable_sort keeps schema
    // order when both are equal.
    std::stable_sort(order.begin(), order.end(), [](const auto* a, const auto* b) {
        return a->priority != b->priority ? a->priority < b->priority : a->name < b->name;
    });
    // The cost recorded on each edge is taken from the first resource, or from "default" when
    // there are no resources.
    const std::string primary =
        schema.resources.empty() ? "default" : schema.resources.front().first;

    const AttributeMap initial = get_initial_attributes(schema.variables);
    const std::string initial_id = hash_state(initial);
    space.states[initial_id] = State{initial_id, initial};
    std::deque<std::string> queue{initial_id};
    while (!queue.empty()) {
        const std::string id = queue.front();
        queue.pop_front();
        const AttributeMap a = space.states.at(id).attributes;
        // A state that breaks a hard constraint stays in the space, but no actions are expanded
        // from it.
        if (breaks_hard_constraint(schema, a)) continue;
        for (const ActionDefinition& x : schema.actions) {
            bool pass = true;
            for (const auto& text : x.preconditions.value_or(std::vector<std::string>{})) {
                if (!precondition_holds(a, text)) {
                    pass = false;
                    break;
                }
            }
            if (!pass) continue;
            AttributeMap b = apply_effects(a, x.effects);
            for (const TransitionDefinition* t : order) {
                // Recurring transitions always apply. Others apply when their condition holds on
                // the state as updated so far, and a missing condition reads "false". Each applied
                // transition sees the effects of earlier ones.
                const bool applies = t->type == TransitionType::Recurring ||
                                     eval_condition(b, t->condition.value_or("false"));
                if (applies) b = apply_effects(b, t->effects);
            }
            for (const auto& [name, def] : schema.variables) {
                const auto v0 = numeric_reading(b, name);
                if (!v0) continue;
                // Snaps the value to the variable's grid, then clamps it. With discretization 0.5,
                // the value 1.3 gives round(2.6) = 3, so 1.5, which min and max then bound.
                double v = std::round(*v0 / def.discretization) * def.discretization;
                if (def.min) v = larger(v, *def.min);
                if (def.max) v = smaller(v, *def.max);
                b[name] = store_number(v);
            }
            const std::string j = hash_state(b);
            double cost = 0.0;
            // The edge cost is the primary resource's amount, else the first listed cost, else 0.
            if (x.cost.find(primary)) {
                cost = *x.cost.find(primary);
            } else if (!x.cost.empty()) {
                cost = x.cost.front().second;
            }
            std::vector<std::pair<std::string, json::Value>> resource_costs;
            for (const auto& [r, c] : x.cost) resource_costs.emplace_back(r, store_number(c));
            // Every action that passes adds a transition, even one that leads to a known state or
            // back to the same state.
            space.transitions.push_back(Transition{id, j, cost, resource_costs});
            if (!space.states.contains(j)) {
                space.states[j] = State{j, b};
                // New states are always recorded but are queued only while fewer than 5000 are
                // known, so states found after that are never expanded.
                if (space.states.size() < 5000) queue.push_back(j);
            }
        }
    }
    return space;
}

}  // namespace kestrova::reference
