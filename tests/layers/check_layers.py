#!/usr/bin/env python3
"""Fails when an include crosses a layer the wrong way.

Each folder of the program may include only the folders listed for it below;
toolkit, window-system and curl headers only where named; process creation
only in platform/; no view starts a thread or a job (it returns actions, and
logic below it starts the work) or writes to a terminal; no colour literal in a view outside the theme
files; each folder in its namespace. Prints every offending line as
file:line: text.
"""
import pathlib
import re
import sys

from namespaces import check_namespace

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()

BOTTOM = ["platform/src"]
SERVICES = BOTTOM + ["shell/src", "app/src/records", "app/src/crash"]
A = "app/src/agent/"

# folder -> the folders of ours it may include (besides itself); an entry
# ending in "." names the files of one stem.
ALLOWED = {
    "platform/src": [],
    "platform/curl": BOTTOM,
    "platform/secret": BOTTOM,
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
    A + "tools": SERVICES + ["platform/curl", A + "text", A + "relay", A + "turn", A + "mcp"],
    A + "tools/pdf": BOTTOM + ["shell/src", A + "text", "app/src/syntax"],
    A + "skills": SERVICES + ["app/src/core", A + "text", A + "relay"],
    A + "classify": SERVICES + [A + "text"],
    A + "attachments": SERVICES + [A + "text", A + "turn"],
    A + "resume": SERVICES + [A + "text", A + "relay"],
    A + "session": SERVICES + ["app/src/core"] + [A + x for x in
                   ("text", "convo", "mcp", "relay", "turn", "tools", "tools/pdf", "skills", "attachments", "resume")] + ["app/src/tools",
                   "app/src/history"],
    "app/src/avatar": SERVICES + ["app/src/core", A + "text", A + "convo", A + "attachments"],
    "app/src/tools": SERVICES + ["app/src/core", A + "text", A + "convo", A + "relay", A + "turn"],
    "app/src/tab_configs": SERVICES + ["app/src/core"],
    "app/src/repos": SERVICES + ["app/src/core", "app/src/tab_configs"],
    "app/src/palette": SERVICES + ["app/src/core", "app/src/tools", "app/src/repos", A + "convo"],
    "app/src/history": SERVICES,
    "app/src/project": SERVICES + ["app/src/core"],
    "app/src/block_filter": BOTTOM + ["shell/src"],
    "app/src/chips": SERVICES + ["app/src/project"],
    "app/src/syntax": BOTTOM,
    "app/src/lsp": SERVICES + ["app/src/core"],
    "app/src/review": SERVICES + ["app/src/core", "app/src/syntax", "app/src/lsp", "app/src/project"],
    "app/src/pane": SERVICES + ["app/src/core", "app/src/history", "app/src/chips", "app/src/project",
                                "app/src/block_filter", A + "convo", A + "session", A + "turn", A + "text"],
    "app/src/block_view": SERVICES + ["app/src/core", "app/src/pane", "app/src/block_filter"],
    "app/src/settings": SERVICES + ["app/src/core", "app/src/avatar"] +
                        [A + x for x in ("text", "relay", "turn")],
    "app/src/app": SERVICES + ["app/src/core", "app/src/pane", "app/src/block_view", "app/src/block_filter",
                               "app/src/history", "app/src/chips", "app/src/project", "app/src/review", "app/src/repos",
                               "app/src/tab_configs", "app/src/tools", "app/src/palette", "app/src/settings", "update/src"] +
                              [A + x for x in ("text", "convo", "relay", "turn", "session")],
}
APP_MODEL = "app/src/app"
# The logic every view may include: all but the app model, which is wiring
# above the views and is drawn only by its own views below.
LOGIC = [folder for folder in ALLOWED if folder not in ("platform/src", "ui/src", APP_MODEL)]

# The views. Each one includes the toolkit adapter, the shared view pieces
# below every view, its own subsystem and any logic library; never another
# subsystem's view: the frame composes them.
#
# The shared pieces, bottom up; each may include the ones before it.
SHARED_VIEWS = ["app/src/feature_info", "app/src/code_view", "app/src/slash", "app/src/history/view",
                "app/src/widgets", "app/src/markdown_view", A + "ui_menu", "app/src/chips/view"]
