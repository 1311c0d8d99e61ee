// bench/grid_libvterm_bench.cpp
// The emulator beside libvterm's screen on the same streams, in one
// process: each repetition feeds every stream to both, slice by slice in
// alternating order, and the ratio is libvterm's thread CPU time over ours
// (above 1: ours is faster). Prints every repetition's ratio, then the minimum and
// median, and whether both screens show the same text at the end.
//
//   grid_libvterm_bench [repetitions] [stream name ...]
#include <vterm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/grid_streams.hpp"
#include "platform/src/text.hpp"
#include "shell/src/grid.hpp"

namespace {

using namespace qov::bench;

constexpr std::size_t kChunk = 4096;  // what the session's reader hands over
constexpr int kDefaultRepetitions = 15;

struct Stream {
    const char* name;
    std::uint16_t cols, rows;
    std::string bytes;
};

std::vector<Stream> all_streams() {
    const char* fixtures = QOV_GRID_FIXTURES;
    return {
        {"htop (recorded)", 120, 40, recorded(fixtures, "htop_120x40.bin")},
        {"vim on CJK (recorded)", 120, 40, recorded(fixtures, "vim_cjk_120x40.bin")},
        {"plain cat", kStreamCols, kStreamRows, plain_stream()},
        {"coloured cat", kStreamCols, kStreamRows, sgr_stream()},
        {"region scrolling", kStreamCols, kStreamRows, region_scroll_stream()},
        {"cursor storm", kStreamCols, kStreamRows, cursor_stream()},
        {"process monitor", kStreamCols, kStreamRows, monitor_stream()},
        {"CJK lines", kStreamCols, kStreamRows, stream_of(cjk())},
        {"emoji lines", kStreamCols, kStreamRows, stream_of(emoji())},
        {"CJK editing", kStreamCols, kStreamRows, cjk_editing_stream()},
    };
}

double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Seconds spent feeding bytes [from, to) in the reader's chunks.
template <typename Feed>
double timed_feed(std::string_view bytes, Feed&& feed) {
    const double start = thread_seconds();
    for (std::size_t at = 0; at < bytes.size(); at += kChunk) feed(bytes.substr(at, kChunk));
    return thread_seconds() - start;
}

struct VTermDeleter {
    void operator()(VTerm* vt) const { vterm_free(vt); }
};
using VTermPtr = std::unique_ptr<VTerm, VTermDeleter>;

// libvterm as a terminal would set it up: UTF-8, its screen layer with the
// alternate screen, answers to queries thrown away.
VTermPtr new_vterm(const Stream& s) {
    VTermPtr vt(vterm_new(s.rows, s.cols));
    vterm_set_utf8(vt.get(), 1);
    vterm_output_set_callback(vt.get(), [](const char*, std::size_t, void*) {}, nullptr);
    VTermScreen* screen = vterm_obtain_screen(vt.get());
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
    return vt;
}

std::string vterm_row_text(VTerm* vt, int row, int cols) {
    VTermScreen* screen = vterm_obtain_screen(vt);
    std::string text;
    for (int col = 0; col < cols; ++col) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen, VTermPos{row, col}, &cell);
        if (cell.chars[0] == static_cast<std::uint32_t>(-1)) continue;  // right half of a wide character
        if (cell.chars[0] == 0) text += ' ';
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) qov::platform::append_utf8(text, cell.chars[i]);
    }
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// Rows whose text differs between the two screens.
int differing_rows(qov::shell::SharedTerminal& term, VTerm* vt) {
    const qov::shell::Grid& grid = term.terminal.grid;
    int differing = 0;
    for (int row = 0; row < grid.rows; ++row) {
        std::string ours;
        qov::shell::append_row_text(grid, &grid.cells[static_cast<std::size_t>(row) * grid.cols], ours);
        if (ours != vterm_row_text(vt, row, grid.cols)) ++differing;
    }
    return differing;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

struct Timings {
    std::vector<double> ours, theirs;
};

// Both emulators take the stream a slice at a time, turn about, so a burst
// of load on the machine falls on both alike.
constexpr std::size_t kSliceBytes = 64 * kChunk;

// One repetition of one stream; returns the rows whose text differs at the end.
int feed_both(const Stream& s, Timings& timings) {
    auto term = qov::shell::new_terminal(s.cols, s.rows);
    VTermPtr vt = new_vterm(s);
    double ours = 0, theirs = 0;
    const std::string_view bytes = s.bytes;
    for (std::size_t at = 0, slice = 0; at < bytes.size(); at += kSliceBytes, ++slice) {
        const std::string_view part = bytes.substr(at, kSliceBytes);
        auto feed_ours = [&] { ours += timed_feed(part, [&](std::string_view c) { qov::shell::feed_terminal(*term, c); }); };
        auto feed_theirs = [&] {
            theirs += timed_feed(part, [&](std::string_view c) { vterm_input_write(vt.get(), c.data(), c.size()); });
        };
        if (slice % 2 == 0) {
            feed_ours();
            feed_theirs();
        } else {
            feed_theirs();
            feed_ours();
        }
    }
    timings.ours.push_back(ours);
    timings.theirs.push_back(theirs);
    return differing_rows(*term, vt.get());
}

void report(const Stream& s, const Timings& t, int differing) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < t.ours.size(); ++i) ratios.push_back(t.theirs[i] / t.ours[i]);
    const double megabytes = static_cast<double>(s.bytes.size()) / 1e6;
    std::printf("%-22s ours %7.1f MB/s  libvterm %6.1f MB/s  ratio min %5.2f  median %5.2f  screens %s\n  ratios:", s.name,
                megabytes / median(t.ours), megabytes / median(t.theirs), *std::min_element(ratios.begin(), ratios.end()),
                median(ratios), differing == 0 ? "equal" : (std::to_string(differing) + " rows differ").c_str());
    for (double r : ratios) std::printf(" %.2f", r);
    std::printf("\n");
}

bool is_chosen(const Stream& s, int argc, char** argv) {
    if (argc <= 2) return true;
    for (int i = 2; i < argc; ++i)
        if (std::string_view(s.name).find(argv[i]) != std::string_view::npos) return true;
    return false;
}

} // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRepetitions;
    std::vector<Stream> streams = all_streams();
    std::erase_if(streams, [&](const Stream& s) { return !is_chosen(s, argc, argv); });
    std::vector<Timings> timings(streams.size());
    std::vector<int> differing(streams.size(), 0);
    for (int rep = 0; rep < repetitions; ++rep)
        for (std::size_t i = 0; i < streams.size(); ++i) differing[i] = feed_both(streams[i], timings[i]);
    std::printf("%d repetitions, %zu-byte chunks in turns of %zu bytes, ratio = libvterm's CPU time / ours\n", repetitions,
                kChunk, kSliceBytes);
    for (std::size_t i = 0; i < streams.size(); ++i) report(streams[i], timings[i], differing[i]);
    return 0;
}
