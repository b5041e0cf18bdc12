/*
 * Builds and updates session records from scenario JSON text. Both entry points read the scenario
 * through read_or_fail, which turns an unreadable scenario into a ValueError. build_session_state
 * reads the scenario before it creates the HTTP client, and fills the record only after both steps
 * succeed. replace_schema swaps in the scenario alone.
 */
#include "session_state.hpp"

#include "scenario/scenario_reader.hpp"

namespace kestrova {
namespace {

// error is written only on failure, so callers test the returned optional, not error.
std::optional<VibeSchema> read_or_fail(std::string_view schema_json, CallOutcome& error) {
    ScenarioReadResult read = read_scenario(schema_json);
    if (!read.schema) {
        error = CallOutcome::failure(ErrorKind::ValueError, "Invalid schema: " + read.error);
    }
    return std::move(read.schema);
}

}  // namespace

std::unique_ptr<SessionState> build_session_state(std::string_view schema_json,
                                                  std::optional<std::string> api_key,
                                                  std::optional<std::string> base_url,
                                                  CallOutcome& error) {
    std::optional<VibeSchema> schema = read_or_fail(schema_json, error);
    if (!schema) return nullptr;

    // Reached only after the scenario reads, so a bad scenario never creates a client.
    http::Result<std::unique_ptr<http::Client>> client = http::Client::build();
    if (!client) {
        error = CallOutcome::failure(ErrorKind::RuntimeError,
                                     "Failed to create HTTP client: " + client.error());
        return nullptr;
    }

    auto state = std::make_unique<SessionState>();
    state->schema = std::move(*schema);
    state->api_key = std::move(api_key);
    // Only a missing base_url takes the default; a given empty string is kept as it is.
    state->base_url = base_url ? std::move(*base_url) : std::string(kDefaultBaseUrl);
    state->client = std::move(*client);
    return state;
}

bool replace_schema(SessionState& state, std::string_view schema_json, CallOutcome& error) {
    std::optional<VibeSchema> schema = read_or_fail(schema_json, error);
    if (!schema) return false;
    state.schema = std::move(*schema);
    return true;
}

}  // namespace kestrova
