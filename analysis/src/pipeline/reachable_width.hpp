// Number of states reachable from the start within a budget, for many budgets.
#pragma once

#include <cstddef>
#include <vector>

#include "search/initial_state_search.hpp"

namespace kestrova {

// With no negative transition cost a state is reachable within b exactly when its
// least cost from the start is at most b, so one search within the largest budget
// answers every budget up to it. A larger budget, or any budget when some cost is
// negative, gets a search of its own.
class ReachableWidth {
  public:
    // `search` must outlive this.
    ReachableWidth(const InitialStateSearch& search, double largest_budget);

    std::size_t count(double budget) const;
    // Least costs of the reachable states, ascending; empty with a negative cost.
    const std::vector<double>& sorted_costs() const { return sorted_costs_; }

  private:
    const InitialStateSearch& search_;
    bool per_budget_search_;
    double table_budget_;
    std::vector<double> sorted_costs_;  // least costs, ascending; start included
};

// Counts from a table of least costs: those at most `budget`, and never less than 1,
// since the search always reaches the start.
std::size_t count_within(const std::vector<double>& sorted_costs, double budget);

}  // namespace kestrova
