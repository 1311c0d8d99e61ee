// app/src/tab_configs/store.hpp
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/records/tab_config.hpp"

namespace qov::tab_configs {

// The folder of tab configurations ("tab_configs" in the configuration
// directory), its built-in files, the default marker beside it, and loading
// every configuration. No state in memory: each call works on disk. Any
// thread; the calls meet only on disk. File-system failures are silent:
// a caller sees a missing path or an empty list.

// A configuration read from its file.
struct LoadedTabConfig {
    std::filesystem::path path;
    records::TabConfig config;
    bool operator==(const LoadedTabConfig&) const = default;
};

// A file that could not be read or parsed: its last path component (invalid
// UTF-8 replaced) and the reader's message.
struct ConfigError {
    std::string file_name;
    std::string message;
    bool operator==(const ConfigError&) const = default;
};

struct TabConfigLoad {
    std::vector<LoadedTabConfig> configs;  // sorted by name (sort_tab_configs)
    std::vector<ConfigError> errors;       // in listing order
};

inline constexpr std::string_view kTabConfigsFolder = "tab_configs";
inline constexpr std::string_view kDefaultMarkerFile = "default_tab_config";
inline constexpr std::string_view kAgentSessionFile = "agent_session.toml";
inline constexpr std::string_view kAgentLocalServerFile = "agent_local_server.toml";
inline constexpr std::string_view kNewConfigStem = "my_tab_config";
// unique_tab_config_path numbers up to this, then gives up.
inline constexpr int kMaxNumberedName = 999;

// The texts written by the store, byte for byte.
extern const std::string_view kNewTabConfigTemplate;   // 246 bytes
extern const std::string_view kAgentSessionBuiltin;    // 233 bytes
extern const std::string_view kAgentLocalServerBuiltin;  // 477 bytes

// config_dir()/tab_configs and config_dir()/default_tab_config.
std::filesystem::path tab_configs_dir();
std::filesystem::path default_tab_config_path();

// Whether the file system reports any entry at the path (a dangling link
// counts); one that cannot be examined counts as absent.
bool entry_exists(const std::filesystem::path& path);

// Only a file whose extension is exactly ".toml" is a configuration; a file
// named ".toml" has no extension.
bool is_tab_config_file(const std::filesystem::path& path);

// folder/stem.toml when free, else the first free folder/stem_N.toml for N
// = 2 … 999; none when all of them exist (a taken name is never handed out).
std::optional<std::filesystem::path> unique_tab_config_path(const std::filesystem::path& folder,
                                                            std::string_view stem);

// Writes the template to a new my_tab_config file (creating the folder);
// none when no free name is left or the write fails.
std::optional<std::filesystem::path> create_tab_config();

// With a path, makes it the default (the marker holds the path's bytes, no
// line break); with none, deletes the marker. Failures are ignored; the
// configuration directory is not created for it.
void set_default_tab_config(const std::optional<std::filesystem::path>& path);

// The marker's path, trimmed, when something exists there; none otherwise
// (the marker is left in place).
std::optional<std::filesystem::path> read_default_tab_config();

// First use (no folder: create it and write the two built-ins), the
// migration of older files, then every configuration file in
// listing order: cleaned of old documentation comments, read and parsed.
TabConfigLoad load_tab_configs();

// Stable sort by the full Unicode lower-case form of `name`, compared byte
// by byte.
void sort_tab_configs(std::vector<LoadedTabConfig>& configs);

} // namespace qov::tab_configs
