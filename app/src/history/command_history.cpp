// app/src/history/command_history.cpp
#include "app/src/history/command_history.hpp"

#include <algorithm>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>

#include <fcntl.h>

#include <nlohmann/json.hpp>

#include "platform/src/fd.hpp"
#include "platform/src/file_io.hpp"
#include "platform/src/thread.hpp"
#include "platform/src/json_bounded.hpp"

namespace qov::history {

struct HistoryCommand {
    std::string text;
    std::int64_t time = 0;
};

struct HistoryStore {
    std::mutex lock;
    std::deque<HistoryCommand> commands;  // oldest first
    std::optional<std::filesystem::path> file;
    std::vector<std::string> unwritten;   // lines for the file, in record order
    bool writer_busy = false;             // a worker owns the file now
};

namespace {

using json = nlohmann::json;

// Other windows append until the next load compacts the file: room for many
// runs of long commands before the file stops loading at all.
constexpr std::uint64_t kMaxHistoryFileBytes = 64u << 20;

void keep_newest(std::deque<HistoryCommand>& commands) {
    while (commands.size() > kKeptCommands) commands.pop_front();
}

std::string file_line(const HistoryCommand& command) {
    return json{{"command", command.text}, {"time", command.time}}.dump() + "\n";
}

std::vector<HistoryCommand> parse_lines(const std::string& text) {
    std::vector<HistoryCommand> commands;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        json value = platform::parse_json_bounded(line);
        if (!value.is_object()) continue;  // a torn or foreign line
        auto text_field = value.find("command");
        auto time_field = value.find("time");
        if (text_field == value.end() || !text_field->is_string()) continue;
        HistoryCommand command{text_field->get<std::string>(), 0};
        if (time_field != value.end() && time_field->is_number_integer()) command.time = time_field->get<std::int64_t>();
        commands.push_back(std::move(command));
    }
    return commands;
}

// The typed commands are the user's alone: the file is readable by them only.
void append_lines(const std::filesystem::path& file, const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) bytes += line;
    (void)platform::append_to_file(file, bytes, platform::FileAccess::OwnerOnly, platform::ParentFolders::Create);
}

// Reads the file into the front of the list, rewriting it when it has grown
// far past what is kept (other windows append to it too).
void load_file(HistoryStore& store, const std::filesystem::path& file) {
    Result<std::string> text = platform::read_file_text(file, kMaxHistoryFileBytes);
    if (!text) return;
    std::vector<HistoryCommand> loaded = parse_lines(*text);
    const bool compact = loaded.size() > 2 * kKeptCommands;
    std::string kept_text;
    {
        std::lock_guard guard(store.lock);
        store.commands.insert(store.commands.begin(), loaded.begin(), loaded.end());
        keep_newest(store.commands);
        if (compact) {
            const std::size_t recorded = store.unwritten.size();
            const std::size_t from_file = store.commands.size() > recorded ? store.commands.size() - recorded : 0;
            for (std::size_t i = 0; i < from_file; ++i) kept_text += file_line(store.commands[i]);
        }
    }
    if (compact) (void)platform::write_file_atomic(file, kept_text, {.access = platform::FileAccess::OwnerOnly});
}

// The one worker that owns the file: loads it first when asked, then writes
// what was recorded until nothing is left.
void run_writer(std::shared_ptr<HistoryStore> store, bool load_first) {
    const std::filesystem::path file = *store->file;
    if (load_first) load_file(*store, file);
    for (;;) {
        std::vector<std::string> lines;
        {
            std::lock_guard guard(store->lock);
            if (store->unwritten.empty()) {
                store->writer_busy = false;
                return;
            }
            lines.swap(store->unwritten);
        }
        append_lines(file, lines);
    }
}

void start_writer(const std::shared_ptr<HistoryStore>& store, bool load_first) {
    platform::spawn_detached([store, load_first] { run_writer(store, load_first); }, "history-writer");
}

} // namespace

CommandHistory memory_command_history() { return {std::make_shared<HistoryStore>()}; }

CommandHistory open_command_history(std::filesystem::path file) {
    auto store = std::make_shared<HistoryStore>();
    store->file = std::move(file);
    store->writer_busy = true;
    start_writer(store, true);
    return {store};
}

void record_command(const CommandHistory& history, std::string text, std::int64_t time) {
    HistoryStore& store = *history.store;
    bool start = false;
    {
        std::lock_guard guard(store.lock);
        store.commands.push_back({std::move(text), time});
        keep_newest(store.commands);
        if (!store.file) return;
        store.unwritten.push_back(file_line(store.commands.back()));
        start = !store.writer_busy;
        store.writer_busy = true;
    }
    if (start) start_writer(history.store, false);
}

std::vector<std::pair<std::string, std::uint64_t>> recent_commands(const CommandHistory& history, std::size_t count) {
    HistoryStore& store = *history.store;
    std::vector<std::pair<std::string, std::uint64_t>> recent;
    std::set<std::string> taken;
    std::lock_guard guard(store.lock);
    for (auto it = store.commands.rbegin(); it != store.commands.rend() && recent.size() < count; ++it) {
        if (!taken.insert(it->text).second) continue;
        recent.emplace_back(it->text, static_cast<std::uint64_t>(std::max<std::int64_t>(it->time, 0)));
    }
    std::reverse(recent.begin(), recent.end());
    return recent;
}

} // namespace qov::history
