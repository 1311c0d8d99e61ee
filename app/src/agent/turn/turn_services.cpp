// app/src/agent/turn/turn_services.cpp
#include "app/src/agent/turn/turn_services.hpp"

namespace qov::agent::turn {

// Lists the empty function objects in a turn's service table, so that a caller can refuse the
// table and say by name what it lacks. It tests the members without calling them, and an empty
// result means that nothing is unset. A member added to the struct needs its own check line here,
// or a gap in it goes unreported.
std::vector<std::string> missing_turn_services(const TurnServices& s) {
    std::vector<std::string> missing;
    // Generic because the members are std::function objects of different signatures; what they
    // share is the conversion to bool, false when no target is held.
    auto check = [&](const auto& member, const char* name) {
        if (!member) missing.emplace_back(name);
    };
    check(s.tool_schemas, "tool_schemas");
    check(s.exec_tool_search, "exec_tool_search");
    check(s.exec_read_tool, "exec_read_tool");
    check(s.exec_glob, "exec_glob");
    check(s.resolve_tool_path, "resolve_tool_path");
    check(s.diff_lines, "diff_lines");
    check(s.shell_quote, "shell_quote");
    check(s.run_over_ssh, "run_over_ssh");
    check(s.exec_apply_patch, "exec_apply_patch");
    check(s.read_change_text, "read_change_text");
    check(s.write_change_file, "write_change_file");
    check(s.guard_tool_path, "guard_tool_path");
    check(s.exec_web_fetch, "exec_web_fetch");
    check(s.exec_web_search, "exec_web_search");
    check(s.exec_run_command, "exec_run_command");
    check(s.start_job, "start_job");
    check(s.exec_write_stdin, "exec_write_stdin");
    check(s.exec_await_command, "exec_await_command");
    check(s.exec_process_list, "exec_process_list");
    check(s.exec_process_kill, "exec_process_kill");
    check(s.check_http_url, "check_http_url");
    check(s.exec_http_request, "exec_http_request");
    check(s.exec_browser_snapshot, "exec_browser_snapshot");
    check(s.check_screenshot_path, "check_screenshot_path");
    check(s.exec_browser_screenshot, "exec_browser_screenshot");
    check(s.exec_mcp_list_tools, "exec_mcp_list_tools");
    check(s.exec_mcp_resources, "exec_mcp_resources");
    check(s.exec_call_mcp_tool, "exec_call_mcp_tool");
    check(s.exec_desktop_control, "exec_desktop_control");
    check(s.load_image_for_tool, "load_image_for_tool");
    check(s.render_pdf, "render_pdf");
    check(s.skills_prompt_text, "skills_prompt_text");
    check(s.conversations_dir, "conversations_dir");
    // The one member with a default, so it is reported only when a caller has cleared it, for
    // instance by assigning nullptr.
    check(s.sleep_for, "sleep_for");
    return missing;
}

} // namespace qov::agent::turn
