// app/src/agent/ui/panel/panel.cpp
#include "app/src/agent/ui/panel/panel.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <variant>

#include "imgui_internal.h"

#include "app/src/agent/relay/account.hpp"
#include "app/src/agent/session/actions.hpp"
#include "app/src/agent/session/session_services.hpp"
#include "app/src/agent/session/session_store.hpp"
#include "app/src/agent/session/submit.hpp"
#include "app/src/agent/ui/input/attachment_row.hpp"
#include "app/src/agent/ui/panel/details.hpp"
#include "app/src/agent/ui/panel/footer.hpp"
#include "app/src/agent/ui/input/input.hpp"
#include "app/src/agent/ui/input/input_popups.hpp"
#include "app/src/agent/ui/panel/landing.hpp"
#include "app/src/agent/ui/panel/plan_panel.hpp"
#include "app/src/agent/ui/panel/spawn_card.hpp"
#include "app/src/agent/ui/transcript/card_text.hpp"
#include "app/src/agent/ui/transcript/transcript.hpp"
#include "app/src/agent/ui_menu/model_menu.hpp"
#include "app/src/agent/ui_menu/model_menu_rows.hpp"
#include "app/src/agent/ui_menu/panel_colours.hpp"
#include "app/src/core/opener.hpp"

namespace qov::agent::ui::panel {
namespace {

using qov::ui::FontFamily;
using qov::ui::Frame;
using namespace ui_menu::colours;
using ui_menu::Look, ui_menu::draw_model_menu, ui_menu::light_palette, ui_menu::open_model_menu_state, ui_menu::scaled;
using namespace std::chrono_literals;

// Draws one frame of the agent panel and turns keys and clicks into changes on the session.
// draw_agent_panel paints the header, settles Ctrl+C, then picks one body: a bare area for an
// interactive run, the sign-in gate, or the normal view. The normal view applies its keys before
// measuring, so the layout already reflects what they changed, and then draws from the metrics and
// boxes. Deciding what a key means is kept apart from consuming it and acting on it. The session
// is the state shared by all steps, and many clicks just set a request flag on it.
ImVec2 v(float x, float y) { return ImVec2(x, y); }

ImVec2 extent(ImFont* font, float size, std::string_view text) {
    return font->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size());
}

// The given point is the middle of the text in both directions.
void text_centred(ImDrawList& d, ImFont* font, float size, ImVec2 centre, ImU32 ink, std::string_view text) {
    const ImVec2 e = extent(font, size, text);
    d.AddText(font, size, v(centre.x - e.x / 2, centre.y - e.y / 2), ink, text.data(), text.data() + text.size());
}

void text_left(ImDrawList& d, ImFont* font, float size, float x, float cy, ImU32 ink, std::string_view text) {
    d.AddText(font, size, v(x, cy - extent(font, size, text).y / 2), ink, text.data(), text.data() + text.size());
}

// The inner corners sit on the diagonals at 38% of the radius, and 0.7071 turns that distance into
// equal x and y offsets. For r = 4.6, k is about 1.24.
void paint_star(ImDrawList& d, ImVec2 c, float r, ImU32 ink) {
    const float k = 0.38f * r * 0.7071f;
    const ImVec2 points[8]{v(c.x, c.y - r), v(c.x + k, c.y - k), v(c.x + r, c.y), v(c.x + k, c.y + k),
                           v(c.x, c.y + r), v(c.x - k, c.y + k), v(c.x - r, c.y), v(c.x - k, c.y - k)};
    // A fan from the centre: the outline is not convex.
    for (int i = 0; i < 8; ++i) d.AddTriangleFilled(c, points[i], points[(i + 1) % 8], ink);
}

// `hovered` is overwritten by each call, so a caller that reuses one variable must read it before
// the next area. Nothing is painted here, which lets the caller pick its colours from this frame's
// hover state.
bool click_area(Frame& f, const char* id, ImVec2 min, ImVec2 max, bool& hovered) {
    ImGui::SetCursorScreenPos(min);
    // ImGui asserts on a zero-sized button, so an empty area still gets one pixel.
    const bool clicked = ImGui::InvisibleButton(id, v(std::max(max.x - min.x, 1.0f), std::max(max.y - min.y, 1.0f)));
    hovered = ImGui::IsItemHovered();
    if (hovered) f.set_cursor(::qov::ui::CursorIcon::PointingHand);
    return clicked;
}

// The header reports its clicks without acting on them; what Esc means depends on whether the
// session is busy, which draw_agent_panel checks.
struct HeaderClicks {
    bool esc = false;
    bool info = false;
};

HeaderClicks draw_header(Frame& f, const session::AgentSession& session, const Box& full, float reserve) {
    ImDrawList& d = *ImGui::GetWindowDrawList();
    d.AddRectFilled(v(full.left, full.top), v(full.right, full.top + kHeaderHeight), kHeaderFill(light_palette()));
    d.AddLine(v(full.left, full.top + kHeaderHeight), v(full.right, full.top + kHeaderHeight), kBorder(light_palette()));
    // The fill and border span the full width, but the pieces are laid out in what is left after
    // the reserve. The maximum keeps the box from inverting when the reserve exceeds the panel.
    const Box r{full.left, full.top, std::max(full.left, full.right - reserve), full.bottom};
    ImFont* title_font = f.font(FontFamily::Proportional, 12.5f);
    // Measured with the same font and size as the title is drawn in; otherwise the layout's room
    // would not match the text.
    const HeaderLayout layout = agent_header_layout(r, extent(title_font, 12.5f, session.title).x);
    HeaderClicks out;
    bool hovered = false;
    const float cy = r.top + 17;
    // Submitted before the arrow is drawn, because the arrow's colour depends on the hover result.
    out.esc = click_area(f, "agent_esc", v(layout.esc.left, layout.esc.top), v(layout.esc.right, layout.esc.bottom), hovered);
    text_left(d, f.font(FontFamily::Proportional, 13), 13, r.left + 12, cy,
              hovered ? kText(light_palette()) : kWeakText(light_palette()), "←");
    d.AddRect(v(r.left + 30, cy - 8), v(r.left + 62, cy + 8), kCapBorder(light_palette()), 4);
    text_centred(d, f.font(FontFamily::Proportional, 9.5f), 9.5f, v(r.left + 46, cy), kText(light_palette()), "ESC");
    if (layout.esc_label)
        text_left(d, f.font(FontFamily::Proportional, 11.5f), 11.5f, r.left + 68, cy,
                  scaled(kWeakText(light_palette()), 0.85f), "for terminal");

    if (layout.title) {
        // When the whole title fits, the room equals its measured width and nothing is cut; a
        // smaller room shortens its end.
        const std::string title = transcript::elide_end(
            session.title, [&](std::string_view t) { return extent(title_font, 12.5f, t).x; }, layout.title_room);
        // The 14 and 4.6 repeat the star's lead and radius in the header layout, which reserves
        // space for them. Change them together.
        paint_star(d, v(layout.title_start - 14, cy), 4.6f, kAccent(light_palette()));
        text_left(d, title_font, 12.5f, layout.title_start, cy, kText(light_palette()), title);
    }

    if (layout.marks) {
        // The marks' positions are fixed offsets from the right edge and stay inside the box the
        // layout reserved, from 54 to 18 px before it.
        for (float dy : {-4.0f, 0.0f, 4.0f}) d.AddCircleFilled(v(r.right - 22, cy + dy), 1.4f, kWeakText(light_palette()));
        d.AddLine(v(r.right - 52, cy - 4), v(r.right - 44, cy - 4), kWeakText(light_palette()), 1.2f);
        d.AddLine(v(r.right - 52, cy + 4), v(r.right - 44, cy + 4), kWeakText(light_palette()), 1.2f);
    }
    const Box& info = layout.info;
    // `hovered` now describes the info button; the Esc area's result has already been used.
    out.info = click_area(f, "agent_info", v(info.left, info.top), v(info.right, info.bottom), hovered);
    const ImU32 info_ink = hovered ? kText(light_palette()) : kWeakText(light_palette());
    const ImVec2 info_centre((info.left + info.right) / 2, cy);
    d.AddCircle(info_centre, 6.5f, info_ink, 0, 1.2f);
    text_centred(d, f.font(FontFamily::Proportional, 9), 9, info_centre, info_ink, "i");
    return out;
}

// The body while the relay asks for sign-in.
void draw_signin_gate(Frame& f, session::AgentSession& session, const Box& body) {
    ImDrawList& d = *ImGui::GetWindowDrawList();
    d.AddRectFilled(v(body.left, body.top), v(body.right, body.bottom), kPanel(light_palette()));
    const float w = std::min(body.width() - 40, 360.0f);
    const float x = (body.left + body.right) / 2 - w / 2;
    float y = (body.top + body.bottom) / 2 - 78 + 8;
    const float cx = x + w / 2;
    ImFont* heading = f.font(FontFamily::Proportional, 15);
    text_centred(d, heading, 15, v(cx, y + 9), kText(light_palette()), "🔒  Sign in to continue");
    y += 18 + 6;
    text_centred(d, f.font(FontFamily::Proportional, 12), 12, v(cx, y + 8), kWeakText(light_palette()),
                 "Sign in to your Qov account to use the hosted agent.");
    y += 16 + 14;
    bool hovered = false;
    // Only a flag is set, so drawing the gate does not start the sign-in itself.
    if (click_area(f, "agent_signin", v(cx - 75, y), v(cx + 75, y + 32), hovered)) session.signin_requested = true;
    d.AddRectFilled(v(cx - 75, y), v(cx + 75, y + 32),
                    hovered ? scaled(kAccent(light_palette()), 0.9f) : kAccent(light_palette()), 6);
    text_centred(d, f.font(FontFamily::Proportional, 12), 12, v(cx, y + 16), kPanel(light_palette()), "Sign in");
    y += 32 + 8;
    ImFont* back_font = f.font(FontFamily::Proportional, 11.5f);
    const ImVec2 back = extent(back_font, 11.5f, "Back to conversation");
    // Clears the gate for the next frame; this one has already chosen the gate as its body and
    // finishes drawing it.
    if (click_area(f, "agent_signin_back", v(cx - back.x / 2, y), v(cx + back.x / 2, y + back.y), hovered))
        session.signin_gate = false;
    text_centred(d, back_font, 11.5f, v(cx, y + back.y / 2),
                 hovered ? kText(light_palette()) : kWeakText(light_palette()), "Back to conversation");
}

// Only looks at the events and leaves them in place, so the caller can decide who gets Ctrl+C
// before take_copy removes it.
bool has_copy(Frame& f) {
    const auto& events = f.events();
    return std::any_of(events.begin(), events.end(),
                       [](const ::qov::ui::InputEvent& e) { return e.kind == ::qov::ui::InputEvent::Kind::Copy; });
}

// True when a copy command was there; it is then used up and later readers do not see it.
bool take_copy(Frame& f) { return f.consume_command(::qov::ui::InputEvent::Kind::Copy).has_value(); }

// Ctrl+C over selected text only copies it.
bool field_has_selection() {
    // An ID of 0 means no active item. ImGui returns a state only when the active item is a text
    // field, so a held button also counts as no selection.
    const ImGuiID active = ImGui::GetActiveID();
    const ImGuiInputTextState* field = active != 0 ? ImGui::GetInputTextState(active) : nullptr;
    return field != nullptr && field->HasSelection();
}

// The result of the view keys; false when the view is to be left.
bool apply_view_keys(Frame& f, session::AgentSession& session, bool focused, bool field_focused, bool field_has_text) {
    using ::qov::ui::kNoModifiers;
    // A snapshot filled by position, so the values must keep the order of the struct's fields. Any
    // open menu, picker, slash list or ImGui popup counts as an open menu, and text counts as
    // typed if either the active field or the session's input has some.
    ViewKeyState state{focused,
                       session.pending_spawn.has_value(),
                       session.approval_reply.has_value(),
                       session.leave_requested,
                       session.model_menu.has_value() || session.input_popup != 0 || session.history_picker.open ||
                           !input::agent_slash_rows(session, focused).empty() ||
                           ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel),
                       field_focused,
                       session.compose_open,
                       field_has_text || session.input.find_first_not_of(" \t\r\n") != std::string::npos};
    ViewKeyPresses keys;
    // Without focus the presses stay false, so another pane's keys cannot answer this session's
    // requests.
    if (focused) {
        keys.enter = input::pressed_exact(f, kNoModifiers, ImGuiKey_Enter) || input::pressed_exact(f, kNoModifiers, ImGuiKey_KeypadEnter);
        keys.esc = input::pressed_exact(f, kNoModifiers, ImGuiKey_Escape);
        // take_copy stands last because it uses up the event: the other conditions must hold
        // first, or a Ctrl+C meant for something else would be lost.
        keys.copy = state.spawn_pending && !state.menu_open && !field_has_selection() && take_copy(f);
    }
    // The decision is made from the snapshot; the code below then consumes the key for the cases
    // that use it. A press nobody claims stays for the input drawn later.
    const ViewKey key = choose_view_key(state, keys);
    auto consume_enter = [&] {
        // The two Enter keys count as one press; the keypad key is consumed only when the main one
        // was not.
        if (!input::consume_exact(f, kNoModifiers, ImGuiKey_Enter)) input::consume_exact(f, kNoModifiers, ImGuiKey_KeypadEnter);
    };
    auto consume_esc = [&] { input::consume_exact(f, kNoModifiers, ImGuiKey_Escape); };
    if (state.spawn_pending && focused && !state.menu_open) {
        // Esc belongs to the request while it is shown; Enter too, unless it
        // sends the text typed.
        if (keys.enter && !state.text_typed) consume_enter();
        // The spawn answers below therefore need no consuming of their own.
        if (keys.esc) consume_esc();
    }
    switch (key) {
    case ViewKey::AcceptSpawn: session::accept_spawn_request(session); break;
    case ViewKey::RejectSpawn: session::reject_spawn_request(session); break;
    case ViewKey::AllowApproval:
        // Consumed so that the input, drawn later in the frame, does not also react to the Enter
        // that answered the approval.
        consume_enter();
        session::answer_approval(session, session.approval_card, agent::turn::ApprovalDecision::AllowOnce);
        break;
    case ViewKey::DenyApproval:
        consume_esc();
        session::answer_approval(session, session.approval_card, agent::turn::ApprovalDecision::Deny);
        break;
    case ViewKey::ReleaseField:
        // The field would put back the text it held when it took the keys.
        consume_esc();
        ImGui::ClearActiveID();
        session.input_left_by_escape = true;
        break;
    case ViewKey::Leave:
        // Leaving can also come from a request flag, with no Esc pressed and nothing to consume.
        if (keys.esc) consume_esc();
        // Cleared before acting, or the same request would make the view leave again the next time
        // it is shown.
        session.leave_requested = false;
        // A running turn is not abandoned: the session is flagged for the background, and the
        // result still says to keep the view.
        if (session.busy) {
            session.background_view = true;
            return true;
        }
        return false;
    case ViewKey::CloseMenu:
        // The model menu closes itself on Esc, and the input its slash menu and
        // history picker; the directory picker closes here.
        if (keys.esc && !session.model_menu && session.input_popup != 0) {
            consume_esc();
            session.input_popup = 0;
        }
        break;
    case ViewKey::None: break;
    }
    return true;
}

