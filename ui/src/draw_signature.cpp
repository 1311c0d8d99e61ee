// ui/src/draw_signature.cpp
#include "ui/src/draw_signature.hpp"

#include <cstring>

namespace qov::ui {
namespace {

template <class T> void append(std::vector<unsigned char>& out, const T* data, std::size_t count) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    out.insert(out.end(), bytes, bytes + count * sizeof(T));
}
template <class T> void append(std::vector<unsigned char>& out, const T& value) { append(out, &value, 1); }

// The fields of a command that reach the renderer (not its padding).
void append_command(std::vector<unsigned char>& out, const ImDrawCmd& cmd) {
    append(out, cmd.ClipRect);
    append(out, cmd.TextureId);
    append(out, cmd.VtxOffset);
    append(out, cmd.IdxOffset);
    append(out, cmd.ElemCount);
    append(out, cmd.UserCallback);
    append(out, cmd.UserCallbackData);
}

} // namespace

bool DrawSignature::update(const ImDrawData& data, const std::array<float, 4>& clear_colour) {
    next_.clear();
    append(next_, clear_colour);
    append(next_, data.DisplayPos);
    append(next_, data.DisplaySize);
    append(next_, data.FramebufferScale);
    append(next_, data.CmdListsCount);
    for (const ImDrawList* list : data.CmdLists) {
        append(next_, list->VtxBuffer.Size);
        append(next_, list->VtxBuffer.Data, static_cast<std::size_t>(list->VtxBuffer.Size));
        append(next_, list->IdxBuffer.Size);
        append(next_, list->IdxBuffer.Data, static_cast<std::size_t>(list->IdxBuffer.Size));
        append(next_, list->CmdBuffer.Size);
        for (const ImDrawCmd& cmd : list->CmdBuffer) append_command(next_, cmd);
    }
    bool changed = next_ != bytes_;
    bytes_.swap(next_);
    return changed;
}

} // namespace qov::ui
