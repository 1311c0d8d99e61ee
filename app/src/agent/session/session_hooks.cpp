/*
 * Keeps one process-wide table of callbacks, replaced whole and without a lock, so it must be set
 * before other threads read it. Settings resolve through that table, with one shared default
 * object when the hook is unset or returns null.
 */
#include "app/src/agent/session/session_hooks.hpp"

namespace qov::agent::session {
namespace {

SessionHooks& hooks_slot() {
    static auto* hooks = new SessionHooks;  // leaked: turn threads call them during exit too
    return *hooks;
}

} // namespace

void set_session_hooks(SessionHooks hooks) { hooks_slot() = std::move(hooks); }

const SessionHooks& session_hooks() { return hooks_slot(); }

std::shared_ptr<const records::QovSettings> session_settings() {
    if (const auto& settings = session_hooks().settings) {
        if (auto snapshot = settings()) return snapshot;
    }
    static const auto defaults = std::make_shared<const records::QovSettings>();
    return defaults;
}

} // namespace qov::agent::session
