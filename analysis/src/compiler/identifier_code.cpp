#include "compiler/identifier_code.hpp"

#include <bit>
#include <cmath>

namespace kestrova {

namespace {

// Below this magnitude value × 10^4 stays below 2^53.
constexpr double kScaledLimit = 0x1p39;
constexpr std::uint64_t kNegativeZeroCode = std::uint64_t{1} << 62;

// value × 10^4 rounded to a whole number, ties to even, from the exact product.
double scaled_to_whole(double value) {
    const double p = value * 10000.0;
    const double e = std::fma(value, 10000.0, -p);  // exactly value × 10^4 − p
    if (std::fabs(p) < 0x1p52) {
        double n = std::nearbyint(p);  // ties to even
        const double d = p - n;        // exact
        // p itself a tie: the exact product lies on one side of it.
        if (d == 0.5 && e > 0) n += 1.0;
        if (d == -0.5 && e < 0) n -= 1.0;
        return n;
    }
    // p is whole and |e| <= 0.5; only a tie in e moves it, to the even neighbour.
    const bool p_even = std::fmod(p, 2.0) == 0.0;
    if (e == 0.5) return p_even ? p : p + 1.0;
    if (e == -0.5) return p_even ? p : p - 1.0;
    return p;
}

}  // namespace

std::uint64_t number_identifier_code(double value) {
    if (!(std::fabs(value) < kScaledLimit)) {
        // From 2^39 on doubles lie more than 0.0001 apart and every one prints
        // differently (and above every smaller value). Negative ones move clear
        // of the scaled codes, which fill the top of the range.
        const auto bits = std::bit_cast<std::uint64_t>(value);
        return std::signbit(value) ? bits ^ kNegativeZeroCode : bits;
    }
    const double n = scaled_to_whole(value);
    if (n == 0.0 && std::signbit(value)) return kNegativeZeroCode;  // prints -0.0000
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(n));
}

}  // namespace kestrova
