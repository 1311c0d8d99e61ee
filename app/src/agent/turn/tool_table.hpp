// app/src/agent/turn/tool_table.hpp
#pragma once
#include <cstdint>
#include <string_view>

namespace qov::agent::turn {

// The family of branches a tool's call runs in (branches.hpp).
enum class ToolBranch : std::uint8_t {
    Read,           // read_file, list_dir, grep, find_files: run first, in parallel
    EditFile,
    WriteFile,
    ApplyPatch,
    DeleteFile,
    Lookup,         // glob, the web, images, PDFs, tool_search
    Command,        // run_command
    Job,            // background jobs
    Outside,        // questions, memory, HTTP, browser, MCP, desktop
    Plan,           // plan mode and tasks
    Orchestration,  // workers and panes opened: they show rows of their own
    Pane,           // other panes and workers
    Skill,
    NotOffered,     // named only so plan mode refuses it; otherwise an unknown tool
};

// One row per tool the dispatch knows: its branch, the title of the row a
// failed call shows when it showed none, and the facts the round's
// bookkeeping reads.
struct ToolRow {
    std::string_view name;
    ToolBranch branch;
    std::string_view title;
    bool changes_files;           // the round's reads are not cached and the read cache is cleared
    bool is_blocked_in_plan_mode; // plan mode keeps the conversation read-only
    bool runs_on_ssh_host;        // an SSH conversation sends it to its host
};

inline constexpr ToolRow kTools[] = {
    // name                  branch                     title              changes blocked host
    {"read_file",           ToolBranch::Read,          "Read file",       false, false, true},
    {"list_dir",            ToolBranch::Read,          "List directory",  false, false, true},
    {"grep",                ToolBranch::Read,          "Grep",            false, false, true},
    {"find_files",          ToolBranch::Read,          "Find files",      false, false, true},
    {"edit_file",           ToolBranch::EditFile,      "Edit file",       true,  true,  true},
    {"write_file",          ToolBranch::WriteFile,     "Write file",      true,  true,  true},
    {"apply_patch",         ToolBranch::ApplyPatch,    "Apply patch",     true,  true,  true},
    {"delete_file",         ToolBranch::DeleteFile,    "Delete file",     true,  true,  true},
    {"glob",                ToolBranch::Lookup,        "Glob",            false, false, false},
    {"web_fetch",           ToolBranch::Lookup,        "Fetch page",      false, false, false},
    {"web_search",          ToolBranch::Lookup,        "Web search",      false, false, false},
    {"view_image",          ToolBranch::Lookup,        "View image",      false, false, false},
    {"create_pdf",          ToolBranch::Lookup,        "Create PDF",      false, true,  false},
    {"tool_search",         ToolBranch::Lookup,        "Find tools",      false, false, false},
    {"run_command",         ToolBranch::Command,       "Run command",     true,  true,  true},
    {"write_stdin",         ToolBranch::Job,           "Write to job",    false, true,  false},
    {"await_command",       ToolBranch::Job,           "Await job",       false, false, false},
    {"process_list",        ToolBranch::Job,           "List jobs",       false, false, false},
    {"process_kill",        ToolBranch::Job,           "Stop job",        false, true,  false},
    {"ask_user",            ToolBranch::Outside,       "Ask user",        false, false, false},
    {"remember",            ToolBranch::Outside,       "Remember",        false, false, false},
    {"recall",              ToolBranch::Outside,       "Recall",          false, false, false},
    {"http_request",        ToolBranch::Outside,       "HTTP request",    false, false, false},
    {"call_mcp_tool",       ToolBranch::Outside,       "MCP call",        false, true,  false},
    {"mcp_list_tools",      ToolBranch::Outside,       "MCP tools",       false, false, false},
    {"mcp_resources",       ToolBranch::Outside,       "MCP resource",    false, false, false},
    {"desktop_control",     ToolBranch::Outside,       "Desktop",         false, true,  false},
    {"browser_navigate",    ToolBranch::Outside,       "Open page",       false, false, false},
    {"browser_snapshot",    ToolBranch::Outside,       "Open page",       false, false, false},
    {"browser_screenshot",  ToolBranch::Outside,       "Screenshot page", false, false, false},
    {"enter_plan_mode",     ToolBranch::Plan,          "Enter plan mode", false, false, false},
    {"exit_plan_mode",      ToolBranch::Plan,          "Exit plan mode",  false, false, false},
    {"write_plan",          ToolBranch::Plan,          "Write plan",      false, false, false},
    {"update_tasks",        ToolBranch::Plan,          "Update tasks",    false, false, false},
    {"spawn_agent",         ToolBranch::Orchestration, "Spawn agent",     false, true,  false},
    {"open_pane",           ToolBranch::Orchestration, "Open pane",       false, true,  false},
    {"send_keys",           ToolBranch::Pane,          "Send to pane",    false, true,  false},
    {"read_pane",           ToolBranch::Pane,          "Read pane",       false, false, false},
    {"list_panes",          ToolBranch::Pane,          "List panes",      false, false, false},
    {"send_agent",          ToolBranch::Pane,          "Send to agent",   false, true,  false},
    {"read_agent",          ToolBranch::Pane,          "Read agent",      false, false, false},
    {"skill",               ToolBranch::Skill,         "Load skill",      false, false, false},
    {"drive_run_workflow",  ToolBranch::NotOffered,    "Run workflow",    false, true,  false},
};

// The row of a tool name; none for a name no tool has.
constexpr const ToolRow* find_tool(std::string_view name) {
    for (const ToolRow& row : kTools)
        if (row.name == name) return &row;
    return nullptr;
}

namespace tool_table_checks {
constexpr bool names_are_unique() {
    for (const ToolRow& row : kTools)
        if (find_tool(row.name) != &row) return false;
    return true;
}
constexpr bool changing_tools_are_blocked_in_plan_mode() {
    for (const ToolRow& row : kTools)
        if (row.changes_files && !row.is_blocked_in_plan_mode) return false;
    return true;
}
constexpr bool every_tool_has_a_title() {
    for (const ToolRow& row : kTools)
        if (row.title.empty()) return false;
    return true;
}
static_assert(names_are_unique(), "a tool name has two rows");
static_assert(changing_tools_are_blocked_in_plan_mode(), "plan mode must refuse every tool that changes files");
static_assert(every_tool_has_a_title(), "a tool row has no title");
} // namespace tool_table_checks

} // namespace qov::agent::turn
