// The breadth-first expansion behind every compile entry point: states are
// expanded in discovery order, and each action step that passes its
// preconditions is reported as on_step(from, to, action), in the order the
// transition list keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "compiler/compiler_program.hpp"
#include "compiler/compiler_state_table.hpp"
#include "pipeline/run_control.hpp"

namespace kestrova::compiler_detail {

// A new state is queued for expansion only while fewer than this many states
// are known; the state that reaches the limit, and every later one, is
// recorded but not expanded.
inline constexpr std::size_t kExpansionLimit = 5000;

// At most this many states are expanded.
inline constexpr std::size_t kMaxExpanded = kExpansionLimit - 1;

// A `control` that asks to stop ends the expansion early, leaving a partial graph
// that the caller must discard.
template <class OnStep>
void expand_breadth_first(const Program& program, StateTable& table, OnStep&& on_step,
                          const RunControl* control = nullptr) {
    // States are numbered in discovery order and every state found while
    // fewer than kExpansionLimit are known is queued, so the queue is the
    // states 0, 1, ... in order, up to kMaxExpanded of them.
    table.intern(program.initial);

    Slots current;
    Slots next;
    Slots before;
    for (std::uint32_t from = 0; from < table.size() && from < kMaxExpanded; ++from) {
        if (must_stop(control)) return;
        const Slot* from_slots = table.slots(from);
        if (breaks_hard_constraint(program, from_slots)) continue;
        // Copied, since interning new states may move the table's storage.
        current.assign(from_slots, from_slots + program.variables.size());
        next = current;
        table.enter(from);

        for (const CompiledAction& action : program.actions) {
            if (action.never_enabled) continue;
            bool enabled = true;
            for (const SlotCondition& condition : action.preconditions) {
                if (!holds(condition, current.data())) {
                    enabled = false;
                    break;
                }
            }
            if (!enabled) continue;

            // `next` equals `current` here; only touched slots change below.
            write_slot_effects(action.effects, current.data(), next.data());
            for (const CompiledTransition& transition : program.transitions) {
                // Each condition sees the values left by the action and earlier transitions.
                if (!holds(transition.condition, next.data())) continue;
                before = next;
                write_slot_effects(transition.effects, before.data(), next.data());
            }

            const std::uint32_t to = table.intern_step(next, action.touched).first;
            for (const std::uint32_t i : action.touched) next[i] = current[i];
            on_step(from, to, action);
        }
    }
}

}  // namespace kestrova::compiler_detail
