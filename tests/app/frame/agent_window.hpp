// tests/app/frame/agent_window.hpp
#pragma once
#include "app/src/agent/session/agent_session.hpp"
#include "tests/app/frame/frame_window.hpp"

namespace qov::app::test {

// A headless window whose one pane shows a fresh agent conversation.
struct AgentWindow : Window {
    AgentWindow() {
        frames(2);
        pane().agent = agent::session::new_agent_session(pane().cwd, std::nullopt, pane().id);
        frames(3);
    }
    agent::session::AgentSession& session() { return *pane().agent; }
};

} // namespace qov::app::test
