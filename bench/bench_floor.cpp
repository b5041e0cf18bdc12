// The floor under the local pipeline: two scenarios that reach the expansion
// limit, compiled by hand, against `simulate` on the same scenarios in the same
// process, one after the other. The hand-compiled version does the same work
// (the same breadth-first expansion to the same states and transitions, one
// least-cost search, and for the Continuous case one 10000-sample estimate)
// with none of the general machinery: fixed slots, the actions as code, a flat
// open-addressing table keyed by the values' four-decimal integers, edges
// written straight into compressed rows, and buffers sized once from the known
// bounds. Prints the medians, their ratio (pipeline / floor) and peak memory.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench_memory.hpp"
#include "bench_scenarios.hpp"
#include "bench_timing.hpp"
#include "compiler/compiler_graph.hpp"
#include "geometry/volume_estimate.hpp"
#include "pipeline/simulate.hpp"
#include "search/initial_state_search.hpp"

namespace {

using namespace kestrova;
using namespace kestrova::bench;

constexpr std::size_t kVariables = 5;
constexpr std::size_t kActions = 8;
constexpr std::size_t kExpansionLimit = 5000;
constexpr std::size_t kMaxExpanded = kExpansionLimit - 1;
constexpr std::size_t kMaxEdges = kMaxExpanded * kActions;
constexpr std::size_t kMaxStates = 1 + kMaxEdges;
constexpr unsigned kBucketBits = 17;  // 131072 buckets: load at most 0.31
constexpr std::size_t kSamples = 10000;
constexpr double kBudget = 40.0;  // both scenarios' resource "time" starts at 40
constexpr std::size_t kHorizon = 12;

using Values = std::array<double, kVariables>;

// The four-decimal integer of a value (its identifier text without the point).
// Exact for the whole numbers these scenarios reach.
std::int64_t fixed4(double v) {
    return static_cast<std::int64_t>(std::nearbyint(v * 10000.0));
}

// Snapping with discretization 1, then clamping (the larger of v and min
// takes min for NaN and for a tie, so -0.0 against 0 gives 0).
double snap_open(double v) {
    v = std::round(v);
    return v > 0.0 ? v : 0.0;
}
double snap_clamp(double v, double hi) {
    v = snap_open(v);
    return v < hi ? v : hi;
}

// The worst local case's eight actions on a..e, each on 0..9.
struct WorstCase {
    static double digit(double v) { return snap_clamp(v, 9.0); }
    template <class Emit>
    static void steps(const double* v, Emit&& emit) {
        if (v[0] < 9) emit(0, digit(v[0] + 1), 1.0);
        if (v[0] > 0) emit(0, digit(v[0] - 1), 1.0);
        if (v[1] < 9) emit(1, digit(v[1] + 1), 2.0);
        if (v[1] > 0 && v[0] > 0) emit(1, digit(v[1] - 1), 1.0);
        emit(2, digit(v[2] + 1), 3.0);
        if (v[3] <= 8) emit(3, digit(v[3] + 1), 1.0);
        emit(4, digit(v[4] + 1), 2.0);
        if (v[2] >= 2) emit(2, digit(v[2] - 2), 1.0);
    }
};

// The Discrete case's eight actions: a is open above, b..e are 0..1 switches.
struct DiscreteCase {
    static double flag(double v) { return snap_clamp(v, 1.0); }
    template <class Emit>
    static void steps(const double* v, Emit&& emit) {
        emit(0, snap_open(v[0] + 1), 1.0);
        if (v[1] > 0) emit(0, snap_open(v[0] + 3), 2.0);
        if (v[0] > 0) emit(0, snap_open(v[0] - 1), 1.0);
        if (v[1] < 1) emit(1, flag(v[1] + 1), 1.0);
        if (v[1] > 0 && v[2] > 0) emit(1, flag(v[1] - 1), 2.0);
        emit(2, flag(v[2] + 1), 3.0);
        emit(3, flag(v[3] + 1), 1.0);
        if (v[0] >= 5) emit(4, flag(v[4] + 1), 2.0);
    }
};

struct HeapEntry {
    double cost;
    std::uint32_t node;
};

// Every buffer, sized once from the bounds and reused by every run.
struct FloorWork {
    std::vector<double> values = std::vector<double>(kMaxStates * kVariables);
    std::vector<std::int64_t> keys = std::vector<std::int64_t>(kMaxStates * kVariables);
    std::vector<std::uint32_t> buckets = std::vector<std::uint32_t>(std::size_t{1} << kBucketBits);
    std::vector<std::uint32_t> bucket_of = std::vector<std::uint32_t>(kMaxStates);
    std::vector<std::uint32_t> row_begin = std::vector<std::uint32_t>(kMaxStates + 1);
    std::vector<std::uint32_t> targets = std::vector<std::uint32_t>(kMaxEdges);
    std::vector<double> weights = std::vector<double>(kMaxEdges);
    std::vector<double> cost = std::vector<double>(kMaxStates);
    std::vector<std::uint8_t> settled = std::vector<std::uint8_t>(kMaxStates);
    std::vector<double> settled_costs = std::vector<double>(kMaxStates);
    std::vector<HeapEntry> heap = std::vector<HeapEntry>(kMaxEdges + 1);
    std::size_t states = 0;
    std::size_t edges = 0;
};

// Fixed-size copies as plain loops: the compiler unrolls them, where a
// library copy may become a call per state.
template <class T>
void copy_slots(const T* from, T* to) {
    for (std::size_t j = 0; j < kVariables; ++j) to[j] = from[j];
}

std::uint32_t bucket_for(const std::int64_t* key) {
    std::uint64_t h = 0;
    for (std::size_t j = 0; j < kVariables; ++j)
        h = (h ^ static_cast<std::uint64_t>(key[j])) * 0x9E3779B97F4A7C15ULL;
    return static_cast<std::uint32_t>(h >> (64 - kBucketBits));
}

// The state with these values (key), added when new.
std::uint32_t intern(FloorWork& w, const double* values, const std::int64_t* key) {
    constexpr std::uint32_t mask = (1U << kBucketBits) - 1;
    std::uint32_t b = bucket_for(key);
    for (; w.buckets[b] != 0; b = (b + 1) & mask) {
        const std::uint32_t state = w.buckets[b] - 1;
        const std::int64_t* known = &w.keys[state * kVariables];
        if (std::equal(key, key + kVariables, known)) return state;
    }
    const auto state = static_cast<std::uint32_t>(w.states++);
    w.buckets[b] = state + 1;
    w.bucket_of[state] = b;
    copy_slots(values, &w.values[state * kVariables]);
    copy_slots(key, &w.keys[state * kVariables]);
    return state;
}

// Breadth-first expansion: states are queued in discovery order while fewer
// than 5000 are known, so the queue is the states 0 .. 4998 in order.
template <class Case>
void compile(FloorWork& w) {
    for (std::size_t s = 0; s < w.states; ++s) w.buckets[w.bucket_of[s]] = 0;
    w.states = 0;
    w.edges = 0;
    const Values initial{};
    std::array<std::int64_t, kVariables> key{};
    for (std::size_t j = 0; j < kVariables; ++j) key[j] = fixed4(initial[j]);
    intern(w, initial.data(), key.data());

    Values next;
    std::size_t s = 0;
    for (; s < w.states && s < kMaxExpanded; ++s) {
        w.row_begin[s] = static_cast<std::uint32_t>(w.edges);
        const double* v = &w.values[s * kVariables];
        copy_slots(&w.keys[s * kVariables], key.data());
        copy_slots(v, next.data());
        Case::steps(v, [&](std::size_t slot, double value, double cost) {
            const std::int64_t old_key = key[slot];
            key[slot] = fixed4(value);
            next[slot] = value;
            w.targets[w.edges] = intern(w, next.data(), key.data());
            w.weights[w.edges] = cost;
            ++w.edges;
            key[slot] = old_key;
            next[slot] = v[slot];
        });
    }
    for (; s <= w.states; ++s) w.row_begin[s] = static_cast<std::uint32_t>(w.edges);
}

void push(HeapEntry* heap, std::size_t& size, HeapEntry entry) {
    std::size_t i = size++;
    while (i > 0) {
        const std::size_t parent = (i - 1) / 2;
        if (!(entry.cost < heap[parent].cost)) break;
        heap[i] = heap[parent];
        i = parent;
    }
    heap[i] = entry;
}

HeapEntry pop(HeapEntry* heap, std::size_t& size) {
    const HeapEntry top = heap[0];
    const HeapEntry last = heap[--size];
    std::size_t i = 0;
    for (std::size_t child = 1; child < size; child = 2 * i + 1) {
        if (child + 1 < size && heap[child + 1].cost < heap[child].cost) ++child;
        if (!(heap[child].cost < last.cost)) break;
        heap[i] = heap[child];
        i = child;
    }
    if (size > 0) heap[i] = last;
    return top;
}

// One least-cost search from the initial state; a state is settled once, and
// the settled costs come out ascending. Returns the number of states reached.
std::size_t search(FloorWork& w, double budget) {
    std::fill_n(w.cost.begin(), w.states, std::numeric_limits<double>::infinity());
    std::fill_n(w.settled.begin(), w.states, std::uint8_t{0});
    HeapEntry* heap = w.heap.data();
    std::size_t size = 0;
    std::size_t reached = 0;
    w.cost[0] = 0.0;
    push(heap, size, {0.0, 0});
    while (size > 0) {
        const HeapEntry entry = pop(heap, size);
        const std::uint32_t u = entry.node;
        if (w.settled[u]) continue;
        w.settled[u] = 1;
        w.settled_costs[reached++] = entry.cost;
        for (std::uint32_t e = w.row_begin[u]; e < w.row_begin[u + 1]; ++e) {
            const std::uint32_t v = w.targets[e];
            const double reach = entry.cost + w.weights[e];
            if (!(reach <= budget) || w.settled[v] || w.cost[v] <= reach) continue;
            w.cost[v] = reach;
            push(heap, size, {reach, v});
        }
    }
    return reached;
}

struct Estimate {
    double estimate = 0.0;
    double half_width = 0.0;
};

// The worst case's estimate: five axes on [0, 9] with one lower and one upper
// plane each, discretization 1. Like the pipeline, a sample stops at its first
// coordinate outside and skips the draws of the rest, and the draw's scaling
// is folded into the width (9 * 2^-64 is exact).
Estimate estimate_digits() {
    constexpr double lo = 0.0;
    constexpr double width = 9.0;
    constexpr double draw_width = width * 0x1p-64;
    double box = 1.0;
    for (std::size_t j = 0; j < kVariables; ++j) box *= width;
    std::array<UnitLcg::Jump, kVariables> rest;
    for (std::size_t j = 0; j < kVariables; ++j) rest[j] = UnitLcg::jump_of(kVariables - 1 - j);
    UnitLcg random(kVolumeSeed);
    std::size_t hits = 0;
    for (std::size_t sample = 0; sample < kSamples; ++sample) {
        std::size_t j = 0;
        for (; j < kVariables; ++j) {
            const double xj = lo + UnitLcg::nearest_double(random.advance()) * draw_width;
            if (-xj > -lo || xj > lo + width) break;
        }
        if (j == kVariables) {
            ++hits;
        } else {
            random.skip(rest[j]);
        }
    }
    const double f = static_cast<double>(hits) / static_cast<double>(kSamples);
    const double cell = 1.0;
    return {(box * f) / cell,
            std::sqrt(f * (1 - f) / static_cast<double>(kSamples)) * 1.96 * (box / cell)};
}

struct FloorAnswer {
    std::size_t states = 0;
    std::size_t transitions = 0;
    std::size_t initial_width = 0;
    std::vector<std::size_t> step_widths;  // Discrete case
    Estimate estimate;                     // Continuous case
};

double step_budget(std::size_t t) {
    return kBudget * (1.0 - static_cast<double>(t) / static_cast<double>(kHorizon));
}

// Continuous: compile, one search for the initial width, one estimate.
std::size_t worst_floor(FloorWork& w, Estimate& estimate) {
    compile<WorstCase>(w);
    const std::size_t width = search(w, kBudget);
    estimate = estimate_digits();
    return width;
}

// Discrete: compile, one search within the full budget, then every step's
// width counted from the ascending settled costs.
std::size_t discrete_floor(FloorWork& w, std::array<std::size_t, kHorizon + 1>& widths) {
    compile<DiscreteCase>(w);
    const std::size_t reached = search(w, kBudget);
    const double* costs = w.settled_costs.data();
    for (std::size_t t = 0; t <= kHorizon; ++t) {
        const double b = step_budget(t);
        widths[t] =
            b <= 0 ? 0
                   : static_cast<std::size_t>(std::upper_bound(costs, costs + reached, b) - costs);
    }
    return reached;
}

// The pipeline's own compile and search, for the comparison of counts.
void check_counts(const char* name, const VibeSchema& schema, const FloorWork& w,
                  std::size_t floor_width) {
    const StateGraph graph = compile_state_graph(schema);
    const std::size_t width = InitialStateSearch(graph).count_reachable(kBudget);
    if (graph.state_count != w.states || graph.transition_count() != w.edges ||
        width != floor_width) {
        std::fprintf(stderr,
                     "%s: the floor does other work: states %zu / %zu, transitions %zu / %zu, "
                     "reached %zu / %zu (pipeline / floor)\n",
                     name, graph.state_count, w.states, graph.transition_count(), w.edges, width,
                     floor_width);
        std::exit(1);
    }
}

void fail_if(bool wrong, const char* what) {
    if (!wrong) return;
    std::fprintf(stderr, "the floor's %s differs from the pipeline's\n", what);
    std::exit(1);
}

void report(const char* name, const Timing& pipeline, const Timing& floor, long pipeline_kib,
            long floor_kib, const FloorWork& w, std::size_t width) {
    // On a loaded machine the wall clock also counts time the thread waited for
    // a core; the thread CPU ratio does not.
    std::printf(
        "  %-34s pipeline %8.3f ms   floor %8.3f ms   ratio %.2fx (target <= 1.25x)   (thread CPU "
        "%.3f / %.3f ms, ratio %.2fx)\n",
        name, pipeline.wall * 1e3, floor.wall * 1e3, pipeline.wall / floor.wall, pipeline.cpu * 1e3,
        floor.cpu * 1e3, pipeline.cpu / floor.cpu);
    std::printf(
        "  %-34s peak memory added: pipeline %.2f MiB (target <= 16 MiB), floor %.2f MiB; %zu "
        "states, %zu transitions, %zu reached\n",
        "", pipeline_kib / 1024.0, floor_kib / 1024.0, w.states, w.edges, width);
}

// Pipeline and floor alternate, so both meet the same machine load.
template <class Pipeline, class Floor>
std::pair<Timing, Timing> side_by_side(int runs, Pipeline&& pipeline, Floor&& floor) {
    std::vector<double> wall[2];
    std::vector<double> cpu[2];
    for (int i = 0; i < runs; ++i) {
        for (int which = 0; which < 2; ++which) {
            const double cpu_start = thread_cpu_seconds();
            wall[which].push_back(which == 0 ? seconds(pipeline) : seconds(floor));
            cpu[which].push_back(thread_cpu_seconds() - cpu_start);
        }
    }
    return {{median(wall[0]), median(cpu[0])}, {median(wall[1]), median(cpu[1])}};
}

}  // namespace

