// platform/secret/secret_on_demand.cpp
// The keyring calls the program makes, each loading libsecret on first use:
// linked at start, it and its cryptography libraries cost every start,
// though only a saved provider key ever reads the keyring. Without the
// library a call finishes with an error, as a missing keyring would.
#include <libsecret/secret.h>

#include <cstdarg>

#include "platform/src/calls_on_demand.hpp"

namespace {

#define QOV_SECRET_CALLS(X)                                                                                 \
    X(secret_attributes_buildv) X(secret_password_lookupv) X(secret_password_lookup_finish)                \
    X(secret_password_storev) X(secret_password_store_finish) X(secret_password_clearv)                    \
    X(secret_password_clear_finish) X(secret_password_free)

struct Secret {
    QOV_SECRET_CALLS(QOV_CALL_POINTER)
    bool ready = false;  // every call found
};

const Secret& secret() {
    static const Secret loaded = load_calls<Secret>("libsecret-1.so.0", [](Secret& calls, void* library) {
        QOV_FIND_CALLS(QOV_SECRET_CALLS)
        return found;
    });
    return loaded;
}

// The attributes after the last named argument, as libsecret reads them;
// none without the library.
GHashTable* attributes_of(const SecretSchema* schema, va_list attributes) {
    return secret().ready ? secret().secret_attributes_buildv(schema, attributes) : nullptr;
}

void report_unavailable(GAsyncReadyCallback callback, gpointer user_data) {
    g_task_report_new_error(nullptr, callback, user_data, nullptr, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED,
                            "libsecret could not be loaded");
}

// Starts `call` with the attributes, or finishes at once with an error
// without them.
template <class Call>
void start_with(GHashTable* attributes, GAsyncReadyCallback callback, gpointer user_data, Call call) {
    if (!attributes) return report_unavailable(callback, user_data);
    call(attributes);
    g_hash_table_unref(attributes);
}

// The error of a call the library never saw.
bool is_unavailable_report(GAsyncResult* result, GError** error) {
    if (secret().ready) return false;
    (void)g_task_propagate_boolean(G_TASK(result), error);
    return true;
}

} // namespace

extern "C" {

void secret_password_lookup(const SecretSchema* schema, GCancellable* cancellable, GAsyncReadyCallback callback,
                            gpointer user_data, ...) {
    va_list args;
    va_start(args, user_data);
    GHashTable* attributes = attributes_of(schema, args);
    va_end(args);
    start_with(attributes, callback, user_data, [&](GHashTable* named) {
        secret().secret_password_lookupv(schema, named, cancellable, callback, user_data);
    });
}

gchar* secret_password_lookup_finish(GAsyncResult* result, GError** error) {
    return is_unavailable_report(result, error) ? nullptr : secret().secret_password_lookup_finish(result, error);
}

void secret_password_store(const SecretSchema* schema, const gchar* collection, const gchar* label,
                           const gchar* password, GCancellable* cancellable, GAsyncReadyCallback callback,
                           gpointer user_data, ...) {
    va_list args;
    va_start(args, user_data);
    GHashTable* attributes = attributes_of(schema, args);
    va_end(args);
    start_with(attributes, callback, user_data, [&](GHashTable* named) {
        secret().secret_password_storev(schema, named, collection, label, password, cancellable, callback, user_data);
    });
}

gboolean secret_password_store_finish(GAsyncResult* result, GError** error) {
    return is_unavailable_report(result, error) ? FALSE : secret().secret_password_store_finish(result, error);
}

void secret_password_clear(const SecretSchema* schema, GCancellable* cancellable, GAsyncReadyCallback callback,
                           gpointer user_data, ...) {
    va_list args;
    va_start(args, user_data);
    GHashTable* attributes = attributes_of(schema, args);
    va_end(args);
    start_with(attributes, callback, user_data, [&](GHashTable* named) {
        secret().secret_password_clearv(schema, named, cancellable, callback, user_data);
    });
}

gboolean secret_password_clear_finish(GAsyncResult* result, GError** error) {
    return is_unavailable_report(result, error) ? FALSE : secret().secret_password_clear_finish(result, error);
}

void secret_password_free(gchar* password) {
    if (secret().ready) secret().secret_password_free(password);
}

} // extern "C"
