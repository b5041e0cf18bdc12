#include "pipeline/budget_queries.hpp"

#include <cmath>
#include <limits>

#include "pipeline/reachable_width.hpp"
#include "pipeline/timeline.hpp"

namespace kestrova {

namespace {

// The width of a step whose budget is b, exactly as the walk finds it.
std::size_t width_for_step_budget(const PreparedAnalysis& prepared, double b) {
    if (b <= 0) return 0;
    return count_within(prepared.sorted_least_costs(), b);
}

// Enough to cross the rounding gap of one division and one multiplication, and,
// for a subnormal step budget, the gap that the factor's size makes.
constexpr int kMaxNudges = 4096;

}  // namespace

std::size_t width_at_step(const PreparedAnalysis& prepared, std::optional<double> budget,
                          std::size_t t) {
    const double b = step_budget(prepared.effective_budget(budget), t, prepared.horizon());
    return width_for_step_budget(prepared, b);
}

std::optional<double> smallest_budget_for(const PreparedAnalysis& prepared, std::size_t width,
                                          std::size_t t) {
    const std::vector<double>& costs = prepared.sorted_least_costs();
    const std::size_t horizon = prepared.horizon();
    if (width == 0 || width > costs.size()) return std::nullopt;
    if (horizon > 0 && t >= horizon) return std::nullopt;

    const double factor =
        horizon == 0 ? 1.0 : 1.0 - static_cast<double>(t) / static_cast<double>(horizon);
    const auto enough = [&](double budget) {
        return width_for_step_budget(prepared, step_budget(budget, t, horizon)) >= width;
    };
    // A step needs a budget above 0 to open anything, so the least cost 0.0 of
    // the start asks for the smallest positive step budget.
    const double cost = costs[width - 1];
    double budget = (cost > 0 ? cost : std::numeric_limits<double>::denorm_min()) / factor;
    constexpr double kUp = std::numeric_limits<double>::infinity();
    for (int i = 0; i < kMaxNudges && !enough(budget); ++i) budget = std::nextafter(budget, kUp);
    for (int i = 0; i < kMaxNudges && budget > 0; ++i) {
        const double lower = std::nextafter(budget, -kUp);
        if (!enough(lower)) break;
        budget = lower;
    }
    if (!enough(budget)) return std::nullopt;
    return budget;
}

}  // namespace kestrova
