// app/src/agent/relay/session.cpp
#include "app/src/agent/relay/session.hpp"

#include <cstdlib>
#include <map>
#include <mutex>

#include <unistd.h>

#include "app/src/agent/convo/store.hpp"
#include "app/src/core/directories.hpp"
#include "platform/src/file_io.hpp"
#include "platform/src/file_stamp.hpp"
#include "platform/src/text.hpp"

namespace qov::agent::relay {
namespace {

constexpr std::string_view kTokenFile = "auth_token";
constexpr std::string_view kEmailFile = "auth_email";
constexpr std::string_view kDeviceFile = "device_id";
constexpr std::chrono::milliseconds kSignOutTimeout{6'000};

std::filesystem::path data_file(std::string_view name) { return core::data_dir() / name; }

// The trimmed text of a data-directory file, none when missing, unreadable,
// not UTF-8 or blank. The title bar, the settings pages and the account
// checks ask several times a frame: a file is read again only once its stamp
// changed, so a sign-in elsewhere still counts from the next call.
std::optional<std::string> read_trimmed(std::string_view name) {
    const std::filesystem::path path = data_file(name);
    const std::optional<platform::FileStamp> stamp = platform::file_stamp(path);
    if (!stamp) return std::nullopt;
    struct Read {
        platform::FileStamp stamp;
        bool settled = false;
        std::optional<std::string> trimmed;
    };
    static auto* mutex = new std::mutex;  // leaked, as workers may read during exit
    static auto* reads = new std::map<std::filesystem::path, Read>;
    {
        std::lock_guard lock(*mutex);
        if (auto it = reads->find(path); it != reads->end() && it->second.settled && it->second.stamp == *stamp)
            return it->second.trimmed;
    }
    const bool settled = platform::is_settled(*stamp, std::chrono::system_clock::now());
    std::optional<std::string> trimmed;
    if (Result<std::string> text = platform::read_file_text(path); text && platform::is_valid_utf8(*text)) {
        std::string_view cut = platform::trim_unicode(*text);
        if (!cut.empty()) trimmed = std::string(cut);
    }
    std::lock_guard lock(*mutex);
    (*reads)[path] = Read{*stamp, settled, trimmed};
    return trimmed;
}

// The system's error text at the end of a platform failure detail.
std::string system_reason(const Failure& failure) {
    const std::size_t colon = failure.detail.rfind(": ");
    return colon == std::string::npos ? failure.detail : failure.detail.substr(colon + 2);
}

} // namespace

std::filesystem::path auth_token_file() { return data_file(kTokenFile); }

namespace {

void remove_data_file(std::string_view name) { ::unlink(data_file(name).c_str()); }

template <class T>
struct Locked {
    std::mutex mutex;
    std::optional<T> value;
    std::uint64_t writes = 0;  // how many times it was set

