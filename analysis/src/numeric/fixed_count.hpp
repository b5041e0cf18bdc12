// Code compiled for each small count: a loop over a count known at compile
// time unrolls and keeps its operands in registers, which matters for the
// per-step and per-sample loops over a scenario's few variables.
#pragma once

#include <cstddef>
#include <utility>

namespace kestrova {

// The count a caller gets when its count has no code of its own.
inline constexpr std::size_t kAnyCount = 0;

// f.template operator()<N>() for the N in First..Max equal to `count`, else
// f.template operator()<kAnyCount>().
template <std::size_t Max, std::size_t First = 1, class F>
decltype(auto) with_fixed_count(std::size_t count, F&& f) {
    if constexpr (First > Max) {
        return std::forward<F>(f).template operator()<kAnyCount>();
    } else {
        if (count == First) return std::forward<F>(f).template operator()<First>();
        return with_fixed_count<Max, First + 1>(count, std::forward<F>(f));
    }
}

}  // namespace kestrova
