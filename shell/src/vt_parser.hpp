// shell/src/vt_parser.hpp
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qov::shell {

// xterm accepts parameters up to 65535; saturate rather than wrap so a huge
// count can never become a small one.
constexpr std::uint32_t kMaxParamValue = 65535;
// Parameters and sub-parameters together; more are dropped.
constexpr std::size_t kMaxParams = 32;
// A private marker ('?', '>', '=', '<') counts as the first one.
constexpr std::size_t kMaxIntermediates = 2;
// OSC strings (titles, colour queries) are collected up to this size; a
// longer one is dropped whole.
constexpr std::size_t kMaxOscBytes = 1024;
// DCS strings the same way: the requests answered are a few bytes, and
// pictures sent this way are dropped whole.
constexpr std::size_t kMaxDcsBytes = 1024;

// Numeric parameters of one control sequence, in order. Each value records
// whether it is a sub-parameter (came after ':') or starts a new group (';').
struct VtParams {
    std::array<std::uint16_t, kMaxParams> values{};
    std::array<bool, kMaxParams> is_sub{};
    std::uint8_t count = 0;
    bool has_sub = false;  // some is_sub is set: groups are not plain indexes
};

// First value of the group'th ';'-separated group, 0 when missing or empty.
inline std::uint16_t param_group(const VtParams& params, std::size_t group) {
    if (!params.has_sub) return group < params.count ? params.values[group] : 0;
    std::size_t seen = 0;
    for (std::size_t i = 0; i < params.count; ++i) {
        if (params.is_sub[i]) continue;
        if (seen == group) return params.values[i];
        ++seen;
    }
    return 0;
}

struct VtIntermediates {
    std::array<char, kMaxIntermediates> bytes{};
    std::uint8_t count = 0;
};

// What the parser calls as it recognises input. Printable ASCII runs come
// through print_ascii and runs of other well-formed characters through
// print_text (one call per run) so the common cases stay cheap; print gets
// the rest one character at a time. Both runs are views of the chunk being
// fed, so a sink that keeps the raw bytes copies nothing; print_text also
// hands the run decoded. Where the bytes of any other action lie is in the
// parser's `start` and `end`.
class VtActions {
public:
    virtual void print(char32_t ch) = 0;
    virtual void print_ascii(std::string_view run) = 0;
    virtual void print_text(std::u32string_view run, std::string_view bytes) = 0;
    virtual void execute(std::uint8_t byte) = 0;
    virtual void csi_dispatch(const VtParams& params, const VtIntermediates& intermediates,
                              char final_byte) = 0;
    virtual void esc_dispatch(const VtIntermediates& intermediates, char final_byte) = 0;
    // A whole OSC string; `ended_by_bel` tells BEL from ESC \ (an answer ends as its question did).
    virtual void osc_dispatch(std::string_view text, bool ended_by_bel) = 0;
    // A whole DCS string ended by ESC \: its header's parameters,
    // intermediates and final byte, and the data after them.
    virtual void dcs_dispatch(const VtParams& params, const VtIntermediates& intermediates, char final_byte,
                              std::string_view data) = 0;

protected:
    ~VtActions() = default;
};

enum class VtState : std::uint8_t {
    Ground, Escape, EscapeIntermediate,
    CsiEntry, CsiParam, CsiIntermediate, CsiIgnore,
    DcsEntry, DcsParam, DcsIntermediate, DcsPassthrough, DcsIgnore,
    OscString, SosPmApcString,
};

// The DEC VT500-series escape-sequence state machine with UTF-8 decoding in
// the ground state. Plain data: copyable, starts in the ground state.
struct VtParser {
    VtState state = VtState::Ground;
    VtParams params;
    VtIntermediates intermediates;
    std::string osc;              // collected up to the terminator
    std::string dcs;              // a DCS string's data, collected the same way
    char dcs_final = 0;           // the DCS header's final byte
    bool overflowed = false;      // a limit above cut the current sequence
    std::uint32_t utf8_code = 0;  // code point being assembled
    std::uint32_t utf8_min = 0;   // smallest value the lead byte allows
    std::uint8_t utf8_needed = 0; // continuation bytes still expected
    // The bytes of the action being called, as offsets into the chunk being
    // fed: [start, end). `start` is negative when they began in an earlier
    // chunk (a sequence or a character cut by a chunk's end). For print they
    // are the character's bytes (one invalid byte, or a cut-off character,
    // for U+FFFD); for a sequence they run from its ESC to its final byte;
    // for execute only `end` is set, just past the control byte.
    std::ptrdiff_t start = 0;
    std::size_t end = 0;
};

// Runs the machine over every byte in order; never fails.
void vt_feed(VtParser& parser, VtActions& actions, std::string_view bytes);
// The same machine for a sink that follows only sequences: the ground
// state's text and controls go unseen (no print, no execute), skipped from
// one ESC to the next, and every sequence is read as vt_feed reads it.
void vt_scan(VtParser& parser, VtActions& actions, std::string_view bytes);

} // namespace qov::shell
