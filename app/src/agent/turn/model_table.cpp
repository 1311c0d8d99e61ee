// app/src/agent/turn/model_table.cpp
#include "app/src/agent/turn/model_table.hpp"

namespace qov::agent::turn {

namespace {

// Holds the fixed model table and answers questions about single models by walking it from the
// top. Questions by id go through find_model, and each caller supplies its own answer for an id
// without a row. resolve_model_name goes the other way, from shown name to id. Comparisons are
// exact and case-sensitive, and nothing here changes state, so calls may come in any order.
constexpr std::uint32_t kUnknownContextWindow = 200'000;

// Returns a pointer into the static table, valid for the whole run, or null when no row matches;
// callers must test it. The scan relies on the table being full: more rows than kModelCount fail
// to compile, but fewer leave zeroed rows at the end, whose empty id would match an empty query.
const ModelSpec* find_model(std::string_view id) {
    for (const ModelSpec& row : kModelTable)
        if (row.id == id) return &row;
    return nullptr;
}

} // namespace

// clang-format off
const std::array<ModelSpec, kModelCount> kModelTable = {{
    {"claude-5-fable", "claude 5 fable", 200'000, 1.00f, 0.44f, 0.97f, 0, 0, 0, 1},
    {"claude-5-sonnet", "claude 5 sonnet", 200'000, 0.96f, 0.64f, 0.72f, 0, 0, 0, 1},
    {"claude-opus-4-8", "claude opus 4.8", 200'000, 0.99f, 0.45f, 0.95f, 0, 0, 0, 1},
    {"claude-opus-4-5", "claude opus 4.5", 200'000, 0.95f, 0.49f, 0.88f, 0, 0, 0, 1},
    {"claude-opus-4-7", "claude opus 4.7", 200'000, 0.97f, 0.47f, 0.92f, 0, 0, 0, 1},
    {"claude-opus-4-6", "claude opus 4.6", 200'000, 0.96f, 0.48f, 0.90f, 0, 0, 0, 1},
    {"claude-sonnet-4-6", "claude sonnet 4.6", 200'000, 0.95f, 0.65f, 0.70f, 0, 0, 0, 1},
    {"claude-sonnet-4-5", "claude sonnet 4.5", 200'000, 0.92f, 0.66f, 0.62f, 0, 0, 0, 1},
    {"claude-haiku-4-5", "claude haiku 4.5", 200'000, 0.78f, 0.88f, 0.35f, 0, 0, 0, 1},
    {"gpt-5.6-sol", "gpt-5.6 sol", 1'050'000, 0.97f, 0.55f, 0.92f, 1, 1, 1, 0},
    {"gpt-5.6-terra", "gpt-5.6 terra", 1'050'000, 0.93f, 0.62f, 0.75f, 1, 1, 1, 0},
    {"gpt-5.6-luna", "gpt-5.6 luna", 1'050'000, 0.88f, 0.78f, 0.45f, 1, 1, 1, 0},
    {"gpt-5.5", "gpt-5.5", 400'000, 0.99f, 0.60f, 0.85f, 1, 1, 0, 0},
    {"gpt-5.4", "gpt-5.4", 400'000, 0.98f, 0.61f, 0.82f, 1, 1, 0, 0},
    {"gpt-5.2", "gpt-5.2", 400'000, 0.96f, 0.62f, 0.80f, 1, 1, 0, 0},
    {"gpt-5.1", "gpt-5.1", 400'000, 0.94f, 0.64f, 0.78f, 1, 1, 0, 0},
    {"gpt-5", "gpt-5", 400'000, 0.92f, 0.66f, 0.75f, 1, 1, 0, 0},
    {"gpt-5.4-mini", "gpt-5.4 mini", 400'000, 0.84f, 0.84f, 0.32f, 1, 1, 0, 0},
    {"gpt-5.4-nano", "gpt-5.4 nano", 400'000, 0.68f, 0.94f, 0.14f, 1, 1, 0, 0},
    {"gpt-5-mini", "gpt-5 mini", 400'000, 0.80f, 0.85f, 0.30f, 1, 1, 0, 0},
    {"gpt-5-nano", "gpt-5 nano", 400'000, 0.64f, 0.95f, 0.12f, 1, 1, 0, 0},
    {"gpt-5.3-codex", "gpt-5.3 codex", 400'000, 0.97f, 0.55f, 0.80f, 1, 1, 1, 0},
    {"gpt-5.2-codex", "gpt-5.2 codex", 400'000, 0.94f, 0.58f, 0.72f, 1, 1, 1, 0},
    {"gpt-4.1", "gpt-4.1", 1'047'576, 0.90f, 0.70f, 0.70f, 1, 1, 0, 0},
    {"gpt-4.1-mini", "gpt-4.1 mini", 1'047'576, 0.78f, 0.85f, 0.30f, 1, 1, 0, 0},
    {"gpt-4.1-nano", "gpt-4.1 nano", 1'047'576, 0.60f, 0.93f, 0.10f, 1, 1, 0, 0},
    {"gpt-4o", "gpt-4o", 128'000, 0.85f, 0.72f, 0.65f, 1, 1, 0, 0},
    {"gpt-4o-mini", "gpt-4o mini", 128'000, 0.62f, 0.92f, 0.20f, 1, 1, 0, 0},
    {"o3", "o3", 200'000, 0.97f, 0.40f, 0.85f, 1, 1, 1, 0},
    {"o4-mini", "o4-mini", 200'000, 0.88f, 0.70f, 0.45f, 1, 1, 1, 0},
    {"gemini-3.1-pro", "gemini 3.1 pro", 1'048'576, 0.96f, 0.58f, 0.58f, 2, 2, 0, 0},
    {"gemini-3.5-flash", "gemini 3.5 flash", 1'048'576, 0.82f, 0.86f, 0.18f, 2, 2, 0, 0},
    {"gemini-3.1-flash-lite", "gemini 3.1 flash lite", 1'048'576, 0.62f, 0.95f, 0.06f, 2, 2, 0, 0},
    {"gemini-2.5-pro", "gemini 2.5 pro", 1'048'576, 0.92f, 0.62f, 0.55f, 2, 2, 0, 0},
    {"gemini-2.5-flash", "gemini 2.5 flash", 1'048'576, 0.74f, 0.88f, 0.15f, 2, 2, 0, 0},
    {"gemini-2.5-flash-lite", "gemini 2.5 flash lite", 1'048'576, 0.55f, 0.96f, 0.05f, 2, 2, 0, 0},
    {"llama-3.3-70b", "llama 3.3 70b", 131'072, 0.62f, 1.00f, 0.15f, 3, 4, 0, 0},
    {"llama-3.1-8b", "llama 3.1 8b", 131'072, 0.42f, 1.00f, 0.08f, 3, 4, 0, 0},
    {"gpt-oss-120b", "gpt-oss 120b", 131'072, 0.82f, 0.93f, 0.22f, 3, 1, 0, 0},
    {"gpt-oss-20b", "gpt-oss 20b", 131'072, 0.66f, 0.98f, 0.10f, 3, 1, 0, 0},
    {"qwen3.6-27b", "qwen3.6 27b", 131'072, 0.78f, 0.94f, 0.24f, 3, 6, 0, 0},
    {"deepseek-v4-pro", "deepseek v4 pro", 131'072, 0.90f, 0.55f, 0.35f, 4, 3, 0, 0},
    {"deepseek-v4-flash", "deepseek v4 flash", 131'072, 0.80f, 0.80f, 0.18f, 4, 3, 0, 0},
    {"kimi-k2.7-code", "kimi k2.7 code", 262'144, 0.91f, 0.72f, 0.34f, 5, 5, 0, 0},
    {"kimi-k2.6", "kimi k2.6", 262'144, 0.89f, 0.76f, 0.32f, 5, 5, 0, 0},
    {"kimi-k2.5", "kimi k2.5", 262'144, 0.87f, 0.78f, 0.31f, 5, 5, 0, 0},
    {"glm-4.6", "glm 4.6", 204'800, 0.88f, 0.70f, 0.28f, 6, 7, 0, 0},
    {"glm-4.5-air", "glm 4.5 air", 131'072, 0.80f, 0.85f, 0.14f, 6, 7, 0, 0},
    {"glm-4.5", "glm 4.5", 131'072, 0.82f, 0.68f, 0.28f, 6, 7, 0, 0},
    {"glm-4.7", "glm 4.7", 204'800, 0.90f, 0.66f, 0.28f, 6, 7, 0, 0},
    {"glm-5", "glm 5", 204'800, 0.93f, 0.58f, 0.44f, 6, 7, 0, 0},
    {"glm-5.1", "glm 5.1", 204'800, 0.95f, 0.56f, 0.46f, 6, 7, 0, 0},
    {"glm-5.2", "glm 5.2", 1'048'576, 0.97f, 0.54f, 0.48f, 6, 7, 0, 0},
    {"glm-5-turbo", "glm 5 turbo", 262'144, 0.88f, 0.80f, 0.22f, 6, 7, 0, 0},
    {"grok-4.3", "grok 4.3", 256'000, 0.95f, 0.55f, 0.70f, 7, 8, 1, 0},
    {"grok-4.5", "grok 4.5", 200'000, 0.91f, 0.62f, 0.55f, 7, 8, 1, 0},
    {"grok-build-0.1", "grok build 0.1", 256'000, 0.90f, 0.60f, 0.60f, 7, 8, 0, 0},
    {"minimax-m3", "minimax 3", 1'000'000, 0.90f, 0.55f, 0.50f, 8, 9, 0, 0},
    {"minimax-m2.7", "minimax 2.7", 204'800, 0.82f, 0.70f, 0.35f, 8, 9, 0, 0},
    {"qwen3.7-plus", "qwen 3.7 plus", 262'144, 0.90f, 0.65f, 0.40f, 9, 6, 0, 0},
    {"qwen3.6-plus", "qwen 3.6 plus", 262'144, 0.85f, 0.68f, 0.35f, 9, 6, 0, 0},
}};
// clang-format on

std::optional<std::string> resolve_model_name(bool model_is_automatic, std::string_view name, bool rerouted) {
    // Only the first routing of an automatic model is translated. A model the user fixed, a turn
    // already rerouted and an empty name all give none.
    if (!model_is_automatic || rerouted || name.empty()) return std::nullopt;
    // Matches the shown name, not the id: "claude opus 4.8" gives "claude-opus-4-8", while passing
    // "claude-opus-4-8" itself gives none. Where both columns are equal, as for "gpt-5.5", the
    // same text comes back.
    for (const ModelSpec& row : kModelTable)
        if (row.display_name == name) return std::string(row.id);
    return std::nullopt;
}

std::string model_display_name(std::string_view id) {
    const ModelSpec* row = find_model(id);
    // For "minimax-m3" this gives "minimax 3"; an id without a row comes back as it is. Either way
    // the text is copied, so the result does not depend on the caller's buffer.
    return std::string(row ? row->display_name : id);
}

std::uint32_t context_window(std::string_view id) {
    const ModelSpec* row = find_model(id);
    // "auto" has no row either, so it gets the same 200'000 tokens as an unknown id.
    return row ? row->context_window : kUnknownContextWindow;
}

bool accepts_pdf(std::string_view id) {
    // Has to be answered before the lookup: "auto" is not in the table and would otherwise come
    // out as false.
    if (id == "auto") return true;
    const ModelSpec* row = find_model(id);
    // The null test comes first, so an unknown id gives false without touching a row. Only the
    // Claude rows carry 1 in the last column; "gpt-5.5", for example, gives false.
    return row && row->accepts_pdf != 0;
}

} // namespace qov::agent::turn
