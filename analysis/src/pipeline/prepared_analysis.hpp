// The analysis split at the point where the budget first matters: everything
// before it (limits, validation, mode, alerts, the compiled graph, the geometric
// model) is prepared once; each budget then runs the reachability and the walk.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "geometry/polytope.hpp"
#include "geometry/volume_estimate.hpp"
#include "pipeline/engine_limits.hpp"
#include "pipeline/graph_buffers.hpp"
#include "pipeline/reachable_width.hpp"
#include "pipeline/run_control.hpp"
#include "result/result.hpp"
#include "scenario/schema.hpp"
#include "search/initial_state_search.hpp"

namespace kestrova {

class PreparedAnalysis {
  public:
    // With `least_costs_always`, the table of least costs is built in every mode
    // (budget questions need it); otherwise only where the walk uses it.
    // A stop asked by `control` leaves the preparation unusable: see stopped().
    PreparedAnalysis(const VibeSchema& schema, const EngineLimits& limits,
                     const RunControl* control, bool least_costs_always = false);

    // A preparation for one run at `budget`: the search stops at its effective
    // budget (other budgets still count right, by a search of their own, but
    // sorted_least_costs() covers only that budget), and the graphs are built
    // in `buffers`, which must outlive this and stay on the caller's thread.
    struct OneRun {
        std::optional<double> budget;
        GraphBuffers& buffers;
    };
    PreparedAnalysis(const VibeSchema& schema, const EngineLimits& limits,
                     const RunControl* control, OneRun one_run);
    PreparedAnalysis(const PreparedAnalysis&) = delete;
    PreparedAnalysis& operator=(const PreparedAnalysis&) = delete;

    bool stopped() const { return stopped_; }
    // The limit or validation message that ends every run, if any.
    const std::optional<std::string>& rejection() const { return rejection_; }
    double complexity_score() const { return score_; }
    ExecutionMode mode() const { return mode_; }
    std::size_t horizon() const { return horizon_; }
    bool has_negative_costs() const { return search_ && search_->has_negative_cost(); }

    // The budget a run uses: the given one, else the primary resource's initial,
    // else +infinity.
    double effective_budget(std::optional<double> budget) const {
        return budget ? *budget : default_budget_;
    }
    // Least costs of the reachable states, ascending (the start's 0.0 included);
    // empty when the scenario is rejected or has a negative cost.
    const std::vector<double>& sorted_least_costs() const;
    // Reachable states within `budget`, the start included.
    std::size_t count_reachable(double budget) const;

    // The whole result for one budget; nullopt when `control` stopped the run.
    std::optional<SimulationResult> run(std::optional<double> budget,
                                        const RunControl* control) const;

  private:
    // Everything but the graphs; false when the run ends before them.
    bool prepare_before_graph(const VibeSchema& schema, const EngineLimits& limits);
    // The graph compiled into `graph`, its search (built in `storage` when given),
    // the widths from one search up to `search_bound`, and the geometric model.
    void prepare_search(const VibeSchema& schema, const RunControl* control, StateGraph& graph,
                        reachability_detail::DenseGraph* storage, bool least_costs_always,
                        double search_bound);

    std::optional<std::string> rejection_;
    bool stopped_ = false;
    double score_ = 0.0;
    ExecutionMode mode_ = ExecutionMode::Discrete;
    std::size_t horizon_ = 0;
    std::vector<SystemAlert> alerts_;  // raised before the walk, in order
    double default_budget_ = 0.0;
    double goal_fraction_ = 0.0;
    std::vector<std::string> names_;
    PolytopeModel model_;
    std::optional<std::string> root_cause_;  // the nearest bound's variable
    EstimatorTables estimator_tables_;
    std::optional<InitialStateSearch> search_;
    std::optional<ReachableWidth> widths_;  // refers to *search_
};

}  // namespace kestrova

namespace kestrova {

// One whole analysis with the given limits; nullopt when `control` stopped it.
std::optional<SimulationResult> simulate_controlled(const VibeSchema& schema,
                                                    std::optional<double> budget,
                                                    const EngineLimits& limits,
                                                    const RunControl* control);

}  // namespace kestrova
