// app/src/markdown_view/links.cpp
#include "app/src/markdown_view/links.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "platform/curl/web_address.hpp"
#include "app/src/core/opener.hpp"
#include "app/src/widgets/theme.hpp"
#include "imgui_internal.h"
#include "platform/src/text.hpp"
#include "ui/src/text_selection.hpp"

namespace qov::markdown_view {
namespace {

// Prepares markdown text so that bare web addresses become links, and decides what happens when a
// link is clicked. linkify_text() first wraps bare addresses in angle brackets and then strips
// bold markers that enclose a single link. A click goes through route_clicked_link(), which
// refuses the address, opens it at once, or parks it in the frame's shared LinkPrompt. While an
// address is parked, hold_keys_for_link_confirm() takes the keys and show_link_confirm() draws the
// card, acts on the choice and hands back any status message.
constexpr std::size_t kLinkShownChars = 72;
// Head, ellipsis and tail come to 52 + 1 + 16 = 69 characters, so a shortened address stays within
// kLinkShownChars.
constexpr std::size_t kLinkHeadChars = 52;
constexpr std::size_t kLinkTailChars = 16;

bool is_blank_byte(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// The same test that route_link() applies, so linking and clicking agree on which addresses are
// acceptable.
bool is_accepted_url(std::string_view address) {
    return platform::check_web_address(address).problem == platform::WebAddressProblem::None;
}

// The position after the code span whose opening backtick run starts at
// `p`, or none when the run is never closed by a run of the same length.
std::optional<std::size_t> code_span_end(std::string_view text, std::size_t p) {
    // For "``a`b``" the run is 2. The single backtick at 3 does not match, the pair at 5 does, and
    // the result is 7.
    std::size_t run = 0;
    while (p + run < text.size() && text[p + run] == '`') ++run;
    for (std::size_t q = p + run; q < text.size();) {
        if (text[q] != '`') {
            ++q;
            continue;
        }
        std::size_t len = 0;
        while (q + len < text.size() && text[q + len] == '`') ++len;
        if (len == run) return q + len;
        // Steps over the whole run, so part of a longer run cannot pass for a closer: "`a``" has
        // none.
        q += len;
    }
    return std::nullopt;
}

// Scheme letters match in either case. The position must not exceed the text's length, or the
// unsigned subtraction would wrap.
bool starts_web_scheme(std::string_view text, std::size_t p) {
    auto has_prefix = [&](std::string_view prefix) {
        if (text.size() - p < prefix.size()) return false;
        for (std::size_t k = 0; k < prefix.size(); ++k) {
            const char c = text[p + k];
            if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != prefix[k]) return false;
        }
        return true;
    };
    return has_prefix("http://") || has_prefix("https://");
}

bool may_precede_address(char c) {
    return !(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '/' || c == ':' || c == '@');
}

// Bytes of non-ASCII characters do not end an address. The parameter is unsigned so that they do
// not compare as below 32.
bool ends_address(unsigned char c) {
    return c < 32 || c == ' ' || c == '"' || c == '<' || c == '>' || c == '\\' || c == '`';
}

// Drops sentence punctuation and unbalanced closing brackets from the end.
std::string_view trim_address_end(std::string_view candidate) {
    while (!candidate.empty()) {
        const char last = candidate.back();
        auto unbalanced = [&](char open, char close) {
            return std::count(candidate.begin(), candidate.end(), open) <
                   std::count(candidate.begin(), candidate.end(), close);
        };
        const bool drop = std::string_view("!'*,.:;?_~").find(last) != std::string_view::npos ||
                          (last == ')' && unbalanced('(', ')')) || (last == ']' && unbalanced('[', ']')) ||
                          (last == '}' && unbalanced('{', '}'));
        if (!drop) break;
        candidate.remove_suffix(1);
    }
    return candidate;
}

// The bytes a scan of the text stops at; it steps over any other at once.
using ByteSet = std::array<bool, 256>;
constexpr ByteSet byte_set(std::string_view bytes) {
    ByteSet set{};
    for (char c : bytes) set[static_cast<unsigned char>(c)] = true;
    return set;
}
// A start beyond the end is returned unchanged, which lets callers step two bytes past a backslash
// at the very end of the text.
std::size_t next_of(const ByteSet& set, std::string_view text, std::size_t from) {
    while (from < text.size() && !set[static_cast<unsigned char>(text[from])]) ++from;
    return from;
}

// Angle brackets, brackets, escapes, code spans and where a web address may start.
constexpr ByteSet kAddressStops = byte_set("<[\\`hH");

std::string link_bare_addresses(std::string_view text) {
    std::string out;
    // Text before cut has been written to out, and p is the scan position. Bytes between them are
    // copied only when an address is wrapped or the scan is over.
    std::size_t cut = 0, p = 0;
    while ((p = next_of(kAddressStops, text, p)) < text.size()) {
        const char c = text[p];
        if (c == '<') {
            std::size_t q = p + 1;
            while (q < text.size() && text[q] != '>' && !is_blank_byte(text[q])) ++q;
            p = q < text.size() && text[q] == '>' ? q + 1 : p + 1;
        } else if (c == '[') {
            // A complete link is skipped with its label and target, since wrapping an address
            // inside it would break it.
            p = find_link_end(text, p).value_or(p + 1);
        } else if (c == '\\') {
            p += 2;
        } else if (c == '`') {
            std::optional<std::size_t> end = code_span_end(text, p);
            // Without a closing run the scan stops, and the rest of the text is copied as it
            // stands.
            if (!end) break;
            p = *end;
        } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && starts_web_scheme(text, p) &&
                   (p == 0 || may_precede_address(text[p - 1]))) {
            std::size_t end = p;
            while (end < text.size() && !ends_address(static_cast<unsigned char>(text[end]))) ++end;
            std::string_view address = trim_address_end(text.substr(p, end - p));
            if (address.empty() || !is_accepted_url(address)) {
                ++p;
                continue;
            }
            out.append(text.substr(cut, p - cut)).append("<").append(address).append(">");
            cut = p = p + address.size();
        } else {
            ++p;
        }
    }
    // Wrapping an address moves cut past at least its scheme, so zero means that nothing was
    // changed.
    if (cut == 0) return std::string(text);
    out.append(text.substr(std::min(cut, text.size())));
    return out;
}

bool has_unicode_space(std::string_view s) {
    // These characters take several bytes each, which a byte-by-byte isspace() test does not
    // recognize, so they are searched for as whole strings.
    for (std::string_view space : {"\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005",
                                   "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F",
                                   "\u205F", "\u3000"})
        if (s.find(space) != std::string_view::npos) return true;
    return false;
}

// Accepts an angle-bracketed address or a bracketed link that fills the text completely. "[a](b)
// x" fails because its link ends at 6 while the text has 8 bytes.
bool is_single_link(std::string_view inner) {
    if (inner.size() >= 3 && inner.front() == '<' && inner.back() == '>') {
        std::string_view address = inner.substr(1, inner.size() - 2);
        const bool blank_free = std::none_of(address.begin(), address.end(),
                                             [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
        return blank_free && !has_unicode_space(address) && is_accepted_url(address);
    }
    return !inner.empty() && inner.front() == '[' && find_link_end(inner, 0) == inner.size();
}

// Escapes, code spans and emphasis markers.
constexpr ByteSet kBoldStops = byte_set("\\`*_");

std::string unbold_links(std::string_view text) {
    std::string out;
    std::size_t cut = 0, i = 0;
    while ((i = next_of(kBoldStops, text, i)) < text.size()) {
        const char c = text[i];
        if (c == '\\') {
            i += 2;
            continue;
        }
        if (c == '`') {
            std::optional<std::size_t> end = code_span_end(text, i);
            if (!end) break;
            i = *end;
            continue;
        }
        const bool opener = (c == '*' || c == '_') && i + 1 < text.size() && text[i + 1] == c;
        // Two markers need four bytes, so an opener nearer the end than that cannot have a closer.
        if (!opener || i + 3 >= text.size()) {
            ++i;
            continue;
        }
        // Looks for the next pair of the same marker, passing an escaped character together with
        // its backslash so that "\*" does not count towards a closer.
        std::size_t j = i + 2;
        while (j + 1 < text.size() && !(text[j] == c && text[j + 1] == c)) j += text[j] == '\\' ? 2 : 1;
        if (j + 1 >= text.size()) {
            ++i;
            continue;
        }
        std::string_view inner = platform::trim_ascii(text.substr(i + 2, j - i - 2));
        if (is_single_link(inner)) {
            out.append(text.substr(cut, i - cut)).append(inner);
            // Moves only when the markers were dropped. Otherwise the bold span stays in the
            // uncopied stretch and is later written whole, markers included.
            cut = j + 2;
        }
        i = j + 2;
    }
    if (cut == 0) return std::string(text);
    out.append(text.substr(std::min(cut, text.size())));
    return out;
}

// The matching closer of the bracket at `open`, backslashes escaping.
std::optional<std::size_t> matching_close(std::string_view text, std::size_t open, char open_c, char close_c) {
    // The bracket at open must be open_c, which brings the depth to 1. In "[a[b]c]" the inner
    // closer at 4 lowers it from 2 to 1, and the one at 6 reaches 0 and is returned.
    int depth = 0;
    for (std::size_t k = open; k < text.size(); ++k) {
        if (text[k] == '\\') {
            ++k;
        } else if (text[k] == open_c) {
            ++depth;
        } else if (text[k] == close_c && --depth == 0) {
            return k;
        }
    }
    return std::nullopt;
}

} // namespace

// The result is one past the link, 6 for "[a](b)". The second bracket must follow the first
// directly, so "[a]" alone or "[a] (b)" gives nothing.
std::optional<std::size_t> find_link_end(std::string_view text, std::size_t open) {
    std::optional<std::size_t> close = matching_close(text, open, '[', ']');
    if (!close || *close + 1 >= text.size()) return std::nullopt;
    const std::size_t next = *close + 1;
    std::optional<std::size_t> end = text[next] == '(' ? matching_close(text, next, '(', ')')
                                     : text[next] == '[' ? matching_close(text, next, '[', ']')
                                                         : std::nullopt;
    if (!end) return std::nullopt;
    return *end + 1;
}

std::shared_ptr<const std::string> linkify_text(std::string_view text) {
    std::string linked = text.find("://") == std::string_view::npos ? std::string(text) : link_bare_addresses(text);
    if (linked.find("**") != std::string::npos || linked.find("__") != std::string::npos)
        linked = unbold_links(linked);
    return std::make_shared<const std::string>(std::move(linked));
}

std::string shorten_link(std::string_view address) {
    const std::size_t chars = platform::char_count(address);
    if (chars <= kLinkShownChars) return std::string(address);
    // Lengths are counted in characters and turned into byte offsets through first_chars(), so
    // neither cut splits a character. With 100 characters, the first 52 and those from 84 on are
    // kept.
    std::string out(address.substr(0, platform::first_chars(address, kLinkHeadChars).size()));
    out += "…";
    out += address.substr(platform::first_chars(address, chars - kLinkTailChars).size());
    return out;
}

// An unacceptable address is refused before anything else is considered. Opening without a
// question needs both that the text shows the clicked address itself and that the check does not
// report it as remote.
LinkRoute route_link(std::string_view address, std::string_view linkified) {
    const platform::WebAddress check = platform::check_web_address(address);
    if (check.problem != platform::WebAddressProblem::None) return LinkRoute::Blocked;
    const std::string as_autolink = "<" + std::string(address) + ">";
    const std::string as_text = "[" + std::string(address) + "](";
    const bool shown_as_itself = linkified.find(as_autolink) != std::string_view::npos ||
                                 linkified.find(as_text) != std::string_view::npos;
    return shown_as_itself && !check.is_remote ? LinkRoute::OpenNow : LinkRoute::Confirm;
}

// The id is hashed from a fixed name rather than taken from the current window, so callers in
// different windows reach the same prompt.
LinkPrompt& link_prompt(ui::Frame& f) { return f.memory<LinkPrompt>(ImHashStr("agent_link_prompt")); }

// Only the direct route opens anything here. The confirm route stores its own copy of the address,
// replacing one already waiting, and show_link_confirm() takes it from there.
void route_clicked_link(ui::Frame& f, std::string_view linkified, std::string_view address) {
    switch (route_link(address, linkified)) {
    case LinkRoute::Blocked:
        link_prompt(f).status = "Blocked a link that is not http or https — " + shorten_link(address);
        break;
    case LinkRoute::OpenNow: open_link(f, address); break;
    case LinkRoute::Confirm: link_prompt(f).pending = std::string(address); break;
    }
}

// Both outcomes leave a status, replacing one not yet collected. show_link_confirm() returns it to
// its caller.
void open_link(ui::Frame& f, std::string_view address) {
    const Result<void> opened = core::open_external(address);
    link_prompt(f).status = opened ? "Opening " + shorten_link(address)
                                   : "Could not open " + shorten_link(address) + " — " + opened.error().detail;
}

bool filled_button(ui::Frame& f, const char* label, ImU32 colour, ButtonFill fill, bool light) {
    constexpr float kMinHeight = 26;
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 12.5f));
    const ImVec2 text = ImGui::CalcTextSize(label);
    // Pads the label to the minimum height: text 14 high gets 6 above and below, making 26. Taller
    // text keeps at least 4, so 20 makes 28.
    const ImVec2 pad(12, std::max(4.0f, (kMinHeight - text.y) / 2));
    const bool filled = fill == ButtonFill::Filled;
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 6);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, pad);
    const ImU32 back = filled ? colour : widgets::theme_colour(widgets::Token::fill_agent_hover, light);
    // All three button states share one colour, so hovering shows only in the cursor.
    ImGui::PushStyleColor(ImGuiCol_Button, back);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, back);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, back);
    ImGui::PushStyleColor(ImGuiCol_Border, filled ? colour : widgets::theme_colour(widgets::Token::stroke, light));
    ImGui::PushStyleColor(ImGuiCol_Text, filled ? widgets::theme_colour(widgets::Token::black) : colour);
    const bool clicked = ImGui::Button(label);
    if (ImGui::IsItemHovered()) f.set_cursor(ui::CursorIcon::PointingHand);
    // The counts must match the five colours and three style variables pushed above, or the style
    // would leak into later widgets.
    ImGui::PopStyleColor(5);
    ImGui::PopStyleVar(3);
    ImGui::PopFont();
    return clicked;
}

