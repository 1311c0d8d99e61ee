/*
 * Puts worker notes into a session's transcript and describes a session in short text for others
 * to read. Notes are inserted ahead of an unfinished answer and scroll the view to the end. Status
 * and excerpt both start from the newest answer with visible text: the status keeps its last
 * characters, the excerpt its first ones on a single line.
 */
#include "app/src/agent/session/worker_notes.hpp"

#include <array>
#include <filesystem>
#include <iterator>
#include <vector>

#include "app/src/agent/text/unicode_text.hpp"
#include "platform/src/text.hpp"

namespace qov::agent::session {
namespace {

// The newest assistant answer with visible text.
const records::SharedText* latest_answer(const AgentSession& session) {
    // Searches from the end and skips blank answers, so a turn that has just opened its empty
    // answer still yields the previous one. The pointer refers into the items and holds only until
    // they change.
    for (auto item = session.items.rbegin(); item != session.items.rend(); ++item) {
        const auto* assistant = std::get_if<ChatItem::Assistant>(&item->value);
        if (assistant != nullptr && !platform::trim_ascii(assistant->text).empty()) return &assistant->text;
    }
    return nullptr;
}

// "out/report.pdf" gives "report.pdf"; a path ending in a slash has no file name, so the whole
// path is kept.
std::string file_name_of(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    return name.empty() ? path : name;
}

// Notes go above an answer still streaming, so they never land inside its
// sentence; the answer stays the last item its deltas extend.
std::vector<ChatItem>::iterator note_position(AgentSession& session) {
    if (session.items.empty()) return session.items.end();
    const auto* assistant = std::get_if<ChatItem::Assistant>(&session.items.back().value);
    return assistant != nullptr && !assistant->done ? std::prev(session.items.end()) : session.items.end();
}

} // namespace

void push_worker_note(AgentSession& session, std::string name, WorkerNoteKind kind, std::string detail) {
    session.items.insert(note_position(session), ChatItem{ChatItem::WorkerNote{std::move(name), kind, std::move(detail)}});
    session.scroll_to_end = true;
}

void push_pdf_created(AgentSession& session, std::string name, std::string path, std::string backend) {
    // Built before path is moved into the PDF card below.
    std::string detail = "Created PDF: " + file_name_of(path);
    const auto at = note_position(session);
    const std::array notes{ChatItem{ChatItem::WorkerNote{std::move(name), WorkerNoteKind::Complete, std::move(detail)}},
                           ChatItem{ChatItem::Pdf{std::move(path), std::move(backend)}}};
    // One insert for both keeps the card right after its note and uses the position before any
    // insertion can invalidate it.
    session.items.insert(at, notes.begin(), notes.end());
    session.scroll_to_end = true;
}

std::string worker_status_text(const AgentSession& session) {
    std::string text = "status: ";
    switch (session_work_state(session)) {
    case WorkState::Running: text += "RUNNING"; break;
    case WorkState::Blocked: text += "BLOCKED (waiting for the user)"; break;
    case WorkState::Failed: text += "FAILED\nerror: " + session.last_turn_error; break;
    case WorkState::Stopped: text += "STOPPED"; break;
    case WorkState::Done: text += "IDLE (done)"; break;
    }
    text += '\n';
    const records::SharedText* answer = latest_answer(session);
    if (answer == nullptr) return text + "<no response yet>";
    return text + std::string(platform::last_chars(*answer, kStatusReplyChars));
}

namespace {

// The text on one line as collapse_ascii_white gives it, but only up to the
// first character past `limit`: the answer asked for every frame may be a
// streaming flood of megabytes.
std::string collapsed_start(std::string_view text, std::size_t limit) {
    // With limit 4, "ab  cdef" becomes "ab cd": five characters, one more than allowed, which is
    // enough for last_reply_excerpt to see the overflow and return "ab c…".
    std::string out;
    std::size_t chars = 0;
    bool gap = false;
    for (char c : text) {
        if (platform::is_ascii_space(c)) {
            // A gap is merely remembered and written before the next character, so leading and
            // trailing white space leave no blank.
            gap = !out.empty();
            continue;
        }
        // UTF-8 continuation bytes are appended without counting, so the loop stops between
        // characters and never inside one.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            if (gap) {
                if (chars > limit) break;
                out += ' ';
                ++chars;
                gap = false;
            }
            if (chars > limit) break;
            ++chars;
        }
        out += c;
    }
    return out;
}

} // namespace

std::string last_reply_excerpt(const AgentSession& session, std::size_t max_chars) {
    const records::SharedText* answer = latest_answer(session);
    if (answer == nullptr) return {};
    const std::string line = collapsed_start(*answer, max_chars);
    if (platform::char_count(line) <= max_chars) return line;
    return std::string(platform::first_chars(line, max_chars)) + "…";
}

} // namespace qov::agent::session
