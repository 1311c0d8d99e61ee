// shell/src/vt_parser.cpp
#include "shell/src/vt_parser.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace qov::shell {
namespace {

enum class Action : std::uint8_t {
    None, Print, Execute, Collect, Param, SubParam, EscDispatch, CsiDispatch,
    OscPut, DcsHook, DcsPut,
};

constexpr std::size_t kStateCount = static_cast<std::size_t>(VtState::SosPmApcString) + 1;

// One table entry: what to do with the byte, and where to go. `changes` is
// set for every transition (also into the same state) that runs the exit
// action of the old state and the entry action of the new one.
struct Transition {
    Action action = Action::None;
    VtState next = VtState::Ground;
    bool changes = false;
};

using Table = std::array<std::array<Transition, 256>, kStateCount>;

constexpr std::size_t idx(VtState s) { return static_cast<std::size_t>(s); }

constexpr void set_range(Table& t, VtState s, unsigned lo, unsigned hi, Action a) {
    for (unsigned b = lo; b <= hi; ++b) t[idx(s)][b] = Transition{a, s, false};
}
constexpr void go_range(Table& t, VtState s, unsigned lo, unsigned hi, Action a, VtState next) {
    for (unsigned b = lo; b <= hi; ++b) t[idx(s)][b] = Transition{a, next, true};
}

// C0 controls execute inside escape and control sequences, as on a VT500.
constexpr void c0_execute(Table& t, VtState s) {
    set_range(t, s, 0x00, 0x17, Action::Execute);
    set_range(t, s, 0x19, 0x19, Action::Execute);
    set_range(t, s, 0x1C, 0x1F, Action::Execute);
}

constexpr Table build_table() {
    Table t{};
    using S = VtState;
    using A = Action;
    // Every byte not listed below is ignored in its state.
    // Ground: printable bytes and UTF-8 are handled before the table.
    c0_execute(t, S::Ground);
    set_range(t, S::Ground, 0x20, 0x7E, A::Print);

    c0_execute(t, S::Escape);
    go_range(t, S::Escape, 0x20, 0x2F, A::Collect, S::EscapeIntermediate);
    go_range(t, S::Escape, 0x30, 0x4F, A::EscDispatch, S::Ground);
    go_range(t, S::Escape, 0x51, 0x57, A::EscDispatch, S::Ground);
    go_range(t, S::Escape, 0x59, 0x5A, A::EscDispatch, S::Ground);
    go_range(t, S::Escape, 0x5C, 0x5C, A::EscDispatch, S::Ground);
    go_range(t, S::Escape, 0x60, 0x7E, A::EscDispatch, S::Ground);
    go_range(t, S::Escape, 0x50, 0x50, A::None, S::DcsEntry);
    go_range(t, S::Escape, 0x58, 0x58, A::None, S::SosPmApcString);
    go_range(t, S::Escape, 0x5E, 0x5F, A::None, S::SosPmApcString);
    go_range(t, S::Escape, 0x5B, 0x5B, A::None, S::CsiEntry);
    go_range(t, S::Escape, 0x5D, 0x5D, A::None, S::OscString);

    c0_execute(t, S::EscapeIntermediate);
    set_range(t, S::EscapeIntermediate, 0x20, 0x2F, A::Collect);
    go_range(t, S::EscapeIntermediate, 0x30, 0x7E, A::EscDispatch, S::Ground);

    c0_execute(t, S::CsiEntry);
    go_range(t, S::CsiEntry, 0x20, 0x2F, A::Collect, S::CsiIntermediate);
    go_range(t, S::CsiEntry, 0x30, 0x39, A::Param, S::CsiParam);
    go_range(t, S::CsiEntry, 0x3A, 0x3A, A::SubParam, S::CsiParam);
    go_range(t, S::CsiEntry, 0x3B, 0x3B, A::Param, S::CsiParam);
    go_range(t, S::CsiEntry, 0x3C, 0x3F, A::Collect, S::CsiParam);
    go_range(t, S::CsiEntry, 0x40, 0x7E, A::CsiDispatch, S::Ground);

    c0_execute(t, S::CsiParam);
    set_range(t, S::CsiParam, 0x30, 0x39, A::Param);
    set_range(t, S::CsiParam, 0x3A, 0x3A, A::SubParam);
    set_range(t, S::CsiParam, 0x3B, 0x3B, A::Param);
    go_range(t, S::CsiParam, 0x3C, 0x3F, A::None, S::CsiIgnore);
    go_range(t, S::CsiParam, 0x20, 0x2F, A::Collect, S::CsiIntermediate);
    go_range(t, S::CsiParam, 0x40, 0x7E, A::CsiDispatch, S::Ground);

    c0_execute(t, S::CsiIntermediate);
    set_range(t, S::CsiIntermediate, 0x20, 0x2F, A::Collect);
    go_range(t, S::CsiIntermediate, 0x30, 0x3F, A::None, S::CsiIgnore);
    go_range(t, S::CsiIntermediate, 0x40, 0x7E, A::CsiDispatch, S::Ground);

    c0_execute(t, S::CsiIgnore);
    go_range(t, S::CsiIgnore, 0x40, 0x7E, A::None, S::Ground);

    // DCS strings are collected up to ESC \ and handed over whole.
    go_range(t, S::DcsEntry, 0x20, 0x2F, A::Collect, S::DcsIntermediate);
    go_range(t, S::DcsEntry, 0x30, 0x39, A::Param, S::DcsParam);
    go_range(t, S::DcsEntry, 0x3A, 0x3A, A::SubParam, S::DcsParam);
    go_range(t, S::DcsEntry, 0x3B, 0x3B, A::Param, S::DcsParam);
    go_range(t, S::DcsEntry, 0x3C, 0x3F, A::Collect, S::DcsParam);
    go_range(t, S::DcsEntry, 0x40, 0x7E, A::DcsHook, S::DcsPassthrough);
    set_range(t, S::DcsParam, 0x30, 0x39, A::Param);
    set_range(t, S::DcsParam, 0x3A, 0x3A, A::SubParam);
    set_range(t, S::DcsParam, 0x3B, 0x3B, A::Param);
    go_range(t, S::DcsParam, 0x3C, 0x3F, A::None, S::DcsIgnore);
    go_range(t, S::DcsParam, 0x20, 0x2F, A::Collect, S::DcsIntermediate);
    go_range(t, S::DcsParam, 0x40, 0x7E, A::DcsHook, S::DcsPassthrough);
    set_range(t, S::DcsIntermediate, 0x20, 0x2F, A::Collect);
    go_range(t, S::DcsIntermediate, 0x30, 0x3F, A::None, S::DcsIgnore);
    go_range(t, S::DcsIntermediate, 0x40, 0x7E, A::DcsHook, S::DcsPassthrough);
    set_range(t, S::DcsPassthrough, 0x00, 0x7E, A::DcsPut);
    set_range(t, S::DcsPassthrough, 0x80, 0xFF, A::DcsPut);

    // OSC ends at BEL (xterm) or at ESC \ (the ESC leaves the string).
    set_range(t, S::OscString, 0x20, 0xFF, A::OscPut);
    go_range(t, S::OscString, 0x07, 0x07, A::None, S::Ground);

    // Anywhere: CAN and SUB abort, ESC starts over.
    for (std::size_t s = 0; s < kStateCount; ++s) {
        auto state = static_cast<S>(s);
        go_range(t, state, 0x18, 0x18, A::Execute, S::Ground);
        go_range(t, state, 0x1A, 0x1A, A::Execute, S::Ground);
        go_range(t, state, 0x1B, 0x1B, A::None, S::Escape);
    }
    return t;
}

constexpr Table kTable = build_table();

constexpr char32_t kReplacement = 0xFFFD;

void clear_sequence(VtParser& p) {
    p.params.count = 0;
    p.params.has_sub = false;
    p.intermediates.count = 0;
    p.overflowed = false;
}

void collect(VtParser& p, std::uint8_t byte) {
    if (p.intermediates.count < kMaxIntermediates) {
        p.intermediates.bytes[p.intermediates.count++] = static_cast<char>(byte);
    } else {
        p.overflowed = true;
    }
}

// The first digit or separator of a sequence opens its first parameter.
void open_first_param(VtParams& ps) {
    if (ps.count != 0) return;
    ps.values[0] = 0;
    ps.is_sub[0] = false;
    ps.count = 1;
}

// Starts the next parameter after a separator; the first separator also
// closes an empty leading parameter.
void next_param(VtParser& p, bool is_sub) {
    VtParams& ps = p.params;
    open_first_param(ps);
    if (ps.count >= kMaxParams) {
        p.overflowed = true;
        return;
    }
    ps.values[ps.count] = 0;
    ps.is_sub[ps.count] = is_sub;
    ps.has_sub = ps.has_sub || is_sub;
    ++ps.count;
}

void param_digit(VtParser& p, std::uint8_t byte) {
    VtParams& ps = p.params;
    open_first_param(ps);
    if (p.overflowed && ps.count >= kMaxParams) return;  // digits of a dropped parameter
    std::uint32_t v = ps.values[ps.count - 1] * 10u + (byte - '0');
    ps.values[ps.count - 1] = static_cast<std::uint16_t>(std::min(v, kMaxParamValue));
}

void enter_state(VtParser& p, VtState next) {
    switch (next) {
    case VtState::Escape:
    case VtState::CsiEntry:
    case VtState::DcsEntry: clear_sequence(p); break;
    case VtState::OscString: p.osc.clear(); p.overflowed = false; break;
    case VtState::DcsPassthrough: p.dcs.clear(); break;
    default: break;
    }
}

// BEL or the ESC of ESC \ ends an OSC string, that ESC a DCS string; CAN
// and SUB cancel either.
void leave_state(VtParser& p, VtActions& a, VtState old, std::uint8_t byte) {
    if (byte == 0x1B) --p.end;  // the ESC of ESC \ starts a sequence of its own
    if (old == VtState::OscString) {
        if ((byte == 0x07 || byte == 0x1B) && !p.overflowed) a.osc_dispatch(p.osc, byte == 0x07);
        p.osc.clear();
    } else if (old == VtState::DcsPassthrough) {
        if (byte == 0x1B && !p.overflowed) a.dcs_dispatch(p.params, p.intermediates, p.dcs_final, p.dcs);
        p.dcs.clear();
    }
}

void run_action(VtParser& p, VtActions& a, Action action, std::uint8_t byte) {
    switch (action) {
    case Action::Print: a.print(byte); break;
    case Action::Execute: a.execute(byte); break;
    case Action::Collect: collect(p, byte); break;
    case Action::Param:
        if (byte == ';') next_param(p, false); else param_digit(p, byte);
        break;
    case Action::SubParam: next_param(p, true); break;
    case Action::EscDispatch: a.esc_dispatch(p.intermediates, static_cast<char>(byte)); break;
    case Action::CsiDispatch:
        a.csi_dispatch(p.params, p.intermediates, static_cast<char>(byte));
        break;
    case Action::OscPut:
        if (p.osc.size() < kMaxOscBytes) p.osc.push_back(static_cast<char>(byte));
        else p.overflowed = true;
        break;
    case Action::DcsHook: p.dcs_final = static_cast<char>(byte); break;
    case Action::DcsPut:
        if (p.dcs.size() < kMaxDcsBytes) p.dcs.push_back(static_cast<char>(byte));
        else p.overflowed = true;
        break;
    case Action::None: break;
    }
}

void step(VtParser& p, VtActions& a, std::uint8_t byte) {
    const Transition& t = kTable[idx(p.state)][byte];
    if (t.changes) leave_state(p, a, p.state, byte);
    run_action(p, a, t.action, byte);
    if (t.changes) {
        p.state = t.next;
        enter_state(p, t.next);
    }
}

// Lead byte of a UTF-8 sequence: sets up the decoder, false when invalid.
bool start_utf8(VtParser& p, std::uint8_t byte) {
    if (byte >= 0xC2 && byte <= 0xDF) {
        p.utf8_code = byte & 0x1Fu; p.utf8_needed = 1; p.utf8_min = 0x80;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        p.utf8_code = byte & 0x0Fu; p.utf8_needed = 2; p.utf8_min = 0x800;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        p.utf8_code = byte & 0x07u; p.utf8_needed = 3; p.utf8_min = 0x10000;
    } else {
        return false;
    }
    return true;
}

// One byte while a multi-byte character is open; false when the byte is not
// a continuation (the character is then malformed and the byte is reprocessed).
bool continue_utf8(VtParser& p, VtActions& a, std::uint8_t byte, std::size_t i) {
    if ((byte & 0xC0u) != 0x80u) return false;
    p.utf8_code = (p.utf8_code << 6) | (byte & 0x3Fu);
    if (--p.utf8_needed == 0) {
        p.end = i + 1;
        bool valid = p.utf8_code >= p.utf8_min && p.utf8_code <= 0x10FFFF &&
                     !(p.utf8_code >= 0xD800 && p.utf8_code <= 0xDFFF);
        a.print(valid ? static_cast<char32_t>(p.utf8_code) : kReplacement);
    }
    return true;
}

bool is_continuation(std::uint8_t byte) { return (byte & 0xC0u) == 0x80u; }

// The UTF-8 character at data[i], when it is whole and well formed:
// returns its length, 0 otherwise. Each length is decoded on its own, as
// text mixing lengths (marks after Chinese or Japanese) would mispredict a
// loop over the continuation bytes.
std::size_t decode_utf8(const std::uint8_t* data, std::size_t i, std::size_t size, char32_t& code) {
    const std::uint8_t* s = data + i;
    const std::size_t left = size - i;
    const std::uint32_t lead = s[0];
    std::uint32_t value;
    std::size_t length;
    if (lead >= 0xC2 && lead <= 0xDF) {
        if (left < 2 || !is_continuation(s[1])) return 0;
        value = (lead & 0x1Fu) << 6 | (s[1] & 0x3Fu);
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        if (left < 3 || !is_continuation(s[1]) || !is_continuation(s[2])) return 0;
        value = (lead & 0x0Fu) << 12 | (s[1] & 0x3Fu) << 6 | (s[2] & 0x3Fu);
        if (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF)) return 0;
        length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        if (left < 4 || !is_continuation(s[1]) || !is_continuation(s[2]) || !is_continuation(s[3])) return 0;
        value = (lead & 0x07u) << 18 | (s[1] & 0x3Fu) << 12 | (s[2] & 0x3Fu) << 6 | (s[3] & 0x3Fu);
        if (value < 0x10000 || value > 0x10FFFF) return 0;
        length = 4;
    } else {
        return 0;
    }
    code = static_cast<char32_t>(value);
    return length;
}

