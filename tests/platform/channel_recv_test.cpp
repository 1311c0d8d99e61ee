// tests/platform/channel_recv_test.cpp
#include <thread>

#include <gtest/gtest.h>

#include "platform/src/channel.hpp"

namespace qov::platform {
namespace {

// The blocking receive that one-shot replies wait on.
TEST(ChannelRecv, WaitsForAValueOrTheLastSender) {
    auto [sender, receiver] = make_channel<int>();
    std::thread answer([s = std::move(sender)] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        s.send(7);
    });
    auto first = receiver.recv();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, 7);
    answer.join();  // the thread's sender is gone now
    EXPECT_EQ(receiver.recv().status, RecvStatus::Disconnected);
}

TEST(ChannelRecv, ADroppedReplyEndsTheWait) {
    auto [sender, receiver] = make_channel<std::string>();
    Sender<std::string> copy = sender;
    std::thread drop([a = std::move(sender), b = std::move(copy)]() mutable {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        a = Sender<std::string>(make_channel<std::string>().first);  // one gone…
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });  // …and the other at the thread's end
    EXPECT_EQ(receiver.recv().status, RecvStatus::Disconnected);
    drop.join();
}

} // namespace
} // namespace qov::platform
