// ui/src/headless.cpp
#include "ui/src/headless.hpp"

#include "ui/src/text_field.hpp"
#include "ui/src/ui_state.hpp"

namespace qov::ui {
namespace {

// A sixtieth of a second rounded to whole nanoseconds: 1,000,000,000 / 60 is 16,666,666.67, so
// sixty frames run 20 ns over a second.
constexpr std::chrono::nanoseconds kFrameDuration(16'666'667);

// The pointer goes straight into the string given as ClipboardUserData, so it holds only until
// that string next changes.
const char* get_clipboard(void* user_data) { return static_cast<std::string*>(user_data)->c_str(); }
void set_clipboard_text(void* user_data, const char* text) { *static_cast<std::string*>(user_data) = text; }

} // namespace

HeadlessContext::HeadlessContext(ImVec2 screen_size) : screen_size_(screen_size) {
    // A change of ImGui's allocator has to come before CreateContext, since memory taken from one
    // allocator must not be freed through another.
    use_wiping_allocator();
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    // Without a file name ImGui neither loads nor saves window settings, so one run cannot shape
    // the next.
    io.IniFilename = nullptr;
    io.ClipboardUserData = &clipboard_;
    io.GetClipboardTextFn = get_clipboard;
    io.SetClipboardTextFn = set_clipboard_text;
    state_ = std::make_unique<detail::UiState>(context_, clock_, window_, discover_font_sources());
    // The pixels are ignored and only a name is handed out. The counter starts at 1 and is raised
    // first, so the first upload gets 2 and none gets the atlas's 1.
    state_->upload_texture = [this](const unsigned char*, int, int) {
        ++live_textures_;
        return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(++texture_names_));
    };
    state_->free_texture = [this](ImTextureID) { --live_textures_; };
    state_->own_primary = [this](const std::string& text) { primary_ = text; };
    state_->read_primary = [this] { return primary_; };
}

HeadlessContext::~HeadlessContext() {
    // Undone in reverse order of making: the frame refers to the state, and the state was made
    // with the context. Left to the members' own destructors, both would outlive the context.
    frame_.reset();
    state_.reset();
    ImGui::DestroyContext(context_);
}

void HeadlessContext::mouse_move(ImVec2 pos) { ImGui::GetIO().AddMousePosEvent(pos.x, pos.y); }

void HeadlessContext::mouse_button(Press press) {
    ImGui::GetIO().AddMouseButtonEvent(ImGuiMouseButton_Left, press == Press::Down);
}

void HeadlessContext::mouse_wheel(float notches) { ImGui::GetIO().AddMouseWheelEvent(0, notches); }

void HeadlessContext::key(Modifiers modifiers, ImGuiKey key, Press press) {
    const bool down = press == Press::Down;
    ImGuiIO& io = ImGui::GetIO();
    // Modifiers go down before the key and come up after it, so the key arrives with them held. A
    // press sends all three, which also clears one left over; a release ignores `modifiers` and
    // lifts all three.
    if (down) {
        io.AddKeyEvent(ImGuiMod_Ctrl, modifiers.ctrl);
        io.AddKeyEvent(ImGuiMod_Shift, modifiers.shift);
        io.AddKeyEvent(ImGuiMod_Alt, modifiers.alt);
    }
    io.AddKeyEvent(key, down);
    if (!down) {
        io.AddKeyEvent(ImGuiMod_Ctrl, false);
        io.AddKeyEvent(ImGuiMod_Shift, false);
        io.AddKeyEvent(ImGuiMod_Alt, false);
    }
}

void HeadlessContext::type_text(std::string_view utf8) {
    // ImGui reads up to a terminating null, which a string_view need not have, hence the copy.
    // Text after an embedded null is lost.
    ImGui::GetIO().AddInputCharactersUTF8(std::string(utf8).c_str());
}

Frame& HeadlessContext::begin_frame() {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = screen_size_;
    // Advancing first keeps DeltaTime above zero even on the first frame. If a test added 500 ms,
    // this frame's step is about 0.517 s.
    clock_.advance(kFrameDuration);
    // Time the test moved the clock on counts for the toolkit's timers too.
    io.DeltaTime = std::chrono::duration<float>(clock_.now() - last_frame_).count();
    last_frame_ = clock_.now();
    detail::prepare_frame(*state_);
    io.DisplayFramebufferScale = ImVec2(state_->zoom, state_->zoom);
    // Nothing is uploaded; the toolkit only asks that the atlas has a texture.
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
    detail::new_toolkit_frame(*state_);
    detail::begin_frame(*state_);
    // The reference returned is good until end_frame() resets `frame_`.
    frame_ = std::make_unique<Frame>(*state_);
    return *frame_;
}

void HeadlessContext::end_frame() {
    // Comes before Render, which closes ImGui's frame, after which nothing more can be drawn into
    // it.
    detail::finish_frame(*state_);
    ImGui::Render();
    frame_.reset();
}

int HeadlessContext::atlas_builds() const { return state_->atlas_builds; }
void HeadlessContext::build_atlases_in_background() { state_->build_atlas_in_background = true; }
bool HeadlessContext::awaiting_glyphs() const { return detail::awaiting_glyphs(*state_); }
float HeadlessContext::atlas_density() const { return state_->baked_density; }

ImVec2 HeadlessContext::atlas_size() const {
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    return ImVec2(static_cast<float>(atlas->TexWidth), static_cast<float>(atlas->TexHeight));
}

std::optional<std::chrono::nanoseconds> HeadlessContext::repaint_wait() const {
    return state_->repaint.wait_from(clock_.now());
}

std::optional<std::chrono::nanoseconds> HeadlessContext::timed_wait() const {
    const std::optional<platform::SteadyTime> next = detail::next_timed_change(*state_);
    if (!next) return std::nullopt;
    // A change already due gives zero, not a negative wait: due 3 ms ago, it answers 0.
    return std::max(std::chrono::nanoseconds(0), std::chrono::nanoseconds(*next - clock_.now()));
}

std::vector<ImVec4> HeadlessContext::redraw_timed() { return detail::redraw_timed_marks(*state_).boxes; }

} // namespace qov::ui
