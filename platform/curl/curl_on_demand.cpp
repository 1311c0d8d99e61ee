// platform/curl/curl_on_demand.cpp
// The libcurl calls the program makes, each loading libcurl on first use.
// Linked at start, libcurl and the two dozen libraries it needs (TLS, LDAP,
// Kerberos, SSH) cost the start more time than anything else before the
// window; the first request pays for them instead. The first call also sets
// libcurl up, once, whichever thread makes it, after OpenSSL: told not to
// tear itself down at exit, while a detached worker may still be in a
// transfer.
#define CURL_DISABLE_TYPECHECK  // the definitions below, not the checking macros
#include <curl/curl.h>
#include <openssl/crypto.h>

#include <cstdarg>

#include "platform/src/calls_on_demand.hpp"

namespace {

#define QOV_CURL_CALLS(X)                                                                                        \
    X(curl_global_init) X(curl_easy_init) X(curl_easy_setopt) X(curl_easy_perform) X(curl_easy_getinfo)          \
    X(curl_easy_cleanup) X(curl_easy_strerror) X(curl_slist_append) X(curl_slist_free_all) X(curl_share_init)    \
    X(curl_share_setopt) X(curl_url) X(curl_url_set) X(curl_url_get) X(curl_url_cleanup) X(curl_free)           \
    X(curl_multi_init) X(curl_multi_add_handle) X(curl_multi_remove_handle) X(curl_multi_perform)               \
    X(curl_multi_poll) X(curl_multi_info_read) X(curl_multi_wakeup) X(curl_multi_cleanup)

struct Curl {
    QOV_CURL_CALLS(QOV_CALL_POINTER)
    bool ready = false;  // every call found and the library set up
};

const Curl& curl() {
    static const Curl loaded = [] {
        if (OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) != 1) return Curl{};
        return load_calls<Curl>("libcurl.so.4", [](Curl& calls, void* library) {
            QOV_FIND_CALLS(QOV_CURL_CALLS)
            return found && calls.curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
        });
    }();
    return loaded;
}

} // namespace

extern "C" {

CURL* curl_easy_init() { return curl().ready ? curl().curl_easy_init() : nullptr; }

// The argument's type follows from the option's number, as libcurl reads it.
CURLcode curl_easy_setopt(CURL* easy, CURLoption option, ...) {
    if (!curl().ready) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    CURLcode code;
    if (option < CURLOPTTYPE_OBJECTPOINT) code = curl().curl_easy_setopt(easy, option, va_arg(args, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT) code = curl().curl_easy_setopt(easy, option, va_arg(args, void*));
    else if (option < CURLOPTTYPE_OFF_T) code = curl().curl_easy_setopt(easy, option, va_arg(args, void (*)()));
    else if (option < CURLOPTTYPE_BLOB) code = curl().curl_easy_setopt(easy, option, va_arg(args, curl_off_t));
    else code = curl().curl_easy_setopt(easy, option, va_arg(args, curl_blob*));
    va_end(args);
    return code;
}

CURLcode curl_easy_perform(CURL* easy) { return curl().ready ? curl().curl_easy_perform(easy) : CURLE_FAILED_INIT; }

// Every kind of information is written through a pointer.
CURLcode curl_easy_getinfo(CURL* easy, CURLINFO info, ...) {
    if (!curl().ready) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    CURLcode code = curl().curl_easy_getinfo(easy, info, va_arg(args, void*));
    va_end(args);
    return code;
}

void curl_easy_cleanup(CURL* easy) {
    if (curl().ready) curl().curl_easy_cleanup(easy);
}

const char* curl_easy_strerror(CURLcode code) {
    return curl().ready ? curl().curl_easy_strerror(code) : "libcurl could not be loaded";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    return curl().ready ? curl().curl_slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    if (curl().ready) curl().curl_slist_free_all(list);
}

CURLSH* curl_share_init() { return curl().ready ? curl().curl_share_init() : nullptr; }

CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
    if (!curl().ready) return CURLSHE_NOT_BUILT_IN;
    va_list args;
    va_start(args, option);
    CURLSHcode code;
    switch (option) {
    case CURLSHOPT_SHARE:
    case CURLSHOPT_UNSHARE: code = curl().curl_share_setopt(share, option, va_arg(args, int)); break;
    case CURLSHOPT_LOCKFUNC:
    case CURLSHOPT_UNLOCKFUNC: code = curl().curl_share_setopt(share, option, va_arg(args, void (*)())); break;
    default: code = curl().curl_share_setopt(share, option, va_arg(args, void*)); break;
    }
    va_end(args);
    return code;
}

CURLU* curl_url() { return curl().ready ? curl().curl_url() : nullptr; }

CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* content, unsigned int flags) {
    return curl().ready ? curl().curl_url_set(url, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** content, unsigned int flags) {
    return curl().ready ? curl().curl_url_get(url, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

void curl_url_cleanup(CURLU* url) {
    if (curl().ready) curl().curl_url_cleanup(url);
}

void curl_free(void* memory) {
    if (curl().ready) curl().curl_free(memory);
}

CURLM* curl_multi_init() { return curl().ready ? curl().curl_multi_init() : nullptr; }

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* easy) {
    return curl().ready ? curl().curl_multi_add_handle(multi, easy) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* easy) {
    return curl().ready ? curl().curl_multi_remove_handle(multi, easy) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    return curl().ready ? curl().curl_multi_perform(multi, running) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd* extra, unsigned int count, int timeout_ms, int* ready) {
    return curl().ready ? curl().curl_multi_poll(multi, extra, count, timeout_ms, ready) : CURLM_BAD_HANDLE;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
    return curl().ready ? curl().curl_multi_info_read(multi, left) : nullptr;
}

CURLMcode curl_multi_wakeup(CURLM* multi) { return curl().ready ? curl().curl_multi_wakeup(multi) : CURLM_BAD_HANDLE; }

CURLMcode curl_multi_cleanup(CURLM* multi) {
    return curl().ready ? curl().curl_multi_cleanup(multi) : CURLM_BAD_HANDLE;
}

} // extern "C"
