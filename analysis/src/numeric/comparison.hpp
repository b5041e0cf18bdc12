// The one comparison of numbers: condition texts, hard constraints and goal
// conditions all compare through it, with the same tolerance for equality.
#pragma once

#include <cstdint>

namespace kestrova {

enum class CompareOp : std::uint8_t { Greater, Less, GreaterEqual, LessEqual, Equal };

// Two numbers closer than this are equal.
inline constexpr double kEqualTolerance = 1e-6;

// left OP right; false whenever an operand is NaN. Equal means closer than
// kEqualTolerance.
bool compare_numbers(CompareOp op, double left, double right);

}  // namespace kestrova
