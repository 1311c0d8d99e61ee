#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>

#include "app/src/agent/tools/file_tools.hpp"

namespace {
namespace fs = std::filesystem;

void require(bool holds) {
    if (!holds) std::abort();
}

// Names long enough to live on the heap, nested folders, brackets, stars and
// UTF-8, in a folder git cannot list, so every call walks it.
const std::set<std::string>& tree_files() {
    static const std::set<std::string> files = {
        "a_rather_long_file_name_that_the_heap_holds.txt",
        "src/deeper/still_deeper/module_with_a_long_name.cpp",
        "src/[bracket]*star?.md",
        "src/naïve café.txt",
        "docs/readme.md",
        ".hidden/also_a_long_name_for_the_listing.json",
    };
    return files;
}

const fs::path& tree() {
    static const fs::path root = [] {
        std::string pattern = (fs::temp_directory_path() / "qov-glob-fuzz-XXXXXX").string();
        require(::mkdtemp(pattern.data()) != nullptr);
        for (const std::string& file : tree_files()) {
            fs::create_directories((fs::path(pattern) / file).parent_path());
            std::ofstream(fs::path(pattern) / file) << "x";
        }
        return fs::path(pattern);
    }();
    return root;
}

// Patterns of any stars: the matcher is linear in name and pattern, so only
// the length is bounded to keep rounds many.
constexpr std::size_t kMaxPatternBytes = 16;

} // namespace

// Any pattern: no crash, and every answer line is a file of the tree.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view pattern(reinterpret_cast<const char*>(data), std::min(size, kMaxPatternBytes));
    const std::string answer = qov::agent::tools::exec_glob(tree(), pattern);
    if (answer.starts_with("<")) return 0;
    std::size_t start = 0;
    while (start <= answer.size()) {
        const std::size_t end = std::min(answer.find('\n', start), answer.size());
        require(tree_files().contains(answer.substr(start, end - start)));
        start = end + 1;
    }
    return 0;
}
