// app/src/tab_configs/store.cpp
#include "app/src/tab_configs/store.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "app/src/core/directories.hpp"
#include "app/src/core/text_helpers.hpp"
#include "app/src/tab_configs/migration.hpp"
#include "platform/src/file_io.hpp"
#include "platform/src/text.hpp"

namespace qov::tab_configs {
namespace fs = std::filesystem;

// Keeps tab configurations as TOML files in one folder, and the path of the default one in a
// marker file beside that folder. Loading creates the folder with the built-in texts when it is
// absent, lets the migration rewrite older files, then lists the folder again to clean, read,
// check, parse and sort what is there. Nothing is cached: each function works out its paths from
// the configuration directory and asks the disk. The order inside the load matters, since the
// migration and the cleaning must be done with a file before it is read.
const std::string_view kNewTabConfigTemplate =
    "# Qov Tab Config\n"
    "# Stored in ~/.qov/tab_configs/ — rename the file to rename the config.\n"
    "# Tip: ask the Qov agent to update this tab config for you.\n"
    "\n"
    "name = \"My Tab Config\"\n"
    "\n"
    "[[panes]]\n"
    "id = \"main\"\n"
    "type = \"terminal\"\n"
    "directory = \"~\"\n"
    "commands = []\n";

const std::string_view kAgentSessionBuiltin =
    "# Qov Tab Config\n"
    "# Stored in ~/.qov/tab_configs/ — rename the file to rename the config.\n"
    "# Tip: ask the Qov agent to update this tab config for you.\n"
    "\n"
    "name = \"New agent session\"\n"
    "\n"
    "[[panes]]\n"
    "id = \"main\"\n"
    "type = \"agent\"\n"
    "directory = \"~\"\n";

// The root pane has no type of its own; its children list names the ids of the two panes below, so
// an id changed in one place must change in the other too.
const std::string_view kAgentLocalServerBuiltin =
    "# A two-pane workbench: Qov's agent on the left, a dev server on the right.\n"
    "# Stored in ~/.qov/tab_configs/ — rename the file to rename the config.\n"
    "name = \"Agent + local server\"\n"
    "\n"
    "[[panes]]\n"
    "id = \"root\"\n"
    "split = \"horizontal\"\n"
    "children = [\"agent\", \"server\"]\n"
    "\n"
    "[[panes]]\n"
    "id = \"agent\"\n"
    "type = \"agent\"\n"
    "directory = \"~\"\n"
    "is_focused = true\n"
    "\n"
    "[[panes]]\n"
    "id = \"server\"\n"
    "type = \"terminal\"\n"
    "directory = \"~\"\n"
    "# Uncomment and edit to start your dev server automatically:\n"
    "# commands = [\"npm run dev\"]\n";

namespace {

// The configuration files of the folder in listing order; none when the
// folder cannot be listed. Entries that cannot be read are skipped.
std::optional<std::vector<fs::path>> list_config_files(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    // Only a folder that cannot be opened gives no list at all. An error later in the walk ends
    // it, and the paths gathered so far are still returned.
    if (error) return std::nullopt;
    std::vector<fs::path> files;
    for (auto it = fs::begin(entries); it != fs::end(entries); it.increment(error)) {
        if (error) break;
        if (is_tab_config_file(it->path())) files.push_back(it->path());
    }
    return files;
}

// Called only when the folder is absent, so these writes do not replace a built-in the user has
// edited. A failure is not reported; the load then works with whatever reached the disk.
void write_builtins(const fs::path& folder) {
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    (void)platform::write_file_atomic(folder / kAgentSessionFile, kAgentSessionBuiltin);
    (void)platform::write_file_atomic(folder / kAgentLocalServerFile, kAgentLocalServerBuiltin);
}

} // namespace

fs::path tab_configs_dir() { return core::config_dir() / kTabConfigsFolder; }
fs::path default_tab_config_path() { return core::config_dir() / kDefaultMarkerFile; }

bool entry_exists(const fs::path& path) {
    std::error_code error;
    // symlink_status looks at the link itself, so a name held by a dangling link counts as taken
    // when a free name is sought.
    const fs::file_status status = fs::symlink_status(path, error);
    return !error && status.type() != fs::file_type::not_found && status.type() != fs::file_type::none;
}

bool is_tab_config_file(const fs::path& path) { return path.extension() == ".toml"; }

// With my_tab_config.toml and my_tab_config_2.toml present, the loop finds n = 2 taken and returns
// my_tab_config_3.toml. The name is only looked up, not reserved: nothing is created until the
// caller writes.
std::optional<fs::path> unique_tab_config_path(const fs::path& folder, std::string_view stem) {
    const std::string base(stem);
    fs::path candidate = folder / (base + ".toml");
    if (!entry_exists(candidate)) return candidate;
    for (int n = 2; n <= kMaxNumberedName; ++n) {
        candidate = folder / (base + "_" + std::to_string(n) + ".toml");
        if (!entry_exists(candidate)) return candidate;
    }
    return std::nullopt;
}

std::optional<fs::path> create_tab_config() {
    const fs::path folder = tab_configs_dir();
    std::error_code ignored;
    // The error is dropped because the result of the write below decides what the caller gets.
    fs::create_directories(folder, ignored);
    std::optional<fs::path> path = unique_tab_config_path(folder, kNewConfigStem);
    if (!path) return std::nullopt;
    if (!platform::write_file_atomic(*path, kNewTabConfigTemplate)) return std::nullopt;
    return path;
}

void set_default_tab_config(const std::optional<fs::path>& path) {
    const fs::path marker = default_tab_config_path();
    if (path) {
        (void)platform::write_file_atomic(marker, path->string());
        return;
    }
    std::error_code ignored;
    // Clearing a default that was never set is no error: fs::remove just returns false for a
    // missing file.
    fs::remove(marker, ignored);
}

std::optional<fs::path> read_default_tab_config() {
    Result<std::string> text = platform::read_file_text(default_tab_config_path());
    if (!text) return std::nullopt;
    // Trimming lets a marker that ends in a line break still name its file.
    const std::string_view trimmed = platform::trim_ascii(*text);
    if (trimmed.empty()) return std::nullopt;
    fs::path path{std::string(trimmed)};
    if (!entry_exists(path)) return std::nullopt;
    return path;
}

TabConfigLoad load_tab_configs() {
    const fs::path folder = tab_configs_dir();
    // First use is the folder's absence; an existing, empty folder gets nothing.
    if (!entry_exists(folder)) write_builtins(folder);

    if (std::optional<std::vector<fs::path>> files = list_config_files(folder))
        for (const fs::path& file : *files) migrate_tab_config_file(file);

    TabConfigLoad load;
    // Listed anew, so that the loop works on the folder as the migration left it. Each path from
    // this list ends up in exactly one of configs and errors.
    std::optional<std::vector<fs::path>> files = list_config_files(folder);
    if (!files) return load;
    for (const fs::path& file : *files) {
        // Must come before the read below, so that the text parsed is the cleaned one.
        clean_doc_comments(file);
        const std::string name = core::lossy_utf8(file.filename().string());
        Result<std::string> text = platform::read_file_text(file);
        if (!text) {
            load.errors.push_back({name, text.error().detail});
            continue;
        }
        if (!platform::is_valid_utf8(*text)) {
            load.errors.push_back({name, "stream did not contain valid UTF-8"});
            continue;
        }
        Result<records::TabConfig> config = records::parse_tab_config_toml(*text);
        if (!config) {
            load.errors.push_back({name, config.error().detail});
            continue;
        }
        load.configs.push_back({file, std::move(config).value()});
    }
    sort_tab_configs(load.configs);
    return load;
}

// The lower-case names are worked out once per entry, not at each comparison, and carry the
// entry's index. For "beta", "Alpha", "alpha" the keys sort to indexes 1, 2, 0; the stable sort
// keeps "Alpha" before "alpha" because their keys are equal.
void sort_tab_configs(std::vector<LoadedTabConfig>& configs) {
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(configs.size());
    for (std::size_t i = 0; i < configs.size(); ++i) keys.emplace_back(platform::lower_unicode(configs[i].config.name), i);
    // std::string compares as unsigned bytes (char_traits<char>::compare is memcmp-like).
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<LoadedTabConfig> sorted;
    sorted.reserve(configs.size());
    // Each index occurs once in keys, so no entry is moved from twice.
    for (const auto& key : keys) sorted.push_back(std::move(configs[key.second]));
    configs = std::move(sorted);
}

} // namespace qov::tab_configs
