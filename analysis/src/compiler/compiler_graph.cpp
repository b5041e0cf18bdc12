#include "compiler/compiler_graph.hpp"

#include <algorithm>

#include "compiler/compiler_expansion.hpp"
#include "compiler/compiler_program.hpp"
#include "compiler/compiler_state_table.hpp"

namespace kestrova {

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
    compiler_detail::expand_breadth_first(
        program, table,
        [&](std::uint32_t from, std::uint32_t to, const compiler_detail::CompiledAction& action) {
            // States come in ascending order: a row begins where the last one ended.
            while (graph.row_begin.size() <= from) graph.row_begin.push_back(graph.to.size());
            graph.to.push_back(to);
            graph.cost.push_back(action.cost);
        },
        control);
    graph.state_count = table.size();
    // States without transitions of their own end where the last row ends.
    graph.row_begin.resize(graph.state_count + 1, graph.to.size());
    if (must_stop(control)) return;  // the partial graph is discarded
    if (ranks == IdentifierRanks::Always || graph.has_negative_cost)
        graph.identifier_rank = table.identifier_ranks();
}

}  // namespace kestrova
