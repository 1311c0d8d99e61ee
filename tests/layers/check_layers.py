#!/usr/bin/env python3
"""Fails when an include crosses a layer the wrong way.

Each folder of the program may include only the folders listed for it below;
toolkit, window-system and curl headers only where named; process creation
only in platform/. Prints every offending line as file:line: text.
"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()

BOTTOM = ["platform/src"]
SERVICES = BOTTOM + ["shell/src", "app/src/records", "app/src/crash"]
A = "app/src/agent/"

# folder -> the folders of ours it may include (besides itself).
ALLOWED = {
    "platform/src": [],
    "shell/src": BOTTOM,
    "app/src/records": BOTTOM,
    "app/src/crash": BOTTOM,
    "app/src/core": SERVICES,
    "update/src": BOTTOM,
    "ui/src": BOTTOM,
    A + "text": BOTTOM,
    A + "convo": BOTTOM + ["app/src/records", A + "text"],
    A + "mcp": BOTTOM + ["shell/src", A + "text"],
    A + "relay": SERVICES + ["app/src/core", A + "text", A + "convo"],
    A + "turn": SERVICES + [A + "text", A + "relay"],
    A + "tools": SERVICES + [A + "text", A + "relay", A + "turn", A + "mcp"],
    A + "tools/pdf": BOTTOM + ["shell/src", A + "text", "app/src/syntax"],
    A + "skills": SERVICES + [A + "text", A + "relay"],
    A + "classify": SERVICES + [A + "text"],
    A + "attachments": SERVICES + [A + "text", A + "turn"],
    A + "ctor": SERVICES + [A + "text", A + "relay"],
    A + "session": SERVICES + ["app/src/core"] + [A + x for x in
                   ("text", "convo", "mcp", "relay", "turn", "tools", "tools/pdf", "skills", "attachments", "ctor")] + ["app/src/tools",
                   "app/src/history"],
    "app/src/avatar": SERVICES + ["app/src/core", A + "text", A + "convo", A + "attachments"],
    "app/src/tools": SERVICES + ["app/src/core"],
    "app/src/tab_configs": SERVICES + ["app/src/core"],
    "app/src/repos": SERVICES + ["app/src/core", "app/src/tab_configs"],
    "app/src/palette": SERVICES + ["app/src/core", "app/src/tools", "app/src/repos", A + "convo"],
    "app/src/history": SERVICES,
    "app/src/chips": SERVICES + ["app/src/review"],
    "app/src/syntax": BOTTOM,
    "app/src/lsp": SERVICES + ["app/src/core"],
    "app/src/review": SERVICES + ["app/src/core", "app/src/syntax", "app/src/lsp"],
    # The Pane record lives in app/ and holds a block filter, so these three
    # still include each other's headers.
    "app/src/pane": SERVICES + ["app/src/core", "app/src/history", "app/src/chips", "app/src/review", "app/src/app",
                                A + "convo", A + "session", A + "turn", A + "text"],
    "app/src/block_view": SERVICES + ["app/src/core", "app/src/app", "app/src/pane"],
    "app/src/app": SERVICES + ["app/src/core", "app/src/pane", "app/src/block_view", "app/src/history",
                               "app/src/chips", "app/src/review", "app/src/repos", "app/src/tab_configs", "app/src/tools",
                               "app/src/palette"] + [A + x for x in ("text", "convo", "relay", "turn", "session")],
}
VIEWS = ["ui/src", "app/src/feature_info", "app/src/code_view", "app/src/slash", "app/src/history/view", A + "ui", A + "ui_menu", "app/src/app/session_menu", "app/src/app/vertical_tabs", "app/src/app/settings_view", "app/src/app/frame"]
for view in VIEWS[2:]:
    ALLOWED[view] = None  # a view may include any library below the window
# The feature cards sit under every view that shows one.
ALLOWED["app/src/feature_info"] = ["ui/src"] + BOTTOM
# The input popups sit under the pane prompt and the agent input alike.
ALLOWED["app/src/slash"] = ["ui/src", "app/src/history"] + BOTTOM
ALLOWED["app/src/history/view"] = ["ui/src", "app/src/slash", "app/src/history", "app/src/core"] + SERVICES
ALLOWED["app/src"] = None  # the composition root

GLFW_OK = ["ui/src"]
IMGUI_OK = VIEWS
CURL_OK = [A + "relay", A + "tools/http_tool.", "update/src"]
PROCESS_OK = ["platform/src"]

include_re = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
process_re = re.compile(r'\b(fork|vfork|forkpty|execl|execlp|execle|execv|execvp|execvpe|posix_spawnp?)\s*\(')


def folder_of(rel):
    parent = str(pathlib.PurePosixPath(rel).parent)
    return parent


def is_under(path, prefixes):
    return any(path == p or path.startswith(p.rstrip("/") + "/") or
               (p.endswith(".") and path.startswith(p)) for p in prefixes)


def check_file(rel, text, problems):
    folder = folder_of(rel)
    allowed = ALLOWED.get(folder, "missing")
    for number, line in enumerate(text.splitlines(), 1):
        where = f"{rel}:{number}: {line.strip()}"
        code = line.split("//", 1)[0]
        m = include_re.match(line)
        if m:
            kind, target = m.groups()
            if "GLFW/" in target and not is_under(rel, GLFW_OK):
                problems.append(where + "  (only ui/ includes GLFW)")
            if re.match(r"(imgui|imgui_internal|imgui_impl_\w+)\.h$", target) and not is_under(rel, IMGUI_OK):
                problems.append(where + "  (only views and ui/ include the toolkit)")
            if target.startswith("curl/") and not is_under(rel, CURL_OK):
                problems.append(where + "  (only the relay client, the HTTP tool and the updater include curl)")
            if kind == '"' and "/src/" in target and allowed != "missing":
                target_folder = folder_of(target)
                if target_folder != folder and allowed is not None and not is_under(target_folder, allowed):
                    problems.append(where + f"  ({folder} may not include {target_folder})")
        elif process_re.search(code) and not is_under(rel, PROCESS_OK):
            problems.append(where + "  (only platform/ starts processes)")
    if allowed == "missing":
        problems.append(f"{rel}:1: folder {folder} has no place in the layer table")


def main():
    problems = []
    for top in ("platform/src", "shell/src", "ui/src", "app/src", "update/src"):
        base = root / top
        if not base.is_dir():
            continue
        for path in sorted(base.rglob("*")):
            if path.suffix in (".cpp", ".hpp", ".h"):
                rel = path.relative_to(root).as_posix()
                check_file(rel, path.read_text(encoding="utf-8", errors="replace"), problems)
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) cross a layer the wrong way")
        return 1
    print("layers: every include goes downwards")
    return 0


if __name__ == "__main__":
    sys.exit(main())
