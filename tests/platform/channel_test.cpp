/*
 * Checks the channel's non-blocking receive and its shutdown from both ends. Values come out in
 * the order sent, and those still queued are delivered before Disconnected is reported. Once the
 * receiver is destroyed, a send returns false.
 */
#include "platform/src/channel.hpp"

#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace qov::platform {

TEST(Channel, DeliversInOrderThenReportsDisconnected) {
    auto [tx, rx] = make_channel<std::string>();
    EXPECT_EQ(rx.try_recv().status, RecvStatus::Empty);
    // The join puts both values in the queue and ends the thread's copy of the sender, leaving tx
    // as the last one.
    std::thread([sender = tx] {
        sender.send("one");
        sender.send("two");
    }).join();
    { auto gone = std::move(tx); }
    auto first = rx.try_recv();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, "one");
    EXPECT_EQ(*rx.try_recv(), "two");
    EXPECT_EQ(rx.try_recv().status, RecvStatus::Disconnected);
}

TEST(Channel, SendFailsOnceTheReceiverIsDropped) {
    auto [tx, rx] = make_channel<int>();
    EXPECT_TRUE(tx.send(1));
    { auto gone = std::move(rx); }
    EXPECT_FALSE(tx.send(2));
}

} // namespace qov::platform
