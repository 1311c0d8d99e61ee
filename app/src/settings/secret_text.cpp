// app/src/settings/secret_text.cpp
#include "app/src/settings/secret_text.hpp"

#include <openssl/crypto.h>

namespace qov::settings {

// Moves wipe their source, because moving a short string copies its characters and can leave the
// old ones behind.
SecretText::SecretText(SecretText&& other) noexcept : text(std::move(other.text)) { other.wipe(); }

SecretText& SecretText::operator=(SecretText&& other) noexcept {
    if (this != &other) {
        wipe();
        text = std::move(other.text);
        other.wipe();
    }
    return *this;
}

void SecretText::wipe() {
    // The whole capacity, so the rest of a longer earlier text goes too.
    OPENSSL_cleanse(text.data(), text.capacity());
    text.clear();
}

} // namespace qov::settings
