/*
 * Reads JSON text into a PositionedValue tree by driving Reader one token at a time, recording the
 * byte offset of each value and each object key. `read_at` recurses once per nesting level. A
 * container met at depth kBuiltDepth is checked by `skip_value` and left unbuilt as Skipped, so
 * the recursion stays below the reader's own limit. `read_positioned` adds the trailing-text check
 * and turns any ReadError into nullopt.
 */
#include "json/positioned_value.hpp"

#include <utility>

#include "json/reader.hpp"

namespace kestrova::json {

namespace {

// Deeper values are skipped, well inside the reader's own nesting limit.
constexpr std::size_t kBuiltDepth = Reader::kMaxDepth - 8;

// `depth` is the number of containers around this value, 0 for the root. The offset is taken after
// whitespace, so it is the value's first byte.
PositionedValue read_at(Reader& reader, std::size_t depth) {
    PositionedValue value;
    const int c = reader.skip_whitespace();
    value.offset = reader.consumed();
    if (c < 0) reader.fail_at_next("EOF while parsing a value");
    // Only arrays and objects are skipped at this depth; scalars there are still read. With
    // kMaxDepth at 128 the cut is at depth 120.
    if ((c == '[' || c == '{') && depth >= kBuiltDepth) {
        reader.skip_value();
        value.kind = PositionedValue::Kind::Skipped;
        return value;
    }
    switch (c) {
        // `null` keeps the default Null kind and all-zero fields.
        case 'n':
            reader.eat();
            reader.expect_ident("ull");
            return value;
        case 't':
        case 'f':
            reader.eat();
            reader.expect_ident(c == 't' ? "rue" : "alse");
            value.kind = PositionedValue::Kind::Boolean;
            value.boolean = c == 't';
            return value;
        case '"':
            reader.eat();
            value.kind = PositionedValue::Kind::String;
            value.text = reader.read_string();
            return value;
        case '[': {
            reader.open_nested();
            value.kind = PositionedValue::Kind::Array;
            bool first = true;
            while (reader.next_element(first)) value.elements.push_back(read_at(reader, depth + 1));
            reader.end_array();
            reader.close_nested();
            return value;
        }
        case '{': {
            reader.open_nested();
            value.kind = PositionedValue::Kind::Object;
            bool first = true;
            while (reader.next_key(first)) {
                PositionedMember member;
                // The offset is taken before the quote is eaten, so it points at the key's opening
                // quote.
                member.key_offset = reader.consumed();
                reader.eat();
                member.key = reader.read_string();
                reader.expect_colon();
                member.value = read_at(reader, depth + 1);
                value.members.push_back(std::move(member));
            }
            reader.end_object();
            reader.close_nested();
            return value;
        }
        // Any other byte is handed to `read_number`. That call fails with "invalid number" when
        // the byte cannot start a number, so stray characters end up there.
        default:
            value.kind = PositionedValue::Kind::Number;
            value.number = reader.read_number().as_double();
            return value;
    }
}

}  // namespace

// The loop runs over every member and overwrites the match each time, so with duplicate keys the
// last one wins, as with `read_value`'s insert_or_assign. The cost is linear in the member count.
const PositionedValue* PositionedValue::member(std::string_view key) const {
    const PositionedValue* found = nullptr;
    for (const PositionedMember& m : members) {
        if (m.key == key) found = &m.value;
    }
    return found;
}

// `finish` rejects anything but whitespace after the root. The error message and its position are
// dropped, and only the absence of a value remains.
std::optional<PositionedValue> read_positioned(std::string_view text) {
    Reader reader(text);
    try {
        PositionedValue root = read_at(reader, 0);
        reader.finish();
        return root;
    } catch (const ReadError&) {
        return std::nullopt;
    }
}

}  // namespace kestrova::json
