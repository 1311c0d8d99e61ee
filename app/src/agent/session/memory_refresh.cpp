/*
 * Reads a project's memories twice, with a pause between, to show the newest ones at once and then
 * report how many a finished turn added. The folder is resolved to a project id that serves both
 * reads. The first list gives the preview rows and the count that the second is compared with. It
 * blocks for the whole pause, so it belongs on a worker thread; results leave only through the
 * sender.
 */
#include "app/src/agent/session/memory_refresh.hpp"

#include <cstdint>
#include <vector>

#include "app/src/agent/relay/memory.hpp"
#include "app/src/agent/relay/relay.hpp"

namespace qov::agent::session {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kSecondLookDelay = 3s;
constexpr std::size_t kPreviewRows = 6;
constexpr std::size_t kPreviewWidth = 80;

} // namespace

void poll_project_memory(const std::filesystem::path& folder, const turn::TurnEventSender& sender, const Sleeper& sleep,
                         const std::function<void()>& wake) {
    // The event is sent before the wake, so the frame that wakes finds it waiting.
    const auto send = [&](turn::TurnEvent event) {
        turn::send_event(sender, std::move(event));
        if (wake) wake();
    };
    const std::string project = relay::resolve_project_id(folder);
    const std::vector<relay::MemoryItem> first = relay::list_memories(project);
    std::vector<turn::MemoryPreview> rows;
    // The list is walked from its end, so its last item becomes the first row.
    for (auto item = first.rbegin(); item != first.rend() && rows.size() < kPreviewRows; ++item)
        rows.push_back({relay::preview_line(item->note, kPreviewWidth), relay::relative_age(item->created_at), false, item->score});
    if (!rows.empty()) send(turn::TurnEvent::MemoriesLoaded{std::move(rows)});
    sleep(kSecondLookDelay);
    const std::vector<relay::MemoryItem> second = relay::list_memories(project);
    const auto before = static_cast<std::uint32_t>(first.size());
    const auto after = static_cast<std::uint32_t>(second.size());
    // Only growth is reported: 4 then 6 sends 2, while an equal or smaller count sends nothing and
    // so cannot wrap below zero.
    if (after > before) send(turn::TurnEvent::MemoriesAdded{after - before});
}

} // namespace qov::agent::session
