// Arbitrary bytes into the scenario reader. Every outcome is a scenario or one error
// text of the documented forms, valid UTF-8, ending in a position that lies inside
// the text. An accepted scenario written back and read again writes the same text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/writer.hpp"
#include "scenario/scenario_reader.hpp"
#include "scenario/scenario_writer.hpp"
#include "utf8_check.hpp"

namespace {

// Error messages with no variable part, matched whole.
constexpr std::string_view kFixedMessages[] = {
    "EOF while parsing a list",
    "EOF while parsing an object",
    "EOF while parsing a string",
    "EOF while parsing a value",
    "expected `:`",
    "expected `,` or `]`",
    "expected `,` or `}`",
    "expected ident",
    "expected value",
    "expected `\"`",
    "invalid escape",
    "invalid number",
    "number out of range",
    "invalid unicode code point",
    "control character (\\u0000-\\u001F) found while parsing a string",
    "key must be a string",
    "lone leading surrogate in hex escape",
    "trailing comma",
    "trailing characters",
    "unexpected end of hex escape",
    "recursion limit exceeded",
    "data did not match any variant of untagged enum EffectValue",
};

// Every record member; the only texts inside the two field errors.
constexpr std::string_view kMemberNames[] = {
    "version",     "metadata",      "time",     "resources", "variables",      "actions",
    "transitions", "constraints",   "goal",     "name",      "description",    "type",
    "horizon",     "initial",       "min",      "max",       "discretization", "cost",
    "effects",     "preconditions", "op",       "value",     "priority",       "condition",
    "mode",        "variable",      "operator", "conditions"};

// The allowed-spelling lists of the eight enumerations.
constexpr std::string_view kSpellingLists[] = {
    "`discrete`",
    "one of `float`, `int`, `bool`",
    "`recurring` or `triggered`",
    "one of `threshold`, `non_negative`, `forbidden_zone`",
    "`hard` or `soft`",
    "one of `threshold`, `reach_state`, `composite`",
    "one of `add`, `set`, `multiply`, `decrement`, `affine`",
    "one of `eq`, `gt`, `lt`, `gte`, `lte`",
};

// Empty text is not all digits, so "integer ``" and the "1." of a float both fail their shape.
bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (const char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Length of the found-value words at the start of `text`, or npos.
std::size_t found_words_length(std::string_view text) {
    // The fixed words match as prefixes; whatever follows must still pass the caller's ", expected
    // " check.
    for (const std::string_view word :
         {"null", "sequence", "map", "boolean `true`", "boolean `false`"}) {
        if (text.starts_with(word)) return word.size();
    }
    // "integer `-12`" and "floating point `-1.5`": digits, and for doubles one point.
    for (const bool integer : {true, false}) {
        // The first matching head decides; a missing closing backtick rejects the text.
        const std::string_view head = integer ? "integer `" : "floating point `";
        if (!text.starts_with(head)) continue;
        const auto close = text.find('`', head.size());
        if (close == std::string_view::npos) return std::string_view::npos;
        std::string_view number = text.substr(head.size(), close - head.size());
        // One leading minus is allowed, then an integer needs only digits and a float needs digits
        // on both sides of one point, so "1." and "1e5" are rejected.
        if (number.starts_with('-')) number.remove_prefix(1);
        const auto point = number.find('.');
        const bool shaped = integer ? all_digits(number)
                                    : point != std::string_view::npos &&
                                          all_digits(number.substr(0, point)) &&
                                          all_digits(number.substr(point + 1));
        // The returned length includes the closing backtick, so the caller's rest starts right
        // after it.
        return shaped ? close + 1 : std::string_view::npos;
    }
    // Index 8 is just past the opening quote of "string \""; a backslash skips the next byte, so
    // an escaped quote does not close the text, and the length returned covers the closing quote.
    if (text.starts_with("string \"")) {
        for (std::size_t i = 8; i < text.size(); ++i) {
            if (text[i] == '\\') {
                ++i;
            } else if (text[i] == '"') {
                return i + 1;
            }
        }
    }
    // An unterminated string or any other found value rejects the message.
    return std::string_view::npos;
}

bool known_message(std::string_view message) {
    for (const std::string_view fixed : kFixedMessages) {
        if (message == fixed) return true;
    }
    for (const std::string_view head : {"missing field `", "duplicate field `"}) {
        // The name lies between the head and the final backtick and must equal one of
        // kMemberNames.
        if (!message.starts_with(head) || !message.ends_with('`')) continue;
        const auto name = message.substr(head.size(), message.size() - head.size() - 1);
        for (const std::string_view member : kMemberNames) {
            if (name == member) return true;
        }
        return false;
    }
    // Only the spelling list at the end is checked; the variant text itself may be anything.
    if (message.starts_with("unknown variant `")) {
        for (const std::string_view list : kSpellingLists) {
            if (message.ends_with("`, expected " + std::string(list))) return true;
        }
        return false;
    }
    for (const std::string_view head : {"invalid type: ", "invalid value: "}) {
        if (!message.starts_with(head)) continue;
        const auto rest = message.substr(head.size());
        const auto found = found_words_length(rest);
        if (found == std::string_view::npos) return false;
        const auto expectation = rest.substr(found);
        // ", expected " is 11 bytes, so the size test requires some expectation text after it.
        return expectation.starts_with(", expected ") && expectation.size() > 11;
    }
    if (message.starts_with("invalid length ")) {
        // 15 skips "invalid length "; the count before ", expected struct " must be digits and the
        // text must end with " elements".
        const auto rest = message.substr(15);
        const auto comma = rest.find(", expected struct ");
        return comma != std::string_view::npos && all_digits(rest.substr(0, comma)) &&
               rest.ends_with(" elements");
    }
    return false;
}

// "<message> at line L column C", where line L exists and has at least C bytes.
bool placed_in_text(std::string_view error, std::string_view text) {
    // The last " at line " is taken, so a message may itself contain that phrase.
    const auto at = error.rfind(" at line ");
    if (at == std::string_view::npos) return false;
    if (!known_message(error.substr(0, at))) return false;
    // 9 and 8 are the lengths of " at line " and " column ".
    const std::string_view place = error.substr(at + 9);
    const auto column_word = place.find(" column ");
    if (column_word == std::string_view::npos) return false;
    const auto line_text = place.substr(0, column_word);
    const auto column_text = place.substr(column_word + 8);
    if (!all_digits(line_text) || !all_digits(column_text)) return false;
    // At most 12 digits keeps the value far below the range where stoull would throw.
    if (line_text.size() > 12 || column_text.size() > 12) return false;
    const std::size_t line = std::stoull(std::string(line_text));
    const std::size_t column = std::stoull(std::string(column_text));
    // Lines count from 1; column 0 is allowed.
    if (line == 0) return false;
    std::size_t line_start = 0;
    // Walks to the start of the requested line; a line beyond the last newline fails.
    for (std::size_t l = 1; l < line; ++l) {
        const auto newline = text.find('\n', line_start);
        if (newline == std::string_view::npos) return false;
        line_start = newline + 1;
    }
    const auto line_end = std::min(text.find('\n', line_start), text.size());
    return column <= line_end - line_start;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto result = kestrova::read_scenario(text);
    // Exactly one of a schema and a non-empty error must come back.
    if (result.schema.has_value() == !result.error.empty()) std::abort();
    if (!result.schema) {
        if (!kestrova::fuzz::valid_utf8(result.error)) std::abort();
        if (!placed_in_text(result.error, text)) std::abort();
        return 0;
    }
    // Written back, the scenario reads again and writes the very same text.
    const std::string written =
        kestrova::json::to_compact(kestrova::write_scenario(*result.schema));
    // The rewritten text need not equal the input, only be a fixed point: reading it and writing
    // again must give the same bytes.
    const auto again = kestrova::read_scenario(written);
    if (!again.schema) std::abort();
    if (kestrova::json::to_compact(kestrova::write_scenario(*again.schema)) != written)
        std::abort();
    return 0;
}
