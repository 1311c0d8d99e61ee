// app/src/app/frame/app_callbacks.hpp
#pragma once
#include <array>
#include <chrono>
#include <functional>
#include <string_view>

#include "app/src/app/frame/app_state.hpp"

namespace qov::app {

// What the window runner asks of the application besides the frame. UI thread.

// How long the exit hook waits for conversations still being written.
constexpr std::chrono::seconds kExitSaveBound{30};

// The exit hook, run as the window closes: ends and saves every agent
// pane's conversation (a running turn as a stopped one), then stops every
// background job's process tree, the MCP servers and the browser, SIGKILLing
// what ignores SIGTERM before it returns (the jobs stay listed). While saves
// are still being written it shows "Saving…" through `show` and waits for
// them up to `save_bound`; a save cut off there leaves the old file whole.
using ExitNote = std::function<void(std::string_view)>;
void on_exit(App& app, const ExitNote& show = {}, std::chrono::milliseconds save_bound = kExitSaveBound);

// How often the runner saves its own state.
constexpr std::chrono::seconds kAutoSaveInterval{30};

// The clear colour: rgb(12, 12, 12) at alpha 180, unmultiplied, as
// normalised components.
constexpr std::array<float, 4> kClearColor = {12.0f / 255.0f, 12.0f / 255.0f, 12.0f / 255.0f, 180.0f / 255.0f};

} // namespace qov::app
