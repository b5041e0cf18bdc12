#include "client/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>

#include "client/brief_watch.hpp"
#include "client/transfer.hpp"
#include "client/transfer_setup.hpp"
#include "client/trust_store.hpp"
#include "client/url.hpp"

namespace kestrova::http {
namespace {

// Pooled connections are not limited by count, only by idle time.
constexpr long kMaxPooledConnections = 100000;
constexpr int kMaxRedirects = 10;
// One transfer runs at a time per client, plus one whose answer was left unread.
constexpr std::size_t kIdleHandles = 2;
// The I/O thread also wakes this often without being woken, so a command it was not
// told about is still served.
constexpr int kPollMilliseconds = 1000;

// curl_global_init is not thread-safe; every client goes through here first.
const std::string& global_init_error() {
    static const std::string error = [] {
        CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
        return rc == CURLE_OK ? std::string() : std::string(curl_easy_strerror(rc));
    }();
    return error;
}

void finish(Transfer& t, bool failed, std::string error) {
    {
        std::lock_guard lock(t.mutex);
        if (t.final_head && !t.head_handed_over) hand_over_head(t);
        t.failed = failed;
        t.error = std::move(error);
        t.finished = true;
        t.detached = true;
        t.reached.store(Transfer::Finished, std::memory_order_release);
    }
    // Woken after the unlock, the caller finds the lock free instead of sleeping on it
    // once more. The I/O thread holds a reference to the transfer throughout.
    t.changed.notify_all();
}

}  // namespace

struct Client::Impl {
    std::shared_ptr<ClientShared> shared = std::make_shared<ClientShared>();
    CURLM* multi = nullptr;
    CURLSH* share = nullptr;
    TrustStorePtr trust;
    std::thread thread;
    // I/O thread only.
    std::vector<std::shared_ptr<Transfer>> active;
    // Easy handles libcurl would not let go of, with what they point into; freed after
    // the multi handle.
    struct Stuck {
        std::shared_ptr<Transfer> transfer;
        CURL* easy;
        curl_slist* headers;
    };
    std::vector<Stuck> stuck;
    // Easy handles kept for the next transfers: a new handle allocates (and a freed one
    // gives back) its large transfer buffers every time.
    std::vector<CURL*> idle;

    ~Impl() {
        // Nothing is left to report to at this point, so cleanup results are not used.
        if (multi != nullptr) (void)curl_multi_cleanup(multi);
        for (Stuck& entry : stuck) {
            curl_easy_cleanup(entry.easy);
            curl_slist_free_all(entry.headers);
        }
        for (CURL* easy : idle) curl_easy_cleanup(easy);
        if (share != nullptr) (void)curl_share_cleanup(share);
    }

    void release(Transfer& t) {
        CURL* easy = release_easy(t);
        if (easy == nullptr) return;
        if (idle.size() < kIdleHandles)
            idle.push_back(easy);
        else
            curl_easy_cleanup(easy);
    }

    void start(const std::shared_ptr<Transfer>& t) {
        CURL* reused = nullptr;
        if (!idle.empty()) {
            reused = idle.back();
            idle.pop_back();
        }
        if (Result<void> set = setup_easy(*t, reused, share, trust.get()); !set) {
            release(*t);
            finish(*t, true, "builder error: " + set.error());
            return;
        }
        CURLMcode rc = curl_multi_add_handle(multi, t->easy);
        if (rc != CURLM_OK) {
            release(*t);
            finish(*t, true,
                   "error sending request for url (" + t->url + "): " + curl_multi_strerror(rc));
            return;
        }
        active.push_back(t);
    }

    // Takes the transfer off the multi handle; its connection is closed unless
    // the transfer completed.
    std::shared_ptr<Transfer> detach(Transfer* t) {
        auto it = std::find_if(active.begin(), active.end(),
                               [t](const auto& entry) { return entry.get() == t; });
        if (it == active.end()) return nullptr;
        std::shared_ptr<Transfer> owned = std::move(*it);
        active.erase(it);
        if (curl_multi_remove_handle(multi, owned->easy) != CURLM_OK) {
            // libcurl still holds the handle, which points into the transfer: keep both.
            stuck.push_back({owned, owned->easy, owned->curl_headers});
            owned->easy = nullptr;
            owned->curl_headers = nullptr;
        }
        return owned;
    }

