/*
 * Reads a request body as one JSON object whose members, in any order, are matched by name against
 * a fixed table, and each is read by its own reader. Every failure is a json::ReadError;
 * read_request catches it and turns its offset into a line and column, so callers get a result
 * value and never an exception.
 */
#include "pipeline/request_reader.hpp"

#include <array>
#include <utility>

#include "json/reader.hpp"
#include "json/text_position.hpp"
#include "scenario/scenario_reader.hpp"
#include "scenario/shape_reader.hpp"

namespace kestrova {

namespace {

using json::Reader;

enum Member : std::size_t { Budget, Capability, Schema, kMemberCount };
constexpr std::array<std::string_view, kMemberCount> kMemberNames{"budget", "capability", "schema"};

AnalysisRequest read_members(Reader& reader) {
    const int c = reader.skip_whitespace();
    if (c < 0) reader.fail_at_next("EOF while parsing a value");
    if (c != '{') reader.fail_invalid_type("struct SimulationRequest");
    reader.open_nested();
    AnalysisRequest request;
    // One flag per member, indexed by Member, used both to reject a repeated key and to find
    // required members missing at the end.
    std::array<bool, kMemberCount> seen{};
    try {
        bool first = true;
        while (reader.next_key(first)) {
            reader.eat();
            const std::string key = reader.read_string();
            std::size_t i = 0;
            while (i < kMemberCount && kMemberNames[i] != key) ++i;
            if (i == kMemberCount) {
                reader.fail("unknown field `" + key +
                            "`, expected one of `budget`, `capability`, `schema`");
            }
            // A duplicate is rejected without a position, like a missing member below.
            if (seen[i]) shape::fail_unplaced("duplicate field `" + key + "`");
            seen[i] = true;
            reader.expect_colon();
            switch (i) {
                case Budget:
                    request.budget = shape::read_optional(reader, shape::read_number);
                    break;
                case Capability:
                    reader.skip_whitespace();
                    // Taken after skipping whitespace, so the offset is that of the value's first
                    // byte, which analyse_request reports.
                    request.capability_offset = reader.consumed();
                    request.capability = shape::read_text(reader);
                    break;
                default:
                    request.schema = read_scenario_value(reader);
                    break;
            }
        }
        // Budget is not required: if it is left out, it stays absent.
        for (const Member required : {Capability, Schema}) {
            if (!seen[required]) {
                shape::fail_unplaced("missing field `" + std::string(kMemberNames[required]) + "`");
            }
        }
    } catch (json::ReadError& error) {
        // The error goes to settle along with a way to end the object, then is rethrown for
        // read_request to place.
        reader.settle(error, [&reader] { reader.end_object(); });
        throw;
    }
    reader.end_object();
    reader.close_nested();
    return request;
}

}  // namespace

RequestReadResult read_request(std::string_view body) {
    Reader reader(body);
    try {
        AnalysisRequest request = read_members(reader);
        reader.finish();
        return {std::move(request), {}, 0, 0};
    } catch (const json::ReadError& error) {
        const json::TextPosition at = json::locate(body, reader.error_offset(error));
        return {std::nullopt, error.message, at.line, at.byte_column};
    }
}

}  // namespace kestrova
