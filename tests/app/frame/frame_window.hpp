// tests/app/frame/frame_window.hpp
// A whole window without a display: the real App and frame update over the
// toolkit's headless context, in an isolated home.
#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "imgui_internal.h"

#include "app/src/agent/convo/store.hpp"
#include "app/src/app/frame/app_state.hpp"
#include "app/src/app/frame/frame_update.hpp"
#include "app/src/app/frame/layout.hpp"
#include "app/src/app/pane_tree.hpp"
#include "app/src/core/directories.hpp"
#include "app/src/core/settings_store.hpp"
#include "tests/support/isolated_home.hpp"
#include "ui/src/headless.hpp"

namespace qov::app::test {

struct Window {
    explicit Window(ImVec2 screen = ImVec2(1000, 680)) : ui(screen) {
        agent::convo::set_store_hooks({.data_dir = [] { return core::data_dir(); }});
    }
    // The home is the program's for all its tests: what a case's window
    // saved (the tools panel open, a theme) must not reach the next case.
    ~Window() { core::save_settings(settings_before); }
    // For a case that needs none saved: earlier cases of the same program
    // share the home and may have left theirs.
    static void forget_saved_conversations() {
        std::error_code ignored;
        std::filesystem::remove_all(agent::convo::conversations_dir(), ignored);
    }
    records::QovSettings settings_before = *core::current_settings();
    ui::HeadlessContext ui;
    App app = create_app(AppEnv{});
    pane::FrameContext ctx;

