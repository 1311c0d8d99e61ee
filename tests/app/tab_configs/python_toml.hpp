// tests/app/tab_configs/python_toml.hpp
// Reads TOML with Python's own reader (tomllib): what another program that
// reads our files sees.
#pragma once
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/src/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::test {

// The document as JSON, or none when tomllib refuses it (the error text goes
// to `error`). Needs python3 3.11 or later.
inline std::optional<nlohmann::json> python_toml(const TempDir& temp, const std::string& text, std::string* error = nullptr) {
    const std::filesystem::path file = temp.write("python_input.toml", text);
    platform::SpawnOptions options;
    options.argv = {"python3", "-c",
                    "import json, sys, tomllib\n"
                    "with open(sys.argv[1], 'rb') as f: doc = tomllib.load(f)\n"
                    "sys.stdout.write(json.dumps(doc, ensure_ascii=True))\n",
                    file.string()};
    options.stdin_mode = platform::StdioMode::Null;
    options.stdout_mode = platform::StdioMode::Pipe;
    options.stderr_mode = platform::StdioMode::Pipe;
    Result<platform::CapturedRun> run = platform::run_captured(std::move(options), std::chrono::seconds(60));
    if (!run || run->exit_code != 0) {
        if (error) *error = run ? run->err : run.error().detail;
        return std::nullopt;
    }
    return nlohmann::json::parse(run->out);
}

} // namespace qov::test
