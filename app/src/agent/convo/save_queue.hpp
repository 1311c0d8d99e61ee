// app/src/agent/convo/save_queue.hpp
#pragma once
#include <chrono>
#include <filesystem>
#include <functional>

namespace qov::agent::convo {

// Conversation writes, off the UI thread: one saver thread runs them in the
// order they were asked for, one file at a time. A write asked for while an
// earlier one of the same file still waits takes its place (the newest
// snapshot wins); one that is running finishes first.
using SaveWork = std::function<void()>;
void queue_conversation_save(const std::filesystem::path& file, SaveWork work);

// True once no write waits or runs; waits up to `bound` for that. Any thread.
bool wait_for_conversation_saves(std::chrono::milliseconds bound);
bool conversation_saves_pending();

// Runs on the saver's thread before each write; tests hold it there to see
// the frame go on while a save runs. Empty: nothing.
void set_before_conversation_write(std::function<void()> hold);

} // namespace qov::agent::convo
