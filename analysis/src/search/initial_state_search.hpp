// The least-cost search over a compiled StateGraph, from its initial state.
// It answers what a ReachabilityEngine over ScenarioCompiler::compile's
// StateSpace answers from hash_state of the initial attributes, without
// identifier texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "compiler/compiler_graph.hpp"
#include "search/dense_graph.hpp"

namespace kestrova {

class InitialStateSearch {
  public:
    explicit InitialStateSearch(const StateGraph& graph);
    // Searches `graph` itself, which must outlive this, when its states keep
    // their discovery numbers; with identifier ranks it builds the renumbered
    // graph into `storage`, which must outlive this too (a caller that
    // searches again and again keeps its capacity).
    InitialStateSearch(const StateGraph& graph, reachability_detail::DenseGraph& storage);
    InitialStateSearch(const InitialStateSearch&) = delete;
    InitialStateSearch& operator=(const InitialStateSearch&) = delete;

    // Number of states reached within budget, the initial state included.
    std::size_t count_reachable(double budget) const;

    // Least cost of every state reached within budget, the initial state included (0.0).
    std::vector<double> least_costs(double budget) const;

    // True when some transition has a negative cost.
    bool has_negative_cost() const { return rows_.has_negative_weight; }

  private:
    reachability_detail::DenseGraph own_;
    reachability_detail::GraphRows rows_;
    std::uint32_t start_ = 0;
};

}  // namespace kestrova
