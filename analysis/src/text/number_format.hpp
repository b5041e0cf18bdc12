// Number texts built from the shortest round-trip digits or a fixed number of
// fractional digits; JSON, found-value words and state identifiers use them.
#pragma once

#include <string>

namespace kestrova {

// The shortest digits that read back as a finite double: no sign, point or
// leading zero, and `exponent` is the decimal exponent of the first digit:
// -1.5e-7 -> {true, "15", -7}.
struct ShortestDigits {
    bool negative;
    std::string digits;
    int exponent;
};
ShortestDigits shortest_digits(double value);

// Lays out `decimal` positionally (never an exponent), with ".0" appended to whole
// values: {false, "1", 16} -> "10000000000000000.0", {false, "15", -7} -> "0.00000015".
void append_positional(std::string& out, const ShortestDigits& decimal);

// Fixed-point text with exactly four fractional digits, correctly rounded from
// the exact binary value with ties to even; all integer digits are kept.
void append_fixed4(std::string& out, double value);

// Shortest round-trip digits laid out positionally (never an exponent), with
// ".0" appended to whole values: 1e16 -> "10000000000000000.0", 1.5e-7 -> "0.00000015".
// Non-finite values as std::to_chars writes them ("inf", "-inf", "nan").
std::string positional_double(double value);

}  // namespace kestrova
