// The engine's limits on the size of a scenario it analyses.
#pragma once

#include <cstddef>

namespace kestrova {

struct EngineLimits {
    std::size_t max_variables = 8;
    std::size_t max_horizon = 24;
};

// The caps of the public local entry, which sit in front of the engine's limits.
inline constexpr EngineLimits kLocalCaps{5, 12};

}  // namespace kestrova
