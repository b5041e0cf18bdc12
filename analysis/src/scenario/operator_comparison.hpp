// The scenario's `operator` values as the one numeric comparison.
#pragma once

#include "numeric/comparison.hpp"
#include "scenario/schema.hpp"

namespace kestrova {

// Maps each scenario operator one to one onto a comparison, Gte to GreaterEqual and so on. A value
// outside the enumerators reaches the final return and gives Equal.
constexpr CompareOp compare_op(Operator op) {
    switch (op) {
        case Operator::Eq:
            return CompareOp::Equal;
        case Operator::Gt:
            return CompareOp::Greater;
        case Operator::Lt:
            return CompareOp::Less;
        case Operator::Gte:
            return CompareOp::GreaterEqual;
        case Operator::Lte:
            return CompareOp::LessEqual;
    }
    return CompareOp::Equal;
}

}  // namespace kestrova
