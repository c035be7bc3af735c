#include "core/net/spake2.hpp"

#include <sodium.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "core/net/hkdf.hpp"
#include "core/net/tests/hex.hpp"

namespace norvale::net {
namespace {

using testing::bytes_of;
using testing::from_hex;

constexpr std::string_view identity = "norvale-test-ident";
const std::vector<std::uint8_t> password = bytes_of(std::string(64, 'a'));

TEST(Spake2, SamePasswordGivesBothEndsTheSameKey) {
    SpakeState viewer = spake_start(password, identity);
    SpakeState host = spake_start(password, identity);
    const SpakeMessage to_host = viewer.outbound_message();
    const SpakeMessage to_viewer = host.outbound_message();
    EXPECT_EQ(to_host[0], 0x53);
    EXPECT_NE(to_host, to_viewer);

    const auto viewer_key = spake_finish(std::move(viewer), to_viewer);
    const auto host_key = spake_finish(std::move(host), to_host);
    ASSERT_TRUE(viewer_key.has_value()) << viewer_key.error().full_text();
    ASSERT_TRUE(host_key.has_value()) << host_key.error().full_text();
    EXPECT_EQ(*viewer_key, *host_key);
}

TEST(Spake2, DifferentPasswordOrIdentityGivesDifferentKeys) {
    struct Case {
        std::vector<std::uint8_t> other_password;
        std::string_view other_identity;
    };
    for (const Case& c : {Case{bytes_of(std::string(64, 'b')), identity}, Case{password, "norvale-test-other"}}) {
        SpakeState one = spake_start(password, identity);
        SpakeState two = spake_start(c.other_password, c.other_identity);
        const SpakeMessage one_message = one.outbound_message();
        const SpakeMessage two_message = two.outbound_message();
        const auto one_key = spake_finish(std::move(one), two_message);
        const auto two_key = spake_finish(std::move(two), one_message);
        ASSERT_TRUE(one_key && two_key);
        EXPECT_NE(*one_key, *two_key);
    }
}

TEST(Spake2, MalformedPeerMessagesNameTheirKind) {
    auto message = [](std::size_t size, std::uint8_t marker) {
        std::vector<std::uint8_t> m(size, 0x66);
        m[0] = marker;
        return m;
    };
    std::vector<std::uint8_t> not_a_point(33, 0xff);
    not_a_point[0] = 0x53;
    std::vector<std::uint8_t> identity_point(33, 0x00);  // small order
    identity_point[0] = 0x53;
    identity_point[1] = 0x01;
    struct Case {
        std::vector<std::uint8_t> peer;
        std::string_view text;
    };
    const Case cases[] = {
        {message(32, 0x53), "SPAKE2 hatası: WrongLength"},
        {message(34, 0x53), "SPAKE2 hatası: WrongLength"},
        {{}, "SPAKE2 hatası: WrongLength"},
        {message(33, 0x41), "SPAKE2 hatası: BadSide"},
        {message(33, 0x42), "SPAKE2 hatası: BadSide"},
        {not_a_point, "SPAKE2 hatası: CorruptMessage"},
        {identity_point, "SPAKE2 hatası: CorruptMessage"},
    };
    for (const Case& c : cases) {
        const auto key = spake_finish(spake_start(password, identity), c.peer);
        ASSERT_FALSE(key.has_value()) << c.text;
        EXPECT_EQ(key.error().full_text(), c.text);
    }
}

// The derivation written out: the password scalar is HKDF-SHA256 (empty salt,
// info "SPAKE2 pw", 48 bytes) read big-endian mod l; a peer that picks x′ = 1
// sends B + pw·S, so K = x·B = T − pw·S and the key is fully predictable from
// our own message.
class Spake2Derivation : public ::testing::Test {
protected:
    using Point = std::array<std::uint8_t, 32>;

    static Point password_element() {
        const auto info = bytes_of("SPAKE2 pw");
        const auto okm = hkdf_sha256({}, password, info, 48);
        std::array<std::uint8_t, 64> wide{};
        std::reverse_copy(okm.begin(), okm.end(), wide.begin());
        std::array<std::uint8_t, 32> scalar{};
        crypto_core_ed25519_scalar_reduce(scalar.data(), wide.data());
        const auto s = from_hex("6f00dae87c1be1a73b5922ef431cd8f57879569c222d22b1cd71e8546ab8e6f1");
        Point out{};
        EXPECT_EQ(crypto_scalarmult_ed25519_noclamp(out.data(), scalar.data(), s.data()), 0);
        return out;
    }

    static Point base_point() {
        std::array<std::uint8_t, 32> one{1};
        Point out{};
        EXPECT_EQ(crypto_scalarmult_ed25519_base_noclamp(out.data(), one.data()), 0);
        return out;
    }

    static std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> data) {
        std::array<std::uint8_t, 32> out{};
        crypto_hash_sha256(out.data(), data.data(), data.size());
        return out;
    }
};

TEST_F(Spake2Derivation, KeyFollowsTheWrittenFormula) {
    const Point pw_s = password_element();
    Point peer_element{};
    crypto_core_ed25519_add(peer_element.data(), base_point().data(), pw_s.data());
    std::vector<std::uint8_t> peer{0x53};
    peer.insert(peer.end(), peer_element.begin(), peer_element.end());

    SpakeState state = spake_start(password, identity);
    Point own{};
    std::copy_n(state.outbound_message().begin() + 1, 32, own.begin());
    Point k{};
    crypto_core_ed25519_sub(k.data(), own.data(), pw_s.data());

    std::vector<std::uint8_t> transcript;
    for (const auto& part : {sha256(password), sha256(bytes_of(identity))}) {
        transcript.insert(transcript.end(), part.begin(), part.end());
    }
    const auto [low, high] = std::minmax(own, peer_element);
    for (const Point& p : {low, high, k}) transcript.insert(transcript.end(), p.begin(), p.end());
    ASSERT_EQ(transcript.size(), 160u);

    const auto key = spake_finish(std::move(state), peer);
    ASSERT_TRUE(key.has_value()) << key.error().full_text();
    EXPECT_EQ(*key, sha256(transcript));
}

TEST_F(Spake2Derivation, PeerElementThatCancelsTheBlindingIsRefused) {
    const Point pw_s = password_element();
    std::vector<std::uint8_t> peer{0x53};
    peer.insert(peer.end(), pw_s.begin(), pw_s.end());
    const auto key = spake_finish(spake_start(password, identity), peer);
    ASSERT_FALSE(key.has_value());
    EXPECT_EQ(key.error().full_text(), "SPAKE2 hatası: CorruptMessage");
}

}  // namespace
}  // namespace norvale::net