# Shared pieces every subsystem draws with, so none of them reaches into one.
SUBSYSTEM_FREE = {"app/src/markdown_view": [A]}
# view folder -> the subsystem whose folders it may include besides itself.
SUBSYSTEM_VIEWS = {
    "app/src/review/view": "app/src/review/view",
    "app/src/tools/view": "app/src/tools/view",
    "app/src/palette/view": "app/src/palette/view",
    "app/src/pane/view": "app/src/pane/view",
    "update/view": "update/view",
}
# The agent panel's views, top to bottom: each may include the ones below it.
AGENT_VIEWS = [A + "ui/panel", A + "ui/input", A + "ui/transcript"]
# The app model's own views, bottom up: each draws the model and may include
# the ones before it.
APP_VIEWS = [APP_MODEL + "/account_view", APP_MODEL + "/session_menu", APP_MODEL + "/vertical_tabs",
             APP_MODEL + "/settings_view"]
FRAME = "app/src/app/frame"

for i, view in enumerate(SHARED_VIEWS):
    ALLOWED[view] = ["ui/src"] + [folder for folder in SHARED_VIEWS[:i] + LOGIC + BOTTOM
                                  if not folder.startswith(tuple(SUBSYSTEM_FREE.get(view, [])))]
for view, subsystem in SUBSYSTEM_VIEWS.items():
    ALLOWED[view] = ["ui/src", subsystem] + SHARED_VIEWS + LOGIC + BOTTOM
for i, view in enumerate(APP_VIEWS):
    ALLOWED[view] = ["ui/src", APP_MODEL] + APP_VIEWS[:i] + SHARED_VIEWS + LOGIC + BOTTOM
for i, view in enumerate(AGENT_VIEWS):
    ALLOWED[view] = ["ui/src"] + SHARED_VIEWS + LOGIC + BOTTOM + AGENT_VIEWS[i + 1:]
ALLOWED[FRAME] = None  # the frame composes every view
ALLOWED["app/src"] = None  # the composition root
VIEWS = ["ui/src"] + SHARED_VIEWS + list(SUBSYSTEM_VIEWS) + APP_VIEWS + AGENT_VIEWS + [FRAME]

GLFW_OK = ["ui/src"]
IMGUI_OK = VIEWS
CURL_OK = ["platform/curl", A + "relay", A + "tools/http_tool.", "update/src"]
PROCESS_OK = ["platform/src"]
# Views draw and return actions; the work those start runs from logic. The
# markdown piece still parses and highlights long texts on workers of its
# own, until its parsing stands apart from its drawing.
WORKER_FREE = [v for v in VIEWS if v not in ("ui/src", FRAME, "app/src/markdown_view")]
# Nor does a view write to a terminal: it returns the bytes, and its
# subsystem's logic writes them once the frame is drawn.
PTY_WRITE_FREE = VIEWS
OUR_ROOTS = ("platform/", "shell/", "ui/", "app/", "update/")

include_re = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
process_re = re.compile(r'\b(fork|vfork|forkpty|execl|execlp|execle|execv|execvp|execvpe|posix_spawnp?)\s*\(')
pty_write_re = re.compile(r'\b(pty_write|pty_paste|write_to_pty|write_pty_inputs)\s*\(')
worker_re = re.compile(r'\b(spawn_job|spawn_detached|try_spawn_detached|start_thread)\s*[(<]|'
                       r'\bstd::(thread|jthread)\b|\bstd::async\s*\(')


def folder_of(rel):
    parent = str(pathlib.PurePosixPath(rel).parent)
    return parent


def is_under(path, prefixes):
    return any(path == p or path.startswith(p.rstrip("/") + "/") or
               (p.endswith(".") and path.startswith(p)) for p in prefixes)


def view_of(folder):
    """The view folder that holds `folder`, or None for a logic folder."""
    matches = [v for v in VIEWS if folder == v or folder.startswith(v + "/")]
    return max(matches, key=len) if matches else None


# The theme's table of colours sits below every view, the shared pieces
# under the widgets included: any view may read its colours.
THEME_HEADER = "app/src/widgets/theme.hpp"


def may_include(folder, allowed, target):
    target_folder = folder_of(target)
    if allowed is None or target_folder == folder:
        return True
    if target == THEME_HEADER and view_of(folder):
        return True
    target_view = view_of(target_folder)
    if target_view:
        # Only a view entry lets a view in: app/src/review does not admit
        # app/src/review/view.
        return any(view_of(a) and (target_view == a or target_view.startswith(a + "/")) for a in allowed)
    return is_under(target_folder, allowed) or is_under(target, [a for a in allowed if a.endswith(".")])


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
            if kind == '"' and target.startswith(OUR_ROOTS) and allowed != "missing":
                target_folder = folder_of(target)
                if not may_include(folder, allowed, target):
                    problems.append(where + f"  ({folder} may not include {target_folder})")
        elif process_re.search(code) and not is_under(rel, PROCESS_OK):
            problems.append(where + "  (only platform/ starts processes)")
        elif worker_re.search(code) and is_under(folder, WORKER_FREE):
            problems.append(where + "  (a view starts no thread or job: it returns an action and logic starts the work)")
        elif pty_write_re.search(code) and is_under(folder, PTY_WRITE_FREE):
            problems.append(where + "  (a view writes to no terminal: it returns the bytes and logic writes them)")
    if allowed == "missing":
        problems.append(f"{rel}:1: folder {folder} has no place in the layer table")
    check_namespace(rel, folder, text, problems)


