// Speed and memory of the local analysis pipeline `simulate`, with the
// per-step alternatives (one bounded search per step, one volume estimate per
// step) measured side by side in the same run. Prints medians.
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "bench_memory.hpp"
#include "bench_scenarios.hpp"
#include "bench_timing.hpp"
#include "compiler/compiler.hpp"
#include "compiler/compiler_graph.hpp"
#include "compiler/effects.hpp"
#include "geometry/polytope.hpp"
#include "geometry/volume_estimate.hpp"
#include "pipeline/reachable_width.hpp"
#include "pipeline/simulate.hpp"
#include "pipeline/timeline.hpp"
#include "result/result_writer.hpp"
#include "search/initial_state_search.hpp"
#include "search/reachability_engine.hpp"

namespace {

using namespace kestrova;
using namespace kestrova::bench;

// Two variables on 0..100 stepped by 10 under a hard cap: about a hundred states,
// a score far above the discrete threshold.
VibeSchema continuous_case() {
    const std::string vars =
        R"({"a":{"type":"float","initial":0,"min":0,"max":100,"discretization":1},)"
        R"("b":{"type":"float","initial":0,"min":0,"max":100,"discretization":1}})";
    // None of the actions has a precondition, so a -10 from a = 0 is limited only by the
    // variable's min of 0, and the steps never land between multiples of 10.
    const std::string actions = "[" + step_action("a", 10, 1, "") + "," +
                                step_action("b", 10, 2, "") + "," + step_action("a", -10, 1, "") +
                                "]";
    // Threshold constraints: a hard cap of a <= 70 and a soft floor of b >= 20.
    const std::string constraints =
        R"([{"type":"threshold","mode":"hard","variable":"a","operator":"lte","value":70},)"
        R"({"type":"threshold","mode":"soft","variable":"b","operator":"gte","value":20}])";
    return read(document(12, R"({"time":{"initial":30,"min":0}})", vars, actions, constraints));
}

// Two variables on 0..5 and three actions, horizon 6: Discrete, 36 states.
VibeSchema small_case() {
    const std::string vars =
        R"({"a":{"type":"int","initial":0,"min":0,"max":5,"discretization":1},)"
        R"("b":{"type":"int","initial":0,"min":0,"max":5,"discretization":1}})";
    // The "a > 0" precondition stops the decrement at a's min of 0. Costs of 1 and 2 draw on a
    // time budget of 12.
    const std::string actions = "[" + step_action("a", 1, 1, "") + "," +
                                step_action("b", 1, 2, "") + "," +
                                step_action("a", -1, 1, "a > 0") + "]";
    return read(document(6, R"({"time":{"initial":12,"min":0}})", vars, actions));
}

// Three variables on 0..9 (1000 states) but horizon 1: Discrete with the
// largest graph a discrete local run meets in practice.
VibeSchema discrete_grid_case() {
    // Each variable after the first gets a leading comma, since the comma is added only once vars
    // holds more than "{".
    std::string vars = "{";
    for (const char* name : {"a", "b", "c"}) {
        if (vars.size() > 1) vars += ",";
        vars.append("\"").append(name).append(
            R"(":{"type":"int","initial":0,"min":0,"max":9,"discretization":1})");
    }
    vars += "}";
    const std::string actions = "[" + step_action("a", 1, 1, "") + "," +
                                step_action("b", 1, 2, "") + "," + step_action("c", 1, 3, "") +
                                "," + step_action("a", -1, 1, "") + "]";
    // A horizon of 1 with a time budget of 40 keeps the run Discrete despite the 10 x 10 x 10
    // grid.
    return read(document(1, R"({"time":{"initial":40,"min":0}})", vars, actions));
}

// Width work of a discrete run: one least-cost table answering every step versus one
// bounded search per step (and one for W0), as a per-step walk would do.
void compare_widths(const char* name, const VibeSchema& schema, int runs) {
    // The search is built once, outside both timed bodies, so each timing covers only width work
    // over the same compiled graph and index.
    const InitialStateSearch search(compile_state_graph(schema));
    // The budget is the initial value of the first listed resource; every scenario here declares
    // only "time", so that is the one used.
    const double budget = schema.resources.front().second.initial;
    const std::size_t horizon = schema.time.horizon;
    // The counts summed into sink are printed as sink % 10, which gives every timed call a result
    // that reaches the output.
    std::size_t sink = 0;
    const double table = median_seconds(runs, [&] {
        // The table is built once per run and then answers horizon + 2 queries: one at the full
        // budget and one per step t = 0..horizon. For the small case, with horizon 6, that is 8
        // queries.
        const ReachableWidth widths(search, budget);
        sink += widths.count(budget);
        for (std::size_t t = 0; t <= horizon; ++t)
            sink += widths.count(step_budget(budget, t, horizon));
    });
    const double per_step = median_seconds(runs, [&] {
        sink += search.count_reachable(budget);
        // This path issues one bounded search at the full budget and one per step. Step budgets at
        // or below zero are skipped here, while the table path queries them anyway.
        for (std::size_t t = 0; t <= horizon; ++t) {
            const double b = step_budget(budget, t, horizon);
            if (b > 0) sink += search.count_reachable(b);
        }
    });
    // A ratio above 1 means the per-step searches took longer than building and querying the
    // table.
    std::printf("  %-28s widths: table %9.1f us   per-step search %9.1f us   ratio %.2fx  (%zu)\n",
                name, table * 1e6, per_step * 1e6, per_step / table, sink % 10);
}

// The pipeline's graph (compile_state_graph, searched from its initial state)
// beside the public state space and engine over it, measured in the same run.
void compare_compile_paths(const char* name, const VibeSchema& schema, int runs) {
    const double budget = schema.resources.front().second.initial;
    // The engine needs the start state as a hashed key of the initial variable values. The graph
    // path searches from the graph's own initial state and needs none.
    const std::string start = hash_state(get_initial_attributes(schema.variables));
    std::size_t sink = 0;
    const double space_path = median_seconds(runs, [&] {
        // Both timed bodies include compilation, so the ratio compares the whole paths of compile,
        // index and one search.
        const ReachabilityEngine engine(ScenarioCompiler::compile(schema));
        sink += engine.count_reachable(start, budget);
    });
    const double graph_path = median_seconds(runs, [&] {
        const InitialStateSearch search(compile_state_graph(schema));
        sink += search.count_reachable(budget);
    });
    std::printf(
        "  %-28s compile, index and one search: state space and engine %9.1f us   graph %9.1f "
        "us   ratio %.2fx  (%zu)\n",
        name, space_path * 1e6, graph_path * 1e6, space_path / graph_path, sink % 10);
}

// Where the time of one run goes, stage by stage.
void breakdown(const char* name, const VibeSchema& schema, int runs) {
    const double budget = schema.resources.front().second.initial;
    const double compile = median_seconds(runs, [&] { (void)compile_state_graph(schema); });
    // The graph is compiled once more outside timing, both for its state and transition counts in
    // the printout and for the search timed below.
    const StateGraph graph = compile_state_graph(schema);
    // Subtracting the compile-only median from this one gives the index cost. Both figures are
    // medians of separate runs, so under noise the difference can come out slightly off or even
    // negative.
    const double compile_and_index =
        median_seconds(runs, [&] { const InitialStateSearch s(compile_state_graph(schema)); });
    const InitialStateSearch search(graph);
    const double one_search = median_seconds(runs, [&] { (void)search.count_reachable(budget); });
    const double table = median_seconds(runs, [&] { ReachableWidth w(search, budget); });
    // The rest of the pipeline is whole minus compile_and_index, again a difference of two medians
    // rather than a direct measurement.
    const double whole = median_seconds(runs, [&] { (void)simulate(schema, std::nullopt); });
    std::printf(
        "  %-28s whole %9.1f us: compile %9.1f, search index %8.1f, rest of the pipeline %8.1f "
        "(one search %.1f, least-cost table %.1f; states %zu, transitions %zu)\n",
        name, whole * 1e6, compile * 1e6, (compile_and_index - compile) * 1e6,
        (whole - compile_and_index) * 1e6, one_search * 1e6, table * 1e6, graph.state_count,
        graph.transition_count());
}

}  // namespace

