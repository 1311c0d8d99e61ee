// app/src/agent/conversations.cpp
#include "app/src/agent/conversations.hpp"

namespace qov::agent {

std::vector<ConversationEntry> list_conversations() { return {}; }

void migrate_legacy_conversations(const std::filesystem::path&) {}

} // namespace qov::agent