// Printable text from data[i] on, ASCII and whole UTF-8 characters, handed
// over in batches; stops at a control byte or at a character that is
// malformed or cut off by the chunk's end, which the byte-wise path then
// takes. Returns where it stopped.
std::size_t print_text_run(VtActions& a, const std::uint8_t* data, std::size_t i, std::size_t size) {
    constexpr std::size_t kBatch = 256;
    std::array<char32_t, kBatch> run;
    std::size_t count = 0;
    std::size_t run_start = i;
    const auto hand_over = [&] {
        a.print_text(std::u32string_view(run.data(), count),
                     std::string_view(reinterpret_cast<const char*>(data) + run_start, i - run_start));
        count = 0;
        run_start = i;
    };
    while (i < size) {
        const std::uint8_t byte = data[i];
        if (byte >= 0x20 && byte < 0x7F) {
            run[count++] = byte;
            ++i;
        } else {
            std::size_t length = byte >= 0x80 ? decode_utf8(data, i, size, run[count]) : 0;
            if (length == 0) break;
            ++count;
            i += length;
        }
        if (count == kBatch) hand_over();
    }
    if (count > 0) hand_over();
    return i;
}

// Parameter bytes of a control sequence, without the table: they make up
// most of what full-screen programs send. Returns where they end.
std::size_t collect_params(VtParser& p, const std::uint8_t* data, std::size_t i, std::size_t size) {
    VtParams& ps = p.params;
    while (i < size) {
        const std::uint8_t byte = data[i];
        if (byte >= '0' && byte <= '9') {
            open_first_param(ps);
            std::uint32_t value = ps.values[ps.count - 1];
            for (; i < size && data[i] >= '0' && data[i] <= '9'; ++i)
                value = std::min(value * 10u + (data[i] - '0'), kMaxParamValue);
            if (!(p.overflowed && ps.count >= kMaxParams)) ps.values[ps.count - 1] = static_cast<std::uint16_t>(value);
        } else if (byte == ';' || byte == ':') {
            next_param(p, byte == ':');
            ++i;
        } else {
            break;
        }
        p.state = VtState::CsiParam;
    }
    return i;
}

