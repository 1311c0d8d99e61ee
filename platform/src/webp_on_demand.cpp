// platform/src/webp_on_demand.cpp
// The WebP decoder's calls, loading it at the first one: only an attached or
// downloaded picture needs it, never the first frame.
#include <webp/decode.h>

#include "platform/src/calls_on_demand.hpp"

namespace {

#define QOV_WEBP_CALLS(X) X(WebPGetInfo) X(WebPGetFeaturesInternal) X(WebPDecodeRGBA) X(WebPDecodeRGBAInto) X(WebPFree)

struct Webp {
    QOV_WEBP_CALLS(QOV_CALL_POINTER)
    bool ready = false;  // every call found
};

const Webp& webp() {
    static const Webp loaded = load_calls<Webp>("libwebp.so.7", [](Webp& calls, void* library) {
        QOV_FIND_CALLS(QOV_WEBP_CALLS)
        return found;
    });
    return loaded;
}

} // namespace

extern "C" {

int WebPGetInfo(const uint8_t* data, size_t size, int* width, int* height) {
    return webp().ready ? webp().WebPGetInfo(data, size, width, height) : 0;
}

VP8StatusCode WebPGetFeaturesInternal(const uint8_t* data, size_t size, WebPBitstreamFeatures* features, int version) {
    return webp().ready ? webp().WebPGetFeaturesInternal(data, size, features, version) : VP8_STATUS_UNSUPPORTED_FEATURE;
}

uint8_t* WebPDecodeRGBA(const uint8_t* data, size_t size, int* width, int* height) {
    return webp().ready ? webp().WebPDecodeRGBA(data, size, width, height) : nullptr;
}

uint8_t* WebPDecodeRGBAInto(const uint8_t* data, size_t size, uint8_t* output, size_t output_size, int stride) {
    return webp().ready ? webp().WebPDecodeRGBAInto(data, size, output, output_size, stride) : nullptr;
}

void WebPFree(void* memory) {
    if (webp().ready) webp().WebPFree(memory);
}

} // extern "C"
