// Each session's HTTP client: libcurl driven from one background thread.
#pragma once

#include <chrono>
#include <memory>

#include "client/request.hpp"
#include "client/response.hpp"
#include "client/result.hpp"

namespace kestrova::http {

// Both the wait for an answer's head and the body read are bounded by this.
inline constexpr std::chrono::milliseconds kRequestTimeLimit{3500};

class Client {
  public:
    // Builds a client and starts its I/O thread, or says why it cannot.
    static Result<std::unique_ptr<Client>> build();

    // Closes the request queue, aborts transfers in flight and waits for the I/O
    // thread to end. In a process forked from the one that built the client it only
    // lets go: nothing of the parent's is touched.
    ~Client();

    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Hands the request to the I/O thread and waits up to the time limit for the
    // final answer's status line and headers (redirects followed). In a forked child
    // the first send starts a new I/O thread with a new pool.
    Result<Response> send(const Request& request);

    struct Impl;

  private:
    explicit Client(std::unique_ptr<Impl> impl);
    void abandon_inherited();
    std::unique_ptr<Impl> impl_;
};

}  // namespace kestrova::http
