// Integer codes of the numbers in state identifiers: two doubles print alike
// in an identifier (fixed-point with four fractional digits, correctly
// rounded with ties to even) exactly when their codes are equal, so states
// can be told apart without printing them.
#pragma once

#include <cstdint>

namespace kestrova {

// The code of a number. Below 2^39 it is the printed value in units of
// 0.0001 (negative zero apart); from 2^39 on neighbouring doubles print
// differently and the code is the number's bits. Never one of the codes below.
std::uint64_t number_identifier_code(double value);

// Codes for the values that are not numbers (a NaN's bits: no number's code).
inline constexpr std::uint64_t kNullIdentifierCode = 0x7FF8000000000001ULL;
inline constexpr std::uint64_t kOriginalIdentifierCode = 0x7FF8000000000002ULL;

}  // namespace kestrova
