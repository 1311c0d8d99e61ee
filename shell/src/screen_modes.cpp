// shell/src/screen_modes.cpp
#include "shell/src/screen_modes.hpp"

#include <cstring>

namespace qov::shell {
namespace {

constexpr char kEsc = '\x1b';

bool is_alternate_mode(std::uint16_t mode) { return mode == 47 || mode == 1047 || mode == 1049; }

// A sink of the VT parser over one chunk that follows DEC private mode set
// and reset and hands `keep` the main screen's parts. `base` is where in the
// chunk the bytes being fed begin.
class ModeActions final : public VtActions {
public:
    ModeActions(ScreenModeScan& scan, std::string_view text, const std::function<void(std::string_view)>& keep)
        : scan_(scan), text_(text), keep_(keep) {}

    std::size_t base = 0;

    // Hands over the text up to `end` unless the alternate screen shows.
    void keep_to(std::size_t end) {
        if (!scan_.alternate_screen && end > kept_from_) keep_(text_.substr(kept_from_, end - kept_from_));
        kept_from_ = end;
    }

    void print(char32_t) override {}
    void print_ascii(std::string_view) override {}
    void print_text(std::u32string_view) override {}
    void execute(std::uint8_t) override {}
    void esc_dispatch(const VtIntermediates&, char) override {}
    void osc_dispatch(std::string_view, bool) override {}
    void dcs_dispatch(const VtParams&, const VtIntermediates&, char, std::string_view) override {}

    void csi_dispatch(const VtParams& params, const VtIntermediates& im, char final_byte) override {
        if (im.count != 1 || im.bytes[0] != '?' || (final_byte != 'h' && final_byte != 'l')) return;
        const bool on = final_byte == 'h';
        bool names_alternate = false;
        for (std::size_t i = 0; i < params.count; ++i) {
            if (params.is_sub[i]) continue;
            if (params.values[i] == 1) scan_.application_keys = on;
            names_alternate = names_alternate || is_alternate_mode(params.values[i]);
        }
        if (!names_alternate || scan_.alternate_screen == on) return;
        // Entering keeps its own sequence; leaving drops its own.
        const std::size_t end = base + scan_.parser.dispatch_at + 1;
        if (on) keep_to(end);
        else kept_from_ = end;
        scan_.alternate_screen = on;
    }

private:
    ScreenModeScan& scan_;
    std::string_view text_;
    const std::function<void(std::string_view)>& keep_;
    std::size_t kept_from_ = 0;  // start of the text not yet given to `keep`
};

} // namespace

void scan_screen_modes(ScreenModeScan& scan, std::string_view text, const std::function<void(std::string_view)>& keep) {
    ModeActions actions(scan, text, keep);
    std::size_t at = 0;
    while (at < text.size()) {
        at += vt_skip_text(scan.parser, text.substr(at));
        if (at == text.size()) break;
        // One sequence and the text after it, up to the next ESC.
        const void* next = std::memchr(text.data() + at + 1, kEsc, text.size() - at - 1);
        const std::size_t end = next != nullptr ? static_cast<std::size_t>(static_cast<const char*>(next) - text.data())
                                                : text.size();
        actions.base = at;
        vt_feed(scan.parser, actions, text.substr(at, end - at));
        at = end;
    }
    actions.keep_to(text.size());
}

} // namespace qov::shell
