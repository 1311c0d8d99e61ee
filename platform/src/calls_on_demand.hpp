// platform/src/calls_on_demand.hpp
// A library's calls looked up at the first one instead of linked at start.
// A file lists them as an X-macro, QOV_LIB_CALLS(X) X(call_a) X(call_b);
// holds them in a record with QOV_LIB_CALLS(QOV_CALL_POINTER) and a `ready`
// flag; and fills it once with load_calls, whose lookup runs
// QOV_FIND_CALLS(QOV_LIB_CALLS) and gives `found`, true only when every call
// was found.
#pragma once
#include <dlfcn.h>

// Opens `soname` and fills a `Calls` record with it: `find(calls, library)`
// looks the calls up (with QOV_FIND_CALLS) and gives whether the library is
// ready, which `Calls::ready` keeps. A library that does not open is not.
template <class Calls, class Find>
Calls load_calls(const char* soname, Find find) {
    Calls calls;
    if (void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL)) calls.ready = find(calls, library);
    return calls;
}

// A pointer typed as the library's own declaration of `name`.
#define QOV_CALL_POINTER(name) decltype(&::name) name = nullptr;
#define QOV_FIND_CALL(name)                                                   \
    calls.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name)); \
    found = found && calls.name;
// Every call of a list looked up, `found` telling whether all were.
#define QOV_FIND_CALLS(CALLS) \
    bool found = true;        \
    CALLS(QOV_FIND_CALL)
