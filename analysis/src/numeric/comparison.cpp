#include "numeric/comparison.hpp"

#include <cmath>

namespace kestrova {

bool compare_numbers(CompareOp op, double left, double right) {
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
