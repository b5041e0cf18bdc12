// The final answer's head, as the HTTP client hands it back; the body is read later.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "client/result.hpp"

namespace kestrova::http {

struct Transfer;
struct ClientShared;

class Response {
  public:
    Response(std::shared_ptr<Transfer> transfer, std::shared_ptr<ClientShared> shared);
    Response(Response&&) noexcept;
    Response& operator=(Response&&) = delete;
    // Aborts the transfer when the body was not read to its end.
    ~Response();

    long status() const;
    const std::optional<std::string>& content_type() const;

    // Waits up to the time limit, counted from this call, for the whole body.
    // Returns the bytes, or the failure's description.
    Result<std::string> read_body();

  private:
    std::shared_ptr<Transfer> transfer_;
    std::shared_ptr<ClientShared> shared_;
};

}  // namespace kestrova::http
