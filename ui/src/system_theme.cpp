// ui/src/system_theme.cpp
#include "ui/src/system_theme.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include <gio/gio.h>

#include "platform/src/text.hpp"
#include "platform/src/thread.hpp"

namespace qov::ui {
namespace {

// Theme names mark their dark variant as "Adwaita-dark" or "Adwaita:dark".
bool names_dark(std::string_view theme_name) { return platform::lower_unicode(theme_name).find("dark") != std::string::npos; }

// None means the file could not be opened; an empty file gives an empty string, from which
// theme_from_gtk also draws no conclusion.
std::optional<std::string> read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

constexpr int kPortalTimeoutMs = 1000;
constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";

// A connection of our own to the session bus, none without one. Never
// autolaunches a bus: without DBUS_SESSION_BUS_ADDRESS only the usual socket
// in the runtime folder counts.
GDBusConnection* open_session_bus() {
    // An empty variable counts as unset, and both environment values are tested for null before
    // use, since getenv returns null for a missing one. Without an address and without the socket
    // there is no bus, and callers get null.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    std::string where = address && *address ? address : "";
    if (where.empty()) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (!runtime || !*runtime || !std::filesystem::exists(std::filesystem::path(runtime) / "bus")) return nullptr;
        where = "unix:path=" + (std::filesystem::path(runtime) / "bus").string();
    }
    GError* error = nullptr;
    // A private connection, not the shared one GLib hands out, so read_system_theme may close it
    // without cutting off other users in the process. The message bus flag makes GDBus register
    // with the bus daemon, which it needs before it can call services there.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        where.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    // The reason for a failure is dropped: a null connection already tells callers to go on
    // without the portal.
    g_clear_error(&error);
    return bus;
}

// The portal's answer to Settings.ReadOne or Read as gdbus prints it
// ("(<uint32 1>,)"); ReadOne is the portal's current call, older portals only
// have Read. None when the portal does not answer.
std::optional<std::string> portal_reply(GDBusConnection* bus, const char* method) {
    GError* error = nullptr;
    // The call takes over the floating argument variant, so only the reply has to be released
    // here.
    GVariant* reply = g_dbus_connection_call_sync(bus, kPortalName, kPortalPath, kSettingsInterface, method,
                                                  g_variant_new("(ss)", kAppearance, kColorScheme), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, kPortalTimeoutMs, nullptr, &error);
    g_clear_error(&error);
    if (!reply) return std::nullopt;
    // TRUE prints type annotations. theme_from_portal searches for the "uint32 " they put before
    // the number, so without them each reply would read as Unknown.
    gchar* text = g_variant_print(reply, TRUE);
    std::string out(text);
    g_free(text);
    g_variant_unref(reply);
    return out;
}

// GTK_THEME is tried alone first, then the settings files in order, GTK 4 before GTK 3. The first
// source that gives Light or Dark ends the search, so a GTK 3 file counts only when the GTK 4 one
// is unreadable or undecided.
SystemTheme gtk_theme() {
    const char* gtk_theme = std::getenv("GTK_THEME");
    std::optional<std::string_view> env = gtk_theme ? std::optional<std::string_view>(gtk_theme) : std::nullopt;
    std::filesystem::path config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) config = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home) config = std::filesystem::path(home) / ".config";
    SystemTheme theme = theme_from_gtk(env, std::nullopt);
    for (const char* folder : {"gtk-4.0", "gtk-3.0"}) {
        if (theme != SystemTheme::Unknown || config.empty()) break;
        std::optional<std::string> ini = read_text(config / folder / "settings.ini");
        if (ini) theme = theme_from_gtk(env, *ini);
    }
    return theme;
}

// A null bus skips the portal. A method without a reply moves on to the next one, while a reply
// without a preference ends the portal attempts; both ways then lead to GTK's settings.
SystemTheme read_theme(GDBusConnection* bus) {
    if (bus) {
        for (const char* method : {"ReadOne", "Read"}) {
            std::optional<std::string> reply = portal_reply(bus, method);
            if (!reply) continue;
            if (SystemTheme theme = theme_from_portal(*reply); theme != SystemTheme::Unknown) return theme;
            break;  // the portal answered: no preference
        }
    }
    return gtk_theme();
}

// Atomic so that followed_system_theme can read it on a UI thread without waiting for
// g_follow_mutex, which may be held during a callback.
std::atomic<SystemTheme> g_followed{SystemTheme::Unknown};
std::mutex g_follow_mutex;
std::function<void()> g_on_change;  // guarded by g_follow_mutex
bool g_following = false;            // guarded by g_follow_mutex

// The theme is read before the mutex is taken, so a slow portal does not hold up
// follow_system_theme. The new value is stored before the callback runs, so the callback already
// sees it through followed_system_theme. A first read of Dark replaces Unknown and calls back; a
// second Dark does not.
void publish_read(GDBusConnection* bus) {
    SystemTheme theme = read_theme(bus);
    if (g_followed.exchange(theme) != theme) {
        std::lock_guard lock(g_follow_mutex);
        // Runs with g_follow_mutex held: the callback must not call follow_system_theme, which
        // locks the same non-recursive mutex.
        if (g_on_change) g_on_change();
    }
}

