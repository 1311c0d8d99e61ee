// tests/app/agent/ui/panel/panel_test.cpp
#include "app/src/agent/ui/panel/panel.hpp"

#include <gtest/gtest.h>

namespace qov::agent::ui::panel {
namespace {

// One call yields one action, so the order of the checks decides what a key does when several
// things are pending: the menu comes before the cards, a spawn before an approval, and an approval
// before a leave request. An unfocused pane ignores its cards but still obeys a leave request.
TEST(AgentViewKeys, FirstThatAppliesWins) {
    struct Case {
        const char* name;
        ViewKeyState state;
        ViewKeyPresses keys;
        ViewKey want;
    };
    // The braces fill the members by position: enter, then esc, then copy, which the cases call
    // ctrl+c. Reordering the members of ViewKeyPresses would silently change what is tested.
    const ViewKeyPresses enter{true, false, false}, esc{false, true, false}, copy{false, false, true};
    // A case names just the flags it sets, and the unfocused ones work by leaving out .focused.
    // Typed text takes Enter away from both cards, while a focused but empty input does not. Esc
    // backs out in steps: it closes an open menu, else answers a card, else releases the input,
    // and leaves the view when none of these apply; an open compose box keeps the view from
    // reacting at all.
    const Case cases[] = {
        {"spawn before approval", {.focused = true, .spawn_pending = true, .approval_pending = true}, enter,
         ViewKey::AcceptSpawn},
        {"esc rejects the spawn", {.focused = true, .spawn_pending = true, .approval_pending = true}, esc,
         ViewKey::RejectSpawn},
        {"ctrl+c rejects the spawn", {.focused = true, .spawn_pending = true}, copy, ViewKey::RejectSpawn},
        {"enter allows with the input focused and empty", {.focused = true, .approval_pending = true, .field_focused = true},
         enter, ViewKey::AllowApproval},
        {"enter with text typed is the text's", {.focused = true, .approval_pending = true, .field_focused = true,
                                                 .text_typed = true},
         enter, ViewKey::None},
        {"enter with text typed never accepts a spawn", {.focused = true, .spawn_pending = true, .text_typed = true},
         enter, ViewKey::None},
        {"the open menu takes enter", {.focused = true, .approval_pending = true, .menu_open = true}, enter,
         ViewKey::None},
        {"the open menu takes esc before a card", {.focused = true, .approval_pending = true, .menu_open = true}, esc,
         ViewKey::CloseMenu},
        {"esc denies", {.focused = true, .approval_pending = true, .field_focused = true}, esc,
         ViewKey::DenyApproval},
        {"approval before a leave request", {.focused = true, .approval_pending = true, .leave_requested = true},
         enter, ViewKey::AllowApproval},
        {"leave request", {.focused = true, .leave_requested = true}, {}, ViewKey::Leave},
        {"unfocused pane answers nothing", {.spawn_pending = true, .approval_pending = true}, enter, ViewKey::None},
        {"unfocused pane still leaves on request", {.leave_requested = true}, esc, ViewKey::Leave},
        {"esc closes the menu only", {.focused = true, .menu_open = true}, esc, ViewKey::CloseMenu},
        {"esc in the input keeps the view", {.focused = true, .field_focused = true}, esc, ViewKey::ReleaseField},
        {"esc with the compose box open", {.focused = true, .compose_open = true}, esc, ViewKey::None},
        {"esc leaves", {.focused = true}, esc, ViewKey::Leave},
        {"enter alone is the input's", {.focused = true}, enter, ViewKey::None},
    };
    // The case name is printed on failure, as the enum values alone would not tell which row
    // broke.
    for (const Case& c : cases) EXPECT_EQ(choose_view_key(c.state, c.keys), c.want) << c.name;
}

} // namespace
} // namespace qov::agent::ui::panel
