// app/src/agent/relay/gzip.cpp
#include "app/src/agent/relay/gzip.hpp"

#include <array>

#include <zlib.h>

namespace qov::agent::relay {

namespace {

// Window bits 15 plus 16 select the gzip wrapper rather than zlib's own.
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kMemoryLevel = 8;
constexpr std::size_t kChunk = 64 * 1024;

} // namespace

std::string gzip_compress(std::string_view bytes, int level) {
    z_stream stream{};
    // An unusable level ends here with an empty string. A finished gzip member is never empty,
    // since its header and trailer alone take 18 bytes, so empty output can only mean failure.
    if (deflateInit2(&stream, level, Z_DEFLATED, kGzipWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    std::string out;
    // The bound depends on the level and wrapper chosen above, so it can be asked for only after
    // the init call.
    out.resize(deflateBound(&stream, static_cast<uLong>(bytes.size())));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    // The bound covers the whole output, so one call finishes the stream.
    const int status = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END) return {};
    return out;
}

std::optional<std::string> gunzip(std::string_view compressed, std::size_t max_bytes) {
    z_stream stream{};
    if (inflateInit2(&stream, kGzipWindowBits) != Z_OK) return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    std::string out;
    std::array<char, kChunk> buffer{};
    int status = Z_OK;
    // Z_OK means progress with more to come. Input that is cut short runs dry, the next call makes
    // no progress and its error status ends the loop.
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
        stream.avail_out = static_cast<uInt>(buffer.size());
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) break;
        const std::size_t produced = buffer.size() - stream.avail_out;
        // Checked before the append, so `out` never passes the limit, while exactly `max_bytes` is
        // accepted. With a limit of 100,000, a first full chunk of 65,536 fits and a second,
        // making 131,072, is refused.
        if (out.size() + produced > max_bytes) {
            status = Z_BUF_ERROR;
            break;
        }
        out.append(buffer.data(), produced);
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END) return std::nullopt;
    return out;
}

} // namespace qov::agent::relay
