#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/config/helpers.hpp"
#include "core/net/preauth_limits.hpp"
#include "core/net/session_auth.hpp"
#include "proto/frame.hpp"
#include "proto/labels.hpp"

namespace norvale::net {
namespace {

const std::vector<std::uint8_t> exporter(32, 0x5a);

std::span<const std::uint8_t> bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The host's half of one exchange with the key of `password`.
struct HostHalf {
    explicit HostHalf(std::string_view password)
        : key_text(config::password_key(password)), state(spake_start(bytes(key_text))) {}
    proto::host_msg::AuthReply reply() const {
        const auto& m = state.outbound_message();
        return {proto::Bytes(m.begin(), m.end())};
    }
    SpakeKey finish(const proto::AuthStart& start) {
        return *spake_finish(std::move(state), std::get<proto::Spake>(start).message);
    }
    std::string key_text;
    SpakeState state;
};

const std::string lost_host = "Host kimliği doğrulanamadı (olası ortadaki adam saldırısı)";

TEST(ViewerPasswordProof, ConfirmsTheHostOnlyWithTheRightTag) {
    ViewerPasswordProof viewer("  parola ");
    HostHalf host("parola");
    const auto confirm = viewer.answer(host.reply(), exporter);
    ASSERT_TRUE(confirm.has_value()) << confirm.error().full_text();
    const SpakeKey key = host.finish(viewer.auth_start());
    EXPECT_TRUE(verify_auth_confirm(key, bytes(proto::labels::viewer_role), exporter, confirm->tag));

    const AuthTag host_tag = auth_confirm_tag(key, bytes(proto::labels::host_role), exporter);
    const AuthTag viewer_tag = auth_confirm_tag(key, bytes(proto::labels::viewer_role), exporter);
    auto accepted = [](std::optional<proto::Bytes> tag) {
        proto::host_msg::Accepted a;
        a.host_confirm = std::move(tag);
        return a;
    };
    EXPECT_TRUE(viewer.check_accepted(accepted(proto::Bytes(host_tag.begin(), host_tag.end())), exporter));
    for (const auto& wrong : {std::optional<proto::Bytes>{},
                              std::optional<proto::Bytes>{proto::Bytes(viewer_tag.begin(), viewer_tag.end())},
                              std::optional<proto::Bytes>{proto::Bytes(host_tag.begin(), host_tag.end() - 1)}}) {
        const auto checked = viewer.check_accepted(accepted(wrong), exporter);
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(checked.error().full_text(), lost_host);
    }
}

TEST(ViewerPasswordProof, AnswersOneAuthReplyOnly) {
    ViewerPasswordProof viewer("parola");
    HostHalf host("parola");
    ASSERT_TRUE(viewer.answer(host.reply(), exporter).has_value());
    const auto again = viewer.answer(host.reply(), exporter);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().full_text(), "beklenmeyen doğrulama");

    ViewerPasswordProof none(" \t ");
    EXPECT_TRUE(std::holds_alternative<proto::NoPassword>(none.auth_start()));
    EXPECT_EQ(none.answer(host.reply(), exporter).error().full_text(), "beklenmeyen doğrulama");
    // Without a password the host's confirmation is not looked at.
    EXPECT_TRUE(none.check_accepted({}, exporter).has_value());

    ViewerPasswordProof malformed("parola");
    EXPECT_EQ(malformed.answer({proto::Bytes(34, 0x53)}, exporter).error().full_text(), "SPAKE2 hatası: WrongLength");
    // A host that skipped the exchange cannot confirm itself.
    EXPECT_EQ(ViewerPasswordProof("parola").check_accepted({}, exporter).error().full_text(), lost_host);
}

TEST(GrantedPerms, ViewAlwaysOtherFlagsOnlyWhenBothSetsHaveThem) {
    const proto::SessionPerms requested{false, true, true, false, true, false, true, false};
    const proto::SessionPerms unattended{false, true, false, true, true, false, false, true};
    EXPECT_EQ(granted_perms(requested, unattended),
              (proto::SessionPerms{true, true, false, false, true, false, false, false}));
}

// An in-memory stream that hands out its bytes.
struct ScriptedStream {
    std::vector<std::uint8_t> bytes;
    std::size_t at = 0;

    boost::asio::awaitable<Result<void>> read_exact(std::span<std::uint8_t> out) {
        if (bytes.size() - at < out.size()) co_return fail("akış erken bitti");
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), out.size(), out.begin());
        at += out.size();
        co_return Result<void>{};
    }
};

// A frame's length prefix followed by `payload`.
std::vector<std::uint8_t> framed(std::uint32_t length, std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> out(4 + payload.size());
    for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    std::copy(payload.begin(), payload.end(), out.begin() + 4);
    return out;
}

Result<proto::Bytes> read_from(ScriptedStream& stream, std::uint32_t limit) {
    boost::asio::io_context io;
    auto future = boost::asio::co_spawn(io, proto::read_frame(stream, limit), boost::asio::use_future);
    io.run();
    return future.get();
}

// Each read before authentication takes the largest message it is meant for
// (the longest name, a real SPAKE2 message, a real tag) and refuses one byte
// more without reading the payload.
TEST(PreauthFrame, EachMessageIsReadUpToItsOwnLimit) {
    const std::string longest_name(preauth_name_room, 'n');
    const ViewerPasswordProof proof("parola");
    const proto::viewer_msg::Hello hello{proto::protocol_version, longest_name, proto::Platform::Windows,
                                         proof.auth_start()};
    const proto::DeviceProof device{proto::Bytes(32, 1), proto::Bytes(64, 2), longest_name,
                                    proto::SessionPerms{true, true, true, true, true, true, true, true}};
    const proto::viewer_msg::AuthConfirm confirm{proto::Bytes(32, 3)};
    struct Row {
        std::string what;
        std::uint32_t limit;
        proto::Bytes largest;
    };
    const std::vector<Row> rows = {
        {"Hello", max_hello_payload, proto::encode_message(proto::ViewerMsg{hello})},
        {"DeviceProof", max_device_proof_payload, proto::encode_message(device)},
        {"AuthConfirm", max_auth_confirm_payload, proto::encode_message(proto::ViewerMsg{confirm})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_LE(row.largest.size(), row.limit);
        ScriptedStream fitting{framed(static_cast<std::uint32_t>(row.largest.size()), row.largest)};
        const auto read = read_from(fitting, row.limit);
        ASSERT_TRUE(read.has_value()) << read.error().full_text();
        EXPECT_EQ(*read, row.largest);

        ScriptedStream over{framed(row.limit + 1, row.largest)};
        const auto refused = read_from(over, row.limit);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().full_text(), "çerçeve çok büyük: " + std::to_string(row.limit + 1));
        EXPECT_EQ(over.at, 4u);
    }
}

}  // namespace
}  // namespace norvale::net