// Where the run of printable ASCII bytes from `i` ends, eight bytes at a
// time: the first byte outside 0x20..0x7E is found in its word, so a short
// line costs one step, not one per byte. (A borrow or carry can flag bytes
// after the first one outside, never before it.)
std::size_t ascii_run_end(const std::uint8_t* data, std::size_t i, std::size_t size) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHighBits = 0x8080808080808080u;
    for (; size - i >= 8; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + i, sizeof word);
        const std::uint64_t below_space = (word - kOnes * 0x20) & ~word & kHighBits;
        const std::uint64_t above_tilde = ((word + kOnes * (127 - 0x7E)) | word) & kHighBits;
        const std::uint64_t outside = below_space | above_tilde;
        if (outside == 0) continue;
        const int first_bit = std::endian::native == std::endian::little ? std::countr_zero(outside)
                                                                         : std::countl_zero(outside);
        return i + static_cast<std::size_t>(first_bit / 8);
    }
    while (i < size && data[i] >= 0x20 && data[i] < 0x7F) ++i;
    return i;
}

// A control sequence whole in the chunk with only digits and separators
// between CSI and its final byte, as the table would take it, parsed into
// the parameters in one pass: cursor moves and SGR are nearly all of what
// full-screen programs send. Returns the bytes it took, 0 for none (a
// private marker, an intermediate, a control byte, too many parameters or
// the chunk's end), leaving the sequence to the general path.
std::size_t whole_csi(VtParser& p, VtActions& a, const std::uint8_t* data, std::size_t size) {
    VtParams& ps = p.params;
    std::size_t closed = 0;
    std::uint32_t value = 0;
    bool is_sub = false, has_sub = false, opened = false;
    std::size_t i = 2;  // past ESC [
    for (; i < size; ++i) {
        const std::uint8_t byte = data[i];
        if (byte >= '0' && byte <= '9') {
            value = std::min(value * 10u + (byte - '0'), kMaxParamValue);
            opened = true;
        } else if (byte == ';' || byte == ':') {
            if (closed + 1 >= kMaxParams) return 0;
            ps.values[closed] = static_cast<std::uint16_t>(value);
            ps.is_sub[closed++] = is_sub;
            is_sub = byte == ':';
            has_sub = has_sub || is_sub;
            value = 0;
            opened = true;
        } else {
            break;
        }
    }
    if (i == size || data[i] < 0x40 || data[i] > 0x7E) return 0;
    if (opened) {
        ps.values[closed] = static_cast<std::uint16_t>(value);
        ps.is_sub[closed++] = is_sub;
    }
    ps.count = static_cast<std::uint8_t>(closed);
    ps.has_sub = has_sub;
    p.intermediates.count = 0;
    p.overflowed = false;
    p.end = static_cast<std::size_t>(p.start) + i + 1;
    a.csi_dispatch(ps, p.intermediates, static_cast<char>(data[i]));
    return i + 1;
}

