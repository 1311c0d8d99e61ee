/*
 * Runs the markdown fuzz target as an ordinary test, handing its entry point, a set of seed
 * reports and a count of 3000 to the fuzz driver. The target calls abort when a rule is broken, so
 * a violation ends the whole test program instead of failing an expectation.
 */
#include <cstddef>
#include <cstdint>

#include <gtest/gtest.h>

#include "tests/support/fuzz_driver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

TEST(MarkdownFuzz, ReportsOfAnyText) {
    const std::vector<std::string> seeds = {
        "# Title\n\n- [x] done\n- **bold** `code`\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n> [!WARNING]\n> careful[^1]\n\n[^1]: note\n",
        "<h2 onclick=x>Head</h2><img src=\"javascript:alert(1)\" onerror=alert(1)>\n<script>alert(1)</script>\n",
        "```python\nprint('x')\n```\n![pic](missing.png)\n1. one\n\n   2. two\n~~gone~~ <b>raw</b>\n",
        "[link](javascript:alert(1)) <a href=\"javascript:x\">a</a> ![i](javascript:y)\n",
        // Images inside images' descriptions, in a table cell and a footnote.
        "![a ![b](x.png) c](y.png) ![a ![b ![c](z.png) d](x.png) e](y.png) ![alt *x* `c`](a.png)\n\n"
        "| h |\n|---|\n| ![a ![b](x.png)](y.png) |\n\nn[^1]\n\n[^1]: ![a ![b](x.png)](y.png)\n",
    };
    qov::test::run_fuzz_rounds(LLVMFuzzerTestOneInput, seeds, 3000);
}
