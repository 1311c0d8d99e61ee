// tests/shell/grid_fuzz_test.cpp
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/fuzz_driver.hpp"
#include "tests/support/temp_dir.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

const std::filesystem::path kSeedDir =
    std::filesystem::path(__FILE__).parent_path() / "fixtures" / "grid" / "seeds";

// The first two bytes pick the screen size (80 × 24 here and 10 × 3 below).
const std::string kSize80x24 = "\x50\x18";

std::string big(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// Output recorded from vim, less, htop and nano at 80 × 24, plus the
// sequences that stress the limits: huge and many parameters, long OSC and
// DCS strings, resizes in the middle of the alternate screen.
std::vector<std::string> seeds() {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(kSeedDir)) {
        out.push_back(kSize80x24 + qov::test::read_file(entry.path()));
    }
    out.push_back("\x0a\x03\x1b[99999999999999;99999999999H\x1b[65535@\x1b[65535P\x1b[65535X"
                  "\x1b[65535L\x1b[65535M\x1b[65535S\x1b[65535T\x1b[65535b\x1b[65535I\x1b[65535Z");
    out.push_back("\x0a\x03\x1b[" + big("1;", 200) + "m\x1b[" + big("38:2:", 40) + "m\x1b[?" +
                  big("1049;", 50) + "h");
    out.push_back("\x0a\x03\x1b]0;" + big("title", 400) + "\x07x\x1bP" + big("q", 3000) + "\x1b\\y");
    out.push_back("\x0a\x03main\x1b[?1049halt\xff\xfeR\x05\x09\x1b[5;8r\x1b[?6h\x1b[99Bx"
                  "\xff\xfeR\x00\x00\x1b[?1049l\x1b[6n\x1b[99;99r");
    out.push_back("\x0a\x03\x1b(0lqqk\x0e\x1b)0xx\x0f\x1b[4hab\x1b[?7lcdefghijklm\x1b" "7\x1b" "8"
                  "\xe2\x94\x80\xf0\x9f\x98\xc3(\x1b[3g\t\x1bH\x1b[0g");
    return out;
}

TEST(GridFuzz, StreamsKeepTheScreenInvariants) {
    qov::test::run_fuzz_rounds(LLVMFuzzerTestOneInput, seeds(), 20000);
}

} // namespace
