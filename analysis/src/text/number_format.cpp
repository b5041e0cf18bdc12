/*
 * Produces number text by splitting std::to_chars scientific output into a sign, a digit string
 * and a decimal exponent, then laying these out positionally. positional_double chains
 * shortest_digits into append_positional and writes non-finite values with to_chars directly.
 * Four-digit fixed text goes straight through to_chars.
 */
#include "text/number_format.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace kestrova {

ShortestDigits shortest_digits(double value) {
    // Shortest round-trip digits in scientific form, e.g. "-1.5e-07".
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    // The sign is read from the first character; after removing it, sci has the form "d.ddde±x".
    ShortestDigits decimal{sci.front() == '-', {}, 0};
    if (decimal.negative) sci.remove_prefix(1);
    const std::size_t e_pos = sci.find('e');
    for (char c : sci.substr(0, e_pos)) {
        if (c != '.') decimal.digits += c;
    }
    // atoi accepts the sign written after 'e': "-07" gives -7.
    decimal.exponent = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());
    return decimal;
}

void append_positional(std::string& out, const ShortestDigits& decimal) {
    const std::string& digits = decimal.digits;
    if (decimal.negative) out += '-';
    if (decimal.exponent < 0) {
        out += "0.";
        // A negative exponent e puts -e-1 zeros after "0.": {"15", -7} gives "0." plus six zeros
        // plus "15", which is "0.00000015".
        out.append(static_cast<std::size_t>(-decimal.exponent - 1), '0');
        out += digits;
        return;
    }
    const auto int_len = static_cast<std::size_t>(decimal.exponent) + 1;
    // The integer part has exponent+1 digits. If all digits fit, zeros pad it and ".0" follows:
    // {"1", 16} has int_len 17 and gives "1", sixteen zeros, ".0". Otherwise the point splits the
    // digits: {"15", 0} gives "1.5".
    if (digits.size() <= int_len) {
        out += digits;
        out.append(int_len - digits.size(), '0');
        out += ".0";
    } else {
        out.append(digits, 0, int_len);
        out += '.';
        out.append(digits, int_len);
    }
}

void append_fixed4(std::string& out, double value) {
    // The largest double has 309 integer digits; with sign, point and four
    // fractional digits the text needs at most 315 characters.
    char buffer[330];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
    out.append(buffer, result.ptr);
}

std::string positional_double(double value) {
    if (!std::isfinite(value)) {  // inf/nan, not from text
        char buf[16];
        const auto res = std::to_chars(buf, buf + sizeof buf, value);
        return std::string(buf, res.ptr);
    }
    std::string out;
    append_positional(out, shortest_digits(value));
    return out;
}

}  // namespace kestrova
