/*
 * Resolves a session's optional services, treating null services like an unset entry. Settings
 * fall back to one default object, built on first need and shared by later callers; a toast
 * without a receiver is dropped.
 */
#include "app/src/agent/session/session_services.hpp"

namespace qov::agent::session {

std::shared_ptr<const records::QovSettings> settings_or_defaults(const SettingsSource& source) {
    if (source) {
        if (auto snapshot = source()) return snapshot;
    }
    static const auto defaults = std::make_shared<const records::QovSettings>();
    return defaults;
}

std::shared_ptr<const records::QovSettings> services_settings(const SessionServicesPtr& services) {
    return settings_or_defaults(services ? services->settings : SettingsSource{});
}

void notify_user(const SessionServicesPtr& services, std::string text) {
    if (services && services->notify) services->notify(std::move(text));
}

} // namespace qov::agent::session
