// tests/app/records/records_fuzz.cpp
// The settings, tab settings and usage readers get the same bytes. Whatever
// they accept must write and read back to an equal record with the same
// bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/src/records/settings.hpp"
#include "app/src/records/tab_settings.hpp"
#include "app/src/records/usage.hpp"

namespace {

void check(bool holds) {
    if (!holds) std::abort();
}

template <class Read, class Write>
void round_trip(std::string_view text, Read read, Write write) {
    const auto first = read(text);
    if (!first) return;
    const std::string written = write(*first);
    const auto again = read(written);
    check(again.ok() && *again == *first && write(*again) == written);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qov::records;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    round_trip(text, settings_from_json, settings_to_json);
    round_trip(text, tab_settings_from_json, tab_settings_to_json);
    round_trip(text, read_json<UsageView>, write_json<UsageView>);
    return 0;
}
