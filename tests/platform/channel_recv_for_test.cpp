// tests/platform/channel_recv_for_test.cpp
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/src/channel.hpp"

namespace qov::platform {
namespace {

using namespace std::chrono_literals;

// The bounded wait of a worker loop: a value, a timeout, or the last sender gone.
TEST(ChannelRecvFor, EndsOnAValueATimeoutOrTheLastSender) {
    auto [sender, receiver] = make_channel<int>();
    EXPECT_EQ(receiver.recv_for(20ms).status, RecvStatus::Empty);
    std::thread later([&sender = sender] {
        std::this_thread::sleep_for(30ms);
        sender.send(5);
    });
    auto value = receiver.recv_for(10s);
    later.join();
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, 5);
    { auto gone = std::move(sender); }
    EXPECT_EQ(receiver.recv_for(10s).status, RecvStatus::Disconnected);
}

} // namespace
} // namespace qov::platform
