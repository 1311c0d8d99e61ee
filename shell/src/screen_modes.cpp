// shell/src/screen_modes.cpp
#include "shell/src/screen_modes.hpp"

namespace qov::shell {
namespace {

bool is_alternate_mode(std::uint16_t mode) { return mode == 47 || mode == 1047 || mode == 1049; }

// Follows DEC private mode set and reset over one chunk and hands `keep`
// the main screen's parts.
class ModeActions final : public VtActions {
public:
    ModeActions(ScreenModeScan& scan, std::string_view text, const std::function<void(std::string_view)>& keep)
        : scan_(scan), text_(text), keep_(keep) {}

    // Hands over the text up to `end` unless the alternate screen shows.
    void keep_to(std::size_t end) {
        if (!scan_.alternate_screen && end > kept_from_) keep_(text_.substr(kept_from_, end - kept_from_));
        kept_from_ = end;
    }

    void print(char32_t) override {}
    void print_ascii(std::string_view) override {}
    void print_text(std::u32string_view, std::string_view) override {}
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
        if (on) keep_to(scan_.parser.end);
        else kept_from_ = scan_.parser.end;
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
    vt_scan(scan.parser, actions, text);
    actions.keep_to(text.size());
}

} // namespace qov::shell