void take_attachment_results(Frame& f, session::AgentSession& session) {
    // Without a receiver no batch is awaited, so the function costs nothing in an ordinary frame.
    if (!session.attach_results) return;
    platform::RecvResult<agent::attachments::AttachBatch> got = session.attach_results->try_recv();
    if (got.status == platform::RecvStatus::Empty) {
        // Nothing has arrived yet. Another frame is asked for, so the result is picked up even
        // when there is no user input.
        f.request_repaint_after(150ms);
        return;
    }
    // Dropped before the status is examined, so a channel that ended without a value also stops
    // the polling. The received batch is already held in `got`.
    session.attach_results.reset();
    if (got.status != platform::RecvStatus::Value || !got.value) return;
    // The batch is moved into the session's attachments, and the returned note tells the user how
    // that went.
    const agent::attachments::AttachNote note = agent::attachments::take_attach_batch(session.attachments, std::move(*got.value));
    input::set_input_note(session, note.warning ? session::NoteKind::Warning : session::NoteKind::Information, note.text);
}

// Key caps are shown only if at least this much width is left for the follow-up text.
constexpr float kMinBannerText = 80;

// Dereferences the follow-up without testing it, so the caller must have checked that there is
// one.
void draw_follow_up_banner(Frame& f, session::AgentSession& session, const Box& region, const std::string& cwd) {
    const ImVec2 min(region.left + 16, region.top + 2), max(region.right - 16, region.bottom - 2);
    bool hovered = false;
    const bool clicked = click_area(f, "follow_up_banner", min, max, hovered);
    if (hovered) ImGui::SetTooltip("Send this follow-up");
    ImDrawList& d = *ImGui::GetWindowDrawList();
    d.AddRectFilled(min, max, hovered ? kHoverFill(light_palette()) : kCardFill(light_palette()), 6);
    d.AddRect(min, max, kBorder(light_palette()), 6);
    const float cy = (min.y + max.y) / 2;
    paint_star(d, v(min.x + 16, cy), 4.2f, kAccent(light_palette()));
    ImFont* cap = f.font(FontFamily::Proportional, 10);
    constexpr std::string_view kKeys[] = {"↵", "Alt", "Shift"};
    float caps_width = 0;
    // Each cap takes its text plus 10 px of padding and a 4 px gap, the same amounts the drawing
    // loop steps by.
    for (std::string_view key : kKeys) caps_width += extent(cap, 10, key).x + 10 + 4;
    // A narrow banner keeps its text and gives up the key caps first.
    const float text_left_edge = min.x + 30, caps_left = max.x - 10 - caps_width;
    // For a region 240 wide with caps 90 wide, the text starts at 46 and the caps at 124, leaving
    // 70 px. That is under 80, so the caps go and the text gets 168 px.
    const bool show_caps = caps_left - 8 - text_left_edge >= kMinBannerText;
    ImFont* text_font = f.font(FontFamily::Proportional, 11.5f);
    const std::string text = transcript::elide_end(
        *session.follow_up, [&](std::string_view t) { return extent(text_font, 11.5f, t).x; },
        (show_caps ? caps_left - 8 : max.x - 10) - text_left_edge);
    text_left(d, text_font, 11.5f, text_left_edge, cy, kText(light_palette()), text);
    // The caps are placed from the right edge leftwards, so the first key in the array ends up
    // rightmost.
    float right = max.x - 10;
    for (std::string_view key : kKeys) {
        if (!show_caps) break;
        const float w = extent(cap, 10, key).x + 10;
        d.AddRect(v(right - w, cy - 8), v(right, cy + 8), kCapBorder(light_palette()), 3);
        text_centred(d, cap, 10, v(right - w / 2, cy), kWeakText(light_palette()), key);
        right -= w + 4;
    }
    // A click during a running turn is ignored and the follow-up is kept.
    if (clicked && !session.busy) {
        std::string text = std::move(*session.follow_up);
        // Moved out and cleared before submitting, so a follow-up stored during the submit would
        // not be wiped afterwards.
        session.follow_up.reset();
        session::submit_prompt(session, std::move(text), cwd);
    }
}

