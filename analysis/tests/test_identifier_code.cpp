/*
 * Checks that number_identifier_code gives two doubles the same code exactly when append_fixed4
 * prints them alike. It tries boundary values, ties with their neighbouring doubles, and seeded
 * random values. A second test pins small numbers to their count of ten-thousandths, with
 * negatives as 64-bit two's complement and negative zero kept apart from zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "compiler/identifier_code.hpp"
#include "text/number_format.hpp"

namespace kestrova {
namespace {

// Collects append_fixed4's output in a fresh string so the printed text can serve as a map key.
std::string fixed4(double value) {
    std::string text;
    append_fixed4(text, value);
    return text;
}

// Numbers near the places where printing changes: ties and near-ties of the
// fourth decimal, negative zero, both sides of 2^39 (where the code changes
// kind) and of 2^52 / 10^4 (where the scaled product stops holding fractions),
// neighbouring doubles, and the extremes.
std::vector<double> tricky_numbers() {
    std::vector<double> out = {0.0,
                               -0.0,
                               0.00005,
                               -0.00005,
                               0.00015,
                               0.00004,
                               -0.00004,
                               0.03125,
                               0.09375,
                               -0.03125,
                               1e-300,
                               -1e-300,
                               std::numeric_limits<double>::denorm_min(),
                               -std::numeric_limits<double>::denorm_min(),
                               2.71828,
                               0x1p39,
                               -0x1p39,
                               0x1p52 / 10000.0,
                               0x1p53 / 10000.0,
                               1e15,
                               -1e15,
                               1e300,
                               -1e300,
                               std::numeric_limits<double>::max(),
                               std::numeric_limits<double>::lowest()};
    // Every k / 10^4 + 1/2 / 10^4 for a spread of k, and each double's neighbours.
    for (const double k : {0.0, 1.0, 2.0, 3.0, 12345.0, 999999.0, 450359962.0, 450359963.0,
                           549755813.0, 5497558138879.0, 5497558138880.0, 45035996273704.0}) {
        for (const double sign : {1.0, -1.0}) {
            // For k = 3 and sign 1, tie is 0.00035, midway between 3 and 4 ten-thousandths, and
            // whole is 0.0003.
            const double tie = sign * (k + 0.5) / 10000.0;
            const double whole = sign * k / 10000.0;
            for (const double v : {tie, whole, k * sign, (k + 0.5) * sign}) {
                double below = v;
                double above = v;
                // Step 0 pushes v itself twice, then each later step adds one more neighbour on
                // each side; the repeats do no harm to the map checks.
                for (int step = 0; step < 3; ++step) {
                    out.push_back(below);
                    out.push_back(above);
                    below = std::nextafter(below, -INFINITY);
                    above = std::nextafter(above, INFINITY);
                }
            }
        }
    }
    // A fixed seed keeps the random values the same on every run, so a failure can be reproduced.
    std::mt19937_64 random(7);
    for (int i = 0; i < 20000; ++i) {
        // random() % 120 - 60 spans -60..59, so magnitudes run from 2^-60 to 2^59, crossing 2^39.
        const double magnitude = std::ldexp(1.0, static_cast<int>(random() % 120) - 60);
        const double v = std::uniform_real_distribution<double>(-1.0, 1.0)(random) * magnitude;
        out.push_back(v);
        out.push_back(std::nextafter(v, INFINITY));
    }
    return out;
}

// Two numbers print alike exactly when their codes are equal.
TEST(IdentifierCode, EqualExactlyWhenTheTextsAre) {
    // Both directions are mapped because emplace keeps the first entry, so a repeated text with
    // another code fails the first check and a repeated code with another text fails the second.
    std::map<std::string, std::uint64_t> code_of_text;
    std::map<std::uint64_t, std::string> text_of_code;
    for (const double v : tricky_numbers()) {
        const std::string text = fixed4(v);
        const std::uint64_t code = number_identifier_code(v);
        // No number may take either reserved code.
        EXPECT_NE(code, kNullIdentifierCode) << text;
        EXPECT_NE(code, kOriginalIdentifierCode) << text;
        const auto [by_text, new_text] = code_of_text.emplace(text, code);
        EXPECT_EQ(by_text->second, code) << text;
        const auto [by_code, new_code] = text_of_code.emplace(code, text);
        EXPECT_EQ(by_code->second, text) << code;
    }
}

TEST(IdentifierCode, SmallNumbersCountTenThousandths) {
    EXPECT_EQ(number_identifier_code(2.0), 20000u);
    EXPECT_EQ(number_identifier_code(0.00005), 1u);  // the double lies above the tie
    // 0.03125 is exact, so it is a true tie at 312.5 ten-thousandths, and it resolves to 312, the
    // even neighbour.
    EXPECT_EQ(number_identifier_code(0.03125), 312u);
    // Negative counts are stored as 64-bit two's complement, here 2^64 - 5000.
    EXPECT_EQ(number_identifier_code(-0.5), static_cast<std::uint64_t>(std::int64_t{-5000}));
    EXPECT_NE(number_identifier_code(-0.0), number_identifier_code(0.0));
    // -0.00001 is a tenth of a ten-thousandth, so it rounds to a negative zero count and shares
    // negative zero's code, which stays distinct from positive zero's.
    EXPECT_EQ(number_identifier_code(-0.0), number_identifier_code(-0.00001));
}

}  // namespace
}  // namespace kestrova
