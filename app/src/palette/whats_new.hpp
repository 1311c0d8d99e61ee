// app/src/palette/whats_new.hpp
#pragma once
#include <array>
#include <string_view>
#include <vector>

namespace qov::palette {

// The release notes the what's-new panel shows, newest first: the running
// version's own first.

struct ReleaseNotes {
    std::string_view version;
    std::string_view date;
    std::vector<std::string_view> features;
    std::vector<std::string_view> improvements;
    std::vector<std::string_view> fixes;
};

const std::array<ReleaseNotes, 6>& release_notes();

// The panel's width on a screen `screen_width` wide: 42 % of it, at most 360.
float whats_new_width(float screen_width);

} // namespace qov::palette
