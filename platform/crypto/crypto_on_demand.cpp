// platform/crypto/crypto_on_demand.cpp
// The libcrypto calls the program makes, loading libcrypto at the first one
// instead of at start: the loader's work on it (its symbols and relocations)
// and its resident pages are spent before the first frame otherwise, for
// what only a download, a signature check or an image needs. The first call
// also sets OpenSSL up not to tear itself down at exit, while a detached
// worker may still be in a transfer.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <string.h>

#include "platform/src/calls_on_demand.hpp"

namespace {

#define QOV_CRYPTO_CALLS(X)                                                                                  \
    X(OPENSSL_init_crypto) X(EVP_DecodeBlock) X(EVP_DigestInit_ex) X(EVP_DigestUpdate) X(EVP_DigestFinal_ex) \
    X(EVP_DigestVerifyInit) X(EVP_DigestVerify) X(EVP_MD_CTX_new) X(EVP_MD_CTX_free) X(EVP_PKEY_free)        \
    X(EVP_PKEY_get_id) X(EVP_sha256) X(d2i_PUBKEY)

struct Crypto {
    QOV_CRYPTO_CALLS(QOV_CALL_POINTER)
    bool ready = false;  // every call found and OpenSSL set up
};

const Crypto& crypto() {
    static const Crypto loaded = load_calls<Crypto>("libcrypto.so.3", [](Crypto& calls, void* library) {
        QOV_FIND_CALLS(QOV_CRYPTO_CALLS)
        return found && calls.OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
    });
    return loaded;
}

} // namespace

extern "C" {

// Wiping needs no library: the compiler may not drop this store either.
void OPENSSL_cleanse(void* bytes, size_t length) { explicit_bzero(bytes, length); }

int OPENSSL_init_crypto(uint64_t options, const OPENSSL_INIT_SETTINGS* settings) {
    return crypto().ready ? crypto().OPENSSL_init_crypto(options, settings) : 0;
}

int EVP_DecodeBlock(unsigned char* out, const unsigned char* in, int length) {
    return crypto().ready ? crypto().EVP_DecodeBlock(out, in, length) : -1;
}

int EVP_DigestInit_ex(EVP_MD_CTX* context, const EVP_MD* digest, ENGINE* engine) {
    return crypto().ready ? crypto().EVP_DigestInit_ex(context, digest, engine) : 0;
}

int EVP_DigestUpdate(EVP_MD_CTX* context, const void* data, size_t length) {
    return crypto().ready ? crypto().EVP_DigestUpdate(context, data, length) : 0;
}

int EVP_DigestFinal_ex(EVP_MD_CTX* context, unsigned char* digest, unsigned int* length) {
    return crypto().ready ? crypto().EVP_DigestFinal_ex(context, digest, length) : 0;
}

int EVP_DigestVerifyInit(EVP_MD_CTX* context, EVP_PKEY_CTX** key_context, const EVP_MD* digest, ENGINE* engine,
                         EVP_PKEY* key) {
    return crypto().ready ? crypto().EVP_DigestVerifyInit(context, key_context, digest, engine, key) : 0;
}

int EVP_DigestVerify(EVP_MD_CTX* context, const unsigned char* signature, size_t signature_length,
                     const unsigned char* data, size_t data_length) {
    return crypto().ready ? crypto().EVP_DigestVerify(context, signature, signature_length, data, data_length) : 0;
}

EVP_MD_CTX* EVP_MD_CTX_new() { return crypto().ready ? crypto().EVP_MD_CTX_new() : nullptr; }

void EVP_MD_CTX_free(EVP_MD_CTX* context) {
    if (crypto().ready) crypto().EVP_MD_CTX_free(context);
}

void EVP_PKEY_free(EVP_PKEY* key) {
    if (crypto().ready) crypto().EVP_PKEY_free(key);
}

int EVP_PKEY_get_id(const EVP_PKEY* key) { return crypto().ready ? crypto().EVP_PKEY_get_id(key) : EVP_PKEY_NONE; }

const EVP_MD* EVP_sha256() { return crypto().ready ? crypto().EVP_sha256() : nullptr; }

EVP_PKEY* d2i_PUBKEY(EVP_PKEY** key, const unsigned char** in, long length) {
    return crypto().ready ? crypto().d2i_PUBKEY(key, in, length) : nullptr;
}

} // extern "C"
