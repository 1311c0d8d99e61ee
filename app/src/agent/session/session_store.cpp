#include "app/src/agent/session/session_store.hpp"
#include "app/src/agent/session/session_notices.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <iostream>
#include <mutex>
#include <set>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "app/src/agent/convo/adoption.hpp"
#include "app/src/agent/convo/save_queue.hpp"
#include "app/src/agent/convo/store.hpp"
#include "app/src/core/background.hpp"
#include "app/src/agent/resume/rebuild.hpp"
#include "app/src/agent/relay/session.hpp"
#include "app/src/agent/session/history_answers.hpp"
#include "app/src/agent/session/session_services.hpp"
#include "app/src/agent/session/system_prompts.hpp"
#include "platform/src/paths.hpp"

namespace qov::agent::session {
namespace {

constexpr std::size_t kSlugChars = 32;
// How long a resume waits for queued saves to land before it reads.
constexpr std::chrono::seconds kSavesBeforeResume{10};
constexpr std::string_view kTooBigToSync =
    "⚠ This conversation is now too big to sync (over 8 MB) — it stays saved on this computer only.";
constexpr std::string_view kSaveFailed = "Couldn't save this conversation — ";
constexpr std::string_view kOpenFailed = "Couldn't open this conversation — ";
constexpr std::string_view kChangedElsewhere =
    "its file was changed elsewhere since it was opened here; reopen it to go on with what is there";
constexpr std::string_view kResumedPlanMessage =
    "[resumed session] The earlier session was in PLAN MODE. Reopening a saved conversation ENDS plan mode — it "
    "is not restored, and nothing is waiting on a plan approval any more. You may change things again (normal "
    "approvals still apply). Do not treat any plan above as approved unless the transcript says the user "
    "approved it.";
constexpr std::string_view kPlanEndedNotice = "Plan mode ended with the previous session — it is not restored on resume.";
constexpr std::string_view kReadOnlyNotice =
    "This conversation is open in another qov pane or window; this view is read-only. Go on there.";
constexpr std::string_view kHostOffStart = "This conversation ran on ";
constexpr std::string_view kHostOffEnd = "; its tools stay off until you reconnect";
constexpr std::string_view kUnnamedHostOff =
    "This conversation ran on a remote host it did not record; its tools stay off. Start a new SSH session to "
    "work there again.";

std::uint64_t unix_seconds_now() {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

bool is_letter_or_digit(UChar32 c) {
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    const auto type = static_cast<UCharCategory>(u_charType(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Files that live sessions hold, also before their first save: two workers
// started in the same second with the same task must not share one file and
// one relay id.
std::mutex held_stems_mutex;
std::set<const StemClaim*>& held_stems() {
    static auto* claims = new std::set<const StemClaim*>;  // leaked: saves may end during exit
    return *claims;
}

} // namespace

struct StemClaim {
    std::filesystem::path file;  // folder / (stem + ".json")
    // The file was created empty for this session: what is in it is its own.
    bool is_made_here = false;
    // Made under the registry's lock.
    StemClaim(std::filesystem::path held, bool made_here) : file(std::move(held)), is_made_here(made_here) {
        held_stems().insert(this);
    }
    // An empty claim of its own goes with it: nothing of the session is in it.
    ~StemClaim() {
        {
            std::lock_guard lock(held_stems_mutex);
            held_stems().erase(this);
        }
        std::error_code error;
        if (is_made_here && std::filesystem::file_size(file, error) == 0 && !error) std::filesystem::remove(file, error);
    }
    StemClaim(const StemClaim&) = delete;
    StemClaim& operator=(const StemClaim&) = delete;
};

namespace {

bool is_held(const std::filesystem::path& file) {
    return std::any_of(held_stems().begin(), held_stems().end(), [&](const StemClaim* c) { return c->file == file; });
}

std::filesystem::path file_in(const std::filesystem::path& folder, const std::string& stem) {
    return folder / (stem + ".json");
}

// Holds the session's file, fixing its id first when it has none: the file
// it has, else its stem in `folder`, claimed on disk (O_EXCL) and the next
// free one when that is taken, as another window may have taken it since
// the stem was first claimed elsewhere. Returns the claim the session held
// before, when it held another. Under the registry's lock.
std::shared_ptr<StemClaim> hold_stem_in(AgentSession& session, const std::filesystem::path& folder) {
    if (session.file_path) {
        if (session.conversation_id.empty()) session.conversation_id = session.file_path->stem().string();
        if (session.stem_claim && session.stem_claim->file == *session.file_path) return nullptr;
        return std::exchange(session.stem_claim, std::make_shared<StemClaim>(*session.file_path, false));
    }
    const std::string wanted = session.conversation_id.empty() ? conversation_file_stem(session) : session.conversation_id;
    if (session.stem_claim && session.stem_claim->file == file_in(folder, wanted)) return nullptr;
    session.conversation_id = convo::free_conversation_stem(folder, wanted, is_held);
    return std::exchange(session.stem_claim, std::make_shared<StemClaim>(file_in(folder, session.conversation_id), true));
}

// The session's earlier claim, once its conversation is written elsewhere:
// a file made for it alone goes, so no empty claim or stale copy stays behind.
void let_go_of(const std::shared_ptr<StemClaim>& earlier, const std::filesystem::path& written) {
    if (!earlier || !earlier->is_made_here || earlier->file == written) return;
    std::error_code error;
    std::filesystem::remove(earlier->file, error);
}

// ssh options whose value is set for the remote side and may carry a
// token: never written to the conversation's file.
bool is_secret_option(std::string_view option) {
    const auto starts_with_word = [&](std::string_view word) {
        if (option.size() < word.size()) return false;
        for (std::size_t i = 0; i < word.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(option[i])) != std::tolower(static_cast<unsigned char>(word[i])))
                return false;
        return option.size() == word.size() || option[word.size()] == '=' || option[word.size()] == ' ';
    };
    return starts_with_word("SetEnv");
}

records::SavedHost saved_host_of(const turn::SshTarget& target) {
    records::SavedHost host{target.host, {}};
    for (std::size_t i = 0; i < target.args.size(); ++i) {
        const std::string& arg = target.args[i];
        if (arg == "-o" && i + 1 < target.args.size()) {
            if (!is_secret_option(target.args[i + 1])) host.options.insert(host.options.end(), {arg, target.args[i + 1]});
            ++i;
        } else if (!(arg.starts_with("-o") && is_secret_option(std::string_view(arg).substr(2)))) {
            host.options.push_back(arg);
        }
    }
    return host;
}

bool is_host_off_notice(const ChatItem& item) {
    const auto* notice = std::get_if<ChatItem::Notice>(&item.value);
    return notice && ((notice->text.starts_with(kHostOffStart) && notice->text.ends_with(kHostOffEnd)) ||
                      notice->text == kUnnamedHostOff);
}

std::string_view harness_text(HarnessChoice harness) {
    switch (harness) {
    case HarnessChoice::Claude: return "claude";
    case HarnessChoice::Codex: return "codex";
    case HarnessChoice::Shell: return "shell";
    case HarnessChoice::QovAgent: break;
    }
    return "qov";
}

HarnessChoice harness_from_text(std::string_view text) {
    if (text == "claude") return HarnessChoice::Claude;
    if (text == "codex") return HarnessChoice::Codex;
    if (text == "shell") return HarnessChoice::Shell;
    return HarnessChoice::QovAgent;
}

} // namespace

std::string conversation_file_stem(std::uint64_t created_epoch, std::string_view title) {
    std::string kept;
    std::size_t count = 0;
    for (std::int32_t i = 0, size = static_cast<std::int32_t>(title.size()); i < size && count < kSlugChars;) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(title.data(), i, size, c);
        if (c < 0 || (c != ' ' && !is_letter_or_digit(c))) continue;
        kept.append(title.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        ++count;
    }
    const std::size_t first = kept.find_first_not_of(' ');
    const std::size_t last = kept.find_last_not_of(' ');
    std::string slug = first == std::string::npos ? std::string() : kept.substr(first, last - first + 1);
    std::replace(slug.begin(), slug.end(), ' ', '-');
    return std::to_string(created_epoch) + "-" + slug;
}

std::string conversation_file_stem(const AgentSession& session) {
    return conversation_file_stem(session.created_epoch, session.title);
}

std::string claim_conversation_stem(AgentSession& session, const std::filesystem::path& folder) {
    std::shared_ptr<StemClaim> earlier;  // let go only after the lock, whose holder it would need
    std::lock_guard lock(held_stems_mutex);
    earlier = hold_stem_in(session, folder);
    return session.conversation_id;
}

namespace {

// Everything of the saved record but the transcript.
records::SavedConversation saved_without_items(const AgentSession& session, std::uint64_t updated_at) {
    records::SavedConversation saved;
    saved.title = session.title;
    saved.created_epoch = session.created_epoch;
    const bool is_lead = session.orchestrator_cli || session.orchestrator_agent;
    const turn::SshTarget* host = session_host(session);
    saved.source = records::conversation_source_for(is_lead, session.worker, host != nullptr);
    if (host && !host->host.empty()) saved.host = saved_host_of(*host);
    // The directory the agent was last told it works in.
    saved.cwd = session.notices && session.notices->last_directory ? session.notices->last_directory->string() : "";
    saved.updated_at = updated_at;
    saved.orchestrator = is_lead;
    for (const WorkerEntry& w : session.workers)
        saved.worker_panes.push_back({w.pane, w.name, std::string(harness_text(w.harness)), w.model, w.task});
    saved.owner_uid = session.owner_uid;
    saved.plan_mode = turn::flag_is_set(session.plan_mode);
    if (session.plan) {
        saved.plan = records::SavedPlan{session.plan->title, session.plan->markdown, session.plan->prompt,
                                        std::string(records::plan_status_text(session.plan_status))};
    }
    return saved;
}

// The long texts of the transcript, which its file holds at least once.
std::size_t transcript_text_bytes(const std::vector<ChatItem>& items) {
    std::size_t bytes = 0;
    for (const ChatItem& item : items) {
        if (const auto* a = std::get_if<ChatItem::Assistant>(&item.value)) bytes += a->text.size() + a->thinking.size();
        else if (const auto* t = std::get_if<ChatItem::Tool>(&item.value)) bytes += t->output.size();
        else if (const auto* s = std::get_if<ChatItem::Shell>(&item.value)) bytes += s->output.size();
        else if (const auto* u = std::get_if<ChatItem::User>(&item.value)) bytes += u->text.size();
    }
    return bytes;
}

// A submission's first write, on the UI thread, is at most this long: a
// longer transcript (one that changed account) waits for the saver.
constexpr std::size_t kFirstWriteMaxBytes = 256 * 1024;

// What the saver writes, and what it lets go of once the file is whole.
struct SaveOrder {
    records::SavedConversation record;
    std::filesystem::path target;
    std::shared_ptr<StemClaim> claim;    // kept until written: an empty claim may not go meanwhile
    std::shared_ptr<StemClaim> earlier;  // removed once the file is written elsewhere
    std::shared_ptr<platform::HeldFileLock> lock;  // no other window opens the file before it is written
    std::shared_ptr<KnownVersion> known;
    bool syncs = true;
    bool told_too_big = false;
    std::shared_ptr<std::atomic<bool>> found_too_big;
    SessionServicesPtr services;  // a failed write is told through its toast
};

// On the saver's thread. A file past the upload limit says so in its
// transcript, decided before it is written, so that it is written once: the
// UI decided from the texts, the serialised size settles the rest and tells
// the session through `found_too_big`.
void write_order(SaveOrder& order) {
    std::lock_guard known(order.known->mutex);
    if (order.known->file == order.target && order.known->stamp &&
        platform::file_stamp(order.target) != order.known->stamp) {
        notify_user(order.services, std::string(kSaveFailed) + std::string(kChangedElsewhere));
        return;
    }
    if (!order.told_too_big && convo::conversation_document_bytes(order.record) > convo::kMaxSyncedConversationBytes) {
        order.record.items.push_back(ChatItem{ChatItem::Notice{std::string(kTooBigToSync)}});
        order.found_too_big->store(true);
    }
    Result<void> written = convo::write_saved_conversation(order.target, order.record);
    if (!written) {
        notify_user(order.services, std::string(kSaveFailed) + written.error().detail);
        return;
    }
    order.known->file = order.target;
    order.known->stamp = platform::file_stamp(order.target);
    let_go_of(order.earlier, order.target);
    convo::mark_conversations_changed();
    if (order.syncs) convo::queue_conversation_upload(order.target);
}

enum class Snapshot { Copy, TakeTranscript, Submission };

void queue_save(AgentSession& session, const std::filesystem::path& target, std::shared_ptr<StemClaim> earlier,
                bool syncs, Snapshot snapshot) {
    if (!session.told_too_big_to_sync && transcript_text_bytes(session.items) > convo::kMaxSyncedConversationBytes) {
        session.told_too_big_to_sync = true;
        session.items.push_back(ChatItem{ChatItem::Notice{std::string(kTooBigToSync)}});
    }
    auto order = std::make_shared<SaveOrder>();
    order->record = saved_without_items(session, unix_seconds_now());
    // A copy shares the answers' texts with the transcript.
    if (snapshot == Snapshot::TakeTranscript) order->record.items = std::move(session.items);
    else order->record.items = session.items;
    order->target = target;
    order->claim = session.stem_claim;
    order->lock = session.file_lock;
    order->known = session.known_version;
    order->earlier = std::move(earlier);
    order->syncs = syncs;
    order->told_too_big = session.told_too_big_to_sync;
    order->found_too_big = session.save_found_too_big;
    order->services = session.services;
    convo::queue_conversation_save(target, [order] { write_order(*order); });
}

} // namespace

records::SavedConversation saved_conversation_of(const AgentSession& session, std::uint64_t updated_at) {
    records::SavedConversation saved = saved_without_items(session, updated_at);
    saved.items = session.items;
    return saved;
}

namespace {

// Whether the session's conversation, saved while signed out, stays in the
// signed-out folder now that someone is signed in: it does unless the user
// moved it into the account, whose file it then follows.
bool stays_signed_out(AgentSession& session, const std::string& owner) {
    if (!session.file_path || !session.saved_signed_out) return false;
    if (!platform::same_path(session.file_path->parent_path(), convo::signed_out_conversations_dir())) return false;
    if (std::optional<std::filesystem::path> adopted = convo::adopted_copy_of(*session.file_path)) {
        session.file_path = *adopted;
        session.conversation_id = adopted->stem().string();
        session.owner_uid = owner;
        return false;
    }
    return true;
}

} // namespace

void keep_signed_out_file_local(AgentSession& session) {
    if (session.file_path && platform::same_path(session.file_path->parent_path(), convo::signed_out_conversations_dir()))
        session.saved_signed_out = true;
}

namespace {

// A submission's empty claim gets the prompt and the turn's start at once,
// so that a kill before the saver's write loses at most the answer. Small,
// so on the UI thread; failing, it leaves the claim to the saver's write.
void write_first(const AgentSession& session, const std::filesystem::path& target) {
    if (!session.stem_claim || !session.stem_claim->is_made_here || session.stem_claim->file != target ||
        transcript_text_bytes(session.items) > kFirstWriteMaxBytes)
        return;
    (void)convo::write_first_conversation_file(
        target, convo::conversation_document(saved_conversation_of(session, unix_seconds_now())));
}

// Beside the conversations, in a folder of their own that no listing of
// conversation files looks into.
std::filesystem::path lock_file_of(const std::filesystem::path& conversation) {
    const std::filesystem::path folder = conversation.parent_path() / ".locks";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return folder / (conversation.filename().string() + ".lock");
}

} // namespace

bool hold_conversation_file(AgentSession& session, const std::filesystem::path& file) {
    if (session.read_only) return false;
    if (session.file_lock && session.locked_file == file) return true;
    platform::FileLockAttempt attempt = platform::try_lock_file(lock_file_of(file));
    if (auto* held = std::get_if<platform::HeldFileLock>(&attempt)) {
        session.file_lock = std::make_shared<platform::HeldFileLock>(std::move(*held));
        session.locked_file = file;
        return true;
    }
    if (std::holds_alternative<platform::LockHeldElsewhere>(attempt)) {
        session.read_only = true;
        add_notice(session, std::string(kReadOnlyNotice));
        return false;
    }
    // A folder where no lock can be made (read-only, a planted link) keeps
    // the single-window behaviour rather than lose the conversation's saves.
    return true;
}

namespace {

void save(AgentSession& session, Snapshot snapshot) {
    // A file still being read must not be overwritten by what shows meanwhile.
    if (session.items.empty() || is_opening(session) || session.read_only) return;
    const std::string owner = convo::current_owner_uid();
    bool syncs = true;
    if (owner != session.owner_uid) {
        if (!session.owner_uid.empty()) {
            session.file_path.reset();
            return;
        }
        syncs = !stays_signed_out(session, owner);
        if (syncs && session.owner_uid != owner) {
            session.file_path.reset();
            session.owner_uid = owner;
        }
    }
    std::filesystem::path target;
    std::shared_ptr<StemClaim> earlier;
    // Nothing was queued for the session's claim yet: it is its empty file.
    const bool claim_is_unwritten = !session.file_path;
    if (session.file_path) {
        target = *session.file_path;
    } else {
        // The folder the file goes to now, which is not always the one the
        // stem was claimed in: the account may have become known since.
        const std::filesystem::path folder = convo::conversations_dir();
        {
            std::lock_guard lock(held_stems_mutex);
            earlier = hold_stem_in(session, folder);
        }
        target = file_in(folder, session.conversation_id);
    }
    if (!hold_conversation_file(session, target)) return;
    if (snapshot == Snapshot::Submission && claim_is_unwritten) write_first(session, target);
    queue_save(session, target, std::move(earlier), syncs, snapshot);
    session.file_path = target;
    // Saved with nobody signed in, not merely before the account was known:
    // a sign-in later keeps it here unless the user moves it in.
    if (owner.empty() && !relay::is_signed_in()) keep_signed_out_file_local(session);
}

} // namespace

void save_session(AgentSession& session) { save(session, Snapshot::Copy); }

void save_closing_session(AgentSession& session) { save(session, Snapshot::TakeTranscript); }

void save_submitted_session(AgentSession& session) { save(session, Snapshot::Submission); }

void take_save_notices(AgentSession& session) {
    if (!session.save_found_too_big->exchange(false) || session.told_too_big_to_sync) return;
    session.told_too_big_to_sync = true;
    session.items.push_back(ChatItem{ChatItem::Notice{std::string(kTooBigToSync)}});
}

bool wait_for_saves(std::chrono::milliseconds bound) { return convo::wait_for_conversation_saves(bound); }

Result<ResumedConversation> load_resumed_conversation(const std::filesystem::path& path) {
    // A save of this very file queued by a pane that just let it go lands
    // first: what is read is never older than what was shown.
    (void)convo::wait_for_conversation_saves(kSavesBeforeResume);
    const std::optional<platform::FileStamp> stamp = platform::file_stamp(path);
    Result<records::SavedConversation> saved = convo::read_saved_conversation(path);
    if (!saved) return saved.error();
    ResumedConversation resumed;
    resumed.stamp = stamp;
    resumed.saved = std::move(*saved);
    std::vector<ChatItem>& items = resumed.items = std::move(resumed.saved.items);
    resume::drop_resume_notes(items);
    // Each resume says afresh where the tools ran; the earlier saying goes.
    std::erase_if(items, is_host_off_notice);
    resume::abandon_open_questions(items);
    resumed.rebuilt = resume::rebuild_context_from_transcript(items);
    // After the rebuild, so that the recap still says what was left unfinished.
    resume::close_open_items(items);
    if (const std::size_t healed = resume::drop_empty_messages(resumed.rebuilt); healed > 0)
        std::cerr << resume::healed_messages_line(healed) << '\n';
    if (resumed.saved.plan_mode) {
        resumed.rebuilt.push_back(relay::WireMessage{.role = "system", .content = std::string(kResumedPlanMessage)});
        items.push_back(ChatItem{ChatItem::Notice{std::string(kPlanEndedNotice)}});
    }
    items.push_back(ChatItem{ChatItem::Notice{std::string(resume::RESUME_NOTE)}});
    return resumed;
}

namespace {

// A conversation that ran on an SSH host resumes bound to it with its tools
// off, never on this machine; the user reconnects when they choose.
void keep_host_of(AgentSession& session, const records::SavedConversation& saved) {
    if (saved.host && !saved.host->destination.empty()) {
        const std::string& destination = saved.host->destination;
        if (!session.history.empty() && session.history.front().role == "system")
            session.history.front().content = ssh_system_prompt(destination);
        session.cwd = destination + ":~";
        session.offline_host = turn::SshTarget{destination, saved.host->options};
        add_notice(session, std::string(kHostOffStart) + destination + std::string(kHostOffEnd));
    } else if (saved.source == records::ConversationSource::Remote) {
        session.offline_host = turn::SshTarget{};
        add_notice(session, std::string(kUnnamedHostOff));
    }
}

} // namespace

void apply_resumed_conversation(AgentSession& session, const std::filesystem::path& path,
                                ResumedConversation resumed) {
    const records::SavedConversation& saved = resumed.saved;
    session.title = saved.title;
    for (relay::WireMessage& message : resumed.rebuilt) session.history.push_back(std::move(message));
    if (saved.plan) {
        session.plan = SessionPlan{saved.plan->title, saved.plan->markdown, saved.plan->prompt};
        session.plan_status = records::plan_status_from_text(saved.plan->status);
    }
    session.plan_mode->store(false);
    if (session.plan && (session.plan_status == PlanStatus::AwaitingApproval ||
                         session.plan_status == PlanStatus::InProgress))
        session.plan_status = PlanStatus::Abandoned;
    // Notes the session showed while the file was read come after it.
    for (ChatItem& item : session.items) resumed.items.push_back(std::move(item));
    session.items = std::move(resumed.items);
    session.tally = {};
    session.scroll_to_end = true;
    session.created_epoch = saved.created_epoch;
    session.file_path = path;
    {
        std::lock_guard known(session.known_version->mutex);
        session.known_version->file = path;
        session.known_version->stamp = resumed.stamp;
    }
    session.owner_uid = saved.owner_uid.empty() ? convo::current_owner_uid() : saved.owner_uid;
    refer_answers_to_transcript(session);
    // An unowned file opened while signed in joins the account: its saves go
    // to a new file in the account's folder, where the account's list finds
    // it, as adoption would put it, under its own name while that is free.
    // One in that folder already is saved where it is.
    if (saved.owner_uid.empty() && !session.owner_uid.empty() &&
        path.parent_path() != convo::account_dir() / "conversations") {
        session.conversation_id = path.stem().string();
        session.file_path.reset();
    }
    keep_host_of(session, saved);
    if (session.file_path) (void)hold_conversation_file(session, *session.file_path);
    if (saved.orchestrator) {
        const bool all_own = std::all_of(saved.worker_panes.begin(), saved.worker_panes.end(),
                                         [](const records::SavedWorker& w) {
                                             return harness_from_text(w.harness) == HarnessChoice::QovAgent;
                                         });
        (all_own ? session.orchestrator_agent : session.orchestrator_cli) = true;
    }
    for (const records::SavedWorker& w : saved.worker_panes) {
        WorkerEntry entry{.name = w.name, .model = w.model, .task = w.task, .pane = w.pane};
        entry.restored = true;
        // Its pane belonged to the earlier run: the worker has ended.
        entry.status = WorkerStatus::Ended;
        entry.harness = harness_from_text(w.harness);
        session.workers.push_back(std::move(entry));
    }
}

namespace {

// What a file's name says of its title until the file is read: the slug
// after the creation time, dashes read as the spaces they were.
std::string title_from_file_name(const std::filesystem::path& path) {
    std::string stem = path.stem().string();
    const std::size_t dash = stem.find('-');
    if (dash != std::string::npos && dash > 0 &&
        std::all_of(stem.begin(), stem.begin() + static_cast<std::ptrdiff_t>(dash), [](char c) { return c >= '0' && c <= '9'; }))
        stem.erase(0, dash + 1);
    std::replace(stem.begin(), stem.end(), '-', ' ');
    return stem.empty() ? path.stem().string() : stem;
}

ResumeReader& resume_reader() {
    static ResumeReader reader;
    return reader;
}

std::mutex& resume_reader_lock() {
    static std::mutex lock;
    return lock;
}

} // namespace

void set_resume_reader(ResumeReader reader) {
    std::lock_guard lock(resume_reader_lock());
    resume_reader() = std::move(reader);
}

void start_resume(AgentSession& session, const std::filesystem::path& path) {
    session.title = convo::listed_title(path).value_or(title_from_file_name(path));
    session.file_path = path;
    session.resume_outcome.reset();
    ResumeReader reader;
    {
        std::lock_guard lock(resume_reader_lock());
        reader = resume_reader();
    }
    if (!reader) reader = &load_resumed_conversation;
    session.resume_load = ResumeLoad{path, core::spawn_job([path, reader] { return reader(path); }, "resume")};
}

bool poll_resume(AgentSession& session) {
    if (!session.resume_load) return false;
    auto next = session.resume_load->result.try_recv();
    if (next.status == platform::RecvStatus::Empty) return true;
    const std::filesystem::path path = std::move(session.resume_load->path);
    session.resume_load.reset();
    if (next.status == platform::RecvStatus::Disconnected) {
        session.resume_outcome = ResumeOutcome{path, false, std::string(kOpenFailed) + "its reader stopped"};
    } else if (!*next.value) {
        session.resume_outcome = ResumeOutcome{path, false, std::string(kOpenFailed) + next.value->error().detail};
    } else {
        apply_resumed_conversation(session, path, std::move(**next.value));
        session.resume_outcome = ResumeOutcome{path, true, {}};
    }
    return false;
}

} // namespace qov::agent::session
