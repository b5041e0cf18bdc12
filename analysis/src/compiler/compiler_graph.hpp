// Compilation into the bare graph: the same states and transitions as
// ScenarioCompiler::compile, with neither identifier texts nor attribute maps,
// for callers that only search the graph.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "memory/work_vector.hpp"
#include "pipeline/run_control.hpp"
#include "scenario/schema.hpp"

namespace kestrova {

struct StateGraph {
    // States are numbered in discovery order; state 0 is the initial state,
    // whose identifier is hash_state of get_initial_attributes.
    std::size_t state_count = 0;
    // By state: the rank of its identifier among all the states' identifiers
    // in bytewise order, the order that breaks ties in the search. Empty when
    // not asked for and no cost is negative (see IdentifierRanks).
    std::vector<std::uint32_t> identifier_rank;
    bool has_negative_cost = false;
    // By transition, in the order of StateSpace::transitions, which lists each
    // state's transitions together and the states in ascending order: the
    // transitions leaving state s are [row_begin[s], row_begin[s + 1]), so
    // the graph is already in compressed rows for the search.
    std::vector<std::size_t> row_begin;  // state_count + 1 entries
    WorkVector<std::uint32_t> to;
    WorkVector<double> cost;

    std::size_t transition_count() const { return to.size(); }
};

// With no negative cost the queue's tie order cannot change which states a
// search reaches, so a caller that only counts needs no identifier ranks.
enum class IdentifierRanks { Always, WhenSomeCostIsNegative };

// Never fails; stops queueing new states at kExpansionLimit, like
// ScenarioCompiler::compile. When `control` asks to stop, the graph is partial
// and must be discarded.
StateGraph compile_state_graph(const VibeSchema& schema,
                               IdentifierRanks ranks = IdentifierRanks::Always,
                               const RunControl* control = nullptr);

// The same into `graph`, whose buffers are reused (a caller that compiles
// again and again keeps their capacity).
void compile_state_graph(const VibeSchema& schema, IdentifierRanks ranks, StateGraph& graph,
                         const RunControl* control = nullptr);

}  // namespace kestrova
