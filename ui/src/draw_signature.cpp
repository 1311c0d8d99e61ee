// ui/src/draw_signature.cpp
#include "ui/src/draw_signature.hpp"

#include <algorithm>
#include <cstring>
#include <span>
#include <unordered_map>

namespace qov::ui {
namespace {

// Past this many damaged rectangles, or this share of the display, one
// repaint of everything is cheaper than many small ones. The rectangles are
// painted in one pass, so one per pane of a tab of many panes costs little.
constexpr std::size_t kMostRects = 16;
constexpr std::size_t kMostDamaged = 64;
constexpr float kMostShare = 0.8f;

std::uint64_t mix(std::uint64_t hash, std::uint64_t value) {
    hash ^= value + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
    return hash * 0xff51afd7ed558ccdull;
}

std::uint64_t bits(float value) {
    std::uint32_t out = 0;
    std::memcpy(&out, &value, sizeof out);
    return out;
}

std::uint64_t pair_bits(ImVec2 v) { return bits(v.x) << 32 | bits(v.y); }

bool is_blank(const ImVec4& r) { return r.z <= r.x || r.w <= r.y; }
float area_of(const ImVec4& r) { return is_blank(r) ? 0 : (r.z - r.x) * (r.w - r.y); }
ImVec4 join(const ImVec4& a, const ImVec4& b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.z, b.z), std::max(a.w, b.w)};
}
constexpr ImVec4 kNothing(1e30f, 1e30f, -1e30f, -1e30f);

// Antialiased edges reach a pixel past their vertices; nothing shows past the clip.
ImVec4 covered(ImVec4 box, const ImVec4& clip) {
    return {std::max(box.x - 1, clip.x), std::max(box.y - 1, clip.y), std::min(box.z + 1, clip.z),
            std::min(box.w + 1, clip.w)};
}

void add_command(const ImDrawList& list, const ImDrawCmd& cmd, const ImVec4& display, DrawSignature::Frame& frame) {
    DrawSignature::Command out;
    out.key = mix(mix(reinterpret_cast<std::uintptr_t>(cmd.TextureId), reinterpret_cast<std::uintptr_t>(cmd.UserCallback)),
                  reinterpret_cast<std::uintptr_t>(cmd.UserCallbackData));
    for (float edge : {cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w}) out.key = mix(out.key, bits(edge));
    out.first = frame.triangles.size();
    if (cmd.UserCallback != nullptr) {
        // What a callback draws is unknown: it counts as covering the display.
        frame.triangles.push_back({out.key, display});
    } else {
        const ImDrawIdx* indices = list.IdxBuffer.Data + cmd.IdxOffset;
        const ImDrawVert* vertices = list.VtxBuffer.Data + cmd.VtxOffset;
        for (unsigned int i = 0; i + 2 < cmd.ElemCount; i += 3) {
            std::uint64_t hash = 0;
            ImVec4 box = kNothing;
            for (unsigned int k = 0; k < 3; ++k) {
                const ImDrawVert& v = vertices[indices[i + k]];
                hash = mix(mix(mix(hash, pair_bits(v.pos)), pair_bits(v.uv)), v.col);
                box = ImVec4(std::min(box.x, v.pos.x), std::min(box.y, v.pos.y), std::max(box.z, v.pos.x),
                             std::max(box.w, v.pos.y));
            }
            frame.triangles.push_back({hash, covered(box, cmd.ClipRect)});
        }
    }
    out.count = frame.triangles.size() - out.first;
    if (out.count > 0) frame.commands.push_back(out);
}

ImVec4 box_of(std::span<const DrawSignature::Triangle> triangles) {
    ImVec4 box = kNothing;
    for (const DrawSignature::Triangle& t : triangles) box = join(box, t.box);
    return box;
}

// Where a command kept from one frame to the next changed: the triangles
// between the ones both start and end with, in either frame.
ImVec4 changed_within(std::span<const DrawSignature::Triangle> before, std::span<const DrawSignature::Triangle> after) {
    std::size_t head = 0;
    while (head < before.size() && head < after.size() && before[head].hash == after[head].hash) ++head;
    std::size_t tail = 0;
    while (tail < before.size() - head && tail < after.size() - head &&
           before[before.size() - 1 - tail].hash == after[after.size() - 1 - tail].hash)
        ++tail;
    return join(box_of(before.subspan(head, before.size() - head - tail)),
                box_of(after.subspan(head, after.size() - head - tail)));
}

