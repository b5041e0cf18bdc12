/*
 * Builds the dense node numbering for a StateSpace in two passes. First, identifiers are interned
 * in first-seen order: states, then transition endpoints. Then all of them are renumbered by
 * bytewise rank, so that node order matches string order. Edges are collected in the first-seen
 * numbering and handed, together with the rank table, to build_dense_graph. names and the keys of
 * nodes are views into the space's strings.
 */
#include "search/state_space_index.hpp"

#include <algorithm>
#include <numeric>

namespace kestrova::reachability_detail {

std::optional<std::uint32_t> StateSpaceIndex::find(std::string_view id) const {
    const auto it = nodes.find(id);
    if (it == nodes.end()) return std::nullopt;
    return it->second;
}

StateSpaceIndex index_state_space(const StateSpace& space) {
    StateSpaceIndex index;
    // A seen identifier returns its existing number. A new one gets names.size() as its number,
    // which keeps the numbers dense from 0.
    const auto intern = [&](std::string_view id) {
        const auto [it, added] =
            index.nodes.emplace(id, static_cast<std::uint32_t>(index.names.size()));
        if (added) index.names.push_back(id);
        return it->second;
    };

    index.nodes.reserve(space.states.size());
    for (const auto& entry : space.states) intern(entry.first);
    // Every number below state_count came from `states`; this is used after renumbering to set
    // is_state.
    const std::size_t state_count = index.names.size();

    // Edge endpoints in first-seen numbering. The compiler emits each state's
    // transitions together, so repeating the previous `from` skips a hash lookup.
    const std::size_t edge_count = space.transitions.size();
    std::vector<std::uint32_t> edge_from(edge_count);
    std::vector<std::uint32_t> edge_to(edge_count);
    std::vector<double> edge_cost(edge_count);
    std::string_view previous_from;
    std::uint32_t previous_node = 0;
    for (std::size_t e = 0; e < edge_count; ++e) {
        const Transition& transition = space.transitions[e];
        // The e == 0 test forces the first lookup, since previous_node means nothing before it.
        if (e == 0 || transition.from != previous_from) {
            previous_from = transition.from;
            previous_node = intern(transition.from);
        }
        edge_from[e] = previous_node;
        edge_to[e] = intern(transition.to);
        edge_cost[e] = transition.cost;
    }

    // Renumber by bytewise rank (string_view compares as unsigned bytes).
    const std::size_t n = index.names.size();
    std::vector<std::uint32_t> by_rank(n);
    std::iota(by_rank.begin(), by_rank.end(), std::uint32_t{0});
    // Sorting indices by name gives by_rank[r], the old number of the r-th smallest name, and rank
    // inverts it: names [b, a, c] give by_rank [1, 0, 2] and rank [1, 0, 2].
    std::sort(by_rank.begin(), by_rank.end(),
              [&](std::uint32_t a, std::uint32_t b) { return index.names[a] < index.names[b]; });
    std::vector<std::uint32_t> rank(n);
    for (std::uint32_t r = 0; r < n; ++r) rank[by_rank[r]] = r;

    std::vector<std::string_view> names(n);
    index.is_state.assign(n, 0);
    for (std::uint32_t old = 0; old < n; ++old) {
        names[rank[old]] = index.names[old];
        if (old < state_count) index.is_state[rank[old]] = 1;
    }
    index.names = std::move(names);
    // The keys stay the same views; only the values move to the new numbering, so find agrees with
    // names and is_state.
    for (auto& entry : index.nodes) entry.second = rank[entry.second];

    index.graph = build_dense_graph(n, rank, edge_from, edge_to, edge_cost);
    return index;
}

}  // namespace kestrova::reachability_detail
