// libcurl handles for transfers: options, callbacks and failure texts.
#pragma once

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include <string>

#include "client/result.hpp"
#include "client/transfer.hpp"

namespace kestrova::http {

// Configures an easy handle for the transfer's current hop (I/O thread): a reused one
// (reset first) or, when `reused` is null, a new one. Every header line is written
// here, in lower case. Fails with the cause when libcurl refuses a setting.
Result<void> setup_easy(Transfer& transfer, CURL* reused, CURLSH* share, X509_STORE* trust);

// Frees the header list of a transfer that left the multi handle and hands back its
// easy handle (null if it had none), for reuse or cleanup by the caller.
CURL* release_easy(Transfer& transfer);

// The description of a failed transfer, by whether its final head had arrived.
std::string describe_failure(const Transfer& transfer, CURLcode code);

}  // namespace kestrova::http