// Joins the rectangles down to a few, each time the pair whose join adds
// the least area.
std::vector<ImVec4> fewest(std::vector<ImVec4> rects) {
    while (rects.size() > kMostRects) {
        std::size_t best_a = 0, best_b = 1;
        float best_growth = -1;
        for (std::size_t a = 0; a < rects.size(); ++a)
            for (std::size_t b = a + 1; b < rects.size(); ++b) {
                const float growth = area_of(join(rects[a], rects[b])) - area_of(rects[a]) - area_of(rects[b]);
                if (best_growth < 0 || growth < best_growth) best_a = a, best_b = b, best_growth = growth;
            }
        rects[best_a] = join(rects[best_a], rects[best_b]);
        rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(best_b));
    }
    return rects;
}

} // namespace

Damage DrawSignature::update(const ImDrawData& data, const std::array<float, 4>& clear_colour) {
    next_.triangles.clear();
    next_.commands.clear();
    const ImVec4 display(data.DisplayPos.x, data.DisplayPos.y, data.DisplayPos.x + data.DisplaySize.x,
                         data.DisplayPos.y + data.DisplaySize.y);
    for (const ImDrawList* list : data.CmdLists)
        for (const ImDrawCmd& cmd : list->CmdBuffer) add_command(*list, cmd, display, next_);
    const bool same_display = is_valid_ && clear_ == clear_colour && display_pos_.x == data.DisplayPos.x &&
                              display_pos_.y == data.DisplayPos.y && display_size_.x == data.DisplaySize.x &&
                              display_size_.y == data.DisplaySize.y && scale_.x == data.FramebufferScale.x &&
                              scale_.y == data.FramebufferScale.y;
    Damage damage{.everything = !same_display, .rects = {}};
    if (same_display) {
        const auto triangles_of = [](const Frame& frame, const Command& c) {
            return std::span<const Triangle>(frame.triangles).subspan(c.first, c.count);
        };
        // The last frame's commands by key, each key's in drawing order, so
        // that the n-th command of a key is matched with the n-th again: a
        // multimap of equal keys gives them in no set order, and a frame
        // drawn as before looked reordered. A command kept but drawn in
        // another order covers its neighbours differently, so that repaints
        // everything.
        struct SameKey {
            std::vector<std::size_t> commands;
            std::size_t matched = 0;
        };
        std::unordered_map<std::uint64_t, SameKey> before;
        before.reserve(shown_.commands.size());
        for (std::size_t i = 0; i < shown_.commands.size(); ++i) before[shown_.commands[i].key].commands.push_back(i);
        std::vector<bool> kept(shown_.commands.size(), false);
        std::size_t last_kept = 0;
        for (const Command& command : next_.commands) {
            const auto same = before.find(command.key);
            if (same == before.end() || same->second.matched == same->second.commands.size()) {
                damage.rects.push_back(box_of(triangles_of(next_, command)));
                continue;
            }
            const std::size_t match = same->second.commands[same->second.matched++];
            kept[match] = true;
            damage.everything = damage.everything || match < last_kept;
            last_kept = match;
            damage.rects.push_back(
                changed_within(triangles_of(shown_, shown_.commands[match]), triangles_of(next_, command)));
        }
        for (std::size_t i = 0; i < shown_.commands.size(); ++i)
            if (!kept[i]) damage.rects.push_back(box_of(triangles_of(shown_, shown_.commands[i])));
        std::erase_if(damage.rects, is_blank);
        float damaged = 0;
        for (const ImVec4& r : damage.rects) damaged += area_of(r);
        damage.everything = damage.everything || damage.rects.size() > kMostDamaged ||
                            damaged > kMostShare * data.DisplaySize.x * data.DisplaySize.y;
    }
    if (damage.everything) damage.rects.clear();
    else damage.rects = fewest(std::move(damage.rects));
    is_valid_ = true;
    clear_ = clear_colour;
    display_pos_ = data.DisplayPos;
    display_size_ = data.DisplaySize;
    scale_ = data.FramebufferScale;
    std::swap(shown_, next_);
    return damage;
}

} // namespace qov::ui
