#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/src/agent/tools/ssh_tools.hpp"

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

constexpr std::string_view kMarker = "__QOV_RC=";
constexpr std::size_t kLongest = 1 << 20;
// The end of a stream always kept, whatever came before: where the exit
// marker of a remote command is looked for.
constexpr std::size_t kSureTail = 4096;

// Chunks as ssh's pipes deliver them: a length byte, then the bytes; a
// chunk with the top bit set is repeated, so a short input makes an output
// past the kept head.
std::string feed(std::string_view input, qov::agent::tools::CappedStream& stream) {
    std::string whole;
    while (!input.empty() && whole.size() < kLongest) {
        const auto op = static_cast<std::uint8_t>(input.front());
        input.remove_prefix(1);
        const std::size_t length = std::min<std::size_t>((op & 0x3f) + 1, input.size());
        std::string chunk(input.substr(0, length));
        input.remove_prefix(length);
        if (op & 0x80) {
            std::string repeated;
            const std::size_t times = (op & 0x40) ? 3000 : 40;
            for (std::size_t i = 0; i < times; ++i) repeated += chunk;
            chunk = std::move(repeated);
        }
        stream.append(chunk);
        whole += chunk;
    }
    return whole;
}

} // namespace

// Any output in any chunks: what the stream keeps is the output's own bytes,
// and a marker near the end is found where it is, with the number after it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qov::agent::tools::CappedStream stream;
    const std::string whole = feed(std::string_view(reinterpret_cast<const char*>(data), size), stream);

    require(stream.size() == whole.size());
    const std::string& head = stream.head();
    require(whole.compare(0, head.size(), head) == 0);
    require(stream.is_whole() == (head.size() == whole.size()));
    if (stream.is_whole()) require(stream.kept(0, whole.size()) == whole);

    const std::size_t last = whole.rfind(kMarker);
    const auto found = stream.rfind(kMarker);
    if (found) require(whole.compare(*found, kMarker.size(), kMarker) == 0);
    if (last != std::string::npos && last + kSureTail >= whole.size()) {
        require(found == last);
        const std::uint64_t value_at = last + kMarker.size();
        require(stream.kept(value_at, value_at + 64) == whole.substr(value_at, 64));
    }
    return 0;
}
