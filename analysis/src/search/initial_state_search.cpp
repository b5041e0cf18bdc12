#include "search/initial_state_search.hpp"

#include "search/least_cost_search.hpp"

namespace kestrova {

// A copy of its own, since `graph` may be gone after construction.
InitialStateSearch::InitialStateSearch(const StateGraph& graph)
    : start_(graph.identifier_rank.empty() ? 0 : graph.identifier_rank[0]) {
    reachability_detail::build_dense_graph(graph, own_);
    rows_ = own_.rows();
}

InitialStateSearch::InitialStateSearch(const StateGraph& graph,
                                       reachability_detail::DenseGraph& storage)
    : start_(graph.identifier_rank.empty() ? 0 : graph.identifier_rank[0]) {
    if (graph.identifier_rank.empty()) {
        rows_ = reachability_detail::discovery_rows(graph);
        return;
    }
    reachability_detail::build_dense_graph(graph, storage);
    rows_ = storage.rows();
}

// A graph without states (not one that compile_state_graph makes) has its
// start reached alone, like a start outside an engine's space.
std::size_t InitialStateSearch::count_reachable(double budget) const {
    if (rows_.size() == 0) return 1;
    return reachability_detail::count_reachable(rows_, start_, budget);
}

std::vector<double> InitialStateSearch::least_costs(double budget) const {
    if (rows_.size() == 0) return {0.0};
    return reachability_detail::least_costs(rows_, start_, budget);
}

}  // namespace kestrova
