#include "server/mailbox.hpp"

#include <gtest/gtest.h>

namespace norvale::server {
namespace {

namespace sm = proto::server_msg;

// A full mailbox tells once however many messages find it full, and a
// message it took after room came back is delivered; a mailbox whose
// connection is gone drops what comes without telling.
TEST(Mailbox, AFullMailboxTellsItsConnectionOnceAndAGoneOneDropsQuietly) {
    int told = 0;
    auto [mailbox, outbox] = open_mailbox(2, [&] { ++told; });
    const proto::ServerMsg message = sm::Registered{"kayıt tamam"};
    EXPECT_TRUE(mailbox.send(message));
    EXPECT_TRUE(mailbox.send(message));
    EXPECT_EQ(told, 0);
    EXPECT_FALSE(mailbox.send(message));
    EXPECT_FALSE(mailbox.send(message));
    EXPECT_EQ(told, 1);
    ASSERT_TRUE(outbox.try_recv());
    EXPECT_TRUE(mailbox.send(message));
    EXPECT_FALSE(mailbox.send(message));
    EXPECT_EQ(told, 1);
    { const auto gone = std::move(outbox); }
    EXPECT_FALSE(mailbox.send(message));
    EXPECT_EQ(told, 1);
}

}  // namespace
}  // namespace norvale::server
