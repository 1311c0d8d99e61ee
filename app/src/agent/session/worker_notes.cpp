#include "app/src/agent/session/worker_notes.hpp"

#include <filesystem>

namespace qov::agent {
namespace {

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// The newest assistant answer with visible text.
const std::string* latest_answer(const AgentSession& session) {
    for (auto item = session.items.rbegin(); item != session.items.rend(); ++item) {
        const auto* assistant = std::get_if<ChatItem::Assistant>(&item->value);
        if (assistant != nullptr && !trimmed(assistant->text).empty()) return &assistant->text;
    }
    return nullptr;
}

bool starts_character(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

std::size_t character_count(std::string_view text) {
    std::size_t count = 0;
    for (char byte : text) count += starts_character(byte) ? 1 : 0;
    return count;
}

// Byte offset of the character numbered `index` (0-based), or the size.
std::size_t character_offset(std::string_view text, std::size_t index) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!starts_character(text[i])) continue;
        if (seen++ == index) return i;
    }
    return text.size();
}

std::string file_name_of(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    return name.empty() ? path : name;
}

} // namespace

void push_worker_note(AgentSession& session, std::string name, WorkerNoteKind kind, std::string detail) {
    session.items.push_back(ChatItem{ChatItem::WorkerNote{std::move(name), kind, std::move(detail)}});
    session.scroll_to_end = true;
}

void push_pdf_created(AgentSession& session, std::string name, std::string path, std::string backend) {
    std::string detail = "Created PDF: " + file_name_of(path);
    session.items.push_back(ChatItem{ChatItem::WorkerNote{std::move(name), WorkerNoteKind::Complete, std::move(detail)}});
    session.items.push_back(ChatItem{ChatItem::Pdf{std::move(path), std::move(backend)}});
    session.scroll_to_end = true;
}

std::string worker_status_text(const AgentSession& session) {
    std::string text = "status: ";
    text += session.busy ? "RUNNING" : "IDLE (done)";
    text += '\n';
    const std::string* answer = latest_answer(session);
    if (answer == nullptr) return text + "<no response yet>";
    const std::size_t count = character_count(*answer);
    const std::size_t skip = count > kStatusReplyChars ? count - kStatusReplyChars : 0;
    return text + answer->substr(character_offset(*answer, skip));
}

std::string last_reply_excerpt(const AgentSession& session, std::size_t max_chars) {
    const std::string* answer = latest_answer(session);
    if (answer == nullptr) return {};
    std::string line;
    bool gap = false;
    for (char c : trimmed(*answer)) {
        if (is_space(c)) {
            gap = true;
            continue;
        }
        if (gap && !line.empty()) line += ' ';
        gap = false;
        line += c;
    }
    if (character_count(line) <= max_chars) return line;
    return line.substr(0, character_offset(line, max_chars)) + "…";
}

} // namespace qov::agent
