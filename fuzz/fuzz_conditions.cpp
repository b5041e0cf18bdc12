// Condition texts, precondition texts and the NUMBER grammar, each checked against
// a plain second reading written here from the grammar: a whitespace table instead
// of byte matching, a hand-written shape check in front of strtod, and a literal
// split at "&&". Any difference aborts.
//
// Input: the first line lists attributes as "name=value" pairs separated by ';'
// (value "null", "true", "false", an integer, a number, or else a text); the rest
// is the condition text.
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/conditions.hpp"
#include "text/number_grammar.hpp"

namespace {

using kestrova::AttributeMap;
namespace json = kestrova::json;

// Every character with the Unicode White_Space property, as UTF-8.
constexpr std::array<std::string_view, 25> kWhitespace{" ",
                                                       "\t",
                                                       "\n",
                                                       "\v",
                                                       "\f",
                                                       "\r",
                                                       "\xC2\x85",
                                                       "\xC2\xA0",
                                                       "\xE1\x9A\x80",
                                                       "\xE2\x80\x80",
                                                       "\xE2\x80\x81",
                                                       "\xE2\x80\x82",
                                                       "\xE2\x80\x83",
                                                       "\xE2\x80\x84",
                                                       "\xE2\x80\x85",
                                                       "\xE2\x80\x86",
                                                       "\xE2\x80\x87",
                                                       "\xE2\x80\x88",
                                                       "\xE2\x80\x89",
                                                       "\xE2\x80\x8A",
                                                       "\xE2\x80\xA8",
                                                       "\xE2\x80\xA9",
                                                       "\xE2\x80\xAF",
                                                       "\xE2\x81\x9F",
                                                       "\xE3\x80\x80"};

// Returns the byte length of the whitespace encoding that starts at pos, or 0 if none does; a pos
// at the end gives an empty suffix and so 0.
std::size_t space_at(std::string_view text, std::size_t pos) {
    for (const std::string_view space : kWhitespace) {
        if (text.substr(pos).starts_with(space)) return space.size();
    }
    return 0;
}

// Splits on runs of any table entry, so "x\xC2\xA0>=  2" gives "x", ">=", "2"; empty or
// all-whitespace text gives no tokens, and bytes outside the table, invalid UTF-8 included, stay
// inside a token.
std::vector<std::string_view> tokens_of(std::string_view text) {
    std::vector<std::string_view> tokens;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (const std::size_t n = space_at(text, pos)) {
            pos += n;
            continue;
        }
        const std::size_t start = pos;
        while (pos < text.size() && space_at(text, pos) == 0) ++pos;
        tokens.push_back(text.substr(start, pos - start));
    }
    return tokens;
}

// The front is stripped one encoding at a time until none matches at offset 0.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && space_at(text, 0) != 0) text.remove_prefix(space_at(text, 0));
    // From the back: try every whitespace encoding as a suffix.
    for (bool again = true; again;) {
        // The pass repeats because removing one suffix can expose another, for example a tab left
        // in front of a trailing no-break space.
        again = false;
        for (const std::string_view space : kWhitespace) {
            if (text.ends_with(space)) {
                text.remove_suffix(space.size());
                again = true;
            }
        }
    }
    return text;
}

// Folds only ASCII capitals in text; lower must already be lowercase, so "InF" matches "inf" but
// nothing matches "INF".
bool lower_equals(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c) != lower[i]) return false;
    }
    return true;
}

bool digit(char c) {
    return c >= '0' && c <= '9';
}

// sign? (digits ('.' digits?)? | '.' digits) ([eE] sign? digits)?, or sign? inf/infinity/nan.
bool number_shape(std::string_view text) {
    std::size_t i = 0;
    // One optional sign, shared by the named values and the digit forms.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::string_view rest = text.substr(i);
    // The named values must fill the whole rest, so "+Infinity" passes while "infx" and "in" fall
    // through to the digit scan and fail there.
    if (lower_equals(rest, "inf") || lower_equals(rest, "infinity") || lower_equals(rest, "nan"))
        return true;
    std::size_t mantissa_digits = 0;
    while (i < text.size() && digit(text[i])) ++i, ++mantissa_digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && digit(text[i])) ++i, ++mantissa_digits;
    }
    // Digits on either side of the point count together: "1." and ".5" pass, while a lone "." or
    // "-" does not.
    if (mantissa_digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        const std::size_t exponent_start = i;
        while (i < text.size() && digit(text[i])) ++i;
        // An exponent marker needs at least one digit, so "1e" and "1e+" fail.
        if (i == exponent_start) return false;
    }
    // Anything left over, such as the "x" in "0x1" or a trailing space, rejects the text.
    return i == text.size();
}

std::optional<double> reference_number(std::string_view text) {
    if (!number_shape(text)) return std::nullopt;
    // strtod (C locale) reads exactly these shapes, correctly rounded, with subnormals.
    const std::string copy(text);
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(copy.c_str(), &end);
    if (end != copy.c_str() + copy.size()) std::abort();  // the shape check let junk through
    return value;
}

// Two absent values match; any NaN matches any NaN whatever its sign or payload, and other values
// must agree bit for bit, so 0.0 and -0.0 differ.
bool same_number(std::optional<double> a, std::optional<double> b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    if (std::isnan(*a) || std::isnan(*b)) return std::isnan(*a) && std::isnan(*b);
    return std::bit_cast<std::uint64_t>(*a) == std::bit_cast<std::uint64_t>(*b);
}

