// The compiled graph and its search graph for one preparation, in storage that
// a one-shot run borrows from its thread (see ReusedBuffers).
#pragma once

#include <cstddef>

#include "compiler/compiler_graph.hpp"
#include "memory/reused_buffers.hpp"
#include "search/dense_graph.hpp"

namespace kestrova {

struct GraphBuffers {
    StateGraph compiled;
    reachability_detail::DenseGraph searched;

    std::size_t retained_bytes() const {
        return capacity_bytes(compiled.row_begin) + capacity_bytes(compiled.to) +
               capacity_bytes(compiled.cost) + capacity_bytes(compiled.identifier_rank) +
               capacity_bytes(searched.row_begin) + capacity_bytes(searched.targets) +
               capacity_bytes(searched.weights);
    }
    void release() { *this = GraphBuffers{}; }
};

}  // namespace kestrova