// An escape sequence whole in the chunk with at most one intermediate, as
// the table would take it: ESC ( B and ESC 7 come between nearly every
// field a full-screen program draws. Returns the bytes it took, 0 for none.
std::size_t short_escape(VtParser& p, VtActions& a, const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    std::size_t length = 2;
    const Transition* t = &kTable[idx(VtState::Escape)][data[1]];
    if (t->action == Action::Collect && size >= 3) {
        t = &kTable[idx(VtState::EscapeIntermediate)][data[2]];
        length = 3;
    }
    if (t->action != Action::EscDispatch) return 0;
    clear_sequence(p);
    if (length == 3) collect(p, data[1]);
    p.end = static_cast<std::size_t>(p.start) + length;
    a.esc_dispatch(p.intermediates, static_cast<char>(data[length - 1]));
    return length;
}

// The one loop of vt_feed and vt_scan: `kSkipsGround` leaves the ground
// state's text and controls unseen, going from ESC to ESC.
template <bool kSkipsGround>
void run(VtParser& p, VtActions& a, std::string_view bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    while (i < size) {
        std::uint8_t byte = data[i];
        if constexpr (kSkipsGround) {
            if (p.state == VtState::Ground && byte != 0x1B) {
                const void* esc = std::memchr(data + i, 0x1B, size - i);
                if (esc == nullptr) break;
                i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(esc) - data);
                byte = 0x1B;
            }
        } else if (p.utf8_needed > 0) {
            if (continue_utf8(p, a, byte, i)) { ++i; continue; }
            p.utf8_needed = 0;
            p.end = i;
            a.print(kReplacement);
            continue;  // reprocess this byte
        }
        if (p.state == VtState::Ground) {
            if (!kSkipsGround && byte >= 0x20 && byte < 0x7F) {
                const std::size_t end = ascii_run_end(data, i + 1, size);
                if (end == size || data[end] < 0x80) {
                    a.print_ascii(bytes.substr(i, end - i));
                    i = end;
                    continue;
                }
                i = print_text_run(a, data, i, size);  // the text goes on past ASCII
                continue;
            }
            if (!kSkipsGround && byte >= 0x80) {
                std::size_t end = print_text_run(a, data, i, size);
                if (end > i) { i = end; continue; }
                // Malformed, or cut off by the chunk's end: a byte at a time.
                p.start = static_cast<std::ptrdiff_t>(i);
                if (!start_utf8(p, byte)) {
                    p.end = i + 1;
                    a.print(kReplacement);
                }
                ++i;
                continue;
            }
            // A line feed ends nearly every line: C0 controls but ESC only
            // execute here (CAN and SUB too, as the ground state is where they lead).
            if (!kSkipsGround && byte < 0x20 && byte != 0x1B) {
                p.end = i + 1;
                a.execute(byte);
                ++i;
                continue;
            }
            if (byte == 0x1B) p.start = static_cast<std::ptrdiff_t>(i);
            if (byte == 0x1B && i + 1 < size && data[i + 1] == '[') {
                if (const std::size_t length = whole_csi(p, a, data + i, size - i)) {
                    i += length;
                    continue;
                }
                p.state = VtState::CsiEntry;  // its parameters follow below, in the same pass
                clear_sequence(p);
                i += 2;
            } else if (byte == 0x1B) {
                if (const std::size_t length = short_escape(p, a, data + i, size - i)) {
                    i += length;
                    continue;
                }
            }
        }
        if (p.state == VtState::CsiEntry || p.state == VtState::CsiParam) {
            i = collect_params(p, data, i, size);
            if (i == size) break;
            byte = data[i];
            if (byte >= 0x40 && byte <= 0x7E) {
                p.state = VtState::Ground;
                p.end = i + 1;
                a.csi_dispatch(p.params, p.intermediates, static_cast<char>(byte));
                ++i;
                continue;
            }
        }
        p.end = i + 1;
        step(p, a, byte);
        if (byte == 0x1B) p.start = static_cast<std::ptrdiff_t>(i);
        ++i;
    }
    // What is still open began before the next chunk.
    p.start -= static_cast<std::ptrdiff_t>(size);
}

} // namespace

void vt_feed(VtParser& p, VtActions& a, std::string_view bytes) { run<false>(p, a, bytes); }
void vt_scan(VtParser& p, VtActions& a, std::string_view bytes) { run<true>(p, a, bytes); }

} // namespace qov::shell