int main() {
    const VibeSchema worst = worst_case();
    // Each measurement runs in its own forked child, before any timing in this process, and
    // reports only the peak that its work adds over the child's starting peak.
    const long simulate_kib =
        child_peak_added_kib([&] { (void)write_result(simulate(worst, std::nullopt)); });
    const long compile_kib = child_peak_added_kib([&] { (void)compile_state_graph(worst); });
    const long space_kib =
        child_peak_added_kib([&] { const ReachabilityEngine e(ScenarioCompiler::compile(worst)); });
    // The result document of one full run is kept only so its size can be reported below.
    const std::string first = write_result(simulate(worst, std::nullopt));

    const VibeSchema continuous = continuous_case();
    const VibeSchema small = small_case();
    const VibeSchema grid = discrete_grid_case();

    std::printf("simulate (medians)\n");
    // For the two cases timed with median_timing, the thread CPU time is printed beside the wall
    // time.
    const Timing worst_t = median_timing(41, [&] { (void)simulate(worst, std::nullopt); });
    const double worst_compile = median_seconds(41, [&] { (void)compile_state_graph(worst); });
    const double continuous_t =
        median_seconds(401, [&] { (void)simulate(continuous, std::nullopt); });
    const Timing small_t = median_timing(4001, [&] { (void)simulate(small, std::nullopt); });
    const double grid_t = median_seconds(201, [&] { (void)simulate(grid, std::nullopt); });
    // Write time is derived rather than timed alone: the median of simulate plus write_result,
    // called with 5.0, minus the median wall time of simulate called with nullopt. Both medians
    // are over 4001 runs.
    const double write_t =
        median_seconds(4001, [&] { (void)write_result(simulate(small, 5.0)); }) - small_t.wall;

    // The percentage is worst_compile / worst_t.wall x 100. For example, 1.2 ms of compile in a
    // 3.0 ms run prints 40 %.
    std::printf(
        "  worst local case (5 vars, H 12, 8 actions, limit reached): %8.3f ms  "
        "(target <= 5 ms; thread CPU %.3f ms; compile alone %.3f ms = %.0f %%)\n",
        worst_t.wall * 1e3, worst_t.cpu * 1e3, worst_compile * 1e3,
        100.0 * worst_compile / worst_t.wall);
    std::printf(
        "  continuous-mode scenario:                                  %8.3f ms  "
        "(target <= 1 ms)\n",
        continuous_t * 1e3);
    std::printf(
        "  small scenario (2 vars, 3 actions, H 6):                   %8.2f us  "
        "(target <= 30 us; thread CPU %.2f us)\n",
        small_t.wall * 1e6, small_t.cpu * 1e6);
    std::printf("  discrete 1000-state grid (3 vars, H 1):                    %8.3f ms\n",
                grid_t * 1e3);
    std::printf("  writing the small result document:                         %8.2f us\n",
                write_t * 1e6);
    // KiB divided by 1024 gives MiB. A child that reports nothing yields -1 KiB, which prints as
    // -0.00 MiB.
    std::printf(
        "  worst case peak memory added: %.2f MiB (target <= 16 MiB); graph compile alone %.2f "
        "MiB; the public state space and its engine %.2f MiB; document %zu bytes\n",
        simulate_kib / 1024.0, compile_kib / 1024.0, space_kib / 1024.0, first.size());
    std::printf("breakdown (medians)\n");
    breakdown("worst local case", worst, 21);
    breakdown("continuous scenario", continuous, 201);
    breakdown("small scenario", small, 2001);

    std::printf("side by side\n");
    compare_compile_paths("worst local case", worst, 21);
    compare_compile_paths("small scenario", small, 2001);
    compare_widths("small scenario", small, 4001);
    compare_widths("discrete 1000-state grid", grid, 201);
    {
        // The names match the two variables a and b of continuous_case. The polytope and estimator
        // tables are built once, outside timing, so only estimate_volume is timed.
        const std::vector<std::string> names{"a", "b"};
        const PolytopeModel model =
            build_polytope(names, continuous.variables, continuous.constraints);
        const EstimatorTables tables = make_estimator_tables(continuous.variables);
        // Only a single estimate is measured. The per-step figure is that median times 12, the
        // scenario's horizon, so the printed ratio is always 12.00.
        const double once =
            median_seconds(101, [&] { (void)estimate_volume(model.planes, tables, names); });
        std::printf(
            "  %-28s estimate: once %9.1f us   once per step (x12) %9.1f us   ratio %.2fx\n",
            "continuous scenario", once * 1e6, 12 * once * 1e6, 12.0);
    }
    return 0;
}
