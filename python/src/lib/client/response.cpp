/*
 * Wraps a transfer whose head has arrived, gives its status and content type, and waits for its
 * body. Destroying a response aborts the transfer unless the I/O thread has already detached it.
 */
#include "client/response.hpp"

#include <utility>

#include "client/http_client.hpp"
#include "client/transfer.hpp"

namespace kestrova::http {

Response::Response(std::shared_ptr<Transfer> transfer, std::shared_ptr<ClientShared> shared)
    : transfer_(std::move(transfer)), shared_(std::move(shared)) {}

Response::Response(Response&& other) noexcept = default;

Response::~Response() {
    if (!transfer_) return;
    bool detached;
    {
        std::lock_guard lock(transfer_->mutex);
        detached = transfer_->detached;
    }
    // detached is set by the I/O thread's finish, so only an unfinished transfer is aborted.
    if (!detached) abort_transfer(*shared_, transfer_);
}

long Response::status() const {
    return transfer_->status;
}

const std::optional<std::string>& Response::content_type() const {
    return transfer_->content_type;
}

Result<std::string> Response::read_body() {
    const auto deadline = std::chrono::steady_clock::now() + kRequestTimeLimit;
    if (!transfer_->wait_for(Transfer::Finished, deadline)) {
        abort_transfer(*shared_, transfer_);
        return Failure{"error decoding response body: operation timed out"};
    }
    std::lock_guard lock(transfer_->mutex);
    if (transfer_->failed) return Failure{transfer_->error};
    // The received bytes are moved out, so a second read may not return them again.
    return std::move(transfer_->received);
}

}  // namespace kestrova::http
