// app/src/app/session_menu/param_dialog.cpp
#include "app/src/app/session_menu/param_dialog.hpp"

#include <algorithm>
#include <tuple>
#include <system_error>

#include "app/src/repos/repo_paths.hpp"
#include "app/src/repos/repos.hpp"
#include "app/src/tab_configs/store.hpp"
#include "app/src/widgets/theme.hpp"
#include "platform/src/text.hpp"
#include "ui/src/text_field.hpp"

#include "imgui_internal.h"

namespace qov::app {
namespace fs = std::filesystem;
namespace {

using records::ParamType;

// Asks for the parameters of a tab configuration before it is opened. `param_dialog_state` builds
// sorted, prefilled entries once; `show_param_dialog` then draws and edits them every frame and
// returns the values on confirmation. `next_param_prompt` names the first thing still in the way,
// and having nothing to name is what enables the Open Tab button. Branch lists belong to one
// repository, kept in `branch_repo`, and are loaded again when the first repository entry changes.
// A repository can be added from within the dialog while there is none to choose.
constexpr std::string_view kNoRepositories = "No repositories tracked yet — add one below to continue.";

// Text of nothing but white space counts as blank, as if the field were empty.
bool is_blank(std::string_view text) { return platform::trim_unicode(text).empty(); }

// Repositories come before branches, since the choice of repository decides which branches are
// offered.
int kind_rank(ParamType kind) {
    switch (kind) {
    case ParamType::Repo: return 0;
    case ParamType::Branch: return 1;
    case ParamType::Text: return 2;
    }
    return 2;
}

std::vector<ParamChoice> branch_choices(const std::string& repo) {
    std::vector<ParamChoice> choices;
    // Braces evaluate from left to right, so the label is copied before the same string is moved
    // into the value. Swapping the two would copy from a moved string.
    for (std::string& branch : repos::list_git_branches(fs::path(repo))) choices.push_back({branch, std::move(branch)});
    return choices;
}

bool any_repo_choices(const ParamDialog& dialog) {
    return std::any_of(dialog.entries.begin(), dialog.entries.end(),
                       [](const ParamEntry& e) { return e.kind == ParamType::Repo && !e.choices.empty(); });
}

std::string in_quotes(std::string_view name) { return "“" + std::string(name) + "”"; }

// Colours of the dialog (light, dark).
struct Palette {
    // `palette` fills these by position, so the order here and there must match.
    ImU32 label, secondary, warning, border, open_fill;
};
Palette palette(bool light) {
    return {widgets::theme_colour(widgets::Token::text_primary, light), theme_colour(widgets::Token::text_secondary, light),
            theme_colour(widgets::Token::warning, light), theme_colour(widgets::Token::border, light),
            theme_colour(widgets::Token::fill_open_param, light)};
}

// A `wrap` of 0 leaves the text on one line; otherwise it wraps that far from the cursor. The text
// is drawn unformatted, so percent signs in names and messages are shown as they are.
void text_at_size(ui::Frame& f, std::string_view text, float size, ImU32 colour, ui::FontFamily family = ui::FontFamily::Proportional,
                  float wrap = 0) {
    ImGui::PushFont(f.font(family, size));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    if (wrap > 0) ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (wrap > 0) ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

// A framed text button: `fill` 0 draws none; a disabled one takes no click.
bool framed_button(ui::Frame& f, const char* id, std::string_view text, float size, ImU32 ink, ImU32 fill, ImU32 border,
                   bool enabled) {
    const ImVec2 extent = f.text_extent(ui::FontFamily::Proportional, size, text);
    // The padding of 20 by 10 is counted again in the dialog's add row and footer, which measure
    // buttons before drawing them. Change it in all of these places.
    const ImVec2 box(extent.x + 20, extent.y + 10);
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::InvisibleButton(id, box);
    ImGui::EndDisabled();
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    ImDrawList& d = *ImGui::GetWindowDrawList();
    if (fill != 0) d.AddRectFilled(min, max, fill, 5);
    if (border != 0) d.AddRect(min, max, border, 5, 0, 1);
    d.AddText(f.font(ui::FontFamily::Proportional, size), size, ImVec2(min.x + 10, min.y + 5), ink, text.data(),
              text.data() + text.size());
    if (enabled && ImGui::IsItemHovered()) f.set_cursor(ui::CursorIcon::PointingHand);
    return clicked && enabled;
}

// A row of the drop-down's list. Its text is drawn apart from its id: a
// branch named "fix##2" is shown whole, not cut where the toolkit's id
// syntax begins.
bool choice_row(const std::string& label, bool selected) {
    const float height = ImGui::GetTextLineHeight();
    const bool clicked = ImGui::Selectable("##choice_row", selected, 0, ImVec2(0, height));
    ImGui::GetWindowDrawList()->AddText(ImGui::GetItemRectMin(), ImGui::GetColorU32(ImGuiCol_Text), label.data(),
                                        label.data() + label.size());
    return clicked;
}

// The drop-down of a branch or repository entry.
void choice_field(ParamEntry& entry, float width) {
    // A value that is not among the choices is shown as it stands, for example a default
    // repository that is not tracked. A known one shows its label, which for repositories is the
    // shorter path.
    std::string preview = entry.value.empty() ? "(none)" : entry.value;
    for (const ParamChoice& choice : entry.choices)
        if (choice.value == entry.value) preview = choice.label;
    ImGui::SetNextItemWidth(width);
    // The preview is left to the custom block below, which prints the text as it is. That block
    // has to follow directly after the combo.
    if (ImGui::BeginCombo("##choice", nullptr, ImGuiComboFlags_CustomPreview)) {
        for (std::size_t i = 0; i < entry.choices.size(); ++i) {
            // The rows share the id "##choice_row", so the index tells them apart.
            ImGui::PushID(static_cast<int>(i));
            const ParamChoice& choice = entry.choices[i];
            if (choice_row(choice.label, choice.value == entry.value)) entry.value = choice.value;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    if (ImGui::BeginComboPreview()) {
        ImGui::TextUnformatted(preview.data(), preview.data() + preview.size());
        ImGui::EndComboPreview();
    }
}

} // namespace

// Keeps the order of the tracked repositories, so the first choice is the first one tracked.
std::vector<ParamChoice> collect_repo_choices(const std::vector<fs::path>& repos) {
    std::vector<ParamChoice> choices;
    choices.reserve(repos.size());
    for (const fs::path& repo : repos) choices.push_back({repos::repo_tilde_path(repo), repo.string()});
    return choices;
}

ParamDialog param_dialog_state(const tab_configs::LoadedTabConfig& config, const std::vector<fs::path>& tracked_repos,
                               const fs::path& session_dir) {
    ParamDialog dialog;
    dialog.config = config;
    dialog.session_dir = session_dir;
    const std::vector<ParamChoice> repo_choices = collect_repo_choices(tracked_repos);
    // The first tracked repository stands in wherever a repository entry has no default.
    const std::optional<std::string> default_repo =
        tracked_repos.empty() ? std::nullopt : std::optional(tracked_repos.front().string());

    // Holds pointers into the caller's configuration, so sorting copies neither names nor
    // parameters. They are used within this function only.
    struct Sorted {
        int rank;
        std::string key;
        const std::string* name;
        const records::Param* param;
    };
    std::vector<Sorted> order;
    for (const auto& [name, param] : config.config.params)
        order.push_back({kind_rank(param.type), platform::lower_unicode(name), &name, &param});
    // Sorts by kind, then by name without regard to case: a text "alpha", a branch "Base" and a
    // repository "Zed" come out as Zed, Base, alpha. Names that differ only in case keep their
    // order.
    std::stable_sort(order.begin(), order.end(),
                     [](const Sorted& a, const Sorted& b) { return std::tie(a.rank, a.key) < std::tie(b.rank, b.key); });

    // Starts with the first tracked repository. The first repository entry in sorted order
    // replaces it if it has a default; later repository entries have no say.
    dialog.branch_repo = default_repo;
    for (const Sorted& item : order) {
        if (item.param->type != ParamType::Repo) continue;
        if (item.param->default_value) dialog.branch_repo = item.param->default_value;
        break;
    }
    // Listed once and shared by the branch entries. Without a repository the list is empty.
    const std::vector<ParamChoice> branches = dialog.branch_repo ? branch_choices(*dialog.branch_repo) : std::vector<ParamChoice>{};

    for (const Sorted& item : order) {
        const records::Param& param = *item.param;
        ParamEntry entry;
        entry.name = *item.name;
        entry.description = param.description;
        // A parameter with a default is optional, so its field may be cleared without holding up
        // the dialog.
        entry.required = !param.default_value.has_value();
        entry.kind = param.type;
        switch (param.type) {
        case ParamType::Text: entry.value = param.default_value.value_or(""); break;
        case ParamType::Branch:
            entry.choices = branches;
            // The default is kept even when the repository has no such branch; without one the
            // first branch is chosen, or nothing if there are none.
            entry.value = param.default_value.value_or(branches.empty() ? std::string() : branches.front().value);
            break;
        case ParamType::Repo:
            entry.choices = repo_choices;
            entry.value = param.default_value.value_or(default_repo.value_or(""));
            break;
        }
        dialog.entries.push_back(std::move(entry));
    }
    return dialog;
}

// Goes through the entries in the order they are shown and stops at the first required one that is
// blank, so the user gets one message at a time. None means that the tab can be opened.
std::optional<std::string> next_param_prompt(const ParamDialog& dialog) {
    for (const ParamEntry& entry : dialog.entries) {
        if (!entry.required || !is_blank(entry.value)) continue;
        switch (entry.kind) {
        case ParamType::Text: return "Enter a value for " + in_quotes(entry.name) + ".";
        case ParamType::Branch:
            // A blank branch has several causes, told apart here: not chosen yet, a repository
            // without branches, or no repository at all.
            if (!entry.choices.empty()) return "Choose a branch for " + in_quotes(entry.name) + ".";
            if (dialog.branch_repo) return "No branches found in " + repos::repo_tilde_path(*dialog.branch_repo) + ".";
            if (any_repo_choices(dialog)) return std::string("No branches found in the selected repository.");
            return std::string(kNoRepositories);
        case ParamType::Repo:
            if (!entry.choices.empty()) return "Choose a repository for " + in_quotes(entry.name) + ".";
            return std::string(kNoRepositories);
        }
    }
    // With nothing missing, the values still have to pass the check that `open_tab_from_config`
    // makes, so a refusal shows up here while it can be corrected.
    return tab_configs::unsafe_param_message(dialog.config.config, param_values_map(dialog));
}

// Gives either the path or a message to show. The tests run from cheap to specific, so each
// message names the first thing that failed.
Result<fs::path, std::string> validate_repo_path(std::string_view text, const fs::path& base) {
    const std::string_view trimmed = platform::trim_unicode(text);
    if (trimmed.empty()) return std::string("Enter a path to a repository.");
    // A relative path is taken from `base`, which is the session directory when called from the
    // dialog.
    const fs::path path = tab_configs::resolve_pane_dir(trimmed, base);
    std::error_code error;
    // The overload with an error code reports a failure instead of throwing.
    const fs::file_status status = fs::status(path, error);
    if (error || status.type() == fs::file_type::not_found) return path.string() + " does not exist.";
    if (status.type() != fs::file_type::directory) return path.string() + " is not a directory.";
    // The top level is used just as a test; the path handed back is the one entered, after
    // resolving.
    if (!repos::find_git_toplevel(path)) return path.string() + " is not a git repository.";
    return path;
}

// Blank values are included too, so each entry has a key in the map.
tab_configs::ParamValues param_values_map(const ParamDialog& dialog) {
    tab_configs::ParamValues values;
    for (const ParamEntry& entry : dialog.entries) values[entry.name] = entry.value;
    return values;
}

void add_repository(ParamDialog& dialog) {
    Result<fs::path, std::string> valid = validate_repo_path(dialog.path_text, dialog.session_dir);
    if (!valid) {
        // The typed text is left in place so that it can be corrected.
        dialog.add_error = valid.error();
        return;
    }
    repos::track_repo(*valid);
    dialog.path_text.clear();
    dialog.add_error.reset();
    // Loaded after tracking, so that the new repository is in the list.
    const std::vector<ParamChoice> choices = collect_repo_choices(repos::load_tracked_repos());
    for (ParamEntry& entry : dialog.entries) {
        if (entry.kind != ParamType::Repo) continue;
        entry.choices = choices;
        // A value already in the field is kept; a blank one takes the first choice.
        if (is_blank(entry.value) && !choices.empty()) entry.value = choices.front().value;
    }
    // Without a repository entry to follow, the branches come from the
    // repository just added, as they would from the first tracked one.
    if (first_repo_value(dialog) || choices.empty()) return;
    // Reached without a repository entry only. With one, `follow_repository` loads the branches at
    // the end of the frame if its value changed.
    dialog.branch_repo = choices.front().value;
    const std::vector<ParamChoice> branches = branch_choices(*dialog.branch_repo);
    for (ParamEntry& entry : dialog.entries) {
        if (entry.kind != ParamType::Branch) continue;
        entry.choices = branches;
        if (is_blank(entry.value) && !branches.empty()) entry.value = branches.front().value;
    }
}

// None means that there is no repository entry; an empty string means that there is one with
// nothing chosen. `add_repository` depends on the difference.
std::optional<std::string> first_repo_value(const ParamDialog& dialog) {
    for (const ParamEntry& entry : dialog.entries)
        if (entry.kind == ParamType::Repo) return entry.value;
    return std::nullopt;
}

// `before` is the value from the start of the frame. Comparing first means that the branches are
// listed again on a change and not in every frame.
void follow_repository(ParamDialog& dialog, const std::optional<std::string>& before) {
    const std::optional<std::string> now = first_repo_value(dialog);
    if (!now || now == before) return;
    const std::vector<ParamChoice> branches = branch_choices(*now);
    for (ParamEntry& entry : dialog.entries) {
        if (entry.kind != ParamType::Branch) continue;
        entry.choices = branches;
        // Replaces a chosen or default branch as well, since it belonged to the previous
        // repository.
        entry.value = branches.empty() ? std::string() : branches.front().value;
    }
    dialog.branch_repo = *now;
}

ParamDialogResult show_param_dialog(ui::Frame& f, ParamDialog& dialog, float width, bool light) {
    const Palette colours = palette(light);
    // Taken before any field is drawn, so that a change by the drop-down or by the add button is
    // noticed at the end.
    const std::optional<std::string> repo_before = first_repo_value(dialog);
    ParamDialogResult result;

    // Header: the configuration's name, "ESC" at the right end.
    const ImVec2 header = ImGui::GetCursorScreenPos();
    // Wraps 40 short of the right edge to keep clear of "ESC", which is painted over the layout
    // without taking up space.
    text_at_size(f, "Open: " + dialog.config.config.name, 15, colours.label, ui::FontFamily::Proportional, width - 40);
    const float header_bottom = ImGui::GetCursorScreenPos().y;
    const ImVec2 esc = f.text_extent(ui::FontFamily::Monospace, 9.5f, "ESC");
    ImGui::GetWindowDrawList()->AddText(f.font(ui::FontFamily::Monospace, 9.5f), 9.5f,
                                        ImVec2(header.x + width - esc.x, header.y + 4), colours.secondary, "ESC");
    ImGui::SetCursorScreenPos(ImVec2(header.x, header_bottom));
    ImGui::Dummy(ImVec2(width, 12));

    bool add_clicked = false;
    // The fields take up to 55% of the window's height, but may always grow to 160: a height of
    // 1000 allows 550, one of 200 gives 160 instead of 110. Beyond that they scroll, while header
    // and footer stay in place.
    const float max_fields = std::max(f.screen_rect().height() * 0.55f, 160.0f);
    ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, max_fields));
    if (ImGui::BeginChild("param_fields", ImVec2(width, 0), ImGuiChildFlags_AutoResizeY, ImGuiWindowFlags_NoBackground)) {
        // Neither a repository for the branches nor one to choose from: in that case a branch
        // entry offers the add row too.
        const bool no_repository = !dialog.branch_repo && !any_repo_choices(dialog);
        const float field_width = std::max(0.0f, ImGui::GetContentRegionAvail().x);
        for (ParamEntry& entry : dialog.entries) {
            // Parameter names are unique within a configuration, so they serve as ids for the
            // fields.
            ImGui::PushID(entry.name.c_str());
            text_at_size(f, entry.name, 12.5f, colours.label);
            if (entry.description) text_at_size(f, *entry.description, 10.5f, colours.secondary, ui::FontFamily::Proportional, field_width);
            ImGui::Dummy(ImVec2(0, 2));
            ImGui::PushFont(f.font(ui::FontFamily::Proportional, 12.5f));
            if (entry.kind == ParamType::Text) {
                ImGui::SetNextItemWidth(field_width);
                const std::string hint = "Enter " + entry.name;
                ui::input_string("##value", hint.c_str(), entry.value);
            } else {
                // As wide as the text fields; the add row below ends where they do.
                choice_field(entry, field_width);
                if (entry.choices.empty() && (entry.kind == ParamType::Repo || no_repository)) {
                    ImGui::Dummy(ImVec2(0, 6));
                    // The button's width is worked out first so that the row ends flush with the
                    // other fields: in a field of 400 with a button of 40 and a gap of 8, the path
                    // gets 352.
                    const float add_width = f.text_extent(ui::FontFamily::Proportional, 12, "Add").x + 20;
                    ImGui::SetNextItemWidth(std::max(0.0f, field_width - 8 - add_width));
                    ui::input_string("##repo_path", "Path to a repository…", dialog.path_text);
                    ImGui::SameLine(0, 8);
                    // Several entries may show this row, and they edit the same path text. The
                    // `|=` keeps a click from being lost when a later row is drawn.
                    add_clicked |= framed_button(f, "add_repo", "Add", 12, colours.label, 0, colours.border, true);
                    if (dialog.add_error) {
                        ImGui::Dummy(ImVec2(0, 3));
                        text_at_size(f, *dialog.add_error, 10.5f, colours.warning, ui::FontFamily::Proportional, field_width);
                    }
                }
            }
            ImGui::PopFont();
            ImGui::Dummy(ImVec2(0, 14));
            ImGui::PopID();
        }
    }
    // ImGui wants EndChild even when BeginChild returned false, so it stays outside the block.
    ImGui::EndChild();
    // Put off until the fields are drawn, because it changes the choices of the entries the loop
    // goes through. It comes before the prompt, which thus already reflects the new repository.
    if (add_clicked) add_repository(dialog);

    ImGui::Dummy(ImVec2(width, 2));
    const ImVec2 line = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddLine(ImVec2(line.x, line.y + 0.5f), ImVec2(line.x + width, line.y + 0.5f), colours.border);
    ImGui::Dummy(ImVec2(width, 1));
    ImGui::Dummy(ImVec2(width, 8));

    // Footer, laid out from the right edge: Open Tab, the prompt, Cancel.
    const std::optional<std::string> prompt = next_param_prompt(dialog);
    const ImVec2 row = ImGui::GetCursorScreenPos();
    const ImVec2 open_size = f.text_extent(ui::FontFamily::Proportional, 12.5f, "Open Tab");
    const ImVec2 cancel_size = f.text_extent(ui::FontFamily::Proportional, 12.5f, "Cancel");
    // Repeats the padding of `framed_button`, because the positions are needed before the buttons
    // exist.
    const float open_w = open_size.x + 20, cancel_w = cancel_size.x + 20, button_h = open_size.y + 10;
    float right = row.x + width - open_w;
    ImGui::SetCursorScreenPos(ImVec2(right, row.y));
    const bool ready = !prompt;
    if (framed_button(f, "open_tab", "Open Tab", 12.5f, ready ? colours.label : colours.secondary,
                      ready ? colours.open_fill : 0, colours.border, ready)) {
        result.kind = ParamDialogResult::Kind::Confirmed;
        result.values = param_values_map(dialog);
    }
    float prompt_left = right;
    if (prompt) {
        // What is left for the prompt between the two buttons. In a row 400 wide with an Open Tab
        // button of 70 and a Cancel button of 56, that is 330 - 10 - 64 = 256. A prompt 100 wide
        // then starts at 220 and Cancel at 156.
        const float room = std::max(0.0f, right - 10 - (row.x + cancel_w + 8));
        const ImVec2 size = f.text_extent(ui::FontFamily::Proportional, 11, *prompt, room);
        prompt_left = right - 10 - size.x;
        ImGui::SetCursorScreenPos(ImVec2(prompt_left, row.y + std::max(0.0f, (button_h - size.y) / 2)));
        text_at_size(f, *prompt, 11, colours.secondary, ui::FontFamily::Proportional, room);
    }
    // Cancel sits to the left of the prompt, or next to Open Tab when there is none, so it moves
    // as the message changes.
    ImGui::SetCursorScreenPos(ImVec2(prompt_left - 8 - cancel_w, row.y));
    if (framed_button(f, "cancel", "Cancel", 12.5f, colours.secondary, 0, 0, true)) result.kind = ParamDialogResult::Kind::Cancelled;
    // The footer was placed by hand, so the cursor goes back and one item reserves its full
    // height, which is the prompt's when it wraps to more than the button's.
    ImGui::SetCursorScreenPos(row);
    const float prompt_h = prompt ? f.text_extent(ui::FontFamily::Proportional, 11, *prompt,
                                                  std::max(1.0f, right - 10 - (row.x + cancel_w + 8))).y
                                  : 0;
    ImGui::Dummy(ImVec2(width, std::max(button_h, prompt_h)));

    // Comes last, so it sees this frame's edits and additions; the new branches appear in the next
    // frame.
    follow_repository(dialog, repo_before);
    return result;
}

} // namespace qov::app
