// platform/src/onig_on_demand.hpp
#pragma once
#include <oniguruma.h>

namespace qov::platform {

// The regular expression library loads at its first call, so the window does
// not map it before a first highlight. What its header names as data
// (ONIG_ENCODING_UTF8, ONIG_SYNTAX_DEFAULT) comes from these instead, once
// loaded; null when it cannot be loaded, and every call then fails.
OnigEncoding onig_utf8_encoding();
OnigSyntaxType* onig_default_syntax();

} // namespace qov::platform
