#include "search/least_cost_search.hpp"

#include <cstddef>

#include "memory/reused_buffers.hpp"
#include "memory/work_vector.hpp"

namespace kestrova::reachability_detail {

namespace {

struct QueueEntry {
    double cost;
    std::uint32_t node;
};

// The entry to take first: the lowest cost, then the greatest node. Queued
// costs are never NaN, and a node is queued again only at a lower cost, so
// this orders all entries strictly and any correct heap pops them alike.
struct ByCostThenNode {
    static bool taken_first(const QueueEntry& a, const QueueEntry& b) {
        if (a.cost != b.cost) return a.cost < b.cost;
        return a.node > b.node;
    }
};

// With no negative cost the order among equally cheap entries changes neither
// which nodes are reached nor their least costs, so counting needs no more.
struct ByCost {
    static bool taken_first(const QueueEntry& a, const QueueEntry& b) { return a.cost < b.cost; }
};

// A binary heap with the entry to take first on top, in an array sized once
// for every entry a search can push: each settled node relaxes each of its
// edges once, so a search pushes at most one entry per edge, and the start.
template <class Order>
class Queue {
  public:
    Queue(WorkVector<QueueEntry>& heap, std::size_t capacity) {
        if (heap.size() < capacity) heap.resize(capacity);
        heap_ = heap.data();
    }

    bool empty() const { return size_ == 0; }

    void push(QueueEntry entry) {
        std::size_t i = size_++;
        while (i > 0) {
            const std::size_t parent = (i - 1) / 2;
            if (!Order::taken_first(entry, heap_[parent])) break;
            heap_[i] = heap_[parent];
            i = parent;
        }
        heap_[i] = entry;
    }

    QueueEntry pop() {
        const QueueEntry top = heap_[0];
        const QueueEntry last = heap_[--size_];
        const std::size_t n = size_;
        if (n == 0) return top;
        std::size_t i = 0;
        for (std::size_t child = 1; child < n; child = 2 * i + 1) {
            if (child + 1 < n && Order::taken_first(heap_[child + 1], heap_[child])) ++child;
            if (!Order::taken_first(heap_[child], last)) break;
            heap_[i] = heap_[child];
            i = child;
        }
        heap_[i] = last;
        return top;
    }

  private:
    QueueEntry* heap_ = nullptr;
    std::size_t size_ = 0;
};

enum class Mark : std::uint8_t { Unseen, Queued, Settled };

// One search's working arrays, reused by the next search on the same thread.
struct SearchBuffers {
    std::vector<double> cost;
    std::vector<std::uint32_t> parent;
    std::vector<Mark> mark;
    WorkVector<QueueEntry> heap;

    std::size_t retained_bytes() const {
        return capacity_bytes(cost) + capacity_bytes(parent) + capacity_bytes(mark) +
               capacity_bytes(heap);
    }
    void release() { *this = SearchBuffers{}; }
};

// The search, calling on_settle(node, cost) for every reached node in the
// order it leaves the queue. `parent` is filled when given.
template <class Order, class OnSettle>
void search(const GraphRows& graph, std::uint32_t start, double budget, SearchBuffers& buffers,
            std::uint32_t* parent, OnSettle&& on_settle) {
    const std::size_t n = graph.size();
    buffers.cost.resize(n);
    buffers.mark.assign(n, Mark::Unseen);
    double* cost = buffers.cost.data();
    Mark* mark = buffers.mark.data();
    Queue<Order> queue(buffers.heap, graph.row_begin[n] + 1);
    const std::size_t* row_begin = graph.row_begin;
    const std::uint32_t* targets = graph.targets;
    const double* weights = graph.weights;

    // The start is reached whatever the budget, even a negative or NaN one.
    cost[start] = 0.0;
    if (parent) parent[start] = start;
    mark[start] = Mark::Queued;
    queue.push({0.0, start});

    while (!queue.empty()) {
        const QueueEntry entry = queue.pop();
        const std::uint32_t u = entry.node;
        // A node leaves the queue once: its first entry out carries its least
        // cost, any later entry is outdated. With costs of zero or more this is
        // the usual outdated-entry test. With a negative cost it is what makes
        // the search end: a settled node is never improved again (relaxations
        // toward it are ignored below), so a negative cycle cannot loop forever.
        if (mark[u] == Mark::Settled) continue;
        mark[u] = Mark::Settled;
        const double c = entry.cost;
        on_settle(u, c);

        for (std::size_t e = row_begin[u]; e < row_begin[u + 1]; ++e) {
            const std::uint32_t v = targets[e];
            const double reach = c + weights[e];
            if (!(reach <= budget)) continue;  // above the budget, or NaN
            if (mark[v] == Mark::Settled) continue;
            if (mark[v] == Mark::Queued && cost[v] <= reach) continue;
            cost[v] = reach;
            if (parent) parent[v] = u;
            mark[v] = Mark::Queued;
            queue.push({reach, v});
        }
    }
}

// A search that only reaches (no paths): its order needs the node only when
// some cost is negative, since only then does it change what is reached.
template <class OnSettle>
void reach(const GraphRows& graph, std::uint32_t start, double budget, OnSettle&& on_settle) {
    const ReusedBuffers<SearchBuffers> buffers;
    if (graph.has_negative_weight) {
        search<ByCostThenNode>(graph, start, budget, *buffers, nullptr, on_settle);
    } else {
        search<ByCost>(graph, start, budget, *buffers, nullptr, on_settle);
    }
}

}  // namespace

SearchOutcome least_cost_search(const GraphRows& graph, std::uint32_t start, double budget) {
    const ReusedBuffers<SearchBuffers> buffers;
    SearchOutcome out;
    out.parent.resize(graph.size());
    search<ByCostThenNode>(graph, start, budget, *buffers, out.parent.data(),
                           [&](std::uint32_t u, double) { out.settled.push_back(u); });
    out.cost = buffers->cost;
    return out;
}

std::size_t count_reachable(const GraphRows& graph, std::uint32_t start, double budget) {
    std::size_t reached = 0;
    reach(graph, start, budget, [&](std::uint32_t, double) { ++reached; });
    return reached;
}

std::vector<double> least_costs(const GraphRows& graph, std::uint32_t start, double budget) {
    std::vector<double> costs;
    costs.reserve(graph.size());
    reach(graph, start, budget, [&](std::uint32_t, double c) { costs.push_back(c); });
    return costs;
}

}  // namespace kestrova::reachability_detail
