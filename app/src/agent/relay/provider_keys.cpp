// app/src/agent/relay/provider_keys.cpp
#include "app/src/agent/relay/provider_keys.hpp"

#include <cstdlib>
#include <filesystem>

#include <libsecret/secret.h>
#include <nlohmann/json.hpp>
#include <openssl/crypto.h>

#include "app/src/core/directories.hpp"
#include "app/src/agent/relay/session.hpp"
#include "platform/src/file_io.hpp"
#include "platform/src/text.hpp"
#include "platform/src/json_bounded.hpp"

namespace qov::agent::relay {
namespace {

// Finds, stores and deletes provider keys in two places, the desktop keyring and a JSON file,
// asking the keyring first. The keychain calls turn libsecret's asynchronous interface into
// blocking calls through bounded_keyring_call; the file calls read the whole map, change it and
// write it back. The functions on top combine the two: a key that reaches the keyring is dropped
// from the file, and a removal goes to both. Nothing is cached between calls, and each function
// that loads the file's map wipes it before returning.
constexpr std::string_view kKeysFile = "keys.json";
constexpr const char* kService = "qov-byok";
// A keyring that does not answer in this time counts as absent; an unlock
// prompt nobody can see would otherwise hold the caller for ever.
constexpr guint kKeyringTimeoutMs = 5'000;

const SecretSchema* key_schema() {
    // Matched by attributes only, so entries made by other tools (secret-tool)
    // with the same service and user are found too.
    static const SecretSchema schema = {
        "qov-byok",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"user", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

bool has_session_bus() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return address && *address;
}

// Lives on the stack of bounded_keyring_call. That call does not return before `result` is set,
// even after a cancel, so the pointer given to libsecret stays valid until the callback has run.
struct PendingCall {
    GAsyncResult* result = nullptr;
};

void on_ready(GObject*, GAsyncResult* result, gpointer pending) {
    // GIO drops its own reference once the callback returns, so one is taken here for `finish` and
    // given back after it.
    static_cast<PendingCall*>(pending)->result = G_ASYNC_RESULT(g_object_ref(result));
}

gboolean on_deadline(gpointer cancellable) {
    // Only asks for the end: the cancelled call still completes through on_ready, with an error
    // result that `finish` reads as a failure.
    g_cancellable_cancel(G_CANCELLABLE(cancellable));
    return G_SOURCE_REMOVE;
}

// Runs one asynchronous keyring call on a private main context of this
// thread, cancelling it at the deadline, and returns what `finish` makes of
// its result.
template <class Start, class Finish>
auto bounded_keyring_call(Start start, Finish finish) {
    GMainContext* context = g_main_context_new();
    // libsecret delivers its callback to the context that is the thread default when the call
    // starts, so the push must come before `start`. With a private context no main loop is needed
    // and no other code's callbacks run during the wait.
    g_main_context_push_thread_default(context);
    GCancellable* cancellable = g_cancellable_new();
    GSource* deadline = g_timeout_source_new(kKeyringTimeoutMs);
    g_source_set_callback(deadline, on_deadline, cancellable, nullptr);
    g_source_attach(deadline, context);

    PendingCall pending;
    start(cancellable, &pending);
    while (!pending.result) g_main_context_iteration(context, TRUE);
    auto value = finish(pending.result);

    g_object_unref(pending.result);
    // The deadline's callback holds a bare pointer to the cancellable, so the source is destroyed
    // before that reference is dropped.
    g_source_destroy(deadline);
    g_source_unref(deadline);
    g_object_unref(cancellable);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return value;
}

bool is_present(std::string_view key) { return !platform::trim_unicode(key).empty(); }



void wipe_keys(std::map<std::string, std::string>& keys) {
    for (auto& [id, key] : keys) wipe_secret(key);
    keys.clear();
}

// Drops the id from the file, rewriting it only when it held the id.
void remove_from_file(std::string_view id) {
    std::map<std::string, std::string> keys = load_keys_file();
    if (keys.erase(std::string(id)) > 0) (void)write_keys_file(keys);
    wipe_keys(keys);
}

// The saved key of one provider (keyring, else file), when present.
std::optional<std::string> saved_key(std::string_view id) {
    if (std::optional<std::string> key = keychain_get_key(id)) return key;
    std::map<std::string, std::string> keys = load_keys_file();
    std::optional<std::string> found;
    if (auto it = keys.find(std::string(id)); it != keys.end() && is_present(it->second)) found = std::move(it->second);
    wipe_keys(keys);
    return found;
}

} // namespace

void wipe_secret(std::string& secret) {
    // OPENSSL_cleanse is used because the compiler may drop a plain overwrite of memory that is
    // not read again; clear() alone would leave the bytes in place.
    if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

std::optional<std::string> keychain_get_key(std::string_view id) {
    if (!has_session_bus()) return std::nullopt;
    const std::string user(id);
    return bounded_keyring_call(
        [&](GCancellable* cancellable, PendingCall* pending) {
            // The attribute list is read as C varargs up to the closing nullptr, and the id is a
            // view without a promised terminator, hence the `user` copy.
            secret_password_lookup(key_schema(), cancellable, on_ready, pending, "service", kService, "user",
                                   user.c_str(), nullptr);
        },
        [](GAsyncResult* result) -> std::optional<std::string> {
            GError* error = nullptr;
            gchar* secret = secret_password_lookup_finish(result, &error);
            // An error and a missing entry both give a null secret, so the error is only freed and
            // both count as absent.
            g_clear_error(&error);
            if (!secret) return std::nullopt;
            std::string key(secret);
            secret_password_free(secret);  // wipes it
            if (!is_present(key)) {
                wipe_secret(key);
                return std::nullopt;
            }
            return key;
        });
}

bool keychain_set_key(std::string_view id, std::string_view key) {
    if (!has_session_bus()) return false;
    const std::string user(id);
    // A terminated copy for the C call, kept until the call is over and wiped below whether or not
    // it was stored.
    std::string secret(key);
    const std::string label = "Qov API key (" + user + ")";
    const bool stored = bounded_keyring_call(
        [&](GCancellable* cancellable, PendingCall* pending) {
            secret_password_store(key_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), cancellable,
                                  on_ready, pending, "service", kService, "user", user.c_str(), nullptr);
        },
        [](GAsyncResult* result) {
            GError* error = nullptr;
            const bool ok = secret_password_store_finish(result, &error);
            g_clear_error(&error);
            return ok;
        });
    wipe_secret(secret);
    return stored;
}

void keychain_delete_key(std::string_view id) {
    if (!has_session_bus()) return;
    const std::string user(id);
    bounded_keyring_call(
        [&](GCancellable* cancellable, PendingCall* pending) {
            secret_password_clear(key_schema(), cancellable, on_ready, pending, "service", kService, "user",
                                  user.c_str(), nullptr);
        },
        [](GAsyncResult* result) {
            GError* error = nullptr;
            (void)secret_password_clear_finish(result, &error);
            g_clear_error(&error);
            // bounded_keyring_call keeps what `finish` returns in a variable, so a void result
            // would not compile.
            return 0;
        });
}

std::filesystem::path provider_keys_file() { return core::config_dir() / kKeysFile; }

std::map<std::string, std::string> load_keys_file() {
    Result<std::string> text = platform::read_file_text(provider_keys_file());
    if (!text) return {};
    const nlohmann::json document = platform::parse_json_bounded(*text);
    // The raw text holds all the keys and is wiped as soon as it is parsed, before any of the
    // early returns.
    wipe_secret(*text);
    std::map<std::string, std::string> keys;
    if (!document.is_object()) return {};
    for (const auto& [id, key] : document.items()) {
        // One member of another type rejects the whole file: {"groq":"a","glm":5} gives an empty
        // map, not a map with groq alone.
        if (!key.is_string()) {
            wipe_keys(keys);
            return {};
        }
        keys[id] = key.get<std::string>();
    }
    return keys;
}

bool write_keys_file(const std::map<std::string, std::string>& keys) {
    nlohmann::json document = nlohmann::json::object();
    for (const auto& [id, key] : keys) document[id] = key;
    // With the replace handler a key that is not valid UTF-8 is written with replacement
    // characters; the default handler would throw instead.
    std::string text = document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    // Through a temporary file and a rename: a crash mid-write cannot lose
    // every key.
    const bool written = write_file_atomic(provider_keys_file(), text).ok();
    wipe_secret(text);
    return written;
}

std::optional<std::pair<std::string, KeySource>> provider_key(std::string_view id) {
    for (const ProviderEntry& entry : kProviders) {
        if (entry.id != id) continue;
        const char* value = std::getenv(std::string(entry.env_var).c_str());
        // A blank or non-UTF-8 variable does not end the search; the keyring and then the file are
        // still asked. An id outside the table never reaches this line.
        if (value && platform::is_valid_utf8(value) && is_present(value)) return std::pair{std::string(value), KeySource::Env};
    }
    if (std::optional<std::string> key = keychain_get_key(id)) return std::pair{std::move(*key), KeySource::Keychain};
    std::map<std::string, std::string> keys = load_keys_file();
    std::optional<std::pair<std::string, KeySource>> found;
    if (auto it = keys.find(std::string(id)); it != keys.end() && is_present(it->second))
        found = std::pair{std::move(it->second), KeySource::File};
    wipe_keys(keys);
    return found;
}

std::map<std::string, std::string> saved_provider_keys() {
    std::map<std::string, std::string> keys;
    // Each id may cost one keyring call of up to 5 s, so with seven providers a silent keyring can
    // hold the caller for about 35 s.
    for (const ProviderEntry& entry : kProviders)
        if (std::optional<std::string> key = saved_key(entry.id)) keys[std::string(entry.id)] = std::move(*key);
    return keys;
}

std::optional<KeySource> save_provider_key(std::string_view id, std::string_view key) {
    if (!is_present(key)) {
        keychain_delete_key(id);
        remove_from_file(id);
        return std::nullopt;
    }
    if (keychain_set_key(id, key)) {
        remove_from_file(id);  // no second copy on disk
        return KeySource::Keychain;
    }
    // The file is rewritten whole, so the other ids are loaded first and carried over with the new
    // one.
    std::map<std::string, std::string> keys = load_keys_file();
    keys[std::string(id)] = std::string(key);
    const bool written = write_keys_file(keys);
    wipe_keys(keys);
    if (!written) return std::nullopt;
    return KeySource::File;
}

void remove_provider_key(std::string_view id) {
    // Both stores are cleared without asking which one holds the key, because an earlier save may
    // have gone to either.
    keychain_delete_key(id);
    remove_from_file(id);
}

std::size_t remove_all_provider_keys() {
    std::size_t removed = 0;
    for (const ProviderEntry& entry : kProviders) {
        // Looked up before the removal, since the delete calls do not report whether anything was
        // there.
        std::optional<std::string> key = saved_key(entry.id);
        if (!key) continue;
        wipe_secret(*key);
        remove_provider_key(entry.id);
        ++removed;
    }
    return removed;
}

} // namespace qov::agent::relay
