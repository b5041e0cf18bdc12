#include "pipeline/reachable_width.hpp"

#include <algorithm>
#include <cmath>

namespace kestrova {

std::size_t count_within(const std::vector<double>& sorted_costs, double budget) {
    // A NaN budget admits no step; upper_bound would count everything.
    if (std::isnan(budget)) return 1;
    const auto end = std::upper_bound(sorted_costs.begin(), sorted_costs.end(), budget);
    return std::max<std::size_t>(static_cast<std::size_t>(end - sorted_costs.begin()), 1);
}

ReachableWidth::ReachableWidth(const InitialStateSearch& search, double largest_budget)
    : search_(search),
      per_budget_search_(search.has_negative_cost()),
      table_budget_(largest_budget) {
    if (per_budget_search_) return;
    // With no negative cost the search settles states in ascending cost, so
    // its costs come out sorted.
    sorted_costs_ = search_.least_costs(table_budget_);
}

std::size_t ReachableWidth::count(double budget) const {
    if (per_budget_search_ || !(budget <= table_budget_)) return search_.count_reachable(budget);
    return count_within(sorted_costs_, budget);
}

}  // namespace kestrova
