// app/src/records/conversation.cpp
#include "app/src/records/conversation.hpp"

#include "app/src/records/chat_item_json.hpp"
#include "app/src/records/record.hpp"

namespace qov::records {

// Reads and writes the saved conversation and the adoption list by describing their records and
// handing them to the generic JSON functions. The descriptions pair stored names with members, and
// transcript items bring theirs from chat_item_json.hpp. Parsing turns the generic reader's
// outcome into a Result, and writing gives either one string or pieces passed to a sink. The texts
// listed for the two enumerations also serve the public text functions, so a changed text alters
// both the stored form and what those functions return.
constexpr auto describe(Tag<ConversationSource>) {
    return enumeration<ConversationSource>("app", "orchestrator", "worker", "remote");
}

constexpr auto describe(Tag<PlanStatus>) {
    // These texts follow the order of PlanStatus. They also decide what plan_status_from_text
    // recognises, so a renamed text makes plans stored under the old one count as abandoned.
    return enumeration<PlanStatus>("awaiting_approval", "in_progress", "completed", "abandoned");
}

inline const auto& describe(Tag<SavedWorker>) {
    static const auto d = record<SavedWorker>("SavedWorker", required("pane", &SavedWorker::pane),
                                              required("name", &SavedWorker::name),
                                              required("harness", &SavedWorker::harness),
                                              required("model", &SavedWorker::model),
                                              required("task", &SavedWorker::task));
    return d;
}

inline const auto& describe(Tag<SavedPlan>) {
    // The status is described as the plain string that SavedPlan holds, not as a PlanStatus. An
    // unknown text therefore does not fail the read and is still there at the next save.
    static const auto d = record<SavedPlan>("SavedPlan", required("title", &SavedPlan::title),
                                            required("markdown", &SavedPlan::markdown),
                                            defaulted("prompt", &SavedPlan::prompt),
                                            defaulted("status", &SavedPlan::status));
    return d;
}

inline const auto& describe(Tag<SavedHost>) {
    static const auto d = record<SavedHost>("SavedHost", required("destination", &SavedHost::destination),
                                            defaulted("options", &SavedHost::options));
    return d;
}

inline const auto& describe(Tag<SavedConversation>) {
    using C = SavedConversation;
    // The order of this list follows the struct, with host after items. A new member belongs at
    // the end for the same reason that host does.
    static const auto d = record<C>("SavedConversation", required("title", &C::title),
                                    required("created_epoch", &C::created_epoch),
                                    defaulted("source", &C::source), defaulted("cwd", &C::cwd),
                                    defaulted("updated_at", &C::updated_at),
                                    defaulted("orchestrator", &C::orchestrator),
                                    defaulted("worker_panes", &C::worker_panes),
                                    defaulted("owner_uid", &C::owner_uid), defaulted("plan_mode", &C::plan_mode),
                                    defaulted("plan", &C::plan), required("items", &C::items),
                                    defaulted("host", &C::host));
    return d;
}

inline const auto& describe(Tag<AdoptedFile>) {
    static const auto d = record<AdoptedFile>("AdoptedFile", required("from", &AdoptedFile::from),
                                              required("to", &AdoptedFile::to));
    return d;
}

std::string_view conversation_source_text(ConversationSource source) { return enum_text(source); }

ConversationSource conversation_source_for(bool is_orchestrator, bool is_worker, bool is_remote) {
    // The order of the tests is the ranking: a conversation that is both orchestrator and remote
    // returns here and never reaches the remote test. With all three flags false the result is
    // App.
    if (is_orchestrator) return ConversationSource::Orchestrator;
    if (is_worker) return ConversationSource::Worker;
    if (is_remote) return ConversationSource::Remote;
    return ConversationSource::App;
}

std::string_view plan_status_text(PlanStatus status) { return enum_text(status); }

PlanStatus plan_status_from_text(std::string_view text) {
    // The lookup gives no value for an unknown text, and the fallback turns that into Abandoned:
    // "completed" gives Completed, while "paused" and "" both give Abandoned.
    return enum_from_text<PlanStatus>(text).value_or(PlanStatus::Abandoned);
}

Result<SavedConversation> parse_saved_conversation(std::string_view text) {
    return read_json<SavedConversation>(text).to_result();
}

std::string serialize_saved_conversation(const SavedConversation& conversation) { return write_json(conversation); }

void serialize_saved_conversation_to(const SavedConversation& conversation, JsonWriter::Sink sink) {
    // The sink was taken by value, so it can be moved on into the writer without touching the
    // caller's own copy.
    write_json_to(conversation, std::move(sink));
}

Result<std::vector<AdoptedFile>> parse_adopted_files(std::string_view text) {
    return read_json<std::vector<AdoptedFile>>(text).to_result();
}

std::string serialize_adopted_files(const std::vector<AdoptedFile>& files) { return write_json(files); }

} // namespace qov::records
