// app/src/agent/turn/nudges.cpp
#include "app/src/agent/turn/nudges.hpp"

namespace qov::agent::turn {

namespace {

// A read-only turn may look around for 8 rounds; a turn that changes files
// may build up to round 23.
constexpr std::uint32_t kInvestigationBudget = 8;
constexpr std::uint32_t kBuildRounds = 23;
// Compared with a strict greater-than: five inspecting rounds in a row pass, the sixth brings the
// reminder.
constexpr std::uint64_t kInspectStreak = 5;
// Rounds 1 to 5 get the early text, which leaves 6 and 7 for the late one.
constexpr std::uint32_t kEarlyRoundsEnd = 5;

const char* const kRoundLimitText =
    "You have reached the tool-call round limit for this turn. Write your complete final answer now from what you "
    "have gathered. For an orchestration run, produce the final per-agent roll-up (status, findings, blockers) even "
    "if some workers have not finished — report unfinished workers as blockers. Do not request more tools.";
const char* const kSubstantialWorkText =
    "You've done substantial work this turn. Summarize what is DONE and what REMAINS, then stop — the user can press "
    "\"Keep going\" to continue. Do not request more tools.";
const char* const kKeepBuildingText =
    "Keep building until every requested file and step is complete — this is a build task, so finishing the work IS "
    "the deliverable. Batch independent writes into one response. Only stop when the work is done or you are "
    "genuinely blocked.";
const char* const kInvestigationText =
    "You've reached the investigation budget. Write your complete final answer now from what you've gathered. Do not "
    "request more tools.";

std::string only_inspected_text(std::uint64_t streak) {
    return "You've made changes but the last " + std::to_string(streak) +
           " rounds only read/inspected. If every requested file and step is done, write your summary now. If you're "
           "blocked, say exactly what's blocking you. Otherwise make the next concrete change.";
}

std::string early_round_text(std::uint32_t round) {
    return "Tool round " + std::to_string(round) + " of " + std::to_string(kInvestigationBudget) +
           ". You have likely gathered enough — answer now unless a specific gap remains. Do not re-read files or run "
           "exhaustive scans.";
}

// Round 6 reads "Tool round 6 of 8" with 2 rounds left. The caller passes only 6 or 7; a round
// above 8 would make the unsigned subtraction wrap.
std::string late_round_text(std::uint32_t round) {
    return "Tool round " + std::to_string(round) + " of " + std::to_string(kInvestigationBudget) +
           ". Wrap up: write your answer now unless ONE specific fact is still missing (" +
           std::to_string(kInvestigationBudget - round) + " round(s) left before you must answer).";
}

} // namespace

// The first matching rule wins, so the order of the checks is the priority. Rules that end the
// turn's work return false and withdraw the tools; the others only add a reminder or stay silent.
LegNudge budget_nudge(std::uint32_t round, AgentMode mode, bool autonomous, bool changed, std::uint64_t streak,
                      bool fast_forward) {
    // True from round 79 on. It stands before the exemptions, so autonomous and fast-forward turns
    // stop here too.
    if (round >= kRoundLimit - 1) return {false, kRoundLimitText};
    if (mode != AgentMode::Normal || autonomous || fast_forward) return {};
    if (changed) {
        // Round 23 may still use tools; round 24 may not.
        if (round > kBuildRounds) return {false, kSubstantialWorkText};
        // Placed before the keep-building text, so a turn that has stopped changing files is not
        // urged to go on building.
        if (streak > kInspectStreak) return {true, only_inspected_text(streak)};
        if (round > kInvestigationBudget - 1) return {true, kKeepBuildingText};
        return {};
    }
    // Rounds 0 to 7 make up the eight of the budget; from round 8 a read-only turn must answer.
    if (round > kInvestigationBudget - 1) return {false, kInvestigationText};
    if (round == 0) return {};
    if (round <= kEarlyRoundsEnd) return {true, early_round_text(round)};
    return {true, late_round_text(round)};
}

} // namespace qov::agent::turn
