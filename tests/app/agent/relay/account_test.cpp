// tests/app/agent/relay/account_test.cpp
#include "app/src/agent/relay/account.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "app/src/agent/relay/session.hpp"
#include "tests/app/agent/relay/relay_fixture.hpp"

namespace qov::agent::relay {
namespace {

using test::RelayTest;

// A relay on loopback that answers every request 200 with a chunked body
// that never ends, for as long as the client reads.
class EndlessRelay {
public:
    // Binding to port 0 lets the kernel pick a free port, which getsockname then reads back for
    // base_url(). The socket already listens and port_ is set before the thread starts, so a
    // client may connect as soon as the constructor returns.
    EndlessRelay() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size);
        ::listen(listener_, 4);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // The order matters: stop_ first, so that serve() leaves its loops, then shutdown to wake a
    // blocked accept4, then the join. The descriptor is closed only after the join, so the thread
    // cannot use a number that has been given to another file.
    ~EndlessRelay() {
        stop_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::uint64_t sent() const { return sent_; }

private:
    // Handles one client at a time. A send to a client that has hung up fails, which ends the
    // inner loop, and serve() goes back to accept4 until the listener is shut down.
    void serve() {
        // The chunk size is written in hexadecimal: 100000 is 0x100000, or 1,048,576 bytes, which
        // matches the length of the filler. No zero-length chunk is ever sent, so the client never
        // sees an end of the body.
        const std::string chunk = "100000\r\n" + std::string(0x100000, '{') + "\r\n";
        while (!stop_) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            char request[4096];
            (void)::recv(client, request, sizeof request, 0);
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
            bool open = ::send(client, head.data(), head.size(), MSG_NOSIGNAL) > 0;
            while (open && !stop_) {
                // MSG_NOSIGNAL turns a closed connection into an error result; without it SIGPIPE
                // could end the whole test process.
                const ssize_t wrote = ::send(client, chunk.data(), chunk.size(), MSG_NOSIGNAL);
                open = wrote > 0;
                // Counts the bytes the kernel took, which can be more than the client has read,
                // because the socket buffers hold some.
                if (open) sent_ += static_cast<std::uint64_t>(wrote);
            }
            ::close(client);
        }
    }
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    // Written by the server thread and read by the test while the thread may still run, hence
    // atomic.
    std::atomic<std::uint64_t> sent_{0};
    std::thread thread_;
};

// The process's peak resident memory so far, from /proc.
std::uint64_t peak_resident_kib() {
    // VmHWM is a high-water mark, so a later reading shows growth even if the memory was freed in
    // between. The number follows the six characters of the label, and stoull skips the blanks
    // before it and stops at the unit. Without such a line the result is 0.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6));
    return 0;
}

TEST(Account, InitialsOf) {
    struct Case {
        const char *display, *first, *last, *email, *initials;
    };
    // The sources are tried in order: display name, then first and last name, then the e-mail's
    // first character, then the letter Q. "- x" shows that a display name whose first word has no
    // letter is passed over as a whole: the result is GH from the names, not X.
    const Case cases[] = {
        {"ada lovelace", "", "", "", "AL"},
        {"  ada ", "", "", "", "A"},
        {"ada\u3000lovelace", "", "", "", "AL"},  // ideographic space splits words
        {"ada -", "", "", "", "A"},                // a second word without a letter adds nothing
        {" ", "grace", "hopper", "", "GH"},
        {"", "", "hopper", "", "H"},
        {"- x", "grace", "hopper", "", "GH"},      // the first word decides
        {"-", "", "", "zoe@b.c", "Z"},
        {"", "", "", "7up@b.c", "7"},
        {"", "", "", "@b.c", "Q"},
        {"", "", "", "plain", "P"},
        {"", "", "", "", "Q"},
        {"\u00dfigrun", "", "", "", "SS"},          // sharp s upper-cases to two letters
        {"\u00e9mile zola", "", "", "", "\u00c9Z"},
        {"(ada)", "", "", "", "A"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(initials_of(c.display, c.first, c.last, c.email), c.initials) << c.display << "|" << c.email;
}

TEST(Account, DeviceLabels) {
    struct Case {
        const char *name, *platform, *label;
    };
    const Case cases[] = {
        {"Qov", "", "Qov desktop app"},
        {"Qov", "Linux", "Qov desktop app \u00b7 Linux"},
        {"", "Linux", "Linux"},
        {"", "", "Unknown device"},
        {"Firefox", "", "Firefox"},
        {"qov", "Linux", "qov \u00b7 Linux"},
    };
    for (const Case& c : cases) EXPECT_EQ(device_label(c.name, c.platform), c.label) << c.name << "|" << c.platform;
}

TEST_F(RelayTest, FetchAccountReadsTheProfileAndFillsTheCaches) {
    relay.on("GET", "/v1/me",
             {.body = R"({"auth":true,"role":"admin","email":"ada@b.c","first_name":"Ada","last_name":"Lovelace",)"
                      R"("display_name":"countess of lovelace","timezone":"Europe/London","created":1700000000,"plan":"pro"})"});
    RelayResult<AccountInfo> info = fetch_account();
    ASSERT_TRUE(info) << info.error().body;
    EXPECT_EQ(info.value(), (AccountInfo{true, "admin", "ada@b.c", "Ada", "Lovelace", "countess of lovelace",
                                         "Europe/London", 1700000000}));
    // Only the first two words count: "countess of lovelace" gives C and O, and the display name
    // wins over Ada Lovelace, which would give AL.
    EXPECT_EQ(account_initials(), "CO");
    EXPECT_EQ(account_display_name(), "countess of lovelace");

    struct Case {
        const char* body;
        std::int64_t created;
    };
    // A field of the wrong type falls back to its default and does not fail the whole profile. 1.5
    // is no integer and 9223372036854775808 is one above the largest int64, so both give 0, while
    // -5 fits and is kept.
    const Case odd_values[] = {{R"({"created":1.5,"email":7})", 0},
                               {R"({"created":9223372036854775808})", 0},
                               {R"({"created":-5})", -5}};
    for (const Case& c : odd_values) {
        relay.on("GET", "/v1/me", {.body = c.body});
        RelayResult<AccountInfo> odd = fetch_account();
        ASSERT_TRUE(odd);
        EXPECT_EQ(odd.value().created, c.created) << c.body;
        EXPECT_EQ(odd.value().email, "");
    }
}

TEST_F(RelayTest, FetchAccountFailuresKeepTheCaches) {
    // Seeds the caches with known values, so that the last check can tell kept values from cleared
    // or overwritten ones.
    set_cached_profile("Ada", "AL");
    relay.on("GET", "/v1/me", {.status = 401, .body = R"({"message":"no"})"});
    RelayResult<AccountInfo> refused = fetch_account();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().status, 401);
    EXPECT_FALSE(try_fetch_account());

    relay.on("GET", "/v1/me", {.body = "<html>"});
    RelayResult<AccountInfo> unreadable = fetch_account();
    ASSERT_FALSE(unreadable);
    // Status 0 tells an answer that could not be parsed from a refusal by the relay, which carries
    // its HTTP status, as the 401 above does.
    EXPECT_EQ(unreadable.error().status, 0);
    EXPECT_TRUE(unreadable.error().body.starts_with("unreadable /v1/me response: ")) << unreadable.error().body;
    EXPECT_EQ(account_initials(), "AL");
}

TEST_F(RelayTest, InitialsBeforeAnyFetchComeFromTheStoredEmail) {
    EXPECT_EQ(account_initials(), "Q");
    ASSERT_TRUE(store_sign_in("tok", "zoe@b.c"));
    EXPECT_EQ(account_initials(), "Z");
    EXPECT_FALSE(account_display_name());
}

// With QOV_TOKEN set, the stored e-mail of an earlier sign-in names no
// account: the account is the one the token's profile names.
TEST_F(RelayTest, AnEnvironmentTokenTakesItsAccountFromItsProfile) {
    ASSERT_TRUE(store_sign_in("stored-tok", "stored@b.c"));
    EXPECT_EQ(load_auth_email(), std::optional<std::string>("stored@b.c"));
    env.set("QOV_TOKEN", "env-tok");
    EXPECT_EQ(load_auth_email(), std::nullopt);
    store_calls.clear();
    relay.on("GET", "/v1/me", {.body = R"({"email":" Token@B.C "})"});
    ASSERT_TRUE(fetch_account());
    EXPECT_EQ(convo::current_account_id(), account_id_from_email("token@b.c"));
    ASSERT_FALSE(relay.requests_to("/v1/me").empty());
    EXPECT_EQ(relay.requests_to("/v1/me").back().header("authorization"), std::optional<std::string>("Bearer env-tok"));

    env.unset("QOV_TOKEN");
    // The relay still answers with the token's address here. Now that a stored session is in use,
    // the fetch must leave this account as it is.
    convo::set_current_account(account_id_from_email("stored@b.c"));
    ASSERT_TRUE(fetch_account());
    EXPECT_EQ(convo::current_account_id(), account_id_from_email("stored@b.c"))
        << "a stored session's account comes from its sign-in";
}

TEST_F(RelayTest, BackgroundRefreshStartsOncePerMinute) {
    relay.on("GET", "/v1/me", {.body = R"({"display_name":"Ada L"})"});
    // This signed-out call must not use up the minute either: the call right after the sign-in
    // still has to reach the relay.
    refresh_account_async();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(relay.requests_to("/v1/me").empty()) << "signed out, the relay could only refuse";
    ASSERT_TRUE(store_sign_in("tok", "ada@b.c"));
    refresh_account_async();
    refresh_account_async();
    // Polls for at most 5 seconds, 500 times 10 ms, since the refresh runs in the background and
    // fills the cache when its answer arrives.
    for (int i = 0; i < 500 && !cached_initials(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(cached_initials(), "AL");
    // Leaves time for a second request to show up before the requests are counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(relay.requests_to("/v1/me").size(), 1u);
    EXPECT_EQ(relay.requests_to("/v1/me")[0].header("authorization"), std::optional<std::string>("Bearer tok"));
}

// The start-up profile request against a relay whose 200 answer never ends:
// the transfer stops at the cap and the answer is unreadable, with the
// process's peak memory barely moved (once 2 GiB in 6 seconds).
TEST_F(RelayTest, EndlessProfileAnswerStopsAtItsCap) {
    EndlessRelay endless;
    env.set("QOV_RELAY_URL", endless.base_url());
    // Taken before the fetch because the peak never falls, so the later subtraction gives only
    // what was added since.
    const std::uint64_t peak_before = peak_resident_kib();
    const RelayResult<AccountInfo> account = fetch_account();
    ASSERT_FALSE(account);
    EXPECT_NE(account.error().body.find("unreadable answer"), std::string::npos) << account.error().body;
    // 64u << 10 is 65,536 KiB, or 64 MiB. The limit on sent bytes below is the same amount, 64 of
    // the server's 1 MiB chunks.
    EXPECT_LT(peak_resident_kib() - peak_before, 64u << 10) << "KiB more at the peak";
    EXPECT_LT(endless.sent(), 64u << 20) << "the transfer was stopped, not timed out";
}

} // namespace
} // namespace qov::agent::relay

