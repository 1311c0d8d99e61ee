// shell/src/shell_quote.hpp
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace qov::shell {

// One word for a POSIX shell: the text itself when every byte is a letter,
// a digit or one of _-./+,:@%=, else the text in single quotes (a ' inside
// written '\''). An empty text is ''.
std::string shell_quote_word(std::string_view text);

// The word a shell reads from `text` when it holds exactly one, made of bare
// characters, single-quoted parts, double-quoted parts without expansions and
// backslash escapes; none for anything a shell would expand or split ($, `,
// globs, blanks outside quotes, a leading ~) or an unterminated quote.
std::optional<std::string> shell_unquote_word(std::string_view text);

} // namespace qov::shell
