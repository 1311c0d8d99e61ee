// app/src/agent/relay/hooks.cpp
#include "app/src/agent/relay/hooks.hpp"

namespace qov::agent {
namespace {

RelayHooks& hook_table() {
    static RelayHooks hooks;
    return hooks;
}

} // namespace

void set_relay_hooks(RelayHooks hooks) { hook_table() = std::move(hooks); }

const RelayHooks& relay_hooks() { return hook_table(); }

} // namespace qov::agent