::qov::ui::Rect rect_of(const Box& box) { return {ImVec2(box.left, box.top), ImVec2(box.right, box.bottom)}; }

// The session's parsed answers, made on the panel's first draw.
markdown_view::MarkdownCache& markdown_cache(session::AgentSession& session) {
    // Created on demand and kept by the session, so parsed answers last from frame to frame. The
    // returned reference is good while the session holds the cache.
    if (!session.markdown_cache) session.markdown_cache = std::make_shared<markdown_view::MarkdownCache>();
    return *session.markdown_cache;
}

void apply_card_answers(session::AgentSession& session, const transcript::CardAnswers& answers) {
    // The index names the item the answer belongs to, which need not be the session's current
    // approval card.
    if (answers.approval) {
        // The cast relies on the card's decision numbers matching the enum's values.
        session::answer_approval(session, answers.approval->item_index,
                        static_cast<agent::turn::ApprovalDecision>(answers.approval->decision));
    }
    if (answers.question) answer_question(session, answers.question->item_index, answers.question->text);
}

// Pane and conversation: a new conversation in the pane starts with nothing
// of the previous one's cards and pictures.
std::uint64_t view_key(const session::AgentSession& session) { return session.pane_id << 32 ^ session.view_serial; }

// The pictures this pane drew for its conversation, freed once the pane
// shows another.
struct DrawnPictures {
    std::uint64_t view_key = 0;
    // How many items have been scanned for pictures, so that later frames look just at new ones.
    std::size_t items_seen = 0;
    // The keys of the pictures' textures, needed to free them after the items themselves are gone.
    std::vector<std::string> textures;
};

