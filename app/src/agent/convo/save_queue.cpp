/*
 * Runs file writes one after another on a detached thread that lives only while there is work.
 * Under one mutex, callers put a path in an order list and its work in a map; the thread takes the
 * front path, runs its work unlocked and ends when the list is empty, waking the waiters. The flag
 * that a thread runs is set and cleared under that mutex, so queued work has a thread to run it.
 */
#include "app/src/agent/convo/save_queue.hpp"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "platform/src/thread.hpp"

namespace qov::agent::convo {
namespace {

struct SaveQueue {
    std::mutex mutex;
    std::condition_variable idle;
    // Holds the same paths as `waiting`, each once.
    std::deque<std::filesystem::path> order;
    std::map<std::filesystem::path, SaveWork> waiting;
    bool saver_running = false;
    std::function<void()> before_write;
};

SaveQueue& save_queue() {
    static auto* queue = new SaveQueue;  // leaked: a save may still run as the program ends
    return *queue;
}

void run_saver() {
    SaveQueue& queue = save_queue();
    std::unique_lock lock(queue.mutex);
    while (!queue.order.empty()) {
        auto found = queue.waiting.find(queue.order.front());
        SaveWork work = std::move(found->second);
        // Out of both containers before unlocking: a request for this file during its write queues
        // anew.
        queue.waiting.erase(found);
        queue.order.pop_front();
        std::function<void()> hold = queue.before_write;
        lock.unlock();
        if (hold) hold();
        work();
        work = nullptr;  // the snapshot goes before the next is taken
        lock.lock();
    }
    queue.saver_running = false;
    queue.idle.notify_all();
}

} // namespace

void queue_conversation_save(const std::filesystem::path& file, SaveWork work) {
    SaveQueue& queue = save_queue();
    std::lock_guard lock(queue.mutex);
    // A replaced save keeps its place: A, B, then A again runs the newer A before B.
    auto [at, added] = queue.waiting.insert_or_assign(file, std::move(work));
    if (added) queue.order.push_back(file);
    if (queue.saver_running) return;
    queue.saver_running = true;
    platform::spawn_detached(&run_saver, "convo-save");
}

bool wait_for_conversation_saves(std::chrono::milliseconds bound) {
    SaveQueue& queue = save_queue();
    std::unique_lock lock(queue.mutex);
    return queue.idle.wait_for(lock, bound, [&] { return !queue.saver_running; });
}

bool conversation_saves_pending() {
    SaveQueue& queue = save_queue();
    std::lock_guard lock(queue.mutex);
    return queue.saver_running;
}

void set_before_conversation_write(std::function<void()> hold) {
    SaveQueue& queue = save_queue();
    std::lock_guard lock(queue.mutex);
    queue.before_write = std::move(hold);
}

} // namespace qov::agent::convo
