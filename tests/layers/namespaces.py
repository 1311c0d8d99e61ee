"""Each folder's code lives in the namespace its path names.

`app/src/<x>` is `qov::<x>`, its `view/` is `qov::<x>::view`, the agent's
folders are `qov::agent::<x>`, the app model's own folders are `qov::app`;
the other top folders name theirs below. A file's first `namespace qov…`
line is its namespace; nested ones (detail, anonymous) are its own business.
"""
import re

TOPS = {
    "platform/src": "qov::platform",
    "platform/curl": "qov::platform",
    "platform/secret": "qov::platform",
    "shell/src": "qov::shell",
    "ui/src": "qov::ui",
    "update/src": "qov::update",
    "update/view": "qov::update::view",
    "app/src": "qov::app",  # the composition root
}

# Files that declare a namespace of their own on purpose.
OWN_NAMESPACE = {
    "platform/src/result.hpp": "qov",  # Result is every layer's vocabulary
    "app/src/core/build_settings.hpp": "qov::build",  # what a build for another deployment changes
}

namespace_re = re.compile(r"^namespace\s+(qov(?:::\w+)*)\s*\{", re.M)


def expected_namespace(folder):
    if folder in TOPS:
        return TOPS[folder]
    if not folder.startswith("app/src/"):
        return None
    parts = folder[len("app/src/"):].split("/")
    if parts[0] == "app":
        return "qov::app"
    return "qov::" + "::".join(parts)


forward_re = re.compile(r"\s*((struct|class)\s+\w+;[ \t]*(//[^\n]*)?\s*)*\}")


def within(declared, namespace):
    return namespace is not None and (declared == namespace or declared.startswith(namespace + "::"))


def check_namespace(rel, folder, text, problems):
    wanted = OWN_NAMESPACE.get(rel) or expected_namespace(folder)
    if wanted is None:
        return
    for found in namespace_re.finditer(text):
        declared = found.group(1)
        if within(declared, wanted):
            continue
        if forward_re.match(text, found.end()):
            continue  # names another folder's types ahead of their header
        line = text.count("\n", 0, found.start()) + 1
        problems.append(f"{rel}:{line}: namespace {declared}  (code in {folder} lives in {wanted})")