void forget_pictures_of_closed_conversations(Frame& f, const session::AgentSession& session) {
    // Looked up inside the pane's pushed ID, so every pane has its own record that lasts between
    // frames.
    DrawnPictures& drawn = f.memory<DrawnPictures>(ImGui::GetID("agent_pictures"));
    const std::uint64_t key = view_key(session);
    // A list shorter than what was scanned means items were removed, and the saved position no
    // longer points at the first new one.
    if (drawn.view_key != key || session.items.size() < drawn.items_seen) {
        // Textures are freed only for a different view. After a mere shrink the key is the same,
        // and the scan below records the remaining pictures again.
        if (drawn.view_key != key)
            for (const std::string& texture : drawn.textures) f.forget_texture(texture);
        drawn = DrawnPictures{key, 0, {}};
    }
    // With 3 items seen and 5 present, this visits indices 3 and 4. The texture key combines the
    // view, the item's index and the picture's index within it.
    for (std::size_t i = drawn.items_seen; i < session.items.size(); ++i)
        if (const auto* images = std::get_if<records::ChatItem::Images>(&session.items[i].value))
            for (std::size_t j = 0; j < images->thumbs.size(); ++j) drawn.textures.push_back(transcript::thumbnail_texture_key(key, i, j));
    drawn.items_seen = session.items.size();
}

