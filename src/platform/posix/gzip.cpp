/*
 * Compresses a whole string with a single deflate call into a buffer sized beforehand for the
 * worst case, then cuts the buffer to the bytes produced.
 */
#include "platform/posix/gzip.h"

#include <zlib.h>

#include <climits>

namespace platform {

std::optional<std::string> Gzip(const std::string& data) {
    z_stream z{};
    // 15 + 16: a gzip header and trailer instead of zlib's.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    // avail_in is an unsigned int, so a longer input would have had its length cut above; it
    // counts as an error.
    const int rc = data.size() > UINT_MAX ? Z_BUF_ERROR : deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) return std::nullopt;
    return out;
}

}  // namespace platform
