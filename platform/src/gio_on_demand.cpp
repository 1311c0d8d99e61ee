// platform/src/gio_on_demand.cpp
// GLib's, GObject's and GIO's calls the program makes, loading GIO (which
// brings the other two) at the first one: linked at start, the nine
// libraries they come with cost every start before main. Without the
// library a call does nothing and returns nothing: no connection, no file,
// no digest. Hidden from the dynamic symbol table, so that GIO's own calls
// into GLib never come back through these.
#include <gio/gio.h>

#include <cstdarg>

#include "platform/src/calls_on_demand.hpp"

namespace {

// Defines functions under GLib's own names that pass each call on to the library loaded at run
// time. This one list is expanded twice, into a pointer member for each name and into the lookup
// that fills it, so the two cannot drift apart. The first call to any function below triggers the
// load through gio(), and later calls reuse the same table. A plain function needs its name here
// and a definition below; the variadic ones are instead listed by the va_list or ready-made-error
// form they call.
#define QOV_GIO_CALLS(X)                                                                                     \
    X(g_async_result_get_type) X(g_cancellable_cancel) X(g_cancellable_get_type) X(g_cancellable_new)        \
    X(g_checksum_free) X(g_checksum_get_string) X(g_checksum_new) X(g_checksum_update) X(g_clear_error)      \
    X(g_dbus_connection_call_sync) X(g_dbus_connection_close_sync) X(g_dbus_connection_new_for_address_sync) \
    X(g_dbus_connection_signal_subscribe) X(g_error_matches) X(g_error_new_valist) X(g_file_monitor_file)    \
    X(g_file_new_for_path) X(g_file_trash) X(g_free) X(g_get_user_data_dir) X(g_hash_table_unref)           \
    X(g_io_error_quark) X(g_main_context_iteration) X(g_main_context_new)                                    \
    X(g_main_context_pop_thread_default) X(g_main_context_push_thread_default) X(g_main_context_unref)       \
    X(g_main_loop_new) X(g_main_loop_run) X(g_object_ref) X(g_object_unref) X(g_signal_connect_data)         \
    X(g_source_attach) X(g_source_destroy) X(g_source_set_callback) X(g_source_unref) X(g_strcmp0)          \
    X(g_task_get_type) X(g_task_propagate_boolean) X(g_task_report_error) X(g_timeout_source_new)           \
    X(g_type_check_instance_cast) X(g_uri_unescape_string) X(g_variant_get_va) X(g_variant_new_va)          \
    X(g_variant_print) X(g_variant_unref)

// The members bear the same names as the functions they point to, which lets the forwarding macros
// use one name for both.
struct Gio {
    QOV_GIO_CALLS(QOV_CALL_POINTER)
    bool ready = false;  // every call found
};

// The static is initialised once, even when several threads make the first call together. Its
// outcome lasts for the life of the process: a failed load is not tried again, and `ready` cannot
// change between two calls that belong together, such as a push and its pop.
const Gio& gio() {
    static const Gio loaded = load_calls<Gio>("libgio-2.0.so.0", [](Gio& calls, void* library) {
        // `found` is declared by the macro's expansion, not here.
        QOV_FIND_CALLS(QOV_GIO_CALLS)
        return found;
    });
    return loaded;
}

} // namespace

// Each call forwards when the library is there, else gives what it gives
// for nothing at all.
#define QOV_FORWARD(name, fallback, ...) return gio().ready ? gio().name(__VA_ARGS__) : fallback
// Expands to a bare `if`, so use it as a statement of its own: an `else` written after it would
// attach to this `if`.
#define QOV_FORWARD_VOID(name, ...) \
    if (gio().ready) gio().name(__VA_ARGS__)

