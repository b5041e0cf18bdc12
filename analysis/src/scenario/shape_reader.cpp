/*
 * Implements the scalar readers of the scenario shape rules on top of json::Reader: text, numbers,
 * range-checked integers and enumeration spellings in plain or object form. It also supplies the
 * position-less errors that read_record raises. Each reader skips whitespace and dispatches on the
 * next character. It fails at the next position when input ends, and with an invalid-type error
 * when the value starts with the wrong character. Integers and spellings are consumed in full
 * before they are checked, so a range or spelling error is raised after the value.
 */
#include "scenario/shape_reader.hpp"

#include <limits>
#include <variant>

#include "json/found_words.hpp"

namespace kestrova::shape {

namespace {

bool starts_number(int c) {
    // Only '-' or a digit can begin a number here, so a leading '+' or '.' is an invalid type.
    return c == '-' || (c >= '0' && c <= '9');
}

// The number at hand, or an invalid-type error naming `expectation`.
json::Value read_json_number(Reader& reader, std::string_view expectation) {
    const int c = reader.skip_whitespace();
    // A negative character from skip_whitespace marks end of input.
    if (c < 0) reader.fail_at_next("EOF while parsing a value");
    if (!starts_number(c)) reader.fail_invalid_type(expectation);
    return reader.read_number();
}

// An integer of a fixed range: a negative or too large integer is an invalid
// value, a number with a fraction or exponent an invalid type.
template <class Int>
Int read_integer(Reader& reader, std::string_view expectation) {
    const json::Value number = read_json_number(reader, expectation);
    // For Int = int32_t, a uint64 value of 3000000000 exceeds 2147483647 and falls through to the
    // invalid-value error below.
    if (const auto* u = std::get_if<std::uint64_t>(&number.data)) {
        if (*u <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
            return static_cast<Int>(*u);
        }
    } else if (const auto* i = std::get_if<std::int64_t>(&number.data)) {
        // An unsigned Int accepts no int64 value at all, so -1 read as a size ends in the
        // invalid-value error. A signed Int accepts an int64 down to its minimum.
        if constexpr (std::numeric_limits<Int>::is_signed) {
            if (*i >= std::numeric_limits<Int>::min()) return static_cast<Int>(*i);
        }
    } else {
        reader.fail("invalid type: " + json::found_words(number) + ", expected " +
                    std::string(expectation));
    }
    // Both out-of-range cases fall through to this error.
    reader.fail("invalid value: " + json::found_words(number) + ", expected " +
                std::string(expectation));
}

std::string spelling_list(const std::string_view* names, std::size_t count) {
    auto quoted = [](std::string_view name) {
        std::string out = "`";
        out.append(name);
        out += '`';
        return out;
    };
    // One name is quoted alone, two are joined by "or", and three or more follow "one of". For
    // example, {"hard", "soft"} gives `hard` or `soft`.
    if (count == 1) return quoted(names[0]);
    if (count == 2) return quoted(names[0]) + " or " + quoted(names[1]);
    std::string out = "one of ";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) out += ", ";
        out += quoted(names[i]);
    }
    return out;
}

// The spelling's index; an unknown spelling fails just past its closing quote.
std::size_t read_spelling(Reader& reader, const std::string_view* names, std::size_t count) {
    const int c = reader.skip_whitespace();
    if (c < 0) reader.fail_at_next("EOF while parsing a value");
    // A spelling must be a JSON string; any other value is reported against "variant identifier".
    if (c != '"') reader.fail_invalid_type("variant identifier");
    // The opening quote is consumed first, as read_text also does, before read_string reads the
    // rest.
    reader.eat();
    const std::string given = reader.read_string();
    for (std::size_t i = 0; i < count; ++i) {
        // Matching is exact and bytewise, and the first matching index wins.
        if (names[i] == given) return i;
    }
    reader.fail("unknown variant `" + given + "`, expected " + spelling_list(names, count));
}

}  // namespace

std::string read_text(Reader& reader) {
    const int c = reader.skip_whitespace();
    if (c < 0) reader.fail_at_next("EOF while parsing a value");
    if (c != '"') reader.fail_invalid_type("a string");
    reader.eat();
    return reader.read_string();
}

double read_number(Reader& reader) {
    // Any JSON number, integral or not, is converted to double.
    return read_json_number(reader, "a number").as_double();
}

std::size_t read_size(Reader& reader) {
    return read_integer<std::size_t>(reader, "an unsigned size");
}

std::int32_t read_int32(Reader& reader) {
    return read_integer<std::int32_t>(reader, "a signed 32-bit integer");
}

std::size_t read_variant(Reader& reader, const std::string_view* names, std::size_t count) {
    const int c = reader.skip_whitespace();
    if (c < 0) reader.fail_at_next("EOF while parsing a value");
    // A bare string is the plain form, and an object is the {"spelling": null} form.
    if (c == '"') return read_spelling(reader, names, count);
    if (c != '{') reader.fail_at_next("expected value");
    // {"spelling": null}
    reader.open_nested();
    const std::size_t index = read_spelling(reader, names, count);
    reader.expect_colon();
    const int value = reader.skip_whitespace();
    if (value < 0) reader.fail_at_next("EOF while parsing a value");
    // The member's value must be null, read as 'n' followed by "ull"; anything else is an invalid
    // type named "unit".
    if (value != 'n') reader.fail_invalid_type("unit");
    reader.eat();
    reader.expect_ident("ull");
    reader.close_nested();
    const int end = reader.skip_whitespace();
    // The object must close right after its single member, so a second member reaches the
    // "expected value" failure.
    if (end == '}') {
        reader.eat();
        return index;
    }
    reader.fail(end < 0 ? "EOF while parsing an object" : "expected value");
}

void fail_unplaced(std::string message) {
    // The error is thrown without a position, and the header says it is placed once the record
    // closes.
    throw json::ReadError{std::move(message), std::nullopt};
}

void fail_invalid_length(std::size_t found, std::string_view record, std::size_t members) {
    // For example, a record named Effect with 2 members and only 1 element found gives "invalid
    // length 1, expected struct Effect with 2 elements".
    fail_unplaced("invalid length " + std::to_string(found) + ", expected struct " +
                  std::string(record) + " with " + std::to_string(members) + " elements");
}

}  // namespace kestrova::shape
