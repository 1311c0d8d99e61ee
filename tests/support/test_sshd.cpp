// tests/support/test_sshd.cpp
#include "tests/support/test_sshd.hpp"

#include <chrono>
#include <fstream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/src/fd.hpp"

namespace qov::test {
namespace fs = std::filesystem;
namespace {

constexpr const char* kSshd = "/usr/sbin/sshd";
// Root's sshd drops privileges into this folder, which the system service
// would otherwise create at boot.
constexpr const char* kPrivsepDir = "/run/sshd";
// Counted afresh for each attempt, so three servers that stay alive without accepting can hold the
// constructor for about 45 seconds.
constexpr auto kStartWait = std::chrono::seconds(15);
constexpr int kStartAttempts = 3;  // a port taken between probe and bind

// Takes the port in host order; port 0, as closed_port passes it, leaves the choice to the kernel
// at bind.
sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A finished TCP handshake is the whole test: no SSH is spoken, so it shows that the port is
// listening, not that a login works.
bool accepts_connections(int port) {
    platform::Fd socket_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in address = loopback(port);
    return ::connect(socket_fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// The effective user, since that is the account sshd runs under; a user id without a passwd entry
// counts as root.
std::string current_user() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry ? entry->pw_name : "root";
}

// Gives back an error text, which the constructor takes as failure unless it is empty. With no
// stdin, a question from ssh-keygen cannot hang the test.
std::string run_keygen(const fs::path& key) {
    auto run = platform::run_captured(
        {.argv = {"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "qov-test", "-f", key.string()},
         .stdin_mode = platform::StdioMode::Null},
        std::chrono::seconds(30));
    // Two ways to fail: the program did not run to its end, told by the error's detail, or it ran
    // and exited non-zero, told by what it wrote to stderr.
    if (!run) return "ssh-keygen: " + run.error().detail;
    if (run->exit_code != 0) return "ssh-keygen: " + run->err;
    return "";
}

std::string first_line(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

} // namespace

// The kernel picks a free port at bind and getsockname reads it back. The socket never listens, so
// connecting is refused. The port is not reserved after the return, which is why the constructor
// tries start() more than once.
int TestSshd::closed_port() {
    platform::Fd socket_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address = loopback(0);
    ::bind(socket_fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(socket_fd.get(), reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

// Ends in one of three states: missing_ set and nothing created, failure_ set, or sshd_ running
// with both empty. home_ can be built from dir_ because dir_ is declared first.
TestSshd::TestSshd() : home_(dir_ / "home") {
    if (::access(kSshd, X_OK) != 0) {
        missing_ = std::string(kSshd) + " is not installed (package openssh-server)";
        return;
    }
    fs::create_directories(home_);
    if (::geteuid() == 0 && !fs::exists(kPrivsepDir)) {
        fs::create_directories(kPrivsepDir);
        // Mode 0755: sshd refuses a privilege separation folder that group or others can write to.
        fs::permissions(kPrivsepDir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
    }
    // The keys are made once and shared by all start attempts; only the port and the files naming
    // it change between them.
    for (const char* key : {"host_key", "client_key"}) {
        if (std::string error = run_keygen(dir_ / key); !error.empty()) {
            failure_ = error;
            return;
        }
    }
    // The client key is the only line in authorized_keys, so no other key can log in.
    fs::copy_file(dir_ / "client_key.pub", dir_ / "authorized_keys");
    // A failed start leaves its reason in failure_, so after the last attempt the test sees the
    // latest one.
    for (int attempt = 0; attempt < kStartAttempts; ++attempt)
        if (start()) return;
}

bool TestSshd::start() {
    port_ = closed_port();
    {
        // The inner scope closes the stream, so the whole config is on disk before sshd reads it.
        std::ofstream config(dir_ / "sshd_config");
        // StrictModes is off because sshd would otherwise reject key files over the ownership and
        // modes of the folders above them. ForceCommand replaces what the client asked for: `ls`
        // runs as a cd into home_ followed by an eval of `ls`.
        config << "ListenAddress " << kHost << "\n"
               << "Port " << port_ << "\n"
               << "HostKey " << (dir_ / "host_key").string() << "\n"
               << "PidFile " << (dir_ / "sshd.pid").string() << "\n"
               << "AuthorizedKeysFile " << (dir_ / "authorized_keys").string() << "\n"
               << "AllowUsers " << current_user() << "\n"
               << "UsePAM no\nStrictModes no\nPubkeyAuthentication yes\nPasswordAuthentication no\n"
               << "KbdInteractiveAuthentication no\nPermitRootLogin prohibit-password\nPrintMotd no\n"
               // The remote shell's home is the test's: the account's own
               // start-up files (a version manager's shims rehashing under a
               // lock a killed shell can leave behind) never run.
               << "SetEnv HOME=" << home_.string() << "\n"
               << "ForceCommand cd '" << home_.string() << "' && eval \"$SSH_ORIGINAL_COMMAND\"\n";
    }
    // Brackets with the port are the known_hosts form for a port other than 22. The entry must
    // match exactly, since base_args turns strict checking on.
    std::ofstream(dir_ / "known_hosts") << "[" << kHost << "]:" << port_ << " " << first_line(dir_ / "host_key.pub")
                                        << "\n";
    const fs::path log = dir_ / "sshd.log";
    // -D keeps sshd in the foreground, so the process held here is the server itself and can be
    // polled, killed and waited for. sshd also insists on being started by an absolute path.
    auto sshd = platform::spawn_process({.argv = {kSshd, "-D", "-E", log.string(), "-f", (dir_ / "sshd_config").string()},
                                         .stdin_mode = platform::StdioMode::Null,
                                         .stdout_mode = platform::StdioMode::Null,
                                         .stderr_mode = platform::StdioMode::Null});
    if (!sshd) {
        failure_ = "sshd did not start: " + sshd.error().detail;
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + kStartWait;
    while (std::chrono::steady_clock::now() < deadline) {
        if (accepts_connections(port_)) {
            sshd_ = std::move(*sshd);
            // Clears the reason an earlier attempt left, or a server that came up on the second
            // try would still count as failed.
            failure_.reset();
            return true;
        }
        // An sshd that has already exited, for example because its port was taken, ends the wait
        // at once instead of after 15 seconds.
        if (platform::try_wait_process(*sshd)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    platform::kill_process_tree(*sshd);
    platform::wait_process(*sshd);
    // Read after the wait, so the log holds everything the process wrote.
    failure_ = "sshd did not come up on port " + std::to_string(port_) + ": " + read_file(log);
    return false;
}

// Runs before the members are destroyed, so the server is stopped while its folder still exists.
// Without a started sshd there is nothing to stop.
TestSshd::~TestSshd() {
    if (!sshd_) return;
    // Also the per-connection servers, which leave sshd's process group.
    platform::kill_process_tree(*sshd_);
    platform::wait_process(*sshd_);
}

// Keeps the developer's own setup out: no user config and no agent keys. Strict checking makes an
// unknown host key an error instead of a question.
std::vector<std::string> TestSshd::base_args() const {
    return {"-p", std::to_string(port_), "-F", "/dev/null", "-o", "UserKnownHostsFile=" + (dir_ / "known_hosts").string(),
            "-o", "StrictHostKeyChecking=yes", "-o", "IdentityAgent=none", "-o", "IdentitiesOnly=yes"};
}

std::vector<std::string> TestSshd::client_args() const {
    std::vector<std::string> args = base_args();
    args.insert(args.end(), {"-i", (dir_ / "client_key").string()});
    return args;
}

std::vector<std::string> TestSshd::client_args_without_key() const {
    std::vector<std::string> args = base_args();
    // Without this, ssh would fall back to the default key files of the user running the test.
    args.insert(args.end(), {"-o", "IdentityFile=none"});
    return args;
}

} // namespace qov::test
