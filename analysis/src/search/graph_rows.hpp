// The view of a graph that the least-cost search walks: each node's outgoing
// edges in one contiguous row. Both the compiled graph (rows by discovery
// number) and a renumbered DenseGraph give one, so neither is copied to search.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrova::reachability_detail {

struct GraphRows {
    std::size_t node_count = 0;
    const std::size_t* row_begin = nullptr;  // node u's edges: [row_begin[u], row_begin[u + 1])
    const std::uint32_t* targets = nullptr;
    const double* weights = nullptr;
    bool has_negative_weight = false;

    std::size_t size() const { return node_count; }
};

}  // namespace kestrova::reachability_detail
