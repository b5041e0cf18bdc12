/*
 * Builds an outgoing HTTP request and records the first validation failure in its state instead of
 * throwing. The constructor parses the URL and keeps a password-masked form for messages.
 * add_header and set_json_body then add lower-cased headers, and once the state has failed,
 * further headers are ignored.
 */
#include "client/request.hpp"

#include "client/url.hpp"

namespace kestrova::http {
namespace {

bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        // Only ASCII letters are folded, so "Content-Type" matches "content-type" while non-ASCII
        // bytes compare as they are.
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// RFC 9110 token characters.
bool valid_name(std::string_view name) {
    if (name.empty()) return false;
    for (unsigned char c : name) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                  std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) !=
                      std::string_view::npos;
        if (!ok) return false;
    }
    return true;
}

bool valid_value(std::string_view value) {
    for (unsigned char c : value)
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    return true;
}

}  // namespace

Request::Request(std::string_view method, std::string_view url) : method_(method) {
    auto parsed = parse_url(url);
    if (!parsed) {
        state_ = Failure{"invalid URL: " + parsed.error()};
        return;
    }
    const Url& u = *parsed;
    // The URL shows up in error texts, which end up in logs: never with its password.
    Url shown = u;
    if (!shown.password.empty()) shown.password = "***";
    url_ = shown.serialize();
    scheme_ = u.scheme;
    target_ = target_of(u);
}

void Request::add_header(std::string_view name, std::string_view value) {
    if (!state_) return;
    if (!valid_name(name)) {
        state_ = Failure{"invalid HTTP header name"};
        return;
    }
    if (!valid_value(value)) {
        state_ = Failure{"invalid HTTP header value"};
        return;
    }
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    // Duplicates are kept: adding the same name twice sends both.
    headers_.emplace_back(std::move(lower), std::string(value));
}

void Request::set_json_body(std::string body) {
    body_ = std::move(body);
    for (const auto& header : headers_)
        if (ascii_iequal(header.first, "content-type")) return;
    // The body is kept even on a failed request; only the header is skipped.
    if (state_) headers_.emplace_back("content-type", "application/json");
}

}  // namespace kestrova::http
