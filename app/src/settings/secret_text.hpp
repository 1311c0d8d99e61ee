// app/src/settings/secret_text.hpp
#pragma once
#include <string>
#include <string_view>

namespace qov::settings {

// A text overwritten with zeros when it is wiped, moved from or dropped:
// typed passwords and provider keys.
struct SecretText {
    std::string text;
    SecretText() = default;
    explicit SecretText(std::string_view from) : text(from) {}
    SecretText(SecretText&& other) noexcept;
    SecretText& operator=(SecretText&& other) noexcept;
    ~SecretText() { wipe(); }
    void wipe();
};

} // namespace qov::settings
