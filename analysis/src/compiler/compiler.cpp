/*
 * Compiles a schema into the string-keyed state space. The breadth-first expansion fills a state
 * table that keeps identifiers, and TransitionSink appends each step with the identifiers of both
 * of its states. After expansion each state gets an attribute map. State 0 takes the schema's
 * initial attributes exactly as given, and every other state is rebuilt from its slots.
 */
#include "compiler/compiler.hpp"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "compiler/compiler_expansion.hpp"
#include "compiler/compiler_program.hpp"
#include "compiler/compiler_state_table.hpp"
#include "compiler/effects.hpp"

namespace kestrova {

namespace {

using compiler_detail::Slot;
using compiler_detail::SlotKind;

AttributeMap to_attributes(const compiler_detail::Program& program, const Slot* slots) {
    AttributeMap attributes;
    attributes.reserve(program.variables.size());
    for (std::size_t i = 0; i < program.variables.size(); ++i) {
        json::Value value;
        // Numbers become JSON numbers, and null slots keep the default json::Value. Original slots
        // copy the variable's initial JSON value unchanged.
        switch (slots[i].kind()) {
            case SlotKind::Number:
                value = json::Value(slots[i].number());
                break;
            case SlotKind::Null:
                break;
            case SlotKind::Original:
                value = program.variables[i].initial;
                break;
        }
        attributes.emplace(program.variables[i].name, std::move(value));
    }
    return attributes;
}

// Lists the transitions with their states' identifiers.
struct TransitionSink {
    const compiler_detail::StateTable& table;
    StateSpace& space;
    std::uint32_t from = 0;

    // The expansion announces each state before reporting its steps, so `from` is the source of
    // every step that follows.
    void state(std::uint32_t state) { from = state; }
    void step(std::uint32_t to, const compiler_detail::CompiledAction& action) {
        space.transitions.push_back(
            Transition{table.id(from), table.id(to), action.cost, action.resource_costs});
    }
};

}  // namespace

StateSpace ScenarioCompiler::compile(const VibeSchema& schema) {
    const compiler_detail::Program program = compiler_detail::build_program(schema);
    compiler_detail::StateTable table(program, /*keep_ids=*/true);
    StateSpace space;
    TransitionSink sink{table, space};
    compiler_detail::expand_breadth_first(program, table, sink);
    space.states.reserve(table.size());
    // The initial state keeps its values exactly as given, integer kinds included.
    AttributeMap initial = get_initial_attributes(schema.variables);
    // The loop runs to table.size(), so states that were recorded but never expanded still get an
    // entry.
    for (std::uint32_t state = 0; state < table.size(); ++state) {
        AttributeMap attributes =
            state == 0 ? std::move(initial) : to_attributes(program, table.slots(state));
        space.states.emplace(table.id(state), State{table.id(state), std::move(attributes)});
    }
    return space;
}

}  // namespace kestrova