    void complete(Transfer* raw, CURLcode code) {
        std::shared_ptr<Transfer> t = detach(raw);
        if (!t) return;
        if (code == CURLE_OK && !t->final_head) {
            if (t->head_open || !t->saw_status || t->last_status < 200) {
                release(*t);
                finish(*t, true,
                       "error sending request for url (" + t->url +
                           "): connection closed before the answer's head was complete");
                return;
            }
            char* location = nullptr;
            if (t->redirect_pending) curl_easy_getinfo(t->easy, CURLINFO_REDIRECT_URL, &location);
            if (location != nullptr) {
                std::string next(location);
                release(*t);
                follow(t, next);
                return;
            }
            t->final_head = true;  // handed over by finish below
        }
        if (code == CURLE_OK) {
            release(*t);
            finish(*t, false, {});
            return;
        }
        std::string description = describe_failure(*t, code);
        release(*t);
        finish(*t, true, std::move(description));
    }

    // The next hop of a redirect chain: 303, and 301/302 after a POST, turn the
    // request into a GET without a body; 307 and 308 repeat it as it was.
    void follow(const std::shared_ptr<Transfer>& t, const std::string& location) {
        const std::string kind = "error following redirect for url (" + t->url + "): ";
        if (t->redirects == kMaxRedirects) {
            finish(*t, true, kind + "too many redirects");
            return;
        }
        auto parsed = parse_url(location);
        if (!parsed) {
            finish(*t, true, kind + "invalid URL: " + parsed.error());
            return;
        }
        const Url& url = *parsed;
        if (url.scheme != "http" && url.scheme != "https") {
            finish(*t, true, kind + "URL scheme is not allowed");
            return;
        }
        ++t->redirects;
        if (t->last_status == 303 ||
            ((t->last_status == 301 || t->last_status == 302) && t->hop_method == "POST"))
            t->hop_method = "GET";
        t->hop_scheme = url.scheme;
        t->hop_target = target_of(url);
        t->saw_status = t->head_open = t->redirect_pending = false;
        t->error_buffer[0] = '\0';
        start(t);
    }

    // The event loop itself failed: every transfer in flight ends with the cause.
    void fail_active(const std::string& cause) {
        while (!active.empty()) {
            std::shared_ptr<Transfer> t = detach(active.back().get());
            std::string text = t->final_head
                                   ? "error decoding response body: " + cause
                                   : "error sending request for url (" + t->url + "): " + cause;
            release(*t);
            finish(*t, true, std::move(text));
        }
    }

    // A transfer that already completed keeps its outcome.
    void cancel(const std::shared_ptr<Transfer>& t) {
        if (auto owned = detach(t.get())) {
            release(*owned);
            finish(*owned, true, "operation timed out");
        }
    }

    // Whether a transfer's socket is ready, without waiting.
    bool socket_ready() {
        if (active.empty()) return false;
        int ready = 0;
        // A failing poll is left to the round that follows.
        return curl_multi_poll(multi, nullptr, 0, 0, &ready) != CURLM_OK || ready > 0;
    }

    // Whether a request is on the wire, its answer still to come; a connection still
    // being made is not worth watching.
    bool awaiting_answer() const {
        return std::any_of(active.begin(), active.end(),
                           [](const auto& t) { return t->request_started; });
    }

    // Sleeps until a socket is ready, a command is posted or the poll interval has
    // passed. After a transfer completed the next command, and after a request went out
    // its answer, usually follow within microseconds: watched for briefly first.
    void wait_for_work(bool completed) {
        if ((completed || awaiting_answer()) &&
            watch_briefly([&] { return shared->pending.load() || socket_ready(); },
                          std::chrono::steady_clock::time_point::max()))
            return;
        shared->sleeping.store(true);
        CURLMcode rc = CURLM_OK;
        if (!shared->pending.load())
            rc = curl_multi_poll(multi, nullptr, 0, kPollMilliseconds, nullptr);
        shared->sleeping.store(false);
        if (rc != CURLM_OK) {
            fail_active(curl_multi_strerror(rc));
            // No busy loop while polling fails; the queue is still served.
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMilliseconds / 100));
        }
    }

    void run() {
        for (;;) {
            std::deque<Command> commands;
            {
                std::lock_guard lock(shared->mutex);
                if (shared->closed) break;
                commands.swap(shared->queue);
                shared->pending.store(false);
            }
            bool completed = false;
            for (auto& command : commands) {
                if (command.kind == Command::Kind::Start)
                    start(command.transfer);
                else
                    cancel(command.transfer);
            }
            int running = 0;
            if (CURLMcode rc = curl_multi_perform(multi, &running); rc != CURLM_OK)
                fail_active(curl_multi_strerror(rc));
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
                if (message->msg != CURLMSG_DONE) continue;
                void* owner = nullptr;
                curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner);
                complete(static_cast<Transfer*>(owner), message->data.result);
                completed = true;
            }
            for (const auto& t : active)
                if (t->final_head && !t->head_handed_over) publish_head(*t);
            wait_for_work(completed);
        }
        // Closing: abort what is in flight and what never started.
        while (!active.empty()) {
            std::shared_ptr<Transfer> t = active.back();
            detach(t.get());
            release(*t);
            finish(*t, true, "client closed");
        }
        std::lock_guard lock(shared->mutex);
        for (auto& command : shared->queue) finish(*command.transfer, true, "client closed");
        shared->queue.clear();
    }
};

