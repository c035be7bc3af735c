#include "quic/detail/send_chunks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvale::quic::detail {
namespace {

// A vector as the offset of its first byte in the stream and its length;
// each chunk's bytes are their own stream offsets (mod 256), so a vector
// that starts at the wrong byte shows it.
struct Piece {
    std::uint64_t offset;
    std::size_t length;
    bool operator==(const Piece&) const = default;
};

struct Step {
    enum class Kind { append, ack, ask } kind;
    std::uint64_t value;  // a chunk's size, an acknowledged offset, or `sent`
    std::vector<Piece> pieces{};
    std::uint64_t covered = 0;
};

TEST(SendChunks, GiveTheUnsentBytesFromTheChunkHoldingTheFirstOneAsChunksComeAndGo) {
    using enum Step::Kind;
    struct Case {
        const char* name;
        std::size_t room;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"nothing written", 4, {{ask, 0, {}, 0}}},
        {"all, from the middle of a chunk",
         4,
         {{append, 10}, {append, 5}, {ask, 3, {{3, 7}, {10, 5}}, 15}, {ask, 12, {{12, 3}}, 15}}},
        {"no more vectors than room", 2, {{append, 4}, {append, 4}, {append, 4}, {ask, 1, {{1, 3}, {4, 4}}, 8}}},
        {"all sent", 4, {{append, 4}, {append, 4}, {ask, 8, {}, 8}}},
        {"acknowledged chunks dropped ahead of the remembered one",
         4,
         {{append, 4},
          {append, 4},
          {append, 4},
          {ask, 9, {{9, 3}}, 12},
          {ack, 8},
          {append, 4},
          {ask, 10, {{10, 2}, {12, 4}}, 16}}},
        {"the remembered chunk itself acknowledged",
         4,
         {{append, 4},
          {append, 4},
          {ask, 2, {{2, 2}, {4, 4}}, 8},
          {ack, 6},
          {ask, 6, {{6, 2}}, 8},
          {ack, 8},
          {append, 3},
          {ask, 8, {{8, 3}}, 11}}},
        {"acknowledged chunks given back while the remembered one is further on",
         4,
         {{append, 4},
          {append, 4},
          {append, 4},
          {append, 4},
          {append, 4},
          {append, 4},
          {ask, 17, {{17, 3}, {20, 4}}, 24},
          {ack, 8},
          {ask, 17, {{17, 3}, {20, 4}}, 24},
          {ack, 16},
          {append, 2},
          {ask, 18, {{18, 2}, {20, 4}, {24, 2}}, 26},
          {ack, 26},
          {append, 1},
          {ask, 26, {{26, 1}}, 27}}},
    };
    for (const auto& c : cases) {
        SendChunks chunks;
        std::uint64_t written = 0;
        for (const auto& step : c.steps) {
            if (step.kind == append) {
                std::vector<std::uint8_t> bytes(step.value);
                for (auto& b : bytes) b = static_cast<std::uint8_t>(written++);
                chunks.append(std::move(bytes));
            } else if (step.kind == ack) {
                chunks.drop_acked(step.value);
            } else {
                std::vector<ngtcp2_vec> out(c.room);
                std::size_t count = 99;
                EXPECT_EQ(chunks.unsent(step.value, out, count), step.covered) << c.name;
                std::vector<Piece> pieces;
                for (std::size_t i = 0; i < count; ++i) pieces.push_back({out[i].base[0], out[i].len});
                EXPECT_EQ(pieces, step.pieces) << c.name << ", from " << step.value;
            }
        }
    }
}

TEST(SendChunks, ClearedTheyStartOverAtTheOffsetGiven) {
    SendChunks chunks;
    chunks.append(std::vector<std::uint8_t>(8, 1));
    std::vector<ngtcp2_vec> out(4);
    std::size_t count = 0;
    chunks.unsent(5, out, count);
    chunks.clear(8);
    EXPECT_EQ(chunks.unsent(8, out, count), 8u);
    EXPECT_EQ(count, 0u);
    chunks.append(std::vector<std::uint8_t>(3, 2));
    EXPECT_EQ(chunks.unsent(9, out, count), 11u);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(out[0].len, 2u);
}

}  // namespace
}  // namespace norvale::quic::detail
