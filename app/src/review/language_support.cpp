// app/src/review/language_support.cpp
#include "app/src/review/language_support.hpp"

#include <array>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "app/src/core/background.hpp"
#include "app/src/project/project_languages.hpp"
#include "platform/src/text.hpp"
#include "app/src/core/directories.hpp"
#include "app/src/project/project_languages.hpp"

namespace qov::review {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {

// Gives the review page its hovers, jumps to definitions and error marks, from a language server
// when one is ready and otherwise from git grep or cargo check. symbol_hover_step starts requests,
// and take_language_results collects what has arrived without waiting. Requests and jobs leave
// their state in the page, and hover answers meet their requests again in hover_cache under the
// key from hover_key. The polling steps return how soon the page should be drawn again: zero for
// at once, nothing for no need.
constexpr milliseconds kDwellRepaint{320}, kRestingRepaint{120}, kAnswerRepaint{80}, kChangeRepaint{120};
constexpr std::size_t kErrorMarks = 20;

// The link itself is looked at, so a link whose target is gone still counts as present. An entry
// that cannot be examined counts as absent.
bool entry_exists(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

// An empty value means no repaint is wanted, so it must not win over a real one; two values give
// the shorter wait.
std::optional<milliseconds> sooner(std::optional<milliseconds> a, std::optional<milliseconds> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

// Whole milliseconds since `then`.
milliseconds since(const ReviewPage& page, platform::SteadyTime then) {
    return std::chrono::duration_cast<milliseconds>(page.clock->now() - then);
}

// A server that is still starting is not ready, so requests made in that time go to grep.
bool server_ready(const ReviewPage& page) { return page.lsp && lsp::lsp_state(*page.lsp) == lsp::ServerState::Ready; }

// Without the dot: "a.rs" gives "rs", and a name with no extension gives an empty string.
std::string extension_of(const fs::path& path) {
    const std::string ext = path.extension().string();
    return ext.empty() ? std::string() : ext.substr(1);
}

// clangd keeps its index beside the compilation database it reads. Pointed
// at a folder of ours that links to the project's database, it keeps the
// index there and writes nothing into the user's tree.
std::vector<std::string> clangd_arguments(const fs::path& root) {
    std::vector<fs::path> databases;
    // The first database found wins, and the root comes before its build folder. A
    // compile_flags.txt is added to it and does not replace it.
    for (const fs::path& candidate : {root / "compile_commands.json", root / "build" / "compile_commands.json"})
        if (entry_exists(candidate)) {
            databases.push_back(candidate);
            break;
        }
    if (entry_exists(root / "compile_flags.txt")) databases.push_back(root / "compile_flags.txt");
    // With no database there is nothing to link, and clangd is started without extra arguments.
    if (databases.empty()) return {};
    char name[17];
    // The hash of the root path gives each project its own folder name: 16 hex digits, with the
    // 17th byte for the closing NUL.
    std::snprintf(name, sizeof name, "%016zx", std::hash<std::string>{}(root.string()));
    const fs::path folder = core::data_dir() / "clangd" / name;
    std::error_code error;
    fs::create_directories(folder, error);
    for (const fs::path& database : databases) {
        const fs::path link = folder / database.filename();
        // A link left by an earlier start is removed first, because create_symlink fails where the
        // name exists. Each call sets `error` anew, so the check below sees only the link's
        // result; a folder that could not be created shows up there as well.
        fs::remove(link, error);
        fs::create_symlink(database, link, error);
        if (error) return {};
    }
    return {"--compile-commands-dir=" + folder.string()};
}

// There is one slot for a running lookup, so callers check that grep_rx is empty first. The key
// and the opens flag stay in the page because the job returns only its hit.
void start_grep(ReviewPage& page, const std::string& key, const std::string& word, bool opens) {
    page.grep_key = key;
    page.grep_opens = opens;
    page.grep_rx = core::spawn_job([root = page.root, word] { return find_definition_by_grep(root, word); }, "review-grep");
}

// A definition the server did not give: a cached grep hit, else a lookup
// that opens what it finds.
void definition_by_grep(ReviewPage& page, const std::string& key, const std::string& word) {
    auto cached = page.hover_cache.find(key);
    // An empty cached value records a search that found nothing, so git is not run again for it.
    if (cached != page.hover_cache.end()) {
        if (cached->second && !cached->second->def_path.empty())
            open_review_file(page, page.root / cached->second->def_path, static_cast<std::uint32_t>(cached->second->def_line));
        return;
    }
    if (!page.grep_rx) start_grep(page, key, word, true);
}

// Nothing is started while another lookup runs or when the key is cached, be it as a hit or as a
// miss.
void hover_by_grep(ReviewPage& page, const PendingRequest& pending) {
    if (!page.grep_rx && !page.hover_cache.contains(pending.key)) start_grep(page, pending.key, pending.word, false);
}

// The failure and the name are read before lsp is reset, as both come from it. The announced files
// are forgotten, so that the next server is told of them again. Requests still waiting can get no
// answer any more and are passed on to grep.
void server_gone(ReviewPage& page) {
    const bool never_started = lsp::lsp_failed_to_start(*page.lsp);
    const std::string name = page.lsp->server_name;
    page.lsp_error = never_started ? "Couldn't start " + name + " \xE2\x80\x94 install it and make sure it's on PATH"
                                   : name + " stopped";
    page.lsp.reset();
    page.announced.clear();
    // The exchange empties the slot before grep takes over, so the request is not handled a second
    // time as a timeout.
    if (std::optional<PendingRequest> hover = std::exchange(page.pending_hover, std::nullopt)) hover_by_grep(page, *hover);
    if (std::optional<PendingRequest> definition = std::exchange(page.pending_definition, std::nullopt))
        definition_by_grep(page, definition->key, definition->word);
}

std::optional<milliseconds> take_grep_result(ReviewPage& page) {
    if (!page.grep_rx) return std::nullopt;
    platform::RecvResult<std::optional<GrepDefinition>> got = page.grep_rx->try_recv();
    if (got.status == platform::RecvStatus::Empty) return kAnswerRepaint;
    std::optional<HoverEntry> entry;
    if (got && *got) entry = HoverEntry{(*got)->path, (*got)->summary, (*got)->line};
    // Stored even when nothing was found or the job ended without a result, which keeps the same
    // hover from starting grep over and over.
    page.hover_cache[*page.grep_key] = entry;
    page.grep_rx.reset();
    page.grep_key.reset();
    // The flag is cleared along with the read, so it cannot carry over to the next lookup. Only a
    // lookup made for a jump opens the file.
    if (std::exchange(page.grep_opens, false) && entry)
        open_review_file(page, page.root / entry->def_path, static_cast<std::uint32_t>(entry->def_line));
    return milliseconds(0);
}

// The receiver belongs to the open file, so a check started for one file cannot put its errors on
// another. If the worker ended without a result, the earlier errors stay, but the checking flag is
// still cleared.
std::optional<milliseconds> take_cargo_check(ReviewPage& page) {
    if (!page.editor || !page.editor->cargo_check_rx) return std::nullopt;
    platform::RecvResult<EditorErrors> got = page.editor->cargo_check_rx->try_recv();
    if (got.status == platform::RecvStatus::Empty) return kAnswerRepaint;
    if (got) page.editor->errors = std::move(*got);
    page.editor->cargo_checking = false;
    page.editor->cargo_check_rx.reset();
    return milliseconds(0);
}

bool timed_out(const ReviewPage& page, const PendingRequest& pending) { return since(page, pending.sent) >= kAnswerTimeout; }

// The request is given up: its answer, when it comes, is not kept.
PendingRequest give_up(ReviewPage& page, std::optional<PendingRequest>& slot) {
    // The slot must hold a request, as it is read without a check. The server may be gone already,
    // and then there is no answer to drop.
    PendingRequest pending = *std::exchange(slot, std::nullopt);
    if (page.lsp) lsp::lsp_drop_response(*page.lsp, pending.id);
    return pending;
}

// Returns the count as it stands and then raises it, separately for each path. Closing a file or
// starting a server does not reset it here, so a file opened again goes on with higher numbers.
std::int64_t next_version(ReviewPage& page, const std::string& path) { return page.document_versions[path]++; }

// A request ends in one of three ways: text from the server goes into the cache, an answer without
// text goes to grep, and so does a request that has waited for kAnswerTimeout. Until then the page
// is drawn again every 80 ms to look for the answer.
std::optional<milliseconds> take_hover_answer(ReviewPage& page) {
    if (!page.pending_hover) return std::nullopt;
    std::optional<nlohmann::json> answer = page.lsp ? lsp::take_lsp_response(*page.lsp, page.pending_hover->id) : std::nullopt;
    if (!answer) {
        if (!timed_out(page, *page.pending_hover)) return kAnswerRepaint;
        hover_by_grep(page, give_up(page, page.pending_hover));
        return milliseconds(0);
    }
    const PendingRequest pending = *std::exchange(page.pending_hover, std::nullopt);
    if (std::optional<std::string> text = lsp::lsp_hover_text(*answer)) page.hover_cache[pending.key] = HoverEntry{"", *text, 0};
    else hover_by_grep(page, pending);
    return milliseconds(0);
}

std::optional<milliseconds> take_definition_answer(ReviewPage& page) {
    if (!page.pending_definition) return std::nullopt;
    std::optional<nlohmann::json> answer =
        page.lsp ? lsp::take_lsp_response(*page.lsp, page.pending_definition->id) : std::nullopt;
    if (!answer) {
        if (!timed_out(page, *page.pending_definition)) return kAnswerRepaint;
        const PendingRequest pending = give_up(page, page.pending_definition);
        definition_by_grep(page, pending.key, pending.word);
        return milliseconds(0);
    }
    const PendingRequest pending = *std::exchange(page.pending_definition, std::nullopt);
    // The server's path is opened as it was given, while grep's hits are relative and get the root
    // put in front.
    if (std::optional<lsp::DefinitionTarget> target = lsp::parse_definition_result(*answer))
        open_review_file(page, target->path, static_cast<std::uint32_t>(target->line));
    else definition_by_grep(page, pending.key, pending.word);
    return milliseconds(0);
}

std::optional<milliseconds> keep_server_current(ReviewPage& page) {
    if (!page.editor || !page.lsp) return std::nullopt;
    OpenFile& file = *page.editor;
    const std::string path = file.path.string();
    // The server must know the file before it can be sent changes. Opening it sends the current
    // text, so a change still pending is already covered and is cleared.
    if (!page.announced.contains(path)) {
        announce_review_file(page, file.path, file.text);
        file.change_pending = false;
    }
    std::optional<milliseconds> repaint;
    if (file.change_pending) {
        // Each edit moves last_edit, so the text is sent once, after a pause in typing. Until then
        // a repaint is requested to come back here, because no further key may arrive.
        if (since(page, file.last_edit) > kChangeDebounce) {
            file.change_pending = false;
            file.version = next_version(page, path);
            lsp::lsp_did_change(*page.lsp, path, file.version, file.text);
        } else {
            repaint = kChangeRepaint;
        }
    }
    // The marks are replaced only once the server is ready, so until then those from before remain
    // in place.
    if (server_ready(page)) file.errors = error_markers(lsp::lsp_diagnostics_for(*page.lsp, path), kErrorMarks);
    return repaint;
}

// The page must have a server; callers make sure with server_ready. The answer is not awaited
// here: the id goes into the slot, and the take functions look for it on later draws.
void ask(ReviewPage& page, const HoverRequest& request, const std::string& key, bool definition) {
    const fs::path absolute = page.root / request.path;
    // The file has to be open on the server before a position in it is asked for. If it was
    // announced earlier, this does nothing.
    announce_review_file(page, absolute, std::nullopt);
    // The protocol counts columns in UTF-16 units by default, where a character above U+FFFF takes
    // two.
    const std::uint64_t column = platform::utf16_column(request.line_text, request.column);
    const std::int64_t id = definition ? lsp::lsp_definition(*page.lsp, absolute.string(), request.line, column)
                                       : lsp::lsp_hover(*page.lsp, absolute.string(), request.line, column);
    std::optional<PendingRequest>& slot = definition ? page.pending_definition : page.pending_hover;
    if (slot) give_up(page, slot);  // a newer click replaces it
    slot = PendingRequest{key, id, request.word, page.clock->now()};
}

} // namespace

// The order of the table decides when several markers are present: a root with both Cargo.toml and
// package.json gets rust-analyzer. A Makefile comes last, as the weakest sign.
std::optional<LanguageServer> language_server_for(const fs::path& root) {
    static const std::array<std::pair<const char*, LanguageServer>, 7> kServers{{
        {"Cargo.toml", {"rust-analyzer", {"rust-analyzer"}}},
        {"package.json", {"typescript-language-server", {"typescript-language-server", "--stdio"}}},
        {"pyproject.toml", {"pyright", {"pyright-langserver", "--stdio"}}},
        {"requirements.txt", {"pyright", {"pyright-langserver", "--stdio"}}},
        {"go.mod", {"gopls", {"gopls"}}},
        {"compile_commands.json", {"clangd", {"clangd"}}},
        {"Makefile", {"clangd", {"clangd"}}},
    }};
    for (const auto& [marker, server] : kServers)
        if (entry_exists(root / marker)) return server;
    return std::nullopt;
}

std::string language_bar_label(const fs::path& root) {
    if (std::optional<LanguageServer> server = language_server_for(root)) return server->name;
    return "language tools";
}

void enable_language_support(ReviewPage& page) {
    page.lsp_error.reset();
    // Set before anything can fail and left on afterwards: maybe_start_cargo_check runs only when
    // support is enabled but no server is there.
    page.lsp_enabled = true;
    const std::optional<LanguageServer> server = language_server_for(page.root);
    if (!server) {
        page.lsp_error = "No language server is known for this project \xE2\x80\x94 hover docs use grep";
        return;
    }
    const std::string failed = "Couldn't start " + server->name + " \xE2\x80\x94 install it and make sure it's on PATH";
    const std::optional<fs::path> program = project::find_login_program(server->command.front());
    if (!program) {
        page.lsp_error = failed;
        return;
    }
    std::vector<std::string> command = server->command;
    // The bare name is replaced by the path that was found, so the program started is the one
    // looked up above.
    command.front() = program->string();
    if (server->name == "clangd") {
        const std::vector<std::string> extra = clangd_arguments(page.root);
        command.insert(command.end(), extra.begin(), extra.end());
    }
    // The old server goes before the new one starts. Clearing `announced` below is needed because
    // the new one has not been told of any file, and without it no file would be opened there
    // again.
    page.lsp.reset();
    page.told_bad_message = false;
    page.lsp = lsp::start_language_server({server->name, command, page.root, {{"PATH", project::login_path()}}});
    page.announced.clear();
    if (!page.lsp) page.lsp_error = failed;
}

// For example "src/a.rs:12:parse". The column is left out, so the same word twice on one line
// shares one answer.
std::string hover_key(const HoverRequest& request) {
    return request.path + ":" + std::to_string(request.line) + ":" + request.word;
}

void announce_review_file(ReviewPage& page, const fs::path& path, std::optional<std::string> text) {
    // The insert is both the test and the record, so a file is opened once until it is forgotten.
    // Without a server the check stops before the insert, and the file can still be announced
    // later.
    if (!page.lsp || !page.announced.insert(path.string()).second) return;
    const std::int64_t version = next_version(page, path.string());
    // The open file keeps the version it was announced with; later changes take theirs from the
    // same counter and so are higher.
    if (page.editor && page.editor->path == path) page.editor->version = version;
    lsp::lsp_did_open(*page.lsp, path.string(), lsp::lsp_language_id(extension_of(path)), version, std::move(text));
}

void forget_review_file(ReviewPage& page, const fs::path& path) {
    // The erase comes first, so the path is forgotten even without a server. Only a file that had
    // been announced is closed on the server.
    if (page.announced.erase(path.string()) && page.lsp) lsp::lsp_did_close(*page.lsp, path.string());
}

void note_editor_edit(ReviewPage& page) {
    if (!page.editor) return;
    // A second request to open another file must follow the first directly.
    if (page.open_armed) {
        page.open_armed.reset();
        page.notice.reset();
    }
    // Nothing is sent here. keep_server_current sends the text once the pause since last_edit is
    // long enough.
    page.editor->change_pending = true;
    page.editor->last_edit = page.clock->now();
}

// Call this after the buffer has changed, since completions and highlighting both read the new
// text. Without a caret position the completions are left as they were. The first visible row
// tells the worker which lines to colour early.
void editor_text_changed(ReviewPage& page, std::optional<std::size_t> caret, std::size_t first_visible) {
    if (!page.editor) return;
    OpenFile& file = *page.editor;
    file.save_error.reset();
    note_editor_edit(page);
    if (caret) refresh_completions(file, *caret);
    rehighlight_open_file(file, first_visible);
}

// Stands in for the server: it runs only when support is enabled, no server is there, the file's
// language is "rs" and the root has a Cargo.toml. A new check replaces the receiver, so the result
// of one still running is not taken.
void maybe_start_cargo_check(ReviewPage& page) {
    if (!page.editor || !page.lsp_enabled || page.lsp || page.editor->language != "rs" || !entry_exists(page.root / "Cargo.toml"))
        return;
    OpenFile& file = *page.editor;
    file.cargo_checking = true;
    file.cargo_check_rx =
        core::spawn_job([root = page.root, rel = file.rel_path] { return cargo_check_errors(root, rel); }, "review-cargo");
}

// In the protocol severity 1 is an error; warnings and hints are skipped. With a limit of 20, 23
// errors and diagnostics.more at 2, the 20th message ends in "(and 5 more)". Without a single
// error the result is empty, whatever `more` holds.
EditorErrors error_markers(const lsp::FileDiagnostics& diagnostics, std::size_t limit) {
    EditorErrors out;
    std::size_t more = diagnostics.more;
    for (const lsp::LspDiagnostic& d : diagnostics.list) {
        if (d.severity != 1) continue;
        if (out.size() < limit) out.emplace_back(d.line, d.message);
        else ++more;
    }
    if (more > 0 && !out.empty()) out.back().second += " (and " + std::to_string(more) + " more)";
    return out;
}

std::optional<milliseconds> take_language_results(ReviewPage& page) {
    std::optional<milliseconds> repaint;
    if (page.lsp) {
        if (lsp::poll_lsp(*page.lsp)) repaint = milliseconds(0);
        // The page is told once for each server started, as enable_language_support clears the
        // flag.
        if (const std::optional<std::string>& bad = lsp::lsp_bad_message(*page.lsp); bad && !page.told_bad_message) {
            page.told_bad_message = true;
            page.notice = page.lsp->server_name + " sent a message that could not be read (" + *bad + "); it was skipped";
        }
        // server_gone resets page.lsp, so the steps below each have to check for a server
        // themselves.
        if (lsp::lsp_state(*page.lsp) == lsp::ServerState::Stopped) {
            server_gone(page);
            repaint = milliseconds(0);
        }
    }
    repaint = sooner(repaint, take_grep_result(page));
    repaint = sooner(repaint, take_cargo_check(page));
    repaint = sooner(repaint, take_hover_answer(page));
    repaint = sooner(repaint, take_definition_answer(page));
    // This comes last because the steps above may open another file, which is then announced in
    // the same pass.
    return sooner(repaint, keep_server_current(page));
}

// To be called again while the pointer rests, because the dwell time is measured from one call to
// the next. A call without a request forgets the current hover, so coming back to the same word
// starts the wait anew.
HoverStep symbol_hover_step(ReviewPage& page, const std::optional<HoverRequest>& request) {
    HoverStep step;
    if (!request) {
        page.current_hover.reset();
        return step;
    }
    const std::string key = hover_key(*request);
    // Only words on the current side go to the server; the other side is looked up with grep.
    const bool ask_server = server_ready(page) && request->current_side;
    // A jump is a deliberate act, so it does not wait for the dwell time and leaves the hover
    // state alone.
    if (request->wants_definition) {
        if (ask_server) ask(page, *request, key, true);
        else definition_by_grep(page, key, request->word);
        return step;
    }
    // Another word restarts the wait. The repaint is needed because a pointer at rest causes no
    // draw of its own.
    if (!page.current_hover || page.current_hover->key != key) {
        page.current_hover = CurrentHover{key, request->anchor_x, request->anchor_y, page.clock->now()};
        step.repaint_after = kDwellRepaint;
    } else {
        // The anchor follows the pointer, but `since` stays, so small moves within one word do not
        // restart the wait.
        page.current_hover->anchor_x = request->anchor_x;
        page.current_hover->anchor_y = request->anchor_y;
        // At most one hover lookup starts for a word: a cached key, even a miss, or a request or
        // grep still running holds it back.
        if (since(page, page.current_hover->since) > kHoverDwell && !page.hover_cache.contains(key) && !page.pending_hover &&
            !page.grep_rx) {
            if (ask_server) ask(page, *request, key, false);
            else start_grep(page, key, request->word, false);
        }
        step.repaint_after = kRestingRepaint;
    }
    // The cache is read on every call, so a known answer shows at once without the dwell time. A
    // cached miss gives no card. The card sits 4 units above the anchor.
    auto cached = page.hover_cache.find(key);
    if (cached != page.hover_cache.end() && cached->second)
        step.card = HoverCard{*cached->second, request->anchor_x, request->anchor_y - 4};
    return step;
}

} // namespace qov::review
