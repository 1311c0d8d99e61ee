// app/src/agent/turn/run_turn.cpp
#include "app/src/agent/turn/run_turn.hpp"

#include "app/src/agent/text/tool_text.hpp"

#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/src/agent/turn/dispatch.hpp"
#include "app/src/agent/relay/http_status.hpp"
#include "app/src/agent/turn/leg.hpp"
#include "app/src/agent/turn/leg_answer.hpp"
#include "app/src/agent/turn/model_table.hpp"
#include "app/src/agent/turn/nudges.hpp"
#include "app/src/agent/relay/relay.hpp"
#include "app/src/agent/relay/session.hpp"
#include "app/src/agent/turn/text_form_calls.hpp"
#include "app/src/agent/turn/trimming.hpp"
#include "app/src/agent/relay/wire_message.hpp"
#include "platform/src/thread.hpp"
#include "platform/src/text.hpp"
#include "platform/src/backlog.hpp"

namespace qov::agent::turn {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Drives one user turn: it posts the conversation to the relay, streams the answer to the session,
// runs the tool calls the model asks for and starts again with their results. TurnRun keeps the
// turn's state and calls run_round until one ends the turn; a round either sends a leg and reads
// its stream, or runs calls recovered from plain text. StreamOut merges the text on its way to the
// session and slows the reader down, so other events have to flush it first. StopWatch lets the
// stop flag break a wait on the relay.
constexpr std::string_view kStreamPath = "/v1/agent/stream";
constexpr int kSendAttempts = 4;
// Four attempts have three waits between them, so an unreachable relay is reported after 6 seconds
// plus the time the posts take.
constexpr std::chrono::milliseconds kSendRetryWait = 2s;
// Counted over the whole turn, not per leg, and so are the re-asks below.
constexpr std::uint32_t kEmptyStreamRetries = 2;
constexpr std::chrono::milliseconds kEmptyStreamWait = 1s;
constexpr std::uint32_t kMalformedReasks = 2;
constexpr const char* kFallbackModel = "gpt-5.4";
constexpr std::size_t kErrorDetailChars = 300;
// How often a silent stream looks at the stop flag.
constexpr std::chrono::milliseconds kStopSlice = 100ms;
// What the session may have still to apply of the stream before the reader
// stops reading the relay: a relay faster than the frame is then read at the
// frame's pace instead of piling up in memory.
constexpr std::size_t kMaxUnappliedBytes = 4u << 20;
// One event carries at most this much of a run of answer or reasoning text.
constexpr std::size_t kMaxMergedTextBytes = 256u << 10;
constexpr const char* kSignInText = "Sign in to Qov to use the agent.";

// Watches the stop flag while the turn thread waits on the relay, in short
// slices, and interrupts the wait when the flag is raised: a stream that
// sends nothing must not hold Stop back.
class StopWatch {
public:
    StopWatch(SharedFlag stop, std::shared_ptr<relay::RelayInterrupt> interrupt)
        : thread_(platform::start_thread([this, stop = std::move(stop), interrupt = std::move(interrupt)] {
              // The mutex is held except during the wait, and the flag is tested before the first
              // wait, so a stop raised earlier triggers at once.
              std::unique_lock lock(mutex_);
              while (!done_) {
                  if (flag_is_set(stop)) {
                      interrupt->trigger();
                      return;
                  }
                  // Ends after a slice, on the destructor's notice or for no reason; in each case
                  // the loop just tests both flags again.
                  changed_.wait_for(lock, kStopSlice);
              }
          }, "agent-stop-watch")) {}
    ~StopWatch() {
        {
            // Set under the mutex so that the change cannot fall between the thread's test of
            // done_ and its wait. The notice then wakes it without sitting out the slice.
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        // The thread uses the mutex and the condition variable, so it must be gone before they are
        // destroyed.
        thread_.join();
    }
    // The thread holds a pointer to this object, so a copy could not share it.
    StopWatch(const StopWatch&) = delete;
    StopWatch& operator=(const StopWatch&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    std::thread thread_;  // last: starts once the members above exist
};

// Sums and marks for the whole turn, over all its legs; usage() turns them into the final report.
struct Totals {
    std::string routed_model;
    std::string route_reason;
    bool rerouted = false;
    std::optional<Clock::time_point> first_token;
    std::uint32_t prompt_tokens = 0;
    std::uint32_t completion_tokens = 0;
    std::uint32_t cached_tokens = 0;
    // Counts usage reports rather than requests, so a leg whose stream broke off without one adds
    // nothing.
    std::uint32_t usage_count = 0;
    bool budget_capped = false;

    void add(const records::WireUsage& usage) {
        prompt_tokens += usage.prompt_tokens;
        completion_tokens += usage.completion_tokens;
        cached_tokens += usage.cached_tokens;
        ++usage_count;
    }
};

// One request's outcome. done is set by the relay's Done event alone; a stream that ends with
// neither done nor calls is treated as broken.
struct Leg {
    LegAnswer answer;
    std::vector<records::WireToolCall> calls;
    bool done = false;
};

// TurnOver promises that the closing event has already been sent, so the caller just returns. Read
// means the stream ended, not that it was complete.
enum class LegEnd : std::uint8_t { Read, TurnOver };

// What the stream reader sends the session. A run of answer (or reasoning)
// pieces goes as one event per read of the relay, not one per piece; every
// event holds its bytes in the backlog until the session has applied it, and
// the reader waits while that is over the bound.
class StreamOut {
public:
    StreamOut(const TurnEventSender& events, SharedFlag stop) : events_(events), stop_(std::move(stop)) {}

    void answer(std::string_view piece) { add_text(TextKind::Answer, piece); }
    void reasoning(std::string_view piece) { add_text(TextKind::Reasoning, piece); }

    // After the text that came before it.
    void event(TurnEvent event) {
        flush();
        // Zero text bytes still count sizeof(TurnEvent) in send_held, so a flood of small events
        // fills the backlog as well.
        send_held(std::move(event), 0);
    }

    void flush() {
        if (kind_ == TextKind::None) return;
        // Taken before std::exchange empties the text; read inside the call, it might already be
        // 0.
        const std::size_t bytes = text_.size();
        if (kind_ == TextKind::Answer) send_held(TurnEvent::Token{std::exchange(text_, {})}, bytes);
        else send_held(TurnEvent::Thinking{std::exchange(text_, {})}, bytes);
        kind_ = TextKind::None;
    }

private:
    enum class TextKind : std::uint8_t { None, Answer, Reasoning };

    void add_text(TextKind kind, std::string_view piece) {
        // A change of kind sends the earlier run first, which keeps the order: answer "a", answer
        // "b", reasoning "c" go out as Token "ab", then Thinking "c".
        if (kind_ != kind) flush();
        kind_ = kind;
        text_.append(piece);
        if (text_.size() >= kMaxMergedTextBytes) flush();
    }

    void send_held(TurnEvent event, std::size_t text_bytes) {
        // The hold travels inside the event, so the bytes stay counted as long as the session has
        // not let go of it.
        event.credit = backlog_.hold(text_bytes + sizeof(TurnEvent));
        send_event(events_, std::move(event));
        // A stop, or a session gone (its events dropped), ends the wait.
        backlog_.wait_below(kMaxUnappliedBytes, kStopSlice,
                            [this] { return !flag_is_set(stop_) && events_.is_wanted(); });
    }

    const TurnEventSender& events_;
    SharedFlag stop_;
    platform::Backlog backlog_;
    TextKind kind_ = TextKind::None;
    std::string text_;
};

// Stops at the first result that is not a line, so an interrupted body gives what had arrived by
// then. Blank lines at the start are dropped, since no break is added while the text is empty.
std::string read_whole_body(relay::RelayStream& body) {
    std::string text;
    std::string line;
    while (body.next_line(line) == relay::RelayStream::Next::Line) {
        if (!text.empty()) text += "\n";
        text += line;
    }
    return text;
}

// An empty result stands for "no message of its own", and report_status then chooses its own
// wording.
std::string relay_error_message(const std::string& body) {
    nlohmann::json value = platform::parse_json_bounded(body);
    if (value.is_object() && value.contains("message") && value["message"].is_string())
        return value["message"].get<std::string>();
    return {};
}

class TurnRun {
public:
    // services and events are kept as references and must outlive the run.
    TurnRun(TurnRequest request, const TurnServices& services, const TurnEventSender& events)
        : request_(std::move(request)),
          services_(services),
          events_(events),
          approvals_{request_.autonomous, request_.fast_forward, events},
          out_(events, request_.stop) {}

    // Good for one call per object, because finish moves the history out.
    void run() {
        base_ = relay::relay_base_url();
        // A request marked relay_checked skips the check altogether.
        if (!request_.relay_checked && !relay::ensure_relay()) {
            send(TurnEvent::Error{"couldn't reach the qov agent backend at " + base_ +
                                  ". Check your connection, or set QOV_RELAY_URL to a reachable relay."});
            return;
        }
        device_id_ = relay::load_device_id();
        // Started after the relay check, so the times in the usage report leave that check out.
        start_ = Clock::now();
        model_is_automatic_ = request_.model == "auto";
        if (!request_.tools_off) state_.tools = services_.tool_schemas(request_.mode);
        state_.project_id = relay::resolve_project_id(request_.cwd);

        // Retries, re-asks and recovered calls use up a round each, so this limit also bounds
        // them.
        for (std::uint32_t round = 0; round < kRoundLimit; ++round) {
            if (stopped()) return;
            if (!run_round(round)) return;
        }
        send(TurnEvent::Error{"agent exceeded the tool-call round limit"});
    }

private:
    // After what the stream sent before it.
    void send(TurnEvent event) {
        // Keeps the order with text still waiting in out_. The event itself takes no backlog hold,
        // so it is not held back by the bound.
        out_.flush();
        send_event(events_, std::move(event));
    }

    // Sends Stopped as a side effect, so a true result must end the turn without another call, or
    // the event would go out twice.
    bool stopped() {
        if (!flag_is_set(request_.stop)) return false;
        send(TurnEvent::Stopped{});
        return true;
    }

    // False when the turn is over.
    bool run_round(std::uint32_t round) {
        Leg leg;
        // Calls recovered from text run in a round of their own without a request. The leg is
        // fresh, so they enter the history without the text they were found in.
        if (pending_calls_) {
            leg.calls = std::move(*pending_calls_);
            pending_calls_.reset();
            return run_calls(leg);
        }
        // Runs before the request is built, so the trimmed history is what gets sent.
        trim_context_in(request_.history, request_.conversation_id,
                        services_.conversations_dir ? services_.conversations_dir() : std::nullopt);
        // Counts legs in a row without a change. With 2 changes at the last leg's end and 3 now,
        // it goes back to 0; if the next leg's calls change nothing, it becomes 1. At the maximum
        // it stays put, since wrapping to 0 would look like progress.
        streak_ = state_.changes_made > changes_at_leg_end_ ? 0
                  : streak_ == std::numeric_limits<std::uint64_t>::max() ? streak_
                                                                          : streak_ + 1;
        const LegNudge nudge = budget_nudge(round, request_.mode, request_.autonomous, state_.changes_made != 0,
                                            streak_, flag_is_set(request_.fast_forward));
        // Tools withheld in the very last round do not count as a budget cap.
        if (!nudge.tools_allowed && round != kRoundLimit - 1) totals_.budget_capped = true;
        // Stays unset when the nudge forbids tools or the request turned them off.
        std::optional<std::vector<nlohmann::json>> tools;
        if (nudge.tools_allowed && !request_.tools_off) tools = state_.tools;
        const std::string body = relay::relay_json_text(
            build_leg_request(device_id_, request_.model, request_, tools, state_.project_id, nudge.instruction));

        if (send_and_read(body, leg) == LegEnd::TurnOver) return false;

        // Calls without a Done event are still accepted; just the lack of both counts as a broken
        // stream.
        if (leg.calls.empty() && !leg.done) return after_broken_stream(leg);
        // Once the fallback is in use it must stay, and a routed name would replace it here.
        if (!fallback_in_use_) {
            if (auto id = resolve_model_name(model_is_automatic_, totals_.routed_model, totals_.rerouted))
                request_.model = *id;
        }
        // Taken after the leg but before its calls run, so the next round's streak sees exactly
        // the changes those calls make.
        changes_at_leg_end_ = state_.changes_made;
        if (!leg.calls.empty()) return run_calls(leg);
        // An answer with no sign of a tool call written as text is the final one.
        if (!has_text_tool_call(leg.answer.held(), state_.tools)) {
            finish(leg);
            return false;
        }
        // Tested before any recovery, so a fallback model that also writes calls as text ends the
        // turn instead of repeating until the round limit.
        if (fallback_in_use_) {
            send(TurnEvent::Error{"the model returned a malformed tool call and no alternative model was available to "
                                  "recover it — please try again."});
            return false;
        }
        return take_text_call(leg);
    }

    LegEnd send_and_read(const std::string& body, Leg& leg) {
        auto interrupt = std::make_shared<relay::RelayInterrupt>();
        // Lives until the function returns, so it covers the posts as well as the reading of the
        // stream. Both use the same interrupt.
        StopWatch watch(request_.stop, interrupt);
        std::optional<relay::RelayResponse> response;
        // Just a post that fails outright is repeated, with the same body. An HTTP error status is
        // an answer and is reported at once.
        for (int attempt = 1; !response; ++attempt) {
            auto posted = relay::relay_post_json(kStreamPath, body, interrupt);
            if (posted) {
                response = std::move(posted.value());
                break;
            }
            // An interrupted post comes back as a failure too, so the stop is looked at first;
            // otherwise the user's own stop could be reported as an unreachable relay.
            if (stopped()) return LegEnd::TurnOver;
            if (attempt == kSendAttempts) {
                send(TurnEvent::Error{"can't reach the qov relay at " + base_ + ": " + posted.error().body});
                return LegEnd::TurnOver;
            }
            services_.sleep_for(kSendRetryWait);
        }
        if (response->status < 200 || response->status > 299) {
            report_status(response->status, read_whole_body(response->body));
            return LegEnd::TurnOver;
        }
        return read_stream(response->body, leg);
    }

    // The relay's own message goes before the built-in wording, and a 401 gets an event of its own
    // instead of an Error.
    void report_status(std::uint16_t status, const std::string& body) {
        const std::string message = relay_error_message(body);
        if (status == 401) {
            send(TurnEvent::SignInRequired{message.empty() ? kSignInText : message});
            return;
        }
        if (status == 429) {
            send(TurnEvent::Error{message.empty() ? "the relay is busy (429 Too Many Requests) — please wait a moment "
                                                    "and try again"
                                                  : message});
            return;
        }
        // Without a message the raw body is shown, trimmed and cut to 300 characters. If nothing
        // is left, the dash goes too.
        std::string detail(platform::first_chars(platform::trim_unicode(message.empty() ? body : message), kErrorDetailChars));
        send(TurnEvent::Error{"relay error: " + relay::status_text(status) + (detail.empty() ? "" : " — " + detail)});
    }

    // Reads until the stream ends, the turn is stopped or an event closes it. A clean end and a
    // dropped connection both give Read; run_round tells them apart by the leg's calls and done.
    LegEnd read_stream(relay::RelayStream& body, Leg& leg) {
        std::string line;
        while (true) {
            if (stopped()) return LegEnd::TurnOver;
            // What one read brought goes before the next read.
            if (!body.has_line_ready()) out_.flush();
            const relay::RelayStream::Next next = body.next_line(line);
            // StopWatch triggers the interrupt after seeing the stop flag, so Stopped is sent
            // without testing it again.
            if (next == relay::RelayStream::Next::Interrupted) {
                send(TurnEvent::Stopped{});
                return LegEnd::TurnOver;
            }
            // The stream can still be used after an oversized line, so the user is told and
            // reading goes on.
            if (next == relay::RelayStream::Next::Skipped) {
                out_.event(TurnEvent::Notice{"Skipped a line of the relay's answer over 16 MiB"});
                continue;
            }
            if (next != relay::RelayStream::Next::Line) {
                // Sends the last text before run_round decides what the end of the stream means.
                out_.flush();
                return LegEnd::Read;
            }
            std::string_view text = platform::trim_unicode(line);
            if (text.empty()) continue;
            auto event = records::parse_wire_event(text);
            // A line that does not parse is passed over rather than ending the turn.
            if (!event) continue;
            if (!take_event(*event, leg)) return LegEnd::TurnOver;
        }
    }

    // False when the event ends the turn.
    bool take_event(records::WireEvent& event, Leg& leg) {
        using records::WireEvent;
        if (leg.done) return true;  // what follows "done" is no part of the answer
        if (auto* router = std::get_if<WireEvent::Router>(&event.payload)) {
            totals_.routed_model = router->model;
            // The reason is kept across legs, so a later routing is added to it and marks the turn
            // as rerouted: "short" and then "long context" give "short  •  long context".
            if (totals_.route_reason.empty()) {
                totals_.route_reason = router->reason;
            } else {
                totals_.route_reason += "  •  " + router->reason;
                totals_.rerouted = true;
            }
            out_.event(TurnEvent::Routed{router->model});
        } else if (auto* meta = std::get_if<WireEvent::Meta>(&event.payload)) {
            totals_.routed_model = meta->model;
            out_.event(TurnEvent::Meta{meta->model});
        } else if (auto* token = std::get_if<WireEvent::Token>(&event.payload)) {
            note_first_token();
            // The text goes two ways: the leg keeps it for the history and the search for text
            // calls, and out_ shows it to the user.
            leg.answer.append(token->text);
            out_.answer(token->text);
        } else if (auto* thinking = std::get_if<WireEvent::Thinking>(&event.payload)) {
            note_first_token();
            out_.reasoning(thinking->text);
        } else if (auto* calls = std::get_if<WireEvent::ToolCalls>(&event.payload)) {
            // A later list replaces an earlier one in the same leg.
            leg.calls = std::move(calls->calls);
            if (calls->usage) totals_.add(*calls->usage);
        } else if (auto* done = std::get_if<WireEvent::Done>(&event.payload)) {
            totals_.add(done->usage);
            leg.done = true;
        } else if (auto* notice = std::get_if<WireEvent::Notice>(&event.payload)) {
            out_.event(TurnEvent::Notice{std::move(notice->message)});
        } else if (auto* error = std::get_if<WireEvent::Error>(&event.payload)) {
            send(TurnEvent::Error{std::move(error->message)});
            return false;
        }
        return true;
    }

    // Set once per turn, by reasoning as well as by answer text.
    void note_first_token() {
        if (!totals_.first_token) totals_.first_token = Clock::now();
    }

    bool after_broken_stream(const Leg& leg) {
        // No retry once answer text has been shown, because a second attempt would stream another
        // answer after it. A stream that brought reasoning alone counts as empty and is retried.
        if (!leg.answer.empty()) {
            send(TurnEvent::Error{"the response stream was cut off before completing — the output above may be "
                                  "incomplete"});
            return false;
        }
        if (empty_retries_ < kEmptyStreamRetries) {
            ++empty_retries_;
            services_.sleep_for(kEmptyStreamWait);
            // The history is unchanged, so the next round asks for the same answer again.
            return true;
        }
        send(TurnEvent::Error{"the relay stream ended without a result (connection dropped) — please try again"});
        return false;
    }

    // Tries three ways in turn: parse the call, ask again, change the model. If nothing parses,
    // the first two answers are asked again, the third switches to the fallback, and one more is
    // turned down by run_round.
    bool take_text_call(const Leg& leg) {
        if (auto call = parse_text_tool_calls(leg.answer.held(), state_.tools)) {
            // The number makes the id unique within the turn, since results are matched to calls
            // by id.
            ++text_call_number_;
            pending_calls_ = std::vector<records::WireToolCall>{
                {"leaked-" + std::to_string(text_call_number_), std::move(call->name), std::move(call->arguments)}};
            return true;
        }
        if (reasks_ < kMalformedReasks) {
            // The malformed answer is not added to the history, so the model does not see it
            // again.
            ++reasks_;
            return true;
        }
        request_.model = kFallbackModel;
        fallback_in_use_ = true;
        return true;
    }

    bool run_calls(Leg& leg) {
        // The message that holds the calls goes in before dispatch_round gets the request, so
        // results added there come after it. The calls are copied because the dispatch needs them
        // too.
        request_.history.push_back({.role = "assistant", .content = leg.answer.take(), .tool_calls = leg.calls});
        if (dispatch_round(leg.calls, request_, services_, approvals_, events_, state_) == DispatchOutcome::Stopped)
            return false;
        if (state_.workers_spawned > 0) send(TurnEvent::WorkersSpawned{state_.workers_spawned});
        // Sends a copy, as the next leg still needs the history.
        send(TurnEvent::HistoryUpdated{request_.history});
        return true;
    }

    // The turn ends here: the history moves out rather than being copied. An
    // answer held in a file is left out of it, as the transcript holds it.
    void finish(Leg& leg) {
        std::optional<std::size_t> left_out;
        // Read before the history goes out, so the session learns how many bytes the empty message
        // stands for.
        if (leg.answer.is_in_file()) left_out = leg.answer.size();
        if (!leg.answer.empty())
            request_.history.push_back({.role = "assistant", .content = left_out ? std::string() : leg.answer.take()});
        send(TurnEvent::HistoryUpdated{std::move(request_.history), left_out});
        // Comes last, after the history. usage() does not read the request, whose history has been
        // moved away by now.
        send(TurnEvent::Finished{usage()});
    }

    records::UsageView usage() const {
        auto ms = [&](Clock::time_point at) {
            return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(at - start_).count());
        };
        records::UsageView usage;
        usage.prompt_tokens = totals_.prompt_tokens;
        usage.completion_tokens = totals_.completion_tokens;
        usage.cached_tokens = totals_.cached_tokens;
        // At least 1, even if the relay sent no usage report.
        usage.legs = std::max<std::uint32_t>(1, totals_.usage_count);
        usage.route_reason = totals_.route_reason;
        usage.tool_calls = state_.tool_calls;
        usage.model = totals_.routed_model;
        usage.context_used_pct = 0;
        usage.files_changed = static_cast<std::uint32_t>(state_.changed_files.size());
        usage.diff_adds = state_.diff_adds;
        usage.diff_dels = state_.diff_dels;
        usage.commands_executed = state_.commands_executed;
        // 0 means that no token came at all.
        usage.time_to_first_token_ms = totals_.first_token ? ms(*totals_.first_token) : 0;
        usage.total_ms = ms(Clock::now());
        usage.budget_capped = totals_.budget_capped;
        return usage;
    }

    // Must stay above approvals_ and out_: members are built in the order they are declared, and
    // the constructor makes both from this one.
    TurnRequest request_;
    const TurnServices& services_;
    const TurnEventSender& events_;
    std::string base_;
    std::string device_id_;
    Clock::time_point start_{};
    bool model_is_automatic_ = false;
    DispatchState state_;
    ApprovalContext approvals_;
    Totals totals_;
    std::uint64_t changes_at_leg_end_ = 0;
    std::uint64_t streak_ = 0;
    std::uint32_t empty_retries_ = 0;
    std::uint32_t reasks_ = 0;
    bool fallback_in_use_ = false;
    std::uint32_t text_call_number_ = 0;
    // Filled by take_text_call and emptied by the next run_round; left filled, the same calls
    // would run again.
    std::optional<std::vector<records::WireToolCall>> pending_calls_;
    StreamOut out_;
};

} // namespace

// Blocks until the turn is over. The request is taken by value, so the caller learns of history
// changes through HistoryUpdated events.
void run_turn(TurnRequest request, const TurnServices& services, const TurnEventSender& events) {
    TurnRun(std::move(request), services, events).run();
}

} // namespace qov::agent::turn
