// app/src/agent/relay/hooks.cpp
#include "app/src/agent/relay/hooks.hpp"

namespace qov::agent::relay {
namespace {

// Never destroyed: workers still running at exit may call a hook.
RelayHooks& hook_table() {
    static RelayHooks& hooks = *new RelayHooks;
    return hooks;
}

} // namespace

void set_relay_hooks(RelayHooks hooks) { hook_table() = std::move(hooks); }

const RelayHooks& relay_hooks() { return hook_table(); }

} // namespace qov::agent::relay