# Colours: a view names a token of the theme, never a value. The theme files
# hold the values; the palettes that are data (the terminal's ANSI colours)
# keep theirs in one file each.
COLOUR_FILES = ["app/src/widgets/theme.hpp", "app/src/widgets/theme.cpp", "ui/src/ui_colours.hpp"]
DATA_PALETTES = ["app/src/pane/view/ansi_palette.hpp"]
_number = r"\s*(?:0x[0-9A-Fa-f]+|\d+(?:\.\d*)?f?)(?:\s*[-+*/]\s*(?:0x[0-9A-Fa-f]+|\d+(?:\.\d*)?f?))*\s*"
_numbers = _number + r"(?:," + _number + r")*"
colour_re = re.compile(r"\bIM_COL32\s*\(|\b(?:rgb|hex)\s*\(" + _numbers + r"\)|\bThemed\s*\{|"
                       r"\b(?:Themed|Pair)\s+\w+\s*=?\s*\{\s*(?:\d|rgb\s*\(|hex\s*\()")
# ImVec4 holds rectangles too: only one that is a colour of the toolkit counts.
colour_vec_re = re.compile(r"\bImVec4\s*\(" + _numbers + r"\)")
colour_use_re = re.compile(r"Col(?:or|our)?\w*|ImGuiCol_")


def check_colours(rel, text, problems):
    if rel in COLOUR_FILES or rel in DATA_PALETTES or not view_of(folder_of(rel)):
        return
    for number, line in enumerate(text.splitlines(), 1):
        code = line.split("//", 1)[0]
        if colour_re.search(code) or (colour_vec_re.search(code) and colour_use_re.search(code)):
            problems.append(f"{rel}:{number}: {line.strip()}  (a colour literal in a view: name a Token of "
                            f"app/src/widgets/theme.hpp instead)")


library_re = re.compile(r"qov_library\((\w+)(.*?)\)\s*$", re.S | re.M)


def library_links():
    """Each library of the program and the libraries of ours it links."""
    links = {}
    for cmake in root.rglob("CMakeLists.txt"):
        rel = cmake.relative_to(root).as_posix()
        if rel.startswith(("tests/", "bench/", "build", ".cache/")):
            continue
        for name, body in library_re.findall(cmake.read_text(encoding="utf-8")):
            libs = body.split("LIBS", 1)[1] if "LIBS" in body else ""
            links[name] = [lib for lib in re.findall(r"\bqov_\w+", libs) if lib != name]
    return links


def library_cycles(links):
    """Every library that reaches itself through what it links."""
    problems = []
    for start in sorted(links):
        path, seen, stack = {start: None}, set(), [start]
        while stack:
            lib = stack.pop()
            for nxt in links.get(lib, []):
                if nxt == start:
                    chain, at = [start], lib
                    while at != start:
                        chain.append(at)
                        at = path[at]
                    problems.append("CMakeLists: " + " -> ".join([start] + chain[:0:-1] + [start]) +
                                    "  (no library links a library that links it)")
                    stack.clear()
                    break
                if nxt not in seen:
                    seen.add(nxt)
                    path[nxt] = lib
                    stack.append(nxt)
    return problems


def main():
    problems = library_cycles(library_links())
    colour_problems = []
    for top in ("platform/src", "platform/curl", "platform/secret", "shell/src", "ui/src", "app/src", "update/src", "update/view"):
        base = root / top
        if not base.is_dir():
            continue
        for path in sorted(base.rglob("*")):
            if path.suffix in (".cpp", ".hpp", ".h"):
                rel = path.relative_to(root).as_posix()
                text = path.read_text(encoding="utf-8", errors="replace")
                check_file(rel, text, problems)
                check_colours(rel, text, colour_problems)
    for problem in problems + colour_problems:
        print(problem)
    if colour_problems:
        print(f"{len(colour_problems)} colour literal(s) in views outside the theme files")
    if problems:
        print(f"{len(problems)} line(s) out of their layer")
    if problems or colour_problems:
        return 1
    print("layers: every include goes downwards, no view starts work, every folder in its namespace, "
          "no colour literal in a view")
    return 0


if __name__ == "__main__":
    sys.exit(main())