void on_setting_changed(GDBusConnection* bus, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer) {
    const gchar* space = nullptr;
    const gchar* key = nullptr;
    // The "&s" strings are borrowed from `parameters` and must not be freed. The new value is
    // skipped, because publish_read asks again and so applies the same fallback to GTK as the
    // first read.
    g_variant_get(parameters, "(&s&sv)", &space, &key, nullptr);
    if (g_strcmp0(key, kColorScheme) == 0) publish_read(bus);
}

// Read once a writer is done with the file, not while it is half written.
void on_settings_file_changed(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer bus) {
    // The events that pass include the hint that a series of changes is done, as well as deletion
    // and replacement by a rename.
    if (event == G_FILE_MONITOR_EVENT_CHANGED || event == G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED) return;
    publish_read(static_cast<GDBusConnection*>(bus));
}

// Reads the preference once, then waits on its own main loop for the
// portal's SettingChanged signal and for changes of GTK's settings files,
// reading again on each: nothing runs while the desktop stays as it is.
void follow_forever() {
    // The context must be this thread's default before the subscription and the monitors are made,
    // because GLib delivers their callbacks to the context that was the default at that time. The
    // loop below runs this same context.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GDBusConnection* bus = open_session_bus();
    if (bus) {
        g_dbus_connection_signal_subscribe(bus, nullptr, kSettingsInterface, "SettingChanged", kPortalPath, kAppearance,
                                           G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, nullptr, nullptr);
    }
    std::filesystem::path config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) config = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home) config = std::filesystem::path(home) / ".config";
    if (!config.empty()) {
        for (const char* folder : {"gtk-4.0", "gtk-3.0"}) {
            GFile* file = g_file_new_for_path((config / folder / "settings.ini").c_str());
            // Watching moves also reports a settings file replaced by renaming a new one over it.
            // The monitor is kept referenced on purpose: releasing it would end the watch.
            GFileMonitor* monitor = g_file_monitor_file(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
            g_object_unref(file);
            // `bus` may be null here; the handler passes it on and publish_read then uses GTK's
            // settings alone.
            if (monitor) g_signal_connect(monitor, "changed", G_CALLBACK(on_settings_file_changed), bus);
        }
    }
    // Read after the subscriptions are in place, so a change made during this read still brings a
    // signal, which the loop handles afterwards.
    publish_read(bus);
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    g_main_loop_run(loop);  // for the life of the program
}

} // namespace

// For "(<<uint32 1>>,)" the text after the type is "1>>,)", its leading digits are "1", and the
// answer is Dark. The whole number is compared, so "10" is not taken for 1. The min covers a reply
// that ends in digits, where the search finds no end.
SystemTheme theme_from_portal(std::string_view reply) {
    constexpr std::string_view kType = "uint32 ";
    std::size_t at = reply.find(kType);
    if (at == std::string_view::npos) return SystemTheme::Unknown;
    std::string_view rest = reply.substr(at + kType.size());
    std::string_view value = rest.substr(0, std::min(rest.find_first_not_of("0123456789"), rest.size()));
    if (value == "1") return SystemTheme::Dark;
    if (value == "2") return SystemTheme::Light;
    return SystemTheme::Unknown;
}

SystemTheme read_system_theme() {
    GDBusConnection* bus = open_session_bus();
    const SystemTheme theme = read_theme(bus);
    if (bus) {
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    }
    return theme;
}

// The callback is stored before the thread starts, so the first read can already report to it. A
// replacement callback is not told the present theme; it hears only of the next change.
void follow_system_theme(std::function<void()> on_change) {
    std::lock_guard lock(g_follow_mutex);
    g_on_change = std::move(on_change);
    if (g_following) return;
    g_following = true;
    platform::spawn_detached(follow_forever);
}

SystemTheme followed_system_theme() { return g_followed.load(); }

// Only stores the value and does not run the callback. A running follower compares its next read
// with what is stored here.
void publish_system_theme(SystemTheme theme) { g_followed.store(theme); }

// A non-blank GTK_THEME decides alone: "Adwaita" gives Light even if the file asks for dark. In
// the file, a dark switch set on wins at once, wherever it stands; otherwise the last theme name
// decides, and a switch set off counts only when no name was given.
SystemTheme theme_from_gtk(std::optional<std::string_view> gtk_theme, std::optional<std::string_view> settings_ini) {
    if (gtk_theme && !platform::trim_ascii(*gtk_theme).empty()) return names_dark(*gtk_theme) ? SystemTheme::Dark : SystemTheme::Light;
    if (!settings_ini) return SystemTheme::Unknown;
    SystemTheme theme = SystemTheme::Unknown;
    bool prefers_light = false;  // the switch set off says light, unless the theme's name says dark
    std::string_view rest = *settings_ini;
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        // On a last line without a newline `end` is npos, and substr then takes all that is left.
        // Trimming also removes the carriage return of a CRLF ending.
        std::string_view line = platform::trim_ascii(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string key = platform::lower_unicode(platform::trim_ascii(line.substr(0, eq)));
        std::string value = platform::lower_unicode(platform::trim_ascii(line.substr(eq + 1)));
        if (key == "gtk-application-prefer-dark-theme" && (value == "1" || value == "true")) return SystemTheme::Dark;
        if (key == "gtk-application-prefer-dark-theme" && (value == "0" || value == "false")) prefers_light = true;
        if (key == "gtk-theme-name") theme = names_dark(value) ? SystemTheme::Dark : SystemTheme::Light;
    }
    if (theme == SystemTheme::Unknown && prefers_light) return SystemTheme::Light;
    return theme;
}

} // namespace qov::ui
