#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "client/http_client.hpp"
#include "client/proxy_env.hpp"
#include "client/status_phrase.hpp"
#include "client/url.hpp"
#include "loopback_server.hpp"

namespace kestrova::http {
namespace {

using testing::answer;
using testing::LoopbackServer;
using testing::SeenRequest;

int count_entries(const char* directory) {
    int count = 0;
    if (DIR* dir = ::opendir(directory)) {
        while (dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.') ++count;
        ::closedir(dir);
    }
    return count;
}
int thread_count() {
    return count_entries("/proc/self/task");
}
// Not counting the descriptor of the directory listing itself.
int fd_count() {
    return count_entries("/proc/self/fd") - 1;
}

// Loopback peers in this process close their ends (and end their threads) shortly
// after the client does; give them a bounded moment before comparing counts.
int settled(int (*count)(), int expected) {
    for (int i = 0; i < 100 && count() != expected; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return count();
}
int settled_fd_count(int expected) {
    return settled(fd_count, expected);
}

std::unique_ptr<Client> make_client() {
    auto client = Client::build();
    EXPECT_TRUE(client.ok()) << client.error();
    return client ? std::move(*client) : nullptr;
}

std::string send_error(Client& client, const Request& request) {
    Result<Response> result = client.send(request);
    if (!result) return result.error();
    return "<answered " + std::to_string(result->status()) + ">";
}

std::string header_value(const std::string& head, const std::string& name) {
    std::size_t at = head.find("\r\n" + name + ":");
    if (at == std::string::npos) return "<absent>";
    std::size_t start = at + 3 + name.size();
    std::size_t end = head.find("\r\n", start);
    std::string value = head.substr(start, end - start);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    return value;
}

// ---- URL parsing ----------------------------------------------------------

TEST(UrlParsing, SerializesWhatParses) {
    struct Case {
        const char* input;
        const char* href;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/"},
        {"http://127.0.0.1:8080//v1/simulate", "http://127.0.0.1:8080//v1/simulate"},
        {"HTTP://Example.COM:80/a/./b/../c", "http://example.com/a/c"},
        {"https://h:443/x", "https://h/x"},
        {"https://h:8443/x", "https://h:8443/x"},
        {"http://h:/x", "http://h/x"},
        {"  http://h/\tx\n  ", "http://h/x"},
        {"http:\\\\h\\a\\b", "http://h/a/b"},
        {"http:h/x", "http://h/x"},
        {"http://0x7f.1/", "http://127.0.0.1/"},
        {"http://2130706433/", "http://127.0.0.1/"},
        {"http://[0:0:0:0:0:0:0:1]:65535/", "http://[::1]:65535/"},
        {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
        {"http://[::ffff:1.2.3.4]/", "http://[::ffff:102:304]/"},
        {"http://user:p@ss@h/", "http://user:p%40ss@h/"},
        {"http://us er:@h/", "http://us%20er@h/"},
        {"http://h/a b?c d'#e f", "http://h/a%20b?c%20d%27#e%20f"},
        {"http://h/%2e%2E/x", "http://h/x"},
        {"http://b\xC3\xBC"
         "cher.de/",
         "http://xn--bcher-kva.de/"},
        {"http://h/\xC3\xA9", "http://h/%C3%A9"},
        {"localhost:8080/v1", "localhost:8080/v1"},
        {"mailto:a@b", "mailto:a@b"},
        {"foo://h:1/p", "foo://h:1/p"},
        {"file:///tmp/x", "file:///tmp/x"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_url(c.input);
        ASSERT_TRUE(parsed.ok()) << c.input << ": " << parsed.error();
        EXPECT_EQ(parsed->serialize(), c.href) << c.input;
    }
}

TEST(UrlParsing, RejectsWhatDoesNotParse) {
    const char* inputs[] = {
        "",
        "   ",
        "127.0.0.1:8080/v1/simulate",
        "/v1/simulate",
        "http://",
        "http:///",
        "http://h:65536/",
        "http://h:99999999999999999999/",
        "http://h:8o/",
        "http://[::1/",
        "http://[::1",
        "http://[1:2:3]/",
        "http://1.2.3.256/",
        "http://1.2.3.4.5/",
        "http://a%2Fb/",
        "http://a b/",
        "http://a<b/",
        "http://user@/",
        "http://\xFF/",
        "foo://[::1/",
        "foo://h:70000/",
    };
    for (const char* input : inputs) EXPECT_FALSE(parse_url(input).ok()) << input;
}

// ---- settings shared with the hosted request --------------------------------

TEST(StatusPhrase, FixedTableAndUnknownCodes) {
    EXPECT_EQ(status_phrase(404), "Not Found");
    EXPECT_EQ(status_phrase(418), "I'm a teapot");
    EXPECT_EQ(status_phrase(503), "Service Unavailable");
    EXPECT_EQ(status_phrase(308), "Permanent Redirect");
    for (long code : {306L, 419L, 420L, 425L, 427L, 430L, 509L, 512L, 599L, 999L})
        EXPECT_EQ(status_phrase(code), "<unknown status code>") << code;
}

class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(ProxyEnvironment, LowerCaseWinsAndCgiIgnoresUpperHttpProxy) {
    const char* names[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",   "all_proxy",
                           "ALL_PROXY",  "no_proxy",   "NO_PROXY",    "REQUEST_METHOD"};
    std::vector<std::unique_ptr<ScopedEnv>> clear;
    for (const char* name : names) clear.push_back(std::make_unique<ScopedEnv>(name, nullptr));

    EXPECT_EQ(proxy_from_environment("http").proxy, "");
    {
        ScopedEnv upper("HTTP_PROXY", "http://upper:1");
        EXPECT_EQ(proxy_from_environment("http").proxy, "http://upper:1");
        EXPECT_EQ(proxy_from_environment("https").proxy, "");
        {
            ScopedEnv lower("http_proxy", "http://lower:1");
            EXPECT_EQ(proxy_from_environment("http").proxy, "http://lower:1");
        }
        // Under CGI a remote client sets HTTP_PROXY through a "Proxy:" header.
        ScopedEnv cgi("REQUEST_METHOD", "GET");
        EXPECT_EQ(proxy_from_environment("http").proxy, "");
        ScopedEnv lower("http_proxy", "http://lower:1");
        EXPECT_EQ(proxy_from_environment("http").proxy, "http://lower:1");
    }
    {
        ScopedEnv all("ALL_PROXY", "http://all:1");
        ScopedEnv https("HTTPS_PROXY", "http://secure:1");
        ScopedEnv no("NO_PROXY", "example.com");
        EXPECT_EQ(proxy_from_environment("http").proxy, "http://all:1");
        ProxyChoice secure = proxy_from_environment("https");
        EXPECT_EQ(secure.proxy, "http://secure:1");
        EXPECT_EQ(secure.no_proxy, "example.com");
    }
}

// ---- building and releasing --------------------------------------------------

TEST(ClientLifecycle, ThreadsAndDescriptorsReturnToBaseline) {
    delete make_client().release();  // warm-up: trust store and libcurl set up once
    const int threads = thread_count();
    const int fds = fd_count();
    {
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < 8; ++i) clients.push_back(make_client());
        EXPECT_EQ(thread_count(), threads + 8);
    }
    EXPECT_EQ(thread_count(), threads);
    EXPECT_EQ(fd_count(), fds);

    for (int i = 0; i < 200; ++i) make_client();
    EXPECT_EQ(thread_count(), threads);
    EXPECT_EQ(fd_count(), fds);
}

TEST(ClientLifecycle, PooledConnectionsCloseWithTheClient) {
    LoopbackServer server([](const SeenRequest&) { return answer(200, "ok"); });
    const int fds = fd_count();
    {
        auto client = make_client();
        for (int i = 0; i < 3; ++i) {
            Request request("POST", server.url("/x"));
            request.set_json_body("{}");
            Result<Response> result = client->send(request);
            ASSERT_TRUE(result.ok());
            auto body = result->read_body();
            EXPECT_EQ(body.value(), "ok");
        }
        EXPECT_EQ(server.connections(), 1) << "the connection is kept alive and reused";
    }
    EXPECT_EQ(settled_fd_count(fds), fds);
}

TEST(ClientLifecycle, TwoClientsNeverShareAConnection) {
    LoopbackServer server([](const SeenRequest&) { return answer(200, "ok"); });
    auto first = make_client();
    auto second = make_client();
    for (Client* client : {first.get(), second.get(), first.get()}) {
        Request request("POST", server.url("/"));
        Result<Response> result = client->send(request);
        ASSERT_TRUE(result.ok());
        EXPECT_TRUE(result->read_body().ok());
    }
    EXPECT_EQ(server.connections(), 2);
}

TEST(ClientLifecycle, ResponseMayOutliveItsClient) {
    // Headers, then a body that never completes.
    LoopbackServer server([](const SeenRequest&) {
        return std::string("HTTP/1.1 200 OK\r\ncontent-length: 100\r\n\r\npartial");
    });
    const int threads = thread_count();
    auto client = make_client();
    Request request("POST", server.url("/"));
    Result<Response> result = client->send(request);
    ASSERT_TRUE(result.ok());
    Response response = std::move(*result);
    client.reset();
    EXPECT_EQ(settled(thread_count, threads), threads);
    auto body = response.read_body();
    ASSERT_FALSE(body.ok());
    EXPECT_EQ(body.error(), "client closed");
}

// ---- requests on the wire ---------------------------------------------------------

TEST(ClientRequests, SendsExactlyTheHeadersItShould) {
    LoopbackServer server([](const SeenRequest&) {
        return answer(201, "made", "content-type: text/plain; charset=utf-16le\r\n");
    });
    auto client = make_client();
    for (std::string key : {"k-1\tx", ""}) {
        Request request("POST", server.url("/v1/simulate"));
        request.add_header("Content-Type", "application/json");
        request.add_header("X-Kestrova-Version", "0.3.2");
        request.set_json_body("{\"a\":1}");
        request.add_header("X-Kestrova-Key", key);
        Result<Response> result = client->send(request);
        ASSERT_TRUE(result.ok());
        Response& response = *result;
        EXPECT_EQ(response.status(), 201);
        EXPECT_EQ(response.content_type(), "text/plain; charset=utf-16le");
        EXPECT_EQ(response.read_body().value(), "made");

        const SeenRequest seen = server.requests().back();
        EXPECT_TRUE(seen.head.starts_with("POST /v1/simulate HTTP/1.1\r\n")) << seen.head;
        EXPECT_EQ(header_value(seen.head, "content-type"), "application/json");
        EXPECT_EQ(header_value(seen.head, "x-kestrova-version"), "0.3.2");
        EXPECT_EQ(header_value(seen.head, "x-kestrova-key"), key);
        EXPECT_EQ(header_value(seen.head, "accept"), "*/*");
        EXPECT_EQ(header_value(seen.head, "host"), "127.0.0.1:" + std::to_string(server.port()));
        EXPECT_EQ(header_value(seen.head, "content-length"), "7");
        EXPECT_EQ(seen.body, "{\"a\":1}");
        std::string lower = seen.head;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Every header name in lower case: only the request line differs.
        EXPECT_EQ(lower.substr(lower.find('\n')), seen.head.substr(seen.head.find('\n')))
            << seen.head;
        for (const char* absent :
             {"user-agent", "accept-encoding", "expect", "authorization", "transfer-encoding"})
            EXPECT_EQ(lower.find(std::string("\r\n") + absent + ":"), std::string::npos)
                << absent << " in\n"
                << seen.head;
        EXPECT_EQ(std::count(lower.begin(), lower.end(), '\n'), 7) << seen.head;
    }
}

TEST(ClientRequests, UserInformationBecomesBasicAuthorization) {
    LoopbackServer server([](const SeenRequest&) { return answer(200, ""); });
    auto client = make_client();
    Request request("POST",
                    "http://alice:s%20cret@127.0.0.1:" + std::to_string(server.port()) + "/");
    Result<Response> result = client->send(request);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->read_body().value(), "");
    // base64("alice:s cret")
    EXPECT_EQ(header_value(server.requests().back().head, "authorization"),
              "Basic YWxpY2U6cyBjcmV0");
}

TEST(ClientRequests, BuilderErrorsNeverReachTheNetwork) {
    LoopbackServer server([](const SeenRequest&) { return answer(200, ""); });
    auto client = make_client();
    auto with_key = [&](std::string key) {
        Request request("POST", server.url("/"));
        request.add_header("x-kestrova-key", key);
        return send_error(*client, request);
    };
    EXPECT_EQ(with_key("a\nb"), "builder error: invalid HTTP header value");
    EXPECT_EQ(with_key("a\rb"), "builder error: invalid HTTP header value");
    EXPECT_EQ(with_key(std::string("a\0b", 3)), "builder error: invalid HTTP header value");
    EXPECT_EQ(with_key("a\x7f"), "builder error: invalid HTTP header value");
    EXPECT_TRUE(send_error(*client, Request("POST", "127.0.0.1:1/v1/simulate"))
                    .starts_with("builder error: invalid URL"));
    EXPECT_TRUE(send_error(*client, Request("POST", "")).starts_with("builder error"));
    EXPECT_EQ(send_error(*client, Request("POST", "ftp://127.0.0.1:1/")),
              "builder error: URL scheme is not allowed");
    EXPECT_EQ(send_error(*client, Request("POST", "localhost:8080/v1/simulate")),
              "builder error: URL scheme is not allowed");
    EXPECT_EQ(server.connections(), 0);
}

TEST(ClientRequests, RefusedConnectionNamesTheUrl) {
    int port;
    {
        LoopbackServer closed([](const SeenRequest&) { return std::nullopt; });
        port = closed.port();
    }
    auto client = make_client();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/v1/simulate";
    std::string error = send_error(*client, Request("POST", url));
    EXPECT_TRUE(error.starts_with("error sending request for url (" + url + "): ")) << error;
}

TEST(ClientRequests, FollowsTenRedirectsButNotEleven) {
    for (int redirects : {10, 11}) {
        LoopbackServer server([&](const SeenRequest& seen) -> std::optional<std::string> {
            int hop = std::stoi(seen.head.substr(seen.head.find('/') + 1));
            if (hop < redirects)
                return answer(307, "", "location: /" + std::to_string(hop + 1) + "\r\n");
            return answer(200, "arrived");
        });
        auto client = make_client();
        Request request("POST", server.url("/0"));
        request.set_json_body("{}");
        Result<Response> result = client->send(request);
        if (redirects == 10) {
            ASSERT_TRUE(result.ok());
            EXPECT_EQ(result->read_body().value(), "arrived");
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), "error following redirect for url (" + server.url("/0") +
                                          "): too many redirects");
        }
        EXPECT_EQ(server.requests().size(), 11u);
        // 307 keeps the method and the body.
        EXPECT_EQ(server.requests().back().body, "{}");
    }
}

TEST(ClientRequests, RedirectsKeepOrDropTheBodyByStatus) {
    struct Case {
        int status;
        const char* method;
        const char* body;
    };
    for (auto [status, method, body] :
         {Case{301, "GET", ""}, Case{302, "GET", ""}, Case{303, "GET", ""}, Case{307, "POST", "{}"},
          Case{308, "POST", "{}"}}) {
        LoopbackServer server([status](const SeenRequest& seen) -> std::optional<std::string> {
            if (seen.head.find(" /from ") != std::string::npos)
                return answer(status, "", "location: /to\r\n");
            return answer(200, "here");
        });
        auto client = make_client();
        Request request("POST", "http://u:p@127.0.0.1:" + std::to_string(server.port()) + "/from");
        request.set_json_body("{}");
        Result<Response> result = client->send(request);
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(result->read_body().value(), "here");
        const SeenRequest to = server.requests().at(1);
        EXPECT_TRUE(to.head.starts_with(std::string(method) + " /to HTTP/1.1\r\n")) << to.head;
        EXPECT_EQ(to.body, body) << status;
        EXPECT_EQ(header_value(to.head, "content-type"), *body ? "application/json" : "<absent>");
        // Same origin: the credentials travel on.
        EXPECT_EQ(header_value(to.head, "authorization"), "Basic dTpw");
    }
}

TEST(ClientRequests, CredentialsStayWithTheirOrigin) {
    LoopbackServer target([](const SeenRequest&) { return answer(200, "there"); });
    LoopbackServer origin([&](const SeenRequest&) {
        return answer(302, "", "location: " + target.url("/elsewhere") + "\r\n");
    });
    auto client = make_client();
    Result<Response> result = client->send(
        Request("POST", "http://u:p@127.0.0.1:" + std::to_string(origin.port()) + "/"));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->read_body().value(), "there");
    EXPECT_EQ(header_value(origin.requests().at(0).head, "authorization"), "Basic dTpw");
    const std::string moved = target.requests().at(0).head;
    EXPECT_EQ(header_value(moved, "authorization"), "<absent>");
    EXPECT_EQ(header_value(moved, "host"), "127.0.0.1:" + std::to_string(target.port()));
}

TEST(ClientRequests, StatusesAreAnswersAndInterimOnesAreSkipped) {
    LoopbackServer server([](const SeenRequest& seen) -> std::optional<std::string> {
        if (seen.head.starts_with("POST /interim "))
            return "HTTP/1.1 100 Continue\r\n\r\n" + answer(200, "after");
        if (seen.head.starts_with("POST /moved "))
            return answer(302, "");  // no location: nothing to follow
        return answer(503, "busy");
    });
    auto client = make_client();
    struct Case {
        const char* path;
        long status;
    };
    for (auto [path, status] : {Case{"/interim", 200}, Case{"/moved", 302}, Case{"/x", 503}}) {
        Result<Response> result = client->send(Request("POST", server.url(path)));
        ASSERT_TRUE(result.ok()) << path;
        EXPECT_EQ(result->status(), status) << path;
    }
}

TEST(ClientRequests, HostileAnswersFailCleanly) {
    struct Case {
        std::string answer;
        std::string error_start;
    };
    const Case cases[] = {
        {"garbage\r\n\r\n", "error sending request for url ("},
        {"HTTP/1.1 200 OK\r\nx: " + std::string(300000, 'a') + "\r\n\r\n",
         "error sending request for url ("},
        {"HTTP/1.1 200 OK\r\ncontent-length: 10\r\n\r\nabc", "error decoding response body: "},
    };
    for (const auto& c : cases) {
        LoopbackServer server(
            [&](const SeenRequest&) -> std::optional<std::string> { return c.answer; }, true);
        const int fds = fd_count();
        {
            auto client = make_client();
            Result<Response> result = client->send(Request("POST", server.url("/")));
            std::string error;
            if (!result) {
                error = result.error();
            } else {
                // The server closes the connection after answering.
                auto body = result->read_body();
                ASSERT_FALSE(body.ok());
                error = body.error();
            }
            EXPECT_TRUE(error.starts_with(c.error_start)) << error;
        }
        EXPECT_EQ(settled_fd_count(fds), fds);
    }
}

}  // namespace
}  // namespace kestrova::http