// While the saved conversation is read: its title and a pulse of dots,
// centred where the transcript goes.
void draw_opening_state(Frame& f, const session::AgentSession& session, const Box& region) {
    // Cycles through 0 to 3 dots, three steps a second: at 1.0 s there are 3 dots, at 1.4 s the
    // count is 4 % 4 = 0.
    const int dots = static_cast<int>(f.time() * 3) % 4;
    const std::string title = "Opening “" + session.title + "”" + std::string(static_cast<std::size_t>(dots), '.');
    const std::string hint = "Reading the saved conversation — you can type meanwhile.";
    ImDrawList& d = *ImGui::GetWindowDrawList();
    const ImVec2 title_size = f.text_extent(qov::ui::FontFamily::Proportional, 14, title);
    const ImVec2 hint_size = f.text_extent(qov::ui::FontFamily::Proportional, 11.5f, hint);
    const float middle = (region.top + region.bottom) / 2;
    // Centred, but at least 16 px from the left edge, so a title that is too long loses its end
    // rather than its beginning to the clip.
    const float left = region.left + std::max(16.0f, (region.width() - title_size.x) / 2);
    d.PushClipRect(v(region.left, region.top), v(region.right, region.bottom), true);
    d.AddText(f.font(qov::ui::FontFamily::Proportional, 14), 14, v(left, middle - title_size.y - 4),
              ui_menu::colours::kText(light_palette()), title.c_str());
    d.AddText(f.font(qov::ui::FontFamily::Proportional, 11.5f), 11.5f,
              v(region.left + std::max(16.0f, (region.width() - hint_size.x) / 2), middle + 4),
              ui_menu::colours::kWeakText(light_palette()), hint.c_str());
    d.PopClipRect();
    // Keeps the dots moving without input; 150 ms is shorter than one dot step, so none is
    // skipped.
    f.request_repaint_after(std::chrono::milliseconds(150));
}