int main() {
    const VibeSchema worst = worst_case();
    const VibeSchema discrete = discrete_limit_case();

    // Peak memory first, in fresh children, before this process holds anything.
    const long worst_pipeline_kib =
        child_peak_added_kib([&] { (void)simulate(worst, std::nullopt); });
    const long discrete_pipeline_kib =
        child_peak_added_kib([&] { (void)simulate(discrete, std::nullopt); });
    const long worst_floor_kib = child_peak_added_kib([] {
        FloorWork w;
        Estimate e;
        (void)worst_floor(w, e);
    });
    const long discrete_floor_kib = child_peak_added_kib([] {
        FloorWork w;
        std::array<std::size_t, kHorizon + 1> widths{};
        (void)discrete_floor(w, widths);
    });

    FloorWork w;
    std::size_t sink = 0;

    // The same work: the pipeline's states, transitions, widths and estimate.
    Estimate estimate;
    const std::size_t worst_width = worst_floor(w, estimate);
    check_counts("worst local case", worst, w, worst_width);
    const SimulationResult worst_result = simulate(worst, std::nullopt);
    fail_if(
        worst_result.timeline.size() != kHorizon + 1 ||
            worst_result.timeline[0].future_width != static_cast<std::size_t>(estimate.estimate) ||
            worst_result.error_bounds.epsilon != std::max(0.15, estimate.half_width),
        "estimate");

    std::printf("floor: hand-compiled against the pipeline, side by side (medians)\n");
    const auto [worst_pipeline, worst_floor_t] = side_by_side(
        41, [&] { sink += simulate(worst, std::nullopt).timeline.size(); },
        [&] {
            Estimate e;
            sink += worst_floor(w, e);
        });
    report("worst local case (Continuous)", worst_pipeline, worst_floor_t, worst_pipeline_kib,
           worst_floor_kib, w, worst_width);

    std::array<std::size_t, kHorizon + 1> widths{};
    const std::size_t discrete_width = discrete_floor(w, widths);
    check_counts("discrete case", discrete, w, discrete_width);
    const SimulationResult discrete_result = simulate(discrete, std::nullopt);
    fail_if(discrete_result.calculation_mode != ExecutionMode::Discrete, "mode");
    for (std::size_t t = 0; t <= kHorizon; ++t)
        fail_if(discrete_result.timeline.at(t).future_width != widths[t], "step widths");

    const auto [discrete_pipeline, discrete_floor_t] = side_by_side(
        41, [&] { sink += simulate(discrete, std::nullopt).timeline.size(); },
        [&] { sink += discrete_floor(w, widths); });
    report("Discrete case at the expansion limit", discrete_pipeline, discrete_floor_t,
           discrete_pipeline_kib, discrete_floor_kib, w, discrete_width);
    std::printf("  (%zu)\n", sink % 10);
    return 0;
}
