// platform/src/source_place.hpp
#pragma once

namespace qov::platform {

// Where a call was written: as a default argument, `current()` gives the
// caller's file and line. Debian 12's clang cannot build std::source_location
// against its C++ library, and the fuzzing build uses that clang.
struct SourcePlace {
    const char* file = "unknown";
    unsigned line = 0;

    static constexpr SourcePlace current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) noexcept {
        return {file, line};
    }
};

} // namespace qov::platform
