/*
 * Pins the exact wording of ages at each change of unit, for time points and for epoch seconds,
 * and the repair of invalid UTF-8.
 */
#include "app/src/core/text_helpers.hpp"

#include <gtest/gtest.h>

namespace qov::core {
namespace {
using namespace std::chrono;

TEST(TextHelpers, TimeAgoBoundaries) {
    const system_clock::time_point now = system_clock::now();
    struct Case {
        seconds age;
        const char* text;
    };
    // The pairs sit on both sides of a limit. Weeks begin at 14 days, and parts are dropped: 20
    // days is 2 weeks and 6 days, so "2 weeks ago".
    const Case cases[] = {
        {seconds(59), "just now"},      {seconds(60), "1 min ago"},         {seconds(119), "1 min ago"},
        {seconds(120), "2 mins ago"},   {seconds(3600), "1 hr ago"},        {seconds(7199), "1 hr ago"},
        {seconds(7200), "2 hrs ago"},   {hours(24), "1 day ago"},           {hours(24 * 13), "13 days ago"},
        {hours(24 * 14), "2 weeks ago"}, {hours(24 * 20), "2 weeks ago"},   {hours(24 * 21), "3 weeks ago"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(format_time_ago(now - c.age, now), c.text);
        const auto now_secs = static_cast<std::uint64_t>(duration_cast<seconds>(now.time_since_epoch()).count());
        // Cutting now to whole seconds adds less than one second to the age: 59 s stays under 60
        // and is still "just now".
        EXPECT_EQ(format_epoch_ago(now_secs - static_cast<std::uint64_t>(c.age.count()), now), c.text);
    }
    EXPECT_EQ(format_time_ago(now + hours(1), now), "just now");
    // Zero stands for no time at all and gives an empty text, not an age of decades.
    EXPECT_EQ(format_epoch_ago(0, now), "");
    const auto future = static_cast<std::uint64_t>(duration_cast<seconds>((now + hours(1)).time_since_epoch()).count());
    EXPECT_EQ(format_epoch_ago(future, now), "just now");
}

TEST(TextHelpers, LossyUtf8) {
    // The lone FF gives one U+FFFD. E2 9C is the start of a three-byte character without its end,
    // and each of the two bytes gets its own mark.
    EXPECT_EQ(lossy_utf8("a\xffz\xe2\x9c"), "a\xEF\xBF\xBDz\xEF\xBF\xBD\xEF\xBF\xBD");
}

} // namespace
} // namespace qov::core
