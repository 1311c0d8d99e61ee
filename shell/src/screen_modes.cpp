// shell/src/screen_modes.cpp
#include "shell/src/screen_modes.hpp"

#include <algorithm>
#include <cstring>

#include "shell/src/vt_parser.hpp"

namespace qov::shell {
namespace {

constexpr char kEsc = '\x1b';

bool is_alternate_mode(std::uint32_t mode) { return mode == 47 || mode == 1047 || mode == 1049; }

void end_parameter(ScreenModeScan& scan) {
    if (is_alternate_mode(scan.value)) scan.alternate_hit = true;
    if (scan.value == 1) scan.keys_hit = true;
    scan.value = 0;
}

// The private sequence ended with `final_byte`.
void apply_private(ScreenModeScan& scan, char final_byte) {
    end_parameter(scan);
    if (final_byte == 'h' || final_byte == 'l') {
        const bool on = final_byte == 'h';
        if (scan.alternate_hit) scan.alternate_screen = on;
        if (scan.keys_hit) scan.application_keys = on;
    }
    scan.alternate_hit = false;
    scan.keys_hit = false;
}

bool is_final(char c) { return c >= 0x40 && c <= 0x7e; }

} // namespace

void scan_screen_modes(ScreenModeScan& scan, std::string_view text, const std::function<void(std::string_view)>& keep) {
    using State = ScreenModeScan::State;
    std::size_t kept_from = 0;  // start of the text not yet given to `keep`
    auto keep_to = [&](std::size_t end) {
        if (!scan.alternate_screen && end > kept_from) keep(text.substr(kept_from, end - kept_from));
        kept_from = end;
    };
    std::size_t at = 0;
    while (at < text.size()) {
        if (scan.state == State::Ground) {
            const void* esc = std::memchr(text.data() + at, kEsc, text.size() - at);
            if (esc == nullptr) break;
            at = static_cast<std::size_t>(static_cast<const char*>(esc) - text.data()) + 1;
            scan.state = State::Escape;
            continue;
        }
        const char c = text[at++];
        if (c == kEsc) {
            scan.state = State::Escape;
            continue;
        }
        switch (scan.state) {
        case State::Ground: break;
        case State::Escape: scan.state = c == '[' ? State::Csi : State::Ground; break;
        case State::Csi:
            if (c == '?') {
                scan.state = State::Private;
                scan.value = 0;
            } else {
                scan.state = is_final(c) ? State::Ground : State::Skip;
            }
            break;
        case State::Private:
            if (c >= '0' && c <= '9') {
                scan.value = std::min(scan.value * 10 + static_cast<std::uint32_t>(c - '0'), kMaxParamValue);
            } else if (c == ';') {
                end_parameter(scan);
            } else if (is_final(c)) {
                const bool was_alternate = scan.alternate_screen;
                apply_private(scan, c);
                scan.state = State::Ground;
                if (was_alternate != scan.alternate_screen) {
                    // Entering keeps its own sequence; leaving drops its own.
                    if (scan.alternate_screen) {
                        scan.alternate_screen = false;
                        keep_to(at);
                        scan.alternate_screen = true;
                    } else {
                        kept_from = at;
                    }
                }
            } else if (c < 0x20 || c > 0x3f) {
                scan.state = State::Skip;
            }
            break;
        case State::Skip:
            if (is_final(c)) scan.state = State::Ground;
            break;
        }
    }
    keep_to(text.size());
}

} // namespace qov::shell
