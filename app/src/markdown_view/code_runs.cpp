// app/src/markdown_view/code_runs.cpp
#include "app/src/markdown_view/code_runs.hpp"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "app/src/core/background.hpp"
#include "platform/src/thread.hpp"

namespace qov::markdown_view {
namespace {

// One thread for every code block: a grammar is compiled once and lent to
// it, and a transcript opening with hundreds of blocks costs one thread.
class CodeWorker {
public:
    // The running_ flag is read and set under the same lock as the queue, so simultaneous callers
    // start just one thread. That thread starts on the first job, not before.
    void add(std::function<void()> job) {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        if (!running_) {
            running_ = true;
            platform::spawn_detached([this] { run(); }, "code-highlight");
        }
        ready_.notify_one();
    }

private:
    [[noreturn]] void run() {
        platform::yield_to_the_window();
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                // The condition is tested before sleeping, so a job queued before the thread got
                // here is not missed, and a spurious wake finds nothing to take.
                ready_.wait(lock, [&] { return !jobs_.empty(); });
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            // Runs outside the lock, so a long job does not hold up callers of add().
            job();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    bool running_ = false;
};

CodeWorker& code_worker() {
    static auto* worker = new CodeWorker;  // its thread runs for the program's life
    return *worker;
}

} // namespace

platform::Receiver<CodeRuns> start_code_highlight(std::shared_ptr<const std::string> body, std::string syntax,
                                                  CodeRuns previous) {
    auto [tx, rx] = platform::make_channel<CodeRuns>();
    code_worker().add([tx = std::move(tx), body = std::move(body), syntax = std::move(syntax),
                       previous = std::move(previous)] {
        if (!tx.is_wanted()) return;
        // The earlier result is const and may still be on display, so the worker updates a copy. A
        // changed language starts afresh, since the old runs belong to another grammar.
        auto text = std::make_shared<syntax::HighlightedText>(
            previous && previous->language == syntax ? *previous : syntax::new_highlighted_text(syntax));
        syntax::update_highlighted_text(*text, *body);
        if (tx.send(std::move(text))) core::request_repaint();
    });
    // A structured binding is not moved implicitly on return, hence the explicit move.
    return std::move(rx);
}

} // namespace qov::markdown_view
