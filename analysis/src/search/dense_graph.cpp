/*
 * Builds the compressed-row DenseGraph that the least-cost search walks, either from edge lists
 * mapped through node_of or from a compiled StateGraph. Rows are formed by counting each node's
 * out-degree into row_begin[u + 1], prefix-summing, and then placing edges in input order. A
 * StateGraph without identifier ranks is copied row for row. With ranks, each state's row moves to
 * its rank's position and its targets are renumbered. discovery_rows instead points at the
 * StateGraph's own arrays.
 */
#include "search/dense_graph.hpp"

#include <algorithm>
#include <numeric>

namespace kestrova::reachability_detail {

DenseGraph build_dense_graph(std::size_t node_count, std::span<const std::uint32_t> node_of,
                             std::span<const std::uint32_t> from, std::span<const std::uint32_t> to,
                             std::span<const double> weight) {
    DenseGraph graph;
    graph.node_count = node_count;
    // Compressed rows, filled in edge order so each row keeps list order.
    graph.row_begin.assign(node_count + 1, 0);
    // For example, edges leaving nodes 0, 0 and 2 among three nodes give counts [0,2,0,1] and
    // prefix sums [0,2,2,3].
    for (const std::uint32_t f : from) ++graph.row_begin[node_of[f] + 1];
    std::partial_sum(graph.row_begin.begin(), graph.row_begin.end(), graph.row_begin.begin());
    // fill holds each row's next free slot, starting at that row's first slot.
    std::vector<std::size_t> fill(graph.row_begin.begin(), graph.row_begin.end() - 1);
    graph.targets.resize(from.size());
    graph.weights.resize(from.size());
    for (std::size_t e = 0; e < from.size(); ++e) {
        const std::size_t slot = fill[node_of[from[e]]]++;
        graph.targets[slot] = node_of[to[e]];
        graph.weights[slot] = weight[e];
        if (weight[e] < 0.0) graph.has_negative_weight = true;
    }
    return graph;
}

DenseGraph build_dense_graph(const StateGraph& graph) {
    DenseGraph dense;
    build_dense_graph(graph, dense);
    return dense;
}

void build_dense_graph(const StateGraph& graph, DenseGraph& dense) {
    dense.node_count = graph.state_count;
    // Without ranks, nodes keep their discovery numbers, and the rows and the graph's
    // negative-cost flag are copied unchanged.
    if (graph.identifier_rank.empty()) {
        dense.row_begin.assign(graph.row_begin.begin(), graph.row_begin.end());
        dense.targets.assign(graph.to.begin(), graph.to.end());
        dense.weights.assign(graph.cost.begin(), graph.cost.end());
        dense.has_negative_weight = graph.has_negative_cost;
        return;
    }
    // Node rank[s] takes state s's row, its targets renumbered alike; only a
    // transition's own cost counts as negative here.
    dense.has_negative_weight =
        std::any_of(graph.cost.begin(), graph.cost.end(), [](double c) { return c < 0.0; });
    const std::vector<std::uint32_t>& rank = graph.identifier_rank;
    const std::size_t n = graph.state_count;
    dense.row_begin.assign(n + 1, 0);
    for (std::size_t s = 0; s < n; ++s)
        dense.row_begin[rank[s] + 1] = graph.row_begin[s + 1] - graph.row_begin[s];
    std::partial_sum(dense.row_begin.begin(), dense.row_begin.end(), dense.row_begin.begin());
    dense.targets.resize(graph.to.size());
    dense.weights.resize(graph.cost.size());
    for (std::size_t s = 0; s < n; ++s) {
        std::size_t slot = dense.row_begin[rank[s]];
        for (std::size_t e = graph.row_begin[s]; e < graph.row_begin[s + 1]; ++e, ++slot) {
            dense.targets[slot] = rank[graph.to[e]];
            dense.weights[slot] = graph.cost[e];
        }
    }
}

GraphRows discovery_rows(const StateGraph& graph) {
    return {graph.state_count, graph.row_begin.data(), graph.to.data(), graph.cost.data(),
            graph.has_negative_cost};
}

}  // namespace kestrova::reachability_detail
