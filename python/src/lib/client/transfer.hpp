// State shared between a waiting caller and the client's I/O thread.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/fork_generation.hpp"
#include "client/request_target.hpp"
#include "client/result.hpp"

namespace kestrova::http {

// One request in flight: filled in by the caller before hand-over, then driven by
// the I/O thread, which reports through the guarded fields (a one-shot channel).
struct Transfer {
    // Fixed before hand-over.
    std::string url;  // serialized with the password masked, for error texts
    std::string method;
    std::vector<std::pair<std::string, std::string>> headers;  // lower-case names
    std::string body;
    Target target;

    // I/O thread only. Redirects are followed here, hop by hop, so that every
    // header line is ours.
    Target hop_target;
    std::string hop_scheme;
    std::string hop_method;
    int redirects = 0;
    long last_status = 0;
    bool saw_status = false;
    bool head_open = false;  // a status line arrived but not yet its blank line
    bool redirect_pending = false;
    CURL* easy = nullptr;
    curl_slist* curl_headers = nullptr;
    char error_buffer[CURL_ERROR_SIZE] = {};
    std::size_t head_bytes = 0;
    bool head_too_large = false;
    bool saw_location = false;
    bool final_head = false;        // the final answer's head arrived
    bool head_handed_over = false;  // and the caller has been told
    std::optional<std::string> pending_content_type;
    // Every request on the wire is one of the caller's attempts: libcurl may not start
    // the hop's request a second time on its own.
    bool request_started = false;
    bool resend_refused = false;

    // Written by the I/O thread before `finished` is published; the caller reads
    // it only after seeing `finished`.
    std::string received;

    // Guarded by mutex.
    std::mutex mutex;
    std::condition_variable changed;
    bool head = false;      // the final answer's status line and headers arrived
    bool finished = false;  // the transfer ended (body complete or failed)
    bool detached = false;  // the I/O thread no longer touches this transfer
    bool failed = false;
    std::string error;  // description of the failure when failed
    long status = 0;
    std::optional<std::string> content_type;

    // Waits until the transfer has reached `wanted` (a wait for the head also ends
    // when the transfer finished without one) or the deadline has passed; returns
    // whether it was reached. Watches briefly before it sleeps.
    enum Stage { None = -1, Head, Finished };
    bool wait_for(Stage wanted, std::chrono::steady_clock::time_point deadline);
    // The furthest of `head` and `finished` reached, also readable without the lock
    // for a waiter's brief watch. Written under the lock.
    std::atomic<int> reached{None};
};

struct Command {
    enum class Kind { Start, Cancel } kind;
    std::shared_ptr<Transfer> transfer;
};

// The request queue; outlives the client while responses still refer to it.
struct ClientShared {
    // The I/O thread exists only in the process that started it. In a forked child
    // nothing here may be touched: its locks may be held and its connections are the
    // parent's.
    const unsigned generation = fork_generation();
    bool inherited() const { return generation != fork_generation(); }

    std::mutex mutex;
    std::deque<Command> queue;
    bool closed = false;
    CURLM* multi = nullptr;  // for waking the I/O thread; never used once closed
    // Set with the queue or `closed` (under the lock) for the I/O thread's brief
    // watch; cleared when it takes the queue.
    std::atomic<bool> pending{false};
    // Whether the I/O thread may be asleep in its poll and must be woken. It sets this
    // and then checks `pending`; a poster sets `pending` and then checks this, so one
    // of the two sees the other.
    std::atomic<bool> sleeping{false};

    // Queues the command and wakes the I/O thread unless it is watching the queue;
    // fails when the client is closing or the thread cannot be woken.
    Result<void> post(Command command);
};

// Reports the final answer's head to the waiting caller (I/O thread).
void publish_head(Transfer& transfer);
// The same with the transfer's lock already held, and without waking the caller.
void hand_over_head(Transfer& transfer);

// Asks the I/O thread to drop the transfer and waits until it has let go.
void abort_transfer(ClientShared& shared, const std::shared_ptr<Transfer>& transfer);

}  // namespace kestrova::http