namespace {

constexpr float kCardMinWidth = 220, kCardMaxWidth = 520, kCardSideMargin = 40;

enum class CardChoice : std::uint8_t { None, Open, Copy, Dismiss };

// The address in full, selectable so a part of it can be copied.
void draw_address_box(ui::Frame& f, const std::string& address, float width, bool light) {
    const ImVec2 margin(10, 8);
    const ImVec2 top = ImGui::GetCursorScreenPos();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // The background depends on the text's height, which is known only after drawing. The text
    // therefore goes to channel 1 first and the box to channel 0 later, and merging puts the box
    // underneath.
    draw->ChannelsSplit(2);
    draw->ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos(ImVec2(top.x + margin.x, top.y + margin.y));
    ui::TextSelection& selection = f.memory<ui::TextSelection>(ImGui::GetID("link_address"));
    const ui::TextRun run(address, widgets::theme_colour(widgets::Token::accent, light), ui::FontFamily::Proportional, 12);
    const ui::DrawnText drawn = f.selectable_text_runs(selection, 0, std::span(&run, 1), width - 2 * margin.x, {},
                                                       widgets::theme_colour(widgets::Token::selection_link_address));
    const ImVec2 bottom(top.x + width, top.y + drawn.size.y + 2 * margin.y);
    draw->ChannelsSetCurrent(0);
    draw->AddRectFilled(top, bottom, widgets::theme_colour(widgets::Token::shade), 6);
    draw->AddRect(top, bottom, widgets::theme_colour(widgets::Token::stroke, light), 6);
    draw->ChannelsMerge();
    // Returns to the box's corner and reserves its full size, so the layout continues below the
    // padding and not just below the text.
    ImGui::SetCursorScreenPos(top);
    ImGui::Dummy(ImVec2(width, bottom.y - top.y));
    // The selection is tested first, so with nothing selected the copy command is left unconsumed
    // for other code.
    if (!selection.is_empty() && f.consume_command(ui::InputEvent::Kind::Copy)) {
        const ui::SelectableRow row{0, address};
        f.copy_text(ui::selected_text(selection, std::span(&row, 1)));
    }
}

CardChoice draw_link_card(ui::Frame& f, const std::string& address, float width, bool light) {
    const ImU32 title = widgets::theme_colour(widgets::Token::text_primary, light);
    const ImU32 weak = widgets::theme_colour(widgets::Token::text_secondary, light);
    const ImU32 accent = widgets::theme_colour(widgets::Token::accent, light);
    const ImU32 red = widgets::theme_colour(widgets::Token::danger, light);
    const ui::TextRun heading("Open this link?", title, ui::FontFamily::Proportional, 15);
    f.text_runs(std::span(&heading, 1), width);
    ImGui::Dummy(ImVec2(0, 4));
    const ui::TextRun why("This address came from the agent's reply. Qov is showing it in full because a link's "
                          "text can say anything.",
                          weak, ui::FontFamily::Proportional, 11.5f);
    f.text_runs(std::span(&why, 1), width);
    ImGui::Dummy(ImVec2(0, 10));
    draw_address_box(f, address, width, light);
    ImGui::Dummy(ImVec2(0, 12));
    const float row_left = ImGui::GetCursorScreenPos().x;
    const bool open = filled_button(f, "Open in browser", accent, ButtonFill::Filled, light);
    ImGui::SameLine();
    const bool copy = filled_button(f, "Copy link", title, ButtonFill::Outlined, light);
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 12.5f));
    // The 24 is the 12 of padding that filled_button() puts on each side, and the font must match
    // the one used there. For a label 40 wide in a card of 520, the button starts at 456 and ends
    // flush right.
    const float cancel_width = ImGui::CalcTextSize("Cancel").x + 24;
    ImGui::PopFont();
    ImGui::SameLine();
    ImGui::SetCursorScreenPos(ImVec2(row_left + width - cancel_width, ImGui::GetCursorScreenPos().y));
    const bool cancel = filled_button(f, "Cancel", red, ButtonFill::Outlined, light);
    if (open) return CardChoice::Open;
    if (copy) return CardChoice::Copy;
    return cancel ? CardChoice::Dismiss : CardChoice::None;
}

} // namespace

