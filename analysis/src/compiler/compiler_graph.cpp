#include "compiler/compiler_graph.hpp"

#include <algorithm>

#include "compiler/compiler_expansion.hpp"
#include "compiler/compiler_program.hpp"
#include "compiler/compiler_state_table.hpp"

namespace kestrova {

namespace {

// Writes the transitions straight into compressed rows. The transition
// arrays run ahead of the count, sized in doublings, so a step writes in
// place through pointers kept beside the count; finish() cuts them to the count.
struct GraphSink {
    StateGraph& graph;
    std::size_t actions;
    std::size_t transitions = 0;
    std::size_t room = 0;  // transitions the arrays hold
    std::uint32_t* to = nullptr;
    double* cost = nullptr;

    // Called for states 0, 1, ... in order: each row begins where the last one
    // ended. Room for every step of the state is made at once. Forced inline:
    // the expansion around it is too large for the compiler to inline it.
    [[gnu::always_inline]] void state(std::uint32_t) {
        graph.row_begin.push_back(transitions);
        if (room < transitions + actions) grow();
    }
    void step(std::uint32_t target, const compiler_detail::CompiledAction& action) {
        to[transitions] = target;
        cost[transitions] = action.cost;
        ++transitions;
    }
    void grow() {
        room = std::max(transitions + actions, 2 * graph.to.size());
        graph.to.resize(room);
        graph.cost.resize(room);
        to = graph.to.data();
        cost = graph.cost.data();
    }
    void finish() {
        graph.to.resize(transitions);
        graph.cost.resize(transitions);
    }
};

}  // namespace

StateGraph compile_state_graph(const VibeSchema& schema, IdentifierRanks ranks,
                               const RunControl* control) {
    StateGraph graph;
    compile_state_graph(schema, ranks, graph, control);
    return graph;
}

void compile_state_graph(const VibeSchema& schema, IdentifierRanks ranks, StateGraph& graph,
                         const RunControl* control) {
    const compiler_detail::Program program = compiler_detail::build_program(schema);
    compiler_detail::StateTable table(program, /*keep_ids=*/false);
    graph.row_begin.clear();
    graph.to.clear();
    graph.cost.clear();
    graph.identifier_rank.clear();
    graph.has_negative_cost = std::any_of(
        program.actions.begin(), program.actions.end(),
        [](const compiler_detail::CompiledAction& action) { return action.cost < 0.0; });
    GraphSink sink{graph, program.actions.size()};
    compiler_detail::expand_breadth_first(program, table, sink, control);
    sink.finish();
    graph.state_count = table.size();
    // States without transitions of their own end where the last row ends.
    graph.row_begin.resize(graph.state_count + 1, graph.to.size());
    if (must_stop(control)) return;  // the partial graph is discarded
    if (ranks == IdentifierRanks::Always || graph.has_negative_cost)
        graph.identifier_rank = table.identifier_ranks();
}

}  // namespace kestrova
