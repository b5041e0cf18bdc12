#include "client/transfer.hpp"

namespace kestrova::http {

Result<void> ClientShared::post(Command command) {
    std::lock_guard lock(mutex);
    if (closed) return Failure{"client closed"};
    queue.push_back(std::move(command));
    CURLMcode rc = curl_multi_wakeup(multi);
    if (rc != CURLM_OK) {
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
    transfer->changed.wait(lock, [&] { return transfer->detached; });
}

}  // namespace kestrova::http