void draw_transcript_area(Frame& f, session::AgentSession& session, const Box& region) {
    ImGui::SetCursorScreenPos(v(region.left, region.top));
    // Runs before the transcript is drawn, so a changed conversation has released the old pictures
    // by then.
    forget_pictures_of_closed_conversations(f, session);
    const bool has_tools = std::any_of(session.items.begin(), session.items.end(), [](const records::ChatItem& item) {
        return std::holds_alternative<records::ChatItem::Tool>(item.value);
    });
    // Filled by position, so the order must follow the struct's fields. The memories flag is
    // passed by address and can be changed from inside the transcript.
    transcript::TranscriptInput input{session.items,
                          markdown_cache(session),
                          view_key(session),
                          has_tools,
                          session.memories_added,
                          Look{light_palette(), session::session_settings(session)->font_size},
                          session.memories,
                          &session.memories_open};
    // The selection is stored under the view key, the same one draw_agent_panel uses when Ctrl+C
    // copies selected text.
    input.selection = &transcript::transcript_selection(f, view_key(session));
    input.offers_review = session::session_host(session) == nullptr;
    // The scroll flags go in as a copy and are written back after drawing, since the transcript
    // may change them.
    transcript::TranscriptScroll scroll{session.scroll_to_end, session.follow_latest, session.jump_pending};
    const transcript::TranscriptOutput out =
        draw_transcript(f, v(std::max(region.width(), 1.0f), std::max(region.height(), 1.0f)), input, scroll);
    session.scroll_to_end = scroll.scroll_to_end;
    session.follow_latest = scroll.follow_latest;
    session.jump_pending = scroll.jump_pending;
    // Answers are applied once drawing is done, so the items do not change while the transcript is
    // reading them.
    apply_card_answers(session, out.answers);
    for (const transcript::TranscriptRequest& request : out.requests) {
        if (request.kind == transcript::TranscriptRequest::Kind::Toast) {
            session::notify_user(session.services, request.text);
        } else if (request.kind == transcript::TranscriptRequest::Kind::OpenPath) core::open_with_system_opener(request.text);
        else if (request.kind == transcript::TranscriptRequest::Kind::OpenReview) session.open_review_requested = true;
        else if (request.kind == transcript::TranscriptRequest::Kind::OpenPermissions) session.open_permissions_requested = true;
        else if (request.kind == transcript::TranscriptRequest::Kind::SaveConversation) session::save_session(session);
        else if (request.kind == transcript::TranscriptRequest::Kind::ScrollToEnd) {
            // Set after the write-back above, which would otherwise overwrite it. This frame's
            // transcript is already drawn, so a repaint is needed to show the scroll.
            session.scroll_to_end = true;
            f.request_repaint();
        }
    }
}

PanelMetrics panel_metrics(Frame& f, const session::AgentSession& session, const Box& rect, bool compose_open) {
    PanelMetrics m;
    m.top = rect.top + kHeaderHeight;
    const bool has_text = session.input.find_first_not_of(" \t\r\n") != std::string::npos;
    // The hint row takes space only when idle with something other than blanks typed; otherwise
    // its height is 0.
    m.hint_h = !session.busy && has_text ? input::kHintHeight : 0;
    m.strip_h = input::attachment_strip_height(f, session, rect.width());
    // Needs the hint and strip heights set above, because the cap on the input subtracts them. The
    // text height comes from the session, as last measured, and not from this frame's drawing.
    m.input_h = agent_input_height(rect, compose_open, session.input_height, input::input_row_height(f), m.hint_h, m.strip_h);
    // A height of 0 is how the layout learns that there is no banner; the card works the same way.
    m.banner_h = !session.busy && session.follow_up ? kBannerHeight : 0;
    m.card_h = session.pending_spawn ? kCardHeight : 0;
    m.plan_wanted = session.plan.has_value();
    m.details_wanted = session.worker;
    // With no items the landing page takes the transcript's place, and it then keeps the full
    // width.
    m.details_blocked = session.items.empty();
    return m;
}

