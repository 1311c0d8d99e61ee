// tests/app/records/records_fuzz.cpp
// The settings, tab settings and usage readers get the same bytes. Whatever
// they accept must write and read back to an equal record with the same
// bytes (floats that overflowed to infinity are written as null, which does
// not read back, so those records are only written).
#include <cmath>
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

template <class T, class Read, class Write>
void round_trip(std::string_view text, Read read, Write write, bool (*finite)(const T&)) {
    const auto first = read(text);
    if (!first) return;
    const std::string written = write(*first);
    if (!finite(*first)) return;
    const auto again = read(written);
    check(again.ok() && *again == *first && write(*again) == written);
}

bool settings_finite(const qov::records::QovSettings& s) {
    return std::isfinite(s.zoom) && std::isfinite(s.font_size) && std::isfinite(s.notif_toast_secs);
}
bool always_finite(const qov::records::TabSettings&) { return true; }
bool usage_finite(const qov::records::UsageView& u) { return std::isfinite(u.context_used_pct); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qov::records;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    round_trip<QovSettings>(text, settings_from_json, settings_to_json, settings_finite);
    round_trip<TabSettings>(text, tab_settings_from_json, tab_settings_to_json, always_finite);
    round_trip<UsageView>(text, usage_from_json, usage_to_json, usage_finite);
    return 0;
}
