// A request prepared for sending by the HTTP client.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/request_target.hpp"
#include "client/result.hpp"

namespace kestrova::http {

// Every header name goes out in lower case, host, content-length and authorization
// included. Preparation never fails outright: a URL that does not parse or an invalid
// header value leaves the request failed, and sending it then fails without network
// traffic.
class Request {
  public:
    Request(std::string_view method, std::string_view url);

    // Names are sent in lower case. A value with a control character other than
    // tab, or DEL, fails the request.
    void add_header(std::string_view name, std::string_view value);
    // Adds content-type: application/json unless a content-type is already set.
    void set_json_body(std::string body);

    const std::string& method() const { return method_; }
    // The serialized URL for messages, its password shown as "***"; empty when it did not
    // parse.
    const std::string& url() const { return url_; }
    const std::string& scheme() const { return scheme_; }
    const Target& target() const { return target_; }
    const std::vector<std::pair<std::string, std::string>>& headers() const { return headers_; }
    const std::string& body() const { return body_; }
    // Whether the request can be sent, and why not if it cannot.
    const Result<void>& state() const { return state_; }

  private:
    std::string method_;
    std::string url_;
    std::string scheme_;
    Target target_;
    std::vector<std::pair<std::string, std::string>> headers_;
    std::string body_;
    Result<void> state_;
};

}  // namespace kestrova::http