    std::optional<T> get() {
        std::lock_guard lock(mutex);
        return value;
    }
    void set(std::optional<T> next) {
        std::lock_guard lock(mutex);
        value = std::move(next);
        ++writes;
    }
};

// Never destroyed: the profile worker may write them while the process exits.
Locked<std::string>& display_name_cache() {
    static Locked<std::string>& cache = *new Locked<std::string>;
    return cache;
}
Locked<std::string>& initials_cache() {
    static Locked<std::string>& cache = *new Locked<std::string>;
    return cache;
}
Locked<std::chrono::steady_clock::time_point>& refresh_stamp() {
    static Locked<std::chrono::steady_clock::time_point>& stamp = *new Locked<std::chrono::steady_clock::time_point>;
    return stamp;
}

std::string hex_digits(std::uint64_t value, int digits) {
    std::string text(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0 && value != 0; --i, value >>= 4)
        text[static_cast<std::size_t>(i)] = "0123456789abcdef"[value & 0xF];
    return text;
}

std::string new_device_id() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    return hex_digits(nanos < 0 ? 0 : static_cast<std::uint64_t>(nanos), 16) +
           hex_digits(static_cast<std::uint32_t>(::getpid()), 8);
}

} // namespace

std::optional<std::string> load_auth_token() {
    if (const char* value = std::getenv("QOV_TOKEN"); value && platform::is_valid_utf8(value)) {
        std::string token(platform::trim_unicode(value));
        if (!token.empty()) return token;
    }
    return read_trimmed(kTokenFile);
}

bool is_signed_in() { return load_auth_token().has_value(); }

bool token_from_environment() {
    const char* value = std::getenv("QOV_TOKEN");
    return value && platform::is_valid_utf8(value) && !platform::trim_unicode(value).empty();
}

std::optional<std::string> load_auth_email() {
    // The stored address belongs to the stored session, not to the token the
    // environment gives; that account is known from its profile.
    if (!load_auth_token() || token_from_environment()) return std::nullopt;
    return read_trimmed(kEmailFile);
}

std::string load_device_id() {
    if (std::optional<std::string> stored = read_trimmed(kDeviceFile)) return *stored;
    std::string id = new_device_id();
    (void)platform::write_file_atomic(data_file(kDeviceFile), id, {.access = platform::FileAccess::OwnerOnly});
    return id;
}

void add_relay_auth(HttpHeaders& headers) {
    if (std::optional<std::string> token = load_auth_token())
        headers.push_back({"authorization", "Bearer " + *token});
}

Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
    const std::filesystem::path folder = path.parent_path();
    if (folder.empty() || !path.has_filename()) return fail(ErrorKind::InvalidInput, "invalid path");
    if (Result<void> created = platform::create_private_folders(folder); !created)
        return fail(ErrorKind::Io, "can't create " + folder.string() + ": " + system_reason(created.error()));
    Result<void> written = platform::write_file_atomic(
        path, bytes, {.access = platform::FileAccess::OwnerOnly, .parents = platform::ParentFolders::MustExist});
    if (written) return {};
    // The platform says which step failed; the texts here are the ones the
    // sign-in messages quote.
    const bool is_rename = written.error().detail.starts_with("cannot replace");
    return fail(ErrorKind::Io,
                std::string(is_rename ? "can't save " : "can't write ") + path.string() + ": " + system_reason(written.error()));
}

Result<void> store_sign_in(std::string_view token, std::string_view email) {
    if (Result<void> stored = write_file_atomic(data_file(kTokenFile), platform::trim_unicode(token)); !stored) return stored;
    const std::string_view trimmed_email = platform::trim_unicode(email);
    (void)write_file_atomic(data_file(kEmailFile), trimmed_email);
    convo::set_current_account(account_id_from_email(trimmed_email));
    clear_account_cache();
    convo::request_full_sync();
    return {};
}

void relay_sign_out() {
    if (std::optional<std::string> token = load_auth_token()) {
        RelayRequest request{.method = RelayRequest::Method::Post,
                             .path = "/v1/auth/signout",
                             .headers = {{"authorization", "Bearer " + *token}},
                             .timeout = kSignOutTimeout};
        // The relay is told on a thread of its own: the window must not
        // wait up to six seconds for a server that may be gone.
        relay_send_detached(std::move(request));
    }
    convo::reset_conversation_sync();
    remove_data_file(kTokenFile);
    remove_data_file(kEmailFile);
    convo::set_current_account(std::nullopt);
    clear_account_cache();
}

std::optional<std::string> cached_display_name() { return display_name_cache().get(); }
std::optional<std::string> cached_initials() { return initials_cache().get(); }

std::string cached_initials_or(const std::function<std::string()>& make) {
    Locked<std::string>& cache = initials_cache();
    std::uint64_t seen = 0;
    {
        std::lock_guard lock(cache.mutex);
        if (cache.value) return *cache.value;
        seen = cache.writes;
    }
    std::string made = make();
    std::lock_guard lock(cache.mutex);
    // A profile fetch or a sign-in that landed meanwhile knows better.
    if (cache.writes != seen) return cache.value.value_or(made);
    cache.value = made;
    return made;
}

void set_cached_profile(std::string display_name, std::string initials) {
    initials_cache().set(std::move(initials));
    display_name_cache().set(std::move(display_name));
}

bool claim_profile_refresh(std::chrono::steady_clock::time_point now, std::chrono::seconds gap) {
    Locked<std::chrono::steady_clock::time_point>& stamp = refresh_stamp();
    std::lock_guard lock(stamp.mutex);
    if (stamp.value && now - *stamp.value < gap) return false;
    stamp.value = now;
    return true;
}

void clear_account_cache() {
    display_name_cache().set(std::nullopt);
    initials_cache().set(std::nullopt);
    refresh_stamp().set(std::nullopt);
}

} // namespace qov::agent::relay
