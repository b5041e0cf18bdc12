#include "pipeline/prepared_analysis.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "compiler/compiler.hpp"
#include "compiler/compiler_graph.hpp"
#include "compiler/effects.hpp"
#include "memory/reused_buffers.hpp"
#include "pipeline/schema_checks.hpp"
#include "pipeline/temporal.hpp"
#include "pipeline/temporal_alert.hpp"
#include "pipeline/timeline.hpp"
#include "result/result_names.hpp"
#include "scenario/operator_comparison.hpp"
#include "search/computability.hpp"
#include "text/message_format.hpp"

namespace kestrova {

namespace {

struct ModeSeed {
    double epsilon;
    double confidence;
    TrustLevel trust;
};

ModeSeed seed_for(ExecutionMode mode) {
    switch (mode) {
        case ExecutionMode::Discrete:
            return {0.0, 1.0, TrustLevel::High};
        case ExecutionMode::Hybrid:
            return {0.05, 0.99, TrustLevel::Medium};
        case ExecutionMode::Continuous:
            return {0.15, 0.95, TrustLevel::Low};
    }
    return {0.0, 1.0, TrustLevel::High};
}

SimulationResult rejection_result(const std::string& message) {
    SimulationResult r;
    r.point_of_no_return = 0;
    r.verdict = "invalid_schema";
    r.recommendation = "Schema error: " + message;
    r.calculation_mode = ExecutionMode::Discrete;
    r.trust_level = TrustLevel::High;
    r.error_bounds = {0.0, 1.0};
    return r;
}

double default_budget(const VibeSchema& schema) {
    if (!schema.resources.empty()) return schema.resources.front().second.initial;
    return std::numeric_limits<double>::infinity();
}

bool condition_holds(const AttributeMap& attributes, const GoalCondition& c) {
    auto it = attributes.find(c.variable);
    if (it == attributes.end() || !it->second.is_number()) return false;
    const double a = it->second.as_double();
    return compare_numbers(compare_op(c.op), a, c.value);
}

double goal_fraction(const GoalDefinition& goal, const AttributeMap& initial) {
    if (goal.conditions.empty()) return 1.0;
    const auto held =
        std::count_if(goal.conditions.begin(), goal.conditions.end(),
                      [&](const GoalCondition& c) { return condition_holds(initial, c); });
    return static_cast<double>(held) / static_cast<double>(goal.conditions.size());
}

std::vector<std::string> sorted_variable_names(const NamedMap<VariableDefinition>& variables) {
    std::vector<std::string> names;
    names.reserve(variables.size());
    for (const auto& entry : variables) names.push_back(entry.first);
    std::sort(names.begin(), names.end());
    return names;
}

SystemAlert high_complexity_alert(double score, ExecutionMode mode) {
    return {"high_complexity",
            "Performance Scaling Activated: Transitioning to geometric volume estimation (T21).",
            "Complexity score (" + one_decimal(score) + ") exceeds discrete threshold (" +
                message_number(kDiscreteThreshold) + "). Switched to " +
                std::string(execution_mode_name(mode)) +
                " mode to preserve strategic intelligence performance."};
}

const std::vector<double> kNoCosts;

}  // namespace

PreparedAnalysis::PreparedAnalysis(const VibeSchema& schema, const EngineLimits& limits,
                                   const RunControl* control, bool least_costs_always) {
    if (!prepare_before_graph(schema, limits)) return;
    StateGraph graph;
    prepare_search(schema, control, graph, nullptr, least_costs_always,
                   std::numeric_limits<double>::infinity());
}

PreparedAnalysis::PreparedAnalysis(const VibeSchema& schema, const EngineLimits& limits,
                                   const RunControl* control, OneRun one_run) {
    if (!prepare_before_graph(schema, limits)) return;
    prepare_search(schema, control, one_run.buffers.compiled, &one_run.buffers.searched,
                   /*least_costs_always=*/false, effective_budget(one_run.budget));
}

bool PreparedAnalysis::prepare_before_graph(const VibeSchema& schema, const EngineLimits& limits) {
    horizon_ = schema.time.horizon;
    rejection_ = limit_message(schema, limits);
    if (rejection_) return false;
    // Known before validation, so a rejected scenario still tells its mode.
    score_ = kestrova::complexity_score(schema);
    mode_ = mode_for_score(score_);
    rejection_ = validate_schema(schema);
    if (rejection_) return false;

    for (const AssumptionViolation& v : check_assumptions(schema)) {
        if (v.critical) {
            alerts_.push_back({"unsound_system", v.assumption, v.explanation});
            break;
        }
    }
    if (mode_ != ExecutionMode::Discrete) alerts_.push_back(high_complexity_alert(score_, mode_));
    default_budget_ = default_budget(schema);
    return true;
}

void PreparedAnalysis::prepare_search(const VibeSchema& schema, const RunControl* control,
                                      StateGraph& graph, reachability_detail::DenseGraph* storage,
                                      bool least_costs_always, double search_bound) {
    // Only the number of states reachable from the start is wanted, so the
    // scenario compiles to the bare graph; its initial state is the start.
    compile_state_graph(schema, IdentifierRanks::WhenSomeCostIsNegative, graph, control);
    if (must_stop(control)) {
        stopped_ = true;
        return;
    }
    if (storage != nullptr) {
        search_.emplace(graph, *storage);
    } else {
        search_.emplace(graph);
    }
    goal_fraction_ = goal_fraction(schema.goal, get_initial_attributes(schema.variables));
    names_ = sorted_variable_names(schema.variables);
    model_ = build_polytope(names_, schema.variables, schema.constraints);
    estimator_tables_ = make_estimator_tables(schema.variables);
    if (!model_.names.empty() && !model_.planes.empty())
        root_cause_ = nearest_bound_variable(model_);
    // Continuous mode needs one width only; the other modes need one per step,
    // and a run's steps never ask for more than its budget.
    if (least_costs_always || mode_ != ExecutionMode::Continuous)
        widths_.emplace(*search_, search_bound);
}

const std::vector<double>& PreparedAnalysis::sorted_least_costs() const {
    return widths_ ? widths_->sorted_costs() : kNoCosts;
}

std::size_t PreparedAnalysis::count_reachable(double budget) const {
    return widths_ ? widths_->count(budget) : search_->count_reachable(budget);
}

std::optional<SimulationResult> PreparedAnalysis::run(std::optional<double> budget,
                                                      const RunControl* control) const {
    if (rejection_) return rejection_result(*rejection_);
    if (stopped_ || must_stop(control)) return std::nullopt;

    const double b = effective_budget(budget);
    const std::size_t initial_width = count_reachable(b);
    const ModeSeed seed = seed_for(mode_);

    TimelineInputs in;
    in.budget = b;
    in.horizon = horizon_;
    in.mode = mode_;
    in.initial_width = initial_width;
    in.goal_fraction = goal_fraction_;
    in.thickness = polytope_thickness(model_);
    in.geometric_ratio = geometric_ratio(model_);
    in.seed_epsilon = seed.epsilon;
    in.seed_confidence = seed.confidence;
    in.initial_trust = seed.trust;
    in.has_variables = !model_.names.empty();
    if (in.has_variables && !model_.planes.empty()) in.root_cause = root_cause_;
    in.control = control;

    StepWidthSources sources;
    sources.reachable_width = [&](double step) { return count_reachable(step); };
    sources.volume_estimate = [&] {
        return estimate_volume(model_.planes, estimator_tables_, names_);
    };
    TimelineWalk walk = walk_timeline(in, sources);
    if (must_stop(control)) return std::nullopt;

    SimulationResult result;
    result.alerts = alerts_;
    TemporalFinding temporal =
        temporal_finding(TemporalConsistencyChecker::full_report(walk.widths));
    if (temporal.alert) result.alerts.push_back(std::move(*temporal.alert));
    Verdict verdict = verdict_for(initial_width);

    result.timeline = std::move(walk.steps);
    result.point_of_no_return = walk.point_of_no_return;
    result.goal_reached_at = walk.goal_reached_at;
    result.is_approximate = mode_ == ExecutionMode::Continuous;
    result.verdict = std::move(verdict.word) + temporal.verdict_suffix;
    result.recommendation = std::move(verdict.recommendation);
    result.calculation_mode = mode_;
    result.trust_level = walk.trust_level;
    result.error_bounds = walk.error_bounds;
    result.sensitivity_report = std::move(walk.sensitivity);
    return result;
}

std::optional<SimulationResult> simulate_controlled(const VibeSchema& schema,
                                                    std::optional<double> budget,
                                                    const EngineLimits& limits,
                                                    const RunControl* control) {
    // The graphs' buffers stay with the thread for its next run; the
    // preparation that borrows them lives for this run only.
    const ReusedBuffers<GraphBuffers> buffers;
    const PreparedAnalysis prepared(schema, limits, control,
                                    PreparedAnalysis::OneRun{budget, *buffers});
    return prepared.run(budget, control);
}

}  // namespace kestrova