extern "C" {

// The empty last argument leaves __VA_ARGS__ empty, so the macro produces a call without
// arguments. The same form serves the other functions that take none.
GType g_async_result_get_type() { QOV_FORWARD(g_async_result_get_type, 0, ); }
void g_cancellable_cancel(GCancellable* c) { QOV_FORWARD_VOID(g_cancellable_cancel, c); }
GType g_cancellable_get_type() { QOV_FORWARD(g_cancellable_get_type, 0, ); }
GCancellable* g_cancellable_new() { QOV_FORWARD(g_cancellable_new, nullptr, ); }
void g_checksum_free(GChecksum* c) { QOV_FORWARD_VOID(g_checksum_free, c); }
// Empty rather than null: callers copy it into a string.
const gchar* g_checksum_get_string(GChecksum* c) { QOV_FORWARD(g_checksum_get_string, "", c); }
GChecksum* g_checksum_new(GChecksumType type) { QOV_FORWARD(g_checksum_new, nullptr, type); }
void g_checksum_update(GChecksum* c, const guchar* data, gssize length) {
    QOV_FORWARD_VOID(g_checksum_update, c, data, length);
}
// Without the library no function here sets an error, so `*error` keeps whatever the caller put
// there; start it at null.
void g_clear_error(GError** error) { QOV_FORWARD_VOID(g_clear_error, error); }
// A null result does not promise that `error` was set: without the library it is left untouched.
// Check it before reading its message. The same holds for the other functions here that take a
// GError**.
GVariant* g_dbus_connection_call_sync(GDBusConnection* connection, const gchar* bus_name, const gchar* object_path,
                                      const gchar* interface_name, const gchar* method_name, GVariant* parameters,
                                      const GVariantType* reply_type, GDBusCallFlags flags, gint timeout_msec,
                                      GCancellable* cancellable, GError** error) {
    QOV_FORWARD(g_dbus_connection_call_sync, nullptr, connection, bus_name, object_path, interface_name, method_name,
                parameters, reply_type, flags, timeout_msec, cancellable, error);
}
gboolean g_dbus_connection_close_sync(GDBusConnection* connection, GCancellable* cancellable, GError** error) {
    QOV_FORWARD(g_dbus_connection_close_sync, FALSE, connection, cancellable, error);
}
GDBusConnection* g_dbus_connection_new_for_address_sync(const gchar* address, GDBusConnectionFlags flags,
                                                        GDBusAuthObserver* observer, GCancellable* cancellable,
                                                        GError** error) {
    QOV_FORWARD(g_dbus_connection_new_for_address_sync, nullptr, address, flags, observer, cancellable, error);
}
// In the fallback `user_data_free_func` is not run, so data meant to be released by it remains
// with the caller. The id is then 0.
guint g_dbus_connection_signal_subscribe(GDBusConnection* connection, const gchar* sender,
                                         const gchar* interface_name, const gchar* member, const gchar* object_path,
                                         const gchar* arg0, GDBusSignalFlags flags, GDBusSignalCallback callback,
                                         gpointer user_data, GDestroyNotify user_data_free_func) {
    QOV_FORWARD(g_dbus_connection_signal_subscribe, 0, connection, sender, interface_name, member, object_path, arg0,
                flags, callback, user_data, user_data_free_func);
}
gboolean g_error_matches(const GError* error, GQuark domain, gint code) {
    QOV_FORWARD(g_error_matches, FALSE, error, domain, code);
}
GFileMonitor* g_file_monitor_file(GFile* file, GFileMonitorFlags flags, GCancellable* cancellable, GError** error) {
    QOV_FORWARD(g_file_monitor_file, nullptr, file, flags, cancellable, error);
}
GFile* g_file_new_for_path(const char* path) { QOV_FORWARD(g_file_new_for_path, nullptr, path); }
gboolean g_file_trash(GFile* file, GCancellable* cancellable, GError** error) {
    QOV_FORWARD(g_file_trash, FALSE, file, cancellable, error);
}
// Does nothing without the library, so pass it only memory that came from GLib; the functions here
// that return allocated strings give null in that case.
void g_free(gpointer memory) { QOV_FORWARD_VOID(g_free, memory); }
// GLib itself does not return null here, but the fallback does, so test the result before making a
// string or path of it. The string belongs to GLib and is not to be freed.
const gchar* g_get_user_data_dir() { QOV_FORWARD(g_get_user_data_dir, nullptr, ); }
void g_hash_table_unref(GHashTable* table) { QOV_FORWARD_VOID(g_hash_table_unref, table); }
GQuark g_io_error_quark() { QOV_FORWARD(g_io_error_quark, 0, ); }
// Without the library this returns at once even when `may_block` is true, so a loop around it must
// not count on it to wait.
gboolean g_main_context_iteration(GMainContext* context, gboolean may_block) {
    QOV_FORWARD(g_main_context_iteration, FALSE, context, may_block);
}
GMainContext* g_main_context_new() { QOV_FORWARD(g_main_context_new, nullptr, ); }
void g_main_context_pop_thread_default(GMainContext* context) {
    QOV_FORWARD_VOID(g_main_context_pop_thread_default, context);
}
void g_main_context_push_thread_default(GMainContext* context) {
    QOV_FORWARD_VOID(g_main_context_push_thread_default, context);
}
void g_main_context_unref(GMainContext* context) { QOV_FORWARD_VOID(g_main_context_unref, context); }
GMainLoop* g_main_loop_new(GMainContext* context, gboolean is_running) {
    QOV_FORWARD(g_main_loop_new, nullptr, context, is_running);
}
// Returns immediately without the library, where it would otherwise block until the loop is quit.
void g_main_loop_run(GMainLoop* loop) { QOV_FORWARD_VOID(g_main_loop_run, loop); }
// Parenthesised: GLib makes g_object_ref a macro that keeps the argument's type.
gpointer(g_object_ref)(gpointer object) { return gio().ready ? (gio().g_object_ref)(object) : nullptr; }
void g_object_unref(gpointer object) { QOV_FORWARD_VOID(g_object_unref, object); }
// The g_signal_connect macros end up here. A result of 0 means no handler was connected, and in
// the fallback `destroy_data` is not called.
gulong g_signal_connect_data(gpointer instance, const gchar* signal, GCallback handler, gpointer data,
                             GClosureNotify destroy_data, GConnectFlags flags) {
    QOV_FORWARD(g_signal_connect_data, 0, instance, signal, handler, data, destroy_data, flags);
}
guint g_source_attach(GSource* source, GMainContext* context) { QOV_FORWARD(g_source_attach, 0, source, context); }
void g_source_destroy(GSource* source) { QOV_FORWARD_VOID(g_source_destroy, source); }
// Without the library neither `func` nor `notify` will run, so nothing releases `data` through
// them.
void g_source_set_callback(GSource* source, GSourceFunc func, gpointer data, GDestroyNotify notify) {
    QOV_FORWARD_VOID(g_source_set_callback, source, func, data, notify);
}
void g_source_unref(GSource* source) { QOV_FORWARD_VOID(g_source_unref, source); }
int g_strcmp0(const char* a, const char* b) { QOV_FORWARD(g_strcmp0, 0, a, b); }
GType g_task_get_type() { QOV_FORWARD(g_task_get_type, 0, ); }
gboolean g_task_propagate_boolean(GTask* task, GError** error) {
    QOV_FORWARD(g_task_propagate_boolean, FALSE, task, error);
}
GSource* g_timeout_source_new(guint interval) { QOV_FORWARD(g_timeout_source_new, nullptr, interval); }
// GLib's checked cast macros, such as G_OBJECT(x), call this. The fallback hands back the pointer
// it was given, so a cast changes nothing and null stays null.
GTypeInstance* g_type_check_instance_cast(GTypeInstance* instance, GType type) {
    QOV_FORWARD(g_type_check_instance_cast, instance, instance, type);
}
// The caller frees the result with g_free. Null also comes from GLib itself when the escaped text
// is invalid, so callers need the null check either way.
gchar* g_uri_unescape_string(const char* escaped, const char* illegal_characters) {
    QOV_FORWARD(g_uri_unescape_string, nullptr, escaped, illegal_characters);
}
gchar* g_variant_print(GVariant* value, gboolean type_annotate) {
    QOV_FORWARD(g_variant_print, nullptr, value, type_annotate);
}
void g_variant_unref(GVariant* value) { QOV_FORWARD_VOID(g_variant_unref, value); }

// The variadic calls, through GLib's own va_list forms.
GVariant* g_variant_new(const gchar* format, ...) {
    // Tested before va_start, so that each list opened is also closed. The forwarding macros
    // cannot serve here, as `...` can only be passed on as a va_list.
    if (!gio().ready) return nullptr;
    va_list arguments;
    va_start(arguments, format);
    // The null end pointer tells GLib that the format string must hold exactly one format and
    // nothing after it. The new value is floating: a call that takes it as a parameter takes over
    // that reference.
    GVariant* value = gio().g_variant_new_va(format, nullptr, &arguments);
    va_end(arguments);
    return value;
}
void g_variant_get(GVariant* value, const gchar* format, ...) {
    // Returning here leaves the caller's output variables unwritten, so they need initial values.
    if (!gio().ready) return;
    va_list arguments;
    va_start(arguments, format);
    gio().g_variant_get_va(value, format, nullptr, &arguments);
    va_end(arguments);
}
void g_task_report_new_error(gpointer source_object, GAsyncReadyCallback callback, gpointer callback_data,
                             gpointer source_tag, GQuark domain, gint code, const char* format, ...) {
    // `callback` is not called in this case, so an operation that waits for it does not complete
    // through this path.
    if (!gio().ready) return;
    va_list arguments;
    va_start(arguments, format);
    GError* error = gio().g_error_new_valist(domain, code, format, arguments);
    // The list can be closed now, since the message has already been formatted into the error.
    va_end(arguments);
    // Takes ownership of `error`, so it must not be freed here.
    gio().g_task_report_error(source_object, callback, callback_data, source_tag, error);
}

} // extern "C"
