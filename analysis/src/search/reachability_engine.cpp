/*
 * Answers reachability queries on a StateSpace by building one dense index of its identifiers and
 * transitions per engine, running the budget-bounded least-cost search on node numbers, and
 * turning the results back into identifier strings. The engine owns the space and its index
 * together, and the index holds views into the space's strings. So a copy rebuilds the index from
 * its own copied space, while a move carries both along. Each query first maps the start through
 * searchable_start; a start that is unknown or not a state yields only itself, at cost 0.
 */
#include "search/reachability_engine.hpp"

#include <optional>
#include <string>
#include <utility>

#include "search/least_cost_search.hpp"
#include "search/state_space_index.hpp"

namespace kestrova {

// Defined by deriving from StateSpaceIndex, so the header only needs the forward declaration of
// the nested type.
struct ReachabilityEngine::Index : reachability_detail::StateSpaceIndex {
    explicit Index(reachability_detail::StateSpaceIndex index)
        : reachability_detail::StateSpaceIndex(std::move(index)) {}
};

namespace {

using reachability_detail::SearchOutcome;
using reachability_detail::StateSpaceIndex;

// The start's node when a search can leave it: a start that is not a state
// is reached alone.
std::optional<std::uint32_t> searchable_start(const StateSpaceIndex& index,
                                              std::string_view start) {
    const auto node = index.find(start);
    // An identifier that occurs only as a transition endpoint (is_state 0) is handled the same as
    // an unknown one.
    if (!node || !index.is_state[*node]) return std::nullopt;
    return node;
}

}  // namespace

ReachabilityEngine::ReachabilityEngine(StateSpace space)
    : space_(std::move(space)),
      index_(std::make_unique<const Index>(reachability_detail::index_state_space(space_))) {}

// Delegates to the main constructor with a copy of other.space_, so the new index views the new
// engine's own strings, not other's.
ReachabilityEngine::ReachabilityEngine(const ReachabilityEngine& other)
    : ReachabilityEngine(other.space_) {}

ReachabilityEngine& ReachabilityEngine::operator=(const ReachabilityEngine& other) {
    // Builds a complete copy first and then move-assigns it, so if building throws, *this is left
    // as it was.
    if (this != &other) *this = ReachabilityEngine(other);
    return *this;
}

// Moving the space keeps its strings where they are, so the index stays valid.
ReachabilityEngine::ReachabilityEngine(ReachabilityEngine&& other) noexcept = default;
ReachabilityEngine& ReachabilityEngine::operator=(ReachabilityEngine&& other) noexcept = default;
ReachabilityEngine::~ReachabilityEngine() = default;

ReachableSet ReachabilityEngine::compute_reachable_set(std::string_view start,
                                                       double budget) const {
    ReachableSet result;
    result.budget = budget;
    result.origin = std::string(start);
    const auto node = searchable_start(*index_, start);
    // This matches what the search reports for a lone start: the start is reached, costs 0 and has
    // a path of just itself.
    if (!node) {
        result.reachable.insert(result.origin);
        result.costs.emplace(result.origin, 0.0);
        result.paths.emplace(result.origin, std::vector<std::string>{result.origin});
        return result;
    }

    const SearchOutcome outcome =
        reachability_detail::least_cost_search(index_->graph.rows(), *node, budget);
    result.reachable.reserve(outcome.settled.size());
    result.costs.reserve(outcome.settled.size());
    result.paths.reserve(outcome.settled.size());
    // Nodes leave the queue after their parents, so every parent's path is
    // complete before a child's is copied from it. Map nodes do not move on rehash.
    std::vector<const std::vector<std::string>*> path_of(index_->graph.size(), nullptr);
    for (const std::uint32_t u : outcome.settled) {
        std::string id(index_->names[u]);
        result.reachable.insert(id);
        result.costs.emplace(id, outcome.cost[u]);
        std::vector<std::string> path;
        const std::uint32_t parent = outcome.parent[u];
        // The start is its own parent, so its path is just itself. Any other node copies its
        // parent's finished path and appends itself: parent path [a, b] gives [a, b, c].
        if (parent != u) {
            path.reserve(path_of[parent]->size() + 1);
            path.assign(path_of[parent]->begin(), path_of[parent]->end());
        }
        path.push_back(id);
        path_of[u] = &result.paths.emplace(std::move(id), std::move(path)).first->second;
    }
    return result;
}

std::size_t ReachabilityEngine::count_reachable(std::string_view start, double budget) const {
    const auto node = searchable_start(*index_, start);
    // Returns 1 without searching, the size of the single-identifier set compute_reachable_set
    // builds for such a start.
    if (!node) return 1;
    return reachability_detail::count_reachable(index_->graph.rows(), *node, budget);
}

std::vector<double> ReachabilityEngine::least_costs(std::string_view start, double budget) const {
    const auto node = searchable_start(*index_, start);
    // The lone start's cost, matching the 0.0 that compute_reachable_set records for it.
    if (!node) return {0.0};
    return reachability_detail::least_costs(index_->graph.rows(), *node, budget);
}

bool ReachabilityEngine::has_negative_cost() const {
    return index_->graph.has_negative_weight;
}

const StateSpace& ReachabilityEngine::space() const {
    return space_;
}

}  // namespace kestrova
