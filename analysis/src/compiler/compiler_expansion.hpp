// The breadth-first expansion behind every compile entry point: states are
// expanded in discovery order; each state to expand is announced as
// sink.state(from), and each action step from it that passes its
// preconditions is reported as sink.step(to, action), in the order the
// transition list keeps.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "compiler/compiler_program.hpp"
#include "compiler/compiler_state_table.hpp"
#include "numeric/fixed_count.hpp"
#include "pipeline/run_control.hpp"

namespace kestrova::compiler_detail {

// A new state is queued for expansion only while fewer than this many states
// are known; the state that reaches the limit, and every later one, is
// recorded but not expanded.
inline constexpr std::size_t kExpansionLimit = 5000;

// At most this many states are expanded.
inline constexpr std::size_t kMaxExpanded = kExpansionLimit - 1;

// Calls visit(action) for each action whose preconditions hold for `state`,
// whose values are `current`, in program order.
template <std::size_t Width, class Visit>
void for_each_enabled(const Program& program, const StateTable& table, std::uint32_t state,
                      const Slot* current, Visit&& visit) {
    if (table.knows_enabled_actions()) {
        for (std::uint64_t actions = table.enabled_actions<Width>(state); actions != 0;
             actions &= actions - 1)
            visit(program.actions[static_cast<std::size_t>(std::countr_zero(actions))]);
        return;
    }
    for (const CompiledAction& action : program.actions) {
        if (enabled(action, current)) visit(action);
    }
}

// The expansion with the key width `Width` (see kAnyWidth).
template <std::size_t Width, class Sink>
void expand_with_width(const Program& program, StateTable& table, Sink& sink,
                       const RunControl* control) {
    // States are numbered in discovery order and every state found while
    // fewer than kExpansionLimit are known is queued, so the queue is the
    // states 0, 1, ... in order, up to kMaxExpanded of them.
    table.intern(program.initial);

    const std::size_t width = program.variables.size();
    Slots next;
    Slots before;
    for (std::uint32_t from = 0; from < table.size() && from < kMaxExpanded; ++from) {
        if (must_stop(control)) return;
        // Each step adds at most one state; with room for them made first, the
        // table's storage stays put and `current` may point into it.
        table.make_room(program.actions.size());
        sink.state(from);
        const Slot* current = table.slots(from);
        if (breaks_hard_constraint(program, current)) continue;
        const StateTable::Entered here = table.enter<Width>(from);

        if (program.transitions.empty()) {
            // An action step changes only its effects' targets.
            const auto emit = [&](std::uint32_t to, const CompiledAction& action) {
                sink.step(to, action);
            };
            if (table.knows_enabled_actions()) {
                table.intern_enabled_effects<Width>(
                    program, here, table.enabled_actions<Width>(from), current, emit);
            } else {
                for_each_enabled<Width>(
                    program, table, from, current, [&](const CompiledAction& action) {
                        emit(table.intern_effects<Width>(action, current), action);
                    });
            }
            continue;
        }
        next.assign(current, current + width);
        for_each_enabled<Width>(program, table, from, current, [&](const CompiledAction& action) {
            // `next` equals `current` here; only touched slots change below.
            write_slot_effects(action.effects, current, next.data());
            for (const CompiledTransition& transition : program.transitions) {
                // Each condition sees the values left by the action and earlier transitions.
                if (!holds(transition.condition, next.data())) continue;
                before = next;
                write_slot_effects(transition.effects, before.data(), next.data());
            }
            const std::uint32_t to = table.intern_step<Width>(next, action.touched);
            for (const std::uint32_t i : action.touched) next[i] = current[i];
            sink.step(to, action);
        });
    }
}

// A `control` that asks to stop ends the expansion early, leaving a partial graph
// that the caller must discard.
template <class Sink>
void expand_breadth_first(const Program& program, StateTable& table, Sink& sink,
                          const RunControl* control = nullptr) {
    with_fixed_count<kMaxFixedWidth>(program.variables.size(), [&]<std::size_t Width>() {
        expand_with_width<Width>(program, table, sink, control);
    });
}

}  // namespace kestrova::compiler_detail
