// shell/src/path_text.hpp
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qov::shell {

// Small texts shown next to commands and paths. They read the environment on
// every call (no caching) and never fail; an environment variable that is
// unset or not valid UTF-8 counts as absent.

// USERPROFILE, then HOME (the password database's entry when HOME is unset or
// empty): the first that names an existing directory.
std::optional<std::filesystem::path> home_dir();

// The path with a leading home folder (HOME, else USERPROFILE; the folder need
// not exist) written as "~". Only a whole folder name matches: with HOME
// /home/dev, /home/dev/src gives ~/src and /home/devops stays as it is. An
// empty HOME turns this off.
std::string tilde_path(std::string_view path);

// Three significant digits, never finer than a millisecond: "0.013s",
// "1.23s", "12.3s", then whole seconds past a minute, "2m5s".
std::string format_elapsed(std::uint64_t ms);

} // namespace qov::shell
