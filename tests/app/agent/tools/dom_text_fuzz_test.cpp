/*
 * Feeds hand-written page fragments and a round count of 20000 to the fuzz entry point through the
 * shared driver. The seeds combine split characters, unclosed elements, entities and wide blanks;
 * a broken property aborts the process.
 */
#include <cstddef>
#include <cstdint>

#include <gtest/gtest.h>

#include "tests/support/fuzz_driver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

TEST(DomTextFuzz, PagesOfAnyBytes) {
    const std::vector<std::string> seeds = {
        "\xE2<>\x80",  // a character cut around a tag once ended the program
        "<html><head><title>T</title></head><body><p>Gr\xC3\xBC\xC3\x9F" "e&amp;</p><br>x</body></html>",
        "<script>a<b</script><svg><p>\xE2\x80\x83</p></svg>&nbsp;\xC2\xA0<li>one",
        "<div>\xE3\x80\x80\xE1\x9A\x80 text &lt;&#39;</div><STYLE>x",
    };
    qov::test::run_fuzz_rounds(LLVMFuzzerTestOneInput, seeds, 20000);
}
