#include "search/dense_graph.hpp"

#include <numeric>

namespace kestrova::reachability_detail {

DenseGraph build_dense_graph(std::size_t node_count, std::span<const std::uint32_t> node_of,
                             std::span<const std::uint32_t> from, std::span<const std::uint32_t> to,
                             std::span<const double> weight) {
    DenseGraph graph;
    graph.node_count = node_count;
    // Compressed rows, filled in edge order so each row keeps list order.
    graph.row_begin.assign(node_count + 1, 0);
    for (const std::uint32_t f : from) ++graph.row_begin[node_of[f] + 1];
    std::partial_sum(graph.row_begin.begin(), graph.row_begin.end(), graph.row_begin.begin());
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
    if (!graph.identifier_rank.empty()) {
        dense = build_dense_graph(graph.state_count, graph.identifier_rank, graph.from, graph.to,
                                  graph.cost);
        return;
    }
    // Nodes keep their discovery numbers. The transitions come grouped by
    // `from` in ascending order, so they already are the rows.
    dense.node_count = graph.state_count;
    dense.row_begin.assign(graph.state_count + 1, 0);
    for (const std::uint32_t f : graph.from) ++dense.row_begin[f + 1];
    for (std::size_t u = 0; u < graph.state_count; ++u)
        dense.row_begin[u + 1] += dense.row_begin[u];
    dense.targets.assign(graph.to.begin(), graph.to.end());
    dense.weights.assign(graph.cost.begin(), graph.cost.end());
    dense.has_negative_weight = graph.has_negative_cost;
}

}  // namespace kestrova::reachability_detail
