// app/src/agent/skills/builtin_skills.cpp
#include "app/src/agent/skills/builtin_skills.hpp"

namespace qov::agent::skills {

namespace {

// The raw string opens with "---" right after the parenthesis, because skill_from_text looks for
// front matter only in a text that starts with those dashes. It reads the lines up to the next one
// beginning with "---" as "key: value" pairs and keeps name and description; the rest, from "#
// Verify" on, becomes the body. Quotes and backticks stand as they are, but a closing parenthesis
// directly followed by a double quote would end the literal, so that pair must not occur in the
// text.
constexpr std::string_view kVerify = R"(---
name: verify
description: Prove a change actually works — the localhost loop, tests, and what counts as evidence.
---

# Verify

Reading the code is not verification. Every claim that something works needs evidence you observed: command output, an HTTP status code, or a page snapshot.

## The loop

1. Start it with `run_command` and `run_in_background: true`. Never append a trailing `&` to background a process.
2. Wait for readiness with `await_command`, giving a short, distinctive `pattern` taken from the server's own start-up line (for example "Listening on").
3. Check the API with `http_request` and read the status code, not just the body.
4. Check the UI with `browser_snapshot`; prefer it over a screenshot when you need to read the page.
5. Stop what you started with `process_kill`.

Repeat until it passes, and quote the evidence in your answer.

## For code that does not run

Run the project's own test, type-check and lint commands — find them in its files (package.json, Makefile, CMakeLists.txt, Cargo.toml, pyproject.toml, CI configuration). Check the exit codes, not only the last lines of output.

## When it fails

- A refused connection usually means the process died: read its output with `await_command` before touching the code.
- Read the first error, not the last one.
- Change one thing at a time, then run the loop again.

## What not to do

- Do not claim success you did not observe.
- When something could not be verified, say exactly what and why.
)";

// install_builtin_skills writes this text only where skills/init.skill.md is missing from the
// Drive. A change made here therefore does not reach a Drive that already holds the file; its
// existing copy goes on being loaded.
constexpr std::string_view kInit = R"(---
name: init
description: Write this project's QOV.md so future sessions start with the context you had to dig for.
---

# Init — write the project's QOV.md

QOV.md lives at the repository root. It is given to every conversation in this project and takes priority over default behaviour, so it is checked in with the code.

## Gather first

- The build, run and test commands, taken from the project's own files (scripts, Makefile, package manifests, CI configuration), not guessed.
- The layout: where the source, tests and generated folders are.
- The conventions the code actually follows (naming, error handling, formatting tools).
- The traps found the hard way: slow or flaky steps, required environment variables, things that must not be edited by hand.

## Write it short

Only what a new contributor could not guess:
- exact commands, ready to paste;
- the layout in a few lines;
- the conventions that are enforced;
- each trap with its reason.

## Merge, do not clobber

When a QOV.md already exists, extend it; never replace it. Show the user the change before or after writing it.
)";

// The description may hold further colons, since the parser splits a line at its first one. It is
// kept at full length: the 140 character cut applies only to a description derived from the body.
constexpr std::string_view kSimplify = R"(---
name: simplify
description: Review changed code for reuse, dead weight and altitude, then apply the fixes. Quality, not bug-hunting.
---

# Simplify

A quality pass over changed code, not a bug hunt and not a rewrite.

## Scope

Start from the diff: `git --no-pager diff`, or against the base branch (`git --no-pager diff main...HEAD`). Touch only code the change touches.

## What to look for

- Reuse: a helper the project already has that the change re-implements.
- Dead weight: unused parameters, branches that cannot run, copies of the same block.
- Altitude: a function mixing high-level steps with low-level details; lift or extract.
- Naming: names that do not say what a thing is or does.
- Error handling that hides problems: swallowed errors, catch-all fallbacks, silent defaults.

## What NOT to do

- No unrelated reformatting.
- Do not simplify code whose intent is not yet clear to you.
- No behaviour change. When you find a bug, report it instead of fixing it silently.

## Finish

Run the tests. Report each change in one sentence. When nothing was worth changing, say so.
)";

// The name in this front matter and the one in the table below have to agree. The table's name
// makes the file name, security-review.skill.md, while the front matter's name is the one
// load_skills sorts by and a request is matched against.
constexpr std::string_view kSecurityReview = R"(---
name: security-review
description: Review changed code for real, exploitable security problems — with a concrete attack path, not a checklist.
---

# Security review

Report only problems with a concrete attack path: who the attacker is, what they control, and what they get.

## Scope

The diff (`git --no-pager diff`, or against the base branch) and the code that calls it.

## Where the real problems live

- Untrusted input reaching an interpreter: SQL, shell commands, templates, eval, deserialisation.
- Server-side requests to internal addresses: validate the resolved address, and every redirect.
- Path handling: normalise, check containment, watch for absolute paths and `..`.
- Authorisation: a check missing on one route, or done on the client only.
- Secrets in logs, error messages, URLs or commits.
- Unbounded work: sizes, counts and loops an attacker controls.

## Reporting

For each finding: file and line, the attacker, the input they control, the consequence, and the smallest fix. Rank findings by exploitability, and say what you did not cover.
)";

} // namespace

// The table is built on the first call, and C++ runs that initialisation once even when several
// threads arrive together. Its entries are views of string literals, which live as long as the
// program, so a caller may keep the reference.
const std::array<BuiltinSkill, 4>& builtin_skills() {
    // The size is part of the type, so a fifth skill needs the 4 changed here, in the signature
    // and in the header. Too many entries do not compile, but too few do: the spare slot would
    // have an empty name and text, and install_builtin_skills would write an empty ".skill.md".
    static const std::array<BuiltinSkill, 4> skills = {{
        {"verify", kVerify},
        {"init", kInit},
        {"simplify", kSimplify},
        {"security-review", kSecurityReview},
    }};
    return skills;
}

} // namespace qov::agent::skills