namespace {

// A new I/O thread with its own pool, or why there is none.
Result<std::unique_ptr<Client::Impl>> start_impl() {
    if (!global_init_error().empty())
        return Failure{"cannot initialise libcurl: " + global_init_error()};
    auto impl = std::make_unique<Client::Impl>();
    Result<TrustStorePtr> trust = shared_trust_store();
    if (!trust) return Failure{"cannot set up TLS: " + trust.error()};
    impl->trust = std::move(*trust);
    impl->multi = curl_multi_init();
    impl->share = curl_share_init();
    if (impl->multi == nullptr || impl->share == nullptr)
        return Failure{"cannot create the connection pool"};
    // Used from the I/O thread only, so no lock callbacks are needed.
    for (curl_lock_data data : {CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_DNS})
        if (CURLSHcode rc = curl_share_setopt(impl->share, CURLSHOPT_SHARE, data); rc != CURLSHE_OK)
            return Failure{std::string("cannot share the pool's caches: ") +
                           curl_share_strerror(rc)};
    if (CURLMcode rc = curl_multi_setopt(impl->multi, CURLMOPT_MAXCONNECTS, kMaxPooledConnections);
        rc != CURLM_OK)
        return Failure{std::string("cannot size the connection pool: ") + curl_multi_strerror(rc)};
    impl->shared->multi = impl->multi;
    try {
        impl->thread = std::thread([raw = impl.get()] { raw->run(); });
    } catch (const std::system_error& e) {
        return Failure{std::string("cannot start the I/O thread: ") + e.what()};
    }
    return impl;
}

}  // namespace

Result<std::unique_ptr<Client>> Client::build() {
    auto impl = start_impl();
    if (!impl) return std::move(impl.failure());
    return std::unique_ptr<Client>(new Client(std::move(*impl)));
}

Client::Client(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Deliberately not freed in a forked child: the I/O thread does not exist there, its
// locks may be held, and closing its handles would shut down the parent's TLS sessions
// on sockets the two processes share.
void Client::abandon_inherited() {
    if (impl_ && impl_->shared->inherited()) (void)impl_.release();
}

Client::~Client() {
    abandon_inherited();
    if (!impl_) return;
    {
        std::lock_guard lock(impl_->shared->mutex);
        impl_->shared->closed = true;
        impl_->shared->pending.store(true);
        // Should the wake-up fail, the thread still sees the close at its next poll.
        (void)curl_multi_wakeup(impl_->multi);
    }
    impl_->thread.join();
}

Result<Response> Client::send(const Request& request) {
    if (!request.state()) return Failure{"builder error: " + request.state().error()};
    if (request.scheme() != "http" && request.scheme() != "https")
        return Failure{"builder error: URL scheme is not allowed"};
    const std::string kind = "error sending request for url (" + request.url() + "): ";

    abandon_inherited();
    if (!impl_) {
        auto fresh = start_impl();
        if (!fresh) return Failure{kind + fresh.error()};
        impl_ = std::move(*fresh);
    }

    auto t = std::make_shared<Transfer>();
    t->url = request.url();
    t->method = request.method();
    t->body = request.body();
    t->target = request.target();
    t->hop_target = request.target();
    t->hop_scheme = request.scheme();
    t->hop_method = request.method();
    t->headers = request.headers();
    bool has_accept = false;
    for (const auto& header : t->headers) has_accept = has_accept || header.first == "accept";
    if (!has_accept) t->headers.emplace_back("accept", "*/*");

    const auto deadline = std::chrono::steady_clock::now() + kRequestTimeLimit;
    if (Result<void> posted = impl_->shared->post({Command::Kind::Start, t}); !posted)
        return Failure{kind + posted.error()};
    if (!t->wait_for(Transfer::Head, deadline)) {
        abort_transfer(*impl_->shared, t);
        return Failure{kind + "operation timed out"};
    }
    {
        std::lock_guard lock(t->mutex);
        if (!t->head) return Failure{t->error};
    }
    return Response(t, impl_->shared);
}

}  // namespace kestrova::http
