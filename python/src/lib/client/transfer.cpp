/*
 * Carries a response head from the I/O thread to a waiting caller, and commands the other way. The
 * I/O thread writes head fields under the transfer's mutex, raises `reached` and wakes waiters on
 * `changed`. Callers push Start or Cancel commands onto the shared queue and wake the thread only
 * when it may be asleep in its poll.
 */
#include "client/transfer.hpp"

#include "client/brief_watch.hpp"

namespace kestrova::http {

bool Transfer::wait_for(Stage wanted, std::chrono::steady_clock::time_point deadline) {
    // The lock-free watch only shortens the common case. The locked wait below decides the result,
    // so the answer is the same whether or not the watch saw the stage.
    watch_briefly([&] { return reached.load(std::memory_order_acquire) >= wanted; }, deadline);
    std::unique_lock lock(mutex);
    return changed.wait_until(lock, deadline, [&] { return finished || (wanted == Head && head); });
}

void hand_over_head(Transfer& t) {
    t.final_head = true;
    t.head_handed_over = true;
    t.status = t.last_status;
    t.content_type = std::move(t.pending_content_type);
    t.head = true;
    // Only raises the stage, so a transfer already at Finished stays there.
    if (t.reached.load(std::memory_order_relaxed) < Transfer::Head)
        t.reached.store(Transfer::Head, std::memory_order_release);
}

void publish_head(Transfer& t) {
    {
        std::lock_guard lock(t.mutex);
        hand_over_head(t);
    }
    t.changed.notify_all();
}

Result<void> ClientShared::post(Command command) {
    std::lock_guard lock(mutex);
    if (closed) return Failure{"client closed"};
    queue.push_back(std::move(command));
    pending.store(true);
    if (!sleeping.load()) return {};
    CURLMcode rc = curl_multi_wakeup(multi);
    if (rc != CURLM_OK) {
        // Takes the command back out, so a failed post leaves it off the queue.
        queue.pop_back();
        return Failure{curl_multi_strerror(rc)};
    }
    return {};
}

void abort_transfer(ClientShared& shared, const std::shared_ptr<Transfer>& transfer) {
    // A closed client has already let go of every transfer; an inherited one has no
    // I/O thread in this process.
    if (shared.inherited() || !shared.post({Command::Kind::Cancel, transfer})) return;
    std::unique_lock lock(transfer->mutex);
    // Returns only once the I/O thread has set `detached`, after which it no longer touches the
    // transfer.
    transfer->changed.wait(lock, [&] { return transfer->detached; });
}

}  // namespace kestrova::http