PanelResult draw_normal_body(Frame& f, session::AgentSession& session, const Box& rect, const std::string& cwd,
                             const std::optional<std::string>& branch, bool focused) {
    PanelResult out;
    const ImGuiID active = ImGui::GetActiveID();
    const ImGuiInputTextState* field = active != 0 ? ImGui::GetInputTextState(active) : nullptr;
    // Comes before measuring, so a request answered by key no longer takes up space in this
    // frame's layout.
    out.keep_view = apply_view_keys(f, session, focused, field != nullptr, field != nullptr && field->CurLenA > 0);
    take_attachment_results(f, session);
    // The keyboard way to send the follow-up, with the same move, clear and submit as a click. It
    // also works when the banner had no room to be shown.
    if (focused && !session.busy && session.follow_up &&
        f.consume_key(::qov::ui::Modifiers{false, true, true}, ImGuiKey_Enter)) {
        std::string text = std::move(*session.follow_up);
        session.follow_up.reset();
        session::submit_prompt(session, std::move(text), cwd);
    }
    // Must precede the plan panel and the transcript, which both use this cache.
    markdown_view::begin_markdown_frame(markdown_cache(session));
    input::clear_stale_input_note(session);
    const PanelMetrics m = panel_metrics(f, session, rect, session.compose_open);
    const PanelLayout layout = agent_panel_layout(rect, m);
    // The request is tested again besides the box, because the box was computed earlier and the
    // drawing code dereferences the value.
    if (layout.banner && session.follow_up) draw_follow_up_banner(f, session, *layout.banner, cwd);
    if (layout.card && session.pending_spawn) draw_spawn_card(f, session, rect_of(*layout.card), light_palette());
    if (layout.plan && session.plan) {
        draw_plan_panel(f, session, markdown_cache(session), rect_of(*layout.plan), light_palette());
    }
    if (layout.details) draw_run_details(f, session, rect_of(*layout.details), cwd, light_palette());
    // Tested before the empty case: a conversation still being read may have no items yet and
    // would otherwise show the landing page.
    if (session::is_opening(session)) {
        draw_opening_state(f, session, layout.transcript);
    } else if (session.items.empty()) {
        // The menu state is stored here and drawn further down in the same frame.
        if (draw_landing_page(f, session, layout.transcript).open_model_menu)
            session.model_menu = open_model_menu_state(session);
    } else {
        draw_transcript_area(f, session, layout.transcript);
    }
    const float end = layout.transcript_end;
    input::InputRegion input;
    // The rows are stacked downward with the same heights the layout subtracted from the bottom.
    // With bottom 600, status 30, input 52, chips 32 and no hint or strip, the status starts at
    // 486, the box fills 516 to 568 and the chips end at 600.
    const float hint_top = end + m.status_h;
    input.hint = rect_of(Box{rect.left, hint_top, rect.right, hint_top + m.hint_h});
    input.strip = rect_of(Box{rect.left, input.hint.max.y, rect.right, input.hint.max.y + m.strip_h});
    input.box = rect_of(Box{rect.left, input.strip.max.y, rect.right, input.strip.max.y + m.input_h});
    input.chips = rect_of(Box{rect.left, input.box.max.y, rect.right, input.box.max.y + m.chips_h});
    input::draw_agent_input(f, session, cwd, branch, input, focused);
    draw_agent_footer(f, session, layout.status);
    // Drawn last so that it lies over the other pieces, and given the input box's top edge as its
    // reference.
    if (session.model_menu) draw_model_menu(f, session, rect_of(rect), input.box.min.y, light_palette());
    // Saved after everything is drawn, so changes made by this frame's clicks are included.
    if (!out.keep_view) session::save_session(session);
    return out;
}

} // namespace

