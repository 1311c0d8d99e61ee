// platform/src/onig_on_demand.cpp
// The Oniguruma calls the program makes, each loading the library on first use.
#include "platform/src/onig_on_demand.hpp"

#include "platform/src/calls_on_demand.hpp"


namespace {

// One list drives both the pointer members of Onig and their lookup in onig(), so a call added
// here gets both. It still needs its own forwarding function below.
#define QOV_ONIG_CALLS(X) \
    X(onig_initialize) X(onig_new) X(onig_free) X(onig_search) X(onig_match) X(onig_region_new) X(onig_region_free)

struct Onig {
    QOV_ONIG_CALLS(QOV_CALL_POINTER)
    OnigEncoding utf8 = nullptr;
    OnigSyntaxType* default_syntax = nullptr;
    bool ready = false;  // every call and datum found
};

const Onig& onig() {
    // A function-local static runs the load once, even when several threads arrive together. The
    // outcome is kept, so a failed load is not tried again.
    static const Onig loaded = load_calls<Onig>("libonig.so.5", [](Onig& calls, void* library) {
        QOV_FIND_CALLS(QOV_ONIG_CALLS)
        calls.utf8 = static_cast<OnigEncoding>(dlsym(library, "OnigEncodingUTF8"));
        // This symbol is a pointer variable, so dlsym gives the address of the pointer and one
        // more read yields the syntax. OnigEncodingUTF8 is the encoding object itself, whose
        // address is used directly.
        auto* const* default_syntax = static_cast<OnigSyntaxType* const*>(dlsym(library, "OnigDefaultSyntax"));
        calls.default_syntax = default_syntax ? *default_syntax : nullptr;
        return found && calls.utf8 && calls.default_syntax;
    });
    return loaded;
}

} // namespace

namespace qov::platform {

OnigEncoding onig_utf8_encoding() { return onig().ready ? onig().utf8 : nullptr; }
OnigSyntaxType* onig_default_syntax() { return onig().ready ? onig().default_syntax : nullptr; }

} // namespace qov::platform

extern "C" {

// These definitions carry the library's own names, so code written against its header links to
// them. Inside, onig().onig_initialize is the pointer member, not this function, so the call does
// not recurse.
int onig_initialize(OnigEncoding encodings[], int count) {
    return onig().ready ? onig().onig_initialize(encodings, count) : ONIGERR_LIBRARY_IS_NOT_INITIALIZED;
}

int onig_new(OnigRegex* regex, const OnigUChar* pattern, const OnigUChar* pattern_end, OnigOptionType option,
             OnigEncoding encoding, OnigSyntaxType* syntax, OnigErrorInfo* error) {
    if (!onig().ready) return ONIGERR_LIBRARY_IS_NOT_INITIALIZED;
    return onig().onig_new(regex, pattern, pattern_end, option, encoding, syntax, error);
}

void onig_free(OnigRegex regex) {
    if (onig().ready) onig().onig_free(regex);
}

int onig_search(OnigRegex regex, const OnigUChar* text, const OnigUChar* end, const OnigUChar* start,
                const OnigUChar* range, OnigRegion* region, OnigOptionType option) {
    // Without the library a search reports no match rather than an error, so callers take their
    // ordinary path for text that does not match.
    return onig().ready ? onig().onig_search(regex, text, end, start, range, region, option) : ONIG_MISMATCH;
}

int onig_match(OnigRegex regex, const OnigUChar* text, const OnigUChar* end, const OnigUChar* at, OnigRegion* region,
               OnigOptionType option) {
    return onig().ready ? onig().onig_match(regex, text, end, at, region, option) : ONIG_MISMATCH;
}

OnigRegion* onig_region_new() { return onig().ready ? onig().onig_region_new() : nullptr; }

void onig_region_free(OnigRegion* region, int free_self) {
    if (onig().ready) onig().onig_region_free(region, free_self);
}

} // extern "C"
