// JSON values that remember where they were written: the byte offset of every
// value and of every object key, for messages that point into the text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::json {

struct PositionedMember;

struct PositionedValue {
    // Skipped: nested deeper than anything the scenario shapes read, kept unbuilt.
    enum class Kind { Null, Boolean, Number, String, Array, Object, Skipped };
    Kind kind = Kind::Null;
    std::size_t offset = 0;  // first byte of the value
    bool boolean = false;
    double number = 0.0;  // integers as the nearest double
    std::string text;
    std::vector<PositionedValue> elements;
    std::vector<PositionedMember> members;  // in document order, duplicates kept

    bool is(Kind k) const { return kind == k; }
    // The last member named `key` (the one a map keeps), or null.
    const PositionedValue* member(std::string_view key) const;
};

struct PositionedMember {
    std::string key;
    std::size_t key_offset = 0;  // the key's opening quote
    PositionedValue value;
};

// The whole text as one value, or nullopt when it is not valid JSON.
std::optional<PositionedValue> read_positioned(std::string_view text);

}  // namespace kestrova::json