// Has no side effects; the order of the tests is the order of precedence. An open menu comes
// first, then a spawn request, an approval, a request to leave and last a plain Esc.
ViewKey choose_view_key(const ViewKeyState& s, const ViewKeyPresses& k) {
    // Without focus no key counts, but a leave requested by a click or by other code is still
    // honoured.
    if (!s.focused) return s.leave_requested ? ViewKey::Leave : ViewKey::None;
    // The topmost menu or popup takes Enter and Esc first.
    if (s.menu_open && (k.enter || k.esc)) return k.esc ? ViewKey::CloseMenu : ViewKey::None;
    // Enter sends or edits typed text; only an empty input answers by key.
    const bool answer_enter = k.enter && !s.text_typed;
    if (s.spawn_pending && answer_enter) return ViewKey::AcceptSpawn;
    // Ctrl+C rejects just as Esc does. Typed text does not block a rejection, while it does block
    // accepting by Enter.
    if (s.spawn_pending && (k.esc || k.copy)) return ViewKey::RejectSpawn;
    if (!s.spawn_pending && s.approval_pending && answer_enter) return ViewKey::AllowApproval;
    if (!s.spawn_pending && s.approval_pending && k.esc) return ViewKey::DenyApproval;
    // Follows the answers, so a key that answers a request is handled first; the flag stays set
    // and is acted on in a later frame.
    if (s.leave_requested) return ViewKey::Leave;
    if (!k.esc || s.spawn_pending) return ViewKey::None;
    // The compose box closes itself on Esc.
    if (s.compose_open) return ViewKey::None;
    // Esc works in two stages: the first press takes the keyboard from the text field, the next
    // one leaves.
    return s.field_focused ? ViewKey::ReleaseField : ViewKey::Leave;
}

PanelResult draw_agent_panel(session::AgentSession& session, Frame& f, const Box& rect, const std::string& cwd,
                             std::optional<std::string> branch, bool focused, float header_reserve) {
    PanelResult out;
    // Returns before the ID is pushed, which keeps ImGui's ID stack balanced for a hidden or
    // collapsed panel.
    if (rect.width() <= 0 || rect.height() <= 0) return out;
    // The item names inside are fixed strings, so the pane's number keeps two panels on one screen
    // apart. It also separates what is remembered between frames by ID.
    ImGui::PushID(("agent_panel_" + std::to_string(session.pane_id)).c_str());
    // About once a minute while an agent view is on screen.
    relay::refresh_account_async();
    // These shortcuts act on a running turn; when the session is idle the keys are left
    // unconsumed.
    if (focused && session.busy) {
        if (f.consume_key(::qov::ui::kCtrlShift, ImGuiKey_I)) fast_forward_turn(session);
        if (f.consume_key(::qov::ui::kCtrlShift, ImGuiKey_J)) session.background_view = true;
    }
    ImDrawList& d = *ImGui::GetWindowDrawList();
    d.AddRectFilled(v(rect.left, rect.top), v(rect.right, rect.bottom), kPanel(light_palette()));
    const HeaderClicks header = draw_header(f, session, rect, header_reserve);
    if (header.esc) {
        // Leaving during a turn sends the session to the background instead of closing the view.
        if (session.busy) {
            session.background_view = true;
        } else {
            out.keep_view = false;
        }
    }
    if (header.info) session.details_requested = true;
    // Text selected in the transcript is what Ctrl+C copies, before it stops anything.
    if (focused && !field_has_selection()) {
        // A copy made here uses up the key press, so the interrupt test below no longer finds it.
        qov::ui::KeptSelection& selection = transcript::transcript_selection(f, view_key(session));
        qov::ui::copy_selection_on_key(f, selection.selection, true, [&] { return selection.text(); });
    }
    // Only looks at the event, since the branches below decide whether to consume it. A selection
    // in a text field leaves Ctrl+C to that field.
    if (focused && has_copy(f) && !field_has_selection()) {
        // A shell run comes before the agent's turn. The panel does not stop it, but reports the
        // interrupt to the caller.
        if (session.shell_run) {
            out.interrupts_shell_run = true;
            // A pending spawn request still reads the same Ctrl+C as its rejection.
            if (!session.pending_spawn) take_copy(f);
        } else if (session.busy && !session.pending_spawn && !session.model_menu) {
            // The Stop chip's key.
            take_copy(f);
            // Reached only with no spawn request and no model menu open, so Ctrl+C does not stop
            // the turn behind either of them.
            session::stop_turn(session);
        }
    }
    const Box body{rect.left, rect.top + kHeaderHeight + 1, rect.right, rect.bottom};
    // Nothing is drawn below the header; the caller receives the area for the run's own output.
    if (session.interactive_run) {
        out.interactive_area = body;
    } else if (session.signin_gate) {
        draw_signin_gate(f, session, body);
    } else {
        // Gets the whole rectangle and not the body, because the metrics add the header's height
        // themselves.
        PanelResult normal = draw_normal_body(f, session, rect, cwd, branch, focused);
        // Either side can end the view: the header's Esc area or the keys handled in the body.
        out.keep_view = out.keep_view && normal.keep_view;
        // The body saves when it ends the view itself, so this covers the case where only the
        // header did and avoids saving twice.
        if (normal.keep_view && !out.keep_view) session::save_session(session);
    }
    ImGui::PopID();
    return out;
}

} // namespace qov::agent::ui::panel