    auto drawer() {
        return [this](ui::Frame& f) { update_frame(app, f, ctx); };
    }
    void frame() { ui.frame(drawer()); }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    void press(ui::Modifiers m, ImGuiKey k) { ui.press_key(m, k, drawer()); }
    // One character per frame, as a fast typist gives them.
    void type_per_frame(std::string_view text) {
        for (char c : text) {
            ui.type_text(std::string(1, c));
            frame();
        }
    }
    // Frames until `done` holds, with real time passing for child processes
    // and background work.
    bool frames_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            frame();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    void click(ImVec2 at) { ui.click(at, drawer()); }
    // Press at `from`, move to `to` over a few frames, release there.
    void drag(ImVec2 from, ImVec2 to) {
        ui.mouse_move(from);
        frame();
        ui.mouse_button(ui::Press::Down);
        frame();
        for (int step = 1; step <= 4; ++step) {
            ui.mouse_move(ImVec2(from.x + (to.x - from.x) * step / 4, from.y + (to.y - from.y) * step / 4));
            frame();
        }
        ui.mouse_button(ui::Press::Up);
        frame();
    }
    // The rectangle of an area as the last frame left it.
    ui::Rect area(std::string_view id) {
        ui::Rect r;
        ui.frame([&](ui::Frame& f) {
            update_frame(app, f, ctx);
            r = f.area_rect(id);
        });
        return r;
    }
    // Where the central panel puts the tools panel and the Drive's editor now
    // (the panel drawn as if open when `tools_open`).
    CentralLayout current_layout(bool tools_open = false) {
        const ui::Rect screen = area("central_panel");
        LayoutOptions options;
        options.tools = tools_open || app.tools_panel.open;
        options.drive_editor = tools::editor_open(app.tools_panel.drive.editor);
        options.tools_width = app.tools_width;
        options.tab_bar = app.tab_settings.use_vertical_tabs;
        return central_layout(pane::Rect{screen.min.x, screen.min.y, screen.max.x, screen.max.y}, options);
    }
    // The frames an idle window runs by itself: while one is asked for now,
    // at most `limit` of them. Their number.
    int idle_frames(int limit = 10) {
        int ran = 0;
        for (; ran < limit && ui.repaint_wait() == std::chrono::nanoseconds(0); ++ran) frame();
        return ran;
    }
    // An area's rectangle as the last frame left it, without another frame.
    static ui::Rect drawn_area(std::string_view id) {
        const ImGuiWindow* window = ImGui::FindWindowByName(std::string(id).c_str());
        if (!window) return ui::Rect{};
        return ui::Rect{window->Pos, ImVec2(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y)};
    }
    // Whether the last frame drew `text`, glyph after glyph in one draw list
    // (blanks draw nothing and are not looked for; a glyph cut by a clip
    // rectangle is not read).
    static bool shows(std::string_view text) {
        std::string wanted;
        for (char c : text)
            if (c != ' ' && c != '\n' && c != '\t') wanted += c;
        return drawn_glyphs().find(wanted) != std::string::npos;
    }
    static std::string drawn_glyphs() {
        std::map<std::pair<float, float>, const ImFontGlyph*> by_corner;  // a glyph's top-left texture corner
        for (const ImFont* font : ImGui::GetIO().Fonts->Fonts)
            for (const ImFontGlyph& glyph : font->Glyphs)
                if (glyph.Visible) by_corner[{glyph.U0, glyph.V0}] = &glyph;
        std::string out;
        const ImDrawData* data = ImGui::GetDrawData();
        for (int list = 0; data && list < data->CmdListsCount; ++list) {
            const ImVector<ImDrawVert>& v = data->CmdLists[list]->VtxBuffer;
            for (int i = 0; i + 2 < v.Size; ++i) {
                const auto found = by_corner.find({v[i].uv.x, v[i].uv.y});
                if (found == by_corner.end()) continue;
                const ImFontGlyph& glyph = *found->second;
                if (v[i + 2].uv.x != glyph.U1 || v[i + 2].uv.y != glyph.V1) continue;
                char utf8[5] = {};
                ImTextCharToUtf8(utf8, glyph.Codepoint);
                out += utf8;
                i += 3;
            }
            out += '\n';
        }
        return out;
    }
    // The boxes of the glyphs of the first place where the last frame drew
    // `text`, glyph after glyph in one draw list (blanks are not looked
    // for); empty when it drew none.
    static std::vector<ui::Rect> text_boxes(std::string_view text) {
        std::vector<unsigned int> wanted;
        for (const char* at = text.data(); at < text.data() + text.size();) {
            unsigned int c = 0;
            at += ImTextCharFromUtf8(&c, at, text.data() + text.size());
            if (c != ' ' && c != '\n' && c != '\t') wanted.push_back(c);
        }
        std::map<std::pair<float, float>, const ImFontGlyph*> by_corner;
        for (const ImFont* font : ImGui::GetIO().Fonts->Fonts)
            for (const ImFontGlyph& glyph : font->Glyphs)
                if (glyph.Visible) by_corner[{glyph.U0, glyph.V0}] = &glyph;
        const ImDrawData* data = ImGui::GetDrawData();
        for (int list = 0; data && list < data->CmdListsCount; ++list) {
            const ImVector<ImDrawVert>& v = data->CmdLists[list]->VtxBuffer;
            std::vector<std::pair<unsigned int, ui::Rect>> glyphs;
            for (int i = 0; i + 2 < v.Size; ++i) {
                const auto found = by_corner.find({v[i].uv.x, v[i].uv.y});
                if (found == by_corner.end() || v[i + 2].uv.x != found->second->U1 || v[i + 2].uv.y != found->second->V1)
                    continue;
                glyphs.emplace_back(found->second->Codepoint, ui::Rect{v[i].pos, v[i + 2].pos});
                i += 3;
            }
            for (std::size_t start = 0; !wanted.empty() && start + wanted.size() <= glyphs.size(); ++start) {
                std::size_t n = 0;
                while (n < wanted.size() && glyphs[start + n].first == wanted[n]) ++n;
                if (n < wanted.size()) continue;
                std::vector<ui::Rect> out;
                for (std::size_t k = 0; k < n; ++k) out.push_back(glyphs[start + k].second);
                return out;
            }
        }
        return {};
    }
    // The centres of the glyphs of the code point `utf8` the last frame
    // drew, in drawing order.
    static std::vector<ImVec2> glyph_centres(std::string_view utf8) {
        unsigned int wanted = 0;
        ImTextCharFromUtf8(&wanted, utf8.data(), utf8.data() + utf8.size());
        std::vector<ImVec2> out;
        std::map<std::pair<float, float>, const ImFontGlyph*> by_corner;
        for (const ImFont* font : ImGui::GetIO().Fonts->Fonts)
            for (const ImFontGlyph& glyph : font->Glyphs)
                if (glyph.Visible && glyph.Codepoint == wanted) by_corner[{glyph.U0, glyph.V0}] = &glyph;
        const ImDrawData* data = ImGui::GetDrawData();
        for (int list = 0; data && list < data->CmdListsCount; ++list) {
            const ImVector<ImDrawVert>& v = data->CmdLists[list]->VtxBuffer;
            for (int i = 0; i + 2 < v.Size; ++i) {
                const auto found = by_corner.find({v[i].uv.x, v[i].uv.y});
                if (found == by_corner.end() || v[i + 2].uv.x != found->second->U1) continue;
                out.push_back(ImVec2((v[i].pos.x + v[i + 2].pos.x) / 2, (v[i].pos.y + v[i + 2].pos.y) / 2));
                i += 3;
            }
        }
        return out;
    }
    pane::Pane& pane(std::size_t tab = 0) { return first_leaf(app.ws.tabs[tab].root); }
};

// The centre of the n-th button (0 first) of the adoption card's last row,
// whose buttons read `labels`.
inline ImVec2 adoption_card_button(Window& w, std::size_t n, const std::vector<std::string>& labels) {
    w.frames(3);  // an auto-sized area settles its size and place a frame late
    const ui::Rect card = w.area("adoption_dialog");
    float x = card.min.x + 22, height = 0, width = 0;
    w.ui.frame([&](ui::Frame& f) {
        update_frame(w.app, f, w.ctx);
        ImGui::PushFont(f.font(ui::FontFamily::Proportional, 12));
        const ImVec2 pad = ImGui::GetStyle().FramePadding;
        for (std::size_t i = 0; i <= n; ++i) {
            width = ImGui::CalcTextSize(labels[i].c_str()).x + 2 * pad.x;
            if (i < n) x += width + 10;
        }
        height = ImGui::GetFontSize() + 2 * pad.y;
        ImGui::PopFont();
    });
    return ImVec2(x + width / 2, card.max.y - 18 - height / 2);
}

} // namespace qov::app::test
