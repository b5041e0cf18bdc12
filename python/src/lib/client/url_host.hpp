// Host parsing for URLs: IPv6 and IPv4 literals, domains (IDNA), opaque hosts.
#pragma once

#include <string>
#include <string_view>

#include "client/result.hpp"

namespace kestrova::http {

// The serialized host, or why the text is not a host. Opaque hosts belong to
// schemes without special host rules.
Result<std::string> parse_host(std::string_view input, bool opaque);

}  // namespace kestrova::http
