// platform/src/calls_on_demand.hpp
// A library's calls looked up at the first one instead of linked at start.
// A file lists them as an X-macro, QOV_LIB_CALLS(X) X(call_a) X(call_b);
// holds them in a record with QOV_LIB_CALLS(QOV_CALL_POINTER); and fills
// that record, named `calls`, from an opened `library` with
// QOV_LIB_CALLS(QOV_FIND_CALL), where `found` stays true only while every
// call is found.
#pragma once
#include <dlfcn.h>

// A pointer typed as the library's own declaration of `name`.
#define QOV_CALL_POINTER(name) decltype(&::name) name = nullptr;
#define QOV_FIND_CALL(name)                                                   \
    calls.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name)); \
    found = found && calls.name;
