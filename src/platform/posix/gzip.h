#pragma once
// gzip (RFC 1952) of a request body, for Content-Encoding: gzip.
#include <optional>
#include <string>

namespace platform {

// Nothing when zlib fails (out of memory).
std::optional<std::string> Gzip(const std::string& data);

}  // namespace platform
