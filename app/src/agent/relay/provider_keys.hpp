// app/src/agent/relay/provider_keys.hpp
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qov::agent::relay {

// The user's own model-provider API keys. They belong to the machine: the
// desktop keyring (libsecret: service "qov-byok", user = provider id) when a
// session bus is there, else "keys.json" in the configuration directory
// (owner-only, replaced through a temporary file). A key counts as present
// when it is not blank; it is stored exactly as entered. Any thread; the
// stores are read anew at every call.

struct ProviderEntry {
    std::string_view id;
    std::string_view display_name;
    std::string_view env_var;
};

inline constexpr std::array<ProviderEntry, 7> kProviders = {{
    {"groq", "Groq", "GROQ_API_KEY"},
    {"gemini", "Gemini", "GEMINI_API_KEY"},
    {"openai", "OpenAI", "OPENAI_API_KEY"},
    {"anthropic", "Anthropic", "ANTHROPIC_API_KEY"},
    {"deepseek", "DeepSeek", "DEEPSEEK_API_KEY"},
    {"moonshot", "Moonshot", "MOONSHOT_API_KEY"},
    {"glm", "GLM", "GLM_API_KEY"},
}};

enum class KeySource : std::uint8_t { Env = 1, Keychain = 2, File = 3 };

// The key shown for one provider: its environment variable (table ids only),
// else the keyring, else the file.
std::optional<std::pair<std::string, KeySource>> provider_key(std::string_view id);

// Every saved key of the table's providers (keyring, else file; never the
// environment), for the agent request.
std::map<std::string, std::string> saved_provider_keys();

// Stores the key (keyring first, else the file) or, for a blank key, clears
// it from both; says where it went, none when cleared or the file write failed.
std::optional<KeySource> save_provider_key(std::string_view id, std::string_view key);
void remove_provider_key(std::string_view id);
// Removes every saved key of the table's providers; returns how many had one.
std::size_t remove_all_provider_keys();

// The keyring, only with DBUS_SESSION_BUS_ADDRESS set (the bus is never
// started for us) and each call bounded in time; any failure is "absent" for
// a read, false for a write and ignored for a delete.
std::optional<std::string> keychain_get_key(std::string_view id);
bool keychain_set_key(std::string_view id, std::string_view key);
void keychain_delete_key(std::string_view id);

// "keys.json" in the configuration folder, whether or not it exists.
std::filesystem::path provider_keys_file();
// "keys.json": an object of string members, else empty.
std::map<std::string, std::string> load_keys_file();
bool write_keys_file(const std::map<std::string, std::string>& keys);

// Overwrites the text's bytes before it is released.
void wipe_secret(std::string& secret);

} // namespace qov::agent::relay