// A missing name, or a value that is null, a bool or a text, reads as 0.0; unsigned values above
// 2^53 round to the nearest double.
double reading(const AttributeMap& attributes, std::string_view name) {
    const auto it = attributes.find(std::string(name));
    if (it == attributes.end()) return 0.0;
    const auto& data = it->second.data;
    if (const auto* d = std::get_if<double>(&data)) return *d;
    if (const auto* u = std::get_if<std::uint64_t>(&data)) return static_cast<double>(*u);
    if (const auto* i = std::get_if<std::int64_t>(&data)) return static_cast<double>(*i);
    return 0.0;
}

bool reference_condition(const AttributeMap& attributes, std::string_view text) {
    const auto tokens = tokens_of(text);
    // Only "name operator number" with exactly three tokens is compared; anything else holds just
    // when the whole untrimmed text is exactly "true", so " true" is false here.
    if (tokens.size() != 3) return text == "true";
    const double left = reading(attributes, tokens[0]);
    // An unreadable right side reads as 0.0, so "x > abc" compares x with 0.
    const double right = reference_number(tokens[2]).value_or(0.0);
    const std::string_view op = tokens[1];
    if (op == ">") return left > right;
    if (op == "<") return left < right;
    if (op == ">=") return left >= right;
    if (op == "<=") return left <= right;
    // Equality allows a difference below 1e-6: x = 2.0000005 against 2 holds.
    if (op == "==") return std::fabs(left - right) < 1e-6;
    // An unknown operator such as "!=" makes the condition false.
    return false;
}

// Every part between literal "&&" separators is trimmed and must hold, stopping at the first false
// part; "x > 1 && true" needs x above 1, and an empty part, as in "x > 1 &&", is false because it
// is not "true".
bool reference_precondition(const AttributeMap& attributes, std::string_view text) {
    while (true) {
        const auto split = text.find("&&");
        if (!reference_condition(attributes, trimmed(text.substr(0, split)))) return false;
        // Checked after the part is evaluated, so a text without "&&" is read as one condition.
        if (split == std::string_view::npos) return true;
        text.remove_prefix(split + 2);
    }
}

// Tried in order: null, the booleans, plain integers, the NUMBER shape, and otherwise the raw
// text.
json::Value attribute_value(std::string_view text) {
    if (text == "null") return json::Value(nullptr);
    if (text == "true" || text == "false") return json::Value(text == "true");
    const std::string copy(text);
    // A leading '-' needs at least one more byte; "-" alone skips to the number check, fails its
    // shape and stays text.
    if (!text.empty() && (digit(text[0]) || (text[0] == '-' && text.size() > 1))) {
        const bool all_digits = [&] {
            for (std::size_t i = text[0] == '-' ? 1 : 0; i < text.size(); ++i) {
                if (!digit(text[i])) return false;
            }
            return true;
        }();
        errno = 0;
        // Digits without a sign become uint64 and digits after a leading '-' become int64, so "42"
        // and "-42" differ in kind.
        if (all_digits && text[0] != '-') {
            const auto u = std::strtoull(copy.c_str(), nullptr, 10);
            // On overflow errno is ERANGE and the value falls through to a double:
            // "18446744073709551616" becomes 1.8446744073709552e19.
            if (errno == 0) return json::Value(static_cast<std::uint64_t>(u));
        } else if (all_digits) {
            const auto i = std::strtoll(copy.c_str(), nullptr, 10);
            if (errno == 0) return json::Value(static_cast<std::int64_t>(i));
        }
    }
    // Decimals, exponents and the inf/nan spellings become doubles; "1.5" and "NaN" both land
    // here.
    if (const auto number = reference_number(text)) return json::Value(*number);
    return json::Value(copy);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // Without a newline the whole input is the header and the condition is empty.
    const auto newline = input.find('\n');
    const std::string_view header = input.substr(0, newline);
    const std::string_view condition =
        newline == std::string_view::npos ? std::string_view{} : input.substr(newline + 1);

    AttributeMap attributes;
    // Using <= also visits the segment after the last ';', so an empty header yields one empty
    // segment, which has no '=' and is skipped.
    for (std::size_t start = 0; start <= header.size();) {
        // A missing ';' gives npos, clamped to the header size, so the last segment runs to the
        // end and start then passes the size, ending the loop.
        const auto end = std::min(header.find(';', start), header.size());
        const auto pair = header.substr(start, end - start);
        // Split at the first '=', so values may contain '='; a later pair with the same name
        // replaces the earlier one.
        const auto eq = pair.find('=');
        if (eq != std::string_view::npos) {
            attributes[std::string(pair.substr(0, eq))] = attribute_value(pair.substr(eq + 1));
        }
        start = end + 1;
    }

    // The NUMBER grammar on the whole text and on each token of it.
    if (!same_number(kestrova::parse_decimal_number(condition), reference_number(condition)))
        std::abort();
    // Each token is checked on its own too, since a whole condition text rarely has a number's
    // shape.
    for (const std::string_view token : tokens_of(condition)) {
        if (!same_number(kestrova::parse_decimal_number(token), reference_number(token)))
            std::abort();
    }
    // Both readings get the same untrimmed text, so leading or trailing whitespace reaches
    // eval_condition unchanged.
    if (kestrova::eval_condition(attributes, condition) !=
        reference_condition(attributes, condition))
        std::abort();
    if (kestrova::precondition_holds(attributes, condition) !=
        reference_precondition(attributes, condition))
        std::abort();
    return 0;
}
