/*
 * Sends a scenario to the hosted service and turns the reply into a CallOutcome. The request
 * document is built once and posted through the caller's HTTP client, and it is retried once only
 * when no answer arrived. A failed send, a status outside 2xx or an unreadable body each becomes a
 * RuntimeError, and a readable body is decoded according to its content type.
 */
#include "client/hosted_evaluation.hpp"

#include <cmath>

#include "client/status_phrase.hpp"
#include "encoding/decode.hpp"
#include "json/writer.hpp"
#include "scenario/scenario_writer.hpp"

namespace kestrova {
namespace {

// The project version, from the build.
constexpr const char* kVersion = KESTROVA_VERSION;

std::string request_document(const VibeSchema& schema, std::optional<double> budget) {
    json::Object document;
    // A missing, infinite or NaN budget is sent as JSON null, so the document never holds a
    // non-finite number.
    document.emplace(
        "budget", budget && std::isfinite(*budget) ? json::Value(*budget) : json::Value(nullptr));
    document.emplace("capability", json::Value("lite"));
    document.emplace("schema", write_scenario(schema));
    return json::to_compact(json::Value(std::move(document)));
}

http::Result<http::Response> attempt(http::Client& client, const std::string& url,
                                     const std::string& body,
                                     const std::optional<std::string>& api_key) {
    http::Request request("POST", url);
    request.add_header("content-type", "application/json");
    request.add_header("x-kestrova-version", kVersion);
    request.set_json_body(body);
    // Without a key, the request goes out with no key header at all.
    if (api_key) request.add_header("x-kestrova-key", *api_key);
    return client.send(request);
}

}  // namespace

CallOutcome evaluate_hosted(const VibeSchema& schema, const std::optional<std::string>& api_key,
                            const std::string& base_url, http::Client& client,
                            std::optional<double> budget) {
    const std::string url = base_url + "/v1/simulate";
    const std::string body = request_document(schema, budget);

    // One immediate retry when no answer arrived; never on a status.
    http::Result<http::Response> sent = [&] {
        // A failed result here means the send itself failed with no status; any status, even an
        // error status, returns at once.
        http::Result<http::Response> first = attempt(client, url, body, api_key);
        if (first) return first;
        return attempt(client, url, body, api_key);
    }();
    if (!sent)
        return CallOutcome::failure(ErrorKind::RuntimeError, "API Request Failed: " + sent.error());

    http::Response& response = *sent;
    const long status = response.status();
    // Anything outside 200 to 299 fails; for example, 404 gives "API Error: Status 404 " followed
    // by its phrase.
    if (status < 200 || status > 299) {
        return CallOutcome::failure(ErrorKind::RuntimeError,
                                    "API Error: Status " + std::to_string(status) + " " +
                                        std::string(http::status_phrase(status)));
    }
    http::Result<std::string> read = response.read_body();
    if (!read)
        return CallOutcome::failure(ErrorKind::RuntimeError,
                                    "Failed to read API response: " + read.error());
    const std::string& bytes = *read;
    const auto& content_type = response.content_type();
    // A missing content type is passed to the decoder as nullopt.
    return CallOutcome::success(encoding::decode_body(
        bytes, content_type ? std::optional<std::string_view>(*content_type) : std::nullopt));
}

}  // namespace kestrova