// Call this before other code in the frame reads these keys, and before show_link_confirm().
// Without a pending address it takes nothing.
void hold_keys_for_link_confirm(ui::Frame& f) {
    LinkPrompt& prompt = link_prompt(f);
    if (!prompt.pending) return;
    // Once consumed, Escape is no longer there for show_link_confirm() to find, so the flag
    // carries it over. Enter is swallowed without effect, so it neither opens the link nor reaches
    // other code.
    if (f.consume_key(ui::kNoModifiers, ImGuiKey_Escape)) prompt.is_escape_taken = true;
    f.consume_key(ui::kNoModifiers, ImGuiKey_Enter);
    f.consume_key(ui::kNoModifiers, ImGuiKey_KeypadEnter);
}

std::optional<std::string> show_link_confirm(ui::Frame& f, bool light) {
    // Works on a copy, since the branches below clear pending while the address is still needed.
    if (std::optional<std::string> address = link_prompt(f).pending) {
        const ui::Rect screen = f.screen_rect();
        bool dismissed = false;
        // The backdrop covers the screen one layer below the card, so a click beside the card
        // lands on its button and dismisses the prompt.
        if (f.begin_area(ui::area("link_confirm_backdrop", ui::Layer::Foreground)
                             .at(screen.min)
                             .sized(ImVec2(screen.width(), screen.height())))) {
            ImGui::GetWindowDrawList()->AddRectFilled(screen.min, screen.max, widgets::theme_colour(widgets::Token::scrim));
            dismissed = ImGui::InvisibleButton("backdrop", ImVec2(screen.width(), screen.height()));
        }
        f.end_area();
        // The exchange clears the flag as it reads it, so one Escape cannot dismiss the next
        // prompt as well. The direct key test serves when the key was not taken earlier.
        if (std::exchange(link_prompt(f).is_escape_taken, false) || f.consume_key(ui::kNoModifiers, ImGuiKey_Escape))
            dismissed = true;
        // This is the content width, without the card's inner margins. A screen 1000 wide gives
        // 520, one of 400 gives 360, and one of 200 is held at 220.
        const float width = std::clamp(screen.width() - kCardSideMargin, kCardMinWidth, kCardMaxWidth);
        // The card sits 22 percent down the screen but no less than 24 from the top: 176 on a
        // height of 800. The left edge does not go below zero on a narrow screen.
        const ImVec2 corner(std::max(0.0f, (screen.width() - width) / 2), std::max(screen.height() * 0.22f, 24.0f));
        const ImVec2 margin_lt(20, 16);
        CardChoice choice = CardChoice::None;
        if (f.begin_area(ui::area("link_confirm_card", ui::Layer::Tooltip).at(corner))) {
            ImGui::SetCursorScreenPos(ImVec2(corner.x + margin_lt.x, corner.y + margin_lt.y));
            ImGui::BeginGroup();
            choice = draw_link_card(f, *address, width, light);
            ImGui::EndGroup();
            ImGui::Dummy(ImVec2(0, margin_lt.y));
            // The card's own layer paints after this painter, so the frame
            // goes under the content once its height is known.
            const ImVec2 end(corner.x + width + 2 * margin_lt.x, ImGui::GetItemRectMax().y);
            ImDrawList& under = f.painter(ui::Layer::Foreground);
            under.AddRectFilled(corner, end, widgets::theme_colour(widgets::Token::surface_card, light), 10);
            under.AddRect(corner, end, widgets::theme_colour(widgets::Token::border, light), 10);
        }
        f.end_area();
        if (choice == CardChoice::Dismiss) dismissed = true;
        LinkPrompt& prompt = link_prompt(f);
        // Open and copy are tested before dismissal, so a chosen action wins over an Escape in the
        // same frame. Each branch clears pending, which closes the card from the next frame on.
        if (choice == CardChoice::Open) {
            prompt.pending.reset();
            open_link(f, *address);
        } else if (choice == CardChoice::Copy) {
            f.copy_text(*address);
            prompt.pending.reset();
            prompt.status = "Link copied";
        } else if (dismissed) {
            prompt.pending.reset();
            prompt.status = "Link not opened";
        }
    }
    LinkPrompt& prompt = link_prompt(f);
    // Runs with or without a card, so messages from route_clicked_link() and open_link() come out
    // here too. Moving from an optional leaves it engaged, so the reset is what makes each status
    // appear only once.
    std::optional<std::string> status = std::move(prompt.status);
    prompt.status.reset();
    return status;
}

} // namespace qov::markdown_view
