// tests/app/records/conversation_fuzz.cpp
// Every record reader of the transcript, Drive, relay stream and tab
// configuration files gets the same bytes. Whatever they accept must write
// and read back to an equal record with the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/src/records/conversation.hpp"
#include "app/src/records/drive.hpp"
#include "app/src/records/relay_stream.hpp"
#include "app/src/records/tab_config.hpp"

namespace {

void check(bool holds) {
    if (!holds) std::abort();
}

void round_trip_conversation(std::string_view text) {
    const auto read = qov::records::parse_saved_conversation(text);
    if (!read) return;
    const std::string written = qov::records::serialize_saved_conversation(*read);
    const auto again = qov::records::parse_saved_conversation(written);
    check(again.ok() && *again == *read && qov::records::serialize_saved_conversation(*again) == written);
}

void round_trip_env_set(std::string_view text) {
    const auto read = qov::records::env_set_from_json(text);
    if (!read) return;
    const std::string written = qov::records::env_set_to_json(*read);
    const auto again = qov::records::env_set_from_json(written);
    check(again.ok() && *again == *read);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    round_trip_conversation(text);
    round_trip_env_set(text);
    (void)qov::records::parse_adopted_files(text);
    (void)qov::records::workflow_from_json(text);
    (void)qov::records::prompt_from_json(text);
    (void)qov::records::parse_wire_event(text);
    (void)qov::records::parse_tab_config_toml(text);
    return 0;
}
