// The one comparison of numbers: condition texts, hard constraints and goal
// conditions all compare through it, with the same tolerance for equality.
#pragma once

#include <cmath>
#include <cstdint>

namespace kestrova {

enum class CompareOp : std::uint8_t { Greater, Less, GreaterEqual, LessEqual, Equal };

// Two numbers closer than this are equal.
inline constexpr double kEqualTolerance = 1e-6;

// left OP right; false whenever an operand is NaN. Equal means closer than
// kEqualTolerance. Inline: the compiler compares for every action step.
inline bool compare_numbers(CompareOp op, double left, double right) {
    switch (op) {
        case CompareOp::Greater:
            return left > right;
        case CompareOp::Less:
            return left < right;
        case CompareOp::GreaterEqual:
            return left >= right;
        case CompareOp::LessEqual:
            return left <= right;
        case CompareOp::Equal:
            return std::fabs(left - right) < kEqualTolerance;
    }
    return false;
}

}  // namespace kestrova
