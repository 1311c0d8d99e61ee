// tests/ui/system_theme_portal_test.cpp
// The theme follower against a session bus of the test's own with a
// stand-in desktop portal: a process of its own, as the follower is started
// once per program.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/temp_dir.hpp"
#include "ui/src/system_theme.hpp"

namespace qov::ui {
namespace {

// Runs a private D-Bus daemon and answers on it as the desktop portal, so that the theme code can
// be tried without the user's own session. FakePortal starts the daemon, then a thread that
// connects, registers the settings object, claims the portal's name and runs a main loop; the
// constructor waits until that thread has connected or given up. The test then points the
// environment at the bus, reads the theme once, starts the follower and changes the scheme. The
// connection is handed over under mutex_, and scheme_ is atomic because the test writes it while
// the bus thread reads it.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
  </interface>
</node>)";

// A bus daemon on a socket in `dir` and a portal on it that answers
// ReadOne with `scheme` and signals when the test changes it.
class FakePortal {
public:
    explicit FakePortal(const std::filesystem::path& dir) : address_("unix:path=" + (dir / "bus").string()) {
        // With --fork the started command exits once the daemon is up and leaves it running; the
        // printed pid is the only handle for stopping it later.
        const std::string command = "dbus-daemon --session --fork --print-pid=1 --address=" + address_;
        if (FILE* out = ::popen(command.c_str(), "r")) {
            if (std::fscanf(out, "%d", &daemon_) != 1) daemon_ = 0;
            ::pclose(out);
        }
        server_ = std::thread([this] { serve(); });
        std::unique_lock lock(mutex_);
        // The predicate covers a serve() that finished before this wait began. Being ready only
        // means that the attempt is over; is_serving() tells whether it succeeded.
        ready_.wait_for(lock, std::chrono::seconds(30), [&] { return is_ready_; });
    }
    ~FakePortal() {
        if (loop_) g_main_loop_quit(loop_);
        server_.join();
        // A daemon_ of 0 means that no pid was read. It must not reach kill, where pid 0 stands
        // for the caller's whole process group.
        if (daemon_ > 0) ::kill(daemon_, SIGTERM);
    }
    const std::string& address() const { return address_; }
    bool is_serving() {
        std::lock_guard lock(mutex_);
        return connection_ != nullptr;
    }
    // Needs a connection, so check is_serving() first. The value is stored before the signal goes
    // out, so a follower that answers the signal with ReadOne gets the new one.
    void set_scheme(std::uint32_t scheme) {
        scheme_ = scheme;
        g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/portal/desktop",
                                      "org.freedesktop.portal.Settings", "SettingChanged",
                                      g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                                                    g_variant_new_uint32(scheme)),
                                      nullptr);
        // Emitting only queues the message; the flush blocks until it has been written to the
        // socket.
        g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    }

private:
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                        GDBusMethodInvocation* invocation, gpointer self) {
        // The method's name and arguments are ignored, as ReadOne is the only method the interface
        // declares.
        const std::uint32_t scheme = static_cast<FakePortal*>(self)->scheme_;
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", g_variant_new_uint32(scheme)));
    }

    void serve() {
        GMainContext* context = g_main_context_new();
        // GDBus delivers calls on the context that is the thread's default when the object is
        // registered. Pushed any later, on_call would not run in the loop below.
        g_main_context_push_thread_default(context);
        GDBusConnection* connection = nullptr;
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
             !connection && std::chrono::steady_clock::now() < end;) {
            // The message bus flag makes GDBus send the Hello that a bus daemon expects before it
            // routes anything for a client.
            connection = g_dbus_connection_new_for_address_sync(
                address_.c_str(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
            if (!connection) std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the daemon starts
        }
        if (connection) {
            GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
            static const GDBusInterfaceVTable kVTable{on_call, nullptr, nullptr, {}};
            g_dbus_connection_register_object(connection, "/org/freedesktop/portal/desktop", node->interfaces[0],
                                              &kVTable, this, nullptr, nullptr);
            // The name is claimed after the object is registered, so a caller that finds the name
            // also finds the object behind it.
            GVariant* owned = g_dbus_connection_call_sync(
                connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.freedesktop.portal.Desktop", 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                nullptr, nullptr);
            if (owned) g_variant_unref(owned);
            loop_ = g_main_loop_new(context, FALSE);
        }
        {
            std::lock_guard lock(mutex_);
            connection_ = connection;
            is_ready_ = true;
        }
        ready_.notify_all();
        // Without a connection there is no loop, and the thread ends here.
        if (loop_) g_main_loop_run(loop_);
    }

    std::string address_;
    int daemon_ = 0;
    std::atomic<std::uint32_t> scheme_{1};
    std::thread server_;
    std::mutex mutex_;
    std::condition_variable ready_;
    bool is_ready_ = false;
    GDBusConnection* connection_ = nullptr;
    GMainLoop* loop_ = nullptr;
};

// The portal's preference is read in-process, and a change it signals
// reaches the follower without any polling.
TEST(SystemThemePortal, FollowerTakesThePortalsSignal) {
    test::TempDir dir;
    FakePortal portal(dir.path());
    ASSERT_TRUE(portal.is_serving()) << "no bus daemon";
    setenv("DBUS_SESSION_BUS_ADDRESS", portal.address().c_str(), 1);
    // With no GTK settings in this directory and GTK_THEME unset, Dark can come only from the
    // portal, whose scheme starts at 1.
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    unsetenv("GTK_THEME");
    EXPECT_EQ(read_system_theme(), SystemTheme::Dark);

    std::mutex mutex;
    std::condition_variable changed;
    follow_system_theme([&] {
        // Taking the mutex keeps the notification from falling between the waiter's check of the
        // theme and its going to sleep.
        std::lock_guard lock(mutex);
        changed.notify_all();
    });
    auto wait_for = [&](SystemTheme want) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return followed_system_theme() == want; });
    };
    // The follower must have settled on Dark before the scheme changes. Otherwise it might read 2
    // as its starting value, and the test would pass without any signal.
    ASSERT_TRUE(wait_for(SystemTheme::Dark));
    portal.set_scheme(2);
    EXPECT_TRUE(wait_for(SystemTheme::Light)) << "the signal was not taken";
    // Replaces the callback, which refers to this test's mutex and condition variable.
    follow_system_theme({});
}

} // namespace
} // namespace qov::ui
