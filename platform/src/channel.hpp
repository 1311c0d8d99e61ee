// platform/src/channel.hpp
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace qov::platform {

enum class RecvStatus : std::uint8_t { Value, Empty, Disconnected };

template <class T>
struct RecvResult {
    RecvStatus status = RecvStatus::Empty;
    std::optional<T> value;  // set when status is Value

    explicit operator bool() const { return status == RecvStatus::Value; }
    T& operator*() { return *value; }
    T* operator->() { return &*value; }
};

namespace detail {
template <class T>
struct ChannelState {
    std::mutex mutex;
    std::condition_variable changed;  // a value arrived or the last sender left
    std::deque<T> queue;
    int senders = 0;
    bool receiver_alive = true;
};
} // namespace detail

// Sending end of an unbounded first-in-first-out channel. Copies are further
// senders; each keeps its own order. Sending fails once the receiver is gone.
template <class T>
class Sender {
public:
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) { add(); }
    Sender(const Sender& other) : state_(other.state_) { add(); }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender other) {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        if (--state_->senders == 0) state_->changed.notify_all();
    }

    // True when the value was queued; false when the receiver was dropped.
    bool send(T value) const {
        std::lock_guard lock(state_->mutex);
        if (!state_->receiver_alive) return false;
        state_->queue.push_back(std::move(value));
        state_->changed.notify_one();
        return true;
    }

    // False once the receiver was dropped: a job whose result nobody waits
    // for any more may stop early.
    bool is_wanted() const {
        std::lock_guard lock(state_->mutex);
        return state_->receiver_alive;
    }

private:
    void add() {
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
};

// Receiving end; move-only. The UI thread polls it with try_recv and never waits.
template <class T>
class Receiver {
public:
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        release();
        state_ = std::move(other.state_);
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { release(); }

    // A queued value first; Disconnected only when the queue is empty and every
    // sender is gone.
    RecvResult<T> try_recv() {
        std::lock_guard lock(state_->mutex);
        if (!state_->queue.empty()) {
            RecvResult<T> result{RecvStatus::Value, std::move(state_->queue.front())};
            state_->queue.pop_front();
            return result;
        }
        return {state_->senders == 0 ? RecvStatus::Disconnected : RecvStatus::Empty, std::nullopt};
    }

    // For worker threads waiting on a one-shot reply, never the UI thread:
    // blocks until a value arrives (Value) or every sender is gone with the
    // queue empty (Disconnected).
    RecvResult<T> recv() {
        std::unique_lock lock(state_->mutex);
        state_->changed.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
        if (state_->queue.empty()) return {RecvStatus::Disconnected, std::nullopt};
        RecvResult<T> result{RecvStatus::Value, std::move(state_->queue.front())};
        state_->queue.pop_front();
        return result;
    }

    // The same for a worker's loop with a deadline: Empty once `timeout` has
    // passed with nothing queued.
    template <class Rep, class Period>
    RecvResult<T> recv_for(std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lock(state_->mutex);
        state_->changed.wait_for(lock, timeout, [&] { return !state_->queue.empty() || state_->senders == 0; });
        if (state_->queue.empty())
            return {state_->senders == 0 ? RecvStatus::Disconnected : RecvStatus::Empty, std::nullopt};
        RecvResult<T> result{RecvStatus::Value, std::move(state_->queue.front())};
        state_->queue.pop_front();
        return result;
    }

private:
    void release() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        state_->receiver_alive = false;
        state_->queue.clear();
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

} // namespace qov::platform
